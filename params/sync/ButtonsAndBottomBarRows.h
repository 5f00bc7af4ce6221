#pragma once
// Group 9 of the synchronisation passes (the buttons pages, the bottom bars,
// the status bar, the popups and the notices): the layout rules of the bars,
// shared by the definition builder's first state and by the passes, the
// remembered answers of the popups, and the exclusive hear step that ends the
// builder and every pass over the group.
//
// Elements of other groups are read by identifier through the parameter set
// and count as 0 / off where the tree lacks them.

#include <span>

class Common;
struct HearRecord;
class Param;
class ParSet;

/// The three switches that shape the vertical bottom bar (the parameter set's
/// showMpxMeters, showLevelScale and hideLevelMeters).
struct LayoutSwitches {
    bool mpxMeters = false;
    bool levelScale = true;
    bool hideLevelMeters = false;
};

/// The unit width of a meter group: 7 while the level scale is shown, else 0.
int unitWidthOf(const LayoutSwitches& s);

/// A header's or scale's place in the layout.
struct BarLayout {
    bool shown = true;
    int columns = 1;
    int width = 0;
};
/// The levels header of the vertical bottom bar (ID_OPEN_LEVELS5).
BarLayout levelsHeaderLayout(const LayoutSwitches& s);
/// Its output level scale (PARAM_OutputLevel_Display_DBS).
BarLayout outputScaleLayout(const LayoutSwitches& s);
/// Its multiplex power scale (PARAM_MpxputLevel_Display_DBS).
BarLayout mpxScaleLayout(const LayoutSwitches& s);

/// What the AGC meter group counts.
struct AgcMeterInputs {
    int type = 0;         ///< PARAM_Agc_Type12
    int bands = 2;        ///< PARAM_AGC2_UseTwoBands (a negative count reads as 2)
    bool dualPre = false; ///< PARAM_DualbandEnabled_PRE available and on
    bool extraBand = false; ///< the AGC2's Multiband3 wideband flag (type 2)
    bool high = false, bass = false;
    bool bars[4] = {};    ///< ID_Agc_OutBarX_1 .. 4 counted (types other than 2)
    bool side = false;    ///< ID_Agc_OutBar_S counted (types other than 2)
    bool singleband1 = false, singleband2 = false;
};
struct AgcLayout {
    int columns = 0;
    int width = 0;
    bool preStage = false;  ///< the two-band pre-stage scale is shown
    bool singleband = false; ///< the single-band scale is shown
};
AgcLayout agcLayoutOf(const AgcMeterInputs& in, int unit);

/// Everything the bar rules read, taken once per run.
struct BottomBarInputs {
    LayoutSwitches switches;
    int unit = 7;
    int mbBands = 0, mb5Bands = 0, ncmeBands = 0, ndBands = 0, bassEqBands = 0;
    bool oldMultiband = false; ///< LOCK_MB_BANDS 0 and PARAM_MultibandEnabled on
    int kestrisPlace = 0;
    bool kestrisOn = false;
    int bassEqPlace = 0;
    bool bassEqOn = false;
    int biyfPlace = 0;
    bool biyfOn = false, biyfEq = false;
    bool bassBoostVisible = false;
    int bassBoostPlace = 0;
    int clipperPlace = 0;
    bool clipperOn = false;
    bool mb3On = false, mb5On = false, sbOn = false, sb2On = false;
    bool singlebandShown = false;  ///< ID_Singleband_OutBar2 in use
    bool singleband2Shown = false; ///< ID_Singleband2_OutBar or ID_Singleband_OutBar3 in use
    bool fmOutput = false;   ///< the FM output is in use
    bool mpxOutput = false;  ///< FM on and the multiplex sent out
    bool fmWave = false;     ///< the instance's FM wave flag (Common::fmWaveShown)
    bool fmLock = false;     ///< LOCK_FMMPX_ON
    bool deviceRate = true;  ///< the instance processes at the sound cards' rate
    AgcLayout agc;
};
/// Reads the inputs; `instance` may be null (its flags then read off).
BottomBarInputs readBottomBarInputs(ParSet& set, const Common* instance);

/// Applies the bar rules to one element of the group (any other is left
/// alone): shown, visible, columns and reserved widths.
void applyBottomBarRule(ParSet& set, Param* p, const BottomBarInputs& in);

/// Keeps a popup and its remembered-answer setting in step: an answer picked
/// since the last run is stored in the setting once, otherwise the popup takes
/// the setting's value. Other elements are left alone. `instance` (may be
/// null) keeps the setting's copy in its application settings in step.
void syncRememberedAnswer(Param* p, Common* instance);

/// A hear switch and its place in the hear record.
struct HearSwitch {
    const char* identifier;
    int place;
};
/// Every hear switch of the tree, in place order.
std::span<const HearSwitch> hearSwitches();

/// The hear switches into their places of the hear record (parameters to
/// settings), and back (settings to parameters; a switch is written only
/// when it differs). Switches the tree lacks are left out.
void hearSwitchesToRecord(ParSet& set, HearRecord& hear);
void hearRecordToSwitches(ParSet& set, const HearRecord& hear);

/// The step that ends the builder and the group in every pass: the six
/// placements into the staged hear record, the exclusive selection, and, when
/// that changed anything and no settings file is loading, the availability
/// again, after the settings are shown in the parameters when the selection
/// turned a switch off. A run nested inside that step ends after the
/// selection. True when the selection changed.
bool runExclusiveHearStep(ParSet& set, Common* instance);

/// What the hear step did on this thread since the last reset: the times it
/// reran the settings-to-parameters and availability passes, and the deepest
/// nesting it was entered at (0: never from inside its own rerun).
struct HearStepStats {
    int reruns = 0;
    int deepestNesting = 0;
};
HearStepStats hearStepStats();
void resetHearStepStats();

/// The state the builder leaves the group in, once every element exists:
/// boxes, meters' overload lamps, linked pages, the bar rules and the hear step.
void finishButtonsAndBottomBar(ParSet& set);
