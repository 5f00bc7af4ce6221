/*
 * Walks the parameter tree group by group with one shared cursor, giving elements their level and
 * category and running, in a callback, the show, hide and box-size rules that depend on other
 * settings. What the walk records by tree position is enough to recompute the per-view flags
 * later, when the operating mode maps to another user level. The full walk has to come first,
 * since the refresh passes over positions whose category bits are still 0.
 */
#include "params/sync/VisibilityPass.h"

#include "params/CpuPreferences.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/definitions/DefinitionIds.h"
#include "params/options/StartupFlags.h"
#include "params/sync/ButtonsAndBottomBarRows.h"
#include "params/sync/FmAndAmRows.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityStep.h"

#include <cmath>


namespace {

// The categories of the root, overview and configuration, the input/output,
// the FM and AM and the buttons groups (a row may name its own).
constexpr std::uint16_t kInterfaceCategory = 1024;
// Each category is a single bit, so it can be tested against a view's mask.
constexpr std::uint16_t kInputOutputCategory = 32;
constexpr std::uint16_t kFmAndAmCategory = 16;
constexpr std::uint16_t kButtonsCategory = 1;

// Elements of later groups some rules read (0/off while no builder made them).
constexpr int kFmAnalyserSelectInput = 3986;

// A missing element reads as 0, so a rule testing for 0 holds for it and a rule testing for any
// other value does not.
double value(ParSet& set, int id) { return paramNumberOr(set.param(id), 0.0); }
bool on(ParSet& set, int id) { return value(set, id) != 0.0; }

/// Shown in the layout and visible, with the same value.
void show(ParSet& set, int id, bool v) {
    if (Param* p = set.param(id)) {
        p->setListed(v);
        p->setVisibleFlag(v);
    }
}

/// Hidden while at its factory default, unless deprecated settings are shown.
void hideAtDefault(ParSet& set, Param* p) {
    // Both answers are taken before the two fields below change, because notifyStateChange needs
    // the old state to compare with.
    const bool shown = p->isShownByRule();
    const bool visible = p->isVisibleByRule();
    p->showOnlyIfChanged = !on(set, PARAM_Force_show_deprecated_settings);
    p->showAlways = false;
    p->notifyStateChange(shown, visible);
}

} // namespace

std::int32_t operatingLevelOf(double mode) {
    // Written as a negated comparison so that NaN, which fails every comparison, also lands here
    // and never reaches lround.
    if (!(mode > 0.0))
        return 0; // below 0 (or no number) counts as the first level
    // Capped before rounding, so the result stays within 0 to 4 and a huge value cannot overflow:
    // 2.4 gives 2, 2.5 gives 3, 7 gives 4.
    return static_cast<std::int32_t>(std::lround(std::min(mode, 4.0)));
}

void applyLevelVisibility(ParSet& set, ParamCursor& cursor) {
    walkRowLevels(set, cursor, 0, kInterfaceCategory, [&](Param* p) {
        switch (p->id) {
        case PARAM_Language:
            p->setStoredState(0);
            p->webBoxWidth = set.userLevel < 4 ? 100 : 50;
            break;
        case PARAM_GUI_oldmouse:
            hideAtDefault(set, p);
            break;
        case PARAM_CPU_OPT_LATENCY:
            // Acts on the set as a whole and not on `p`; this element only fixes the moment in the
            // walk at which it runs.
            applyCpuPreferenceChanges(set);
            break;
        case PARAM_process_at_38K_auto_target:
            p->webBoxWidth = set.userLevel < 3 ? 100 : 26;
            break;
        case PARAM_ScreenUpdate:
            p->webBoxWidth = set.userLevel < 4 ? 100 : 70;
            break;
        case PARAM_ALLOW_MULTICORE_new:
            applyThreadChoiceChanges(set);
            break;
        case ID_OPEN_PER_THREAD_SETTINGS_ALWAYS:
        case ID_OPEN_PER_THREAD_SETTINGS:
            p->setVisibleFlag(perThreadHeaderVisible(set, p->id));
            break;
        case ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL:
        case ID_CPU_ACTUAL_INTERNAL_THREAD_1_LQLL:
        case ID_CPU_ACTUAL_INTERNAL_THREAD_2_LQLL:
            // The id's distance from the first one is the thread index, so the three ids must stay
            // consecutive. With a value of 2, indexes 0 and 1 are visible (2 > 0, 2 > 1) and index
            // 2 is hidden.
            p->setVisibleFlag(value(set, PARAM_cpu_nof_threads_LQLL) >
                              p->id - ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL);
            break;
        default:
            break;
        }
    });
}

void applyLevelVisibilityInputOutput(ParSet& set, ParamCursor& cursor) {
    walkRowLevels(set, cursor, 1, kInputOutputCategory, [&](Param* p) {
        switch (p->id) {
        case PARAM_Input1_LiveWire_LiveWireDevices:
            p->setVisibleFlag(livewireDevicesVisible(set));
            break;
        case PARAM_INPUT2_Gain:
            p->setVisibleFlag(true);
            break;
        case PARAM_inputtilt2_on:
        case PARAM_inputtilt2_rc:
            p->setVisibleFlag(value(set, kFmAnalyserSelectInput) == 2);
            break;
        case PARAM_INPUT2_AddToInput1_AsBackup:
            takeInput2SwitchChanges(set);
            break;
        case PARAM_inputtilt_rc2_link_to_rc:
        case PARAM_inputtilt_rc2:
            // The call names the setting ids and not `p`, so both elements get the same answer.
            p->setVisibleFlag(secondTiltStageVisible(set, PARAM_inputtilt_on, PARAM_inputtilt_rc2_link_to_rc,
                                                     PARAM_inputtilt_rc2));
            break;
        case PARAM_fmoutputtilt_rc2_link_to_rc:
        case PARAM_fmoutputtilt_rc2:
            p->setVisibleFlag(secondTiltStageVisible(set, PARAM_fmoutputtilt_on,
                                                     PARAM_fmoutputtilt_rc2_link_to_rc, PARAM_fmoutputtilt_rc));
            break;
        case PARAM_inputtilt_rc:
        case PARAM_fmoutputtilt_rc:
            p->webBoxWidth = set.userLevel < 4 ? 100 : 50;
            break;
        case PARAM_QDRL_Version:
            // The two bitrates exclude each other: version 0 shows the first, 1 or more the
            // second, and a negative value neither.
            show(set, PARAM_QDRL_Bitrate_V0, value(set, PARAM_QDRL_Version) == 0);
            show(set, PARAM_QDRL_Bitrate_V1, value(set, PARAM_QDRL_Version) > 0);
            break;
        case PARAM_QDRL_GpsNmeaDeviceSelection: {
            // Selections -1 and -2 are special: -1 shows the name and the baud rate, -2 only the
            // clock offset, and any other value, such as 3, only the baud rate.
            const double device = value(set, PARAM_QDRL_GpsNmeaDeviceSelection);
            show(set, PARAM_QDRL_GpsNmeaDeviceName, device == -1);
            show(set, PARAM_QDRL_GpsSystemClockOffset, device == -2);
            show(set, PARAM_QDRL_GpsNmeaDeviceBaudrate, device != -2);
            break;
        }
        default:
            break;
        }
    });
}

void applyLevelVisibilityFmAndAm(ParSet& set, ParamCursor& cursor) {
    // Boxes tied to the user level: full width up to level 2 (the first
    // build's -1 included), half above.
    const int levelTiedBox = set.userLevel <= 2 ? 100 : 50;
    walkRowLevels(set, cursor, 2, kFmAndAmCategory, [&](Param* p) {
        switch (p->id) {
        case OUTPUT_FM_RF:
            p->webBoxHeight = levelTiedBox;
            break;
        case PARAM_FM_overdrive_volume:
            p->webBoxWidth = levelTiedBox;
            // This case bypasses the default branch, so the page rule has to be called here as
            // well.
            applyFmAndAmPageRule(set, set.instance, p);
            break;
        case ID_OVERDRIVE_bar:
            p->webBoxWidth = levelTiedBox;
            break;
        // The nested walk receives the same cursor, so it continues from the current position
        // instead of looking up its own start.
        case OUTPUT_FM_RDS_BOTH:
            // The RDS pages follow, with the lists of the pre-emphasis region.
            applyLevelVisibilityRds(set, cursor, on(set, PARAM_FM_PreemphasisTime));
            break;
        default:
            applyFmAndAmPageRule(set, set.instance, p);
            break;
        }
    });
}

void applyLevelVisibilityButtonsAndBottomBar(ParSet& set, ParamCursor& cursor) {
    // Read once before the walk, so every element's rule decides from the same values.
    const BottomBarInputs in = readBottomBarInputs(set, set.instance);
    cursor.expect(ID_SUBLEVEL_BUTTONS, "the buttons and bottom bars");
    walkRowLevels(set, cursor, 8, kButtonsCategory,
                  [&](Param* p) { applyBottomBarRule(set, p, in); });
    // The tree is complete: the hear record follows the placements.
    runExclusiveHearStep(set, set.instance);
}

void applyLevelVisibilityPass(ParSet& set) {
    const std::size_t size = set.ordered().size();
    // Level 100 lies above anything operatingLevelOf returns, so an entry the walk has not filled
    // is out of reach of every user level.
    set.requiredLevels.assign(size, 100);
    // Zero marks a position as untreated; refreshLevelVisibility relies on this to skip it.
    set.categoryBits.assign(size, 0);
    using Group = void (*)(ParSet&, ParamCursor&);
    // Indexed by group number, so the order must match the groups' order in the tree: each
    // function takes over the cursor where the previous one left it.
    static constexpr Group kGroups[9] = {
        applyLevelVisibility,                applyLevelVisibilityInputOutput,
        applyLevelVisibilityFmAndAm,         applyLevelVisibilityMicrophoneChain,
        applyLevelVisibilityRepair,          applyLevelVisibilityPhaseAgcStereo,
        applyLevelVisibilityEqualizerMultiband, applyLevelVisibilityHighsBassClippers,
        applyLevelVisibilityButtonsAndBottomBar};
    walkAllGroups(set, [&](int g, ParamCursor& cursor) { kGroups[g](set, cursor); });
}

void refreshLevelVisibility(ParSet& set) {
    const std::vector<Param*>& list = set.ordered();
    // Bounded by both lengths: before the pass has run categoryBits is empty and nothing is
    // refreshed, and elements added to the tree afterwards have no recorded entry to read.
    const std::size_t n = std::min(list.size(), set.categoryBits.size());
    for (std::size_t i = 0; i < n; ++i)
        if (set.categoryBits[i] != 0)
            list[i]->updateVisibility(set.requiredLevels[i], set.userLevel, set.categoryBits[i],
                                      set.viewMasks, set.editMasks);
}

bool applyOperatingLevel(ParSet& set) {
    Param* mode = set.param(PARAM_OperatingMode);
    if (mode == nullptr)
        return false;
    const std::int32_t level = operatingLevelOf(paramNumberOr(mode, 0.0));
    // Levels are compared, not raw mode values: a move from 2.6 to 3 stays at level 3 and
    // refreshes nothing.
    if (level == set.userLevel)
        return false;
    // Must be stored before the refresh, which reads the user level from the set.
    set.userLevel = level;
    refreshLevelVisibility(set);
    return true;
}
