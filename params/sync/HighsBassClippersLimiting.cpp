/*
 * Decides which limiter and clipper settings can be used, and applies the few display changes that
 * go with them. A pass takes one LimitingWalk snapshot from limitingWalkOf, then hands it to
 * limitingAvailability for one element after another. Each element's id is first reduced to a
 * LimitingStep: a rule for availability, an optional extra row, a switch slot and a box width. The
 * walk is shared state: rows of switches and of a few key settings write into it, and later rows
 * read those entries, so elements have to be stepped in tree order. Whole-set work, the clipper's
 * distortion floor and the legacy clipper warning, hangs on a single row of that walk.
 */
#include "params/sync/HighsBassClippersLimiting.h"

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamOwner.h"
#include "params/definitions/HighsBassClippersRules.h"
#include "params/sync/DependentOperations.h"
#include "params/sync/HighsBassClippersShared.h"

#include <atomic>

using hbc::active;
using hbc::availableFlag;
using hbc::markDeprecated;
using hbc::on;
using hbc::value;

namespace {

/// The stage limit the instance runs its chain with (nothing lowers it).
constexpr int kStageLimit = 99;
// The limit itself still runs: stage 99 passes and stage 100 would not. The advanced clipper asks
// for stage 62, and 62 <= 99 holds, so its switch is available whatever the other settings say.
constexpr bool stageRuns(int stage) {
    return stage <= kStageLimit;
}

/// The de-esser's "off" end.
constexpr double kDeesserOff = 199998.0;
/// The block size setting of 1024 samples, the only one the small filter serves.
constexpr double kBlockSize1024 = 10;

/// The simple clipper's pre-amplification while it is on, else 1: the
/// advanced clipper keeps that gain when it bypasses the simple clipper.
double simpleClipperFactor(ParSet& set) {
    // The neutral value is 1 because callers multiply by this result. With a pre-amplification of
    // 2.0, an extra loudness of 1.5 is displayed with the factor 3.0 while the simple clipper is
    // on, and with 1.5 while it is off.
    return on(set, PARAM_FinalLimiterEnabled) ? value(set, PARAM_FinalLimiterPreAmp) : 1.0;
}

/// "Requires advanced clipper": composite clipping without the clipper.
bool needsAdvancedClipper(ParSet& set) {
    // Both settings are compared as plain values instead of through on(). Loudness 0 with
    // composite 1 gives true; setting loudness to 1, or composite to 0, gives false.
    return value(set, PARAM_LoudnessOn) == 0.0 && value(set, PARAM_composite_clipper_on) != 0.0;
}

} // namespace

// Builds the state that one pass over the stretch shares. Settings outside the stretch, and the
// terms many rows ask for, are read once here, so every row judged with this walk works from the
// same answers. The fields clipping, method, stages, bassProtection and noLossy are not filled
// here: limitingAvailability sets them when it reaches the rows they come from, and until then
// they hold what LimitingWalk starts with.
LimitingWalk limitingWalkOf(ParSet& set, const Common& instance) {
    LimitingWalk w;
    // The two main switches are held twice: here as plain fields, and again in their switch slots
    // below. Rows that use w.loudness or w.hardLimit keep this first reading for the whole walk,
    // while the slots are overwritten when the switches' own rows are stepped.
    w.loudness = on(set, PARAM_LoudnessOn);
    w.hardLimit = on(set, PARAM_HardLimit);
    w.fmOrAm = on(set, PARAM_FM_Enabled) || on(set, PARAM_AM_Enabled);
    // An instance may have no main chain. The null test below then makes secondOutput false, so
    // with FM or AM on no streaming output is assumed.
    const ProcessingChain* chain = instance.mainChain;
    const bool secondOutput =
        chain != nullptr && chain->secondOutputOfBlock.load(std::memory_order_relaxed);
    // Streaming settings apply when neither FM nor AM is on, or when the chain reports a second
    // output and the output setting is 6. With FM on, output 6 and no second output this is false;
    // with FM and AM both off it is true and neither the output setting nor the chain matters.
    w.stream = !w.fmOrAm || (value(set, PARAM_DSO_WinampOutput) == 6 && secondOutput);
    // Loaded once for the whole walk. The value is atomic and may change while the walk runs;
    // reading it row by row could leave some difference switches enabled and others disabled
    // within one pass.
    w.hear = instance.general.hearAndDifference.load(std::memory_order_relaxed) != 0;
    // Stored as a whole number so that the small filter's row can test it for equality. That row
    // compares it with kBlockSize1024, so it is the setting's index, 10, that has to match and not
    // the number 1024.
    w.blockSize = static_cast<std::int32_t>(value(set, PARAM_QualityLatency_BlockSize));
    w.fmOn = on(set, PARAM_FM_Enabled);
    w.amOn = on(set, PARAM_AM_Enabled);
    w.stereoEncoder = on(set, PARAM_FM_StereoEncoder);
    w.bs412 = on(set, PARAM_bs412_on);
    w.composite = on(set, PARAM_composite_clipper_on);
    w.dovuveruvo = on(set, PARAM_clipper_dovuveruvo);
    // These two flags are copies of availability as it stood before the first row was stepped. The
    // clipper quality row and the lossy FM header work from the copies, so a change to either flag
    // during the walk does not reach them until the next walk is built.
    w.compositeQualityAvailable = availableFlag(set, PARAM_clipper_quality_composite);
    w.fmSpikeProtectionAvailable = availableFlag(set, PARAM_SpikeProtection_preemphasize_on_FM);
    // The walk records the stretch's switches at their rows; until then they
    // read as the previous walk left them.
    for (int id : {PARAM_HardLimit, PARAM_LoudnessOn})
        w.switches[limitingSwitchSlot(id)] = on(set, id);
    return w;
}

namespace {

/// The availability rule of an element of the stretch, one for each set of
/// elements whose availability follows the same terms (named after the set's
/// first element; Other: always available).
enum class LimitingAvailability : std::uint8_t {
    // Elements without a rule of their own end here. They still go through setAvailable(true),
    // which is different from the section headers under SublevelLimitingclipping, whose
    // availability is left as it was.
    Other,
    SublevelLimitingclipping,
    OpenGencomHardlimitMore,
    HardLimitDiff,
    SpikeProtectionPreemphasizeOn,
    SpikeProtectionPreemphasizeEmphasis,
    OverrideOptimizeForLossyCodec,
    OpenGencomLossyFm,
    StreamingOutputDeemphasizeOn,
    StreamingOutputDeemphasizeEmphasis,
    OpenFinalclipGen,
    FinalLimiterDiff,
    OpenFinalclipAmp,
    FinalLimiterPreLimit,
    FinalLimiterPreLimitVolume,
    LoudnessOn,
    // The same name exists in LimitingRow and means something else there. This one answers whether
    // the hint is available, which follows the stereo encoder; the row of that name decides
    // whether it is shown, which follows the loudness and composite switches.
    NeedsAdvancedClipper,
    Loudness,
    LoudnessNormal,
    OpenClipfm,
    OpenGencomOversample,
    OpenComposite2,
    SublevelLoudnessComposite2More,
    OpenMultipathStereo2,
    MultipathStereoDiff,
    MultipathStereoFilter1,
    MultipathStereoStereoCenterBassFreq,
    OpenStreamingStereo2,
    OpenStreamingStereo2More,
    StreamingStereoDiff,
    StreamingStereoStereoCenterBassFreq,
    SublevelLoudnessOpenFm,
    SublevelLoudnessOpenLimit,
    OpenLoudnessPrelimiter,
    LoudnessPreLimiterDiff,
    LoudnessPreLimiterHear,
    LoudnessPreLimiterBands,
    OpenClipbasshighs,
    ClipperBassshapeMaxharmfreq,
    OpenClipbassdc,
    BassProtection2Steps,
    OpenCliphighs,
    DeesserSlope,
    OpenSmallfilter,
    ClipperSmallfilter,
    // This rule and the next one do more than judge their own element: they copy its value into
    // the walk as w.method or w.stages. The gap protection rules that follow depend on those
    // copies, so moving either element behind them in the tree would make them judge by old
    // values.
    ClipperNewHighsGapProtectionLoudHighsGapProtectionMethod,
    ClipperNewHighsGapProtection,
    ClipperNewBassGapProtectionOn,
    ClipperNewBassGapProtectionBassfreq,
    NewHighsGapProtectionThreshold,
    LoudHighsGapProtectionHighFrequencyPriority,
    LoudHighsGapProtectionHighsOffset,
    ClipperNewHighsGapProtectionPreclipLevel,
    ClipperHighsGapProtectionAlways,
    ClipperSmootheHighsEarly,
    OpenClipcpu,
    ClipperQuality,
    ClipperOversampleLqMode,
    LoudnessReflectionStrength,
    ClipperQualityRepsMediumSize,
    OpenLoudnessDistortion,
    // The one rule that calls setAvailable itself, because it has to read the outcome back at once
    // to set w.bassProtection and w.noLossy for the rows after it.
    BassClipEnabled,
    BassClipDiff,
    LoudnessSloppyFollowupDistortion,
    Stage1ClipperLowbassStaticClipStopfreq1,
    BassNew900BassClipperSteps,
    Stage3ClipperLowbassStaticClipStopfreq1,
    ClipperBassHighImdReductionStrength,
    OpenLoudnessSound,
    OpenClipopen,
    OpenPrioritizemidsgain,
    OpenClipartistic,
    DisableDistortionOnTones,
    OpenSparklingMore,
    TonePurityVsPunch,
    ClipperEvenHarmonicsOn,
    OpenClipperEvenharmonicsMore,
    ControlledDistortionLowerlimit,
    ControlledDistortionThreshold,
    OpenClipzorozo,
    NeverUsable, ///< retired controls: shown, never moved
    ZorozoSkipSmoothing,
    OpenLoudnessDistortionMore,
};

// Groups ids by the terms their availability follows, so that the rules have to be written once
// per group. An id that is not listed falls to Other and becomes available whenever it is stepped;
// a new setting that depends on a switch therefore has to be added here or it will stay usable
// with that switch off. When one member of a group needs an extra condition, it needs an
// enumerator and a case of its own in limitingAvailability.
LimitingAvailability limitingAvailabilityOf(int id) {
    switch (id) {
    // Section headers and end markers. Their availability is not touched, but the rest of the step
    // still runs for them: the final limiter's header is hidden by its row, and the pre-limiter's
    // header gets its deprecation mark.
    case ID_SUBLEVEL_LIMITINGCLIPPING:
    case ID_SUBLEVEL_FINALLIMITER:
    case ID_SUBLEVEL_LOUDNESS:
    case ID_SUBLEVEL_LOUDNESS_PRELIMITER:
    case ID_SUBLEVEL_LOUDNESS_BASS:
    case ID_SUBLEVEL_LOUDNESS_HIGHS:
    case ID_SUBLEVEL_LOUDNESS_CPU:
    case ID_SUBLEVEL_LOUDNESS_DISTORTION:
    case ID_SUBLEVEL_LOUDNESS_OPEN:
    case ID_SUBLEVEL_LOUDNESS_ZOROZO:
    case ID_BEGIN_PROCESSING_END:
    case ID_BEGIN_AUDIO_END:
    case ID_BEGIN_AUDIOFM_END:
    case ID_BEGIN_ALLSETTINGS_END:
        return LimitingAvailability::SublevelLimitingclipping;
    case ID_OPEN_GENCOM_HARDLIMIT_MORE:
        return LimitingAvailability::OpenGencomHardlimitMore;
    case PARAM_HardLimit_Diff:
    case PARAM_HardLimit_Faster:
        return LimitingAvailability::HardLimitDiff;
    case PARAM_SpikeProtection_preemphasize_on:
    case ID_OPEN_GENCOM_ATTENUATEHIGHS:
        return LimitingAvailability::SpikeProtectionPreemphasizeOn;
    case PARAM_SpikeProtection_preemphasize_emphasis:
        return LimitingAvailability::SpikeProtectionPreemphasizeEmphasis;
    case PARAM_override_optimize_for_lossy_codec:
        return LimitingAvailability::OverrideOptimizeForLossyCodec;
    case ID_OPEN_GENCOM_LOSSY_FM:
        return LimitingAvailability::OpenGencomLossyFm;
    case PARAM_StreamingOutput_deemphasize_on:
        return LimitingAvailability::StreamingOutputDeemphasizeOn;
    case PARAM_StreamingOutput_deemphasize_emphasis:
        return LimitingAvailability::StreamingOutputDeemphasizeEmphasis;
    case ID_OPEN_FINALCLIP_GEN:
        return LimitingAvailability::OpenFinalclipGen;
    case PARAM_FinalLimiterDiff:
        return LimitingAvailability::FinalLimiterDiff;
    case ID_OPEN_FINALCLIP_AMP:
    case PARAM_FinalLimiterPreAmp:
    case ID_OPEN_FINALCLIP_CPU:
    case PARAM_FinalLimiterLowCpu:
    case ID_OPEN_FINALCLIP_PRELIMIT:
        return LimitingAvailability::OpenFinalclipAmp;
    case PARAM_FinalLimiterPreLimit:
        return LimitingAvailability::FinalLimiterPreLimit;
    case PARAM_FinalLimiterPreLimitVolume:
        return LimitingAvailability::FinalLimiterPreLimitVolume;
    case PARAM_LoudnessOn:
        return LimitingAvailability::LoudnessOn;
    case ID_NEEDS_ADVANCED_CLIPPER:
        return LimitingAvailability::NeedsAdvancedClipper;
    case PARAM_Loudness:
        return LimitingAvailability::Loudness;
    case PARAM_Loudness_Normal:
    case ID_OPEN_CLIPSTREAM:
    case PARAM_StreamingStereo_StereoCenterBass:
    case ID_SUBLEVEL_LOUDNESS_OPEN_STREAMING:
    case ID_OPEN_GENCOM_BASSCLIPPER:
    case PARAM_clipper_run_as_limiter:
        return LimitingAvailability::LoudnessNormal;
    case ID_OPEN_CLIPFM:
        return LimitingAvailability::OpenClipfm;
    case ID_OPEN_GENCOM_OVERSAMPLE:
    case PARAM_MAIN_loudness_oversampling_on:
        return LimitingAvailability::OpenGencomOversample; // the switch's own availability, next in the walk
    case ID_OPEN_COMPOSITE2:
        return LimitingAvailability::OpenComposite2;
    case ID_SUBLEVEL_LOUDNESS_COMPOSITE2_MORE:
    case ID_SUBLEVEL_LOUDNESS_COMPOSITE2_MORE_CPU:
        return LimitingAvailability::SublevelLoudnessComposite2More;
    case ID_OPEN_MULTIPATH_STEREO2:
    case PARAM_MultipathStereo_on:
    case PARAM_MultipathStereo_StereoCenterBass:
        return LimitingAvailability::OpenMultipathStereo2;
    case PARAM_MultipathStereo_diff:
        return LimitingAvailability::MultipathStereoDiff;
    case PARAM_MultipathStereo_Filter1:
    case PARAM_MultipathStereo_Filter2:
    case PARAM_MultipathStereo_MaxAngle:
    case ID_OPEN_MULTIPATH_STEREO2_MORE:
        return LimitingAvailability::MultipathStereoFilter1;
    case PARAM_MultipathStereo_StereoCenterBass_Freq:
    case ID_OPEN_MULTIPATH_STEREO2_MORE_BASS:
        return LimitingAvailability::MultipathStereoStereoCenterBassFreq;
    case ID_OPEN_STREAMING_STEREO2:
    case PARAM_StreamingStereo_on:
        return LimitingAvailability::OpenStreamingStereo2;
    case ID_OPEN_STREAMING_STEREO2_MORE:
    case PARAM_StreamingStereo_Filter1:
    case PARAM_StreamingStereo_Filter2:
    case PARAM_StreamingStereo_MultPhase:
    case PARAM_StreamingStereo_MultSeparation:
    case PARAM_StreamingStereo_MaxAngle:
        return LimitingAvailability::OpenStreamingStereo2More;
    case PARAM_StreamingStereo_diff:
        return LimitingAvailability::StreamingStereoDiff;
    case PARAM_StreamingStereo_StereoCenterBass_Freq:
    case ID_OPEN_STREAMING_STEREO2_MORE_BASS:
        return LimitingAvailability::StreamingStereoStereoCenterBassFreq;
    case ID_SUBLEVEL_LOUDNESS_OPEN_FM:
    case ID_SUBLEVEL_LOUDNESS_OPEN_LIMIT2:
    case ID_OPEN_LOUDNESS_DEPRECATED:
    // Shares the rule of the FM and limit headers, which asks for the loudness switch and nothing
    // else. Running the clipper as a limiter, or having no streaming output, does not take the
    // level display away.
    case ID_Loudness_OutBar: // the clipper's output level: nothing to show while it is off
        return LimitingAvailability::SublevelLoudnessOpenFm;
    case ID_SUBLEVEL_LOUDNESS_OPEN_LIMIT:
    case ID_SUBLEVEL_LOUDNESS_OPEN_LIMIT_TIMES:
    case ID_SUBLEVEL_LOUDNESS_OPEN_LIMIT_LEVELS:
    case ID_SUBLEVEL_LOUDNESS_OPEN_LIMIT_DETECT:
    case PARAM_clipper_limit_instead_attack_time_ms:
    case PARAM_clipper_limit_instead_release_time_ms:
    case PARAM_clipper_limit_instead_bass_size_hz:
    case PARAM_clipper_limit_instead_smooth_to_right_time:
    case PARAM_clipper_limit_instead_bass_sensitivity:
    case PARAM_clipper_limit_instead_maximum_relative_time:
    case PARAM_clipper_limit_instead_attenuation:
    case PARAM_clipper_limit_instead_legacy:
        return LimitingAvailability::SublevelLoudnessOpenLimit;
    case ID_OPEN_LOUDNESS_PRELIMITER:
    case PARAM_Loudness_PreLimiter_On:
        return LimitingAvailability::OpenLoudnessPrelimiter; // the switch's own availability, next in the walk
    case PARAM_Loudness_PreLimiter_Diff:
        return LimitingAvailability::LoudnessPreLimiterDiff;
    case PARAM_Loudness_PreLimiter_Hear:
        return LimitingAvailability::LoudnessPreLimiterHear;
    case PARAM_Loudness_PreLimiter_Bands:
    case PARAM_Loudness_PreLimiter_Level_Clip:
    case PARAM_Loudness_PreLimiter_Level_Clip_Threshold:
    case PARAM_Loudness_PreLimiter_Smother:
    case PARAM_Loudness_PreLimiter_Tones_Only:
    case PARAM_Loudness_PreLimiter_Tones_Only_Threshold:
    case PARAM_Loudness_PreLimiter_After_ABDP:
    case ID_OPEN_PRECLIP_OUTPUT:
    case OUTPUT_PRECLIP:
        return LimitingAvailability::LoudnessPreLimiterBands;
    case ID_OPEN_CLIPBASSHIGHS:
    case ID_OPEN_CLIPBASS:
    case PARAM_clipper_bassshape_strength:
    case PARAM_LoudnessRemoveDC:
    case ID_OPEN_CLIPBASSBOOST:
    case PARAM_BassProtection_Enabled:
        return LimitingAvailability::OpenClipbasshighs;
    case PARAM_clipper_bassshape_maxharmfreq:
    case PARAM_clipper_bassshape_badness:
        return LimitingAvailability::ClipperBassshapeMaxharmfreq;
    case ID_OPEN_CLIPBASSDC:
        return LimitingAvailability::OpenClipbassdc;
    case PARAM_BassProtection_2Steps:
    case PARAM_BassProtection_FilterLevel:
    case PARAM_BassProtection_BassBoost:
        return LimitingAvailability::BassProtection2Steps;
    case ID_OPEN_CLIPHIGHS:
    case PARAM_MAIN_loudness_deesser:
        return LimitingAvailability::OpenCliphighs; // the de-esser's own availability, next in the walk
    case PARAM_deesser_slope:
    case ID_Loudness_DeEsser:
        return LimitingAvailability::DeesserSlope;
    case ID_OPEN_SMALLFILTER:
    case ID_OPEN_CLIP_HOLE:
    case ID_OPEN_CLIP_HOLE_MORE:
    case ID_OPEN_CLIP_HOLE_OLD:
    case ID_OPEN_CLIPHIGHS_HOLE:
        return LimitingAvailability::OpenSmallfilter;
    case PARAM_clipper_smallfilter:
        return LimitingAvailability::ClipperSmallfilter;
    case PARAM_clipper_new_highs_gap_protection_LoudHighsGapProtectionMethod:
        return LimitingAvailability::ClipperNewHighsGapProtectionLoudHighsGapProtectionMethod;
    case PARAM_clipper_new_highs_gap_protection:
        return LimitingAvailability::ClipperNewHighsGapProtection;
    case PARAM_clipper_new_bass_gap_protection_on:
    // Follows the number of stages like the switch above it, and is also listed in limitingRowOf
    // as not saved. The two tables are independent, so an id can be usable during a session and
    // still be left out of saved files.
    case PARAM_new_highs_gap_protection_bass_priority:
        return LimitingAvailability::ClipperNewBassGapProtectionOn;
    case PARAM_clipper_new_bass_gap_protection_bassfreq:
    case PARAM_clipper_new_bass_gap_protection_separate_stages:
    case PARAM_clipper_new_bass_gap_protection_total_stages:
        return LimitingAvailability::ClipperNewBassGapProtectionBassfreq;
    case PARAM_new_highs_gap_protection_threshold:
        return LimitingAvailability::NewHighsGapProtectionThreshold;
    case PARAM_loudHighsGapProtection_high_frequency_priority:
    case PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on:
        return LimitingAvailability::LoudHighsGapProtectionHighFrequencyPriority;
    case PARAM_loudHighsGapProtection_highs_offset:
    case PARAM_clipper_new_highs_gap_protection_preclip_on:
        return LimitingAvailability::LoudHighsGapProtectionHighsOffset;
    case PARAM_clipper_new_highs_gap_protection_preclip_level:
        return LimitingAvailability::ClipperNewHighsGapProtectionPreclipLevel;
    case PARAM_clipper_highs_gap_protection_always:
    case PARAM_clipper_highs_gap_protection_always_hq:
    case PARAM_clipper_highs_gap_protection_preemphasized:
    case PARAM_clipper_highs_gap_protection_preemphasized_hq:
        return LimitingAvailability::ClipperHighsGapProtectionAlways;
    case PARAM_clipper_smoothe_highs_early:
        return LimitingAvailability::ClipperSmootheHighsEarly;
    case ID_OPEN_CLIPCPU:
    case ID_OPEN_LOUDNESS_CPU_MORE:
    case PARAM_clipper_small_overlap_lq_mode:
        return LimitingAvailability::OpenClipcpu;
    case PARAM_clipper_quality:
        return LimitingAvailability::ClipperQuality;
    case PARAM_clipper_oversample_lq_mode:
        return LimitingAvailability::ClipperOversampleLqMode;
    case PARAM_Loudness_reflection_strength:
        return LimitingAvailability::LoudnessReflectionStrength;
    case PARAM_clipper_quality_reps_medium_size:
        return LimitingAvailability::ClipperQualityRepsMediumSize;
    case ID_OPEN_LOUDNESS_DISTORTION:
    case ID_OPEN_LOUDNESS_DISTORTION_BASSHIGHS:
    case ID_OPEN_CLIPPROTECT:
        return LimitingAvailability::OpenLoudnessDistortion;
    case PARAM_bass_clip_enabled:
        return LimitingAvailability::BassClipEnabled;
    case PARAM_bass_clip_Diff:
        return LimitingAvailability::BassClipDiff;
    case PARAM_Loudness_sloppy_followup_distortion:
    case PARAM_clipper_protect_voice_vibrations:
        return LimitingAvailability::LoudnessSloppyFollowupDistortion;
    case PARAM_stage1_clipper_lowbass_static_clip_stopfreq_1:
    case PARAM_stage1_clipper_lowbass_static_clip_stopfreq_2:
    case PARAM_stage1_lowbass_clip_level:
    case PARAM_stage1_clipper_bass_strict_clipping_reps:
    case PARAM_stage1_bol:
        return LimitingAvailability::Stage1ClipperLowbassStaticClipStopfreq1;
    case PARAM_bass_new_900_bass_clipper_steps:
        return LimitingAvailability::BassNew900BassClipperSteps;
    case PARAM_stage3_clipper_lowbass_static_clip_stopfreq_1:
    case PARAM_stage3_clipper_lowbass_static_clip_stopfreq_2:
    case PARAM_stage3_lowbass_clip_level:
    case PARAM_stage3_clipper_bass_strict_clipping_reps:
        return LimitingAvailability::Stage3ClipperLowbassStaticClipStopfreq1;
    case PARAM_clipper_bass_high_imd_reduction_strength:
    case PARAM_clipper_bass_high_imd_reduction_threshold:
    case PARAM_clipper_bass_high_imd_reduction_start:
        return LimitingAvailability::ClipperBassHighImdReductionStrength;
    case ID_OPEN_LOUDNESS_SOUND:
    case ID_SUBLEVEL_LOUDNESS_MISC:
    case ID_OPEN_CLIPOPEN_GRAIN:
    case PARAM_clipper_filter__on__N7_REPS20__off__N8_REPS2:
    case ID_OPEN_CLIPASYMPTOTIC:
    case PARAM_asymptotic_clipper:
    case ID_OPEN_CLIPPER_EVENHARMONICS:
    case ID_OPEN_CLIPPER_EVENHARMONICS_MORE2:
    case ID_OPEN_CLIPDISTORTIONPER:
    case ID_OPEN_CLIPDISTORTIONPER_EXTRA:
        return LimitingAvailability::OpenLoudnessSound;
    case ID_OPEN_CLIPOPEN:
    case ID_OPEN_CLIPOPEN_MORE:
    case PARAM_clipper_hiss_local_distortion_multiplier:
    case PARAM_clipper_hiss_longterm_distortion_multiplier:
    case PARAM_clipper_hiss_local_distortion_multiplier_beepsens:
    case PARAM_clipper_max_audio_time_spread_short:
    case PARAM_clipper_max_audio_time_spread_medium:
    case PARAM_Loudness_allow_more_distortion:
    case PARAM_MAIN_loudness_allow_more_distortion_highs:
    case PARAM_sparkling_highs_on:
        return LimitingAvailability::OpenClipopen;
    case ID_OPEN_PRIORITIZEMIDSGAIN:
    case ID_OPEN_PRIORITIZEMIDS:
    case PARAM_clipper_prioritize_mids:
    case ID_OPEN_SPARKLINGHIGHS:
        return LimitingAvailability::OpenPrioritizemidsgain;
    case ID_OPEN_CLIPARTISTIC:
    case PARAM_Loudness_dirty_bass_protection:
    case PARAM_ControlledDistortion:
        return LimitingAvailability::OpenClipartistic;
    case PARAM_disable_distortion_on_tones:
    case PARAM_disable_distortion_on_little_highs:
        return LimitingAvailability::DisableDistortionOnTones;
    case ID_OPEN_SPARKLING_MORE:
    case PARAM_sparkling_highs_multiplier:
    case PARAM_small_filter_minimum_spread:
    case PARAM_big_filter_highs_distortion:
        return LimitingAvailability::OpenSparklingMore;
    case PARAM_tone_purity_vs_punch:
        return LimitingAvailability::TonePurityVsPunch;
    case PARAM_Clipper_even_harmonics_on:
        return LimitingAvailability::ClipperEvenHarmonicsOn;
    case ID_OPEN_CLIPPER_EVENHARMONICS_MORE:
    case PARAM_Clipper_even_upto_start:
    case PARAM_Clipper_even_upto_end:
    case PARAM_Clipper_even_multiply:
    case PARAM_Clipper_even_limit:
        return LimitingAvailability::OpenClipperEvenharmonicsMore;
    case PARAM_ControlledDistortion_lowerlimit:
    case ID_OPEN_CONTROLLEDDISTORTION_IMD:
    case PARAM_ControlledDistortion_sensitivity:
    case ID_OPEN_CONTROLLEDDISTORTION_SAND:
    case PARAM_ControlledDistortion_controlled_distortion_sand_filter_width:
    case PARAM_ControlledDistortion_controlled_distortion_sand_filter_threshold:
    case PARAM_Distortion_per:
        return LimitingAvailability::ControlledDistortionLowerlimit;
    case PARAM_ControlledDistortion_threshold:
        return LimitingAvailability::ControlledDistortionThreshold;
    case ID_OPEN_CLIPZOROZO:
    case ID_OPEN_ZOROZO_CPU:
        return LimitingAvailability::OpenClipzorozo;
    // Both ids are listed as NotSaved in limitingRowOf too. Moving one of them back into use means
    // changing both tables: this one to let it be moved, the other to have its value kept.
    case PARAM_HardLimit_Headroom_UNUSED:
    case PARAM_clipper_dovuveruvo_amplification:
        return LimitingAvailability::NeverUsable;
    case PARAM_zorozo_skip_smoothing:
    case PARAM_zorozo_faster_smoothing:
        return LimitingAvailability::ZorozoSkipSmoothing;
    case ID_OPEN_LOUDNESS_DISTORTION_MORE:
    case ID_OPEN_LOUDNESS_DISTORTION_MORE_MAIN:
    case ID_OPEN_CLIPPROTECT_BASS_DELAY:
    case ID_OPEN_CLIPPROTECT_BASS_DELAY_EXTRA:
    case PARAM_bass_clipping_delay:
    case PARAM_bass_clipping_delay_maxlevel:
    case PARAM_bass_clipping_delay_strength:
    case PARAM_bass_clipping_delay_response_speed:
    case ID_OPEN_CLIPPROTECT_STAGE13_EXTRALOWBASS:
    case ID_OPEN_CLIPPROTECT_STAGE1_EXTRALOWBASS:
    case PARAM_stage1_clipper_lowbass_on:
    case ID_OPEN_CLIPPROTECT_BASS:
    case ID_OPEN_CLIPPROTECT_BASS_EXTRA:
    case ID_OPEN_CLIPPROTECT_BASS_MIDS_EXTRA:
    case ID_OPEN_CLIPPROTECT_BASS_HIGHS_EXTRA:
    case PARAM_clipper_reduce_asymmetric_bass:
    case PARAM_bass_clipping_smooth_slope:
    case PARAM_clipper_bass_strict_clipping_reps:
    case PARAM_clipper_mids_strict_clipping_reps:
    case PARAM_clipper_lowbass_static_clip_stopfreq_1:
    case PARAM_clipper_lowbass_static_clip_stopfreq_2:
    case PARAM_Loudness_strict_never_raise_above:
    case PARAM_Loudness_clipat:
    case ID_Loudness_BassClip:
    case PARAM_bass_legacy_855_bass_clipper:
    case ID_OPEN_CLIPPROTECT_STAGE3_EXTRALOWBASS:
    case PARAM_stage3_clipper_lowbass_on:
    case ID_OPEN_CLIPPROTECT_BASS_MIDBASS:
    case PARAM_Loudness_abdp_midbass_clipping_level:
    case ID_OPEN_CLIPPROTECT_BASS_MIDS:
    case PARAM_Loudness_abdp_mids_clipping_level:
    case PARAM_clipper_bass_nonconstant_tone_sensitivity:
    case PARAM_clipper_smoothe_mids_width:
    case PARAM_clipper_smoothe_peak_detection_steepness:
    case ID_OPEN_CLIPPROTECT_BASS_HIGHS:
    case PARAM_Loudness_abdp_highs_clipping_level:
    case PARAM_clipper_bass_nonconstant_tone_sensitivity_highs:
    case PARAM_clipper_bass_allowed_highs_distortion:
    case PARAM_clipper_bass_allowed_highs_distortion_add_tone_threshold:
    case PARAM_clipper_highs_protection_reps:
    case PARAM_clipper_highs_priority:
    case PARAM_clipper_upsampled_highs_clipping:
    case PARAM_clipper_bass_high_imd_reduction_legacy:
        return LimitingAvailability::OpenLoudnessDistortionMore;
    default:
        return LimitingAvailability::Other;
    }
}

// Gives the extra work an element needs besides its availability. An id can have one row at most,
// since the switch returns a single value, so an element needing two kinds of extra work would
// need a new row that does both. Ids that are not listed get None, and applyLimitingRow then
// changes at most their box width.
LimitingRow limitingRowOf(int id) {
    switch (id) {
    case PARAM_HardLimit_Headroom_UNUSED:
    case PARAM_new_highs_gap_protection_bass_priority:
    case PARAM_clipper_quality_reps_medium_size:
    case PARAM_clipper_dovuveruvo_amplification:
    case PARAM_zorozo_skip_smoothing:
    case PARAM_zorozo_faster_smoothing:
        return LimitingRow::NotSaved;
    // The header and the switch share a row so that they disappear and return together. Hiding
    // does not switch anything off: the simple clipper's switch stays available with its value,
    // and the settings below it still follow that switch.
    case ID_SUBLEVEL_FINALLIMITER:
    case PARAM_FinalLimiterEnabled:
        return LimitingRow::HiddenByClipper;
    case ID_NEEDS_ADVANCED_CLIPPER:
        return LimitingRow::NeedsAdvancedClipper;
    case PARAM_Loudness:
        return LimitingRow::LoudnessFactor;
    case PARAM_Loudness_Normal:
        return LimitingRow::NormalLoudnessFactor;
    case OUTPUT_PRECLIP:
        return LimitingRow::PreclipHeight;
    case ID_SUBLEVEL_LOUDNESS_PRELIMITER:
        return LimitingRow::PreLimiterHeader;
    case ID_OPEN_CLIPBASSBOOST:
        return LimitingRow::BassProtectionHeader;
    case PARAM_clipper_limit_instead_legacy:
    case PARAM_BassProtection_Enabled:
    case PARAM_BassProtection_2Steps:
    case PARAM_BassProtection_FilterLevel:
    case PARAM_BassProtection_BassBoost:
    case PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on:
    case PARAM_clipper_highs_gap_protection_always:
    case PARAM_clipper_highs_gap_protection_always_hq:
    case PARAM_clipper_highs_gap_protection_preemphasized:
    case PARAM_clipper_highs_gap_protection_preemphasized_hq:
    case PARAM_clipper_smoothe_highs_early:
    case PARAM_stage1_clipper_lowbass_on:
    case PARAM_bass_clipping_smooth_slope:
    case PARAM_stage3_clipper_lowbass_on:
    case PARAM_clipper_upsampled_highs_clipping:
    case PARAM_clipper_bass_high_imd_reduction_legacy:
        return LimitingRow::Deprecated;
    // A setting picked to carry work for the whole set. Stepping this element is what renews the
    // distortion floor and settles the legacy warning within a walk, so a pass that leaves it out,
    // or a change of its row, would leave both as they were.
    case PARAM_Distortion_per:
        return LimitingRow::DistortionFloor;
    default:
        return LimitingRow::None;
    }
}

} // namespace

// Works from the id alone, so a caller can compute the step once per element and reuse it on later
// walks, sparing the two large switches above. The rule is stored as a plain byte because its enum
// is private to this source; limitingAvailability casts it back. A negative slot marks an element
// whose state is not recorded, and a box width of 0 marks one whose width is left alone.
LimitingStep limitingStepOf(int id) {
    LimitingStep step;
    step.row = limitingRowOf(id);
    step.availability = static_cast<std::uint8_t>(limitingAvailabilityOf(id));
    step.slot = static_cast<std::int8_t>(limitingSwitchSlot(id));
    step.box = static_cast<std::int16_t>(hbc::boxWidthAt(id, hbc::kPassBoxLevel));
    return step;
}

// For callers without a prepared step. It derives the step again on each call, so a loop over many
// elements does better with the overload below.
void applyLimitingRow(ParSet& set, Common& instance, Param* p, LimitingWalk& w) {
    applyLimitingRow(set, instance, p, w, limitingStepOf(p->id));
}

// Applies display changes and other extra work, without setting the element's availability. The
// step has to be the one made from p->id, as nothing here compares the two. The walk is consulted
// for the simple clipper's visibility alone, and the instance is needed for the distortion floor
// alone; the remaining rows read the set directly.
void applyLimitingRow(ParSet& set, Common& instance, Param* p, LimitingWalk& w,
                      const LimitingStep& step) {
    // Zero stands for no width of its own, so the element keeps the width it already has. Writing
    // the zero would wipe out a width that was set elsewhere.
    if (step.box != 0)
        p->webBoxWidth = step.box;
    switch (step.row) {
    case LimitingRow::None:
        break;
    case LimitingRow::NotSaved:
        // Retired or per-session settings: still read from old files, never written.
        p->setSaved(false);
        break;
    case LimitingRow::HiddenByClipper:
        // The advanced clipper takes the simple clipper's place.
        dependents::setVisible(p, !w.loudness);
        break;
    case LimitingRow::NeedsAdvancedClipper:
        // Visibility is worked out from the set and not from the walk. Availability for the same
        // element was decided earlier in the step from the stereo encoder, so the hint can be
        // visible and unavailable at once.
        dependents::setShownAndVisible(p, needsAdvancedClipper(set));
        break;
    case LimitingRow::LoudnessFactor:
        // The factor scales what is displayed, while the stored loudness value stays the same. It
        // reads the simple clipper's state afresh, so toggling that clipper changes the number
        // shown at the next walk.
        rules::setDisplayFactor(p,
                                value(set, PARAM_QUICK_ExtraLoudness) * simpleClipperFactor(set));
        break;
    case LimitingRow::NormalLoudnessFactor:
        // The normal loudness is shown relative to the main loudness setting. With loudness 1.2
        // and the simple clipper on at a pre-amplification of 2.0, the factor is 2.4; with that
        // clipper off it is 1.2.
        rules::setDisplayFactor(p, value(set, PARAM_Loudness) * simpleClipperFactor(set));
        break;
    case LimitingRow::PreclipHeight:
        p->webBoxHeight = 400;
        break;
    // A switch left unavailable (the advanced clipper off) forces nothing,
    // whatever value it keeps.
    case LimitingRow::PreLimiterHeader:
        markDeprecated(set, p, on(set, PARAM_Loudness_PreLimiter_On));
        break;
    case LimitingRow::BassProtectionHeader:
        markDeprecated(set, p, on(set, PARAM_BassProtection_Enabled));
        break;
    case LimitingRow::Deprecated:
        // Single deprecated settings pass false, whereas the two headers above pass the state of
        // the switch they stand for. A header can thus react to a deprecated feature that is in
        // use.
        markDeprecated(set, p, false);
        break;
    case LimitingRow::DistortionFloor:
        // The returned flag, which tells whether anything changed, is dropped here because the
        // walk has no use for it. The warning is settled afterwards on every walk, whether or not
        // the floor moved.
        applyClipperDistortionFloor(set, instance);
        settleLegacyClipperQuestion(set);
        break;
    }
}

// Same as the overload below for a caller that has no step at hand; the step is rebuilt from the
// element's id each time.
void limitingAvailability(ParSet& set, Common& instance, Param* p, LimitingWalk& w) {
    limitingAvailability(set, instance, p, w, limitingStepOf(p->id));
}

// Steps one element: judge its rule, set its availability, record its switch, then do its extra
// row. The order matters, since the recorded switch depends on the availability just set, and the
// walk's clipping term depends on a recorded switch. The walk is both input and output, so an
// element must be stepped after the ones its rule refers to. A skipped switch row leaves the state
// that dependent rows see out of date.
void limitingAvailability(ParSet& set, Common& instance, Param* p, LimitingWalk& w,
                          const LimitingStep& step) {
    const int id = p->id;
    // Short terms shared by many rules: lo is the advanced clipper on, ls adds a streaming output,
    // lc adds that the stage really clips and does not run as a limiter. They are worked out
    // before the rule runs, so a row that changes the walk affects the elements after it and not
    // itself.
    const bool lo = w.loudness;
    const bool ls = w.stream && lo;
    const bool lc = lo && w.clipping;
    // The sound page's terms.
    const bool snd = w.clipping && w.noLossy && lo;
    // Wider than snd: bass protection can stand in for clipping here. With the stage running as a
    // limiter, clipping is false, so snd is false, but art still holds while bass protection is
    // on, the clipper is on and no lossy optimisation applies.
    const bool art = (w.bassProtection || w.clipping) && lo && w.noLossy;
    bool a = true;
    bool call = true;
    switch (static_cast<LimitingAvailability>(step.availability)) {
    // Limiting & Clipping
    case LimitingAvailability::SublevelLimitingclipping:
        // Leaves the header's availability untouched; the recording and row steps at the end of
        // the function still run.
        call = false;
        break;
    case LimitingAvailability::OpenGencomHardlimitMore:
        a = w.hardLimit;
        break;
    case LimitingAvailability::HardLimitDiff:
        a = w.on(PARAM_HardLimit);
        break;
    case LimitingAvailability::SpikeProtectionPreemphasizeOn:
        a = ls;
        break;
    case LimitingAvailability::SpikeProtectionPreemphasizeEmphasis:
        a = w.on(PARAM_SpikeProtection_preemphasize_on);
        break;
    case LimitingAvailability::OverrideOptimizeForLossyCodec:
        a = w.stream;
        break;
    case LimitingAvailability::OpenGencomLossyFm:
        a = w.fmSpikeProtectionAvailable;
        break;
    // Asks whether the pre-emphasis switch is available and not whether it is on. De-emphasis can
    // therefore be used with pre-emphasis switched off, as long as the clipper and a streaming
    // output are there.
    case LimitingAvailability::StreamingOutputDeemphasizeOn:
        a = availableFlag(set, PARAM_SpikeProtection_preemphasize_on);
        break;
    case LimitingAvailability::StreamingOutputDeemphasizeEmphasis:
        a = w.on(PARAM_StreamingOutput_deemphasize_on);
        break;
    // Simple Clipper
    case LimitingAvailability::OpenFinalclipGen:
        a = true; // the switch's own availability, next in the walk
        break;
    case LimitingAvailability::FinalLimiterDiff:
        // Difference listening needs the feature on and the hear and difference buttons enabled.
        // Several rules below pair the same two terms, so the buttons' setting takes such switches
        // away together.
        a = w.on(PARAM_FinalLimiterEnabled) && w.hear;
        break;
    case LimitingAvailability::OpenFinalclipAmp:
        a = w.on(PARAM_FinalLimiterEnabled);
        break;
    case LimitingAvailability::FinalLimiterPreLimit:
        // The pre-limit belongs to the simple clipper working by itself, so the advanced clipper
        // disables it. Its recorded state then turns false as well, which makes the pre-limit
        // volume unavailable on the following row even if the switch keeps its value.
        a = w.on(PARAM_FinalLimiterEnabled) && !lo;
        break;
    case LimitingAvailability::FinalLimiterPreLimitVolume:
        a = w.on(PARAM_FinalLimiterPreLimit);
        break;
    // Advanced Clipper
    case LimitingAvailability::LoudnessOn:
        a = stageRuns(62);
        break;
    case LimitingAvailability::NeedsAdvancedClipper:
        a = w.stereoEncoder;
        break;
    case LimitingAvailability::Loudness:
        // With BS.412 on, the loudness setting cannot be moved even though the clipper is on. The
        // composite header reads this element's flag, so it becomes unavailable too.
        a = lo && !w.bs412;
        break;
    case LimitingAvailability::LoudnessNormal:
        a = ls;
        break;
    case LimitingAvailability::OpenClipfm:
        a = lo && w.fmOn;
        break;
    case LimitingAvailability::OpenGencomOversample: // the switch's own availability, next in the walk
        // Either user of the oversampling is enough, the hard limiter or the advanced clipper, but
        // without a streaming output neither counts.
        a = (w.hardLimit || lo) && w.stream;
        break;
    case LimitingAvailability::OpenComposite2:
        a = availableFlag(set, PARAM_Loudness);
        break;
    case LimitingAvailability::SublevelLoudnessComposite2More:
        a = w.composite;
        break;
    case LimitingAvailability::OpenMultipathStereo2:
        a = w.fmOn && lo;
        break;
    case LimitingAvailability::MultipathStereoDiff:
        a = w.on(PARAM_MultipathStereo_on) && w.hear;
        break;
    case LimitingAvailability::MultipathStereoFilter1:
        a = w.on(PARAM_MultipathStereo_on);
        break;
    case LimitingAvailability::MultipathStereoStereoCenterBassFreq:
        a = w.on(PARAM_MultipathStereo_StereoCenterBass);
        break;
    case LimitingAvailability::OpenStreamingStereo2:
        a = w.on(PARAM_LoudnessOn) && w.stream;
        break;
    case LimitingAvailability::OpenStreamingStereo2More:
        a = w.on(PARAM_StreamingStereo_on);
        break;
    case LimitingAvailability::StreamingStereoDiff:
        a = w.on(PARAM_StreamingStereo_on) && w.hear;
        break;
    case LimitingAvailability::StreamingStereoStereoCenterBassFreq:
        a = w.on(PARAM_StreamingStereo_StereoCenterBass);
        break;
    case LimitingAvailability::SublevelLoudnessOpenFm:
        a = lo;
        break;
    case LimitingAvailability::SublevelLoudnessOpenLimit:
        a = w.on(PARAM_clipper_run_as_limiter);
        break;
    // Pre-limiter
    case LimitingAvailability::OpenLoudnessPrelimiter: // the switch's own availability, next in the walk
        a = lc;
        break;
    case LimitingAvailability::LoudnessPreLimiterDiff:
        a = w.on(PARAM_Loudness_PreLimiter_On) && w.hear;
        break;
    case LimitingAvailability::LoudnessPreLimiterHear:
        // Depends on the buttons alone, so the hear switch can be used while the pre-limiter is
        // off. The difference switch just above does need the pre-limiter to be on.
        a = w.hear;
        break;
    case LimitingAvailability::LoudnessPreLimiterBands:
        a = w.on(PARAM_Loudness_PreLimiter_On);
        break;
    // Bass
    case LimitingAvailability::OpenClipbasshighs:
        a = lo;
        break;
    case LimitingAvailability::ClipperBassshapeMaxharmfreq:
        a = active(set, PARAM_clipper_bassshape_strength);
        break;
    case LimitingAvailability::OpenClipbassdc:
        a = lo && w.amOn;
        break;
    case LimitingAvailability::BassProtection2Steps:
        a = w.on(PARAM_BassProtection_Enabled);
        break;
    // Highs
    case LimitingAvailability::OpenCliphighs: // the de-esser's own availability, next in the walk
        a = lc;
        break;
    case LimitingAvailability::DeesserSlope:
        // The de-esser has no on switch; the top of its range means off. A value of 12000 keeps
        // the slope usable, while 199998 or more makes it unavailable.
        a = lc && value(set, PARAM_MAIN_loudness_deesser) < kDeesserOff;
        break;
    case LimitingAvailability::OpenSmallfilter:
        a = lo;
        break;
    case LimitingAvailability::ClipperSmallfilter:
        a = lo && w.blockSize == kBlockSize1024;
        break;
    case LimitingAvailability::ClipperNewHighsGapProtectionLoudHighsGapProtectionMethod:
        a = lc; // the stages' own availability, next in the walk
        // The stored value is copied whether or not the element ends up available. Rules that use
        // it have to test the clipper for themselves, and they do so through lo or lc.
        w.method = value(set, id);
        break;
    case LimitingAvailability::ClipperNewHighsGapProtection:
        a = lc;
        w.stages = value(set, id);
        break;
    case LimitingAvailability::ClipperNewBassGapProtectionOn:
        // One stage is enough to open the newer bass gap protection. The older "always" switches
        // use the opposite test, stages < 1, so the two families are not available together: with
        // 2 stages the newer ones are, with 0 the older ones.
        a = w.stages >= 1 && lc;
        break;
    case LimitingAvailability::ClipperNewBassGapProtectionBassfreq:
        a = w.on(PARAM_clipper_new_bass_gap_protection_on);
        break;
    case LimitingAvailability::NewHighsGapProtectionThreshold:
        // Method 3 takes the threshold away even when stages are set. With 2 stages and clipping
        // active, method 1 leaves it usable and method 3 does not.
        a = w.stages >= 1 && lc && w.method != 3;
        break;
    case LimitingAvailability::LoudHighsGapProtectionHighFrequencyPriority:
        // Needs the clipper on but, unlike its neighbours, not real clipping: with a method other
        // than 0 the priority stays usable while the stage runs as a limiter.
        a = w.method != 0 && lo;
        break;
    case LimitingAvailability::LoudHighsGapProtectionHighsOffset:
        // Both halves are needed, because the offset belongs to the legacy switch being usable and
        // off. The recorded switch state could not tell this apart: it is false for a switch that
        // is off and also for one that is unavailable. The same pattern serves the newer bass
        // clipper steps and the intermodulation reduction further down.
        a = availableFlag(set, PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on) &&
            value(set, PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on) == 0.0;
        break;
    case LimitingAvailability::ClipperNewHighsGapProtectionPreclipLevel:
        a = w.on(PARAM_clipper_new_highs_gap_protection_preclip_on);
        break;
    case LimitingAvailability::ClipperHighsGapProtectionAlways:
        a = w.stages < 1 && lc;
        break;
    case LimitingAvailability::ClipperSmootheHighsEarly:
        a = lc;
        break;
    // CPU
    case LimitingAvailability::OpenClipcpu:
        a = lo;
        break;
    case LimitingAvailability::ClipperQuality:
        // Gives way to the composite quality setting: while that one is available, this one is
        // not, so one quality setting of the two is offered. It relies on the flag copied when the
        // walk was built.
        a = lc && !w.compositeQualityAvailable;
        break;
    case LimitingAvailability::ClipperOversampleLqMode:
        a = lo && !w.composite;
        break;
    case LimitingAvailability::LoudnessReflectionStrength:
        // The higher quality settings rule it out: quality 5 leaves the reflection strength
        // usable, quality 6 does not. Composite clipping rules it out at any quality.
        a = lc && !w.composite && value(set, PARAM_clipper_quality) < 6;
        break;
    case LimitingAvailability::ClipperQualityRepsMediumSize:
        a = lc;
        break;
    // Bass intermodulation distortion protection
    case LimitingAvailability::OpenLoudnessDistortion:
        a = lo;
        break;
    case LimitingAvailability::BassClipEnabled:
        a = lo;
        // Set here and not at the end, because the next line reads p->available. That flag is read
        // back instead of using a, since the hear gate an element points at can hold it
        // unavailable even when its rule allows it. Clearing call afterwards keeps the shared code
        // from setting it a second time.
        p->setAvailable(a);
        w.bassProtection = p->available && hbc::switchValue(p);
        // FM counts here and AM does not: with FM on, the lossy codec override has no effect on
        // the clipper's rows. With FM off and the override recorded as on, this becomes false and
        // closes the sound settings that use snd or art. Because it is worked out on this row, the
        // override's own row has to come first.
        w.noLossy = w.fmOn || !w.on(PARAM_override_optimize_for_lossy_codec);
        call = false;
        break;
    case LimitingAvailability::BassClipDiff:
        a = w.bassProtection && w.hear;
        break;
    case LimitingAvailability::LoudnessSloppyFollowupDistortion:
        a = w.noLossy && w.bassProtection;
        break;
    case LimitingAvailability::Stage1ClipperLowbassStaticClipStopfreq1:
        a = w.on(PARAM_stage1_clipper_lowbass_on);
        break;
    case LimitingAvailability::BassNew900BassClipperSteps:
        a = availableFlag(set, PARAM_bass_legacy_855_bass_clipper) &&
            value(set, PARAM_bass_legacy_855_bass_clipper) == 0.0;
        break;
    case LimitingAvailability::Stage3ClipperLowbassStaticClipStopfreq1:
        a = w.on(PARAM_stage3_clipper_lowbass_on);
        break;
    case LimitingAvailability::ClipperBassHighImdReductionStrength:
        a = availableFlag(set, PARAM_clipper_bass_high_imd_reduction_legacy) &&
            value(set, PARAM_clipper_bass_high_imd_reduction_legacy) == 0.0;
        break;
    // Sound
    case LimitingAvailability::OpenLoudnessSound:
        a = lo;
        break;
    case LimitingAvailability::OpenClipopen:
        a = snd;
        break;
    case LimitingAvailability::OpenPrioritizemidsgain:
        a = lc;
        break;
    case LimitingAvailability::OpenClipartistic:
        a = art;
        break;
    case LimitingAvailability::DisableDistortionOnTones:
        // Any one source of extra distortion makes the protection of tones worth setting. The
        // first three are asked through the set; the fourth is rebuilt from snd and its raw value,
        // because its availability flag would still be the one from the previous walk.
        a = active(set, PARAM_Loudness_dirty_bass_protection) ||
            active(set, PARAM_Loudness_allow_more_distortion) ||
            active(set, PARAM_MAIN_loudness_allow_more_distortion_highs) ||
            // the sparkling highs' own availability (SND), later in the walk
            (snd && value(set, PARAM_sparkling_highs_on) != 0.0);
        break;
    case LimitingAvailability::OpenSparklingMore:
        a = w.on(PARAM_sparkling_highs_on);
        break;
    case LimitingAvailability::TonePurityVsPunch:
        // The balance matters when all three conditions meet. A minimum spread of 0.99 leaves it
        // usable; at 0.995 and above it is unavailable.
        a = w.on(PARAM_disable_distortion_on_tones) && w.on(PARAM_sparkling_highs_on) &&
            value(set, PARAM_small_filter_minimum_spread) < 0.995;
        break;
    case LimitingAvailability::ClipperEvenHarmonicsOn:
        // No clipping term here: even harmonics stay usable when the stage runs as a limiter,
        // while the settings under snd do not.
        a = lo && w.noLossy;
        break;
    case LimitingAvailability::OpenClipperEvenharmonicsMore:
        a = w.on(PARAM_Clipper_even_harmonics_on);
        break;
    case LimitingAvailability::ControlledDistortionLowerlimit:
        a = w.on(PARAM_ControlledDistortion);
        break;
    case LimitingAvailability::ControlledDistortionThreshold:
        // Being on is not enough, as a sensitivity of 0 leaves the threshold without a part to
        // play. The check is a strict comparison, so the smallest positive sensitivity opens it.
        a = w.on(PARAM_ControlledDistortion) &&
            value(set, PARAM_ControlledDistortion_sensitivity) > 0.0;
        break;
    // Dovuveruvo
    case LimitingAvailability::OpenClipzorozo:
        a = lo;
        break;
    case LimitingAvailability::NeverUsable:
        a = false;
        break;
    case LimitingAvailability::ZorozoSkipSmoothing:
        // Both terms come from the snapshot taken before the walk, so the position of the two
        // switches in the tree makes no difference to these rows.
        a = w.dovuveruvo && w.composite;
        break;
    case LimitingAvailability::OpenLoudnessDistortionMore:
        a = w.bassProtection;
        break;
    case LimitingAvailability::Other:
        // The final peak remover's and the advanced clipper's own headers and
        // switches, the lossy header and the RF header: always available.
        break;
    }
    // Has to come before the recording below, which reads the resulting flag. Rules that cleared
    // call have either set the flag themselves or mean to leave it alone.
    if (call)
        p->setAvailable(a);
    // A switch counts as on when it is available and set, so one that keeps its value while
    // unavailable is recorded as off. That carries down a chain of dependent switches within a
    // single walk, provided each is stepped before its dependents.
    if (step.slot >= 0)
        w.switches[step.slot] = p->available && hbc::switchValue(p);
    // Settled at this row, behind the limiter switch it reads, and used by every lc, snd and art
    // after it. With FM and AM off and the limiter switch on, clipping becomes false and those
    // settings close. With FM or AM on it is true whatever the limiter switch says.
    if (id == PARAM_clipper_limit_instead_legacy)
        w.clipping = w.fmOrAm || !w.on(PARAM_clipper_run_as_limiter);
    // Run last, so that rows which read the set see this element's new availability. An element
    // with a box width but no row goes in as well, since the width is applied there.
    if (step.row != LimitingRow::None || step.box != 0)
        applyLimitingRow(set, instance, p, w, step);
}

// Brings the distortion floor in line with the lower limit setting in two places, the staged curve
// and the parameter set, and returns true if either one changed. Calling it again with the same
// limit leaves the staged curve and its version as they are.
bool applyClipperDistortionFloor(ParSet& set, Common& instance) {
    // Narrowed to float once, before both the comparison and the store. The stored floor then
    // compares equal on the next call with the same limit; comparing against an unrounded double
    // could report a change on every walk.
    const float floor =
        clipper::distortionFloorDb(value(set, PARAM_ControlledDistortion_lowerlimit));
    bool changed = false;
    // Without processing settings there is no curve to update, and the set's own side is still
    // handled below.
    if (instance.processingSettings != nullptr) {
        EqCurve& staged = instance.processingSettings->inputClipSettings.curve;
        if (staged.gainFloor != floor) {
            staged.gainFloor = floor;
            // Raised together with the floor and not otherwise, so the number moves when the curve
            // does. Raising it on every call would make an unchanged curve look new.
            ++staged.externalVersion;
            changed = true;
        }
    }
    // The call stands on the left on purpose: with changed in front, the || would skip the set's
    // update whenever the staged curve had just been altered.
    return clipper::applyDistortionFloor(set) || changed;
}

// Keeps the legacy clipper warning in step with the settings. A requested recheck can raise or
// lower it; an ordinary call can only lower it. Switching both legacy settings on therefore brings
// up no warning until a recheck is asked for. Example: a recheck with both on shows it and stores
// 1; switching one off makes the next call hide it and store 0; calls after that do nothing.
void settleLegacyClipperQuestion(ParSet& set) {
    // Both legacy settings have to be on. One of them alone counts as not legacy, and is enough to
    // take a shown warning down.
    const bool legacy = on(set, PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on) &&
                        on(set, PARAM_clipper_bass_high_imd_reduction_legacy);
    // The request is used up by this call, so one recheck gives one answer. That answer is sent
    // even when it is 0, which also clears a warning left over from before.
    if (set.legacyClipperRecheck != 0) {
        set.legacyClipperRecheck = 0;
        set.legacyClipperWarningShown = legacy ? 1 : 0;
        // A set may have no model attached. The stored flags are updated all the same, so the
        // state stays consistent and only the popup is left out.
        if (set.model != nullptr)
            set.model->showPopup(PARAM_WARNING_LEGACYCLIPPER, legacy ? 1 : 0);
    } else if (set.legacyClipperWarningShown != 0 && !legacy) {
        // Cleared so that the hide message goes out once; otherwise each later walk would send it
        // again.
        set.legacyClipperWarningShown = 0;
        if (set.model != nullptr)
            set.model->showPopup(PARAM_WARNING_LEGACYCLIPPER, 0);
    }
}
