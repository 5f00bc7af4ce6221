// Group 8 of the synchronisation passes: the highs (Rarovada Rezid and the
// highs exciter), bandpass, wideband compressor, side chain and old wideband
// compressor pages. The availability walk decides which settings act in the
// current state and shows the controls of the compressor type in use; the
// dependents walk keeps the same shown states, display factors and option
// labels in step with the settings they follow. Both walk the group's stretch
// by position through the shared group walk; the settings and visibility
// passes step over it until their rows exist.
//
// Threads: the commit's thread, under ParSet::settingsLock. Nothing here
// allocates; the processing is only read (the compressor's display record
// through its atomics).

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/DisplayParams.h"
#include "params/PEnum.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"
#include "params/ParamValues.h"
#include "params/StatusServices.h"
#include "params/ValueParam.h"
#include "params/ViewSlots.h"
#include "params/definitions/SharedRules.h"
#include "params/options/OptionTableExchange.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"
#include "params/sync/VisibilityPass.h"

#include <atomic>
#include <cstdint>

namespace {

constexpr int kGroup = 7; ///< index of group 8 in the walks

/// The stage limit the instance runs its chain with: it sets 99 and nothing
/// lowers it, so every stage it admits is admitted here too.
constexpr int kStageLimit = 99;
constexpr bool stageRuns(int stage) { return stage <= kStageLimit; }

/// The stage the highs exciter runs as for its place (0 before, 1 between,
/// 2 after the multibands).
constexpr int highsExciterStage(std::int32_t place) {
    return place == 0 ? 36 : place == 1 ? 44 : place == 2 ? 52 : 35;
}

/// Checks that the walk reaches the group on its first element.
void expectGroupStart(ParSet& set, ParamCursor& cursor) {
    if (set.groupLengths[kGroup] > 0)
        cursor.expect(ID_SUBLEVEL_HIGHSEFFECTS, "the highs, bass and clipper pages");
}

double value(ParSet& set, int id) { return paramNumberOr(set.param(id), 0.0); }
bool on(ParSet& set, int id) { return paramAvailableAndOn(set.param(id)); }
bool availableFlag(ParSet& set, int id) {
    const Param* p = set.param(id);
    return p != nullptr && p->available;
}
/// A float is active: available and not at one of its end texts.
bool active(ParSet& set, int id) {
    Param* p = set.param(id);
    return p != nullptr && p->available && rules::isInUse(p);
}
bool valueActive(ParSet& set, int id) { return rules::isInUse(set.param(id)); }

/// Whether the main chain's automatic choice runs the non-phase-linear
/// high-pass. The chain does not tell yet: it counts as the phase-linear one.
bool automaticHighpassIsNonLinear(const Common&) { return false; }

/// The shape compensations of the analog compressor, as its block last
/// computed them (1 without a chain or block).
float attackShapeCompensation(const Common& instance) {
    const ProcessingChain* chain = instance.mainChain;
    return chain != nullptr && chain->singlebandCompressor2 != nullptr
               ? chain->singlebandCompressor2->display.attackShapeCompensation.get()
               : 1.0f;
}
float releaseShapeCompensation(const Common& instance) {
    const ProcessingChain* chain = instance.mainChain;
    return chain != nullptr && chain->singlebandCompressor2 != nullptr
               ? chain->singlebandCompressor2->display.releaseShapeCompensation.get()
               : 1.0f;
}

/// The deprecated-setting rule: out of view at the factory default unless
/// deprecated settings are shown; `force` keeps it in view regardless.
void markDeprecated(ParSet& set, Param* p, bool force) {
    const bool shown = p->isShownByRule();
    const bool visible = p->isVisibleByRule();
    p->showOnlyIfChanged = !syncStateOf(set).showDeprecatedSettings;
    p->showAlways = force;
    p->notifyStateChange(shown, visible);
}

/// The relative dynamic speeds show what they make of the attack and
/// release times: a change of either time or of the adjustment re-sends them.
void resendLinkedSpeeds(ParSet& set) {
    for (int id : {PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast,
                   PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow})
        if (Param* p = set.param(id))
            dependents::fieldUpdate(p);
}

/// Takes the change marks of the adjustment and both times (each one, even
/// when an earlier one answered).
bool linkedSpeedsChanged(ParSet& set) {
    bool changed = dependents::takeChanged(
        set.param(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change));
    changed = dependents::takeChanged(set.param(PARAM_Singleband2_downspeed)) || changed;
    changed = dependents::takeChanged(set.param(PARAM_Singleband2_upspeed)) || changed;
    return changed;
}

/// The detection labels follow the compressor type; the value stays.
void chooseDetectionLabels(ParSet& set, Param* p) {
    if (auto* e = dynamic_cast<PEnum*>(p))
        exchangeOptionTable(*e, detectionTypeOptionsFor(
                                    static_cast<std::int32_t>(value(set, PARAM_Singleband2_Type12))));
}

/// The display factors of the wideband compressor's speeds: the maximum
/// speeds against their times, the release time and its hold against the
/// aggressiveness, the shapes by the compensation the block computes.
void applySpeedFactors(ParSet& set, const Common& instance, Param* p) {
    switch (p->id) {
    case PARAM_Singleband3_attackSpeedThreshold:
        rules::setDisplayFactor(
            p, rules::speedFactor(7500, value(set, PARAM_Singleband2_downspeed), 0.003));
        break;
    case PARAM_Singleband3_releaseSpeedThreshold:
        rules::setDisplayFactor(
            p, rules::speedFactor(1260, value(set, PARAM_Singleband2_upspeed), 0.0018));
        break;
    case PARAM_Singleband2_upspeed:
        rules::setDisplayFactor(p, rules::releaseFactor(1.0, value(set, PARAM_Singleband2_TotalMultiplier)));
        break;
    case PARAM_Singleband2_brake:
        rules::setDisplayFactor(
            p, 1.0 / rules::atLeast(value(set, PARAM_Singleband2_TotalMultiplier), 0.01));
        break;
    case PARAM_Singleband3_attackResistance:
        rules::setDisplayFactor(p, value(set, PARAM_Singleband3_attackResistance_AutoFix) != 0
                                       ? attackShapeCompensation(instance)
                                       : 1.0);
        break;
    case PARAM_Singleband3_releaseResistance:
        rules::setDisplayFactor(p, value(set, PARAM_Singleband3_releaseResistance_AutoFix) != 0
                                       ? releaseShapeCompensation(instance)
                                       : 1.0);
        break;
    default:
        break;
    }
}

bool in(double v, std::initializer_list<double> set) {
    for (double s : set)
        if (v == s)
            return true;
    return false;
}

/// Which shown state the compressor type gives an element of the wideband
/// compressor's pages: analog only, digital only, or none of the type's.
enum class TypeRow : std::uint8_t { Both, Analog, Digital };

TypeRow typeRowOf(int id) {
    switch (id) {
    case PARAM_Singleband3_symmetric_release_threshold_autopow2:
    case PARAM_Singleband3_threshold_stop:
    case PARAM_Singleband3_limit_speed:
    case PARAM_Singleband3_legacy_limiter:
    case PARAM_Singleband3_attackSpeedThreshold:
    case PARAM_Singleband3_peak_mode_attack_speedup:
    case PARAM_Singleband3_attackResistance_AutoFix:
    case PARAM_Singleband3_attackResistance:
    case PARAM_Singleband3_releaseSpeedThreshold:
    case PARAM_Singleband3_releaseResistance_AutoFix:
    case PARAM_Singleband3_releaseResistance:
    case PARAM_Singleband3_nonlinearRelease:
    case PARAM_Singleband3_gate_threshold_hard:
    case ID_OPEN_SINGLE3_DYNAMIC:
    case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change:
    case PARAM_Singleband3_feedback_pow2:
    case PARAM_Singleband3_lookahead:
    case PARAM_Singleband3_ratio_max:
    case PARAM_Singleband3_ratio_max_at:
    case PARAM_Singleband3_window:
    case PARAM_Singleband3_channel_linking:
    case PARAM_Singleband3_lowpass_filter_start:
        return TypeRow::Analog;
    case PARAM_Singleband2_limiter_attack_distortion:
    case PARAM_Singleband2_clip_release:
    case PARAM_Singleband2_attack_gamma:
    case PARAM_Singleband2_attack_compatibility_mode:
    case PARAM_Singleband2_brake:
    case PARAM_Singleband2_release_gamma:
    case PARAM_Singleband2_up_travel_factor:
    case PARAM_Singleband2_continuous_release:
    case PARAM_Singleband2_lookahead:
    case ID_OPEN_SINGLE_NONSTANDARDATTACK:
    case PARAM_Singleband2_fast_attack_on:
    case ID_OPEN_SINGLE_SPEEDS2A:
    case PARAM_Singleband2_dynamic_rise:
    case PARAM_Singleband2_constant_to_1:
        return TypeRow::Digital;
    default:
        return TypeRow::Both;
    }
}

/// What the shown states of the wideband compressor's pages follow, read as
/// the walk reaches them.
struct WidebandTerms {
    bool analog = true;
    double detection = 0;
    bool dynamicOn = false;
};

/// The shown state of wideband compressor element `p` beyond its type (the
/// detection type, the end texts of the speeds it refines, the switches it
/// belongs to); true for elements with no such condition.
bool widebandShown(ParSet& set, const WidebandTerms& w, int id) {
    const double d = w.detection;
    switch (id) {
    case PARAM_Singleband3_attackSpeedLetThrough:
    case PARAM_Singleband3_attack_oil_temperature_rise_speed:
        return w.analog && valueActive(set, PARAM_Singleband3_attackSpeedThreshold);
    case PARAM_Singleband3_releaseSpeedLetThrough:
    case PARAM_Singleband3_release_oil_temperature_rise_speed:
        return w.analog && valueActive(set, PARAM_Singleband3_releaseSpeedThreshold);
    case PARAM_Singleband3_max_gate_speed:
    case PARAM_Singleband3_gate_speed:
        return w.analog && (valueActive(set, PARAM_Singleband3_gate_threshold_hard) ||
                            valueActive(set, PARAM_Singleband2_gate));
    case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_fast:
    case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_slow:
    case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast:
    case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow:
        return w.dynamicOn;
    case PARAM_Singleband3_peak_mode:
        return w.analog && !in(d, {0, 7, 10});
    case PARAM_Singleband3_rms_size:
        return w.analog && in(d, {5, 6, 9});
    case PARAM_Singleband3_max_release_speedup:
        return w.analog && in(d, {8, 9, 10});
    case PARAM_Singleband3_covfefe:
    case PARAM_Singleband3_rms_allow_fast_s_db_band0:
        return w.analog && in(d, {5, 6});
    case PARAM_Singleband3_keep_sum_of_channels_constant: {
        // A separation that is not a number counts as below 1.
        const double separation = value(set, PARAM_Singleband2_channel_separation);
        return w.analog && (!(separation >= 1.0) ||
                            value(set, PARAM_Singleband3_channel_linking) < 32.0);
    }
    case PARAM_Singleband2_fast_attack_ratio:
    case PARAM_Singleband2_fast_enable_minimum_drop:
    case PARAM_Singleband2_fast_attack_faster:
    case PARAM_Singleband2_fast_release_faster:
        return !w.analog && value(set, PARAM_Singleband2_fast_attack_on) != 0;
    case PARAM_Singleband2_RMS_block_size:
        return !w.analog && d > 0;
    case PARAM_Singleband2_PEAK_base_value:
    case PARAM_Singleband2_PEAK_bass_sensitivity:
    case PARAM_Singleband2_PEAK_bass_pow:
        return !w.analog && d == 0;
    default:
        switch (typeRowOf(id)) {
        case TypeRow::Analog:
            return w.analog;
        case TypeRow::Digital:
            return !w.analog;
        case TypeRow::Both:
            return true;
        }
        return true;
    }
}

/// Whether `id` is shown only for one compressor type or one of its
/// conditions (the elements widebandShown decides).
bool hasWidebandShownRule(int id) {
    switch (id) {
    case PARAM_Singleband3_attackSpeedLetThrough:
    case PARAM_Singleband3_attack_oil_temperature_rise_speed:
    case PARAM_Singleband3_releaseSpeedLetThrough:
    case PARAM_Singleband3_release_oil_temperature_rise_speed:
    case PARAM_Singleband3_max_gate_speed:
    case PARAM_Singleband3_gate_speed:
    case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_fast:
    case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_slow:
    case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast:
    case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow:
    case PARAM_Singleband3_peak_mode:
    case PARAM_Singleband3_rms_size:
    case PARAM_Singleband3_max_release_speedup:
    case PARAM_Singleband3_covfefe:
    case PARAM_Singleband3_rms_allow_fast_s_db_band0:
    case PARAM_Singleband3_keep_sum_of_channels_constant:
    case PARAM_Singleband2_fast_attack_ratio:
    case PARAM_Singleband2_fast_enable_minimum_drop:
    case PARAM_Singleband2_fast_attack_faster:
    case PARAM_Singleband2_fast_release_faster:
    case PARAM_Singleband2_RMS_block_size:
    case PARAM_Singleband2_PEAK_base_value:
    case PARAM_Singleband2_PEAK_bass_sensitivity:
    case PARAM_Singleband2_PEAK_bass_pow:
        return true;
    default:
        return typeRowOf(id) != TypeRow::Both;
    }
}

/// The rules both walks apply alike to the wideband compressor's elements as
/// they reach them: the type's shown states, the detection labels, the
/// display factors, the gate kept at its hard stop, the relative speeds
/// re-sent after a change of the times they show.
void applyWidebandRow(ParSet& set, const Common& instance, WidebandTerms& w, Param* p) {
    const int id = p->id;
    if (id == PARAM_Singleband2_Type12)
        w.analog = value(set, id) == 2;
    if (id == PARAM_Singleband2_DetectionType) {
        chooseDetectionLabels(set, p);
        w.detection = value(set, id);
    }
    if (id == PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change)
        w.dynamicOn = w.analog && valueActive(set, id);
    if (id == PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast &&
        linkedSpeedsChanged(set))
        resendLinkedSpeeds(set);
    if (hasWidebandShownRule(id))
        dependents::setShownAndVisible(p, widebandShown(set, w, id));
    else if (id == ID_OPEN_SINGLE_TRADITIONAL)
        dependents::setShown(p, !w.analog);
    applySpeedFactors(set, instance, p);
    if (id == PARAM_Singleband2_gate)
        rules::keepAtLeast(p, set.param(PARAM_Singleband3_gate_threshold_hard));
}

} // namespace

// ---- Availability -----------------------------------------------------------------------

void updateAvailabilityHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    const bool hearAndDifference =
        instance.general.hearAndDifference.load(std::memory_order_relaxed) != 0;
    const std::int32_t hePlace =
        instance.processingSettings != nullptr ? instance.processingSettings->highsExciter.place : 0;
    const auto ah = [&] { return on(set, PARAM_hiyf_on); };
    const auto he = [&] { return on(set, PARAM_HE_on); };
    const auto bp = [&] { return on(set, PARAM_LowpassFilterEnabled); };
    const auto sb = [&] { return on(set, PARAM_Singleband2_on); };
    const auto highpassActive = [&] { return active(set, PARAM_HighpassFilterFrequency); };
    const auto rms = [&] { return on(set, PARAM_Singleband_AgcStyle); };
    // A few rules read elements that come later in the walk. Where such an
    // element's own availability is one of the terms known here, the rule
    // reads that term, so one walk settles every state (reading the flag
    // the previous walk left would take two).
    const auto gateActive = [&] {
        return sb() && (valueActive(set, PARAM_Singleband3_gate_threshold_hard) ||
                        valueActive(set, PARAM_Singleband2_gate));
    };
    const auto relativeSpeedsAvailable = [&] {
        return sb() && value(set, PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change) > 1.0;
    };
    const auto oldOn = [&] { return !sb() && value(set, PARAM_Singleband_on) != 0; };
    double mode = 0;
    bool lowpassOverridden = false;
    bool limiterActive = false;
    WidebandTerms w;

    walkGroup(set, cursor, kGroup, [&](Param* p) {
        const int id = p->id;
        if (p->type == TYPE_SUBLEVEL) {
            if (id == ID_SUBLEVEL_SINGLEBAND) {
                dependents::setShownAndVisible(p, !sb());
                markDeprecated(set, p, oldOn());
            }
            return RowStep::Next;
        }
        if (id == ID_BEGIN_PROCESSING_END || id == ID_BEGIN_AUDIO_END ||
            id == ID_BEGIN_AUDIOFM_END || id == ID_BEGIN_ALLSETTINGS_END)
            return RowStep::Next;
        bool a = true;
        switch (id) {
        // Rarovada Rezid
        case ID_SUBLEVEL_HIGHSEFFECTS:
        case ID_ALLBASSHIGHS_MAIN2:
            a = true;
            break;
        case PARAM_hiyf_on:
            a = stageRuns(34);
            break;
        case PARAM_hiyf_diff:
            a = ah() && hearAndDifference;
            break;
        case PARAM_hiyf_hear:
        case PARAM_HE_hear:
        case PARAM_Singleband2_hear:
            a = hearAndDifference;
            break;
        case PARAM_hiyf_highpass_detection_delossifier:
            a = ah() && on(set, PARAM_Delossifier_SpectralHole_On);
            dependents::setVisible(p, on(set, PARAM_Delossifier_SpectralHole_On));
            break;
        case PARAM_hiyf_highpass_detection_auto:
            a = ah() && !on(set, PARAM_hiyf_highpass_detection_delossifier);
            break;
        case PARAM_hiyf_shape_width:
        case PARAM_hiyf_shape_distance:
        case PARAM_hiyf_shape_collect_immediately:
            a = ah() && value(set, PARAM_hiyf_on_beta008_one_band) == 0;
            break;
        case ID_HIYF_MAIN:
        case PARAM_hiyf_before_mb:
        case PARAM_hiyf_volume:
        case ID_HIYF_FREQS:
        case ID_OPEN_HIYF_INSANE_SETTINGS:
        case ID_OPEN_HIYF_INSANE_SETTINGS_QUALITY:
        case ID_OPEN_HIYF_INSANE_SETTINGS_FILTERING:
        case ID_OPEN_HIYF_INSANE_SETTINGS_OTHER:
        case PARAM_hiyf_start_at_freq_2:
        case PARAM_hiyf_start_at_freq_1:
        case PARAM_hiyf_peak_distance_multiplier:
        case PARAM_hiyf_peak_distance_maximum:
        case PARAM_hiyf_x4:
        case PARAM_hiyf_on_beta008_one_band:
        case ID_HIYF_MAIN_INSPECTRUM:
        case INPUT_HIYF:
        case ID_HIYF_MAIN_OUTSPECTRUM:
        case OUTPUT_HIYF:
        case ID_HIYF_MAIN_GATE:
        case PARAM_hiyf_NoiseLevel:
            a = ah();
            break;
        // Highs exciter
        case ID_HE_MAIN:
            a = availableFlag(set, PARAM_HE_on);
            break;
        case PARAM_HE_on:
            a = stageRuns(highsExciterStage(hePlace));
            break;
        case PARAM_HE_diff:
            a = he() && hearAndDifference;
            break;
        case PARAM_HE_place:
        case PARAM_HE_effectStrength:
        case PARAM_HE_start_freq:
        case PARAM_HE_end_freq:
        case PARAM_HE_invert:
        case PARAM_HE_swap_channels:
        case PARAM_HE_percentage_of_peak:
        case PARAM_HE_percentage_of_adjustment:
        case PARAM_HE_use_climbing_offset:
        case PARAM_HE_oversample:
        case ID_OPEN_HE_INSANE_SETTINGS:
            a = he();
            break;
        // Bandpass
        case ID_SUBLEVEL_BANDPASS_METERBAR:
            a = true;
            break;
        case ID_OPEN_OUTPUT_GEN:
            a = availableFlag(set, PARAM_LowpassFilterEnabled);
            break;
        case PARAM_LowpassFilterEnabled:
            a = stageRuns(55);
            break;
        case PARAM_bandpass_hear:
            // Solo listening never reaches a settings file.
            p->setAvailable(hearAndDifference);
            p->setSaved(false);
            return RowStep::Next;
        case ID_BANDPASSMINI_HPF:
            p->setAvailable(bp());
            updateBandpassMini(set);
            if (auto* view = dynamic_cast<PBandpassMini*>(p))
                lowpassOverridden = view->isBandLimitInForce();
            return RowStep::Next;
        case ID_OPEN_OUTPUT_HI:
        case ID_OPEN_OUTPUT_HI_INSANE_SETTINGS:
        case PARAM_HighpassFilterFrequency:
        case ID_OPEN_OUTPUT_LOW:
        case ID_OPEN_OUTPUT_LOW_INSANE_SETTINGS:
        case PARAM_LowpassBeforeProcessing:
            a = bp();
            break;
        case PARAM_HighpassFilterPhaseLinearMode:
            p->setAvailable(highpassActive());
            mode = value(set, id);
            return RowStep::Next;
        case PARAM_HighpassFilter_non_phase_linear_order:
            a = highpassActive() && bp() &&
                (mode == 2 || (mode == 0 && automaticHighpassIsNonLinear(instance)));
            dependents::setVisible(p, mode != 1);
            break;
        case PARAM_highpass_precise_filter_2019:
            p->setAvailable(highpassActive() && bp() &&
                            (mode == 1 || (mode == 0 && !automaticHighpassIsNonLinear(instance))));
            markDeprecated(set, p, false);
            return RowStep::Next;
        case PARAM_highpass_in_side_chains:
            a = on(set, PARAM_highpass_precise_filter_2019);
            dependents::setVisible(p, mode != 2);
            break;
        case PARAM_highpass_sidechain_offset:
        case PARAM_highpass_sidechain_offset_bigstep:
            a = on(set, PARAM_highpass_in_side_chains);
            dependents::setVisible(p, mode != 2 && value(set, PARAM_highpass_in_side_chains) != 0);
            break;
        case PARAM_highpass_force_post_filter:
            a = highpassActive() && bp();
            break;
        case PARAM_highpass_force_post_filter_avoid_artifacts:
            a = on(set, PARAM_highpass_force_post_filter);
            dependents::setVisible(p, a);
            break;
        case PARAM_highpass_diff:
        case PARAM_lowpass_diff:
            a = bp() && hearAndDifference;
            break;
        case PARAM_LowpassFilterFrequency:
            a = bp() && !lowpassOverridden;
            break;
        case ID_Lowpass_Overridden_By_FM:
            a = bp() && lowpassOverridden;
            break;
        // Wideband compressor
        case ID_OPEN_SINGLE_GEN2:
            a = availableFlag(set, PARAM_Singleband2_on);
            break;
        case PARAM_Singleband2_on:
            a = stageRuns(58);
            break;
        case PARAM_Singleband2_diff:
            a = sb() && hearAndDifference;
            break;
        case PARAM_Singleband2_Type12:
        case PARAM_Singleband3_allow_SPEEDUP:
        case PARAM_Singleband3_symmetric_release_threshold_autopow2:
        case PARAM_Singleband3_attackResistance_AutoFix:
        case PARAM_Singleband3_releaseResistance_AutoFix:
            p->setAvailable(sb());
            applyWidebandRow(set, instance, w, p);
            markDeprecated(set, p, false);
            return RowStep::Next;
        case ID_Singleband2_OutBar:
            p->setAvailable(sb());
            dependents::setShownAndVisible(p, sb() && !w.analog);
            return RowStep::Next;
        case ID_Singleband_OutBar3:
            p->setAvailable(sb());
            dependents::setShownAndVisible(p, sb() && w.analog);
            return RowStep::Next;
        case PARAM_Singleband3_limit_speed:
        case PARAM_Singleband3_limit_before_compress:
        case PARAM_Singleband3_legacy_limiter:
            a = limiterActive;
            break;
        case PARAM_Singleband3_limit_speed_right:
            a = limiterActive && value(set, PARAM_Singleband3_legacy_limiter) != 1;
            dependents::setVisible(p, value(set, PARAM_Singleband3_legacy_limiter) != 1);
            p->setAvailable(a);
            return RowStep::Next;
        case PARAM_Singleband3_peak_mode_attack_speedup:
            a = sb() && value(set, PARAM_Singleband2_DetectionType) != 10;
            break;
        case PARAM_Singleband3_attackSpeedLetThrough:
        case PARAM_Singleband3_attack_oil_temperature_rise_speed:
            a = active(set, PARAM_Singleband3_attackSpeedThreshold);
            break;
        case PARAM_Singleband3_releaseSpeedLetThrough:
        case PARAM_Singleband3_release_oil_temperature_rise_speed:
            a = active(set, PARAM_Singleband3_releaseSpeedThreshold);
            break;
        case PARAM_Singleband2_attack_compatibility_mode:
            p->setAvailable(sb());
            applyWidebandRow(set, instance, w, p);
            p->translatable = false;
            p->setSaved(false);
            return RowStep::Next;
        case PARAM_Singleband3_max_gate_speed:
            // The RMS size (later in the walk) is available for detection
            // types 5, 6 and 9.
            a = sb() && in(value(set, PARAM_Singleband2_DetectionType), {5, 6, 9}) &&
                value(set, PARAM_Singleband3_rms_size) > 0 && gateActive();
            break;
        case PARAM_Singleband3_gate_speed:
            a = gateActive() && !on(set, PARAM_Singleband3_max_gate_speed);
            break;
        case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_fast:
            a = relativeSpeedsAvailable() &&
                valueActive(set, PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast);
            break;
        case PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_slow:
            a = relativeSpeedsAvailable() &&
                valueActive(set, PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow);
            break;
        case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast:
        case PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow:
            a = relativeSpeedsAvailable();
            break;
        case PARAM_Singleband3_peak_mode: {
            const double d = value(set, PARAM_Singleband2_DetectionType);
            a = sb() && !in(d, {0, 7, 10});
            break;
        }
        case PARAM_Singleband2_feedback:
            a = sb() && !on(set, PARAM_Singleband3_feedback_pow2);
            break;
        case PARAM_Singleband3_rms_size:
            a = sb() && in(value(set, PARAM_Singleband2_DetectionType), {5, 6, 9});
            break;
        case PARAM_Singleband3_ratio_progressive_UPDATED:
            p->setAvailable(true);
            dependents::setVisible(p, false);
            return RowStep::Next;
        case PARAM_Singleband3_ratio_max:
            a = sb() && (!on(set, PARAM_Singleband3_ratio_progressive) ||
                         value(set, PARAM_Singleband3_ratio_progressive_UPDATED) != 0);
            break;
        case PARAM_Singleband3_ratio_max_at:
            a = sb() && availableFlag(set, PARAM_Singleband3_ratio_max) &&
                !on(set, PARAM_Singleband3_ratio_progressive) &&
                value(set, PARAM_Singleband3_ratio_max) > value(set, PARAM_Singleband2_ratio);
            break;
        case PARAM_Singleband3_max_release_speedup:
            a = sb() && in(value(set, PARAM_Singleband2_DetectionType), {8, 9, 10});
            break;
        case PARAM_Singleband3_covfefe:
        case PARAM_Singleband3_rms_allow_fast_s_db_band0:
            a = sb() && in(value(set, PARAM_Singleband2_DetectionType), {5, 6});
            break;
        case PARAM_Singleband3_keep_sum_of_channels_constant:
            a = active(set, PARAM_Singleband2_channel_separation) ||
                active(set, PARAM_Singleband3_channel_linking);
            break;
        case PARAM_Singleband2_fast_attack_ratio:
        case PARAM_Singleband2_fast_enable_minimum_drop:
        case PARAM_Singleband2_fast_attack_faster:
        case PARAM_Singleband2_fast_release_faster:
            a = on(set, PARAM_Singleband2_fast_attack_on);
            break;
        case PARAM_Singleband2_RMS_block_size:
            a = sb() && value(set, PARAM_Singleband2_DetectionType) > 0;
            break;
        case PARAM_Singleband2_PEAK_base_value:
        case PARAM_Singleband2_PEAK_bass_sensitivity:
        case PARAM_Singleband2_PEAK_bass_pow:
            a = sb() && value(set, PARAM_Singleband2_DetectionType) == 0;
            break;
        case PARAM_Singleband2_peq:
            a = on(set, PARAM_Singleband2_peq_on);
            break;
        // Old wideband compressor
        case ID_OPEN_SINGLE_GEN:
            a = !sb(); // the switch's own availability, next in the walk
            break;
        case PARAM_Singleband_on:
            p->setAvailable(!sb());
            dependents::setVisible(p, !sb());
            markDeprecated(set, p, oldOn());
            return RowStep::Next;
        case PARAM_Singleband_diff:
            a = oldOn() && hearAndDifference;
            break;
        case ID_OPEN_SINGLE_STYLE:
        case PARAM_Singleband_AgcStyle:
        case ID_OPEN_SINGLE_AMP:
            a = oldOn();
            break;
        case ID_Singleband_OutBar2:
            a = oldOn();
            dependents::setShownAndVisible(p, !sb());
            break;
        case ID_OPEN_SINGLE_SPEEDS:
        case PARAM_Singleband_compr_maxvol:
        case PARAM_Singleband_compr_upspeed:
        case PARAM_Singleband_compr_downspeed:
        case PARAM_Singleband_compr_limiter:
            a = oldOn() && !rms();
            dependents::setVisible(p, value(set, PARAM_Singleband_AgcStyle) == 0);
            break;
        case ID_OPEN_SINGLE_AGCSPEEDS:
        case PARAM_Singleband_AgcStyle_target_level:
        case PARAM_singlebandFinalAgc_compr_upspeed:
        case PARAM_singlebandFinalAgc_compr_downspeed:
        case PARAM_Singleband_AgcStyle_remove_remaining_peaks_above:
            a = rms();
            dependents::setVisible(p, value(set, PARAM_Singleband_AgcStyle) != 0);
            break;
        default:
            // The rest of the wideband compressor and its side chain follow
            // its switch.
            a = sb();
            break;
        }
        p->setAvailable(a);
        if (id >= 0 && (hasWidebandShownRule(id) || id == PARAM_Singleband2_DetectionType ||
                        id == PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change ||
                        id == ID_OPEN_SINGLE_TRADITIONAL || id == PARAM_Singleband2_gate ||
                        id == PARAM_Singleband2_upspeed || id == PARAM_Singleband2_brake))
            applyWidebandRow(set, instance, w, p);
        if (id == PARAM_Singleband2_clip)
            limiterActive = active(set, PARAM_Singleband2_clip);
        return RowStep::Next;
    });
}

// ---- Dependents -------------------------------------------------------------------------

void updateDependentsHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    const bool sbOn = on(set, PARAM_Singleband_on);
    double mode = 0;
    WidebandTerms w;
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        const int id = p->id;
        switch (id) {
        case PARAM_hiyf_highpass_detection_delossifier:
            dependents::setVisible(p, on(set, PARAM_Delossifier_SpectralHole_On));
            break;
        case PARAM_hiyf_shape_width:
        case PARAM_hiyf_shape_distance:
        case PARAM_hiyf_start_at_freq_2:
        case PARAM_hiyf_start_at_freq_1:
            p->webBoxWidth = 100;
            break;
        case PARAM_hiyf_peak_distance_multiplier:
        case PARAM_hiyf_peak_distance_maximum:
            p->webBoxWidth = 35;
            break;
        case PARAM_HE_diff:
        case PARAM_HE_hear:
            p->webBoxWidth = 50;
            break;
        case PARAM_bandpass_hear:
            p->setSaved(false);
            break;
        case ID_BANDPASSMINI_HPF:
            updateBandpassMini(set);
            break;
        case PARAM_HighpassFilterPhaseLinearMode:
            mode = value(set, id);
            break;
        case PARAM_HighpassFilter_non_phase_linear_order:
            dependents::setVisible(p, mode != 1);
            break;
        case PARAM_highpass_precise_filter_2019:
            markDeprecated(set, p, false);
            break;
        case PARAM_highpass_in_side_chains:
            dependents::setVisible(p, mode != 2);
            break;
        case PARAM_highpass_sidechain_offset:
        case PARAM_highpass_sidechain_offset_bigstep:
            dependents::setVisible(p, mode != 2 && value(set, PARAM_highpass_in_side_chains) != 0);
            break;
        case PARAM_highpass_force_post_filter_avoid_artifacts:
            dependents::setVisible(p, on(set, PARAM_highpass_force_post_filter));
            break;
        // Wideband compressor
        case PARAM_Singleband2_Type12:
        case PARAM_Singleband3_allow_SPEEDUP:
        case PARAM_Singleband3_symmetric_release_threshold_autopow2:
        case PARAM_Singleband3_attackResistance_AutoFix:
        case PARAM_Singleband3_releaseResistance_AutoFix:
            applyWidebandRow(set, instance, w, p);
            markDeprecated(set, p, false);
            break;
        case ID_Singleband2_OutBar:
            dependents::setShownAndVisible(p, on(set, PARAM_Singleband2_on) && !w.analog);
            break;
        case ID_Singleband_OutBar3:
            dependents::setShownAndVisible(p, on(set, PARAM_Singleband2_on) && w.analog);
            break;
        case PARAM_Singleband3_limit_speed_right:
            dependents::setVisible(p, value(set, PARAM_Singleband3_legacy_limiter) != 1);
            break;
        case PARAM_Singleband2_attack_compatibility_mode:
            applyWidebandRow(set, instance, w, p);
            p->translatable = false;
            p->setSaved(false);
            break;
        case PARAM_Singleband3_ratio_progressive_UPDATED:
            dependents::setVisible(p, false);
            break;
        case PARAM_Singleband3_ratio_max: {
            applyWidebandRow(set, instance, w, p);
            // A changed maximum ratio while the progressive switch differs
            // from what was loaded marks the settings as updated.
            const bool changed = dependents::takeChanged(p);
            const bool stateChanged = takeViewFlag(p->stateChanged, kChangeMarkView);
            if (changed || stateChanged) {
                Param* progressive = set.param(PARAM_Singleband3_ratio_progressive);
                auto* b = dynamic_cast<ValueParam<bool>*>(progressive);
                if (b != nullptr && b->getValue(5) != b->getValue(2))
                    setParamNumber(set.param(PARAM_Singleband3_ratio_progressive_UPDATED), 1);
                dependents::takeChanged(p);
            }
            break;
        }
        // Old wideband compressor
        case ID_SUBLEVEL_SINGLEBAND:
            dependents::setShownAndVisible(p, !on(set, PARAM_Singleband2_on));
            markDeprecated(set, p, sbOn);
            break;
        case PARAM_Singleband_on:
            dependents::setVisible(p, !on(set, PARAM_Singleband2_on));
            markDeprecated(set, p, sbOn);
            break;
        case ID_Singleband_OutBar2:
            dependents::setShownAndVisible(p, !on(set, PARAM_Singleband2_on));
            break;
        case ID_OPEN_SINGLE_SPEEDS:
        case PARAM_Singleband_compr_maxvol:
        case PARAM_Singleband_compr_upspeed:
        case PARAM_Singleband_compr_downspeed:
        case PARAM_Singleband_compr_limiter:
            dependents::setVisible(p, value(set, PARAM_Singleband_AgcStyle) == 0);
            break;
        case ID_OPEN_SINGLE_AGCSPEEDS:
        case PARAM_Singleband_AgcStyle_target_level:
        case PARAM_singlebandFinalAgc_compr_upspeed:
        case PARAM_singlebandFinalAgc_compr_downspeed:
        case PARAM_Singleband_AgcStyle_remove_remaining_peaks_above:
            dependents::setVisible(p, value(set, PARAM_Singleband_AgcStyle) != 0);
            break;
        default:
            if (id >= 0 && (hasWidebandShownRule(id) || id == PARAM_Singleband2_DetectionType ||
                            id == PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change ||
                            id == ID_OPEN_SINGLE_TRADITIONAL || id == PARAM_Singleband2_gate ||
                            id == PARAM_Singleband2_upspeed || id == PARAM_Singleband2_brake))
                applyWidebandRow(set, instance, w, p);
            break;
        }
        return RowStep::Next;
    });
}

// ---- Passes whose rows come later -------------------------------------------------------

void paramsToModelHighsBassClippers(ParSet& set, Common&, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    stepOverGroup(set, cursor, kGroup, "the highs, bass and clipper pages");
}
void modelToParamsHighsBassClippers(ParSet& set, Common&, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    stepOverGroup(set, cursor, kGroup, "the highs, bass and clipper pages");
}
void applyLevelVisibilityHighsBassClippers(ParSet& set, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    stepOverGroup(set, cursor, kGroup, "the highs, bass and clipper pages");
}
