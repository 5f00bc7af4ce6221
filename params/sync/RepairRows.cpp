// Group 5 (the repair pages and the processing start) in the synchronisation
// passes.
//
// Every saved value of the group is a plain copy of one processing setting:
// an atomic scalar of the instance or a field of a staged record. Each
// definition row names where its setting is; pass D copies through the row's
// accessor pair into the settings and pass C back, so a setting one
// direction reaches the other reaches too. The page rules (dehummer status and training switches,
// spectra headers, top-end options, noise-gate factors, thresholds and
// captions, the post amplifier's limit) are the functions the builder uses.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/MeterParams.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/StructureParams.h"
#include "params/ValueParam.h"
#include "params/ViewSlots.h"
#include "params/definitions/RepairAndProcessingStartDefinitions.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/FmAndAmRows.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/LiveDehummer.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SettingsWalk.h"
#include "params/sync/VisibilityPass.h"
#include "params/sync/VisibilityStep.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace {

constexpr int kGroup = 4;
constexpr const char* kWhere = "the repair pages";

/// Every walk of the group starts on its first element.
void expectGroupStart(ParSet& set, ParamCursor& cursor) {
    // An empty group has no first element to stand on, so the check is left out and the cursor is
    // not tested. Otherwise a cursor that an earlier group left in the wrong place is caught here,
    // before any row is read or written.
    if (set.groupLengths[kGroup] > 0)
        cursor.expect(ID_OPEN_QKX_HOME_NAME, kWhere);
}
// Relaxed order makes each load or store atomic on its own and nothing more. No rule here may
// assume that two of these values were stored together, or that seeing one new value means another
// is new as well.
constexpr auto kRelaxed = std::memory_order_relaxed;

// The fallback of 0.0 fits the rules below, which treat zero as off: an element without a number
// then behaves like a switch that is off.
double number(Param* p) {
    return paramNumberOr(p, 0.0);
}
double value(ParSet& set, int id) {
    return number(set.param(id));
}
// Stricter than value(set, id) != 0.0: a switch that is on but not available counts as off here.
// The rules below use both forms, so check which one a rule needs before swapping them.
bool availableAndOn(ParSet& set, int id) {
    return paramAvailableAndOn(set.param(id));
}
// Asking uses the flag up for this view, so a second call in the same walk would report no change.
// A caller that needs the answer later has to keep it, as Walk::firstChanged does.
bool changed(Param* p) {
    return p != nullptr && p->takeChanged(kChangeMarkView);
}

// Both flags are written together so that they agree. There is no null test: the callers pass the
// element the walk stands on.
void setShownAndVisible(Param* p, bool on) {
    p->setListed(on);
    p->setVisibleFlag(on);
}

/// Sets a float's display factor; a change marks every view.
void setDisplayFactor(Param* p, double factor) {
    auto* f = dynamic_cast<PFloat*>(p);
    // Narrowed before the comparison, because unitFactor is compared as a float. A double such as
    // 0.1 differs from its float form (about 0.1000000015), so comparing the double would report a
    // change in every pass and mark all views again and again.
    const float v = static_cast<float>(factor);
    // The cast gives null both for a null pointer and for an element of another type, so either is
    // left alone. An equal factor returns before markChanged, which keeps the repeated walks
    // quiet.
    if (f == nullptr || f->unitFactor == v)
        return;
    // The factor is stored before the mark is set, so a view that reacts to the mark finds the new
    // factor in place.
    f->unitFactor = v;
    f->markChanged(-1);
}

void setMaximum(Param* p, double maximum) {
    // An element that is null or no PFloat is skipped without a report. This matters for callers
    // that look the element up by id, such as the post amplifier rule.
    if (auto* f = dynamic_cast<PFloat*>(p))
        f->setMaximum(static_cast<float>(maximum));
}

/// Captions a band meter with its frequency (through the one caption rounding).
void captionBandMeter(Param* p, double hz) {
    if (auto* meter = dynamic_cast<PDisplayTwo*>(p))
        meter->setFrequencyCaption(hz);
}

/// The main input dehummer's state, from the records its blocks run on
/// (none without an instance: no filter, no training).
DehummerState dehummerState(Common* instance) {
    const PnrSharedState* d = liveDehummer(instance, false);
    return d != nullptr ? dehummerStateOf(*d) : DehummerState{};
}

/// Which pass walks the group.
enum class Pass { ToModel, ToParams, Visibility, Availability, Dependents };

/// What one walk carries from the row where it is read to the rows that use it.
struct Walk {
    // A Walk is built on the stack of one pass and owns nothing: the set, the settings and the
    // instance are borrowed and must outlive it. Nothing in it carries over to the next pass.
    ParSet& set;
    ProcessingSettings* settings; ///< the staged settings (null without an instance)
    Pass pass;
    // A snapshot taken before the walk begins. It does not follow the running blocks;
    // applyTrainingPair() updates its `collecting` field itself when it changes the training
    // setting.
    DehummerState dehummer;
    Common* instance = nullptr;
    bool firstChanged = false; ///< the first training switch reported a change
    bool first = false;        ///< and its value then
    // Until the walk reaches PARAM_NATURALDYNAMICS_Bands this is the full count, so a band element
    // that came before that row would be judged as if all bands were in use.
    int bands = kNdBands;      ///< the Natural Dynamics band count, read at its element
};

/// The band of a per-band Natural Dynamics element (-1: none) and whether
/// it is a right slope (shown only towards a band in use).
struct NdBandElement {
    int band = -1;
    // The element's band number is that of the band on the left of the slope. Users of this flag
    // therefore ask about band + 1 when they decide whether it is shown or available.
    bool rightSlope = false;
    // Set for the wavessquaredvalue family, whose elements also need
    // PARAM_NATURALDYNAMICS_wavessquared to be on.
    bool flatTop = false;
};

NdBandElement findNdBandElement(int id) {
    // Base ids of the per-band families; each runs over bands 0 .. 8.
    static constexpr int kFamilies[] = {ID_NATURALDYNAMICS_OutBar_band0,
                                        PARAM_NATURALDYNAMICS_monitor_band0,
                                        PARAM_Expander_Multiplier_band0,
                                        PARAM_Expander_DynamicsDetection_band0,
                                        PARAM_Expander_FollowSpeed_band0,
                                        PARAM_Expander_NewMul_band0,
                                        PARAM_Expander_NewSub_band0,
                                        PARAM_Expander_NewMax_band0,
                                        PARAM_Expander_PunchOn_band0,
                                        PARAM_Expander_PunchMultiply_band0,
                                        PARAM_Expander_PunchSubtract_band0,
                                        PARAM_Expander_PunchRiseTime_band0,
                                        PARAM_Expander_PunchSpreadTime_band0,
                                        PARAM_Expander_BigSpikeRemoval_band0,
                                        PARAM_Expander_SmoothLeft_band0,
                                        PARAM_Expander_SmoothRight_band0,
                                        PARAM_NATURALDYNAMICS_Freq_band0,
                                        PARAM_NATURALDYNAMICS_Label_band0,
                                        PARAM_NATURALDYNAMICS_steepness_left_band1 - 1,
                                        PARAM_NATURALDYNAMICS_channel_separation_band0,
                                        PARAM_NATURALDYNAMICS_DetectionType_band0,
                                        PARAM_NATURALDYNAMICS_lookahead_band0,
                                        PARAM_NATURALDYNAMICS_RMS_block_size_band0,
                                        PARAM_NATURALDYNAMICS_PEAK_base_value_band0,
                                        PARAM_NATURALDYNAMICS_PEAK_bass_sensitivity_band0,
                                        PARAM_NATURALDYNAMICS_PEAK_bass_pow_band0};
    NdBandElement e;
    // Each family takes kNdBands consecutive ids, so the band is the distance from the base. The
    // left slopes have no band 0 element, hence their base one id early: steepness_left_band1
    // minus that base gives 1. The range tests below come after this loop, so a match there
    // replaces the band found here.
    for (int base : kFamilies)
        if (id >= base && id < base + kNdBands)
            e.band = id - base;
    // One id fewer than the other families, because the last band has no neighbour on its right:
    // with nine bands the right slopes run over bands 0 to 7.
    if (id >= PARAM_NATURALDYNAMICS_steepness_right_band0 &&
        id < PARAM_NATURALDYNAMICS_steepness_right_band0 + kNdBands - 1) {
        e.band = id - PARAM_NATURALDYNAMICS_steepness_right_band0;
        e.rightSlope = true;
    }
    if (id >= PARAM_NATURALDYNAMICS_wavessquaredvalue_band0 &&
        id < PARAM_NATURALDYNAMICS_wavessquaredvalue_band0 + kNdBands) {
        e.band = id - PARAM_NATURALDYNAMICS_wavessquaredvalue_band0;
        e.flatTop = true;
    }
    return e;
}

/// The band of every id, looked up in a table made once (the walks ask for
/// every element of the group).
NdBandElement ndBandElementOf(int id) {
    // Initialised on the first call and kept for the life of the program. The table lives on the
    // heap and is indexed directly by id, so a lookup costs one access instead of a scan over all
    // families.
    static const auto table = [] {
        auto t = std::make_unique<std::array<NdBandElement, kParamIdCount>>();
        for (int k = 0; k < kParamIdCount; ++k)
            (*t)[static_cast<std::size_t>(k)] = findNdBandElement(k);
        return t;
    }();
    // An id outside the table gets a default element with band -1, which callers read as "not a
    // band element".
    return id >= 0 && id < kParamIdCount ? (*table)[static_cast<std::size_t>(id)] : NdBandElement{};
}

/// The second training switch: each switch's change flag was taken as it came
/// by; a change sets the training setting (the second wins) and both switches
/// to it. Whichever pass takes the flags first acts on them.
void applyTrainingPair(Walk& w, Param* second) {
    // Taken before the test below and kept, because trainingSettingOf() must know about a change
    // on the second switch even when the first one has changed too.
    const bool secondChanged = changed(second);
    if (!w.firstChanged && !secondChanged) {
        // Settings to parameters: both switches show the block's state.
        if (w.pass == Pass::ToParams) {
            setParamNumber(w.set.param(PARAM_analysis_collect_data), w.dehummer.collecting);
            setParamNumber(second, w.dehummer.collecting);
        }
        return;
    }
    // If the first switch was set to on and the second to off since the last look, the second
    // decides: training becomes off and both switches are then written as off. With only one of
    // them changed, that one's value is used.
    const bool training = trainingSettingOf(w.firstChanged, w.first, secondChanged,
                                            number(second) != 0.0, w.dehummer.collecting);
    setDehummerTraining(w.instance, false, training);
    // The snapshot dates from before the walk, so it is corrected by hand. Rows that come later in
    // this walk, such as a status text, then see the new training state.
    w.dehummer.collecting = training;
    // Looked up by id and therefore possibly null, which is why it is tested before takeChanged().
    // `second` is the element the walk stands on and needs no test.
    Param* first = w.set.param(PARAM_analysis_collect_data);
    setParamNumber(first, training);
    setParamNumber(second, training);
    // Our own writes are no operator's change.
    if (first != nullptr)
        first->takeChanged(kChangeMarkView);
    second->takeChanged(kChangeMarkView);
}

/// Elements of later groups the rules read: their ids, looked up by name
/// once (one the tree lacks reads as off).
enum LaterGroupElement {
    kMultiband3On,
    kMultiband5On,
    kLoudnessOn,
    kDeepBass1On,
    kDeepBass2On,
    kDeepBassEqOn,
    kBassBoostOn,
    kPhaseRotatorOn,
    kAgcOn,
    kLowpassOn,
    kSinglebandOn,
    kBassBoostVisible,
    // Not an element but the number of entries above it; it sizes the name and id arrays. New
    // entries go before it.
    kLaterGroupElements
};

Param* laterGroupParam(ParSet& set, LaterGroupElement e) {
    // The names stand in the order of LaterGroupElement, since the enum value is the index:
    // kDeepBass1On is 3 and finds PARAM_biyf1_on, kAgcOn is 8 and finds PARAM_DualbandEnabled. Add
    // to both lists at the same position; a name left out would shift the rest and leave a null
    // pointer at the end.
    static const char* const kNames[kLaterGroupElements] = {
        "PARAM_multiband3_on",     "PARAM_multiband5_on",
        "PARAM_LoudnessOn",        "PARAM_biyf1_on",
        "PARAM_biyf2_on",          "PARAM_biyf_equalizer_on",
        "PARAM_BassBoost_Enabled", "PARAM_PhaseRotator_Enabled",
        "PARAM_DualbandEnabled",   "PARAM_LowpassFilterEnabled",
        "PARAM_Singleband2_on",    "LOCK_BB_VISIBLE"};
    // The ids are taken from the set of the first call and then used for every set passed in
    // later. This relies on a name having the same id in each of them, and on the names being
    // known by the time of that first call.
    static const auto ids = [&set] {
        std::array<int, kLaterGroupElements> a{};
        for (int k = 0; k < kLaterGroupElements; ++k)
            a[static_cast<std::size_t>(k)] = set.idOf(kNames[k]);
        return a;
    }();
    return set.param(ids[static_cast<std::size_t>(e)]);
}

/// Quick Adjust into the staged settings: both band records, the deep bass
/// and the bass harmonics factors.
void handOverQuickAdjust(ParSet& set, const Common& instance, ProcessingSettings& s) {
    // The multiband compressors' switches are looked up by name once: until
    // their pages are built they have no id and read as off.
    static const int first = set.idOf("PARAM_multiband3_on");
    static const int second = set.idOf("PARAM_multiband5_on");
    // Both compressors must be available and on for the factors to be shared between them. If
    // either is off, each record carries the full factor.
    const bool both =
        paramAvailableAndOn(set.param(first)) && paramAvailableAndOn(set.param(second));
    const Common::QuickAdjust& q = instance.quick;
    // The position in this array is the index in each band record: speed, overall density, then a
    // density and gain pair for lows, mids, presence and highs. Only the speed goes through
    // quickFactor(); the other nine are taken as stored.
    const float values[10] = {static_cast<float>(quickFactor(q.speed.load(kRelaxed), false)),
                              q.density.load(kRelaxed),
                              q.lowsDensity.load(kRelaxed),
                              q.lowsGain.load(kRelaxed),
                              q.midsDensity.load(kRelaxed),
                              q.midsGain.load(kRelaxed),
                              q.presenceDensity.load(kRelaxed),
                              q.presenceGain.load(kRelaxed),
                              q.highsDensity.load(kRelaxed),
                              q.highsGain.load(kRelaxed)};
    // With both compressors on, each record gets the square root, so the two multiply back to the
    // value set: a factor of 1.44 becomes 1.2 in each record, and 1.2 x 1.2 is 1.44. The lower
    // bound of 0 keeps a negative value from giving NaN in the square root.
    for (auto& record : s.quickBands)
        for (int k = 0; k < 10; ++k)
            record[k] = both ? std::sqrt(std::max(values[k], 0.0f)) : values[k];
    for (float& f : s.quickDeepBass)
        f = q.deepBass.load(kRelaxed);
    for (float& f : s.quickBassHarmonics)
        f = q.bassHarmonics.load(kRelaxed);
    // Called last, when the band records, the deep bass and the bass harmonics factors have all
    // been filled in. Moved further up, it would work with factors of the previous pass.
    s.applyQuickAdjust();
}

/// An edited Natural Dynamics band frequency stays between its neighbours in use.
void keepNdBandInOrder(ParSet& set, Param* p, int band, int bands) {
    // A null neighbour means there is no limit on that side. Band 0 has none below, and the
    // highest band in use has none above: with 5 bands, band 4 gets null even though a frequency
    // element for band 5 exists, because that band is not in use.
    rules::keepBandInOrder(
        p, band > 0 ? set.param(PARAM_NATURALDYNAMICS_Freq_band0 + band - 1) : nullptr,
        band < bands - 1 ? set.param(PARAM_NATURALDYNAMICS_Freq_band0 + band + 1) : nullptr);
}

/// What the page rules do with an element, found once per id (the walks ask
/// for every element of the group, and most have no rule).
enum class PageRule : std::uint8_t {
    None,
    GateBand,
    GateLabel,
    GateMeter,
    NdBand,
    NdHeader,
    NdDistance,
    NdBandCount,
    NdLock,
    NdGraph,
    NdLoosen,
    NdFlat,
    NdWideBox,
    NdHalfBox,
    DehummerStatus,
    TrainFirst,
    TrainSecond,
    NewData,
    Spectra,
    TopEndFirst,
    TopEnd,
    SpeechHeader,
    Loudness,
    QuickBassBoost,
    QuickAdjust,
    PostAmpLimit,
};

PageRule findPageRule(int id) {
    // The id ranges are tested before the single ids. An element inside one of them, any Natural
    // Dynamics band element included, never reaches the switch, so a case label for such an id
    // would have no effect.
    if (id >= PARAM_NoiseGate_Band1 && id < PARAM_NoiseGate_Band1 + kNoiseGateBands)
        return PageRule::GateBand;
    if (id >= PARAM_NoiseGate_Label_Band1 && id < PARAM_NoiseGate_Label_Band1 + kNoiseGateBands)
        return PageRule::GateLabel;
    if (id >= PARAM_NoiseGate_OutBar_Band1 && id < PARAM_NoiseGate_OutBar_Band1 + kNoiseGateBands)
        return PageRule::GateMeter;
    if (findNdBandElement(id).band >= 0)
        return PageRule::NdBand;
    switch (id) {
    case ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST:
    case ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST_DETECTION:
    case ID_OPEN_NATURALDYNAMICS_OVERVIEW_FILTER:
    case ID_OPEN_NATURALDYNAMICS_OVERVIEW_SMOOTH:
    case ID_NATURALDYNAMICS_MAIN_BANDS_DETECTION:
    case ID_OPEN_NATURALDYNAMICS_TRADITIONAL:
        return PageRule::NdHeader;
    case PARAM_NATURALDYNAMICS_compensate_for_band_distance:
        return PageRule::NdDistance;
    case PARAM_NATURALDYNAMICS_Bands:
        return PageRule::NdBandCount;
    case LOCK_NATURALDYNAMICS_BANDS:
        return PageRule::NdLock;
    case ID_NATURALDYNAMICS_GRAPH:
        return PageRule::NdGraph;
    case PARAM_NATURALDYNAMICS_loosen_lowest:
    case PARAM_NATURALDYNAMICS_loosen_highest:
        return PageRule::NdLoosen;
    case PARAM_NATURALDYNAMICS_flat_frequency_response:
        return PageRule::NdFlat;
    case PARAM_NATURALDYNAMICS_On:
        return PageRule::NdWideBox;
    case PARAM_NATURALDYNAMICS_Diff:
    case PARAM_NATURALDYNAMICS_Hear:
        return PageRule::NdHalfBox;
    case NOSAVEPARAM_dehummer_status:
        return PageRule::DehummerStatus;
    case PARAM_analysis_collect_data:
        return PageRule::TrainFirst;
    case PARAM_analysis_collect_data_add:
        return PageRule::TrainSecond;
    case PARAM_pnr_new_valid_data_available:
        return PageRule::NewData;
    case ID_OPEN_DEHUMMER_SPECTRA_0:
    case ID_OPEN_DEHUMMER_SPECTRA_1:
        return PageRule::Spectra;
    case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up:
        return PageRule::TopEndFirst;
    case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter:
    case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter_stronger:
        return PageRule::TopEnd;
    case ID_OPEN_SPEECHDETECTION_OUT3:
        return PageRule::SpeechHeader;
    case PARAM_itu1770_Display:
        return PageRule::Loudness;
    case PARAM_QUICK_BB:
        return PageRule::QuickBassBoost;
    case PARAM_QUICK_Highs_BandMix:
        return PageRule::QuickAdjust;
    case PARAM_PostAmpLimit:
        return PageRule::PostAmpLimit;
    default:
        return PageRule::None;
    }
}

PageRule pageRuleOf(int id) {
    // Built once from findPageRule(), so a rule must depend on the id alone. Anything that can
    // change while the program runs belongs in applyPageRule().
    static const auto table = [] {
        auto t = std::make_unique<std::array<PageRule, kParamIdCount>>();
        for (int k = 0; k < kParamIdCount; ++k)
            (*t)[static_cast<std::size_t>(k)] = findPageRule(k);
        return t;
    }();
    return id >= 0 && id < kParamIdCount ? (*table)[static_cast<std::size_t>(id)] : PageRule::None;
}

/// The page rules of element `p`, the same in every pass.
void applyPageRule(Walk& w, Param* p) {
    // Some rules leave a result in `w` for rows further on: the band count row sets w.bands, and
    // the first training switch sets firstChanged and first. They work only because the rows that
    // use these come later in the tree, so moving elements in the tree can change the outcome.
    ParSet& set = w.set;
    const int id = p->id;
    switch (pageRuleOf(id)) {
    case PageRule::None:
        break;
    // The noise gate: band levels against the total, captions on the meters.
    case PageRule::GateBand: {
        // The total level is read afresh for each band, so an edit of PARAM_NoiseLevel changes the
        // display factor of all bands in the next walk, even when the bands' own values stay as
        // they are.
        const double total = value(set, PARAM_NoiseLevel);
        setDisplayFactor(p, noiseGateDisplayFactor(total));
        // Not done when the settings are the source of the copy, where writing back would
        // overwrite what is being read. The threshold is worked out from two values, the total and
        // the band's own, so it is set here and the index runs from 0 for the first band.
        if (w.pass != Pass::ToParams && w.settings != nullptr)
            w.settings->noiseGate.threshold[id - PARAM_NoiseGate_Band1] =
                noiseGateThreshold(total, number(p));
        break;
    }
    case PageRule::GateLabel:
        setParamText(p, "");
        break;
    case PageRule::GateMeter:
        // The frequency comes from the staged settings, so without an instance the meter keeps the
        // caption it has.
        if (w.settings != nullptr)
            captionBandMeter(
                p, w.settings->noiseGate.bandFrequency[id - PARAM_NoiseGate_OutBar_Band1]);
        break;
    // Natural Dynamics: band visibility by the band count, the graph, the
    // freedoms and the flat response.
    case PageRule::NdBand: {
        const NdBandElement e = ndBandElementOf(id);
        // A right slope asks about the band above it: the slope of band 2 is shown only when band
        // 3 is. For other elements the question is about their own band.
        bool visible = ndBandVisible(e.rightSlope ? e.band + 1 : e.band, w.bands);
        if (e.flatTop)
            visible = visible && availableAndOn(set, PARAM_NATURALDYNAMICS_wavessquared);
        p->setVisibleFlag(visible);
        // Subtracting the band gives the first id of the element's family, so this picks out the
        // frequency elements: for the frequency of band 3 the id minus 3 is
        // PARAM_NATURALDYNAMICS_Freq_band0. The order is enforced in the dependents pass alone;
        // the copying passes leave the values as they are.
        if (w.pass == Pass::Dependents && id - e.band == PARAM_NATURALDYNAMICS_Freq_band0)
            keepNdBandInOrder(set, p, e.band, w.bands);
        break;
    }
    case PageRule::NdHeader:
        // The strength table's two columns (the band tables' headers keep
        // the widths of the reserved-width list).
        if (auto* header = dynamic_cast<PHr*>(p);
            header != nullptr && id == ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST)
            header->span = 2;
        break;
    case PageRule::NdDistance:
        if (w.pass == Pass::Availability || w.pass == Pass::Dependents)
            applyDeprecatedRule(set, p);
        break;
    case PageRule::NdBandCount:
        // A change of the band count asks its question first.
        if (auto* bands = dynamic_cast<ValueParam<int>*>(p))
            bands->popupId = PARAM_WARNING_NDBANDS;
        // Here the settings are the source, so the count goes into the walk first and then onto
        // the page. The band rows that follow are judged by the new count and not by the one the
        // page still showed.
        if (w.pass == Pass::ToParams && w.settings != nullptr) {
            w.bands = ndBandCount(w.settings->ndMultiband.bandCount);
            setParamNumber(p, w.bands);
            break;
        }
        // In the other passes the page is the source. ndBandCount() is applied in both directions,
        // so the page, the walk and the settings agree on the count after the copy.
        w.bands = ndBandCount(number(p));
        if (w.pass == Pass::ToModel && w.settings != nullptr)
            w.settings->ndMultiband.bandCount = w.bands;
        break;
    case PageRule::NdLock:
        setParamNumber(p, ndBandLockValue(value(set, PARAM_NATURALDYNAMICS_Bands)));
        break;
    case PageRule::NdGraph:
        p->setVisibleFlag(ndGraphVisible(w.bands));
        break;
    case PageRule::NdLoosen:
        p->setVisibleFlag(rules::isInUse(set.param(PARAM_NATURALDYNAMICS_band_coupling)));
        break;
    case PageRule::NdFlat:
        p->setVisibleFlag(value(set, PARAM_NATURALDYNAMICS_wavessquared) == 0.0);
        break;
    case PageRule::NdWideBox:
        // The widths every pass gives, whatever the operating level.
        p->webBoxWidth = 100;
        break;
    case PageRule::NdHalfBox:
        p->webBoxWidth = 50;
        break;
    // The dehummer.
    case PageRule::DehummerStatus:
        setParamText(p, dehummerStatus(availableAndOn(set, PARAM_pnr_on), w.dehummer,
                                       value(set, PARAM_pnr_continuous_learning) != 0.0));
        break;
    case PageRule::TrainFirst:
        // The two training switches take turns: this one is shown while there is no usable filter,
        // the other one once there is. As both follow the same flag, exactly one of them is shown.
        setShownAndVisible(p, !w.dehummer.filterUsable);
        // The change and the value are kept until the second switch comes by, where the two are
        // decided together. The flag is used up by this call, so applyTrainingPair() could not ask
        // for it again.
        w.firstChanged = changed(p);
        w.first = number(p) != 0.0;
        break;
    case PageRule::TrainSecond:
        setShownAndVisible(p, w.dehummer.filterUsable);
        applyTrainingPair(w, p);
        break;
    case PageRule::NewData:
        // Reset in every pass, so a state set on this element lasts only until the next walk
        // reaches it.
        p->setStoredState(0);
        break;
    case PageRule::Spectra:
        p->setVisibleFlag(dehummerSpectraHeaderVisible(id, value(set, PARAM_pnr_after_declipper)));
        break;
    // The delossifier's top-end options.
    case PageRule::TopEndFirst:
        // The width every pass gives it, whatever the operating level.
        p->webBoxWidth = 100;
        [[fallthrough]];
    case PageRule::TopEnd:
        p->setVisibleFlag(
            topEndOptionsVisible(value(set, PARAM_Delossifier_SpectralHole_reconstruct_top_type)));
        break;
    case PageRule::SpeechHeader:
        p->setVisibleFlag(availableAndOn(set, PARAM_VoiceDetection_On));
        break;
    case PageRule::Loudness:
        // The meter runs with the CPU-heavy displays (the setting the
        // configuration group copied); this switch only shows it, so it
        // reads whether the meter runs, whatever was set on it.
        if (w.instance != nullptr) {
            if (w.pass != Pass::ToParams)
                w.instance->loudnessOn.store(
                    w.instance->general.showHeavyMonitoring.load(kRelaxed) != 0, kRelaxed);
            setParamNumber(p, w.instance->loudnessOn.load(kRelaxed));
            p->takeChanged(kChangeMarkView); // our own write is no operator's change
        }
        break;
    case PageRule::QuickBassBoost:
        // Shown with the bass boost's pages, while the lock lets them be
        // seen: every pass sets it, so none leaves a stale state behind.
        dependents::setShown(p, number(laterGroupParam(set, kBassBoostVisible)) != 0.0 &&
                                    set.passwordLockApplied != 0);
        break;
    case PageRule::QuickAdjust:
        // Hangs on a single element so that the hand-over happens once a walk and not once for
        // each Quick Adjust row. It is left out while the settings are being copied to the page,
        // as it writes into them.
        if (w.instance != nullptr && w.settings != nullptr && w.pass != Pass::ToParams)
            handOverQuickAdjust(set, *w.instance, *w.settings);
        break;
    case PageRule::PostAmpLimit: {
        // The rule takes both the amplifier's level and the limit switch, and answers whether the
        // limit may stay on and how high the level may go.
        const PostAmpState rule = postAmpRule(value(set, PARAM_PostAmp), number(p) != 0.0);
        // A switch that is on while the rule forbids the limit is turned back off. One that is
        // already off is not written again.
        if (!rule.limit && number(p) != 0.0)
            setParamNumber(p, 0.0);
        // The maximum goes onto the amplifier's level element and not onto `p`, which is the limit
        // switch. It is set in every pass, so the range follows an edit of either of the two.
        setMaximum(set.param(PARAM_PostAmp), rule.maximum);
        break;
    }
    }
}

} // namespace

void paramsToModelRepairAndProcessingStart(ParSet& set, Common& instance, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    // Filled by position: set, settings, pass, dehummer state, instance. The remaining fields keep
    // their defaults, so a new field of Walk should go after `instance`, or all five lists of this
    // kind have to change.
    Walk w{set, instance.processingSettings, Pass::ToModel,
           dehummerState(&instance), &instance};
    const SettingsWalk how{SettingsWay::ToSettings, RuleRows::Every};
    // The page rules run from the same walk that copies the values, so a value that needs more
    // than a plain copy, such as a noise-gate threshold, reaches the settings in this pass too.
    walkSettings(set, instance, cursor, kGroup, how, [&](Param* p) { applyPageRule(w, p); });
}

void modelToParamsRepair(ParSet& set, Common& instance, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    // Pass::ToParams has to go with SettingsWay::FromSettings below. The rules test the pass to
    // learn that the settings are the source, and several of them would otherwise write page
    // values into the settings.
    Walk w{set, instance.processingSettings, Pass::ToParams,
           dehummerState(&instance), &instance};
    const SettingsWalk how{SettingsWay::FromSettings, RuleRows::Every};
    walkSettings(set, instance, cursor, kGroup, how, [&](Param* p) { applyPageRule(w, p); });
}

namespace {

/// What the availability rules read as the walk goes.
class AvailabilityRules {
public:
    AvailabilityRules(ParSet& set, Common& instance) : set_(set), instance_(instance) {
        // What the constructor reads is fixed for the whole walk. The flags that depend on
        // switches of this group are not read here; after() fills them in as the walk goes by.
        hear_ = instance.general.hearAndDifference.load(kRelaxed) != 0;
        // Rounded and not cut off, so that a float slightly under a whole number still counts:
        // 11.9999 gives 12 and passes the test for at least 12, where a plain cast would give 11.
        blockSize_ = static_cast<int>(std::lround(value(set, PARAM_QualityLatency_BlockSize)));
        const DehummerState d = dehummerState(&instance);
        filterReady_ = d.filterUsable;
        const PnrSharedState* live = liveDehummer(&instance, false);
        // Read straight from the live record and used only for the reset button. It is a separate
        // question from filterReady_, which decides on the filter's own settings and meters.
        trainedFilter_ = live != nullptr && live->ready.load(kRelaxed) != 0;
        Param* heavy = set.param(PARAM_block_heavy_processing);
        // The element must exist, be available and stand at 3 or more. When that holds, the
        // spectral hole switch is closed whatever the block size is.
        heavyBlocked_ = heavy != nullptr && heavy->available && number(heavy) >= 3.0;
        // Switches of later groups are not touched by this walk, so one reading before it starts
        // is enough. They count with the availability they have at that moment.
        multiband_ = paramAvailableAndOn(laterGroupParam(set, kMultiband3On)) ||
                     paramAvailableAndOn(laterGroupParam(set, kMultiband5On));
        loudnessDrive_ = paramAvailableAndOn(laterGroupParam(set, kLoudnessOn));
        deepBass_ = paramAvailableAndOn(laterGroupParam(set, kDeepBass1On)) ||
                    paramAvailableAndOn(laterGroupParam(set, kDeepBass2On)) ||
                    paramAvailableAndOn(laterGroupParam(set, kDeepBassEqOn));
        bassBoost_ = paramAvailableAndOn(laterGroupParam(set, kBassBoostOn));
    }

    /// The availability of `p`; false in `call` for an element that gets no call.
    bool of(Param* p, bool& call) {
        // The caller tests `call` first: when it comes back false, the returned value has no
        // meaning and the element's availability is left as it is.
        call = true;
        const int id = p->id;
        // The tests run from the special to the general, and the first that applies decides: band
        // elements, noise-gate ranges, the table of simple rules, the switch, then the stretches.
        // An id listed in the table never reaches the switch, and a case in the switch overrides
        // the stretch the element lies in.
        const NdBandElement band = ndBandElementOf(id);
        if (band.band >= 0)
            return ndBand(id, band);
        if (id >= PARAM_NoiseGate_Band1 && id < PARAM_NoiseGate_Band1 + kNoiseGateBands)
            return gate_;
        if (id >= PARAM_NoiseGate_Label_Band1 && id < PARAM_NoiseGate_Label_Band1 + kNoiseGateBands)
            return gate_;
        if (id >= PARAM_NoiseGate_OutBar_Band1 &&
            id < PARAM_NoiseGate_OutBar_Band1 + kNoiseGateBands)
            return gate_;
        // Most elements follow one flag (or none); their rules are a table.
        if (const SimpleRule* r = simpleRuleOf(id)) {
            switch (r->rule) {
            case Rule::NoCall:
                call = false;
                return false;
            case Rule::Never:
                return false;
            case Rule::Always:
                return true;
            case Rule::Flag:
                // The table stores which member to read, not its value, so the answer is the flag
                // as it stands at this point of the walk. An element placed before its block's
                // switch would find the flag still false.
                return this->*(r->flag);
            }
        }
        switch (id) {
        case PARAM_DCWAVE_IN:
        case PARAM_DCWAVE_VEIL:
        case PARAM_DCWAVE_OUT:
            return onNow(PARAM_declipper_on);
        // Notices, overview and the dehummer.
        case ID_OPEN_PNR_OVERVIEW:
        case ID_OPEN_PNR:
            return flagNow(PARAM_pnr_on);
        case ID_OPEN_DEQUANTMAIN_OVERVIEW:
        case ID_OPEN_DEQUANTMAIN:
            return flagNow(PARAM_dequantizer_on);
        case ID_OPEN_DEQUANTIZER:
            return onNow(PARAM_dequantizer_on);
        case ID_OPEN_DELOSSIFIER:
        case ID_OPEN_DELOSSIFIERMAIN_OVERVIEW:
            return flagNow(PARAM_DelossifierEnabled);
        case INPUT_MP3HOLE_2:
        case OUTPUT_MP3HOLE_2:
            return onNow(PARAM_Delossifier_SpectralHole_On);
        case ID_OPEN_NOISEGATEMAIN_OVERVIEW:
            return flagNow(PARAM_NoiseEnabled);
        case PARAM_pnr_diff:
            // Needs three things at once: a usable filter, the dehummer on, and the setting for
            // hearing and difference on. The matching "hear" switch follows that last setting
            // alone, through the table.
            return filterReady_ && dehummer_ && hear_;
        case PARAM_pnr_after_declipper:
            return value(set_, PARAM_declipper_on) != 0.0 && dehummer_;
        case PARAM_pnr_min_multiplier:
        case PARAM_pnr_avg_multiplier:
        case PARAM_pnr_sigma_multiplier:
        case PARAM_pnr_sigma_steepness:
        case INPUT_DEHUMMER_INPUT:
        case INPUT_DEHUMMER_OUTPUT:
            return filterReady_ && dehummer_;
        case PARAM_analysis_collect_data:
        case PARAM_analysis_collect_data_add:
            // Both training switches are closed while continuous learning is available and on, and
            // also while the dehummer is off.
            return !onNow(PARAM_pnr_continuous_learning) && dehummer_;
        case PARAM_pnr_continuous_learning_time:
            return onNow(PARAM_pnr_continuous_learning);
        // Declipper and delossifier.
        case ID_OPEN_DECLIPMAIN:
            return flagNow(PARAM_declipper_on);
        case PARAM_declipper_mp3_margin_samples:
        case ID_OPEN_DECLIPANALOG_MORE:
            return mp3_;
        case PARAM_declipper_mp3_margin:
            // Two conditions in a chain: the mp3 switch has to be on, and the number of margin
            // samples above zero. With 0 samples the margin itself cannot be edited.
            return mp3_ && value(set_, PARAM_declipper_mp3_margin_samples) > 0.0;
        case ID_OPEN_DECLIPTILTDISPLAY: {
            Param* t = set_.param(PARAM_tilt_level_detection);
            return t != nullptr && t->available;
        }
        case PARAM_declip_if_long_margin:
            return declipper_ && value(set_, PARAM_declip_if) == 4.0;
        case PARAM_Delossifier_PreringingKiller_Enabled:
            // Together with the hole filler's test below this gives three cases: at block size 10
            // neither switch can be used, at 11 only the hole filler, and at 12 both, as long as
            // the delossifier is on and heavy processing is not blocked.
            return delossifier_ && blockSize_ >= 12;
        case PARAM_Delossifier_PreringingKiller_Diff:
            return preringing_ && hear_;
        case ID_OPEN_DELOSSIFIERSPECTRAL:
        case ID_OPEN_DELOSSIFIERSPECTRAL_SETTINGS:
            return flagNow(PARAM_Delossifier_SpectralHole_On);
        case PARAM_Delossifier_SpectralHole_On:
            return delossifier_ && blockSize_ >= 11 && !heavyBlocked_;
        case PARAM_Delossifier_SpectralHole_SPECTRAL_detect_mp3_VIEW:
            return onNow(PARAM_Delossifier_SpectralHole_SPECTRAL_detect_mp3);
        case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up: {
            Param* t = set_.param(PARAM_Delossifier_SpectralHole_reconstruct_top_type);
            // The type must be 1 and its own element available; a type of 1 left on an element
            // that is closed does not open this one.
            return t != nullptr && t->available && topType() == 1;
        }
        case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter:
            // The stronger variant has precedence: while it is on, the plain one is closed. It
            // does not work the other way round, as the stronger one follows slowRise_ alone, so
            // the two cannot close each other.
            return slowRise_ &&
                   !onNow(
                       PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter_stronger);
        case PARAM_Delossifier_SpectralHole_reconstruct_top_part: {
            Param* t = set_.param(PARAM_Delossifier_SpectralHole_reconstruct_top_nearby);
            return t != nullptr && t->available && number(t) == 0.0 && holeFiller_;
        }
        // Dereverb, noise gate, FM hiss.
        case ID_OPEN_DEREVERB_MAIN:
            return flagNow(PARAM_DeReverb_Enabled);
        case PARAM_DeReverb_Diff:
            return dereverb_ && hear_;
        case PARAM_NoiseDiff:
            return gate_ && hear_;
        case ID_OPEN_FMHISSMAIN:
            return onNow(PARAM_FmHiss_on);
        // Processing start.
        case ID_r128_normal_level:
        case ID_r128_normal_level_400ms:
        case ID_r128_normal_level_3s:
        case ID_r128_normal_level_10s:
        case ID_r128_normal_level_30s:
        case ID_r128_normal_level_400m_3s:
        case ID_r128_normal_level_DBS:
            // Reads the flag that the PARAM_itu1770_Display page rule stores, not the value of a
            // switch. Displays after that element get the state stored in this same walk.
            return instance_.loudnessOn.load(kRelaxed);
        case ID_OPEN_PR_GEN_2:
            // Only the availability of the later group's switch counts here. Whether the block is
            // switched on plays no part, although the index names end in On.
            return flagOf(laterGroupParam(set_, kPhaseRotatorOn));
        case ID_OPEN_AGC_2:
            return flagOf(laterGroupParam(set_, kAgcOn));
        case ID_OPEN_OUTPUT_GEN_2:
            return flagOf(laterGroupParam(set_, kLowpassOn));
        case ID_OPEN_SINGLE_GEN2_2:
            return flagOf(laterGroupParam(set_, kSinglebandOn));
        // Natural Dynamics.
        case ID_SUBLEVEL_NATURALYDYNAMICS3_SUB:
        case ID_OPEN_NATURALDYNAMICS_Compatibility:
        case ID_OPEN_NATURALDYNAMICS_BAND_INTERACTIONS:
            return onNow(PARAM_NATURALDYNAMICS_On);
        case ID_NATURALDYNAMICS_MAIN:
            return flagNow(PARAM_NATURALDYNAMICS_On);
        case PARAM_NATURALDYNAMICS_Diff:
            return dynamics_ && hear_;
        case PARAM_NATURALDYNAMICS_voice_effect_allbands:
            return dynamics_ && availableAndOn(set_, PARAM_VoiceDetection_On);
        case PARAM_NATURALDYNAMICS_loosen_lowest:
        case PARAM_NATURALDYNAMICS_loosen_highest:
            return dynamics_ && value(set_, PARAM_NATURALDYNAMICS_band_coupling) > 0.0;
        case PARAM_NATURALDYNAMICS_flat_frequency_response:
            // Looks at whether the wavessquared switch is available as well as on, while the page
            // rule that shows or hides this element goes by that switch's value alone.
            return dynamics_ && !availableAndOn(set_, PARAM_NATURALDYNAMICS_wavessquared);
        default:
            break;
        }
        // The rest of the sub-pages follow their block's switch.
        switch (spanOf(id)) {
        // The flags read below belong to switches the walk has already passed. If a stretch were
        // moved in front of its block's switch, it would be closed in every pass.
        case Span::Dehummer:
            return dehummer_;
        case Span::Declipper:
            return declipper_;
        case Span::Dequantizer:
            return dequantizer_;
        case Span::HoleFiller:
            return holeFiller_;
        case Span::FmHiss:
            return fmHiss_;
        case Span::Sibilance:
            return sibilance_;
        case Span::Dynamics:
            return dynamics_;
        case Span::None:
            break;
        }
        // An element that no rule covers is available. A new element therefore works without an
        // entry, but does not follow its block's switch until it gets one or lies in a stretch.
        return true;
    }

    /// A rule that is one flag of the walk, always, never, or no call.
    enum class Rule : std::uint8_t { NoCall, Never, Always, Flag };
    struct SimpleRule {
        int id;
        Rule rule;
        // Required with Rule::Flag, where of() uses it without a null test. The other rules never
        // look at it, so their rows leave it out.
        bool AvailabilityRules::*flag = nullptr;
    };
    /// The simple rule of `id` (null: a rule of its own), looked up in a
    /// table made once.
    static const SimpleRule* simpleRuleOf(int id) {
        static constexpr SimpleRule kRules[] = {
            // Pages take no call.
            {ID_SUBLEVEL_TOP1, Rule::NoCall},
            {ID_SUBLEVEL_PNR, Rule::NoCall},
            {ID_SUBLEVEL_DECLIPPER, Rule::NoCall},
            {ID_SUBLEVEL_DECLIPPER_TYPE, Rule::NoCall},
            {ID_SUBLEVEL_DECLIPPER_RESTORATION, Rule::NoCall},
            {ID_SUBLEVEL_DECLIPPER_DETECTION, Rule::NoCall},
            {ID_SUBLEVEL_DECLIPPER_VEIL, Rule::NoCall},
            {ID_SUBLEVEL_DECLIPPER_DISPLAY, Rule::NoCall},
            {ID_SUBLEVEL_DECLIPPER_DISPLAY_R, Rule::NoCall},
            {ID_SUBLEVEL_DECLIPPER_DISPLAY_LV, Rule::NoCall},
            {ID_SUBLEVEL_DEQUANTIZER, Rule::NoCall},
            {ID_SUBLEVEL_DELOSSIFIER, Rule::NoCall},
            {ID_SUBLEVEL_DEREVERB, Rule::NoCall},
            {ID_SUBLEVEL_NOISE, Rule::NoCall},
            {ID_SUBLEVEL_TOP2, Rule::NoCall},
            {ID_SUBLEVEL_VOICEDETECTION, Rule::NoCall},
            {ID_SUBLEVEL_NATURALYDYNAMICS3, Rule::NoCall},
            {ID_SUBLEVEL_NATURALYDYNAMICS_FIRST, Rule::NoCall},
            {ID_SUBLEVEL_NATURALDYNAMICS_FIRST_DETECTION, Rule::NoCall},
            {ID_SUBLEVEL_NATURALYDYNAMICS_FILTER, Rule::NoCall},
            {ID_SUBLEVEL_NATURALYDYNAMICS_SMOOTH, Rule::NoCall},
            {ID_SUBLEVEL_NATURALDYNAMICS_BANDS3, Rule::NoCall},
            {ID_SUBLEVEL_NATURALDYNAMICS_DETECTION, Rule::NoCall},
            {ID_SUBLEVEL_NATURALDYNAMICS_TRADITIONAL, Rule::NoCall},
            // Notices and overview.
            {ID_OPEN_QKX_LOW_LATENCY_MODE, Rule::Never},
            {ID_OPEN_QKX_LOW_LATENCY_MODE_GLITCHES, Rule::Never},
            {ID_OPEN_QKX_HOME_NAME_ENABLEDISABLE, Rule::Never},
            // Dehummer.
            {PARAM_pnr_on, Rule::Always},
            {ID_OPEN_PNR_SOUND, Rule::Flag, &AvailabilityRules::dehummer_},
            {ID_OPEN_PNR_LEARNING, Rule::Flag, &AvailabilityRules::dehummer_},
            {ID_OPEN_PNR_FILTERING, Rule::Flag, &AvailabilityRules::dehummer_},
            {NOSAVEPARAM_dehummer_status, Rule::Flag, &AvailabilityRules::dehummer_},
            {ID_OPEN_PNR_CONTINUOUS, Rule::Flag, &AvailabilityRules::dehummer_},
            {PARAM_pnr_continuous_learning, Rule::Flag, &AvailabilityRules::dehummer_},
            {PARAM_pnr_new_valid_data_available, Rule::Flag, &AvailabilityRules::dehummer_},
            {PARAM_pnr_hear, Rule::Flag, &AvailabilityRules::hear_},
            {PARAM_declipper_Hear, Rule::Flag, &AvailabilityRules::hear_},
            {PARAM_dequantizer_Hear, Rule::Flag, &AvailabilityRules::hear_},
            {PARAM_Delossifier_PreringingKiller_Hear, Rule::Flag, &AvailabilityRules::hear_},
            {PARAM_Delossifier_SpectralHole_Hear, Rule::Flag, &AvailabilityRules::hear_},
            {PARAM_NoiseHear, Rule::Flag, &AvailabilityRules::hear_},
            {PARAM_NATURALDYNAMICS_Hear, Rule::Flag, &AvailabilityRules::hear_},
            {PARAM_PNR_RESET, Rule::Flag, &AvailabilityRules::trainedFilter_},
            // Declipper.
            {PARAM_declipper_on, Rule::Always},
            {PARAM_only_declip_if_tilt_found, Rule::Flag, &AvailabilityRules::tilt_},
            {PARAM_default_center_tilt, Rule::Flag, &AvailabilityRules::tilt_},
            {PARAM_tilt_minimum_level, Rule::Flag, &AvailabilityRules::tilt_},
            {PARAM_tilt_maximum_level, Rule::Flag, &AvailabilityRules::tilt_},
            {PARAM_tilt_maximum_motion, Rule::Flag, &AvailabilityRules::tilt_},
            {ID_OPEN_DECLIPPER_DISPLAY_IN_LEFT, Rule::Always},
            {ID_OPEN_DECLIPPER_DISPLAY_OUT_LEFT, Rule::Always},
            // Dequantizer.
            {PARAM_dequantizer_on, Rule::Always},
            // Delossifier.
            {ID_OPEN_DELOSSIFIERMAIN0, Rule::Always},
            {ID_OPEN_DELOSSIFIERMAIN, Rule::Always},
            {ID_OPEN_DELOSSIFIERDETECT, Rule::Always},
            {PARAM_DelossifierEnabled, Rule::Always},
            {ID_OPEN_DELOSSIFIER_PRERINGING, Rule::Flag, &AvailabilityRules::delossifier_},
            {ID_OPEN_DELOSSIFIER_PRERINGING_SETTINGS, Rule::Flag, &AvailabilityRules::delossifier_},
            {PARAM_Delossifier_volume_effect_strength, Rule::Flag, &AvailabilityRules::preringing_},
            {PARAM_DelossifierTestLeftOnly, Rule::Flag, &AvailabilityRules::preringing_},
            {PARAM_Delossifier_SpectralHole_Diff, Rule::Never},
            {PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter_stronger,
             Rule::Flag, &AvailabilityRules::slowRise_},
            // Dereverb, noise gate and FM hiss.
            {PARAM_DeReverb_Enabled, Rule::Always},
            {ID_OPEN_NOISEGATEMAIN, Rule::Always},
            {PARAM_NoiseEnabled, Rule::Always},
            {ID_OPEN_FMNOISE, Rule::Always},
            {PARAM_FmHiss_on, Rule::Always},
            {ID_OPEN_FMNOISE_METERBAR, Rule::Always},
            {PARAM_DeReverb_reverb_level, Rule::Flag, &AvailabilityRules::dereverb_},
            {PARAM_DeReverb_reverb_6dBfade_ms, Rule::Flag, &AvailabilityRules::dereverb_},
            {ID_OPEN_NOISEGATELEVELS, Rule::Flag, &AvailabilityRules::gate_},
            {ID_OPEN_NOISEGATE_SETTINGS, Rule::Flag, &AvailabilityRules::gate_},
            {PARAM_NoiseLevel, Rule::Flag, &AvailabilityRules::gate_},
            {ID_OPEN_NOISEGATELEVELBAND_BAND, Rule::Flag, &AvailabilityRules::gate_},
            {ID_OPEN_NOISEGATELEVELBAND, Rule::Flag, &AvailabilityRules::gate_},
            // Processing start.
            {PARAM_QUICK_ExtraLoudness, Rule::Flag, &AvailabilityRules::loudnessDrive_},
            {PARAM_QUICK_Aggressiveness, Rule::Flag, &AvailabilityRules::multiband_},
            {PARAM_QUICK_Density, Rule::Flag, &AvailabilityRules::multiband_},
            {PARAM_QUICK_Bass_Density, Rule::Flag, &AvailabilityRules::multiband_},
            {PARAM_QUICK_Bass_BandMix, Rule::Flag, &AvailabilityRules::multiband_},
            {PARAM_QUICK_Mids_Density, Rule::Flag, &AvailabilityRules::multiband_},
            {PARAM_QUICK_Mids_BandMix, Rule::Flag, &AvailabilityRules::multiband_},
            {PARAM_QUICK_Presence_Density, Rule::Flag, &AvailabilityRules::multiband_},
            {PARAM_QUICK_Presence_BandMix, Rule::Flag, &AvailabilityRules::multiband_},
            {PARAM_QUICK_Highs_Density, Rule::Flag, &AvailabilityRules::multiband_},
            {PARAM_QUICK_Highs_BandMix, Rule::Flag, &AvailabilityRules::multiband_},
            {PARAM_QUICK_BIYF, Rule::Flag, &AvailabilityRules::deepBass_},
            {PARAM_QUICK_BB, Rule::Flag, &AvailabilityRules::bassBoost_},
            // Speech detection.
            {PARAM_VoiceDetection_On, Rule::Always},
            {ID_VOICEDETECTION_MAIN, Rule::Always},
            {ID_SUBLEVEL_DYNAMICS, Rule::Always},
            {ID_OPEN_SPEECHDETECTION_OUT3, Rule::Always},
            {ID_VoiceDetection_decision_is_voice, Rule::Flag, &AvailabilityRules::voice_},
            {ID_VOICEDETECTION_VOICE_STEREO, Rule::Flag, &AvailabilityRules::voice_},
            {PARAM_VoiceDetection_VoiceMonoOn, Rule::Flag, &AvailabilityRules::voice_},
            {ID_SPEECHDETECTION_MONO_SETTINGS, Rule::Flag, &AvailabilityRules::voice_},
            {ID_VOICEDETECTION_VOICE_SIBILANCE, Rule::Flag, &AvailabilityRules::voice_},
            {ID_VOICEDETECTION_VOICE_SIBILANCE_SETTINGS, Rule::Flag, &AvailabilityRules::voice_},
            {PARAM_VoiceDetection_VoiceSibilanceOn, Rule::Flag, &AvailabilityRules::voice_},
            {ID_VOICEDETECTION_EFFECTS, Rule::Flag, &AvailabilityRules::voice_},
            {ID_VoiceDetection_voice_stereo_is_music, Rule::Flag, &AvailabilityRules::monoVoice_},
            {PARAM_VoiceDetection_mono_adjust_time_seconds, Rule::Flag,
             &AvailabilityRules::monoVoice_},
            {PARAM_VoiceDetection_stereo_voice_below, Rule::Flag, &AvailabilityRules::monoVoice_},
            {PARAM_VoiceDetection_stereo_music_above, Rule::Flag, &AvailabilityRules::monoVoice_},
            // Natural Dynamics.
            {PARAM_NATURALDYNAMICS_On, Rule::Always},
            {ID_OPEN_NATURALDYNAMICS_OVERVIEW_BANDS, Rule::Always},
            {PARAM_NATURALDYNAMICS_protect_weird_shapes, Rule::Flag, &AvailabilityRules::waves_},
            {LOCK_NATURALDYNAMICS_BANDS, Rule::Never},
        };
        static const auto index = [] {
            auto t = std::make_unique<std::array<std::int16_t, kParamIdCount>>();
            // -1 marks an id without a row, since 0 is the index of a real one.
            t->fill(-1);
            // The order of the rows does not matter, but each id should appear once: for a
            // repeated id the later row would replace the earlier one in the index. Every id must
            // lie within the table, as it is used here without a range test.
            for (std::size_t k = 0; k < std::size(kRules); ++k)
                (*t)[static_cast<std::size_t>(kRules[k].id)] = static_cast<std::int16_t>(k);
            return t;
        }();
        const int k = id >= 0 && id < kParamIdCount ? (*index)[static_cast<std::size_t>(id)] : -1;
        return k < 0 ? nullptr : &kRules[k];
    }

    /// Reads the switches of the walk right after their own call.
    void after(Param* p) {
        const int id = p->id;
        if (id == PARAM_NATURALDYNAMICS_Bands) {
            // Taken after the element's own call and whatever its availability, so the band
            // elements that follow are judged by the count on the page.
            bands_ = ndBandCount(number(p));
            return;
        }
        if (bool AvailabilityRules::*flag = switchFlagOf(id)) {
            // Must run after setAvailable() on the same switch, because the flag joins
            // availability and value. Read earlier, it would mix the new value with the
            // availability of the last pass, and a whole block could lag one pass behind.
            this->*flag = paramAvailableAndOn(p);
            return;
        }
        // Kept band by band, so the punch settings of band 3 follow the punch switch of band 3
        // only.
        if (id >= PARAM_Expander_PunchOn_band0 && id < PARAM_Expander_PunchOn_band0 + kNdBands)
            punch_[static_cast<std::size_t>(id - PARAM_Expander_PunchOn_band0)] =
                paramAvailableAndOn(p);
    }

private:
    bool flagOf(Param* p) const { return p != nullptr && p->available; }
    // Availability alone, without the switch's value. This is what page headers ask, so a header
    // stays usable while its block is switched off. The answer is from this walk if the element
    // has been passed already, otherwise from an earlier pass.
    bool flagNow(int id) const { return flagOf(set_.param(id)); }
    bool onNow(int id) const { return availableAndOn(set_, id); }
    int topType() const {
        return static_cast<int>(
            std::lround(value(set_, PARAM_Delossifier_SpectralHole_reconstruct_top_type)));
    }
    /// A block switch the walk reads, and the flag it sets.
    struct SwitchFlag {
        int id;
        bool AvailabilityRules::*flag;
    };
    /// The flag switch `id` sets (null: no switch), looked up in a table
    /// made once: the walk asks for every element.
    static bool AvailabilityRules::*switchFlagOf(int id) {
        // The block switches the walk reads, and the flag each sets.
        static constexpr SwitchFlag kSwitchFlags[] = {
            {PARAM_pnr_on, &AvailabilityRules::dehummer_},
            {PARAM_declipper_on, &AvailabilityRules::declipper_},
            {PARAM_declipper_mp3, &AvailabilityRules::mp3_},
            {PARAM_tilt_level_detection, &AvailabilityRules::tilt_},
            {PARAM_dequantizer_on, &AvailabilityRules::dequantizer_},
            {PARAM_DelossifierEnabled, &AvailabilityRules::delossifier_},
            {PARAM_Delossifier_PreringingKiller_Enabled, &AvailabilityRules::preringing_},
            {PARAM_Delossifier_SpectralHole_On, &AvailabilityRules::holeFiller_},
            {PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up,
             &AvailabilityRules::slowRise_},
            {PARAM_DeReverb_Enabled, &AvailabilityRules::dereverb_},
            {PARAM_NoiseEnabled, &AvailabilityRules::gate_},
            {PARAM_FmHiss_on, &AvailabilityRules::fmHiss_},
            {PARAM_VoiceDetection_On, &AvailabilityRules::voice_},
            {PARAM_VoiceDetection_VoiceMonoOn, &AvailabilityRules::monoVoice_},
            {PARAM_VoiceDetection_VoiceSibilanceOn, &AvailabilityRules::sibilance_},
            {PARAM_NATURALDYNAMICS_On, &AvailabilityRules::dynamics_},
            {PARAM_NATURALDYNAMICS_wavessquared, &AvailabilityRules::waves_},
        };
        static const auto table = [] {
            // One byte per id is enough while kSwitchFlags has no more than 128 rows, the highest
            // index then being 127. A longer table needs a wider type here.
            auto t = std::make_unique<std::array<std::int8_t, kParamIdCount>>();
            t->fill(-1);
            for (std::size_t k = 0; k < std::size(kSwitchFlags); ++k)
                (*t)[static_cast<std::size_t>(kSwitchFlags[k].id)] = static_cast<std::int8_t>(k);
            return t;
        }();
        const int k = id >= 0 && id < kParamIdCount ? (*table)[static_cast<std::size_t>(id)] : -1;
        return k < 0 ? nullptr : kSwitchFlags[k].flag;
    }

    /// Whether `id` lies at or between the tree positions of `first` and `last`.
    bool inSpan(int id, int first, int last) const {
        // Compares positions in the tree and not ids, because elements that follow each other on a
        // page need not have ids in order. Adding an element between the two ends puts it into the
        // stretch without any change here.
        const int at = set_.orderOf(id), from = set_.orderOf(first), to = set_.orderOf(last);
        // An element missing from the tree has a negative position. If `id` or `first` is missing
        // the test fails at once; if `last` is missing, no position from 0 up can be at or below
        // it, so the answer is also false.
        return at >= 0 && from >= 0 && at >= from && at <= to;
    }
    /// The stretches of sub-pages that follow one block's switch.
    enum class Span : std::uint8_t {
        None,
        Dehummer,
        Declipper,
        Dequantizer,
        HoleFiller,
        FmHiss,
        Sibilance,
        Dynamics
    };
    Span findSpan(int id) const {
        if (inSpan(id, ID_OPEN_PNR_ANALYSIS, PARAM_pnr_analysis_ignore_highest_values))
            return Span::Dehummer;
        // Both ends belong to a stretch, which gives a chain of switches: PARAM_declipper_mp3 ends
        // this one and follows declipper_, after() then sets mp3_ from it, and the mp3 margin
        // elements follow mp3_. With the declipper off, all of them are closed in one walk.
        if (inSpan(id, ID_OPEN_DECLIPANALOG, PARAM_declipper_mp3) ||
            inSpan(id, ID_OPEN_DECLIPTILT, PARAM_tilt_level_detection) ||
            inSpan(id, ID_OPEN_DECLIPPER_RESTORATION, ID_OPEN_DECLIPMAX_OUTPUT) ||
            inSpan(id, ID_OPEN_DECLIPDETECT, PARAM_histogram_clipping_must_be_symmetrical) ||
            inSpan(id, ID_OPEN_DECLIPVEIL, ID_OPEN_DECLIPDISPLAY_LV_R) || id == OUTPUT_DECLIPPER)
            return Span::Declipper;
        if (inSpan(id, PARAM_dequantizer_bits, PARAM_dequanter_sizes))
            return Span::Dequantizer;
        if (inSpan(id, ID_OPEN_DELOSSIFIER_MP3, OUTPUT_MP3HOLE))
            return Span::HoleFiller;
        if (inSpan(id, PARAM_FmHiss_diff, PARAM_FmHiss_fm_delay_median))
            return Span::FmHiss;
        if (inSpan(id, ID_VoiceDetection_voice_sillables_follower,
                   PARAM_VoiceDetection_voice_decided_speed_seconds))
            return Span::Sibilance;
        // Band elements that lie inside this stretch are decided by ndBand() before the stretches
        // are asked, so only the rest of the page gets its answer from here.
        if (inSpan(id, ID_NATURALDYNAMICS_MAIN_BANDS_DETAILS2,
                   PARAM_NATURALDYNAMICS_PEAK_bass_pow_band8))
            return Span::Dynamics;
        return Span::None;
    }
    /// The stretch of `id`, from a table made at the first walk: the group's
    /// order is the same in every tree (only earlier groups differ in length).
    Span spanOf(int id) const {
        // `this` is used only while the table is being filled. What stays is plain Span values, so
        // nothing refers to the first walk's object after it is gone.
        static const auto table = [this] {
            auto t = std::make_unique<std::array<Span, kParamIdCount>>();
            for (int k = 0; k < kParamIdCount; ++k)
                (*t)[static_cast<std::size_t>(k)] = findSpan(k);
            return t;
        }();
        return id >= 0 && id < kParamIdCount ? (*table)[static_cast<std::size_t>(id)] : Span::None;
    }
    bool ndBand(int id, NdBandElement e) const {
        // The base condition for a band element: its band is in use and Natural Dynamics is on.
        // The tests below can only narrow it, apart from the punch settings, which return their
        // switch's state directly.
        bool exists = ndBandVisible(e.rightSlope ? e.band + 1 : e.band, bands_) && dynamics_;
        if (id >= PARAM_NATURALDYNAMICS_monitor_band0 &&
            id < PARAM_NATURALDYNAMICS_monitor_band0 + kNdBands)
            exists = exists && hear_;
        if (e.flatTop)
            exists = exists && waves_;
        // Leaves out the nine punch switches themselves, bands 0 to 8, so that they get the base
        // condition and do not depend on their own state.
        if (id > PARAM_Expander_PunchOn_band0 + 8 || id < PARAM_Expander_PunchOn_band0) {
            // The punch settings follow their band's punch switch (read after its call).
            for (int base :
                 {PARAM_Expander_PunchMultiply_band0, PARAM_Expander_PunchSubtract_band0,
                  PARAM_Expander_PunchRiseTime_band0, PARAM_Expander_PunchSpreadTime_band0,
                  PARAM_Expander_BigSpikeRemoval_band0})
                if (id >= base && id < base + kNdBands)
                    return punch_[static_cast<std::size_t>(id - base)];
        }
        // The offset within one family picks the same band in the other: the block size of band 3
        // looks at the detection type of band 3 and is open only when that is above 0.
        if (id >= PARAM_NATURALDYNAMICS_RMS_block_size_band0 &&
            id < PARAM_NATURALDYNAMICS_RMS_block_size_band0 + kNdBands)
            exists =
                exists && value(set_, PARAM_NATURALDYNAMICS_DetectionType_band0 +
                                          (id - PARAM_NATURALDYNAMICS_RMS_block_size_band0)) > 0.0;
        return exists;
    }

    ParSet& set_;
    Common& instance_;
    // Set in the constructor and not changed during the walk, unlike the block flags further down.
    bool hear_ = false, filterReady_ = false, trainedFilter_ = false, heavyBlocked_ = false;
    bool multiband_ = false, loudnessDrive_ = false, deepBass_ = false, bassBoost_ = false;
    int blockSize_ = 0;
    // All block flags start as false and are set by after() when their switch comes by. The object
    // must therefore be made anew for each walk, or the elements before a switch would see the
    // state of the previous one.
    bool dehummer_ = false, declipper_ = false, mp3_ = false, tilt_ = false, dequantizer_ = false;
    bool delossifier_ = false, preringing_ = false, holeFiller_ = false, slowRise_ = false;
    bool dereverb_ = false, gate_ = false, fmHiss_ = false, voice_ = false, monoVoice_ = false;
    bool sibilance_ = false, dynamics_ = false, waves_ = false;
    int bands_ = kNdBands;
    // False until the band's punch switch has been passed, so a punch setting without a switch
    // before it stays closed.
    std::array<bool, kNdBands> punch_{}; ///< each band's punch switch, read after its call
};

} // namespace

void updateAvailabilityRepairAndProcessingStart(ParSet& set, Common& instance,
                                                ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    AvailabilityRules rules(set, instance);
    Walk w{set, instance.processingSettings, Pass::Availability,
           dehummerState(&instance), &instance};
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        bool call = true;
        const bool available = rules.of(p, call);
        // The order in this callback matters: the availability is worked out and set first, then
        // after() reads the switch with that new availability, and the page rule comes last
        // because several rules ask whether an element is available and on.
        if (call)
            p->setAvailable(available);
        rules.after(p);
        applyPageRule(w, p);
        return RowStep::Next;
    });
}

void applyLevelVisibilityRepair(ParSet& set, ParamCursor& cursor) {
    // Returns with the cursor untouched, as an empty group has no rows to step over.
    if (set.groupLengths[kGroup] == 0)
        return;
    expectGroupStart(set, cursor);
    // This pass gets its instance from the set, and there may be none. The settings are then null
    // too, and the rules that need either of them skip their work while the visibility rules still
    // run.
    ProcessingSettings* settings =
        set.instance != nullptr ? set.instance->processingSettings : nullptr;
    Walk w{set, settings, Pass::Visibility, dehummerState(set.instance), set.instance};
    walkRowLevels(set, cursor, kGroup, kProcessingCategoryBit,
                  [&](Param* p) { applyPageRule(w, p); });
}

void updateDependentsRepairAndProcessingStart(ParSet& set, Common& instance, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    Walk w{set, instance.processingSettings, Pass::Dependents,
           dehummerState(&instance), &instance};
    // No availability is set here; the rules use what the elements already hold. Like every pass
    // except Pass::ToParams, this one also writes the noise-gate thresholds and the Quick Adjust
    // factors into the settings, so an edit reaches them without waiting for the next full copy.
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        applyPageRule(w, p);
        return RowStep::Next;
    });
}
