// Group 8 of the two settings passes: which setting each saved value of the
// highs, bass and clipper pages lands in. Pass D (parameters to settings)
// copies through one binding table into the staged processing settings and
// the instance's scalars; pass C copies the same bindings back. The clipper
// pages' shared rules (shown states, deprecated settings, the distortion
// floor, the legacy-clipper question) run in both, as in the other passes.
//
// Threads: the commit's thread, under ParSet::settingsLock. Nothing here
// allocates; the staged settings reach the processing only by the publish
// step that follows the pass.

#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/CurveParams.h"
#include "params/DisplayParams.h"
#include "params/PFloat.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/StatusServices.h"
#include "params/ValueParam.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/HighsBassClippersLimiting.h"
#include "params/sync/HighsBassClippersShared.h"
#include "params/sync/SettingBindings.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kGroup = 7; ///< index of group 8 in the walks

// Where the hear record keeps each block's solo flag.
constexpr int kImmersiveBassHear = 15;
constexpr int kDuveZozoHear = 30;
constexpr int kSubBassBoostHear = 32;
constexpr int kHighsGeneratorHear = 34;
/// The highs exciter's own place (the exclusive hear selection moves it to
/// the block's chain position), apart from the highs generator's.
constexpr int kHighsExciterHear = 35;
constexpr int kBassBoostHear = 45;
constexpr int kBassExciterHear = 54;
constexpr int kBandpassHear = 55;
constexpr int kBassClipperHear = 56;
constexpr int kWidebandHear = 58;

using bindings::Binding;
#define STAGED LUMIVOX_STAGED_BINDING
#define INSTANCE(ident, member) LUMIVOX_INSTANCE_BINDING(ident, clipperPages.member)
/// A setting of the advanced clipper's record (the one every clipper of the
/// chain is built with). The record keeps its fields in the order its
/// defaults are written; each row names the field whose default is the
/// setting's factory default: the engines' word of that name where the
/// clipper's engines read it, else the record's own place for it.
#define CLIP(ident, field) LUMIVOX_STAGED_BINDING(ident, inputClipSettings.field)
/// A setting of the wideband compressor's core: both generations' common
/// records take it (the page's type decides which one runs), and it reads
/// back from the first.
#define WIDEBAND(ident, field)                                                                     \
    LUMIVOX_SHARED_BINDING(ident, singlebandCompressorCommon, singlebandCompressor2Common, field)

// Which setting each saved value lands in, in walk order.
constexpr Binding kBindings[] = {
    // The highs generator.
    STAGED(PARAM_hiyf_on, highs.on),
    STAGED(PARAM_hiyf_diff, highs.difference),
    STAGED(PARAM_hiyf_hear, hear.flags[kHighsGeneratorHear]),
    STAGED(PARAM_hiyf_highpass_detection_delossifier, highs.followDelossifier),
    STAGED(PARAM_hiyf_before_mb, highs.beforeMultibands),
    STAGED(PARAM_hiyf_highpass_detection_auto, highs.autoDetectHighpass),
    STAGED(PARAM_hiyf_volume, highs.strength),
    STAGED(PARAM_hiyf_shape_width, highs.shapeWidth),
    STAGED(PARAM_hiyf_shape_distance, highs.bandDistance),
    STAGED(PARAM_hiyf_start_at_freq_2, highs.maximumWorkingAbove),
    STAGED(PARAM_hiyf_start_at_freq_1, highs.slopeUpTo),
    STAGED(PARAM_hiyf_peak_distance_multiplier, highs.peakDistanceMultiplier),
    STAGED(PARAM_hiyf_peak_distance_maximum, highs.peakDistanceMaximum),
    STAGED(PARAM_hiyf_shape_collect_immediately, highs.blockDuringShapeCollection),
    STAGED(PARAM_hiyf_x4, highs.oversampled),
    STAGED(PARAM_hiyf_on_beta008_one_band, highs.oneBand),
    STAGED(PARAM_hiyf_NoiseLevel, highsNoiseLevel),
    // Highs exciter.
    STAGED(PARAM_HE_on, highsExciter.on),
    STAGED(PARAM_HE_diff, highsExciter.difference),
    STAGED(PARAM_HE_hear, hear.flags[kHighsExciterHear]),
    STAGED(PARAM_HE_place, highsExciter.place),
    STAGED(PARAM_HE_effectStrength, highsExciter.effectStrength),
    STAGED(PARAM_HE_start_freq, highsExciter.startFrequency),
    STAGED(PARAM_HE_end_freq, highsExciter.endFrequency),
    STAGED(PARAM_HE_invert, highsExciter.invert),
    STAGED(PARAM_HE_swap_channels, highsExciter.swapChannels),
    STAGED(PARAM_HE_percentage_of_peak, highsExciter.percentageOfPeak),
    STAGED(PARAM_HE_percentage_of_adjustment, highsExciter.percentageOfAdjustment),
    STAGED(PARAM_HE_use_climbing_offset, highsExciter.climbingOffset),
    STAGED(PARAM_HE_oversample, highsExciter.oversample),
    // The bandpass.
    INSTANCE(PARAM_LowpassFilterEnabled, bandpassOn),
    STAGED(PARAM_bandpass_hear, hear.flags[kBandpassHear]),
    // The high-pass corner is the chain's input IIR corner (the band filters'
    // high-pass frequency); the low-pass is the chain's main band limit. The
    // two difference switches are the band-limit record's listen flags, and
    // the IIR high-pass's order is the chain's IIR order.
    STAGED(PARAM_HighpassFilterFrequency, lowpass.iirFrequency),
    INSTANCE(PARAM_HighpassFilterPhaseLinearMode, highpassPhaseLinearMode),
    STAGED(PARAM_HighpassFilter_non_phase_linear_order, inputIirOrder),
    INSTANCE(PARAM_highpass_precise_filter_2019, highpassPreciseFilter),
    INSTANCE(PARAM_highpass_in_side_chains, highpassInSideChains),
    INSTANCE(PARAM_highpass_sidechain_offset, highpassSideChainOffset),
    INSTANCE(PARAM_highpass_sidechain_offset_bigstep, highpassSideChainOffsetBigStep),
    INSTANCE(PARAM_highpass_force_post_filter, highpassPostFilter),
    INSTANCE(PARAM_highpass_force_post_filter_avoid_artifacts, highpassPostFilterAvoidArtifacts),
    STAGED(PARAM_highpass_diff, lowpass.difference),
    STAGED(PARAM_LowpassFilterFrequency, lowpass.mainCutoff),
    INSTANCE(PARAM_LowpassBeforeProcessing, lowpassBeforeProcessing),
    STAGED(PARAM_lowpass_diff, lowpass.flagB),
    // The wideband compressor (both generations: the type picks the one that
    // runs) and its side chain.
    WIDEBAND(PARAM_Singleband2_on, enabled),
    WIDEBAND(PARAM_Singleband2_diff, inputOption),
    STAGED(PARAM_Singleband2_hear, hear.flags[kWidebandHear]),
    WIDEBAND(PARAM_Singleband2_Type12, i1),
    WIDEBAND(PARAM_Singleband2_DensityDrive, levelScale),
    WIDEBAND(PARAM_Singleband2_TotalMultiplier, timeDivisor),
    WIDEBAND(PARAM_Singleband2_amplification, controlLevel),
    WIDEBAND(PARAM_Singleband2_amplification_out, outputTrimA),
    WIDEBAND(PARAM_Singleband2_threshold, threshold),
    STAGED(PARAM_Singleband3_threshold_stop, singlebandCompressor2.thresholdScale),
    WIDEBAND(PARAM_Singleband2_knee, driveDb),
    WIDEBAND(PARAM_Singleband2_clip, detectorLimit),
    STAGED(PARAM_Singleband3_limit_speed, singlebandCompressor2.lookaheadMs),
    STAGED(PARAM_Singleband2_limiter_attack_distortion,
           singlebandCompressor.limiterAttackDistortion),
    STAGED(PARAM_Singleband2_clip_release, singlebandCompressor.clipReleaseMs),
    WIDEBAND(PARAM_Singleband2_downspeed, attackTimeScale),
    STAGED(PARAM_Singleband3_attackSpeedThreshold, singlebandCompressor2.attackLimitDb),
    STAGED(PARAM_Singleband3_peak_mode_attack_speedup, singlebandCompressor2.overshootLimitSetting),
    STAGED(PARAM_Singleband2_attack_gamma, singlebandCompressor.attackGamma),
    WIDEBAND(PARAM_Singleband2_upspeed, releaseTimeScale),
    STAGED(PARAM_Singleband3_releaseSpeedThreshold, singlebandCompressor2.releaseLimitDb),
    STAGED(PARAM_Singleband3_nonlinearRelease, singlebandCompressor2.releaseIndexMix),
    STAGED(PARAM_Singleband2_brake, singlebandCompressor.releaseHoldMs),
    STAGED(PARAM_Singleband2_release_gamma, singlebandCompressor.releaseGamma),
    STAGED(PARAM_Singleband2_up_travel_factor, singlebandCompressor.upTravelFactor),
    STAGED(PARAM_Singleband2_continuous_release, singlebandCompressor.continuousRelease),
    STAGED(PARAM_Singleband3_gate_threshold_hard, singlebandCompressor2.gateThresholdSetting),
    WIDEBAND(PARAM_Singleband2_gate, gateTop),
    WIDEBAND(PARAM_Singleband2_DetectionType, mode),
    STAGED(PARAM_Singleband3_peak_mode, singlebandCompressor2.overshootGainSetting),
    WIDEBAND(PARAM_Singleband2_itu1770_bass, weightingFlagC),
    WIDEBAND(PARAM_Singleband2_itu1770_head, weightingFlagB),
    WIDEBAND(PARAM_Singleband2_feedback, detectorMix),
    STAGED(PARAM_Singleband2_lookahead, singlebandCompressor.lookaheadMs),
    // The ratios choose the second generation's curve law as either changes.
    bindings::Binding{PARAM_Singleband2_ratio,
                      [](const Common&, const ProcessingSettings& s) {
                          return bindings::load(s.singlebandCompressorCommon.ratio);
                      },
                      [](Common&, ProcessingSettings& s, double v) {
                          bindings::store(s.singlebandCompressorCommon.ratio, v);
                          bindings::store(s.singlebandCompressor2Common.ratio, v);
                          s.singlebandCompressor2.followMaximumRatio(
                              s.singlebandCompressor2Common.ratio);
                      }},
    bindings::Binding{PARAM_Singleband3_ratio_max,
                      [](const Common&, const ProcessingSettings& s) {
                          return bindings::load(s.singlebandCompressor2.secondRatioValue);
                      },
                      [](Common&, ProcessingSettings& s, double v) {
                          bindings::store(s.singlebandCompressor2.secondRatioValue, v);
                          s.singlebandCompressor2.followMaximumRatio(
                              s.singlebandCompressor2Common.ratio);
                      }},
    STAGED(PARAM_Singleband3_ratio_max_at, singlebandCompressor2.kneeDb),
    WIDEBAND(PARAM_Singleband2_channel_separation, channelLink),
    STAGED(PARAM_Singleband3_channel_linking, singlebandCompressor2.linkToleranceDb),
    STAGED(PARAM_Singleband2_fast_attack_on, singlebandCompressor.fastAttackOn),
    STAGED(PARAM_Singleband2_fast_attack_ratio, singlebandCompressor.fastAttackRatio),
    STAGED(PARAM_Singleband2_fast_enable_minimum_drop, singlebandCompressor.fastMinimumDrop),
    STAGED(PARAM_Singleband2_fast_attack_faster, singlebandCompressor.fastAttackMs),
    STAGED(PARAM_Singleband2_fast_release_faster, singlebandCompressor.fastReleaseSpeedup),
    STAGED(PARAM_Singleband2_dynamic_rise, singlebandCompressor.dynamicRise),
    STAGED(PARAM_Singleband2_constant_to_1, singlebandCompressor.constantTo1),
    STAGED(PARAM_Singleband2_RMS_block_size, singlebandCompressor.rmsBlockSizeMs),
    STAGED(PARAM_Singleband2_PEAK_base_value, singlebandCompressor.peakSmoothingMs),
    STAGED(PARAM_Singleband2_PEAK_bass_sensitivity, singlebandCompressor.peakBassHz),
    STAGED(PARAM_Singleband2_PEAK_bass_pow, singlebandCompressor.peakBassPow),
    WIDEBAND(PARAM_Singleband2_peq_on, weightingFlagD),
    // The second generation's own settings, in the fields the post-AGC
    // compressor's settings of the same names use.
    STAGED(PARAM_Singleband3_allow_SPEEDUP, singlebandCompressor2.allowReducedRate),
    WIDEBAND(PARAM_Singleband3_limit_before_compress, saturatingDetector),
    STAGED(PARAM_Singleband3_limit_speed_right, singlebandCompressor2.applyDivisor),
    STAGED(PARAM_Singleband3_legacy_limiter, singlebandCompressor2.detectorKindSetting),
    STAGED(PARAM_Singleband3_attackResistance_AutoFix, singlebandCompressor2.attackShapeOn),
    STAGED(PARAM_Singleband3_attackResistance, singlebandCompressor2.attackWeight),
    STAGED(PARAM_Singleband3_attackSpeedLetThrough, singlebandCompressor2.attackLimitTermSetting),
    STAGED(PARAM_Singleband3_attack_oil_temperature_rise_speed,
           singlebandCompressor2.detectorScaleSetting),
    STAGED(PARAM_Singleband3_releaseResistance_AutoFix, singlebandCompressor2.attackCapOn),
    STAGED(PARAM_Singleband3_releaseResistance, singlebandCompressor2.releaseWeight),
    STAGED(PARAM_Singleband3_releaseSpeedLetThrough, singlebandCompressor2.releaseBoostGainSetting),
    STAGED(PARAM_Singleband3_release_oil_temperature_rise_speed,
           singlebandCompressor2.releaseBoostSmoothingSetting),
    STAGED(PARAM_Singleband3_max_gate_speed, singlebandCompressor2.lookaheadGateOff),
    STAGED(PARAM_Singleband3_gate_speed, singlebandCompressor2.gateSmoothingExponent),
    STAGED(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change,
           singlebandCompressor2.subBandSpread),
    STAGED(PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_fast,
           singlebandCompressor2.subBandGainUpDb),
    STAGED(PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_slow,
           singlebandCompressor2.subBandGainDownDb),
    STAGED(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast,
           singlebandCompressor2.subBandSpreadUp),
    STAGED(PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow,
           singlebandCompressor2.subBandSpreadDown),
    STAGED(PARAM_Singleband3_feedback_pow2, singlebandCompressor2.altCurve),
    STAGED(PARAM_Singleband3_lowpass_filter_start, singlebandCompressor2.smoothingHz),
    STAGED(PARAM_Singleband3_lookahead, singlebandCompressor2.holdMs),
    STAGED(PARAM_Singleband3_rms_size, singlebandCompressor2.lookaheadSetting),
    STAGED(PARAM_Singleband3_max_release_speedup, singlebandCompressor2.releaseCurveSetting),
    STAGED(PARAM_Singleband3_covfefe, singlebandCompressor2.peakFactorSetting),
    STAGED(PARAM_Singleband3_rms_allow_fast_s_db_band0, singlebandCompressor2.extraFloorDb),
    STAGED(PARAM_Singleband3_window, singlebandCompressor2Common.gainRangeDb),
    STAGED(PARAM_Singleband3_keep_sum_of_channels_constant, singlebandCompressor2.linkOption),
    // The old wideband compressor.
    INSTANCE(PARAM_Singleband_AgcStyle, singlebandAgcStyle),
    STAGED(PARAM_Singleband_on, singleband.enabled),
    STAGED(PARAM_Singleband_diff, singleband.difference),
    STAGED(PARAM_Singleband_compr_maxvol, singleband.maximumVolume),
    STAGED(PARAM_Singleband_compr_upspeed, singleband.upspeed),
    STAGED(PARAM_Singleband_compr_downspeed, singleband.downspeed),
    STAGED(PARAM_Singleband_compr_limiter, singleband.compressLimit),
    // The bass overview page.
    LUMIVOX_INSTANCE_BINDING(PARAM_AllBassHighs_Enabled, allBassHighsOn),
    // Immersive Bass.
    STAGED(PARAM_BassKestris_Enabled, bassHarmonics.enabled),
    STAGED(PARAM_BassKestris_Difference, bassHarmonics.difference),
    STAGED(PARAM_BassKestris_Hear, hear.flags[kImmersiveBassHear]),
    STAGED(PARAM_BassKestris_place, bassHarmonics.placeInChain),
    STAGED(PARAM_BASSKESTRIS_multiply_effect, bassHarmonics.strength),
    STAGED(PARAM_BASSKESTRIS_even_min_amp, bassHarmonics.minAmplification),
    STAGED(PARAM_BASSKESTRIS_even_max_amp, bassHarmonics.maxAmplification),
    STAGED(PARAM_BASSKESTRIS_lowpass_freq, bassHarmonics.inputLowpassHz),
    STAGED(PARAM_BASSKESTRIS_lowpass_slope, bassHarmonics.inputLowpassSlope),
    STAGED(PARAM_BASSKESTRIS_output_highpass_freq, bassHarmonics.outputHighpassHz),
    STAGED(PARAM_BASSKESTRIS_output_highpass_slope, bassHarmonics.outputHighpassSlope),
    STAGED(PARAM_BASSKESTRIS_output_lowpass_freq, bassHarmonics.outputLowpassHz),
    STAGED(PARAM_BASSKESTRIS_output_lowpass_slope, bassHarmonics.outputLowpassSlope),
    STAGED(PARAM_BASSKESTRIS_remove_harmonics, bassHarmonics.cleanupAmount),
    STAGED(PARAM_BASSKESTRIS_remove_all_harmonics_offset, bassHarmonics.cleanupOffsetDb),
    STAGED(PARAM_BASSKESTRIS_bypass_artifact_cleanup_filter, bassHarmonics.cleanupFilterBypass),
    STAGED(PARAM_IMMERSIVEBASS_remove_specific_harmonic_x2, bassHarmonics.cleanup[2]),
    STAGED(PARAM_IMMERSIVEBASS_remove_specific_harmonic_x4, bassHarmonics.cleanup[4]),
    STAGED(PARAM_IMMERSIVEBASS_remove_specific_harmonic_x6, bassHarmonics.cleanup[6]),
    STAGED(PARAM_IMMERSIVEBASS_remove_specific_harmonic_x8, bassHarmonics.cleanup[8]),
    STAGED(PARAM_IMMERSIVEBASS_remove_specific_harmonic_x10, bassHarmonics.cleanup[10]),
    STAGED(PARAM_IMMERSIVEBASS_remove_specific_harmonic_x12, bassHarmonics.cleanup[12]),
    STAGED(PARAM_IMMERSIVEBASS_remove_specific_harmonic_x14, bassHarmonics.cleanup[14]),
    STAGED(PARAM_IMMERSIVEBASS_remove_specific_harmonic_x16, bassHarmonics.cleanup[16]),
    STAGED(PARAM_IMMERSIVEBASS_remove_specific_harmonic_x18, bassHarmonics.cleanup[18]),
    // Duve Zozo.
    STAGED(PARAM_biyf_on, bassEnhancer.enabled),
    STAGED(PARAM_biyf_hear, hear.flags[kDuveZozoHear]),
    STAGED(PARAM_biyf_before_mb, bassEnhancer.location),
    STAGED(PARAM_biyf_relative_non_phase_linear_hpf_frequency, bassEnhancer.relativeHighpass),
    STAGED(PARAM_biyf_compatibility_legacy_incoming_copy, bassEnhancer.legacyLevel),
    STAGED(PARAM_BIYF_voice_effect, bassEnhancer.reduceOnSpeech),
    STAGED(PARAM_biyf1_on, bassEnhancer.band1.on),
    STAGED(PARAM_biyf1_diff, bassEnhancer.band1.difference),
    STAGED(PARAM_biyf1_volume, bassEnhancer.band1.volume),
    STAGED(PARAM_biyf1_lowpass_freq, bassEnhancer.band1.peakFrequency),
    STAGED(PARAM_biyf1_lpf_pre_filter, bassEnhancer.band1.lookUpTo),
    STAGED(PARAM_biyf1_drop_per_oct, bassEnhancer.band1.upperSlope),
    STAGED(PARAM_biyf1_drop_steepness, bassEnhancer.band1.dropSteepness),
    STAGED(PARAM_biyf1_prering_clip_level, bassEnhancer.band1.preRingingLevel),
    STAGED(PARAM_biyf1_voice_start_freq, bassEnhancer.band1.voiceStartFrequency),
    STAGED(PARAM_biyf1_lows_vs_voice_multiplier, bassEnhancer.band1.voiceRumble),
    STAGED(PARAM_biyf2_on, bassEnhancer.band2.on),
    STAGED(PARAM_biyf2_diff, bassEnhancer.band2.difference),
    STAGED(PARAM_biyf2_volume, bassEnhancer.band2.volume),
    STAGED(PARAM_biyf2_lowpass_freq, bassEnhancer.band2.peakFrequency),
    STAGED(PARAM_biyf2_lpf_pre_filter, bassEnhancer.band2.lookUpTo),
    STAGED(PARAM_biyf2_drop_per_oct, bassEnhancer.band2.upperSlope),
    STAGED(PARAM_biyf2_drop_steepness, bassEnhancer.band2.dropSteepness),
    STAGED(PARAM_biyf2_prering_clip_level, bassEnhancer.band2.preRingingLevel),
    STAGED(PARAM_biyf2_voice_start_freq, bassEnhancer.band2.voiceStartFrequency),
    STAGED(PARAM_biyf2_lows_vs_voice_multiplier, bassEnhancer.band2.voiceRumble),
    // Sub Bass Boost.
    STAGED(PARAM_biyf_equalizer_on, bassEqualizer.enabled),
    STAGED(PARAM_BIYF_EQ_PEQ_on, bassEqualizerCurve.bands.curveEnabled),
    STAGED(PARAM_biyf_equalizer_diff, bassCompressorCommon.inputOption),
    STAGED(PARAM_biyf_equalizer_hear, hear.flags[kSubBassBoostHear]),
    STAGED(PARAM_BIYF_EQ_PEQ_Frequency_0, bassEqualizerCurve.bands.bandFrequencies[0]),
    STAGED(PARAM_BIYF_EQ_PEQ_Q_0, bassEqualizerCurve.bands.bandWidths[0]),
    // How much of the boost stays (its share of the equalised signal) and
    // its strength.
    STAGED(PARAM_biyf_biyfEqualizer_effectStrength, bassEqualizer.dynamicRatio),
    STAGED(PARAM_biyf_biyfEqualizer_reduction, bassEqualizer.dynamicShare),
    // Its compressor.
    STAGED(PARAM_biyf_Singleband_threshold, bassCompressorCommon.threshold),
    STAGED(PARAM_biyf_Singleband_clip, bassCompressorCommon.detectorLimit),
    STAGED(PARAM_biyf_Singleband_downspeed, bassCompressorCommon.attackTimeScale),
    STAGED(PARAM_biyf_Singleband_upspeed, bassCompressorCommon.releaseTimeScale),
    STAGED(PARAM_biyf_Singleband_ratio, bassCompressorCommon.ratio),
    STAGED(PARAM_biyf_Singleband_itu1770_bass, bassCompressorCommon.weightingFlagC),
    // Bass boost: the older block and its companion (the classic bass
    // harmonics); the legacy switch picks which of the two runs.
    STAGED(PARAM_BassBoost_Enabled, bassBoost.enabled),
    STAGED(PARAM_BassBoost_Difference, bassBoost.difference),
    STAGED(PARAM_BassBoost_Hear, hear.flags[kBassBoostHear]),
    STAGED(PARAM_bassboost_before_mb, bassBoost.location),
    STAGED(PARAM_VIREZIZUDEDU_on, bassBoostHarmonics.legacyEnable),
    STAGED(PARAM_VIREZIZUDEDU_multiply_effect, bassBoostHarmonics.strength),
    STAGED(PARAM_VIREZIZUDEDU_headroom, bassBoostHarmonics.softness),
    STAGED(PARAM_VIREZIZUDEDU_lookahead, bassBoostHarmonics.lookaheadMs),
    STAGED(PARAM_VIREZIZUDEDU_lowpass_freq, bassBoostHarmonics.inputLowpassHz),
    STAGED(PARAM_VIREZIZUDEDU_lowpass_slope, bassBoostHarmonics.inputLowpassSlope),
    STAGED(PARAM_VIREZIZUDEDU_output_lowpass_freq, bassBoostHarmonics.outputLowpassHz),
    STAGED(PARAM_VIREZIZUDEDU_output_lowpass_slope, bassBoostHarmonics.outputLowpassSlope),
    STAGED(PARAM_BassBoost_Drive, bassBoost.drive),
    STAGED(PARAM_BassBoost_Strength2, bassBoost.strength),
    STAGED(PARAM_BassBoost_Freq1, bassBoost.inputFilterStart),
    STAGED(PARAM_BassBoost_Freq2, bassBoost.inputFilterEnd),
    STAGED(PARAM_BassBoost_HarmonicsFreq1, bassBoost.outputFilterStart),
    STAGED(PARAM_BassBoost_HarmonicsFreq2, bassBoost.outputFilterEnd),
    STAGED(PARAM_BassBoost_ClipLevelIsRelative, bassBoost.clipLevelRelative),
    STAGED(PARAM_BassBoost_ClipLevel, bassBoost.clipLevelFactor),
    STAGED(PARAM_BassBoost_PreserveLouderPeaks, bassBoost.preserveLouderPeaks),
    // Bass Exciter.
    STAGED(PARAM_BE_on, endHighs.on),
    STAGED(PARAM_BE_diff, endHighs.difference),
    STAGED(PARAM_BE_hear, hear.flags[kBassExciterHear]),
    STAGED(PARAM_BE_volume, endHighs.strength),
    STAGED(PARAM_exciter_swap_channels, endHighs.swapChannels),
    STAGED(PARAM_exciter_extreme_quality, endHighs.extremeQuality),
    STAGED(PARAM_BE_start_at_freq_2, endHighs.maximumWorkingAbove),
    STAGED(PARAM_BE_start_at_freq_1, endHighs.slopeUpTo),
    STAGED(PARAM_BE_voice_effect, endHighs.reduceOnSpeech),
    // The 2nd harmonic.
    STAGED(PARAM_exciter_volume_2, endHighs.shapeWeightA),
    STAGED(PARAM_exciter_original_start_freq_2, endHighs.curveCorner[0][0]),
    STAGED(PARAM_exciter_original_mul_start_2, endHighs.curveLevel[0][0]),
    STAGED(PARAM_exciter_original_mid1_freq_2, endHighs.curveCorner[1][0]),
    STAGED(PARAM_exciter_original_mul_mid1_2, endHighs.curveLevel[1][0]),
    STAGED(PARAM_exciter_original_mid2_freq_2, endHighs.curveCorner[2][0]),
    STAGED(PARAM_exciter_original_mul_mid2_2, endHighs.curveLevel[2][0]),
    STAGED(PARAM_exciter_original_end_freq_2, endHighs.rangeLow),
    STAGED(PARAM_exciter_invert_phase_2, endHighs.productPhase[0]),
    // The 3rd harmonic.
    STAGED(PARAM_exciter_volume_3, endHighs.shapeWeightB),
    STAGED(PARAM_exciter_original_start_freq_3, endHighs.curveCorner[0][1]),
    STAGED(PARAM_exciter_original_mul_start_3, endHighs.curveLevel[0][1]),
    STAGED(PARAM_exciter_original_mid1_freq_3, endHighs.curveCorner[1][1]),
    STAGED(PARAM_exciter_original_mul_mid1_3, endHighs.curveLevel[1][1]),
    STAGED(PARAM_exciter_original_mid2_freq_3, endHighs.curveCorner[2][1]),
    STAGED(PARAM_exciter_original_mul_mid2_3, endHighs.curveLevel[2][1]),
    STAGED(PARAM_exciter_original_end_freq_3, endHighs.rangeHigh),
    STAGED(PARAM_exciter_invert_phase_3, endHighs.productPhase[1]),
    // Bass clipper.
    STAGED(PARAM_BassClipper_Enabled, bassClipper.enabled),
    STAGED(PARAM_BassClipper_Difference, bassClipper.difference),
    STAGED(PARAM_BassClipper_Hear, hear.flags[kBassClipperHear]),
    STAGED(PARAM_BassClipper_Location, bassClipper.location),
    STAGED(PARAM_BASSCLIPPER_lowpass_freq, bassClipper.inputLowpassHz),
    STAGED(PARAM_BASSCLIPPER_lowpass_slope, bassClipper.inputLowpassSlope),
    STAGED(PARAM_BASSCLIPPER_output_lowpass_freq, bassClipper.outputLowpassHz),
    STAGED(PARAM_BASSCLIPPER_output_lowpass_slope, bassClipper.outputLowpassSlope),
    STAGED(PARAM_BASSCLIPPER_clipper_mode, bassClipper.shape),
    STAGED(PARAM_BASSCLIPPER_extra_soft_mode, bassClipper.overshootSoftness),
    STAGED(PARAM_BASSCLIPPER_reduce_valleys, bassClipper.reduceValleys),
    STAGED(PARAM_BASSCLIPPER_drive, bassClipper.drive),
    STAGED(PARAM_BASSCLIPPER_threshold, bassClipper.threshold),
    STAGED(PARAM_BASSCLIPPER_mode_3_deform_factor, bassClipper.deformFactor),
    STAGED(PARAM_BASSCLIPPER_extra_soft_mode_post_clip_on, bassClipper.postClipper),
    STAGED(PARAM_BASSCLIPPER_extra_soft_mode_post_clip_level, bassClipper.postClipperLevel),
    STAGED(PARAM_BASSCLIPPER_post_clipper_after_harmonics_filter,
           bassClipper.postClipAfterHarmonics),
    STAGED(PARAM_BASSCLIPPER_remove_harmonics, bassClipper.cleanupAmount),
    STAGED(PARAM_BASSCLIPPER_remove_harmonics_type_experimental, bassClipper.configurableLevels),
    STAGED(PARAM_BASSCLIPPER_remove_all_harmonics_offset, bassClipper.cleanupOffsetDb),
    STAGED(PARAM_BASSCLIPPER_bypass_artifact_cleanup_filter, bassClipper.cleanupFilterBypass),
    STAGED(PARAM_BASSCLIPPER_remove_specific_harmonic_x3, bassClipper.cleanup[3]),
    STAGED(PARAM_BASSCLIPPER_remove_specific_harmonic_x5, bassClipper.cleanup[5]),
    STAGED(PARAM_BASSCLIPPER_remove_specific_harmonic_x7, bassClipper.cleanup[7]),
    STAGED(PARAM_BASSCLIPPER_remove_specific_harmonic_x9, bassClipper.cleanup[9]),
    STAGED(PARAM_BASSCLIPPER_remove_specific_harmonic_x11, bassClipper.cleanup[11]),
    STAGED(PARAM_BASSCLIPPER_remove_specific_harmonic_x13, bassClipper.cleanup[13]),
    STAGED(PARAM_BASSCLIPPER_remove_specific_harmonic_x15, bassClipper.cleanup[15]),
    STAGED(PARAM_BASSCLIPPER_remove_specific_harmonic_x17, bassClipper.cleanup[17]),
    STAGED(PARAM_BASSCLIPPER_remove_specific_harmonic_x19, bassClipper.cleanup[19]),
    // Final peak remover, and the output emphasis the clippers guard.
    STAGED(PARAM_HardLimit, hardLimit.enabled),
    STAGED(PARAM_HardLimit_Diff, hardLimit.difference),
    INSTANCE(PARAM_SpikeProtection_preemphasize_on, spikeProtectionPreemphasis),
    INSTANCE(PARAM_SpikeProtection_preemphasize_emphasis, spikeProtectionEmphasis),
    INSTANCE(PARAM_StreamingOutput_deemphasize_on, streamingDeemphasis),
    INSTANCE(PARAM_StreamingOutput_deemphasize_emphasis, streamingEmphasis),
    // Simple clipper.
    STAGED(PARAM_FinalLimiterEnabled, finalClipper.enabled),
    STAGED(PARAM_FinalLimiterDiff, finalClipper.difference),
    STAGED(PARAM_FinalLimiterPreAmp, finalClipper.preAmp),
    STAGED(PARAM_FinalLimiterLowCpu, finalClipper.reducedCpu),
    STAGED(PARAM_FinalLimiterPreLimit, finalClipper.preLimiterOn),
    STAGED(PARAM_FinalLimiterPreLimitVolume, finalClipper.preLimiterVolume),
    // The advanced clipper: its switch and drives (the drive kept less 1).
    INSTANCE(PARAM_LoudnessOn, advancedClipperOn),
    Binding{PARAM_Loudness,
            [](const Common& c, const ProcessingSettings&) {
                return bindings::load(c.clipperPages.clipperDriveOffset) + 1.0;
            },
            [](Common& c, ProcessingSettings&, double v) {
                bindings::store(c.clipperPages.clipperDriveOffset, v - 1.0);
            }},
    INSTANCE(PARAM_Loudness_Normal, clipperNormalDrive),
    INSTANCE(PARAM_MAIN_loudness_oversampling_on, clipperOversampling),
    // Mono reception compatibility and the streaming stereo reduction: the
    // two stereo records the clipping section runs before it clips.
    STAGED(PARAM_MultipathStereo_on, threadStereoA.imageOn),
    STAGED(PARAM_MultipathStereo_diff, threadStereoA.difference),
    STAGED(PARAM_MultipathStereo_Filter1, threadStereoA.rampStart),
    STAGED(PARAM_MultipathStereo_Filter2, threadStereoA.rampEnd),
    STAGED(PARAM_MultipathStereo_MaxAngle, threadStereoA.maxPhase),
    STAGED(PARAM_MultipathStereo_StereoCenterBass, threadStereoA.monoBass),
    STAGED(PARAM_MultipathStereo_StereoCenterBass_Freq, threadStereoA.monoBassFrequency),
    STAGED(PARAM_StreamingStereo_on, threadStereoB.imageOn),
    STAGED(PARAM_StreamingStereo_diff, threadStereoB.difference),
    STAGED(PARAM_StreamingStereo_Filter1, threadStereoB.rampStart),
    STAGED(PARAM_StreamingStereo_Filter2, threadStereoB.rampEnd),
    STAGED(PARAM_StreamingStereo_MultPhase, threadStereoB.phaseAmount),
    STAGED(PARAM_StreamingStereo_MultSeparation, threadStereoB.widthAmount),
    STAGED(PARAM_StreamingStereo_MaxAngle, threadStereoB.maxPhase),
    STAGED(PARAM_StreamingStereo_StereoCenterBass, threadStereoB.monoBass),
    STAGED(PARAM_StreamingStereo_StereoCenterBass_Freq, threadStereoB.monoBassFrequency),
    // The limiter the streaming output may run in place of the clipper.
    CLIP(PARAM_clipper_limit_instead_attack_time_ms, tailC[0]),
    CLIP(PARAM_clipper_limit_instead_release_time_ms, tailC[1]),
    CLIP(PARAM_clipper_limit_instead_bass_size_hz, tailC[3]),
    CLIP(PARAM_clipper_limit_instead_smooth_to_right_time, tailC[6]),
    CLIP(PARAM_clipper_limit_instead_bass_sensitivity, tailC[2]),
    CLIP(PARAM_clipper_limit_instead_maximum_relative_time, tailC[4]),
    CLIP(PARAM_clipper_limit_instead_attenuation, tailC[5]),
    // The pre-limiter.
    CLIP(PARAM_Loudness_PreLimiter_Bands, tailInt),
    CLIP(PARAM_Loudness_PreLimiter_Level_Clip, tailA[0]),
    CLIP(PARAM_Loudness_PreLimiter_Level_Clip_Threshold, tailA[1]),
    CLIP(PARAM_Loudness_PreLimiter_Smother, tailA[2]),
    CLIP(PARAM_Loudness_PreLimiter_Tones_Only, tailZeros[0]),
    CLIP(PARAM_Loudness_PreLimiter_Tones_Only_Threshold, tailB),
    // The clipper's bass shaping.
    CLIP(PARAM_clipper_bassshape_strength, harmonicMaskGain),
    CLIP(PARAM_clipper_bassshape_maxharmfreq, harmonicBaseHz),
    CLIP(PARAM_clipper_bassshape_badness, harmonicEnvelopeHeadroom),
    INSTANCE(PARAM_LoudnessRemoveDC, clipperRemoveDc),
    // The advanced clipper's older bass protection (its own block).
    STAGED(PARAM_BassProtection_Enabled, ildp.enabled),
    STAGED(PARAM_BassProtection_2Steps, ildp.twoSteps),
    STAGED(PARAM_BassProtection_FilterLevel, ildp.filterLevel),
    STAGED(PARAM_BassProtection_BassBoost, ildp.bassBoost),
    // The clipper's highs: the de-esser in front of it (its limit, at which
    // and above it is off, and the smart de-esser's slope), then gap
    // protection of the highs and of the bass.
    STAGED(PARAM_MAIN_loudness_deesser, agcDeesser.deessLevel),
    STAGED(PARAM_deesser_slope, deesserSlope.slope),
    CLIP(PARAM_clipper_new_highs_gap_protection, item10Ints[1]),
    CLIP(PARAM_clipper_new_bass_gap_protection_on, item10Flag),
    CLIP(PARAM_clipper_new_bass_gap_protection_bassfreq, item11[0]),
    CLIP(PARAM_clipper_new_bass_gap_protection_separate_stages, item10Ints2[0]),
    CLIP(PARAM_clipper_new_bass_gap_protection_total_stages, item10Ints2[1]),
    CLIP(PARAM_new_highs_gap_protection_threshold, item11[1]),
    CLIP(PARAM_loudHighsGapProtection_high_frequency_priority, tailE),
    CLIP(PARAM_loudHighsGapProtection_highs_offset, item11B[1]),
    CLIP(PARAM_clipper_new_highs_gap_protection_preclip_on, item11Flag),
    CLIP(PARAM_clipper_new_highs_gap_protection_preclip_level, item11B[0]),
    // Its CPU page: the clipping strictness (passes beyond two) and the
    // lighter overlap and oversampling modes.
    CLIP(PARAM_clipper_quality, extraPassesNormal),
    CLIP(PARAM_clipper_small_overlap_lq_mode, item2Flags[0]),
    CLIP(PARAM_clipper_oversample_lq_mode, item2Flags[1]),
    CLIP(PARAM_Loudness_reflection_strength, foldDepth),
    // Bass intermodulation distortion protection: the bass clipping delay,
    // the first bass stage, the clip level, the last bass stage (the clip of
    // the band after the multiband pass), and the mid, mids and highs levels.
    CLIP(PARAM_bass_clipping_delay, item9[0]),
    CLIP(PARAM_bass_clipping_delay_maxlevel, item9[1]),
    CLIP(PARAM_bass_clipping_delay_strength, item9[3]),
    CLIP(PARAM_bass_clipping_delay_response_speed, item9[2]),
    CLIP(PARAM_stage1_clipper_lowbass_on, preClipEnabled),
    CLIP(PARAM_stage1_clipper_lowbass_static_clip_stopfreq_1, preClipLowHz),
    CLIP(PARAM_stage1_clipper_lowbass_static_clip_stopfreq_2, preClipHighHz),
    CLIP(PARAM_stage1_lowbass_clip_level, preClipLevel),
    CLIP(PARAM_stage1_clipper_bass_strict_clipping_reps, preClipPasses),
    CLIP(PARAM_stage1_bol, preClipQuadratic),
    CLIP(PARAM_clipper_lowbass_static_clip_stopfreq_1, item6[0]),
    CLIP(PARAM_clipper_lowbass_static_clip_stopfreq_2, item6[1]),
    CLIP(PARAM_Loudness_strict_never_raise_above, item6[2]),
    CLIP(PARAM_Loudness_clipat, levelFloor),
    CLIP(PARAM_stage3_clipper_lowbass_on, postClipEnabled),
    CLIP(PARAM_stage3_clipper_lowbass_static_clip_stopfreq_1, postClipLowHz),
    CLIP(PARAM_stage3_clipper_lowbass_static_clip_stopfreq_2, postClipHighHz),
    CLIP(PARAM_stage3_lowbass_clip_level, postClipLevel),
    CLIP(PARAM_stage3_clipper_bass_strict_clipping_reps, postClipPasses),
    CLIP(PARAM_Loudness_abdp_midbass_clipping_level, upperBassThresholdScale),
    CLIP(PARAM_Loudness_abdp_mids_clipping_level, midThresholdScale),
    CLIP(PARAM_clipper_bass_nonconstant_tone_sensitivity, item6[4]),
    CLIP(PARAM_clipper_smoothe_mids_width, item6[8]),
    CLIP(PARAM_clipper_smoothe_peak_detection_steepness, item6[9]),
    CLIP(PARAM_Loudness_abdp_highs_clipping_level, trebleThresholdScale),
    CLIP(PARAM_clipper_bass_nonconstant_tone_sensitivity_highs, item6[5]),
    CLIP(PARAM_clipper_bass_allowed_highs_distortion, item7[0]),
    CLIP(PARAM_clipper_bass_allowed_highs_distortion_add_tone_threshold, item7[1]),
    CLIP(PARAM_clipper_highs_protection_reps, item12Ints[1]),
    CLIP(PARAM_clipper_highs_priority, item9[4]),
    CLIP(PARAM_clipper_bass_high_imd_reduction_strength, item11C[0]),
    CLIP(PARAM_clipper_bass_high_imd_reduction_threshold, item11C[1]),
    CLIP(PARAM_clipper_bass_high_imd_reduction_start, item11C[2]),
    // Sound: airy highs, time spread, the sparkling highs, even harmonics
    // and the controlled distortion.
    CLIP(PARAM_clipper_hiss_local_distortion_multiplier, item9[7]),
    CLIP(PARAM_clipper_hiss_longterm_distortion_multiplier, item9[8]),
    CLIP(PARAM_clipper_hiss_local_distortion_multiplier_beepsens, item9[9]),
    CLIP(PARAM_clipper_max_audio_time_spread_short, item9[5]),
    CLIP(PARAM_clipper_max_audio_time_spread_medium, item9[6]),
    CLIP(PARAM_asymptotic_clipper, softSaturationLevel),
    CLIP(PARAM_sparkling_highs_on, item8Flag),
    CLIP(PARAM_sparkling_highs_multiplier, item8),
    CLIP(PARAM_small_filter_minimum_spread, item7[4]),
    CLIP(PARAM_tone_purity_vs_punch, item7[2]),
    CLIP(PARAM_big_filter_highs_distortion, item7[3]),
    CLIP(PARAM_Clipper_even_harmonics_on, octaveSpread),
    CLIP(PARAM_Clipper_even_upto_start, octaveSpreadFullHz),
    CLIP(PARAM_Clipper_even_upto_end, octaveSpreadEndHz),
    CLIP(PARAM_Clipper_even_multiply, octaveSpreadGain),
    CLIP(PARAM_Clipper_even_limit, octaveSpreadCeiling),
    CLIP(PARAM_ControlledDistortion_lowerlimit, item13[0]),
    CLIP(PARAM_ControlledDistortion_sensitivity, item13[1]),
    CLIP(PARAM_ControlledDistortion_threshold, item13[2]),
    CLIP(PARAM_ControlledDistortion_controlled_distortion_sand_filter_width, item13[3]),
    CLIP(PARAM_ControlledDistortion_controlled_distortion_sand_filter_threshold, item13[4]),
};

#undef CLIP
#undef WIDEBAND
#undef INSTANCE
#undef STAGED

const Binding* bindingOf(int id) {
    static const bindings::BindingIndex index = bindings::indexOf(kBindings);
    return bindings::find(kBindings, index, id);
}

/// The drawn curves of the group and the records they land in: the Sub
/// Bass Boost's equaliser and the wideband compressor's side chain (both
/// generations; read back from the first).
EqCurve* curveOf(ProcessingSettings& s, int id, EqCurve** second) {
    *second = nullptr;
    switch (id) {
    case PARAM_biyf_equalizer_peq:
        return &s.bassEqualizerCurve.curve;
    case PARAM_Singleband2_peq:
        *second = &s.singlebandCompressor2Common.weightingCurve;
        return &s.singlebandCompressorCommon.weightingCurve;
    default:
        return nullptr;
    }
}

bool isCurve(int id) {
    return id == PARAM_biyf_equalizer_peq || id == PARAM_Singleband2_peq;
}

/// Copies a drawn curve into its records; false when `p` is none.
bool curveToModel(Param* p, Common& instance) {
    if (!isCurve(p->id))
        return false;
    auto* peq = dynamic_cast<PPeq*>(p);
    if (peq == nullptr || instance.processingSettings == nullptr || peq->getValue(5) == nullptr)
        return false;
    EqCurve* second = nullptr;
    EqCurve* first = curveOf(*instance.processingSettings, p->id, &second);
    if (first == nullptr)
        return false;
    copyPeqData(*peq->getValue(5), first->curve);
    if (second != nullptr)
        copyPeqData(*peq->getValue(5), second->curve);
    return true;
}

/// Shows a drawn curve's record back; false when `p` is none.
bool curveToParam(Param* p, const Common& instance) {
    if (!isCurve(p->id))
        return false;
    auto* peq = dynamic_cast<PPeq*>(p);
    if (peq == nullptr || instance.processingSettings == nullptr)
        return false;
    EqCurve* second = nullptr;
    EqCurve* first = curveOf(*instance.processingSettings, p->id, &second);
    if (first == nullptr)
        return false;
    peq->setValue(first);
    return true;
}

/// The band thresholds of the highs' noise gate from its level: each band's
/// factor times the level, at least 0.1 (a level that is no number too).
void gateHighs(ProcessingSettings& s) {
    const float level = s.highsNoiseLevel * 409.6f;
    for (int i = 0; i < 7; ++i) {
        const float t = level * s.highsNoiseGateBandFactor[i];
        s.highsMultiband.threshold[i + 1] = t >= 0.1f ? t : 0.1f;
    }
}

void expectGroupStart(ParSet& set, ParamCursor& cursor) {
    if (set.groupLengths[kGroup] > 0)
        cursor.expect(ID_SUBLEVEL_HIGHSEFFECTS, "the highs, bass and clipper pages");
}

} // namespace

namespace {

/// The transmitter warning under the bandpass page, composed from what the
/// bandpass readout last found (its source and flag). While the flag is down
/// the display keeps the text it showed last.
void composeTransmitterWarning(ParSet& set, Param* display) {
    const auto* mini = dynamic_cast<const PBandpassMini*>(set.param(ID_BANDPASSMINI_HPF));
    auto* text = dynamic_cast<ValueParam<char*>*>(display);
    if (mini == nullptr || text == nullptr || mini->warning != 1)
        return;
    char line[64];
    if (mini->source == 0)
        std::snprintf(line, sizeof line,
                      "Error: the lowpass frequency comes from an unknown transmitter");
    else
        std::snprintf(line, sizeof line, "%s transmitter is removing audio above %d Hz",
                      mini->source == 1 ? "AM" : "FM", static_cast<int>(mini->transmitterLowPass));
    const char* shown = text->getValue(5);
    if (shown == nullptr || std::strcmp(shown, line) != 0)
        text->setValue(line);
}

/// One settings pass over the group: `copy(binding, p)` for every element,
/// then the clipper pages' shared rules.
template <typename Copy>
void settingsWalk(ParSet& set, Common& instance, ParamCursor& cursor, Copy&& copy) {
    expectGroupStart(set, cursor);
    bool limitingPages = false;
    LimitingWalk limiting;
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        copy(bindingOf(p->id), p);
        hbc::sizeBox(p, hbc::kPassBoxLevel);
        if (p->id == ID_BANDPASSMINI_HPF)
            updateBandpassMini(set);
        else if (p->id == ID_Lowpass_Overridden_By_FM)
            composeTransmitterWarning(set, p);
        if (startsLimitingStretch(p->id)) {
            limitingPages = true;
            limiting = limitingWalkOf(set, instance);
        }
        if (limitingPages)
            applyLimitingRow(set, instance, p, limiting);
        return RowStep::Next;
    });
}

} // namespace

bool highsBassClippersToRecord(Param* p, Common& instance) {
    return bindings::copyToModel(bindingOf(p->id), p, instance);
}

void paramsToModelHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor) {
    settingsWalk(set, instance, cursor, [&](const Binding* b, Param* p) {
        if (p->id == PARAM_biyf_equalizer_peq) {
            // The Sub Bass Boost curve's change reached the settings once.
            std::int32_t& marker = syncStateOf(set).subBassCurveMarker;
            if (marker == 2)
                marker = 1;
        }
        if (!curveToModel(p, instance))
            bindings::copyToModel(b, p, instance);
        if (p->id == PARAM_hiyf_NoiseLevel && instance.processingSettings != nullptr)
            gateHighs(*instance.processingSettings);
        // The gate never lies below the hard gate threshold: raised in the
        // parameter after the copy, so the raised value reaches the record
        // with the next pass.
        if (p->id == PARAM_Singleband2_gate)
            rules::keepAtLeast(p, set.param(PARAM_Singleband3_gate_threshold_hard));
    });
}

void modelToParamsHighsBassClippers(ParSet& set, Common& instance, ParamCursor& cursor) {
    settingsWalk(set, instance, cursor, [&](const Binding* b, Param* p) {
        // A float at its "off" end stays as it is while the setting is off
        // too (the setter would move a value beyond the end onto it).
        if (b != nullptr && instance.processingSettings != nullptr)
            if (const auto* x = dynamic_cast<const PFloat*>(p)) {
                const rules::EndValues ends = rules::endValuesOf(*x);
                const double v = b->get(instance, *instance.processingSettings);
                if ((ends.hasLow || ends.hasHigh) && !rules::inUse(paramNumberOr(p, 0.0), ends) &&
                    !rules::inUse(v, ends))
                    return;
            }
        if (!curveToParam(p, instance))
            bindings::copyToParam(b, p, instance);
    });
}
