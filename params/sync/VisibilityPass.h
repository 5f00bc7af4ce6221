#pragma once
// The visibility pass: every element of the tree gets its required operating
// level and its category bit, recorded by tree position in the parameter set
// (ParSet::requiredLevels, ParSet::categoryBits), and from them
// Param::updateVisibility computes per view whether the element is allowed
// there (its category is in the view's mask) and shown there (the user level
// reaches its level). The pass runs once while the set is built, with the
// user level the set starts with (-1: shown nowhere); afterwards a change of
// the operating mode only refreshes the per-view flags from the recorded
// levels (applyOperatingLevel).
//
// The pass walks ParSet::ordered() by position, group by group, with the
// level and category each element's definition row gives (ParSet::definedRows):
// a group whose stretch ends out of place is reported where it stands
// (WalkMisaligned).

#include "params/sync/ParamCursor.h"

#include <cstdint>

class ParSet;

/// The category of the web-interface settings that only the main window may
/// edit: the edit masks of the browser and remote views (3 .. 30) lack it.
inline constexpr std::uint32_t kMainWindowEditCategory = 1u << 11;
/// The first browser view slot (0 .. 2 are the main window's).
inline constexpr int kFirstBrowserView = 3;

/// The whole pass over a set the definition builders made: the root and
/// overview, then the nine groups in their order. Throws WalkMisaligned when
/// the tree and the rows disagree.
void applyLevelVisibilityPass(ParSet& set);

// Group operations, called by applyLevelVisibilityPass in this order with the
// same cursor; each leaves it on the first element of the next group.
void applyLevelVisibility(ParSet& set, ParamCursor& cursor);
void applyLevelVisibilityInputOutput(ParSet& set, ParamCursor& cursor);
void applyLevelVisibilityFmAndAm(ParSet& set, ParamCursor& cursor);
void applyLevelVisibilityMicrophoneChain(ParSet& set, ParamCursor& cursor);
void applyLevelVisibilityRepair(ParSet& set, ParamCursor& cursor);
void applyLevelVisibilityPhaseAgcStereo(ParSet& set, ParamCursor& cursor);
void applyLevelVisibilityEqualizerMultiband(ParSet& set, ParamCursor& cursor);
void applyLevelVisibilityHighsBassClippers(ParSet& set, ParamCursor& cursor);
void applyLevelVisibilityButtonsAndBottomBar(ParSet& set, ParamCursor& cursor);

/// The user level an operating mode value stands for (below 0 counts as 0).
std::int32_t operatingLevelOf(double mode);

/// After a publish: when `PARAM_OperatingMode` stands for another level than
/// the set's user level, the level is stored and refreshLevelVisibility runs.
/// True when the level changed.
bool applyOperatingLevel(ParSet& set);

/// Calls Param::updateVisibility on every element the pass treated, with its
/// recorded level and bit and the set's user level. Runs no group rule, takes
/// no change flag, sets no value; only views whose flags change are marked.
void refreshLevelVisibility(ParSet& set);
