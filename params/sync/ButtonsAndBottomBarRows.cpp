/*
 * Works out how the header and meter bar rows of one parameter group are laid out, drawn and made
 * available, and carries the group's values to and from the settings. Four passes (to settings,
 * from settings, availability, dependents) share one pattern: readBottomBarInputs takes a snapshot
 * of the switches, a walk applies applyBottomBarRule to the group's elements, and
 * runExclusiveHearStep closes the pass. That last step can rerun passes itself, so a per-thread
 * depth counter keeps it from nesting. The passes advance a shared cursor that has to stand at the
 * group's first element on entry. finishButtonsAndBottomBar works without a cursor: it resolves
 * page links, sets fixed meter sizes and applies the rules.
 */
#include "params/sync/ButtonsAndBottomBarRows.h"

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/PDisplayText.h"
#include "params/PEnum.h"
#include "params/PPopup.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"
#include "params/ParamValues.h"
#include "params/PresetStore.h"
#include "params/StatusServices.h"
#include "params/StructureParams.h"
#include "params/definitions/ButtonsAndBottomBarTexts.h"
#include "params/ParamOwner.h"
#include "params/ValueParam.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/ConfigurationRows.h"
#include "params/sync/InputOutputRows.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SettingsWalk.h"
#include "params/sync/VisibilityPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Zero-based, so group 9 is index 8. It selects the group's entry in groupLengths and tells the
// walks which group to cover.
constexpr int kGroup = 8; ///< group 9's index among the builders

using dependents::setShown;
using dependents::setVisible;

// Elements of other groups, read by identifier: missing ones read as 0 / off.
Param* named(ParSet& set, const char* identifier) { return set.paramNamed(identifier); }
double raw(ParSet& set, const char* identifier) { return paramNumberOr(named(set, identifier), 0.0); }
// Rounds to the nearest integer, so a stored 1.9999 reads as place 2 and not 1. A missing element
// reads as 0, which is also a real place number, so a caller that must tell the two apart has to
// look the element up itself.
int rawInt(ParSet& set, const char* identifier) {
    return static_cast<int>(std::lround(raw(set, identifier)));
}
bool on(ParSet& set, const char* identifier) { return paramAvailableAndOn(named(set, identifier)); }
/// Shown in the layout and, for a setting shown only away from its default,
/// available and changed.
bool inUse(ParSet& set, const char* identifier) {
    Param* p = named(set, identifier);
    return p != nullptr && p->isShownByRule();
}
// Stricter than inUse: an element that its rule shows but that is unavailable does not count. The
// AGC band bars use this, so an unavailable band takes no column.
bool counted(ParSet& set, const char* identifier) {
    Param* p = named(set, identifier);
    return p != nullptr && p->isShownByRule() && p->available;
}

// Only PHr elements have a span. Other types and null fail the cast and are left alone, so a rule
// row can call this without checking the type first.
void setColumns(Param* p, int columns) {
    if (auto* h = dynamic_cast<PHr*>(p))
        h->span = columns;
}

/// One placement copy of a movable block: shown at its place, drawn active
/// while the block is on there.
void placementCopy(Param* p, int place, int copy, bool blockOn) {
    // The two flags part ways only for the chosen copy of a block that is off: with place 2 and
    // blockOn false, copy 2 keeps its room but is drawn inactive, while copies 0 and 1 are neither
    // shown nor visible.
    setShown(p, place == copy);
    setVisible(p, place == copy && blockOn);
}

// Pages are held by identifier and turned into ids by finishButtonsAndBottomBar, which looks them
// up in the tree it is given.
struct HeaderLink {
    int id;
    const char* linked; ///< identifier of the linked page (null: none)
    const char* top;    ///< identifier of the linked top page (null: none)
};

// The pages a header of the bars leads to. A page the tree lacks (a
// start-up condition left it out) leaves the link at -1.
constexpr const char* kTop1 = "ID_SUBLEVEL_TOP1";
constexpr const char* kTop2 = "ID_SUBLEVEL_TOP2";
// Placement copies of one block lead to the same page, so a page identifier can appear in several
// rows. The levels headers name the top page in both columns; the clipper and FM headers act as
// their own top page.
constexpr HeaderLink kHeaderLinks[] = {
    {ID_OPEN_LEVELS4, kTop2, kTop2},
    {ID_OPEN_LEVELS6, kTop2, kTop2},
    {ID_OPEN_LEVELS5, kTop2, kTop2},
    {ID_OPEN_LEVELS3, kTop2, kTop2},
    {ID_OPEN_DECLIP_OUT3, "ID_SUBLEVEL_DECLIPPER", kTop1},
    {ID_OPEN_NOISEGATE_OUT3, "ID_SUBLEVEL_NOISE", kTop1},
    {ID_OPEN_NATURALDYNAMICS_OUT3, "ID_SUBLEVEL_NATURALYDYNAMICS3", kTop2},
    {ID_OPEN_BASSKESTRIS_OUT3_0, "ID_SUBLEVEL_BASSKESTRIS", kTop2},
    {ID_OPEN_PHASEROTATOR_OUT3, "ID_SUBLEVEL_PHASEROTATION", kTop2},
    {ID_OPEN_NCME_OUT3, "ID_SUBLEVEL_NCME", kTop2},
    {ID_OPEN_BASSKESTRIS_OUT3_1, "ID_SUBLEVEL_BASSKESTRIS", kTop2},
    {ID_OPEN_AGC_OUT3, "ID_SUBLEVEL_AGC", kTop2},
    {ID_OPEN_BASSKESTRIS_OUT3_2, "ID_SUBLEVEL_BASSKESTRIS", kTop2},
    {ID_OPEN_STEREO_OUT3, "ID_SUBLEVEL_STEREO", kTop2},
    {ID_OPEN_NCME_BASS_OUT3, "ID_SUBLEVEL_NCME_BASS", kTop2},
    {ID_OPEN_WB_AMP_3, "ID_SUBLEVEL_BIYF", kTop2},
    {ID_OPEN_BASSKESTRIS_OUT3_3, "ID_SUBLEVEL_BASSKESTRIS", kTop2},
    {ID_OPEN_MULTIBAND_OUT3, "ID_SUBLEVEL_MULTIBAND", kTop2},
    {ID_OPEN_MULTIBAND3_OUT3, "ID_SUBLEVEL_MULTIBAND3", kTop2},
    {ID_OPEN_BASSKESTRIS_OUT3_4, "ID_SUBLEVEL_BASSKESTRIS", kTop2},
    {ID_OPEN_NCME_BASS_OUT3_1, "ID_SUBLEVEL_NCME_BASS", kTop2},
    {ID_OPEN_WB_AMP_3_1, "ID_SUBLEVEL_BIYF", kTop2},
    {ID_OPEN_BB_AMP_3, "ID_SUBLEVEL_BASSBOOST", kTop2},
    {ID_OPEN_MULTIBAND5_OUT3, "ID_SUBLEVEL_MULTIBAND5", kTop2},
    {ID_OPEN_BASSKESTRIS_OUT3_5, "ID_SUBLEVEL_BASSKESTRIS", kTop2},
    {ID_OPEN_WB_AMP_3_2, "ID_SUBLEVEL_BIYF", kTop2},
    {ID_OPEN_BB_AMP_3_2, "ID_SUBLEVEL_BASSBOOST", kTop2},
    {ID_OPEN_CLIPPER_BC3_1, "ID_SUBLEVEL_BASSCLIPPER", "ID_SUBLEVEL_BASSCLIPPER"},
    {ID_OPEN_SINGLEBAND_OUT3, "ID_SUBLEVEL_SINGLEBAND", kTop2},
    {ID_OPEN_SINGLEBAND2_OUT3, "ID_SUBLEVEL_SINGLEBAND2", kTop2},
    {ID_OPEN_CLIPPER_BC3, "ID_SUBLEVEL_BASSCLIPPER", "ID_SUBLEVEL_BASSCLIPPER"},
    {ID_OPEN_CLIPPER_OUT3, "ID_SUBLEVEL_LOUDNESS", "ID_SUBLEVEL_LOUDNESS"},
    {ID_SUBLEVEL_FM2, "ID_SUBLEVEL_FM", "ID_SUBLEVEL_FM"},
    {ID_OPEN_LEVELS7, kTop2, kTop2},
};

/// The placement copies of the movable blocks: the bass enhancer's six, the
/// bass and treble enhancer's three with their equaliser headers.
constexpr int kKestrisCopies[6] = {ID_OPEN_BASSKESTRIS_OUT3_0, ID_OPEN_BASSKESTRIS_OUT3_1,
                                   ID_OPEN_BASSKESTRIS_OUT3_2, ID_OPEN_BASSKESTRIS_OUT3_3,
                                   ID_OPEN_BASSKESTRIS_OUT3_4, ID_OPEN_BASSKESTRIS_OUT3_5};
// The index of an id in these arrays is the place number it stands for, so the order carries
// meaning: applyBottomBarRule compares the index with the chosen place, and availableOf treats
// index 0 of the bass enhancer's array specially. Reordering would draw a block at the wrong spot.
constexpr int kBiyfCopies[3] = {ID_OPEN_WB_AMP_3, ID_OPEN_WB_AMP_3_1, ID_OPEN_WB_AMP_3_2};
constexpr int kBiyfEqualizerCopies[3] = {ID_OPEN_BIYF_SBB_0, ID_OPEN_BIYF_SBB_1,
                                         ID_OPEN_BIYF_SBB_2};

// Returns the place a copy stands for, or -1 when the id is not a copy at all; callers test for k
// >= 0. The array is taken by reference with its size, so a list of another length does not
// compile.
int indexIn(const int (&ids)[6], int id) {
    for (int k = 0; k < 6; ++k)
        if (ids[k] == id)
            return k;
    return -1;
}
int indexIn(const int (&ids)[3], int id) {
    for (int k = 0; k < 3; ++k)
        if (ids[k] == id)
            return k;
    return -1;
}

/// Nesting depth of the hear step on this thread: a pass it reruns ends after
/// the selection, so a hear change cannot recurse.
thread_local int hearStepDepth = 0;
// Kept per thread like the depth, so hearStepStats and resetHearStepStats see only the counts of
// the thread that calls them.
thread_local HearStepStats hearStats;

/// The text of a text element (null for others).
const char* paramTextOf(Param* p) {
    // A null p also gives null, because the cast of a null pointer is null. A freshly looked-up
    // element can therefore be passed in unchecked.
    auto* s = dynamic_cast<ValueParam<char*>*>(p);
    return s != nullptr ? s->getValue(5) : nullptr;
}

// Three ids carry a fixed text; for the rest the default branch leaves before the element's text
// is even read.
void writeMessageTexts(Param* p) {
    const char* text = nullptr;
    switch (p->id) {
    case PARAM_MESSAGE_NOISEGA_LONG:
        text = kText_PARAM_MESSAGE_NOISEGA_LONG;
        break;
    case PARAM_MESSAGE_LOWINPU_LONG:
        text = kText_PARAM_MESSAGE_LOWINPU_LONG;
        break;
    case ID_MESSAGE_PNR_CONTIN_LONG:
        text = kText_ID_MESSAGE_PNR_CONTIN_LONG;
        break;
    default:
        return;
    }
    // Written only when it differs: a pass allocates nothing.
    const char* now = paramTextOf(p);
    // An element without text is written straight away, since strcmp must not be given a null
    // pointer.
    if (now == nullptr || std::strcmp(now, text) != 0)
        setParamText(p, text);
}

// The model's store takes precedence and the set's own pointer is the fallback. Both can be null,
// so callers check the result.
PresetStore* presetStoreOf(ParSet& set) {
    PresetStore* presets = set.model != nullptr ? set.model->presetStore() : nullptr;
    return presets != nullptr ? presets : set.presets;
}

// A count of -1 means there is no store, which differs from an empty list's 0.
// modelToParamsButtonsAndBottomBar writes the number only when it is 0 or more.
int presetCount(ParSet& set) {
    PresetStore* presets = presetStoreOf(set);
    return presets != nullptr ? presets->listedCount() : -1;
}

/// The rows both value passes apply to the group.
void applyGroupRow(ParSet& set, Common& instance, Param* p, const BottomBarInputs& in) {
    // The availability and dependents passes call the layout rule on its own, so remembered
    // answers and message texts move only in the two value passes.
    applyBottomBarRule(set, p, in);
    syncRememberedAnswer(p, &instance);
    writeMessageTexts(p);
}

} // namespace

// The width of one scale. With the level scale switched off it is 0, and the widths that are
// multiples of it collapse to 0 as well.
int unitWidthOf(const LayoutSwitches& s) { return s.levelScale ? 7 : 0; }

// The header spans whichever of the two meter groups are present. The column bits do not overlap,
// so the OR works as a sum: 4 for the level meters, 1 for the multiplex, 5 for both, 0 for
// neither. With both present and the scale on the width is 3 + 7 + 7 = 17; with the level meters
// hidden only the multiplex's 7 remains.
BarLayout levelsHeaderLayout(const LayoutSwitches& s) {
    const bool m = s.mpxMeters, sc = s.levelScale, h = s.hideLevelMeters;
    return {.shown = !h || m,
            .columns = (h ? 0 : 4) | (m ? 1 : 0),
            .width = (m && !h ? 3 : 0) + (!h && sc ? 7 : 0) + (m && sc ? 7 : 0)};
}

// The widths of the scales that are shown add up to the header's width from levelsHeaderLayout,
// and the formulas must keep agreeing or the columns drift apart. With multiplex meters and scale
// on, this one is 3 + 7 = 10 and the multiplex scale is 7, matching the header's 17.
BarLayout outputScaleLayout(const LayoutSwitches& s) {
    return {.shown = !s.hideLevelMeters, .columns = 1,
            .width = (s.mpxMeters ? 3 : 0) + (s.levelScale ? 7 : 0)};
}

BarLayout mpxScaleLayout(const LayoutSwitches& s) {
    return {.shown = s.mpxMeters, .columns = 1, .width = s.levelScale ? 7 : 0};
}

// Counts the columns and scale widths under the AGC header. In type 2 the bars are derived from
// the band count and the pre-stage switch; in other types they come from the flags of the existing
// bar elements.
AgcLayout agcLayoutOf(const AgcMeterInputs& in, int unit) {
    // A negative count stands for a missing band parameter and is read as two bands. A real 0 is
    // kept, and in type 2 it leaves just bars[1].
    const int n = in.bands < 0 ? 2 : in.bands;
    bool bars[4];
    bool side, pre, x;
    if (in.type == 2) {
        // In type 2 bars[1] is present for whatever band count, and the others join as it grows:
        // one band gives bars[1], two add bars[0], three add bars[2], four add bars[3].
        bars[0] = n > 1;
        bars[1] = true;
        bars[2] = n > 2;
        bars[3] = n > 3;
        side = in.extraBand;
        pre = in.dualPre;
        x = in.dualPre;
    } else {
        for (int i = 0; i < 4; ++i)
            bars[i] = in.bars[i];
        // Outside type 2 there is no pre-stage scale, yet the extra column x is still counted; in
        // type 2 that column exists only together with the pre-stage.
        side = in.side;
        pre = false;
        x = true;
    }
    const bool singleband = in.singleband1 || in.singleband2;
    AgcLayout out;
    // The flags add as 0 or 1. Type 2 with two bands, the pre-stage on and nothing else gives
    // bars[0], bars[1] and x, so 3 columns.
    out.columns = in.high + in.bass + bars[0] + bars[1] + bars[2] + bars[3] + x + side +
                  in.singleband1 + in.singleband2;
    // One unit for the main scale plus one for each extra scale. With unit 7 and the pre-stage
    // alone that is 7 * 2 = 14. The two single-band bars add a column each but share one scale, so
    // they widen the header by a single unit.
    out.width = unit * (1 + pre + side + singleband);
    out.preStage = pre;
    out.singleband = singleband;
    return out;
}

// Takes the whole snapshot before a walk starts, so the elements of a pass are judged by the same
// values even while the walk changes parameters. The instance may be null: the FM output fields
// then keep their defaults and the rate counts as the card's. The unit has to be known before the
// AGC layout, which multiplies by it.
BottomBarInputs readBottomBarInputs(ParSet& set, const Common* instance) {
    BottomBarInputs in;
    in.switches = {set.showMpxMeters, set.showLevelScale, set.hideLevelMeters};
    in.unit = unitWidthOf(in.switches);
    in.mbBands = static_cast<int>(paramNumberOr(set.param(LOCK_MB_BANDS), 0.0));
    in.mb5Bands = rawInt(set, "LOCK_MB5_BANDS");
    in.ncmeBands = rawInt(set, "LOCK_NCME_BANDS");
    in.ndBands = rawInt(set, "LOCK_NATURALDYNAMICS_BANDS");
    const int bassBands = rawInt(set, "LOCK_NCME_BASS_BANDS");
    // The equaliser header spans one column fewer than the stored band number: 4 gives 3, while 0
    // or a missing parameter stays at 0 and does not go negative.
    in.bassEqBands = bassBands > 0 ? bassBands - 1 : 0;
    // The old multiband counts as on only while the Multiband3 band count is 0, the same condition
    // that puts its header in the layout.
    in.oldMultiband = in.mbBands == 0 && on(set, "PARAM_MultibandEnabled");
    in.kestrisPlace = rawInt(set, "PARAM_BassKestris_place");
    in.kestrisOn = on(set, "PARAM_BassKestris_Enabled");
    in.bassEqPlace = rawInt(set, "PARAM_NCME_BASS_after_mb1");
    in.bassEqOn = on(set, "PARAM_NCME_BASS_on");
    in.biyfPlace = rawInt(set, "PARAM_biyf_before_mb");
    in.biyfOn = on(set, "PARAM_biyf_on");
    // Already includes the block's own switch, so an equaliser left on inside a block that is off
    // reads as off.
    in.biyfEq = in.biyfOn && on(set, "PARAM_biyf_equalizer_on");
    in.bassBoostVisible = raw(set, "LOCK_BB_VISIBLE") != 0.0;
    in.bassBoostPlace = rawInt(set, "PARAM_bassboost_before_mb");
    in.clipperPlace = rawInt(set, "PARAM_BassClipper_Location");
    in.clipperOn = on(set, "PARAM_BassClipper_Enabled");
    in.mb3On = on(set, "PARAM_multiband3_on");
    in.mb5On = on(set, "PARAM_multiband5_on");
    in.sbOn = on(set, "PARAM_Singleband_on");
    in.sb2On = on(set, "PARAM_Singleband2_on");
    // Taken from the bars' shown state and not from the on switch. A single-band block that is off
    // but still has its bar therefore keeps its header, drawn inactive.
    in.singlebandShown = inUse(set, "ID_Singleband_OutBar2");
    in.singleband2Shown = inUse(set, "ID_Singleband2_OutBar") || inUse(set, "ID_Singleband_OutBar3");
    in.fmLock = paramNumberOr(set.param(LOCK_FMMPX_ON), 0.0) != 0.0;
    if (instance != nullptr) {
        in.fmOutput = fmOutputActive(set, *instance);
        in.mpxOutput = on(set, "PARAM_FM_Enabled") && in.fmOutput;
        in.fmWave = instance->fmWaveShown.load(std::memory_order_relaxed);
    }
    // Without an instance the card rate is assumed, which gives the output meter the tighter
    // overload threshold of 1.0005.
    in.deviceRate = instance == nullptr || instance->runsAtCardRate();

    AgcMeterInputs agc;
    agc.type = rawInt(set, "PARAM_Agc_Type12");
    agc.bands = rawInt(set, "PARAM_AGC2_UseTwoBands");
    // rawInt returns 0 both for a missing parameter and for a stored 0, so the lookup is repeated
    // here to mark the missing case with -1.
    if (named(set, "PARAM_AGC2_UseTwoBands") == nullptr)
        agc.bands = -1; // reads as two bands
    agc.dualPre = on(set, "PARAM_DualbandEnabled_PRE");
    agc.extraBand = set.layoutSources().agcStateFlag != 0.0;
    agc.high = inUse(set, "ID_Agc_OutBar_High");
    agc.bass = inUse(set, "ID_Agc_OutBar_Bass");
    // The band bars and the S bar must be available as well as shown, whereas the high, bass and
    // single-band bars need only be shown.
    agc.bars[0] = counted(set, "ID_Agc_OutBarX_1");
    agc.bars[1] = counted(set, "ID_Agc_OutBarX_2");
    agc.bars[2] = counted(set, "ID_Agc_OutBarX_3");
    agc.bars[3] = counted(set, "ID_Agc_OutBarX_4");
    agc.side = counted(set, "ID_Agc_OutBar_S");
    agc.singleband1 = inUse(set, "ID_Singleband1_OutBar");
    agc.singleband2 = inUse(set, "ID_Singleband1_OutBar2");
    in.agc = agcLayoutOf(agc, in.unit);
    return in;
}

// Sets layout and drawing flags from the snapshot; the save button is the exception that reads the
// set directly. Elements without a row are left as they are. The rule keeps no state between
// calls, so running it again with the same inputs gives the same result, and the passes rely on
// that by applying it each time.
void applyBottomBarRule(ParSet& set, Param* p, const BottomBarInputs& in) {
    const int w = in.unit;
    const int id = p->id;
    // The movable copies are matched first and return at once; they have no case in the switch
    // below.
    if (const int k = indexIn(kKestrisCopies, id); k >= 0) {
        placementCopy(p, in.kestrisPlace, k, in.kestrisOn);
        return;
    }
    if (const int k = indexIn(kBiyfCopies, id); k >= 0) {
        placementCopy(p, in.biyfPlace, k, in.biyfOn);
        return;
    }
    if (const int k = indexIn(kBiyfEqualizerCopies, id); k >= 0) {
        // Only the drawn state follows the place here, and the shown flag keeps its value. With
        // place 1, the equaliser header of copy 1 is active if both the block and its equaliser
        // are on; copies 0 and 2 are inactive.
        setVisible(p, in.biyfPlace == k && in.biyfOn && in.biyfEq);
        return;
    }
    switch (id) {
    case ID_PRESETVELTA_SAVE_TO_CURRENT:
    {
        // Saving to the current preset needs an active one, so a missing element, a missing text
        // and an empty text each make the button invisible.
        const char* active = paramTextOf(set.param(ID_PRESETVELTA_ACTIVE_CONFIG));
        setVisible(p, active != nullptr && active[0] != '\0');
    }
        break;
    case OUTPUT_LEVEL_HARDLIMIT2:
        // Set in each pass because the rate can differ between passes: 1.0005 at the card's rate,
        // a looser 1.025 otherwise.
        if (auto* meter = dynamic_cast<PDisplayTwo*>(p))
            meter->overloadThreshold = in.deviceRate ? 1.0005f : 1.025f;
        break;
    case ID_BOTTOM_SWITCH2:
    case ID_BOTTOM_SWITCH:
        p->webBoxWidth = 200;
        p->webBoxHeight = 60;
        break;
    case ID_SUBLEVEL_BOTTOM1B:
    case ID_SUBLEVEL_BOTTOM1BHOR:
    case ID_SUBLEVEL_BOTTOM1BVER:
    case ID_SUBLEVEL_BOTTOM2:
    case ID_SUBLEVEL_BOTTOM2A:
    case ID_SUBLEVEL_BOTTOM2B:
        p->translatable = false;
        break;
    case ID_OPEN_WAVE_INPUT_QKXFP:
    case ID_OPEN_WAVE_OUTPUT_QKXFP:
    case ID_OPEN_IO_IN_QKXFP:
    case ID_OPEN_IO_OUT_QKXFP:
    case ID_OPEN_NCME_OUT3_QKXFP:
    case ID_OPEN_AGC_OUT3_QKXFP:
    case ID_OPEN_NCME_BASS_OUT3_QKXFP:
    case ID_OPEN_MULTIBAND5_OUT3_QKXFP:
    case ID_OPEN_CLIPPER_BC3_QKXFP:
    case ID_OPEN_CLIPPER_OUT3_QKXFP:
        setVisible(p, true);
        break;
    // The output scope shows the multiplex only while the chain makes one at
    // a high rate with FM processing on; else the processed output.
    case OUTPUT_NORMAL_WAVE:
        // The two scopes take opposite values of the same flag, so one of them is visible and the
        // other is not.
        setVisible(p, !in.fmWave);
        break;
    case OUTPUT_FM_WAVE:
        setVisible(p, in.fmWave);
        break;
    case ID_OPEN_LEVELS5: {
        const BarLayout l = levelsHeaderLayout(in.switches);
        p->layoutWidth = l.width;
        setShown(p, l.shown);
        setColumns(p, l.columns);
        break;
    }
    case PARAM_OutputLevel_Display_DBS: {
        const BarLayout l = outputScaleLayout(in.switches);
        setShown(p, l.shown);
        p->layoutWidth = l.width;
        break;
    }
    case ID_MpxPowerOut:
        setVisible(p, in.mpxOutput);
        break;
    case PARAM_MpxputLevel_Display_DBS: {
        // Room in the layout follows the meter switch, while the drawn state follows the multiplex
        // output. The scale thus keeps its place when no multiplex is being produced.
        const BarLayout l = mpxScaleLayout(in.switches);
        setShown(p, l.shown);
        p->layoutWidth = l.width;
        setVisible(p, in.mpxOutput);
        break;
    }
    case ID_OPEN_NOISEGATE_OUT3:
    case PARAM_NoiseGate_Display_DBS:
    case ID_FMHISS_OutBar3:
    case PARAM_NCME_Display_DBS:
    case PARAM_AGC_Wideband_Display_DBS:
    case ID_OPEN_CLIPPER_OUT3:
    case PARAM_CLIP_Display_DBS:
    case PARAM_FM_Display_DummyFillerShouldBeRemoved:
        p->layoutWidth = w;
        break;
    case ID_OPEN_NATURALDYNAMICS_OUT3:
        setColumns(p, in.ndBands);
        break;
    case ID_OPEN_NCME_OUT3:
        setColumns(p, in.ncmeBands);
        p->layoutWidth = w;
        break;
    case ID_OPEN_AGC_OUT3:
        p->layoutWidth = in.agc.width;
        setColumns(p, in.agc.columns);
        break;
    case PARAM_AGC_Display_DBS:
        // The scales shown must match the units agcLayoutOf put into the header's width: the main
        // scale is permanent, this one goes with the pre-stage, and the compressor scale below
        // goes with the single-band bars. The wideband scale is the side unit, and readBarSwitches
        // chooses it by the same test as the layout.
        dependents::setShownAndVisible(p, in.agc.preStage);
        p->layoutWidth = w;
        break;
    case PARAM_AGC_Display_DBS2:
        dependents::setShownAndVisible(p, true);
        p->layoutWidth = w;
        break;
    case PARAM_AGCCOMP_Display_DBS:
        dependents::setShownAndVisible(p, in.agc.singleband);
        p->layoutWidth = w;
        break;
    case ID_OPEN_NCME_BASS_OUT3:
        setColumns(p, in.bassEqBands);
        p->layoutWidth = w;
        // Unlike the bass enhancer's copies, this header leaves the layout altogether when its
        // block is off, and its scale below uses the same condition so that both go together.
        setShown(p, in.bassEqPlace == 0 && in.bassEqOn);
        break;
    case PARAM_NCME_BASS_Display_DBS:
        p->layoutWidth = w;
        setShown(p, in.bassEqPlace == 0 && in.bassEqOn);
        break;
    case ID_OPEN_MULTIBAND_OUT3:
        // The old multiband header and the Multiband3 header exclude each other: a band count of 0
        // shows the old one, another count shows the new one.
        setShown(p, in.mbBands == 0);
        setVisible(p, in.oldMultiband);
        p->layoutWidth = w;
        break;
    case ID_OPEN_MULTIBAND_OUT3_QKXFP:
        setShown(p, in.mbBands == 0);
        setVisible(p, in.oldMultiband);
        break;
    case PARAM_MBOLD_Display_DBS:
        setShown(p, in.mbBands == 0);
        p->layoutWidth = w;
        break;
    case ID_OPEN_MULTIBAND3_OUT3:
        setShown(p, in.mbBands != 0);
        setVisible(p, in.mb3On);
        setColumns(p, in.mbBands);
        p->layoutWidth = w;
        break;
    case ID_OPEN_MULTIBAND3_OUT3_QKXFP:
        setVisible(p, in.mbBands != 0);
        break;
    case PARAM_MULTIBAND3_Display_DBS:
    case PARAM_MULTIBAND5_Display_DBS:
        // Both band scales follow the Multiband3 band count.
        setShown(p, in.mbBands != 0);
        p->layoutWidth = w;
        break;
    case ID_OPEN_NCME_BASS_OUT3_1:
        // Its shown and visible flags follow its availability.
        setColumns(p, in.bassEqBands);
        p->layoutWidth = w;
        break;
    // Same test as availableOf makes for the header of place 1: place 1 and switched on. Changing
    // one without the other would separate the scale from its header.
    case PARAM_NCME_BASS_Display_DBS_1:
        p->layoutWidth = w;
        setShown(p, in.bassEqPlace == 1 && in.bassEqOn);
        break;
    case ID_OPEN_BB_AMP_3:
        // Headers exist for places 1 and 2. With the bass boost at place 0 neither of the two rows
        // is shown.
        setShown(p, in.bassBoostVisible && in.bassBoostPlace == 1);
        break;
    case ID_OPEN_BB_AMP_3_2:
        setShown(p, in.bassBoostVisible && in.bassBoostPlace == 2);
        break;
    case ID_OPEN_MULTIBAND5_OUT3:
        setVisible(p, in.mb5On);
        setColumns(p, in.mb5Bands);
        p->layoutWidth = w;
        break;
    case ID_OPEN_CLIPPER_BC3_1:
    case ID_OPEN_CLIPPER_BC3:
        p->layoutWidth = w;
        // The id without a suffix is the copy for place 0 and the one ending in _1 is the copy for
        // place 1.
        placementCopy(p, in.clipperPlace, id == ID_OPEN_CLIPPER_BC3 ? 0 : 1, in.clipperOn);
        break;
    case PARAM_CLIP_BC_Display_DBS3_1:
        p->layoutWidth = w;
        setShown(p, in.clipperPlace == 1 && in.clipperOn);
        break;
    case PARAM_CLIP_BC_Display_DBS3:
        setShown(p, in.clipperPlace == 0);
        p->layoutWidth = w;
        break;
    case ID_OPEN_SINGLEBAND_OUT34:
        dependents::setShownAndVisible(p, true);
        break;
    case ID_OPEN_SINGLEBAND_OUT3:
        setShown(p, in.singlebandShown);
        p->layoutWidth = w;
        // Being shown is required too, so a switched-on block without a bar is not drawn active.
        setVisible(p, in.singlebandShown && in.sbOn);
        break;
    case ID_OPEN_SINGLEBAND_OUT3_QKXFP:
        dependents::setShownAndVisible(p, in.singlebandShown);
        break;
    case PARAM_SBOLD_Display_DBS:
        dependents::setShownAndVisible(p, in.singlebandShown);
        p->layoutWidth = w;
        break;
    case ID_OPEN_SINGLEBAND2_OUT3:
        setShown(p, in.singleband2Shown);
        p->layoutWidth = w;
        setVisible(p, in.singleband2Shown && in.sb2On);
        break;
    case PARAM_SBNEW_Display_DBS:
        dependents::setShownAndVisible(p, in.singleband2Shown);
        p->layoutWidth = w;
        break;
    case ID_SUBLEVEL_FM2:
        setShown(p, in.fmLock);
        p->layoutWidth = w;
        break;
    case PARAM_FM_Display_DBS:
        dependents::setShownAndVisible(p, in.fmLock);
        p->layoutWidth = w;
        break;
    case ID_FM_MpxBar:
    case ID_FM_LeftBar:
    case ID_FM_RightBar:
    case ID_FM_LRBar:
        setVisible(p, in.fmLock);
        break;
    case ID_OPEN_LEVELS7:
    case PARAM_OutputLevel_Display_DBS2:
        p->layoutWidth = in.switches.levelScale ? 10 : 0;
        break;
    default:
        break;
    }
}

// Keeps a popup and the setting that remembers its answer equal, in either direction: a pending
// press goes into the setting, otherwise the popup takes over the setting's value. Popups without
// such a setting are skipped.
void syncRememberedAnswer(Param* p, Common* instance) {
    auto* popup = dynamic_cast<PPopup*>(p);
    if (popup == nullptr || popup->rememberSetting == nullptr)
        return;
    PEnum* setting = popup->rememberSetting;
    if (popup->answerPending) {
        // A press without a selected answer is stored as 0.
        const int value =
            popup->selectedAnswer != nullptr ? popup->selectedAnswer->answerValue : 0;
        // The value goes through the setting first and is read back from it for the application
        // settings, so both copies hold the number the setting ended up with.
        setting->setValue(value);
        // The setting's own copy in the application settings takes the answer
        // too, so the configuration rows of the next pass show it back
        // instead of the value they held before the press.
        if (instance != nullptr)
            if (const CodecRow field = appSettingsFieldOf(setting->id); field.kind != CodecRow::None)
                writeRecordNumber(&instance->appSettings, field, setting->getValue(5));
        // Cleared once the setting holds the answer. Left set, the popup would overwrite the
        // setting again in later passes and ignore changes made elsewhere.
        popup->answerPending = false;
    } else {
        popup->setAnswer(setting->getValue(5), false);
    }
}

namespace {

/// Derived places (the movable blocks' copies) and places without a switch
/// have no row; the highs exciter's switch writes its source place, which
/// its copies follow.
constexpr HearSwitch kHearSwitches[] = {
    {"PARAM_pnr_hear", 0},
    {"PARAM_declipper_Hear", 1},
    {"PARAM_dequantizer_Hear", 2},
    {"PARAM_Delossifier_PreringingKiller_Hear", 3},
    {"PARAM_Delossifier_SpectralHole_Hear", 4},
    {"PARAM_StereoAzimuth_hear", 6},
    {"PARAM_NoiseHear", 7},
    {"PARAM_StereoDelay_hear", 11},
    {"PARAM_stereo_reverb_hear", 13},
    {"PARAM_NATURALDYNAMICS_Hear", 14},
    {"PARAM_BassKestris_Hear", 15},
    {"PARAM_phaseRotator_hear", 17},
    {"PARAM_phaseEqualizer_hear", 18},
    {"PARAM_NCME_Hear", 19},
    {"PARAM_Llb_hear", 21},
    {"PARAM_DualbandHear_PRE", 22},
    {"PARAM_DualbandHear", 24},
    {"PARAM_Singleband1_hear", 25},
    {"PARAM_equalizer_hear", 26},
    {"PARAM_NCME_BASS_Hear", 27},
    {"PARAM_biyf_hear", 30},
    {"PARAM_biyf_equalizer_hear", 32},
    {"PARAM_hiyf_hear", 34},
    {"PARAM_HE_hear", 35},
    {"PARAM_multiband3_Hear", 38},
    {"PARAM_BassBoost_Hear", 45},
    {"PARAM_multiband5_Hear", 48},
    {"PARAM_BE_hear", 54},
    {"PARAM_bandpass_hear", 55},
    {"PARAM_BassClipper_Hear", 56},
    {"PARAM_Singleband2_hear", 58},
};

} // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const HearSwitch> hearSwitches() { return kHearSwitches; }

// A switch missing from the tree leaves its flag in the record unchanged, as do places that have
// no row in the table. Another nonzero value than 1 is stored as 1.
void hearSwitchesToRecord(ParSet& set, HearRecord& hear) {
    for (const HearSwitch& h : kHearSwitches)
        if (Param* p = set.paramNamed(h.identifier))
            hear.flags[h.place] = paramNumberOr(p, 0.0) != 0.0 ? 1 : 0;
}

// Compares on or off, not the exact numbers, and writes just the switches that disagree. A switch
// whose state already matches is not touched.
void hearRecordToSwitches(ParSet& set, const HearRecord& hear) {
    for (const HearSwitch& h : kHearSwitches)
        if (Param* p = set.paramNamed(h.identifier))
            if ((paramNumberOr(p, 0.0) != 0.0) != (hear.flags[h.place] != 0))
                setParamNumber(p, hear.flags[h.place] != 0 ? 1.0 : 0.0);
}

// Refreshes the placements, lets selectExclusiveHear settle the record, and shows the outcome in
// the parameters if something changed. Returns whether the record changed, even when no rerun took
// place; without processing settings it does nothing and returns false.
bool runExclusiveHearStep(ParSet& set, Common* instance) {
    if (instance == nullptr || instance->processingSettings == nullptr)
        return false;
    HearRecord& hear = instance->processingSettings->hear;
    // The order fixes which slot of hear.placement a block uses: the bass equaliser is slot 0, the
    // highs exciter slot 5. It has to agree with the way the selection reads the array.
    static constexpr const char* kPlacements[6] = {
        "PARAM_NCME_BASS_after_mb1",  "PARAM_biyf_before_mb",    "PARAM_bassboost_before_mb",
        "PARAM_BassClipper_Location", "PARAM_BassKestris_place", "PARAM_HE_place"};
    for (int i = 0; i < 6; ++i)
        hear.placement[i] = rawInt(set, kPlacements[i]);
    // Copied before the selection, which works on the record in place; afterwards the old flags
    // would be gone and a cleared switch could not be told from a moved block.
    std::uint8_t switchesBefore[HearRecord::kPositions];
    std::memcpy(switchesBefore, hear.flags, sizeof switchesBefore);
    const bool changed = selectExclusiveHear(hear);
    // Recorded ahead of the depth check, so nested calls count too. A value of 1 shows that a
    // rerun pass came back here and was stopped from rerunning again.
    hearStats.deepestNesting = std::max(hearStats.deepestNesting, hearStepDepth);
    // While a load is running the record is still settled, but the parameters are not refreshed
    // from here.
    if (changed && hearStepDepth == 0 && set.loading.load(std::memory_order_relaxed) == 0) {
        ++hearStats.reruns;
        ++hearStepDepth;
        // Lowers the depth on every way out of the block, an exception included. A depth stuck
        // above 0 would suppress later reruns on this thread.
        struct Leave {
            ~Leave() { --hearStepDepth; }
        } leave;
        // The switches are shown again only when the selection turned one
        // off. A heard block that only moved (its derived place and the first
        // heard place changed) keeps the parameters as they are: here, before
        // the move has reached the settings, showing the settings would put
        // the block back where it was.
        bool switchCleared = false;
        // Looks just at places that have a switch. If flags[15] goes from 1 to 0, the bass
        // enhancer's switch is out of date and must be shown again; a change at a derived place
        // such as 16, which has no row, does not count.
        for (const HearSwitch& h : kHearSwitches)
            switchCleared = switchCleared || hear.flags[h.place] != switchesBefore[h.place];
        // Runs before the availability update, so that the update works with the switches as the
        // selection left them.
        if (switchCleared)
            modelToParams(set, *instance);
        updateAvailability(set, *instance);
    }
    return changed;
}

HearStepStats hearStepStats() { return hearStats; }
void resetHearStepStats() { hearStats = {}; }

void finishButtonsAndBottomBar(ParSet& set) {
    // A negative position means the tree has no such group, and there is nothing to finish.
    const int first = set.orderOf(ID_SUBLEVEL_BUTTONS);
    if (first < 0)
        return;
    // One past the group's last element. The loops below check the list's size as well, so a
    // length reaching beyond the list cannot lead to a read past its end.
    const std::size_t end =
        static_cast<std::size_t>(first) + static_cast<std::size_t>(set.groupLengths[kGroup]);
    const auto& list = set.ordered();
    for (const HeaderLink& link : kHeaderLinks)
        if (auto* h = set.paramAs<PHr>(link.id)) {
            h->linkedPage = link.linked != nullptr ? set.idOf(link.linked) : -1;
            h->topPage = link.top != nullptr ? set.idOf(link.top) : -1;
        }
    for (std::size_t i = static_cast<std::size_t>(first); i < end && i < list.size(); ++i) {
        Param* p = list[i];
        // Meter scales take no box width; their height is the bar's.
        if (p->type == TYPE_DISPLAYDBS) {
            p->webBoxWidth = 0;
            p->webBoxHeight = p->id == PARAM_NoiseGate_Display_DBS ? 85 : 100;
        }
    }
    struct LevelMeter {
        int id;
        int width;
        int mode;
    };
    // The input meters use overload mode 1 and the hard-limit meters mode 2; the wide pair has the
    // ids ending in 2.
    static constexpr LevelMeter kLevelMeters[] = {{OUTPUT_LEVEL_INPUT2, 1800, 1},
                                                  {OUTPUT_LEVEL_HARDLIMIT2, 1800, 2},
                                                  {OUTPUT_LEVEL_INPUT, 1400, 1},
                                                  {OUTPUT_LEVEL_HARDLIMIT, 1400, 2}};
    for (const LevelMeter& m : kLevelMeters)
        if (auto* meter = set.paramAs<PDisplayTwo>(m.id)) {
            meter->webBoxWidth = m.width;
            meter->webBoxHeight = 0;
            meter->setOverload(m.mode, 16);
        }
    // This meter's threshold is fixed here, while that of OUTPUT_LEVEL_HARDLIMIT2 depends on the
    // rate and is set by applyBottomBarRule.
    if (auto* hardLimit = set.paramAs<PDisplayTwo>(OUTPUT_LEVEL_HARDLIMIT))
        hardLimit->overloadThreshold = 1.0000117f;
    setShown(set.param(ID_ENUMACTION_DOWNLOAD), false);
    setVisible(set.param(ID_SUBLEVEL_BOTTOM3), false);
    for (int id : {ID_ENUMACTION_ABOUT, ID_ENUMACTION_HELP})
        if (Param* p = set.param(id))
            p->webBoxWidth = 100;
    // set.instance may still be null: the inputs then fall back to their defaults, and the hear
    // step at the end returns without doing anything.
    const BottomBarInputs in = readBottomBarInputs(set, set.instance);
    for (std::size_t i = static_cast<std::size_t>(first); i < end && i < list.size(); ++i)
        applyBottomBarRule(set, list[i], in);
    runExclusiveHearStep(set, set.instance);
}

// ---- Group 9 in the passes --------------------------------------------------------------

void paramsToModelButtonsAndBottomBar(ParSet& set, Common& instance, ParamCursor& cursor) {
    // Left before the cursor is checked, since in a tree without this group the cursor stands at
    // another group's element and the expectation could not hold.
    if (set.groupLengths[kGroup] == 0)
        return;
    cursor.expect(ID_SUBLEVEL_BUTTONS, "the buttons and bottom bars");
    // Read before the walk, so values moved by the walk do not change the rules halfway through
    // the group.
    const BottomBarInputs in = readBottomBarInputs(set, &instance);
    const SettingsWalk how{SettingsWay::ToSettings, RuleRows::Every};
    PresetStore* presets = presetStoreOf(set);
    walkSettings(set, instance, cursor, kGroup, how, [&](Param* p) {
        // The preset list parameter's value is the list's entry count.
        double count = 0.0;
        // The finite test has to come first: std::clamp passes a NaN through, and converting that
        // to int is undefined. Finite values are held in range, so -3 becomes 0 and 70000 becomes
        // 65536. Without a store or a number the count is not set.
        if (p->id == ID_ENUMACTION_PRESETVELTA && presets != nullptr && paramNumber(p, count) &&
            std::isfinite(count))
            presets->setEntryCount(static_cast<int>(std::clamp(count, 0.0, 65536.0)));
        applyGroupRow(set, instance, p, in);
    });
    // The pressed switches must be in the record before the hear step, or the selection would
    // decide on the previous state.
    if (instance.processingSettings != nullptr)
        hearSwitchesToRecord(set, instance.processingSettings->hear);
    runExclusiveHearStep(set, &instance);
}

void modelToParamsButtonsAndBottomBar(ParSet& set, Common& instance, ParamCursor& cursor) {
    if (set.groupLengths[kGroup] == 0)
        return;
    cursor.expect(ID_SUBLEVEL_BUTTONS, "the buttons and bottom bars");
    const BottomBarInputs in = readBottomBarInputs(set, &instance);
    // Counted once before the walk; -1 for no store makes the row below leave the parameter's
    // value alone.
    const int presets = presetCount(set);
    const SettingsWalk how{SettingsWay::FromSettings, RuleRows::Every};
    walkSettings(set, instance, cursor, kGroup, how, [&](Param* p) {
        if (p->id == ID_ENUMACTION_PRESETVELTA && presets >= 0)
            setParamNumber(p, presets);
        applyGroupRow(set, instance, p, in);
    });
    // The opposite direction to paramsToModelButtonsAndBottomBar: the record leads and the
    // switches follow. It comes before the hear step so that the switches match the record the
    // selection starts from.
    if (instance.processingSettings != nullptr)
        hearRecordToSwitches(set, instance.processingSettings->hear);
    runExclusiveHearStep(set, &instance);
}

// ---- Availability ------------------------------------------------------------------------

namespace {

/// A wave display shows something only above its shortest span (the span of
/// the root of its chain of master waves; a span that is not a number does not
/// count).
bool waveSpanAbove(Param* p) {
    // The comparison is strict, so a span exactly at the threshold counts as showing nothing, and
    // a NaN compares as false.
    return static_cast<float>(paramNumberOr(p, 0.0)) > kWaveSpanThreshold;
}

/// The switches the group's availability reads, taken once per pass.
struct BarSwitches {
    bool loudness, declipper, noiseGate, fmHiss, naturalDynamics, ncme, dualband, dualbandPre,
        singleband1, stereo, bassEqOn, bassBoost, multiband, multiband3, multiband5, sbOld, sbNew,
        kestris, clipper, fm, wide;
    int bassEqPlace;
};

// Switches already in the snapshot are copied from it and the remaining ones are read here, so the
// layout rule and the availability rule judge those blocks by the same values.
BarSwitches readBarSwitches(ParSet& set, const BottomBarInputs& in) {
    BarSwitches s{};
    s.loudness = on(set, "PARAM_LoudnessOn");
    s.declipper = on(set, "PARAM_declipper_on");
    s.noiseGate = on(set, "PARAM_NoiseEnabled");
    s.fmHiss = on(set, "PARAM_FmHiss_on");
    s.naturalDynamics = on(set, "PARAM_NATURALDYNAMICS_On");
    s.ncme = on(set, "PARAM_NCME_on");
    s.dualband = on(set, "PARAM_DualbandEnabled");
    s.dualbandPre = on(set, "PARAM_DualbandEnabled_PRE");
    s.singleband1 = on(set, "PARAM_Singleband1_on");
    // The stereo header covers three separate blocks, and one of them being on is enough.
    s.stereo = on(set, "PARAM_StereoBoost_Enabled") || on(set, "PARAM_StereoImage_Enabled") ||
               on(set, "PARAM_StereoDelay_Enabled");
    s.bassEqOn = in.bassEqOn;
    s.bassEqPlace = in.bassEqPlace;
    s.bassBoost = on(set, "PARAM_BassBoost_Enabled");
    s.multiband = on(set, "PARAM_MultibandEnabled");
    s.multiband3 = in.mb3On;
    s.multiband5 = in.mb5On;
    s.sbOld = in.sbOn;
    s.sbNew = in.sb2On;
    s.kestris = in.kestrisOn;
    s.clipper = in.clipperOn;
    s.fm = on(set, "PARAM_FM_Enabled");
    // The wideband scale: the AGC2's extra band in type 2, else its S bar.
    s.wide = rawInt(set, "PARAM_Agc_Type12") == 2 ? set.layoutSources().agcStateFlag != 0.0
                                                   : counted(set, "ID_Agc_OutBar_S");
    return s;
}

// Answers for one element from the switches alone. Ids without a case are available, so a new
// element that depends on a switch needs its own case here.
bool availableOf(Param* p, const BarSwitches& s, const BottomBarInputs& in) {
    if (const int k = indexIn(kKestrisCopies, p->id); k >= 0)
        return k == 0 || s.kestris; // the first place's header is always there
    switch (p->id) {
    case LOCK_MB_BANDS:
    case LOCK_FMMPX_ON:
    case PARAM_FM_Display_DummyFillerShouldBeRemoved:
        return false;
    case OUTPUT_NORMAL_WAVE:
    case OUTPUT_FM_WAVE:
        return waveSpanAbove(p);
    case ID_OPEN_DECLIP_OUT3:
        return s.declipper;
    case PARAM_NoiseGate_Display_DBS:
        return s.noiseGate;
    case ID_FMHISS_OutBar3:
        return s.fmHiss;
    case ID_OPEN_NATURALDYNAMICS_OUT3:
    case ID_OPEN_NATURALDYNAMICS_OUT3_METERBAR:
        return s.naturalDynamics;
    case ID_OPEN_NCME_OUT3:
    case ID_OPEN_NCME_OUT3_METERBAR:
    case PARAM_NCME_Display_DBS:
        return s.ncme;
    case ID_OPEN_AGC_OUT3:
    case ID_OPEN_AGC_OUT3_METERBAR:
    case PARAM_AGC_Display_DBS2:
        return s.dualband;
    case PARAM_AGC_Display_DBS:
        return s.dualbandPre;
    case PARAM_AGC_Wideband_Display_DBS:
        return s.wide;
    case PARAM_AGCCOMP_Display_DBS:
        return s.singleband1;
    case ID_OPEN_STEREO_OUT3:
        return s.stereo;
    case ID_OPEN_NCME_BASS_OUT3:
    case PARAM_NCME_BASS_Display_DBS:
    case PARAM_NCME_BASS_Display_DBS_1:
        // For both scales the place is left to the shown rule in applyBottomBarRule. The meter
        // bars and the second header below have no shown rule there, so their availability has to
        // include the place.
        return s.bassEqOn;
    case ID_OPEN_NCME_BASS_OUT3_METERBAR:
        return s.bassEqPlace == 0 && s.bassEqOn;
    case ID_OPEN_NCME_BASS_OUT3_1:
    case ID_OPEN_NCME_BASS_OUT3_METERBAR_1:
        return s.bassEqPlace == 1 && s.bassEqOn;
    case PARAM_MBOLD_Display_DBS:
        return s.multiband;
    case PARAM_MULTIBAND3_Display_DBS:
        return s.multiband3;
    case PARAM_MULTIBAND5_Display_DBS:
        return s.multiband5;
    case ID_OPEN_BB_AMP_3:
    case ID_OPEN_BB_AMP_3_2:
        return s.bassBoost;
    case ID_OPEN_CLIPPER_BC3_1:
    case PARAM_CLIP_BC_Display_DBS3_1:
    case PARAM_CLIP_BC_Display_DBS3:
        return s.clipper;
    case ID_OPEN_SINGLEBAND_OUT34:
        // One header serves both single-band blocks, so it stays available while either is on.
        return s.sbOld || s.sbNew;
    case PARAM_SBOLD_Display_DBS:
        return s.sbOld;
    case PARAM_SBNEW_Display_DBS:
        return s.sbNew;
    case PARAM_CLIP_Display_DBS:
        return s.loudness;
    case ID_SUBLEVEL_FM2:
    case PARAM_FM_Display_DBS:
        // The FM header and scale follow the lock value, whereas ID_FMMINI follows the FM switch
        // itself.
        return in.fmLock;
    case ID_FMMINI:
        return s.fm;
    default:
        return true;
    }
}

} // namespace

void updateAvailabilityButtonsAndBottomBar(ParSet& set, Common& instance, ParamCursor& cursor) {
    if (set.groupLengths[kGroup] == 0)
        return;
    cursor.expect(ID_SUBLEVEL_BUTTONS, "the buttons and bottom bars");
    const BottomBarInputs in = readBottomBarInputs(set, &instance);
    const BarSwitches switches = readBarSwitches(set, in);
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        // Pages take no part in availability.
        if (p->type != TYPE_SUBLEVEL)
            p->setAvailable(availableOf(p, switches, in));
        // Applied after setAvailable, so the flags set by the rule are the last word for elements
        // that have a row. Elements whose rows leave those flags alone keep what availability gave
        // them.
        applyBottomBarRule(set, p, in);
        return RowStep::Next;
    });
    runExclusiveHearStep(set, &instance);
}

// ---- Dependents ----------------------------------------------------------------------------

void updateDependentsButtonsAndBottomBar(ParSet& set, Common& instance, ParamCursor& cursor) {
    if (set.groupLengths[kGroup] == 0)
        return;
    cursor.expect(ID_SUBLEVEL_BUTTONS, "the buttons and bottom bars");
    const BottomBarInputs in = readBottomBarInputs(set, &instance);
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        applyBottomBarRule(set, p, in);
        return RowStep::Next;
    });
    // Run here as well because a changed place alters hear.placement, and with it possibly the
    // derived place at which a block is heard.
    runExclusiveHearStep(set, &instance);
}
