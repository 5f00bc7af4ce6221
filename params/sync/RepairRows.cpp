// Group 5 (the repair pages and the processing start) in the synchronisation
// passes.
//
// Every saved value of the group is a plain copy of one processing setting:
// an atomic scalar of the instance or a field of a staged record. One table
// names, per id, where that setting is; pass D copies through it into the
// settings and pass C back, so a setting one direction reaches the other
// reaches too. The page rules (dehummer status and training switches,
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
#include "params/ViewSlots.h"
#include "params/definitions/RepairAndProcessingStartDefinitions.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

namespace {

constexpr int kGroup = 4;
constexpr const char* kWhere = "the repair pages";
constexpr auto kRelaxed = std::memory_order_relaxed;

using bindings::Binding;
#define INSTANCE LUMIVOX_INSTANCE_BINDING
#define STAGED LUMIVOX_STAGED_BINDING

constexpr Binding kBindings[] = {
    // Dehummer.
    STAGED(PARAM_pnr_on, pnr.enabled),
    STAGED(PARAM_pnr_diff, pnr.difference),
    INSTANCE(PARAM_pnr_after_declipper, pnrAfterDeclipper),
    STAGED(PARAM_pnr_min_multiplier, pnr.minMultiplier),
    STAGED(PARAM_pnr_avg_multiplier, pnr.avgMultiplier),
    STAGED(PARAM_pnr_sigma_multiplier, pnr.sigmaMultiplier),
    STAGED(PARAM_pnr_sigma_steepness, pnr.sigmaSteepness),
    STAGED(PARAM_pnr_analysis_min_median_position, pnr.minMedianPosition),
    STAGED(PARAM_pnr_analysis_ignore_lowest_values, pnr.ignoreLowest),
    STAGED(PARAM_pnr_analysis_ignore_highest_values, pnr.ignoreHighest),
    STAGED(PARAM_pnr_continuous_learning, pnr.continuousLearning),
    STAGED(PARAM_pnr_continuous_learning_time, pnr.learningTime),
    // Declipper.
    STAGED(PARAM_declipper_on, declipper.enabled),
    STAGED(PARAM_declipper_analog_input, declipper.analogInput),
    STAGED(PARAM_declipper_mp3, declipper.lossyInput),
    STAGED(PARAM_declipper_mp3_margin_samples, declipper.lossySamples),
    STAGED(PARAM_declipper_mp3_margin, declipper.lossyMargin),
    STAGED(PARAM_tilt_level_detection, declipper.tiltDetection),
    STAGED(PARAM_only_declip_if_tilt_found, declipper.onlyIfTiltFound),
    STAGED(PARAM_default_center_tilt, declipper.defaultTilt),
    STAGED(PARAM_tilt_minimum_level, declipper.tiltMin),
    STAGED(PARAM_tilt_maximum_level, declipper.tiltMax),
    STAGED(PARAM_tilt_maximum_motion, declipper.tiltMaxMotion),
    STAGED(PARAM_declipper_stepreduction, declipper.stepReduction),
    STAGED(PARAM_declipper_quality, declipper.quality),
    STAGED(PARAM_declipper_maxdistortion, declipper.maxDistortion),
    STAGED(PARAM_declipper_AllowAddDynamics_static, declipper.allowDynamicsStatic),
    STAGED(PARAM_declipper_AllowAddDynamics_dynamic, declipper.allowDynamicsDynamic),
    STAGED(PARAM_declipper_do_not_allow_peaks_to_become_lower, declipper.forceHigher),
    STAGED(PARAM_declipper_max_restored_peak, declipper.maxRestoredPeak),
    STAGED(PARAM_declipping_do_not_declip_if_not_needed_strength, declipper.minPeakIncrease),
    STAGED(PARAM_declipping_do_not_declip_if_not_needed_strength_more,
           declipper.minTextureIncrease),
    STAGED(PARAM_declip_margin_definitely, declipper.marginDefinitely),
    STAGED(PARAM_declip_margin_likely, declipper.marginLikely),
    STAGED(PARAM_dynamically_adjust_likely, declipper.dynamicLikely),
    STAGED(PARAM_declip_margin_maybe, declipper.marginMaybe),
    STAGED(PARAM_dynamically_adjust_maybe, declipper.dynamicMaybe),
    STAGED(PARAM_not_clipped_if_below, declipper.notClippedBelow),
    STAGED(PARAM_straight_line_margin, declipper.straightLineMargin),
    STAGED(PARAM_clipped_if_below_short_term_margin_on, declipper.shortTermMarginOn),
    STAGED(PARAM_clipped_if_below_short_term_margin, declipper.shortTermMargin),
    STAGED(PARAM_percentage_of_samples_in_history_to_remove, declipper.ignoreLoudestLong),
    STAGED(PARAM_percentage_of_samples_in_history_to_remove_short, declipper.ignoreLoudestShort),
    STAGED(PARAM_declip_if, declipper.declipIf),
    STAGED(PARAM_declip_if_long_margin, declipper.declipIfMargin),
    STAGED(PARAM_histogram_clipping_must_be_symmetrical, declipper.symmetricHistogram),
    STAGED(PARAM_veil_normal_downspeed_dB_ms, declipper.veilDownSpeed),
    STAGED(PARAM_veil_after_spike_downspeed_dB_ms, declipper.veilSpikeDownSpeed),
    STAGED(PARAM_veil_downspeed_reduction_time_ms, declipper.veilSpikeWidth),
    STAGED(PARAM_veil_margin, declipper.veilMargin),
    // Dequantizer.
    STAGED(PARAM_dequantizer_on, dequantizer.enabled),
    STAGED(PARAM_dequantizer_bits, dequantizer.bits),
    STAGED(PARAM_dequantizer_maximum_reduction_multiplier, dequantizer.maxReduction),
    STAGED(PARAM_dequantizer_reduction_start_multiplier, dequantizer.reductionStart),
    STAGED(PARAM_dequanter_stepreduction, dequantizer.stepReduction),
    STAGED(PARAM_dequanter_quality, dequantizer.quality),
    STAGED(PARAM_dequanter_sizes, dequantizer.blockSizes),
    // Delossifier and the spectral hole filler.
    STAGED(PARAM_DelossifierEnabled, deLossifier.enabled),
    STAGED(PARAM_Delossifier_PreringingKiller_Enabled, deLossifier.preringingKiller),
    STAGED(PARAM_Delossifier_PreringingKiller_Diff, deLossifier.difference),
    STAGED(PARAM_Delossifier_volume_effect_strength, deLossifier.strength),
    STAGED(PARAM_DelossifierTestLeftOnly, deLossifier.leftChannelOnly),
    STAGED(PARAM_Delossifier_SpectralHole_On, inputHighs.on),
    STAGED(PARAM_Delossifier_SpectralHole_Volume, inputHighs.strength),
    STAGED(PARAM_Delossifier_SpectralHole_Threshold, inputHighs.holeCapFactor),
    STAGED(PARAM_Delossifier_SpectralHole_SPECTRAL_detect_mp3, inputHighs.holeDetector),
    STAGED(PARAM_Delossifier_SpectralHole_Maximum_gap_size, inputHighs.holeBudget),
    STAGED(PARAM_Delossifier_SpectralHole_background_noise, inputHighs.holeThreshold),
    STAGED(PARAM_Delossifier_SpectralHole_start_at_freq_2, inputHighs.maximumWorkingAbove),
    STAGED(PARAM_Delossifier_SpectralHole_reconstruct_top_type, inputHighs.holeTopMode),
    STAGED(PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up, inputHighs.holeTopStep),
    STAGED(PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter,
           inputHighs.holeCountTrackOnly),
    STAGED(PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter_stronger,
           inputHighs.holeCountMinTop),
    STAGED(PARAM_Delossifier_SpectralHole_ShowHistograms, inputHighs.sortRingSpectra),
    // Dereverb, noise gate and FM hiss.
    STAGED(PARAM_DeReverb_Enabled, deReverb.enabled),
    STAGED(PARAM_DeReverb_Diff, deReverb.difference),
    STAGED(PARAM_DeReverb_reverb_level, deReverb.reverbLevel),
    STAGED(PARAM_DeReverb_reverb_6dBfade_ms, deReverb.dropTime),
    STAGED(PARAM_NoiseEnabled, noiseGate.enabled),
    STAGED(PARAM_NoiseDiff, noiseGate.hearRemoved),
    STAGED(PARAM_FmHiss_on, fmHiss.enabled),
    STAGED(PARAM_FmHiss_diff, fmHiss.difference),
    STAGED(PARAM_FmHiss_measure_median_pos, fmHiss.medianPosition),
    STAGED(PARAM_FmHiss_measure_max_multiplier, fmHiss.medianMultiplier),
    STAGED(PARAM_FmHiss_fm_reduce, fmHiss.reduction),
    STAGED(PARAM_FmHiss_fm_delay, fmHiss.history),
    STAGED(PARAM_FmHiss_fm_delay_median, fmHiss.historyMedian),
    // Levels: the post amplifier is the instance's output gain.
    INSTANCE(PARAM_PreAmp, preAmp),
    INSTANCE(PARAM_PostAmp, outputGain),
    INSTANCE(PARAM_PostAmpLimit, postAmpLimit),
};

#undef INSTANCE
#undef STAGED

const Binding* bindingOf(int id) {
    static const bindings::BindingIndex index = bindings::indexOf(kBindings);
    return bindings::find(kBindings, index, id);
}

double number(Param* p) {
    return paramNumberOr(p, 0.0);
}
double value(ParSet& set, int id) {
    return number(set.param(id));
}
bool availableAndOn(ParSet& set, int id) {
    return paramAvailableAndOn(set.param(id));
}
bool changed(Param* p) {
    return p != nullptr && p->takeChanged(kChangeMarkView);
}

void setShownAndVisible(Param* p, bool on) {
    p->setListed(on);
    p->setVisibleFlag(on);
}

/// Sets a float's display factor; a change marks every view.
void setDisplayFactor(Param* p, double factor) {
    auto* f = dynamic_cast<PFloat*>(p);
    const float v = static_cast<float>(factor);
    if (f == nullptr || f->unitFactor == v)
        return;
    f->unitFactor = v;
    f->markChanged(-1);
}

void setMaximum(Param* p, double maximum) {
    if (auto* f = dynamic_cast<PFloat*>(p))
        f->setMaximum(static_cast<float>(maximum));
}

/// Captions a band meter with its frequency (through the one caption rounding).
void captionBandMeter(Param* p, double hz) {
    if (auto* meter = dynamic_cast<PDisplayTwo*>(p))
        meter->setFrequencyCaption(hz);
}

/// Copies one saved value into its setting; false for an element without one.
bool copyRepairToModel(Param* p, Common& instance) {
    const Binding* b = bindingOf(p->id);
    if (b == nullptr || instance.processingSettings == nullptr)
        return false;
    double v = 0.0;
    if (!paramNumber(p, v))
        return false;
    b->set(instance, *instance.processingSettings, v);
    return true;
}

/// Copies one setting back into its element.
bool copyRepairToParam(Param* p, const Common& instance) {
    const Binding* b = bindingOf(p->id);
    if (b == nullptr || instance.processingSettings == nullptr)
        return false;
    setParamNumber(p, b->get(instance, *instance.processingSettings));
    return true;
}

/// The dehummer's state: the main chain's shared dehummer state of the
/// staged settings (none: no filter, no training).
DehummerState dehummerState(const ProcessingSettings* s) {
    return s != nullptr ? dehummerStateOf(s->pnr) : DehummerState{};
}

/// Which pass walks the group.
enum class Pass { ToModel, ToParams, Visibility };

/// What one walk carries from the row where it is read to the rows that use it.
struct Walk {
    ParSet& set;
    ProcessingSettings* settings; ///< the staged settings (null without an instance)
    Pass pass;
    DehummerState dehummer;
    bool firstChanged = false; ///< the first training switch reported a change
    bool first = false;        ///< and its value then
};

/// The second training switch: each switch's change flag was taken as it came
/// by; a change sets the training setting (the second wins) and both switches
/// to it. Whichever pass takes the flags first acts on them.
void applyTrainingPair(Walk& w, Param* second) {
    const bool secondChanged = changed(second);
    if (!w.firstChanged && !secondChanged) {
        // Settings to parameters: both switches show the block's state.
        if (w.pass == Pass::ToParams) {
            setParamNumber(w.set.param(PARAM_analysis_collect_data), w.dehummer.collecting);
            setParamNumber(second, w.dehummer.collecting);
        }
        return;
    }
    const bool training = trainingSettingOf(w.firstChanged, w.first, secondChanged,
                                            number(second) != 0.0, w.dehummer.collecting);
    if (w.settings != nullptr)
        w.settings->pnr.training.store(training ? 1 : 0, kRelaxed);
    w.dehummer.collecting = training;
    Param* first = w.set.param(PARAM_analysis_collect_data);
    setParamNumber(first, training);
    setParamNumber(second, training);
    // Our own writes are no operator's change.
    if (first != nullptr)
        first->takeChanged(kChangeMarkView);
    second->takeChanged(kChangeMarkView);
}

/// The page rules of element `p`, the same in every pass.
void applyPageRule(Walk& w, Param* p) {
    ParSet& set = w.set;
    const int id = p->id;
    if (id >= PARAM_NoiseGate_Band1 && id < PARAM_NoiseGate_Band1 + kNoiseGateBands) {
        const double total = value(set, PARAM_NoiseLevel);
        setDisplayFactor(p, noiseGateDisplayFactor(total));
        if (w.pass != Pass::ToParams && w.settings != nullptr)
            w.settings->noiseGate.threshold[id - PARAM_NoiseGate_Band1] =
                noiseGateThreshold(total, number(p));
        return;
    }
    if (id >= PARAM_NoiseGate_Label_Band1 && id < PARAM_NoiseGate_Label_Band1 + kNoiseGateBands) {
        setParamText(p, "");
        return;
    }
    if (id >= PARAM_NoiseGate_OutBar_Band1 && id < PARAM_NoiseGate_OutBar_Band1 + kNoiseGateBands) {
        if (w.settings != nullptr)
            captionBandMeter(
                p, w.settings->noiseGate.bandFrequency[id - PARAM_NoiseGate_OutBar_Band1]);
        return;
    }
    switch (id) {
    case NOSAVEPARAM_dehummer_status:
        setParamText(p, dehummerStatus(availableAndOn(set, PARAM_pnr_on), w.dehummer,
                                       value(set, PARAM_pnr_continuous_learning) != 0.0));
        break;
    case PARAM_analysis_collect_data:
        setShownAndVisible(p, !w.dehummer.filterUsable);
        w.firstChanged = changed(p);
        w.first = number(p) != 0.0;
        break;
    case PARAM_analysis_collect_data_add:
        setShownAndVisible(p, w.dehummer.filterUsable);
        applyTrainingPair(w, p);
        break;
    case PARAM_pnr_new_valid_data_available:
        p->setStoredState(0);
        break;
    case ID_OPEN_DEHUMMER_SPECTRA_0:
    case ID_OPEN_DEHUMMER_SPECTRA_1:
        p->setVisibleFlag(dehummerSpectraHeaderVisible(id, value(set, PARAM_pnr_after_declipper)));
        break;
    case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up:
        // The width every pass gives it, whatever the operating level.
        p->webBoxWidth = 100;
        [[fallthrough]];
    case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter:
    case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter_stronger:
        p->setVisibleFlag(
            topEndOptionsVisible(value(set, PARAM_Delossifier_SpectralHole_reconstruct_top_type)));
        break;
    case PARAM_PostAmpLimit: {
        const PostAmpState rule = postAmpRule(value(set, PARAM_PostAmp), number(p) != 0.0);
        if (!rule.limit && number(p) != 0.0)
            setParamNumber(p, 0.0);
        setMaximum(set.param(PARAM_PostAmp), rule.maximum);
        break;
    }
    default:
        break;
    }
}

} // namespace

void paramsToModelRepairAndProcessingStart(ParSet& set, Common& instance, ParamCursor& cursor) {
    Walk w{set, instance.processingSettings, Pass::ToModel,
           dehummerState(instance.processingSettings)};
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        copyRepairToModel(p, instance);
        applyPageRule(w, p);
        return RowStep::Next;
    });
}

void modelToParamsRepair(ParSet& set, Common& instance, ParamCursor& cursor) {
    Walk w{set, instance.processingSettings, Pass::ToParams,
           dehummerState(instance.processingSettings)};
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        copyRepairToParam(p, instance);
        applyPageRule(w, p);
        return RowStep::Next;
    });
}

void updateAvailabilityRepairAndProcessingStart(ParSet& set, Common&, ParamCursor& cursor) {
    stepOverGroup(set, cursor, kGroup, kWhere);
}

namespace {

struct LevelRow {
    std::int32_t id;
    std::int16_t level; ///< -1: a scope marker, passed over without a call
};

constexpr LevelRow kLevelRows[] = {
#define LUMIVOX_REPAIR_VISIBILITY_ROW(id, level) {id, level},
#include "params/sync/VisibilityRowsRepair.inc"
#undef LUMIVOX_REPAIR_VISIBILITY_ROW
};

constexpr std::uint16_t kRepairCategory = 8;

} // namespace

void applyLevelVisibilityRepair(ParSet& set, ParamCursor& cursor) {
    const std::size_t end = cursor.position() + static_cast<std::size_t>(set.groupLengths[kGroup]);
    if (end == cursor.position())
        return;
    ProcessingSettings* settings =
        set.instance != nullptr ? set.instance->processingSettings : nullptr;
    Walk w{set, settings, Pass::Visibility, dehummerState(settings)};
    for (const LevelRow& r : kLevelRows) {
        cursor.expect(r.id, kWhere);
        const std::size_t position = cursor.position();
        Param* p = cursor.take();
        if (r.level < 0)
            continue; // a scope marker keeps the flags its constructor gave it
        set.requiredLevels[position] = r.level;
        set.categoryBits[position] = kRepairCategory;
        p->updateVisibility(r.level, set.userLevel, kRepairCategory, set.viewMasks, set.editMasks);
        applyPageRule(w, p);
    }
    // The pages after the processing start are not listed yet: stepped over.
    const std::size_t rest = end - cursor.position();
    cursor.skip(rest);
    if (cursor.position() != end)
        throw WalkMisaligned(std::string(kWhere) + " run past the end of the tree");
}

void updateDependentsRepairAndProcessingStart(ParSet& set, Common&, ParamCursor& cursor) {
    stepOverGroup(set, cursor, kGroup, kWhere);
}
