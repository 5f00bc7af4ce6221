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

/// Every walk of the group starts on its first element.
void expectGroupStart(ParSet& set, ParamCursor& cursor) {
    if (set.groupLengths[kGroup] > 0)
        cursor.expect(ID_OPEN_QKX_HOME_NAME, kWhere);
}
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
    // Quick Adjust: the instance's factors.
    INSTANCE(PARAM_QUICK_ExtraLoudness, quick.loudness),
    INSTANCE(PARAM_QUICK_Aggressiveness, quick.speed),
    INSTANCE(PARAM_QUICK_Density, quick.density),
    INSTANCE(PARAM_QUICK_Bass_Density, quick.lowsDensity),
    INSTANCE(PARAM_QUICK_Bass_BandMix, quick.lowsGain),
    INSTANCE(PARAM_QUICK_BIYF, quick.deepBass),
    INSTANCE(PARAM_QUICK_BB, quick.bassHarmonics),
    INSTANCE(PARAM_QUICK_Mids_Density, quick.midsDensity),
    INSTANCE(PARAM_QUICK_Mids_BandMix, quick.midsGain),
    INSTANCE(PARAM_QUICK_Presence_Density, quick.presenceDensity),
    INSTANCE(PARAM_QUICK_Presence_BandMix, quick.presenceGain),
    INSTANCE(PARAM_QUICK_Highs_Density, quick.highsDensity),
    INSTANCE(PARAM_QUICK_Highs_BandMix, quick.highsGain),
    // Speech detection.
    STAGED(PARAM_VoiceDetection_On, voiceDetection.enabled),
    STAGED(PARAM_VoiceDetection_VoiceMonoOn, voiceDetection.monoCheck),
    STAGED(PARAM_VoiceDetection_mono_adjust_time_seconds, voiceDetection.monoAdjustTime),
    STAGED(PARAM_VoiceDetection_stereo_voice_below, voiceDetection.stereoVoiceBelow),
    STAGED(PARAM_VoiceDetection_stereo_music_above, voiceDetection.stereoMusicAbove),
    STAGED(PARAM_VoiceDetection_VoiceSibilanceOn, voiceDetection.anticorrelationCheck),
    STAGED(PARAM_VoiceDetection_VoiceVowelsStart, voiceDetection.vowelsStart),
    STAGED(PARAM_VoiceDetection_VoiceVowelsStop, voiceDetection.vowelsStop),
    STAGED(PARAM_VoiceDetection_VoiceSiliblesStart, voiceDetection.sibilancesStart),
    STAGED(PARAM_VoiceDetection_VoiceSiliblesStop, voiceDetection.sibilancesStop),
    STAGED(PARAM_VoiceDetection_time_to_move_top_sliders_seconds,
           voiceDetection.anticorrelationAdjustTime),
    STAGED(PARAM_VoiceDetection_threshold_vocals, voiceDetection.vowelsThreshold),
    STAGED(PARAM_VoiceDetection_threshold_sillables, voiceDetection.sibilancesThreshold),
    STAGED(PARAM_VoiceDetection_sil_multiplier, voiceDetection.sibilanceMultiplier),
    STAGED(PARAM_VoiceDetection_voice_threshold, voiceDetection.speechThreshold),
    STAGED(PARAM_VoiceDetection_music_threshold, voiceDetection.musicThreshold),
    STAGED(PARAM_VoiceDetection_voice_decided_speed_seconds, voiceDetection.resultAdjustTime),
    // The Hear switches: their places in the hear record (never saved or loaded).
    STAGED(PARAM_pnr_hear, hear.flags[0]),
    STAGED(PARAM_declipper_Hear, hear.flags[1]),
    STAGED(PARAM_dequantizer_Hear, hear.flags[2]),
    STAGED(PARAM_Delossifier_PreringingKiller_Hear, hear.flags[3]),
    STAGED(PARAM_Delossifier_SpectralHole_Hear, hear.flags[4]),
    STAGED(PARAM_NoiseHear, hear.flags[7]),
    STAGED(PARAM_NATURALDYNAMICS_Hear, hear.flags[14]),
    // Natural Dynamics: the multiband record's switches, band count and layout.
    STAGED(PARAM_NATURALDYNAMICS_On, ndMultiband.enabled),
    STAGED(PARAM_NATURALDYNAMICS_Diff, ndMultiband.difference),
    STAGED(PARAM_NATURALDYNAMICS_Freq_band0, ndMultiband.crossoverFrequencies[0]),
    STAGED(PARAM_NATURALDYNAMICS_Freq_band1, ndMultiband.crossoverFrequencies[1]),
    STAGED(PARAM_NATURALDYNAMICS_Freq_band2, ndMultiband.crossoverFrequencies[2]),
    STAGED(PARAM_NATURALDYNAMICS_Freq_band3, ndMultiband.crossoverFrequencies[3]),
    STAGED(PARAM_NATURALDYNAMICS_Freq_band4, ndMultiband.crossoverFrequencies[4]),
    STAGED(PARAM_NATURALDYNAMICS_Freq_band5, ndMultiband.crossoverFrequencies[5]),
    STAGED(PARAM_NATURALDYNAMICS_Freq_band6, ndMultiband.crossoverFrequencies[6]),
    STAGED(PARAM_NATURALDYNAMICS_Freq_band7, ndMultiband.crossoverFrequencies[7]),
    STAGED(PARAM_NATURALDYNAMICS_Freq_band8, ndMultiband.crossoverFrequencies[8]),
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
    return bindings::copyToModel(bindingOf(p->id), p, instance);
}

/// Copies one setting back into its element.
bool copyRepairToParam(Param* p, const Common& instance) {
    return bindings::copyToParam(bindingOf(p->id), p, instance);
}

/// The dehummer's state: the main chain's shared dehummer state of the
/// staged settings (none: no filter, no training).
DehummerState dehummerState(const ProcessingSettings* s) {
    return s != nullptr ? dehummerStateOf(s->pnr) : DehummerState{};
}

/// Which pass walks the group.
enum class Pass { ToModel, ToParams, Visibility, Availability, Dependents };

/// What one walk carries from the row where it is read to the rows that use it.
struct Walk {
    ParSet& set;
    ProcessingSettings* settings; ///< the staged settings (null without an instance)
    Pass pass;
    DehummerState dehummer;
    Common* instance = nullptr;
    bool firstChanged = false; ///< the first training switch reported a change
    bool first = false;        ///< and its value then
    int bands = kNdBands;      ///< the Natural Dynamics band count, read at its element
};

/// Whether a float with end texts stands away from them (the band freedoms
/// follow the coupling this way).
bool awayFromEnds(Param* p) {
    auto* f = dynamic_cast<PFloat*>(p);
    if (f == nullptr)
        return false;
    const float v = static_cast<float>(number(p));
    if (f->lowEndText != nullptr && !(v > f->lowEndValue))
        return false;
    if (f->highEndText != nullptr && !(v < f->highEndValue))
        return false;
    return true;
}

/// The band of a per-band Natural Dynamics element (-1: none) and whether
/// it is a right slope (shown only towards a band in use).
struct NdBandElement {
    int band = -1;
    bool rightSlope = false;
    bool flatTop = false;
};

NdBandElement ndBandElementOf(int id) {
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
    for (int base : kFamilies)
        if (id >= base && id < base + kNdBands)
            e.band = id - base;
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

/// Elements of later groups the rules read: their ids, looked up by name
/// once (none while their pages are not built: they read as off).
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
    kLaterGroupElements
};

Param* laterGroupParam(ParSet& set, LaterGroupElement e) {
    static const char* const kNames[kLaterGroupElements] = {
        "PARAM_multiband3_on",     "PARAM_multiband5_on",
        "PARAM_LoudnessOn",        "PARAM_biyf1_on",
        "PARAM_biyf2_on",          "PARAM_biyf_equalizer_on",
        "PARAM_BassBoost_Enabled", "PARAM_PhaseRotator_Enabled",
        "PARAM_DualbandEnabled",   "PARAM_LowpassFilterEnabled",
        "PARAM_Singleband2_on",    "LOCK_BB_VISIBLE"};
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
    const bool both =
        paramAvailableAndOn(set.param(first)) && paramAvailableAndOn(set.param(second));
    const Common::QuickAdjust& q = instance.quick;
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
    for (auto& record : s.quickBands)
        for (int k = 0; k < 10; ++k)
            record[k] = both ? std::sqrt(std::max(values[k], 0.0f)) : values[k];
    for (float& f : s.quickDeepBass)
        f = q.deepBass.load(kRelaxed);
    for (float& f : s.quickBassHarmonics)
        f = q.bassHarmonics.load(kRelaxed);
}

/// The width the web page reserves for the Natural Dynamics band tables' headers.
constexpr std::int32_t kNdBandHeaderWidth = 54;

/// An edited Natural Dynamics band frequency stays between its neighbours in use.
void keepNdBandInOrder(ParSet& set, Param* p, int band, int bands) {
    rules::keepBandInOrder(
        p, band > 0 ? set.param(PARAM_NATURALDYNAMICS_Freq_band0 + band - 1) : nullptr,
        band < bands - 1 ? set.param(PARAM_NATURALDYNAMICS_Freq_band0 + band + 1) : nullptr);
}

/// The Natural Dynamics page rules: band visibility by the band count, the
/// graph, the freedoms and the flat response; true when `p` was one of them.
bool applyNaturalDynamicsRule(Walk& w, Param* p) {
    ParSet& set = w.set;
    const int id = p->id;
    const NdBandElement e = ndBandElementOf(id);
    if (e.band >= 0) {
        bool visible = ndBandVisible(e.rightSlope ? e.band + 1 : e.band, w.bands);
        if (e.flatTop)
            visible = visible && availableAndOn(set, PARAM_NATURALDYNAMICS_wavessquared);
        p->setVisibleFlag(visible);
        if (w.pass == Pass::Dependents && id - e.band == PARAM_NATURALDYNAMICS_Freq_band0)
            keepNdBandInOrder(set, p, e.band, w.bands);
        return true;
    }
    switch (id) {
    case ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST:
    case ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST_DETECTION:
    case ID_OPEN_NATURALDYNAMICS_OVERVIEW_FILTER:
    case ID_OPEN_NATURALDYNAMICS_OVERVIEW_SMOOTH:
    case ID_NATURALDYNAMICS_MAIN_BANDS_DETECTION:
    case ID_OPEN_NATURALDYNAMICS_TRADITIONAL:
        // The band tables' headers: the width the web page reserves for them,
        // and the strength table's two columns.
        if (auto* header = dynamic_cast<PHr*>(p)) {
            header->reservedWidth = kNdBandHeaderWidth;
            if (id == ID_OPEN_NATURALDYNAMICS_OVERVIEW_FIRST)
                header->span = 2;
        }
        return true;
    case PARAM_NATURALDYNAMICS_compensate_for_band_distance:
        if (w.pass == Pass::Availability || w.pass == Pass::Dependents)
            applyDeprecatedRule(set, p);
        return true;
    case PARAM_NATURALDYNAMICS_Bands:
        // A change of the band count asks its question first.
        if (auto* bands = dynamic_cast<ValueParam<int>*>(p))
            bands->popupId = PARAM_WARNING_NDBANDS;
        if (w.pass == Pass::ToParams && w.settings != nullptr) {
            w.bands = ndBandCount(w.settings->ndMultiband.bandCount);
            setParamNumber(p, w.bands);
            return true;
        }
        w.bands = ndBandCount(number(p));
        if (w.pass == Pass::ToModel && w.settings != nullptr)
            w.settings->ndMultiband.bandCount = w.bands;
        return true;
    case LOCK_NATURALDYNAMICS_BANDS:
        setParamNumber(p, ndBandLockValue(value(set, PARAM_NATURALDYNAMICS_Bands)));
        return true;
    case ID_NATURALDYNAMICS_GRAPH:
        p->setVisibleFlag(ndGraphVisible(w.bands));
        return true;
    case PARAM_NATURALDYNAMICS_loosen_lowest:
    case PARAM_NATURALDYNAMICS_loosen_highest:
        p->setVisibleFlag(awayFromEnds(set.param(PARAM_NATURALDYNAMICS_band_coupling)));
        return true;
    case PARAM_NATURALDYNAMICS_flat_frequency_response:
        p->setVisibleFlag(value(set, PARAM_NATURALDYNAMICS_wavessquared) == 0.0);
        return true;
    case PARAM_NATURALDYNAMICS_On:
        // The widths every pass gives, whatever the operating level.
        p->webBoxWidth = 100;
        return true;
    case PARAM_NATURALDYNAMICS_Diff:
    case PARAM_NATURALDYNAMICS_Hear:
        p->webBoxWidth = 50;
        return true;
    default:
        return false;
    }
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
    if (applyNaturalDynamicsRule(w, p))
        return;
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
    case ID_OPEN_SPEECHDETECTION_OUT3:
        p->setVisibleFlag(availableAndOn(set, PARAM_VoiceDetection_On));
        break;
    case PARAM_itu1770_Display:
        // The meter runs with the CPU-heavy displays; this switch only shows it.
        if (w.instance != nullptr && w.pass != Pass::ToParams)
            w.instance->loudnessOn.store(value(set, OUTPUT_FM_RF_On) != 0.0, kRelaxed);
        break;
    case PARAM_QUICK_BB:
        // Shown with the bass boost's pages, while the lock lets them be seen.
        if (w.pass == Pass::Availability || w.pass == Pass::Dependents)
            dependents::setShown(p, number(laterGroupParam(set, kBassBoostVisible)) != 0.0 &&
                                        set.passwordLockApplied != 0);
        break;
    case PARAM_QUICK_Highs_BandMix:
        if (w.instance != nullptr && w.settings != nullptr && w.pass != Pass::ToParams)
            handOverQuickAdjust(set, *w.instance, *w.settings);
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
    expectGroupStart(set, cursor);
    Walk w{set, instance.processingSettings, Pass::ToModel,
           dehummerState(instance.processingSettings), &instance};
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        copyRepairToModel(p, instance);
        applyPageRule(w, p);
        return RowStep::Next;
    });
}

void modelToParamsRepair(ParSet& set, Common& instance, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    Walk w{set, instance.processingSettings, Pass::ToParams,
           dehummerState(instance.processingSettings), &instance};
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        copyRepairToParam(p, instance);
        applyPageRule(w, p);
        return RowStep::Next;
    });
}

namespace {

/// What the availability rules read as the walk goes.
class AvailabilityRules {
public:
    AvailabilityRules(ParSet& set, Common& instance) : set_(set), instance_(instance) {
        hear_ = instance.general.hearAndDifference.load(kRelaxed) != 0;
        blockSize_ = static_cast<int>(std::lround(value(set, PARAM_QualityLatency_BlockSize)));
        const DehummerState d = dehummerState(instance.processingSettings);
        filterReady_ = d.filterUsable;
        trainedFilter_ = instance.processingSettings != nullptr &&
                         instance.processingSettings->pnr.ready.load(kRelaxed) != 0;
        Param* heavy = set.param(PARAM_block_heavy_processing);
        heavyBlocked_ = heavy != nullptr && heavy->available && number(heavy) >= 3.0;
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
        call = true;
        const int id = p->id;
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
        switch (id) {
        // Pages take no call.
        case ID_SUBLEVEL_TOP1:
        case ID_SUBLEVEL_PNR:
        case ID_SUBLEVEL_DECLIPPER:
        case ID_SUBLEVEL_DECLIPPER_TYPE:
        case ID_SUBLEVEL_DECLIPPER_RESTORATION:
        case ID_SUBLEVEL_DECLIPPER_DETECTION:
        case ID_SUBLEVEL_DECLIPPER_VEIL:
        case ID_SUBLEVEL_DECLIPPER_DISPLAY:
        case ID_SUBLEVEL_DECLIPPER_DISPLAY_R:
        case ID_SUBLEVEL_DECLIPPER_DISPLAY_LV:
        case ID_SUBLEVEL_DEQUANTIZER:
        case ID_SUBLEVEL_DELOSSIFIER:
        case ID_SUBLEVEL_DEREVERB:
        case ID_SUBLEVEL_NOISE:
        case ID_SUBLEVEL_TOP2:
        case ID_SUBLEVEL_VOICEDETECTION:
        case ID_SUBLEVEL_NATURALYDYNAMICS3:
        case ID_SUBLEVEL_NATURALYDYNAMICS_FIRST:
        case ID_SUBLEVEL_NATURALDYNAMICS_FIRST_DETECTION:
        case ID_SUBLEVEL_NATURALYDYNAMICS_FILTER:
        case ID_SUBLEVEL_NATURALYDYNAMICS_SMOOTH:
        case ID_SUBLEVEL_NATURALDYNAMICS_BANDS3:
        case ID_SUBLEVEL_NATURALDYNAMICS_DETECTION:
        case ID_SUBLEVEL_NATURALDYNAMICS_TRADITIONAL:
            call = false;
            return false;
        // Notices and overview.
        case ID_OPEN_QKX_LOW_LATENCY_MODE:
        case ID_OPEN_QKX_LOW_LATENCY_MODE_GLITCHES:
        case ID_OPEN_QKX_HOME_NAME_ENABLEDISABLE:
            return false;
        case PARAM_DCWAVE_IN:
        case PARAM_DCWAVE_VEIL:
        case PARAM_DCWAVE_OUT:
            return onNow(PARAM_declipper_on);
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
        // Dehummer.
        case PARAM_pnr_on:
            return true;
        case ID_OPEN_PNR_SOUND:
        case ID_OPEN_PNR_LEARNING:
        case ID_OPEN_PNR_FILTERING:
        case NOSAVEPARAM_dehummer_status:
        case ID_OPEN_PNR_CONTINUOUS:
        case PARAM_pnr_continuous_learning:
        case PARAM_pnr_new_valid_data_available:
            return dehummer_;
        case PARAM_pnr_diff:
            return filterReady_ && dehummer_ && hear_;
        case PARAM_pnr_hear:
        case PARAM_declipper_Hear:
        case PARAM_dequantizer_Hear:
        case PARAM_Delossifier_PreringingKiller_Hear:
        case PARAM_Delossifier_SpectralHole_Hear:
        case PARAM_NoiseHear:
        case PARAM_NATURALDYNAMICS_Hear:
            return hear_;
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
            return !onNow(PARAM_pnr_continuous_learning) && dehummer_;
        case PARAM_PNR_RESET:
            return trainedFilter_;
        case PARAM_pnr_continuous_learning_time:
            return onNow(PARAM_pnr_continuous_learning);
        // Declipper.
        case PARAM_declipper_on:
            return true;
        case ID_OPEN_DECLIPMAIN:
            return flagNow(PARAM_declipper_on);
        case PARAM_declipper_mp3_margin_samples:
        case ID_OPEN_DECLIPANALOG_MORE:
            return mp3_;
        case PARAM_declipper_mp3_margin:
            return mp3_ && value(set_, PARAM_declipper_mp3_margin_samples) > 0.0;
        case PARAM_only_declip_if_tilt_found:
        case PARAM_default_center_tilt:
        case PARAM_tilt_minimum_level:
        case PARAM_tilt_maximum_level:
        case PARAM_tilt_maximum_motion:
            return tilt_;
        case ID_OPEN_DECLIPTILTDISPLAY: {
            Param* t = set_.param(PARAM_tilt_level_detection);
            return t != nullptr && t->available;
        }
        case PARAM_declip_if_long_margin:
            return declipper_ && value(set_, PARAM_declip_if) == 4.0;
        case ID_OPEN_DECLIPPER_DISPLAY_IN_LEFT:
        case ID_OPEN_DECLIPPER_DISPLAY_OUT_LEFT:
            return true;
        // Dequantizer.
        case PARAM_dequantizer_on:
            return true;
        // Delossifier.
        case ID_OPEN_DELOSSIFIERMAIN0:
        case ID_OPEN_DELOSSIFIERMAIN:
        case ID_OPEN_DELOSSIFIERDETECT:
            return true;
        case PARAM_DelossifierEnabled:
            return true;
        case ID_OPEN_DELOSSIFIER_PRERINGING:
        case ID_OPEN_DELOSSIFIER_PRERINGING_SETTINGS:
            return delossifier_;
        case PARAM_Delossifier_PreringingKiller_Enabled:
            return delossifier_ && blockSize_ >= 12;
        case PARAM_Delossifier_PreringingKiller_Diff:
            return preringing_ && hear_;
        case PARAM_Delossifier_volume_effect_strength:
        case PARAM_DelossifierTestLeftOnly:
            return preringing_;
        case ID_OPEN_DELOSSIFIERSPECTRAL:
        case ID_OPEN_DELOSSIFIERSPECTRAL_SETTINGS:
            return flagNow(PARAM_Delossifier_SpectralHole_On);
        case PARAM_Delossifier_SpectralHole_On:
            return delossifier_ && blockSize_ >= 11 && !heavyBlocked_;
        case PARAM_Delossifier_SpectralHole_Diff:
            return false;
        case PARAM_Delossifier_SpectralHole_SPECTRAL_detect_mp3_VIEW:
            return onNow(PARAM_Delossifier_SpectralHole_SPECTRAL_detect_mp3);
        case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up: {
            Param* t = set_.param(PARAM_Delossifier_SpectralHole_reconstruct_top_type);
            return t != nullptr && t->available && topType() == 1;
        }
        case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter:
            return slowRise_ &&
                   !onNow(
                       PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter_stronger);
        case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up_flutter_stronger:
            return slowRise_;
        case PARAM_Delossifier_SpectralHole_reconstruct_top_part: {
            Param* t = set_.param(PARAM_Delossifier_SpectralHole_reconstruct_top_nearby);
            return t != nullptr && t->available && number(t) == 0.0 && holeFiller_;
        }
        // Dereverb, noise gate, FM hiss.
        case ID_OPEN_DEREVERB_MAIN:
            return flagNow(PARAM_DeReverb_Enabled);
        case PARAM_DeReverb_Enabled:
        case ID_OPEN_NOISEGATEMAIN:
        case PARAM_NoiseEnabled:
        case ID_OPEN_FMNOISE:
        case PARAM_FmHiss_on:
        case ID_OPEN_FMNOISE_METERBAR:
            return true;
        case PARAM_DeReverb_Diff:
            return dereverb_ && hear_;
        case PARAM_DeReverb_reverb_level:
        case PARAM_DeReverb_reverb_6dBfade_ms:
            return dereverb_;
        case PARAM_NoiseDiff:
            return gate_ && hear_;
        case ID_OPEN_NOISEGATELEVELS:
        case ID_OPEN_NOISEGATE_SETTINGS:
        case PARAM_NoiseLevel:
        case ID_OPEN_NOISEGATELEVELBAND_BAND:
        case ID_OPEN_NOISEGATELEVELBAND:
            return gate_;
        case ID_OPEN_FMHISSMAIN:
            return onNow(PARAM_FmHiss_on);
        // Processing start.
        case PARAM_QUICK_ExtraLoudness:
            return loudnessDrive_;
        case PARAM_QUICK_Aggressiveness:
        case PARAM_QUICK_Density:
        case PARAM_QUICK_Bass_Density:
        case PARAM_QUICK_Bass_BandMix:
        case PARAM_QUICK_Mids_Density:
        case PARAM_QUICK_Mids_BandMix:
        case PARAM_QUICK_Presence_Density:
        case PARAM_QUICK_Presence_BandMix:
        case PARAM_QUICK_Highs_Density:
        case PARAM_QUICK_Highs_BandMix:
            return multiband_;
        case PARAM_QUICK_BIYF:
            return deepBass_;
        case PARAM_QUICK_BB:
            return bassBoost_;
        case ID_r128_normal_level:
        case ID_r128_normal_level_400ms:
        case ID_r128_normal_level_3s:
        case ID_r128_normal_level_10s:
        case ID_r128_normal_level_30s:
        case ID_r128_normal_level_400m_3s:
        case ID_r128_normal_level_DBS:
            return instance_.loudnessOn.load(kRelaxed);
        case ID_OPEN_PR_GEN_2:
            return flagOf(laterGroupParam(set_, kPhaseRotatorOn));
        case ID_OPEN_AGC_2:
            return flagOf(laterGroupParam(set_, kAgcOn));
        case ID_OPEN_OUTPUT_GEN_2:
            return flagOf(laterGroupParam(set_, kLowpassOn));
        case ID_OPEN_SINGLE_GEN2_2:
            return flagOf(laterGroupParam(set_, kSinglebandOn));
        // Speech detection.
        case PARAM_VoiceDetection_On:
        case ID_VOICEDETECTION_MAIN:
        case ID_SUBLEVEL_DYNAMICS:
        case ID_OPEN_SPEECHDETECTION_OUT3:
            return true;
        case ID_VoiceDetection_decision_is_voice:
        case ID_VOICEDETECTION_VOICE_STEREO:
        case PARAM_VoiceDetection_VoiceMonoOn:
        case ID_SPEECHDETECTION_MONO_SETTINGS:
        case ID_VOICEDETECTION_VOICE_SIBILANCE:
        case ID_VOICEDETECTION_VOICE_SIBILANCE_SETTINGS:
        case PARAM_VoiceDetection_VoiceSibilanceOn:
        case ID_VOICEDETECTION_EFFECTS:
            return voice_;
        case ID_VoiceDetection_voice_stereo_is_music:
        case PARAM_VoiceDetection_mono_adjust_time_seconds:
        case PARAM_VoiceDetection_stereo_voice_below:
        case PARAM_VoiceDetection_stereo_music_above:
            return monoVoice_;
        // Natural Dynamics.
        case ID_SUBLEVEL_NATURALYDYNAMICS3_SUB:
        case ID_OPEN_NATURALDYNAMICS_Compatibility:
        case ID_OPEN_NATURALDYNAMICS_BAND_INTERACTIONS:
            return onNow(PARAM_NATURALDYNAMICS_On);
        case ID_NATURALDYNAMICS_MAIN:
            return flagNow(PARAM_NATURALDYNAMICS_On);
        case PARAM_NATURALDYNAMICS_On:
        case ID_OPEN_NATURALDYNAMICS_OVERVIEW_BANDS:
            return true;
        case PARAM_NATURALDYNAMICS_Diff:
            return dynamics_ && hear_;
        case PARAM_NATURALDYNAMICS_voice_effect_allbands:
            return dynamics_ && availableAndOn(set_, PARAM_VoiceDetection_On);
        case PARAM_NATURALDYNAMICS_loosen_lowest:
        case PARAM_NATURALDYNAMICS_loosen_highest:
            return dynamics_ && value(set_, PARAM_NATURALDYNAMICS_band_coupling) > 0.0;
        case PARAM_NATURALDYNAMICS_flat_frequency_response:
            return dynamics_ && !availableAndOn(set_, PARAM_NATURALDYNAMICS_wavessquared);
        case PARAM_NATURALDYNAMICS_protect_weird_shapes:
            return waves_;
        case LOCK_NATURALDYNAMICS_BANDS:
            return false;
        default:
            break;
        }
        // The rest of the sub-pages follow their block's switch.
        if (inSpan(id, ID_OPEN_DECLIPANALOG, PARAM_declipper_mp3) ||
            inSpan(id, ID_OPEN_DECLIPTILT, PARAM_tilt_level_detection) ||
            inSpan(id, ID_OPEN_DECLIPPER_RESTORATION, ID_OPEN_DECLIPMAX_OUTPUT) ||
            inSpan(id, ID_OPEN_DECLIPDETECT, PARAM_histogram_clipping_must_be_symmetrical) ||
            inSpan(id, ID_OPEN_DECLIPVEIL, ID_OPEN_DECLIPDISPLAY_LV_R) || id == OUTPUT_DECLIPPER)
            return declipper_;
        if (inSpan(id, PARAM_dequantizer_bits, PARAM_dequanter_sizes))
            return dequantizer_;
        if (inSpan(id, ID_OPEN_DELOSSIFIER_MP3, OUTPUT_MP3HOLE))
            return holeFiller_;
        if (inSpan(id, PARAM_FmHiss_diff, PARAM_FmHiss_fm_delay_median))
            return fmHiss_;
        if (inSpan(id, ID_VoiceDetection_voice_sillables_follower,
                   PARAM_VoiceDetection_voice_decided_speed_seconds))
            return sibilance_;
        if (inSpan(id, ID_NATURALDYNAMICS_MAIN_BANDS_DETAILS2,
                   PARAM_NATURALDYNAMICS_PEAK_bass_pow_band8))
            return dynamics_;
        return true;
    }

    /// Reads the switches of the walk right after their own call.
    void after(Param* p) {
        const bool on = paramAvailableAndOn(p);
        switch (p->id) {
        case PARAM_declipper_on:
            declipper_ = on;
            break;
        case PARAM_declipper_mp3:
            mp3_ = on;
            break;
        case PARAM_tilt_level_detection:
            tilt_ = on;
            break;
        case PARAM_dequantizer_on:
            dequantizer_ = on;
            break;
        case PARAM_DelossifierEnabled:
            delossifier_ = on;
            break;
        case PARAM_Delossifier_PreringingKiller_Enabled:
            preringing_ = on;
            break;
        case PARAM_Delossifier_SpectralHole_On:
            holeFiller_ = on;
            break;
        case PARAM_Delossifier_SpectralHole_reconstruct_top_nearby_slow_up:
            slowRise_ = on;
            break;
        case PARAM_DeReverb_Enabled:
            dereverb_ = on;
            break;
        case PARAM_NoiseEnabled:
            gate_ = on;
            break;
        case PARAM_FmHiss_on:
            fmHiss_ = on;
            break;
        case PARAM_VoiceDetection_On:
            voice_ = on;
            break;
        case PARAM_VoiceDetection_VoiceMonoOn:
            monoVoice_ = on;
            break;
        case PARAM_VoiceDetection_VoiceSibilanceOn:
            sibilance_ = on;
            break;
        case PARAM_NATURALDYNAMICS_On:
            dynamics_ = on;
            break;
        case PARAM_NATURALDYNAMICS_wavessquared:
            waves_ = on;
            break;
        case PARAM_NATURALDYNAMICS_Bands:
            bands_ = ndBandCount(number(p));
            break;
        case PARAM_pnr_on:
            dehummer_ = on;
            break;
        default:
            break;
        }
    }

private:
    bool flagOf(Param* p) const { return p != nullptr && p->available; }
    bool flagNow(int id) const { return flagOf(set_.param(id)); }
    bool onNow(int id) const { return availableAndOn(set_, id); }
    int topType() const {
        return static_cast<int>(
            std::lround(value(set_, PARAM_Delossifier_SpectralHole_reconstruct_top_type)));
    }
    /// Whether `id` lies at or between the tree positions of `first` and `last`.
    bool inSpan(int id, int first, int last) const {
        const int at = set_.orderOf(id), from = set_.orderOf(first), to = set_.orderOf(last);
        return at >= 0 && from >= 0 && at >= from && at <= to;
    }
    bool ndBand(int id, NdBandElement e) const {
        bool exists = ndBandVisible(e.rightSlope ? e.band + 1 : e.band, bands_) && dynamics_;
        if (id >= PARAM_NATURALDYNAMICS_monitor_band0 &&
            id < PARAM_NATURALDYNAMICS_monitor_band0 + kNdBands)
            exists = exists && hear_;
        if (e.flatTop)
            exists = exists && waves_;
        if (id > PARAM_Expander_PunchOn_band0 + 8 || id < PARAM_Expander_PunchOn_band0) {
            // The punch settings follow their band's punch switch.
            for (int base :
                 {PARAM_Expander_PunchMultiply_band0, PARAM_Expander_PunchSubtract_band0,
                  PARAM_Expander_PunchRiseTime_band0, PARAM_Expander_PunchSpreadTime_band0,
                  PARAM_Expander_BigSpikeRemoval_band0})
                if (id >= base && id < base + kNdBands)
                    return availableAndOn(set_, PARAM_Expander_PunchOn_band0 + (id - base));
        }
        if (id >= PARAM_NATURALDYNAMICS_RMS_block_size_band0 &&
            id < PARAM_NATURALDYNAMICS_RMS_block_size_band0 + kNdBands)
            exists =
                exists && value(set_, PARAM_NATURALDYNAMICS_DetectionType_band0 +
                                          (id - PARAM_NATURALDYNAMICS_RMS_block_size_band0)) > 0.0;
        return exists;
    }

    ParSet& set_;
    Common& instance_;
    bool hear_ = false, filterReady_ = false, trainedFilter_ = false, heavyBlocked_ = false;
    bool multiband_ = false, loudnessDrive_ = false, deepBass_ = false, bassBoost_ = false;
    int blockSize_ = 0;
    bool dehummer_ = false, declipper_ = false, mp3_ = false, tilt_ = false, dequantizer_ = false;
    bool delossifier_ = false, preringing_ = false, holeFiller_ = false, slowRise_ = false;
    bool dereverb_ = false, gate_ = false, fmHiss_ = false, voice_ = false, monoVoice_ = false;
    bool sibilance_ = false, dynamics_ = false, waves_ = false;
    int bands_ = kNdBands;
};

} // namespace

void updateAvailabilityRepairAndProcessingStart(ParSet& set, Common& instance,
                                                ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    AvailabilityRules rules(set, instance);
    Walk w{set, instance.processingSettings, Pass::Availability,
           dehummerState(instance.processingSettings), &instance};
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        bool call = true;
        const bool available = rules.of(p, call);
        if (call)
            p->setAvailable(available);
        rules.after(p);
        applyPageRule(w, p);
        return RowStep::Next;
    });
}

namespace {

struct LevelRow {
    std::int32_t id;
    std::int16_t level; ///< -1: a scope marker, passed over without a call
    std::uint16_t bit;
};

constexpr LevelRow kLevelRows[] = {
#define LUMIVOX_REPAIR_VISIBILITY_ROW(id, level, bit) {id, level, bit},
#include "params/sync/VisibilityRowsRepair.inc"
#undef LUMIVOX_REPAIR_VISIBILITY_ROW
};

} // namespace

void applyLevelVisibilityRepair(ParSet& set, ParamCursor& cursor) {
    if (set.groupLengths[kGroup] == 0)
        return;
    expectGroupStart(set, cursor);
    ProcessingSettings* settings =
        set.instance != nullptr ? set.instance->processingSettings : nullptr;
    Walk w{set, settings, Pass::Visibility, dehummerState(settings), set.instance};
    for (const LevelRow& r : kLevelRows) {
        cursor.expect(r.id, kWhere);
        const std::size_t position = cursor.position();
        Param* p = cursor.take();
        if (r.level < 0)
            continue; // a scope marker keeps the flags its constructor gave it
        set.requiredLevels[position] = r.level;
        set.categoryBits[position] = r.bit;
        p->updateVisibility(r.level, set.userLevel, r.bit, set.viewMasks, set.editMasks);
        applyPageRule(w, p);
    }
}

void updateDependentsRepairAndProcessingStart(ParSet& set, Common& instance, ParamCursor& cursor) {
    expectGroupStart(set, cursor);
    Walk w{set, instance.processingSettings, Pass::Dependents,
           dehummerState(instance.processingSettings), &instance};
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        applyPageRule(w, p);
        return RowStep::Next;
    });
}
