// Group 6 of the synchronisation passes: so far the phase rotator, the phase
// delay equaliser, the nine-band auto EQ, the low level boost with its side
// chain and the AGC main page (the stretch from the phase header to the last
// compatibility switch of the AGC page).
//
// Every pass walks the stretch along the builder's own position list
// (phase_pages::stretch()), checking each element's id, so one element too
// many or too few is reported where it starts instead of cross-wiring every
// later setting; and each checks that it stops where the builder did. Band
// visibility and the AGC page's shown and visible states are decided in one
// place for the builder and every pass (phase_pages::bandVisible and
// phase_pages::agcStates), so the passes cannot disagree on what shows. The
// side chain's change watch is one routine (watchCurve) whichever pass runs
// it first.
//
// Threads: these run where the passes run, under ParSet::settingsLock. The
// processing records are written only into the instance's staged settings
// (the publish step makes them live); the band-mix display factors are read
// from the auto EQ block's display record and never written here.

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/ProcessingHooks.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/StructureParams.h"
#include "params/ViewSlots.h"
#include "params/definitions/PhaseAgcStereoDefinitions.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/CurveWatch.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/FmAndAmRows.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

using phase_pages::AgcShown;
using phase_pages::BandShown;
using phase_pages::Position;

namespace {

constexpr int kGroup = 5; ///< group 6's index in the pass frame
constexpr const char* kWhere = "the phase, AGC and stereo pages";
constexpr auto kRelaxed = std::memory_order_relaxed;
/// The category bit of group 6's elements.
constexpr std::uint16_t kCategory = 8;
/// The left slopes start at band 1: their family's base id names no element.
constexpr int kSteepnessLeftBase = PARAM_NCME_steepness_left_band1 - 1;
/// The popup the band count raises when an operator changes it.
constexpr std::int32_t kBandCountWarning = 11137;

double number(Param* p) { return paramNumberOr(p, 0.0); }
bool isOn(Param* p) { return number(p) != 0.0; }
/// On and available.
bool availableAndOn(Param* p) { return dependents::valueIfAvailable(p) != 0.0; }
int bandCountOf(Param* p) { return static_cast<int>(std::lround(number(p))); }

/// Walks the stretch: `row(p, position)` for every element, each checked to
/// carry the id the builder put there. The builder's count for the group must
/// be the stretch (later pages of the group extend both together).
template <typename Row> void walkStretch(ParSet& set, ParamCursor& cursor, Row&& row) {
    const auto stretch = phase_pages::stretch();
    if (set.groupLengths[kGroup] != static_cast<std::int32_t>(stretch.size()))
        throw WalkMisaligned(std::string(kWhere) + ": the builder registered " +
                             std::to_string(set.groupLengths[kGroup]) + " elements, the walk knows " +
                             std::to_string(stretch.size()));
    for (const Position& position : stretch) {
        cursor.expect(position.id, kWhere);
        row(cursor.take(), position);
    }
}

/// The base id of a band family's element (its id for any other element).
int familyOf(const Position& position) {
    return position.band < 0 ? position.id : position.id - position.band;
}

/// The band-mix display factor the auto EQ block published for band `b`
/// (1 while there is no block).
double bandMixFactor(const Common* instance, int b) {
    if (instance == nullptr || instance->mainChain == nullptr || !instance->mainChain->peMultiband)
        return 1.0;
    return instance->mainChain->peMultiband->display.bandDisplayReference[b].get();
}

/// What shapes the boost's side-chain curve: its legacy switch, the six
/// bells' gain, frequency and Q, and the two shelves.
constexpr std::int32_t kLlbShapers[] = {
    PARAM_Llb_PEQ_legacy,
    PARAM_Llb_PEQ_Gain_0, PARAM_Llb_PEQ_Frequency_0, PARAM_Llb_PEQ_Q_0,
    PARAM_Llb_PEQ_Gain_1, PARAM_Llb_PEQ_Frequency_1, PARAM_Llb_PEQ_Q_1,
    PARAM_Llb_PEQ_Gain_2, PARAM_Llb_PEQ_Frequency_2, PARAM_Llb_PEQ_Q_2,
    PARAM_Llb_PEQ_Gain_3, PARAM_Llb_PEQ_Frequency_3, PARAM_Llb_PEQ_Q_3,
    PARAM_Llb_PEQ_Gain_4, PARAM_Llb_PEQ_Frequency_4, PARAM_Llb_PEQ_Q_4,
    PARAM_Llb_PEQ_Gain_5, PARAM_Llb_PEQ_Frequency_5, PARAM_Llb_PEQ_Q_5,
    PARAM_Llb_PEQ_Gain_LF, PARAM_Llb_PEQ_Frequency_LF, PARAM_Llb_PEQ_Q_LF,
    PARAM_Llb_PEQ_Gain_HF, PARAM_Llb_PEQ_Frequency_HF, PARAM_Llb_PEQ_Q_HF,
};
constexpr CurveWatch kLlbCurve{PARAM_Llb_peq, kLlbShapers};

/// The compatibility switches whose display decides whether the current
/// AGC's "Compatibility" header shows. The last switch of the group does not
/// count (nor does it in the builder), so the header does not flip at the
/// first pass.
constexpr std::int32_t kAgcCompatibilitySwitches[] = {
    PARAM_AGC2_no_symmetry, PARAM_AGC2_allow_SPEEDUP,
    PARAM_AGC2_symmetric_release_threshold_autopow2, PARAM_AGC2_agc_band_link_legacy_mode,
    PARAM_AGC2_legacy_window_sjp};

/// Elements of pages not built yet, read as 0 / off while they are missing.
bool namedOn(ParSet& set, const char* identifier) {
    Param* p = set.paramNamed(identifier);
    return p != nullptr && isOn(p);
}
bool takeNamedChange(ParSet& set, const char* identifier) {
    return dependents::takeChanged(set.paramNamed(identifier));
}

void setChangePopup(Param* p) {
    if (auto* e = dynamic_cast<ValueParam<int>*>(p))
        e->popupId = kBandCountWarning;
}

void setColumns(Param* p, int columns) {
    if (auto* h = dynamic_cast<PHr*>(p))
        h->span = columns;
}

/// The rules all three passes apply to the stretch as they walk it, with what
/// they capture on the way: the rotator switch (on and available), the band
/// count (read without the availability test) and the flat band tops switch
/// (on and available). Each acts only on a difference, so a second walk over
/// unchanged parameters raises no flag and queues nothing.
struct PageRules {
    ParSet& set;
    const Common* instance;
    bool rotatorOn = false;
    int bands = 0;
    bool flatTops = false;
    bool boostLegacy = false;  ///< the low level boost's legacy mode (its value)
    bool speedsChanged = false; ///< the current AGC's attack or release speeds changed
    phase_pages::AgcValues agc;

    void apply(Param* p, const Position& position) {
        switch (familyOf(position)) {
        case PARAM_PhaseRotator_Enabled:
            rotatorOn = availableAndOn(p);
            break;
        case OUTPUT_PHASEROTATOR:
            dependents::setVisible(p, rotatorOn);
            break;
        case PARAM_PhaseRotator_EARLY:
        case PARAM_NCME_no_symmetry:
        case PARAM_AUTOEQ_allow_SPEEDUP:
        case PARAM_AUTOEQ_symmetric_release_threshold_autopow2:
        case PARAM_AUTOEQ_immediate_attack:
            applyDeprecatedRule(set, p);
            break;
        case LOCK_NCME_BANDS:
            p->setSaved(false);
            break;
        case PARAM_NCME_Bands:
            setChangePopup(p);
            bands = bandCountOf(p);
            break;
        case PARAM_NCME_wavessquared:
            flatTops = availableAndOn(p);
            break;
        case PARAM_NCME_flat_frequency_response_new:
            // The switch's value, whatever its availability.
            dependents::setVisible(p, !isOn(set.param(PARAM_NCME_wavessquared)));
            break;
        case PARAM_NCME_amplification_out_band0:
            showBand(p, position);
            rules::setDisplayFactor(p, bandMixFactor(instance, position.band));
            break;
        case kSteepnessLeftBase:
        case PARAM_NCME_steepness_right_band0:
            p->webBoxWidth = 90;
            showBand(p, position);
            break;
        case ID_NCME_GRAPH:
            dependents::setVisible(p, bands > 1);
            break;
        default:
            showBand(p, position);
            applyBoost(p, position.id);
            applyAgc(p, position);
            break;
        }
    }

    /// The release gate is in use while either of its levels is.
    bool gateInUse(std::int32_t stop, std::int32_t level) const {
        return rules::isInUse(set.param(stop)) || rules::isInUse(set.param(level));
    }

    void applyBoost(Param* p, std::int32_t id) {
        switch (id) {
        case PARAM_LLB_no_symmetry:
            applyDeprecatedRule(set, p);
            boostLegacy = isOn(p);
            break;
        case PARAM_LLB_symmetric_release_threshold_autopow2:
        case PARAM_Llb_PEQ_legacy:
            applyDeprecatedRule(set, p);
            break;
        case PARAM_Llb_attackSpeedThreshold:
            rules::setDisplayFactor(
                p, phase_pages::attackLimitFactor(number(set.param(PARAM_Llb_downspeed))));
            break;
        case PARAM_Llb_releaseSpeedThreshold:
            rules::setDisplayFactor(
                p, phase_pages::releaseLimitFactor(number(set.param(PARAM_Llb_upspeed))));
            break;
        case PARAM_Llb_max_gate_speed:
            dependents::setVisible(p, gateInUse(PARAM_Llb_gate_threshold_hard, PARAM_Llb_gate));
            break;
        case PARAM_Llb_gate:
            rules::keepAtLeast(p, set.param(PARAM_Llb_gate_threshold_hard));
            break;
        case PARAM_Llb_gate_speed:
            dependents::setShownAndVisible(
                p, gateInUse(PARAM_Llb_gate_threshold_hard, PARAM_Llb_gate));
            break;
        case PARAM_Llb_max_release_speedup:
            dependents::setVisible(p, !boostLegacy);
            break;
        case PARAM_Llb_covfefe:
        case PARAM_Llb_rms_allow_fast_s_db_band0:
            dependents::setVisible(p, boostLegacy);
            break;
        case PARAM_Llb_PEQ_on:
            // The drawn curve is read-only while the parametric settings draw it.
            if (Param* curve = set.param(PARAM_Llb_peq))
                curve->setEditable(dependents::valueIfAvailable(p) != 1.0);
            break;
        case ID_Llb_PEQ:
            dependents::setVisible(p, isOn(set.param(PARAM_Llb_peq_on)) &&
                                          number(set.param(PARAM_Llb_PEQ_on)) == 1.0);
            break;
        case PARAM_Llb_PEQ_Q_HF:
            watchCurve(set, kLlbCurve, set.llbCurveChange);
            break;
        default:
            break;
        }
    }

    void applyAgc(Param* p, const Position& position) {
        switch (position.id) {
        case LOCK_AGC_BANDS:
        case LOCK_AGC_BANDS_S:
            p->setSaved(false);
            break;
        case PARAM_Agc_Type12:
            applyDeprecatedRule(set, p);
            agc.type = static_cast<int>(std::lround(number(p)));
            break;
        case PARAM_Dualband_UseTwoBands:
            agc.legacyBands = static_cast<int>(std::lround(number(p)));
            break;
        case PARAM_AGC2_UseTwoBands: {
            const int value = static_cast<int>(std::lround(number(p)));
            agc.bands = phase_pages::effectiveAgc2Bands(value);
            if (instance != nullptr && instance->processingSettings != nullptr)
                phase_pages::storeAgc2Bands(*instance->processingSettings, value);
            break;
        }
        case PARAM_DualbandDiff:
            dependents::setShown(p, false);
            p->setSaved(false);
            break;
        case PARAM_AGC2_sudden_jump_full_detection_threshold:
            rules::keepAtLeast(p, set.param(PARAM_AGC2_sudden_jump_minimum_detection_threshold));
            break;
        case PARAM_AGC2_sudden_jump_level_boost:
            // What the meters below follow.
            agc.pre = namedOn(set, "PARAM_DualbandEnabled_PRE");
            agc.widebandFlag = set.hooks.layoutSources().agcStateFlag != 0.0;
            break;
        case PARAM_AGC2_gate:
            rules::keepAtLeast(p, set.param(PARAM_AGC2_gate_threshold_hard));
            agc.gateInUse = gateInUse(PARAM_AGC2_gate_threshold_hard, PARAM_AGC2_gate);
            break;
        case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change: {
            agc.dynamicInUse = rules::isInUse(p);
            // Every mark is taken, also after one was found set.
            const bool own = dependents::takeChanged(p);
            const bool attack = takeNamedChange(set, "PARAM_AGC2_downspeed");
            const bool release = takeNamedChange(set, "PARAM_AGC2_upspeed");
            speedsChanged = own || attack || release;
            break;
        }
        case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_fast:
        case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_slow:
            // Their texts show what the speeds become.
            if (speedsChanged)
                dependents::fieldUpdate(p);
            break;
        case PARAM_AGC2_max_release_speedup:
            agc.legacyMode = isOn(set.param(PARAM_AGC2_no_symmetry));
            break;
        default:
            break;
        }
        if (position.agc != AgcShown::None) {
            const phase_pages::AgcStates states = phase_pages::agcStates(position.agc, agc);
            if (states.setsShown)
                dependents::setShown(p, states.shown);
            if (states.setsVisible)
                dependents::setVisible(p, states.visible);
        }
        switch (position.id) {
        case PARAM_AGC2_no_symmetry:
        case PARAM_AGC2_allow_SPEEDUP:
        case PARAM_AGC2_symmetric_release_threshold_autopow2:
        case PARAM_AGC2_agc_band_link_legacy_mode:
        case PARAM_AGC2_legacy_window_sjp:
            applyDeprecatedRule(set, p);
            break;
        case PARAM_AGC2_legacy_window_dynamicspeedmultiplication: {
            applyDeprecatedRule(set, p);
            bool anyShown = false;
            for (const std::int32_t id : kAgcCompatibilitySwitches) {
                Param* q = set.param(id);
                if (q != nullptr && q->isShownByRule()) {
                    anyShown = true;
                    break;
                }
            }
            dependents::setShown(set.param(ID_OPEN_AGC2_SPEEDUP), anyShown);
            break;
        }
        default:
            break;
        }
    }

    void showBand(Param* p, const Position& position) const {
        if (position.shown != BandShown::None)
            dependents::setVisible(
                p, phase_pages::bandVisible(position.shown, position.band, bands, flatTops));
    }
};

// ---- Parameters to settings -------------------------------------------------------------

template <typename T> void store(T& field, Param* p) {
    if constexpr (std::is_same_v<T, bool>)
        field = isOn(p);
    else if constexpr (std::is_integral_v<T>)
        field = static_cast<T>(std::lround(number(p)));
    else
        field = static_cast<T>(number(p));
}

/// The stretch's hear (solo) switches and their flags in the hear record.
struct HearFlag {
    int id;
    int flag;
};
constexpr HearFlag kHearFlags[] = {{PARAM_phaseRotator_hear, 17}, {PARAM_phaseEqualizer_hear, 18},
                                   {PARAM_NCME_Hear, 19},         {PARAM_Llb_hear, 21},
                                   {PARAM_DualbandHear, 24}};

/// The hear record's flag of hear switch `id`, -1 when `id` is none.
int hearFlagOf(int id) {
    for (const HearFlag& h : kHearFlags)
        if (h.id == id)
            return h.flag;
    return -1;
}

/// The low level boost's settings: the stereo compressor pair's record, its
/// controls, and the band settings of the controls' detector curve.
bool copyBoostToSettings(ProcessingSettings& s, Param* p, const Position& position) {
    Compressor2Settings& c = s.stereoCompressor;
    CompressorCommonSettings& k = s.stereoCompressorCommon;
    EqBandSettings& bands = *k.weightingCurve.bandSettings;
    switch (familyOf(position)) {
    case PARAM_Llb_on:
        store(k.enabled, p);
        return true;
    case PARAM_Llb_diff:
        store(k.inputOption, p);
        return true;
    case PARAM_Llb_threshold_stop:
        store(c.thresholdScale, p);
        return true;
    case PARAM_Llb_threshold_max_boost:
        store(c.gainsOnlyLevel, p);
        return true;
    case PARAM_Llb_jump_protection_threshold:
        store(c.extraGainFactor, p);
        return true;
    case PARAM_Llb_downspeed:
        store(k.attackTimeScale, p);
        return true;
    case PARAM_Llb_attackSpeedThreshold:
        store(c.attackLimitDb, p);
        return true;
    case PARAM_Llb_upspeed:
        store(k.releaseTimeScale, p);
        return true;
    case PARAM_Llb_releaseSpeedThreshold:
        store(c.releaseLimitDb, p);
        return true;
    case PARAM_Llb_gate_threshold_hard:
        store(c.gateThresholdSetting, p);
        return true;
    case PARAM_Llb_gate:
        store(k.gateTop, p);
        return true;
    case PARAM_Llb_gate_speed:
        store(c.gateSmoothingExponent, p);
        return true;
    case PARAM_Llb_itu1770_bass:
        store(k.weightingFlagC, p);
        return true;
    case PARAM_Llb_itu1770_head:
        store(k.weightingFlagB, p);
        return true;
    case PARAM_Llb_lookahead:
        store(c.holdMs, p);
        return true;
    case PARAM_Llb_max_release_speedup:
        store(c.releaseCurveSetting, p);
        return true;
    case PARAM_Llb_ratio:
        store(k.ratio, p);
        return true;
    case PARAM_Llb_covfefe:
        store(c.peakFactorSetting, p);
        return true;
    case PARAM_Llb_rms_allow_fast_s_db_band0:
        store(c.extraFloorDb, p);
        return true;
    case PARAM_Llb_channel_linking:
        store(c.linkToleranceDb, p);
        return true;
    case PARAM_Llb_lowpass_filter_start:
        store(c.smoothingHz, p);
        return true;
    case PARAM_Llb_peq:
        // The drawn points and their version; a new version makes the
        // block's curve drop the gains it keeps per transform size.
        if (auto* peq = dynamic_cast<PPeq*>(p); peq != nullptr && peq->value != nullptr)
            copyPeqData(*peq->value, k.weightingCurve.curve);
        return true;
    case PARAM_Llb_peq_on:
        store(k.weightingFlagD, p);
        return true;
    case PARAM_Llb_PEQ_on:
        store(bands.curveEnabled, p);
        return true;
    case PARAM_Llb_PEQ_legacy:
        store(bands.altShapes, p);
        return true;
    case PARAM_Llb_PEQ_Gain_0:
        store(bands.bandGains[position.band], p);
        return true;
    case PARAM_Llb_PEQ_Frequency_0:
        store(bands.bandFrequencies[position.band], p);
        return true;
    case PARAM_Llb_PEQ_Q_0:
        store(bands.bandWidths[position.band], p);
        return true;
    // The shelves are bands 11 (low) and 12 (high).
    case PARAM_Llb_PEQ_Gain_LF:
        store(bands.bandGains[10], p);
        return true;
    case PARAM_Llb_PEQ_Frequency_LF:
        store(bands.bandFrequencies[10], p);
        return true;
    case PARAM_Llb_PEQ_Q_LF:
        store(bands.bandWidths[10], p);
        return true;
    case PARAM_Llb_PEQ_Gain_HF:
        store(bands.bandGains[11], p);
        return true;
    case PARAM_Llb_PEQ_Frequency_HF:
        store(bands.bandFrequencies[11], p);
        return true;
    case PARAM_Llb_PEQ_Q_HF:
        store(bands.bandWidths[11], p);
        return true;
    default:
        return false;
    }
}

/// The AGC main page's settings: the current AGC's band slot 1 (its
/// second-generation compressor record and its controls) and the legacy
/// AGC's record. The current AGC's band count has its own writer
/// (phase_pages::storeAgc2Bands).
bool copyAgcToSettings(ProcessingSettings& s, Param* p, std::int32_t id) {
    Compressor2Settings* c = s.lowMultiband.compressor2Bands[1];
    CompressorCommonSettings* k = s.lowMultiband.commonBands[1];
    switch (id) {
    case PARAM_DualbandEnabled:
        store(s.lowMultiband.enabled, p);
        return true;
    case PARAM_multibandAgc_matrix:
        store(s.agc.midSideMode, p);
        return true;
    case PARAM_multibandAgc_matrix_reducestereo_channelmix_max:
        store(s.agc.sideUsesMax, p);
        return true;
    // The legacy AGC's ratio is its loop's smoothing length, its dB style
    // the loop's interpolation (the block mirrors both for its meters).
    case PARAM_Dualband_RatioType:
        store(s.agc.interpolateGain, p);
        return true;
    default:
        break;
    }
    if (id == PARAM_Dualband_Ratio)
        store(s.agcLevels.smoothingLength, p); // and the current AGC's below
    if (k != nullptr) {
        switch (id) {
        case PARAM_DualbandDrive:
            store(k->levelScale, p);
            return true;
        case PARAM_DualbandVol1:
            store(k->threshold, p);
            return true;
        case PARAM_AGC2_gate:
            store(k->gateTop, p);
            return true;
        case PARAM_Dualband_ITU1770:
            store(k->weightingFlagB, p);
            return true;
        case PARAM_Dualband_ITU1770Bass:
            store(k->weightingFlagC, p);
            return true;
        case PARAM_Dualband_Ratio:
            store(k->ratio, p);
            return true;
        default:
            break;
        }
    }
    if (c == nullptr)
        return false;
    switch (id) {
    case PARAM_AGC2_StartupLevel:
        store(c->startLevel, p);
        return true;
    case PARAM_DualbandVol_VoiceDetectionThresholdReduction:
        store(c->detectorBase, p);
        return true;
    case PARAM_Agc2_matrix_reducestereo_channelmix:
        store(c->sideDetectorMix, p);
        return true;
    case PARAM_Agc2_matrix_lminr_boost:
        store(c->sideScaleA, p);
        return true;
    case PARAM_Agc2_matrix_threshold:
        store(c->sideScaleB, p);
        return true;
    case PARAM_AGC2_peak_mode_attack_speedup:
        store(c->attackWeight, p);
        return true;
    case PARAM_AGC2_sudden_jump_protection_on:
        store(c->extraBandOn, p);
        return true;
    case PARAM_AGC2_sudden_jump_minimum_detection_threshold:
        store(c->extraFloorDb, p);
        return true;
    case PARAM_AGC2_sudden_jump_full_detection_threshold:
        store(c->extraCeilDb, p);
        return true;
    case PARAM_AGC2_sudden_jump_level_boost:
        store(c->extraThresholdDb, p);
        return true;
    case PARAM_AGC2_releaseHold_On:
        store(c->levelReleaseLimitOn, p);
        return true;
    case PARAM_AGC2_release_hold:
        store(c->transientSetting, p);
        return true;
    case PARAM_AGC2_gate_threshold_hard:
        store(c->gateThresholdSetting, p);
        return true;
    case PARAM_AGC2_gate_speed:
        store(c->gateSmoothingExponent, p);
        return true;
    case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change:
        store(c->subBandSpread, p);
        return true;
    case PARAM_AGC2_dynamicattackrelease_dynamic_threshold_fast:
        store(c->subBandGainUpDb, p);
        return true;
    case PARAM_AGC2_dynamicattackrelease_dynamic_threshold_slow:
        store(c->subBandGainDownDb, p);
        return true;
    case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_fast:
        store(c->subBandSpreadUp, p);
        return true;
    case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_slow:
        store(c->subBandSpreadDown, p);
        return true;
    case PARAM_AGC2_rms_size:
        store(c->lookaheadSetting, p);
        return true;
    case PARAM_AGC2_ratio_progressive:
        store(c->secondRatio, p);
        return true;
    case PARAM_AGC2_max_release_speedup:
        store(c->releaseCurveSetting, p);
        return true;
    case PARAM_AGC2_covfefe:
        store(c->peakFactorSetting, p);
        return true;
    case PARAM_AGC2_rms_allow_fast_s_db:
        store(c->kneeDb, p);
        return true;
    case PARAM_AGC2_allow_SPEEDUP:
        store(c->allowReducedRate, p);
        return true;
    default:
        return false;
    }
}

/// Copies element `p` into its setting; false when it has none here.
bool copyToSettings(Common& instance, ProcessingSettings& s, Param* p, const Position& position) {
    Multiband3Settings& eq = s.peMultiband;
    const int b = position.band;
    CompressorCommonSettings* common = b >= 0 ? eq.commonBands[b] : nullptr;
    if (const int flag = hearFlagOf(position.id); flag >= 0) {
        s.hear.flags[flag] = isOn(p) ? 1 : 0;
        return true;
    }
    switch (familyOf(position)) {
    case PARAM_AllPhase_Enabled:
        instance.allPhaseOn.store(isOn(p), kRelaxed);
        return true;
    case PARAM_PhaseRotator_Enabled:
        store(s.phaseRotation.enabled, p);
        return true;
    // The AGC bands' start gain follows the target level and the startup
    // level (Common::agcBandStartGain).
    case PARAM_DualbandVol1:
        instance.agcLevel.store(static_cast<float>(number(p)), kRelaxed);
        return copyAgcToSettings(s, p, position.id);
    case PARAM_AGC2_StartupLevel:
        instance.agcStartupInputLevel.store(static_cast<float>(number(p)), kRelaxed);
        return copyAgcToSettings(s, p, position.id);
    case PARAM_PhaseRotator_EARLY:
        instance.phaseRotatorEarly.store(isOn(p), kRelaxed);
        return true;
    case PARAM_PhaseRotator_StartFreq:
        store(s.phaseRotation.startFrequency, p);
        return true;
    case PARAM_PhaseRotator_StartSpeed:
        store(s.phaseRotation.startSpeed, p);
        return true;
    case PARAM_PhaseRotator_Rotations:
        store(s.phaseRotation.rotations, p);
        return true;
    case PARAM_PhaseRotator_Smoothness:
        store(s.phaseRotation.smoothness, p);
        return true;
    case PARAM_PhaseRotation_Impulse_History_LookBack:
        store(s.phaseRotationIir.lookBack, p);
        return true;
    case PARAM_PhaseRotation_Impulse_History_LookAhead:
        store(s.phaseRotationIir.lookAhead, p);
        return true;
    case PARAM_phaseequalizer_on:
        store(s.phaseEqualizer.enabled, p);
        return true;
    case PARAM_PhaseEqualizer_lookahead_quality:
        store(s.phaseEqualizer.lookaheadQuality, p);
        return true;
    case PARAM_PhaseEqualizer_lookahead_slope:
        store(s.phaseEqualizer.lookaheadSlope, p);
        return true;
    case PARAM_PhaseEqualizer_force_traditional_method:
        store(s.phaseEqualizer.forceTraditional, p);
        return true;
    case PARAM_phaseequalizer_peq:
        // The block designs its delays from the curve's parametric bands.
        if (auto* peq = dynamic_cast<PPeq*>(p); peq != nullptr && peq->value != nullptr &&
                                                peq->value->bandSettings != nullptr)
            s.phaseEqualizer.curve = *peq->value->bandSettings;
        return true;
    case PARAM_NCME_on:
        store(eq.enabled, p);
        return true;
    case PARAM_NCME_ReleaseMultiplier:
        store(eq.releaseMultiplier, p);
        return true;
    case PARAM_NCME_AttackMultiplier:
        store(eq.attackMultiplier, p);
        return true;
    case PARAM_NCME_rms_size:
        store(eq.item26Last, p);
        return true;
    case PARAM_NCME_sudden_jump_protection_on:
        store(eq.item34A, p);
        return true;
    case PARAM_NCME_sudden_jump_level_boost:
        store(eq.item34B, p);
        return true;
    case PARAM_NCME_Bands:
        store(eq.bandCount, p);
        return true;
    case PARAM_NCME_wavessquared:
        store(eq.item34C, p);
        return true;
    case PARAM_NCME_flat_frequency_response_new:
        store(eq.item34D, p);
        return true;
    case PARAM_NCME_protect_weird_shapes:
        store(eq.item34F, p);
        return true;
    case PARAM_NCME_HIDEMEDIAN:
        store(eq.hideMedian, p);
        return true;
    case PARAM_NCME_no_symmetry:
        store(eq.item34G, p);
        return true;
    case PARAM_AUTOEQ_allow_SPEEDUP:
        store(eq.item23, p);
        return true;
    case PARAM_AUTOEQ_symmetric_release_threshold_autopow2:
        store(eq.item21[2], p);
        return true;
    case PARAM_AUTOEQ_immediate_attack:
        store(eq.item31[3], p);
        return true;
    // The bands (hidden ones too).
    case PARAM_NCME_monitor_band0:
        store(eq.monitor[b], p);
        return true;
    case PARAM_NCME_threshold_band0:
        if (common != nullptr)
            store(common->threshold, p);
        return true;
    case PARAM_NCME_effect_strength_band0:
        store(eq.normaliseAmount[b], p);
        return true;
    case PARAM_NCME_minimum_level_band0:
        store(eq.gainFloorDb[b], p);
        return true;
    case PARAM_NCME_maximum_level_band0:
        store(eq.maxBoostDb[b], p);
        return true;
    case PARAM_NCME_voice_effect_band0:
        store(eq.gateVoiceWeight[b], p);
        return true;
    case PARAM_NCME_amplification_out_band0:
        if (common != nullptr)
            store(common->outputTrimA, p);
        return true;
    case PARAM_NCME_channel_linking_band0:
        if (common != nullptr)
            store(common->channelLink, p);
        return true;
    case PARAM_NCME_itu1770_bass_band0:
        if (common != nullptr)
            store(common->weightingFlagC, p);
        return true;
    case PARAM_NCME_gate_threshold_hard_band0:
        store(eq.gateThreshold[b], p);
        return true;
    case PARAM_NCME_gate_target_max_speed_db_per_second_band0:
        store(eq.gateRiseRate[b], p);
        return true;
    case PARAM_NCME_gate_recovery_max_speed_db_per_second_band0:
        store(eq.gateRecoveryRate[b], p);
        return true;
    case PARAM_NCME_Freq_band0:
        store(eq.crossoverFrequencies[b], p);
        return true;
    case kSteepnessLeftBase:
        store(eq.steepnessLeft[b], p);
        return true;
    case PARAM_NCME_steepness_right_band0:
        store(eq.steepnessRight[b], p);
        return true;
    case PARAM_NCME_wavessquaredvalue_band0:
        store(eq.flatSlopeFactor[b], p);
        return true;
    default:
        return copyBoostToSettings(s, p, position) || copyAgcToSettings(s, p, position.id);
    }
}

/// Gives a band's frequency label the frequency of its band (the element
/// before it). No allocation; an unchanged text raises no flag.
void labelBand(ParSet& set, Param* label, int band) {
    char text[32];
    phase_pages::formatFrequencyLabel(number(set.param(PARAM_NCME_Freq_band0 + band)), text);
    setParamText(label, text);
}

} // namespace

void paramsToModelPhaseAgcStereo(ParSet& set, Common& instance, ParamCursor& cursor) {
    ProcessingSettings* staged = instance.processingSettings;
    PageRules rules{set, &instance};
    walkStretch(set, cursor, [&](Param* p, const Position& position) {
        // A side-chain edit another pass saw first is handled here: the
        // curve and its band settings are copied below whatever the marker.
        if (position.id == ID_SUBLEVEL_LLB_SIDECHAIN)
            takeCurveChange(set.llbCurveChange);
        if (staged != nullptr)
            copyToSettings(instance, *staged, p, position);
        if (familyOf(position) == PARAM_NCME_Label_band0)
            labelBand(set, p, position.band);
        rules.apply(p, position);
    });
}

void modelToParamsPhaseAgcStereo(ParSet& set, Common& instance, ParamCursor& cursor) {
    // The hear switches show what the exclusive hear selection left on.
    const ProcessingSettings* staged = instance.processingSettings;
    walkStretch(set, cursor, [&](Param* p, const Position& position) {
        if (const int flag = hearFlagOf(position.id); flag >= 0 && staged != nullptr)
            setParamNumber(p, staged->hear.flags[flag] != 0 ? 1.0 : 0.0);
    });
}

// ---- Levels, categories and the page rules -----------------------------------------------

namespace {

/// The operating level the low level boost's elements need (2 for those
/// not named, the side chain's bands among them).
int boostLevelOf(int id) {
    switch (id) {
    case ID_OPEN_SINGLE_GEN2_LLB:
    case PARAM_Llb_on:
    case ID_Llb_OutBar:
    case ID_OPEN_LLB_SPEEDS:
    case ID_OPEN_LLB_SIDECHAIN:
    case PARAM_Llb_peq_on:
        return 0;
    case PARAM_Llb_diff:
    case PARAM_Llb_hear:
    case PARAM_Llb_threshold_stop:
    case PARAM_Llb_threshold_max_boost:
    case PARAM_Llb_jump_protection_threshold:
    case ID_OPEN_LLB_ATTACK:
    case PARAM_Llb_downspeed:
    case ID_OPEN_LLB_RELEASE:
    case PARAM_Llb_upspeed:
    case ID_OPEN_LLB_FEEDBACK:
    case ID_OPEN_LLB_RATIO:
    case PARAM_Llb_ratio:
    case PARAM_Llb_window:
        return 1;
    case PARAM_LLB_symmetric_release_threshold_autopow2:
    case PARAM_Llb_max_gate_speed:
    case PARAM_Llb_gate_speed:
    case PARAM_Llb_rms_size:
    case PARAM_Llb_max_release_speedup:
    case PARAM_Llb_covfefe:
    case PARAM_Llb_rms_allow_fast_s_db_band0:
    case PARAM_Llb_channel_linking:
        return 3;
    case ID_SUBLEVEL_LLB:
        return 4;
    case ID_OPEN_LLB_METERBAR:
    case ID_OPEN_LLB_MORE_RELEASE:
    case ID_OPEN_LLB_RATIO3:
    case ID_OPEN_LLB_MORE_COMPATIBILITY:
    case ID_OPEN_LLB_MORE_BEHAVIOR:
    case PARAM_LLB_Display_DBS:
    case ID_OPEN_LLB_ATTACKRELEASE:
    case ID_OPEN_LLB_GATE_SPEED:
    case ID_OPEN_LLB_OTHER:
    case ID_OPEN_LLB_SIDECHAIN2:
    case ID_OPEN_LLB_RATIO4:
    case PARAM_Llb_peq:
        return 100;
    default:
        return 2;
    }
}

/// The operating level each element needs (100: none reaches it).
int levelOf(const Position& position) {
    switch (familyOf(position)) {
    case ID_SUBLEVEL_PHASEROTATION:
    case PARAM_phaseRotator_hear:
    case PARAM_phaseEqualizer_hear:
    case ID_SUBLEVEL_NCME:
    case PARAM_NCME_Hear:
    case PARAM_NCME_threshold_band0:
    case PARAM_NCME_effect_strength_band0:
    case PARAM_NCME_minimum_level_band0:
    case PARAM_NCME_maximum_level_band0:
    case PARAM_NCME_voice_effect_band0:
    case PARAM_NCME_amplification_out_band0:
    case ID_SUBLEVEL_NCME_BANDS:
    case ID_NCME_MAIN_BANDS_GRAPH:
    case ID_NCME_GRAPH:
        return 1;
    case ID_OPEN_PR_GEN:
    case PARAM_PhaseRotator_Enabled:
    case ID_OPEN_PR_OUTPUT:
    case OUTPUT_PHASEROTATOR:
    case ID_PHEQ_MAIN:
    case PARAM_phaseequalizer_on:
    case PARAM_phaseequalizer_peq:
    case ID_NCME_MAIN:
    case PARAM_NCME_on:
    case ID_OPEN_NCME_OVERVIEW:
    case ID_NCME_OutBar_band0:
    case PARAM_NCME_monitor_band0:
    case ID_NCME_LEVELS:
    case ID_NCME_SOUND:
    case ID_NCME_GATE:
        return 0;
    case ID_OPEN_PR_LL:
    case PARAM_PhaseRotation_Impulse_History_LookBack:
    case PARAM_PhaseRotation_Impulse_History_LookAhead:
    case PARAM_NCME_rms_size:
    case PARAM_AUTOEQ_symmetric_release_threshold_autopow2:
    case PARAM_AUTOEQ_immediate_attack:
        return 3;
    case PARAM_PhaseEqualizer_force_traditional_method:
    case PARAM_AUTOEQ_allow_SPEEDUP:
        return 4;
    case ID_OPEN_PHASE_EFFECTS:
    case ID_OPEN_PHASE_ALL:
    case PARAM_AllPhase_Enabled:
    case ID_OPEN_PR_BEHAV_MORE:
    case ID_MORE_PHASE_EQ_SETTINGS:
    case LOCK_NCME_BANDS:
    case ID_OPEN_NCME_BANDCONTROLS:
    case ID_OPEN_NCME_BANDSETTINGS:
    case ID_NCME_SPEEDETC:
    case PARAM_NCME_flat_frequency_response:
    case PARAM_NCME_protect_weird_shapes:
    case PARAM_NCME_HIDEMEDIAN:
    case ID_OPEN_NCME_MISC:
    case ID_OPEN_NCME_BANDCONTROLS3:
    case ID_OPEN_NCME_STRENGTH:
    case ID_OPEN_NCME_LIMITS:
    case ID_OPEN_NCME_LINKING:
    case ID_OPEN_NCME_ITU1770:
    case ID_OPEN_NCME_BANDMIX:
    case ID_NCME_MAIN_BANDS_DETAILS2:
    case ID_NCME_MAIN_BANDS_DETAILS3:
    case PARAM_NCME_slope_left:
    case PARAM_NCME_slope_right:
    case PARAM_NCME_Label_band0:
        return 100;
    default:
        return boostLevelOf(familyOf(position));
    }
}

} // namespace

void applyLevelVisibilityPhaseAgcStereo(ParSet& set, ParamCursor& cursor) {
    PageRules rules{set, set.instance};
    bool agcPages = false;
    walkStretch(set, cursor, [&](Param* p, const Position& position) {
        // The AGC pages' levels and rules join this walk with the rest of
        // their pages; until then it steps over them.
        agcPages = agcPages || position.id == ID_SUBLEVEL_AGC;
        if (agcPages)
            return;
        const std::size_t at = cursor.position() - 1;
        const int level = levelOf(position);
        set.requiredLevels[at] = level;
        set.categoryBits[at] = kCategory;
        p->updateVisibility(level, set.userLevel, kCategory, set.viewMasks, set.editMasks);
        if (position.id == ID_NCME_SOUND)
            setColumns(p, set.userLevel > 1 ? 4 : 2);
        else if (position.id == ID_NCME_GATE)
            setColumns(p, 6);
        rules.apply(p, position);
    });
}

void updateAvailabilityPhaseAgcStereo(ParSet& set, Common&, ParamCursor& cursor) {
    // The group's availability rules are not built yet; the side chain's
    // change watch already runs here, as in every pass over its page.
    walkStretch(set, cursor, [&](Param*, const Position& position) {
        if (position.id == PARAM_Llb_PEQ_Q_HF)
            watchCurve(set, kLlbCurve, set.llbCurveChange);
    });
}

// ---- Dependents -------------------------------------------------------------------------

namespace {

/// Keeps band `band`'s crossover between its neighbours once an operator
/// changed it: at least the band below, then (while a band above is in use)
/// at most the band above. Only the changed crossover moves; the corrections
/// do not count as a change at the next pass.
void keepCrossoverInOrder(ParSet& set, Param* p, int band, int count) {
    const bool changed = dependents::takeChanged(p);
    const bool stateChanged = p->stateChanged[kChangeMarkView] != 0;
    p->stateChanged[kChangeMarkView] = 0;
    if (!changed && !stateChanged)
        return;
    if (band > 0)
        rules::keepAtLeast(p, set.param(PARAM_NCME_Freq_band0 + band - 1));
    if (band < count - 1)
        rules::keepAtMost(p, set.param(PARAM_NCME_Freq_band0 + band + 1));
    dependents::takeChanged(p);
}

} // namespace

void updateDependentsPhaseAgcStereo(ParSet& set, Common& instance, ParamCursor& cursor) {
    PageRules rules{set, &instance};
    walkStretch(set, cursor, [&](Param* p, const Position& position) {
        rules.apply(p, position);
        switch (familyOf(position)) {
        case ID_NCME_SOUND:
            setColumns(p, 2); // the layout variant is always the first
            break;
        case ID_NCME_GATE:
            setColumns(p, 6);
            break;
        case PARAM_NCME_Freq_band0:
            keepCrossoverInOrder(set, p, position.band, rules.bands);
            break;
        default:
            break;
        }
    });
}
