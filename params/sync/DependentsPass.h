#pragma once
// The dependents pass: keeps parameters that follow other parameters
// consistent with them (shown and visible states, the hide-at-default rule
// of deprecated settings, derived values, display factors, option lists and
// status texts) and reacts to changes of a few settings by changing others.
// It is the first step of every commit: its values reach the processing in
// the same commit, and what it reads from the processing is the previous
// commit's.
//
// It walks ParSet::ordered() with the group walk of the other passes: one
// row handler per group, the checks at the group boundaries.
//
// Threads: the commit's thread, under ParSet::settingsLock, with
// ParSet::updating raised around it. Allocates only when the list of
// announced streams is rebuilt.

#include "params/sync/ParamCursor.h"

class Common;
class ParSet;

/// The whole pass over the nine groups.
void updateDependents(ParSet& set, Common& instance);

void updateDependentsConfiguration(ParSet& set, Common& instance, ParamCursor& cursor);
void updateDependentsInputOutput(ParSet& set, Common& instance, ParamCursor& cursor);
void updateDependentsFmAndAm(ParSet& set, Common& instance, ParamCursor& cursor);
void updateDependentsMicrophoneChain(ParSet& set, Common& instance, ParamCursor& cursor);
void updateDependentsRepairAndProcessingStart(ParSet& set, Common& instance, ParamCursor& cursor);
void updateDependentsPhaseAgcStereo(ParSet& set, Common& instance, ParamCursor& cursor);
void updateDependentsEqualizerMultiband(ParSet& set, Common& instance, ParamCursor& cursor);
void updateDependentsHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor);
void updateDependentsButtonsAndBottomBar(ParSet& set, Common& instance, ParamCursor& cursor);

/// Whether FM and non-FM processing run as separate paths, as the last
/// dependents pass found it (false before the first).
bool separateProcessingPaths(ParSet& set);

/// Rebuilds the announced-stream choices of the main input when the
/// listener's list or the input's kind filter changed since the last build
/// (filter 1: Livewire advertisements, 2: Dante, 3: SAP announcements; any
/// other: none). The choice is kept by its key.
void rebuildAnnouncedStreams(ParSet& set, int filter);
