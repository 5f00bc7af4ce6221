#pragma once
// What the synchronisation passes remember between runs for one parameter
// set: the previous values their change reactions compare with, and the CPU
// option mirror the preference routines keep.

#include "engine/settings/HearRecord.h"
#include "params/CpuPreferences.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct RdsPageCopies;

struct SyncState {
    /// The CPU settings as the preference routines last derived them, and
    /// the presets this processor supports (probed once).
    CpuMirror cpu;
    CpuPresetSupport cpuSupport{};
    bool cpuSupportProbed = false;
    /// "Temporarily block processing chain" as the last pass copied it.
    bool collectImmediately = false;
    /// The password protection switch as the last pass copied it (-1: none yet).
    std::int32_t passwordProtection = -1;
    /// The language whose translation is loaded (-1: none chosen yet, so the
    /// first pass loads the chosen one).
    std::int32_t languageInEffect = -1;
    /// The two display intervals (the start-up window's top and bottom).
    std::int32_t displayIntervals[2] = {0, 0};
    /// The equaliser curve marker: 2 while an edit of the curve or its
    /// parametric settings waits for the parameters-to-settings pass, which
    /// turns it to 1 at its next run.
    std::int32_t equalizerCurveMarker = 0;
    /// How many times a pass found the tree out of step with the builders.
    std::uint32_t misalignments = 0;
    /// The two deprecated-settings switches as the parameters-to-settings
    /// pass last copied them (the update driver and the dependents pass read
    /// these copies, so a switch acts from the commit after its change).
    bool keepDeprecatedSettings = false;
    bool showDeprecatedSettings = false;
    /// Settings were published at least once: the parameters-to-settings pass
    /// has run, and the publish always follows it.
    bool settingsPublished = false;
    /// FM and non-FM processing run as separate paths (the normal output and
    /// an FM-side consumer are both in use), as the dependents pass found it.
    bool separateProcessingPaths = false;
    /// The announced-stream choices of the main input: the listener's list
    /// generation and the kind filter they were last built for.
    std::uint32_t streamGeneration = 0;
    std::int32_t streamFilter = -1;
    /// Ids of settings of other groups that the dependents pass looks up by
    /// identifier (-2: not looked up yet, -1: not in the tree).
    std::int32_t alwaysEncodeId = -2;
    std::int32_t fmAnalyserInputId = -2;
    /// What the RDS pages last handed to the encoder (made by the first walk).
    std::unique_ptr<RdsPageCopies> rdsCopies;
    /// The Sub Bass Boost curve marker: 2 while an edit of its curve, its
    /// frequency or its Q waits for the parameters-to-settings pass.
    std::int32_t subBassCurveMarker = 0;
    /// The solo gates, one per hear place (a movable block's by the place of
    /// its own switch): 1 while that block stands aside behind the heard one.
    /// Raised only while an availability pass runs; elements point at the
    /// gate of their block (Param::heardAway).
    std::uint8_t heardAway[HearRecord::kPositions] = {};
    /// The tree length the elements' gates were bound for (0: not bound).
    std::size_t heardAwayBoundFor = 0;
    /// The reverb type and room sizes the reverb's room summary was last
    /// written for (`written` false: not yet, so the first pass writes it).
    struct RoomSummaryInputs {
        double type = 0.0, x = 0.0, y = 0.0, z = 0.0;
        bool written = false;
    } roomSummary;
    /// Each group's table of actions per tree position (RuleTable.h), made
    /// when the set is built; null for a group without one.
    std::shared_ptr<const void> ruleTables[9];
    SyncState();
    ~SyncState();
};
