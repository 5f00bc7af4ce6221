#include "params/sync/PhaseAgcAvailability.h"

#include "engine/Common.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/DependentOperations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

using phase_pages::Position;

namespace phase_availability {

namespace {

/// The condition an element's availability follows.
enum class Rule : std::uint8_t {
    None,          ///< no rule: the element keeps its availability
    Always,
    Never,
    Hear,          ///< the hear switches of the interface are on
    Flag,          ///< the flag a later element holds now (named in flagOf)
    AllPhase,      ///< the all-phase switch, on and available
    Rotator,
    RotatorEarly,  ///< the rotator with a block size above 10
    RotatorLowLatency, ///< the rotator with a block size below 11
    PhaseEqualizer,
    Ncme,
    NcmeJump,      ///< the auto EQ's jump protection on
    NcmeFlatNew,   ///< the auto EQ on without flat band tops
    NcmeFlatTops,  ///< flat band tops on
    Llb,
    LlbHear,
    LlbSymmetric,  ///< the boost with its legacy mode off
    LlbLegacy,     ///< the boost's legacy mode on
    LlbCurve,      ///< the boost's side chain on
    LlbParametric, ///< the boost's side chain in parametric mode
    Agc,
    AgcHear,
    AgcType1,      ///< the AGC on with type 1
    AgcType2,
    AgcVoice,      ///< the AGC on with the voice detection on
    Agc2Matrix,    ///< the current AGC's matrix on
    AgcMatrix,     ///< the legacy AGC's matrix on
    AgcJump,       ///< the current AGC's sudden jump protection on
    AgcReleaseHold,
    AgcBass,       ///< the AGC on with the current AGC's bass band in view
    AgcBassHear,
    AgcMainHear,
    PreAgc,        ///< the pre-AGC on
    AgcBands12,    ///< the AGC on with type 1 and a legacy band
    AgcBand3,      ///< the AGC on with type 1 and three legacy bands
    AgcStereo,     ///< the AGC on without the legacy matrix
    AgcLinks,      ///< the AGC on with two legacy bands
    AgcVeryHighs,  ///< the AGC on with three legacy bands
    AgcCurve,      ///< the AGC side chain on
    AgcParametric, ///< the AGC side chain in parametric mode
    AgcParametricNew, ///< parametric mode with the side chain's legacy switch off
    PowerBass,     ///< the separate bass section on
    PowerBassHear,
    PowerHigh,     ///< the separate high section on
    BassAgc,       ///< the deprecated bass AGC on
    Compressor,    ///< the post-AGC compressor on
    CompressorHear,
    CompressorDigital, ///< the compressor on with a type other than 2
    CompressorAnalog,  ///< the compressor on with type 2
    AttackLimited,  ///< the compressor's maximum attack speed in use
    ReleaseLimited, ///< the compressor's maximum release speed in use
    Limited,        ///< the compressor's limiter in use
    FastAttack,     ///< the compressor's fast attack on
    CompressorCurve, ///< the compressor's side chain on
};

/// A run of elements in tree order, from `first` to `last`, with one rule.
struct Run {
    std::int32_t first, last;
    Rule rule;
};

constexpr Run kRuns[] = {
    {ID_OPEN_PHASE_EFFECTS, PARAM_AllPhase_Enabled, Rule::Always},
    {ID_OPEN_PR_GEN, ID_OPEN_PR_GEN, Rule::Flag},
    {PARAM_PhaseRotator_Enabled, PARAM_PhaseRotator_Enabled, Rule::AllPhase},
    {PARAM_phaseRotator_hear, PARAM_phaseRotator_hear, Rule::Hear},
    {PARAM_PhaseRotator_EARLY, PARAM_PhaseRotator_EARLY, Rule::RotatorEarly},
    {ID_OPEN_PR_BEHAV, OUTPUT_PHASEROTATOR, Rule::Rotator},
    {ID_OPEN_PR_LL, PARAM_PhaseRotation_Impulse_History_LookAhead, Rule::RotatorLowLatency},
    {ID_PHEQ_MAIN, ID_PHEQ_MAIN, Rule::PhaseEqualizer},
    {PARAM_phaseequalizer_on, PARAM_phaseequalizer_on, Rule::AllPhase},
    {PARAM_phaseEqualizer_hear, PARAM_phaseEqualizer_hear, Rule::Hear},
    {ID_MORE_PHASE_EQ_SETTINGS, PARAM_phaseequalizer_peq, Rule::PhaseEqualizer},
    {ID_NCME_MAIN, ID_NCME_MAIN, Rule::Flag},
    {PARAM_NCME_on, PARAM_NCME_on, Rule::Always},
    {LOCK_NCME_BANDS, ID_NCME_SPEEDETC, Rule::Ncme},
    {PARAM_NCME_Hear, PARAM_NCME_Hear, Rule::Hear},
    {ID_NCME_SPEED, PARAM_NCME_sudden_jump_protection_on, Rule::Ncme},
    {PARAM_NCME_sudden_jump_level_boost, PARAM_NCME_sudden_jump_level_boost, Rule::NcmeJump},
    {ID_OPEN_NCME_NOFBANDS, PARAM_NCME_wavessquared, Rule::Ncme},
    {PARAM_NCME_flat_frequency_response_new, PARAM_NCME_flat_frequency_response_new,
     Rule::NcmeFlatNew},
    {PARAM_NCME_protect_weird_shapes, PARAM_NCME_protect_weird_shapes, Rule::NcmeFlatTops},
    {PARAM_NCME_HIDEMEDIAN, ID_OPEN_NCME_OVERVIEW, Rule::Ncme},
    {ID_NCME_LEVELS, ID_OPEN_NCME_BANDCONTROLS3, Rule::Ncme},
    {ID_OPEN_NCME_STRENGTH, ID_NCME_SOUND, Rule::Ncme},
    {ID_NCME_GATE, ID_NCME_GATE, Rule::Ncme},
    {ID_NCME_MAIN_BANDS_DETAILS, PARAM_NCME_slope_right, Rule::Ncme},
    {ID_NCME_MAIN_BANDS_GRAPH, ID_NCME_GRAPH, Rule::Ncme},
    // Low level boost.
    {ID_OPEN_SINGLE_GEN2_LLB, ID_OPEN_SINGLE_GEN2_LLB, Rule::Flag},
    {PARAM_Llb_on, PARAM_Llb_on, Rule::Always},
    {ID_OPEN_LLB_METERBAR, ID_OPEN_LLB_MORE_BEHAVIOR, Rule::Llb},
    {PARAM_Llb_diff, PARAM_Llb_diff, Rule::LlbHear},
    {PARAM_Llb_hear, PARAM_Llb_hear, Rule::Hear},
    {ID_Llb_OutBar, ID_OPEN_LLB_GATE_SPEED, Rule::Llb},
    {PARAM_Llb_max_gate_speed, PARAM_Llb_max_gate_speed, Rule::None}, // see apply
    {PARAM_Llb_gate_threshold_hard, PARAM_Llb_gate, Rule::Llb},
    {PARAM_Llb_gate_speed, PARAM_Llb_gate_speed, Rule::None},         // see apply
    {ID_OPEN_LLB_FEEDBACK, ID_OPEN_LLB_FEEDBACK, Rule::Llb},
    {ID_OPEN_LLB_OTHER, ID_OPEN_LLB_SIDECHAIN2, Rule::Always},
    {PARAM_Llb_itu1770_bass, ID_OPEN_LLB_RATIO4, Rule::Llb},
    {PARAM_Llb_max_release_speedup, PARAM_Llb_max_release_speedup, Rule::LlbSymmetric},
    {PARAM_Llb_ratio, PARAM_Llb_ratio, Rule::Llb},
    {PARAM_Llb_covfefe, PARAM_Llb_rms_allow_fast_s_db_band0, Rule::LlbLegacy},
    {PARAM_Llb_window, PARAM_Llb_lowpass_filter_start, Rule::Llb},
    {PARAM_Llb_peq, PARAM_Llb_peq, Rule::LlbCurve},
    {ID_OPEN_LLB_SIDECHAIN, PARAM_Llb_peq_on, Rule::Llb},
    {PARAM_Llb_PEQ_on, PARAM_Llb_PEQ_on, Rule::LlbCurve},
    {ID_Llb_PEQ, PARAM_Llb_PEQ_Q_HF, Rule::LlbParametric}, // the values: see apply
    // AGC main page.
    {LOCK_AGC_BANDS, LOCK_AGC_BANDS_S, Rule::Never},
    {ID_OPEN_AGC, PARAM_Agc_Type12, Rule::Flag},
    {PARAM_DualbandEnabled, PARAM_DualbandEnabled, Rule::Always},
    {ID_OPEN_AGC2_LEVELS_ADVANCED, PARAM_AGC2_UseTwoBands, Rule::Agc},
    {PARAM_DualbandDiff, PARAM_DualbandDiff, Rule::AgcHear},
    {PARAM_DualbandHear, PARAM_DualbandHear, Rule::Hear},
    {ID_WIDGET_METERS, ID_OPEN_AGC2_SPEECH, Rule::Agc},
    {PARAM_DualbandVol_VoiceDetectionThresholdReduction, PARAM_DualBandVol_voice_effect_basslinking,
     Rule::AgcVoice},
    {ID_OPEN_PAGE_AGC_STEREO, ID_OPEN_PAGE_AGC_STEREO, Rule::Agc},
    {ID_OPEN_AGC2MATRIX, PARAM_Agc2_matrix, Rule::AgcType2},
    {ID_OPEN_AGC2_MATRIX_SETTINGS, PARAM_Agc2_matrix_threshold, Rule::Agc2Matrix},
    {ID_OPEN_AGCMATRIX, PARAM_multibandAgc_matrix, Rule::AgcType1},
    {PARAM_multibandAgc_matrix_reducestereo, PARAM_multibandAgc_matrix_reducestereo_channelmix_max,
     Rule::AgcMatrix},
    {ID_OPEN_AGC2_OUT2, ID_OPEN_AGC2_OUT2, Rule::Always},
    {ID_OPEN_AGC2_ATTACK3, PARAM_AGC2_sudden_jump_protection_on, Rule::Agc},
    {PARAM_AGC2_sudden_jump_minimum_detection_threshold, PARAM_AGC2_sudden_jump_level_boost,
     Rule::AgcJump},
    {ID_OPEN_AGC_OUT, ID_OPEN_AGC_OUT, Rule::AgcType1},
    // The meters from ID_Agc_OutBar_Bass to the wideband label: see apply.
    {ID_OPEN_AGC2_RELEASE3, PARAM_AGC2_releaseHold_On, Rule::Agc},
    {PARAM_AGC2_release_hold, PARAM_AGC2_release_hold, Rule::AgcReleaseHold},
    {ID_OPEN_AGC2_GATE3, PARAM_AGC2_gate, Rule::Agc},
    // The gate speeds, the dynamic speeds and the ratio's variants: see apply.
    {ID_OPEN_AGC2_GATE4, PARAM_AGC2_dynamicattackrelease_dynamic_speed_change, Rule::Agc},
    {ID_OPEN_AGC2_FEEDBACK3, PARAM_Dualband_Ratio, Rule::Agc},
    {ID_OPEN_AGC2_SPEEDUP, PARAM_AGC2_no_symmetry, Rule::Agc},
    {PARAM_AGC2_agc_band_link_legacy_mode, PARAM_AGC2_legacy_window_dynamicspeedmultiplication,
     Rule::AgcType2},
    {ID_OPEN_AGC2_BAND_BEHAVIOR, ID_OPEN_AGC2_BAND_BEHAVIOR, Rule::Agc},
    {PARAM_AGC2BASS_DualbandVol0, PARAM_AGC2BASS_releaseSpeedThreshold, Rule::AgcBass},
    {PARAM_AGC2_monitor_band0, PARAM_AGC2_monitor_band0, Rule::AgcBassHear},
    {PARAM_AGC2BASS_DualbandVol1, PARAM_AGC2BASS_DualbandVol1, Rule::AgcBass},
    {PARAM_AGC2_downspeed, PARAM_AGC2_releaseSpeedThreshold, Rule::Agc},
    {PARAM_AGC2_monitor_band1, PARAM_AGC2_monitor_band1, Rule::AgcMainHear},
    {ID_OPEN_AGC2BASS_BEHAVIOR3, ID_PARAM_AGC2_SDP_SPEEDUP, Rule::Agc},
    {ID_OPEN_AGC2_WINDOW_INSIDE_HALFLIFE, ID_OPEN_AGC2_WINDOW_INSIDE_MAXDOWN, Rule::Agc},
    {ID_AGC2_MAIN_BANDS_DETAILS, PARAM_AGC2_slope_right, Rule::Agc},
    {ID_AGC2_MAIN_BANDS_GRAPH, ID_AGC2_GRAPH, Rule::Agc},
    // The legacy AGC's general page and the pre-AGC.
    {ID_OPEN_AGCGATE, ID_OPEN_AGCBS412, Rule::Agc},
    {ID_OPEN_AGCSTART, PARAM_Dualband_UpPush, Rule::Agc},
    {ID_OPEN_AGC_PRE, PARAM_DualbandEnabled_PRE, Rule::Agc},
    {PARAM_DualbandHear_PRE, PARAM_DualbandHear_PRE, Rule::Hear},
    {ID_OPEN_AGC2_SPEEDS3_PRE, PARAM_AGC2_upspeed_PRE, Rule::PreAgc},
    // The legacy AGC's bands and band links.
    {ID_OPEN_AGC_NOFBANDS, ID_OPEN_DUALBAND_REMOVEREMAININGPEAKS, Rule::Agc},
    {PARAM_DualbandAtt1, PARAM_DUALBAND_BANDLABEL12, Rule::AgcBands12},
    {PARAM_DualbandAtt2, PARAM_DUALBAND_BANDLABEL3, Rule::AgcBand3},
    {ID_OPEN_AGC_NEWSTYLE, PARAM_AgcBlockLatencySize, Rule::Agc},
    {ID_OPEN_AGCSTEREO, ID_OPEN_AGCSTEREO, Rule::Agc},
    {PARAM_Dualband_ChannelSeparation, PARAM_Dualband_RemoveRemainingPeaksMono, Rule::AgcStereo},
    {ID_OPEN_AGCMISC, ID_OPEN_AGCMISC, Rule::Agc},
    {PARAM_Dualband_HighsRelativeVolume, PARAM_Agc_Dualband_LockBassToBand2Strength, Rule::AgcLinks},
    {PARAM_Dualband_VeryHighsMaxRelativeVolume, PARAM_Dualband_VeryHighsMaxRelativeVolume,
     Rule::AgcVeryHighs},
    // The AGC side chain (its curve and parametric values: see apply).
    {ID_OPEN_AGC2_SIDECHAIN, PARAM_Dualband_peq_on, Rule::Agc},
    {PARAM_AGC2_PEQ_on, PARAM_AGC2_PEQ_on, Rule::AgcCurve},
    {ID_AGC2_PEQ, PARAM_AGC2_PEQ_legacy, Rule::AgcParametric},
    {PARAM_AGC2_PEQ_Gain_LF_DIRAV, PARAM_AGC2_PEQ_Gain_LF_DIRAV, Rule::AgcParametricNew},
    // Power Bass and Power Highs.
    {ID_OPEN_NEW_AGC_BASS, ID_OPEN_NEW_AGC_BASS, Rule::Flag},
    {PARAM_Dualband_SeparateBass, PARAM_Dualband_SeparateBass, Rule::AgcType1},
    {PARAM_Dualband_SeparateBass_diff, PARAM_Dualband_SeparateBass_diff, Rule::PowerBassHear},
    {PARAM_Dualband_SeparateBass_agcbass_offset, PARAM_Dualband_SeparateBass_aggressive_sc_mode,
     Rule::PowerBass},
    {ID_OPEN_NEW_AGC_HIGH, ID_OPEN_NEW_AGC_HIGH, Rule::Agc},
    {PARAM_Dualband_SeparateHigh, PARAM_Dualband_SeparateHigh, Rule::AgcType1},
    {PARAM_Dualband_SeparateHigh_agchigh_offset, PARAM_DualBand_SeparateHigh_increase_release,
     Rule::PowerHigh},
    // The deprecated bass AGC.
    {ID_OPEN_BASSAGC, PARAM_PreCompBass_on, Rule::Agc},
    {ID_OPEN_BASSAGC_TARGET, PARAM_PreCompBass_RemoveRemainingPeaksAbove, Rule::BassAgc},
    // The post-AGC compressor (the rows reading later elements: see apply).
    {ID_OPEN_SINGLE_GEN1, ID_OPEN_SINGLE_GEN1, Rule::Flag},
    {PARAM_Singleband1_on, PARAM_Singleband1_on, Rule::AgcType1},
    {PARAM_Singleband1_diff, PARAM_Singleband1_diff, Rule::CompressorHear},
    {PARAM_Singleband1_hear, PARAM_Singleband1_hear, Rule::Hear},
    {PARAM_Singleband1_Type12, PARAM_Singleband1_TotalMultiplier, Rule::Compressor},
    {ID_Singleband1_OutBar, ID_Singleband1_OutBar, Rule::CompressorDigital},
    {ID_Singleband1_OutBar2, ID_Singleband1_OutBar2, Rule::CompressorAnalog},
    {ID_OPEN_SINGLE_GEN1_SETTINGS, PARAM_Singleband1A_attackResistance, Rule::Compressor},
    {PARAM_Singleband1A_attackSpeedLetThrough, PARAM_Singleband1A_attack_oil_temperature_rise_speed,
     Rule::AttackLimited},
    {PARAM_Singleband1_attack_gamma, PARAM_Singleband1_clip, Rule::Compressor},
    {PARAM_Singleband1A_limit_speed, PARAM_Singleband1A_limit_speed, Rule::Limited},
    {PARAM_Singleband1_limiter_attack_distortion, PARAM_Singleband1_clip_release, Rule::Compressor},
    {PARAM_Singleband1A_limit_before_compress, PARAM_Singleband1A_legacy_limiter, Rule::Limited},
    {ID_OPEN_SINGLE_RELEASE1A, PARAM_Singleband1A_releaseResistance, Rule::Compressor},
    {PARAM_Singleband1A_releaseSpeedLetThrough,
     PARAM_Singleband1A_release_oil_temperature_rise_speed, Rule::ReleaseLimited},
    {PARAM_Singleband1A_nonlinearRelease, ID_OPEN_SINGLE_GATE1A, Rule::Compressor},
    {PARAM_Singleband1A_gate_threshold_hard, PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change,
     Rule::Compressor},
    {ID_OPEN_SINGLE_FEEDBACK1A, PARAM_Singleband1A_feedback_pow2, Rule::Compressor},
    {PARAM_Singleband1A_lowpass_filter_start, PARAM_Singleband1A_lookahead, Rule::Compressor},
    {PARAM_Singleband1_lookahead, PARAM_Singleband1A_ratio_max, Rule::Compressor},
    {PARAM_Singleband1A_window, PARAM_Singleband1_fast_attack_on, Rule::Compressor},
    {PARAM_Singleband1_fast_attack_ratio, PARAM_Singleband1_fast_release_faster, Rule::FastAttack},
    {ID_OPEN_SINGLE_SPEEDS1A, ID_OPEN_SINGLE_TRADITIONAL1, Rule::Compressor},
    {ID_OPEN_SINGLE1_SIDECHAIN, PARAM_Singleband1_peq_on, Rule::Compressor},
    {PARAM_Singleband1_peq, PARAM_Singleband1_peq, Rule::CompressorCurve},
};

/// The element of a later position whose flag an element follows (the flag
/// the previous run left).
std::int32_t flagOf(std::int32_t id) {
    switch (id) {
    case ID_OPEN_PR_GEN:
        return PARAM_PhaseRotator_Enabled;
    case ID_NCME_MAIN:
        return PARAM_NCME_on;
    case ID_OPEN_SINGLE_GEN2_LLB:
        return PARAM_Llb_on;
    case ID_OPEN_NEW_AGC_BASS:
        return PARAM_Dualband_SeparateBass;
    case ID_OPEN_SINGLE_GEN1:
        return PARAM_Singleband1_on;
    default:
        return PARAM_DualbandEnabled; // ID_OPEN_AGC and the AGC type
    }
}

double value(ParSet& set, std::int32_t id) { return paramNumberOr(set.param(id), 0.0); }
bool on(ParSet& set, std::int32_t id) { return dependents::valueIfAvailable(set.param(id)) != 0.0; }
bool on(Param* p) { return dependents::valueIfAvailable(p) != 0.0; }
bool flagNow(ParSet& set, std::int32_t id) {
    Param* p = set.param(id);
    return p != nullptr && p->available;
}
/// Available (its flag now) with its value inside its ends.
bool active(ParSet& set, std::int32_t id) {
    Param* p = set.param(id);
    return p != nullptr && p->available && rules::isInUse(p);
}
/// Available (its flag now) with a value of at most 99.999 (compared as the
/// 32-bit value it is stored as): a window whose half-life is that short has
/// speeds of its own.
bool shortHalfLife(ParSet& set, std::int32_t id) {
    Param* p = set.param(id);
    return p != nullptr && p->available && !(static_cast<float>(paramNumberOr(p, 0.0)) > 99.999f);
}
/// A parametric gain counts once it is more than 0.01 dB from flat.
bool shaping(ParSet& set, std::int32_t gain) {
    return std::fabs(static_cast<float>(value(set, gain))) > 0.01f;
}

/// The speech detector's switch (in another group: no element reads as off).
bool voiceDetectionOn(ParSet& set) {
    static const int id = paramIdFromIdentifier("PARAM_VoiceDetection_On");
    return id >= 0 && on(set, id);
}

/// The rule of a run position, as a condition over the walk.
bool ruleHolds(ParSet& set, Rule rule, std::int32_t id, const Walk& w) {
    const bool type1 = w.agcOn && w.agcType == 1;
    switch (rule) {
    case Rule::None:
    case Rule::Always:
        return true;
    case Rule::Never:
        return false;
    case Rule::Hear:
        return w.hear;
    case Rule::Flag:
        return flagNow(set, flagOf(id));
    case Rule::AllPhase:
        return on(set, PARAM_AllPhase_Enabled);
    case Rule::Rotator:
        return w.rotatorOn;
    case Rule::RotatorEarly:
        return w.blockSize > 10 && w.rotatorOn;
    case Rule::RotatorLowLatency:
        return w.blockSize < 11 && w.rotatorOn;
    case Rule::PhaseEqualizer:
        return on(set, PARAM_phaseequalizer_on);
    case Rule::Ncme:
        return w.ncmeOn;
    case Rule::NcmeJump:
        return on(set, PARAM_NCME_sudden_jump_protection_on);
    case Rule::NcmeFlatNew:
        return w.ncmeOn && !on(set, PARAM_NCME_wavessquared);
    case Rule::NcmeFlatTops:
        return on(set, PARAM_NCME_wavessquared);
    case Rule::Llb:
        return w.llbOn;
    case Rule::LlbHear:
        return w.llbOn && w.hear;
    case Rule::LlbSymmetric:
        return w.llbOn && !w.llbLegacy;
    case Rule::LlbLegacy:
        return w.llbOn && w.llbLegacy;
    case Rule::LlbCurve:
        return on(set, PARAM_Llb_peq_on);
    case Rule::LlbParametric:
        return w.llbParametric;
    case Rule::Agc:
        return w.agcOn;
    case Rule::AgcHear:
        return w.agcOn && w.hear;
    case Rule::AgcType1:
        return type1;
    case Rule::AgcType2:
        return w.agcOn && w.agcType == 2;
    case Rule::AgcVoice:
        return w.agcOn && voiceDetectionOn(set);
    case Rule::Agc2Matrix:
        return on(set, PARAM_Agc2_matrix);
    case Rule::AgcMatrix:
        return on(set, PARAM_multibandAgc_matrix);
    case Rule::AgcJump:
        return on(set, PARAM_AGC2_sudden_jump_protection_on);
    case Rule::AgcReleaseHold:
        return on(set, PARAM_AGC2_releaseHold_On);
    case Rule::AgcBass:
        return w.agcOn && w.agcType == 2 && w.agc2Bands > 1;
    case Rule::AgcBassHear:
        return w.agcOn && w.agcType == 2 && w.agc2Bands > 1 && w.hear;
    case Rule::AgcMainHear:
        return w.agcOn && w.hear;
    case Rule::PreAgc:
        return on(set, PARAM_DualbandEnabled_PRE);
    case Rule::AgcBands12:
        return type1 && w.agc1Bands >= 1;
    case Rule::AgcBand3:
        return type1 && w.agc1Bands >= 3;
    case Rule::AgcStereo:
        return w.agcOn && !on(set, PARAM_multibandAgc_matrix);
    case Rule::AgcLinks:
        return w.agcOn && w.agc1Bands > 1;
    case Rule::AgcVeryHighs:
        return w.agcOn && w.agc1Bands > 2;
    case Rule::AgcCurve:
        return on(set, PARAM_Dualband_peq_on);
    case Rule::AgcParametric:
        return w.agcParametric;
    case Rule::AgcParametricNew:
        return w.agcParametric && !w.agcPeqLegacy;
    case Rule::PowerBass:
        return on(set, PARAM_Dualband_SeparateBass);
    case Rule::PowerBassHear:
        return on(set, PARAM_Dualband_SeparateBass) && w.hear;
    case Rule::PowerHigh:
        return on(set, PARAM_Dualband_SeparateHigh);
    case Rule::BassAgc:
        return on(set, PARAM_PreCompBass_on);
    case Rule::Compressor:
        return w.compressorOn;
    case Rule::CompressorHear:
        return w.compressorOn && w.hear;
    case Rule::CompressorDigital:
        return w.compressorOn && w.compressorType != 2;
    case Rule::CompressorAnalog:
        return w.compressorOn && w.compressorType == 2;
    case Rule::AttackLimited:
        return active(set, PARAM_Singleband1A_attackSpeedThreshold);
    case Rule::ReleaseLimited:
        return active(set, PARAM_Singleband1A_releaseSpeedThreshold);
    case Rule::Limited:
        return active(set, PARAM_Singleband1_clip);
    case Rule::FastAttack:
        return on(set, PARAM_Singleband1_fast_attack_on);
    case Rule::CompressorCurve:
        return on(set, PARAM_Singleband1_peq_on);
    }
    return true;
}

/// The AGC's output meters: each follows its band test with the AGC on.
bool meterAvailable(ParSet& set, std::int32_t id, const Walk& w) {
    const bool legacy = w.agcType == 1;
    switch (id) {
    case ID_Agc_OutBar_Bass:
        return on(set, PARAM_Dualband_SeparateBass);
    case ID_Agc_OutBar_High:
        return on(set, PARAM_Dualband_SeparateHigh);
    case ID_Agc_OutBarX_Pre:
        return legacy || on(set, PARAM_DualbandEnabled_PRE);
    case ID_Agc_OutBarX_1:
        return w.agcOn && (legacy ? w.agc1Bands > 1 : w.agc2Bands > 1);
    case ID_Agc_OutBarX_2:
        return w.agcOn && (legacy ? w.agc1Bands > 2 : true);
    case ID_Agc_OutBarX_3:
        return w.agcOn && (legacy ? w.agc1Bands > 3 : w.agc2Bands > 2);
    case ID_Agc_OutBarX_4:
        return w.agcOn && (legacy ? w.agc1Bands > 4 : w.agc2Bands > 3);
    default: // the wideband meter and its label
        return w.agcOn && (w.agcType == 2 || w.agc1Bands >= 3) &&
               set.layoutSources().agcStateFlag != 0.0;
    }
}

/// The band families: the auto EQ's nine bands, the boost's side-chain
/// bands and the current AGC's slots and bands. -1: not a family element.
int familyAvailable(ParSet& set, const Position& position, const Walk& w) {
    const int b = position.band;
    const bool ncme = w.ncmeOn && b < w.ncmeBands;
    const bool slot = w.agcOn && w.agcType == 2 && w.agc2Bands > b;
    switch (position.base) {
    case ID_NCME_OutBar_band0:
    case PARAM_NCME_threshold_band0:
    case PARAM_NCME_effect_strength_band0:
    case PARAM_NCME_minimum_level_band0:
    case PARAM_NCME_maximum_level_band0:
    case PARAM_NCME_amplification_out_band0:
    case PARAM_NCME_channel_linking_band0:
    case PARAM_NCME_itu1770_bass_band0:
    case PARAM_NCME_gate_threshold_hard_band0:
    case PARAM_NCME_Freq_band0:
    case PARAM_NCME_Label_band0:
    case PARAM_NCME_steepness_left_band1 - 1:
        return ncme;
    case PARAM_NCME_monitor_band0:
        return ncme && w.hear;
    case PARAM_NCME_voice_effect_band0:
        return ncme && voiceDetectionOn(set);
    case PARAM_NCME_gate_target_max_speed_db_per_second_band0:
    case PARAM_NCME_gate_recovery_max_speed_db_per_second_band0:
        return active(set, PARAM_NCME_gate_threshold_hard_band0 + b);
    case PARAM_NCME_steepness_right_band0:
        return w.ncmeOn && b < w.ncmeBands - 1;
    case PARAM_NCME_wavessquaredvalue_band0:
        return ncme && on(set, PARAM_NCME_wavessquared);
    // The boost's side-chain bands: a band's frequency and Q count once its
    // gain shapes the curve.
    case PARAM_Llb_PEQ_Gain_0:
        return w.llbParametric;
    case PARAM_Llb_PEQ_Frequency_0:
    case PARAM_Llb_PEQ_Q_0:
        return w.llbParametric && shaping(set, PARAM_Llb_PEQ_Gain_0 + b);
    // The current AGC's slots 2 and 3 (the family's base id + slot is the id).
    case PARAM_AGC2_DualbandVol2 - 2:
    case PARAM_AGC2_downspeed2 - 2:
    case PARAM_AGC2_attackSpeedThreshold2 - 2:
    case PARAM_AGC2_upspeed2 - 2:
    case PARAM_AGC2_releaseSpeedThreshold2 - 2:
    case PARAM_Dualband_Window_band2 - 2:
    case PARAM_AGC2_channel_linking_band2 - 2:
    case PARAM_AGC2BASS_link_max_all_high_band2 - 2:
    case PARAM_AGC2BASS_link_min_all_bass:
        return slot;
    case PARAM_AGC2_monitor_band0:
        return slot && w.hear;
    case PARAM_AGC2_window_inside_halflife_band2 - 2:
        return active(set, PARAM_Dualband_Window_band2 - 2 + b);
    case PARAM_AGC2_window_inside_maxup_band2 - 2:
    case PARAM_AGC2_window_inside_maxdown_band2 - 2:
        return shortHalfLife(set, PARAM_AGC2_window_inside_halflife_band2 - 2 + b);
    case PARAM_AGC2BASS_matrix_threshold_relative_band0:
        return slot && on(set, PARAM_Agc2_matrix);
    case PARAM_AGC2_sudden_drop_protection_band0:
        return active(set, PARAM_Dualband_Window_band2 - 2 + b) ||
               active(set, PARAM_AGC2_releaseSpeedThreshold2 - 2 + b);
    case PARAM_AGC2_sdp_threshold_band0:
        return on(set, PARAM_AGC2_sudden_drop_protection_band0 + b);
    case PARAM_AGC2_sdp_speedup_band0:
        return active(set, PARAM_AGC2_releaseSpeedThreshold2 - 2 + b) &&
               on(set, PARAM_AGC2_sudden_drop_protection_band0 + b);
    // The current AGC's bands page.
    case PARAM_AGC2_Freq_band0:
    case PARAM_AGC2_Label_band0:
    case PARAM_AGC2_steepness_left_band1 - 1:
        return slot;
    case PARAM_AGC2_steepness_right_band0:
        return slot && b < w.agc2Bands - 1;
    case PARAM_AGC2_wavessquaredvalue_band0:
        return slot && on(set, PARAM_AGC2_wavessquared);
    default:
        return -1;
    }
}

int sideChainAvailable(ParSet& set, std::int32_t id, const Walk& w);

/// A detection type of `types`.
bool detectionIn(int detection, std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), detection) != types.end();
}

/// The post-AGC compressor's rows that read the gate, the dynamic speeds,
/// the detection type or the ratio; -1: none of these.
int compressorAvailable(ParSet& set, std::int32_t id, const Walk& w) {
    // The gate test sees both levels' flags as the last run left them.
    const auto gate = [&] {
        return active(set, PARAM_Singleband1A_gate_threshold_hard) ||
               active(set, PARAM_Singleband1_gate);
    };
    switch (id) {
    case PARAM_Singleband1A_max_gate_speed:
        return gate() && flagNow(set, PARAM_Singleband1A_rms_size) &&
               value(set, PARAM_Singleband1A_rms_size) > 0.0;
    case PARAM_Singleband1A_gate_speed:
        return gate() && !on(set, PARAM_Singleband1A_max_gate_speed);
    case PARAM_Singleband1A_dynamicattackrelease_dynamic_threshold_fast:
        return active(set, PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_fast);
    case PARAM_Singleband1A_dynamicattackrelease_dynamic_threshold_slow:
        return active(set, PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_slow);
    case PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_fast:
    case PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change_rel_slow:
        return active(set, PARAM_Singleband1A_dynamicattackrelease_dynamic_speed_change);
    case PARAM_Singleband1_feedback:
        return w.compressorOn && !on(set, PARAM_Singleband1A_feedback_pow2);
    case PARAM_Singleband1A_rms_size:
        return w.compressorOn && detectionIn(w.detection, {5, 6, 9});
    case PARAM_Singleband1A_ratio_max_at:
        return w.compressorOn && static_cast<float>(value(set, PARAM_Singleband1A_ratio_max)) >
                                     static_cast<float>(value(set, PARAM_Singleband1_ratio));
    case PARAM_Singleband1A_max_release_speedup:
        return w.compressorOn && detectionIn(w.detection, {8, 9, 10});
    case PARAM_Singleband1A_covfefe:
    case PARAM_Singleband1A_rms_allow_fast_s_db_band0:
        return w.compressorOn && detectionIn(w.detection, {5, 6});
    case PARAM_Singleband1_RMS_block_size:
        return w.compressorOn && w.detection > 0;
    case PARAM_Singleband1_PEAK_base_value:
    case PARAM_Singleband1_PEAK_bass_sensitivity:
    case PARAM_Singleband1_PEAK_bass_pow:
        return w.compressorOn && w.detection == 0;
    default:
        return sideChainAvailable(set, id, w);
    }
}

/// The elements whose rule reads elements around them; -1: none of these.
int ownAvailable(ParSet& set, std::int32_t id, const Walk& w) {
    const bool bass = w.agcOn && w.agcType == 2 && w.agc2Bands > 1;
    switch (id) {
    case PARAM_Llb_max_gate_speed: {
        const bool gate = active(set, PARAM_Llb_gate_threshold_hard) || active(set, PARAM_Llb_gate);
        return gate && value(set, PARAM_Llb_rms_size) > 0.0;
    }
    case PARAM_Llb_gate_speed:
        return (active(set, PARAM_Llb_gate_threshold_hard) || active(set, PARAM_Llb_gate)) &&
               !on(set, PARAM_Llb_max_gate_speed);
    case PARAM_Llb_PEQ_Frequency_LF:
    case PARAM_Llb_PEQ_Q_LF:
        return w.llbParametric && shaping(set, PARAM_Llb_PEQ_Gain_LF);
    case PARAM_Llb_PEQ_Frequency_HF:
    case PARAM_Llb_PEQ_Q_HF:
        return w.llbParametric && shaping(set, PARAM_Llb_PEQ_Gain_HF);
    case ID_Agc_OutBar_Bass:
    case ID_Agc_OutBar_High:
    case ID_Agc_OutBarX_Pre:
    case ID_Agc_OutBarX_1:
    case ID_Agc_OutBarX_2:
    case ID_Agc_OutBarX_3:
    case ID_Agc_OutBarX_4:
    case ID_Agc_OutBar_S:
    case PARAM_AGC_Wideband_Display_Label:
        return meterAvailable(set, id, w);
    case PARAM_AGC2_max_gate_speed:
        return w.agcGateInUse && value(set, PARAM_AGC2_rms_size) > 0.0;
    case PARAM_AGC2_gate_speed:
        return w.agcGateInUse && !on(set, PARAM_AGC2_max_gate_speed);
    case PARAM_AGC2_dynamicattackrelease_dynamic_threshold_fast:
        return active(set, PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_fast);
    case PARAM_AGC2_dynamicattackrelease_dynamic_threshold_slow:
        return active(set, PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_slow);
    case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_fast:
    case PARAM_AGC2_dynamicattackrelease_dynamic_speed_change_rel_slow:
        return active(set, PARAM_AGC2_dynamicattackrelease_dynamic_speed_change);
    case PARAM_AGC2_rms_size:
        return w.agcOn;
    case PARAM_Dualband_RatioType:
        return active(set, PARAM_Dualband_Ratio);
    case PARAM_AGC2_ratio_progressive:
        return w.agcOn && value(set, PARAM_Dualband_Ratio) > 1.0;
    case PARAM_AGC2_max_release_speedup:
        return w.agcOn && !on(set, PARAM_AGC2_no_symmetry);
    case PARAM_AGC2_covfefe:
    case PARAM_AGC2_rms_allow_fast_s_db:
        return on(set, PARAM_AGC2_no_symmetry);
    case PARAM_AGC2_allow_SPEEDUP:
        return w.agcOn && !on(set, PARAM_AGC2_no_symmetry) && !(value(set, PARAM_AGC2_rms_size) > 0.0);
    case PARAM_AGC2_symmetric_release_threshold_autopow2:
        return flagNow(set, PARAM_AGC2_max_release_speedup);
    // The current AGC's bass band (slot 0) and main band (slot 1).
    case PARAM_AGC2BASS_Dualband_Window:
    case PARAM_AGC2BASS_channel_linking:
    case PARAM_AGC2BASS_link_1_0:
    case PARAM_AGC2BASS_link_max_all_bass:
    case PARAM_AGC2BASS_link_min_all_bass:
    case PARAM_AGC2BASS_link_max_all_high:
    case PARAM_AGC2BASS_link_min_all_high:
        return bass;
    case PARAM_AGC2BASS_window_inside_halflife:
        return active(set, PARAM_AGC2BASS_Dualband_Window);
    case PARAM_AGC2BASS_window_inside_maxup:
    case PARAM_AGC2BASS_window_inside_maxdown:
        return shortHalfLife(set, PARAM_AGC2BASS_window_inside_halflife);
    case PARAM_AGC2BASS_matrix_threshold_relative_band0:
        return bass && on(set, PARAM_Agc2_matrix);
    case PARAM_AGC2_sudden_drop_protection_band0:
        return active(set, PARAM_AGC2BASS_Dualband_Window) ||
               active(set, PARAM_AGC2BASS_releaseSpeedThreshold);
    case PARAM_AGC2_sdp_threshold_band0:
        return on(set, PARAM_AGC2_sudden_drop_protection_band0);
    case PARAM_AGC2_sdp_speedup_band0:
        return active(set, PARAM_AGC2BASS_releaseSpeedThreshold) &&
               on(set, PARAM_AGC2_sudden_drop_protection_band0);
    case PARAM_Dualband_Window:
    case PARAM_AGC2_channel_linking:
        return w.agcOn && w.agcType == 2 && w.agc2Bands > 0;
    case PARAM_AGC2_window_inside_halflife:
        return active(set, PARAM_Dualband_Window);
    case PARAM_AGC2_window_inside_maxup:
    case PARAM_AGC2_window_inside_maxdown:
        return shortHalfLife(set, PARAM_AGC2_window_inside_halflife);
    case PARAM_AGC2BASS_matrix_threshold_relative_band1:
        return w.agcOn && w.agcType == 2 && w.agc2Bands > 0 && on(set, PARAM_Agc2_matrix);
    case PARAM_AGC2_sudden_drop_protection_band1:
        return active(set, PARAM_Dualband_Window) || active(set, PARAM_AGC2_releaseSpeedThreshold);
    case PARAM_AGC2_sdp_threshold_band1:
        return on(set, PARAM_AGC2_sudden_drop_protection_band1);
    case PARAM_AGC2_sdp_speedup_band1:
        return active(set, PARAM_AGC2_releaseSpeedThreshold) &&
               on(set, PARAM_AGC2_sudden_drop_protection_band1);
    case PARAM_agc_bs412_prepare_on:
        return w.agcOn && on(set, PARAM_bs412_on) && !on(set, PARAM_multibandAgc_matrix);
    case PARAM_Dualband_peq:
        return on(set, PARAM_Dualband_peq_on);
    default:
        return compressorAvailable(set, id, w);
    }
}

/// The AGC side chain's bands and shelves: a band's frequency and Q count
/// once its gain shapes the curve; the slope shelf also needs the legacy
/// switch off. -1: none of these.
int sideChainAvailable(ParSet& set, std::int32_t id, const Walk& w) {
    if (id >= PARAM_AGC2_PEQ_Gain_0 && id <= PARAM_AGC2_PEQ_Gain_5)
        return w.agcParametric;
    if (id >= PARAM_AGC2_PEQ_Frequency_0 && id <= PARAM_AGC2_PEQ_Frequency_5)
        return w.agcParametric && shaping(set, PARAM_AGC2_PEQ_Gain_0 + (id - PARAM_AGC2_PEQ_Frequency_0));
    if (id >= PARAM_AGC2_PEQ_Q_0 && id <= PARAM_AGC2_PEQ_Q_5)
        return w.agcParametric && shaping(set, PARAM_AGC2_PEQ_Gain_0 + (id - PARAM_AGC2_PEQ_Q_0));
    switch (id) {
    case PARAM_AGC2_PEQ_Gain_LF:
    case PARAM_AGC2_PEQ_Gain_HF:
        return w.agcParametric;
    case PARAM_AGC2_PEQ_Frequency_LF:
    case PARAM_AGC2_PEQ_Q_LF:
        return w.agcParametric && shaping(set, PARAM_AGC2_PEQ_Gain_LF);
    case PARAM_AGC2_PEQ_Frequency_HF:
    case PARAM_AGC2_PEQ_Q_HF:
        return w.agcParametric && shaping(set, PARAM_AGC2_PEQ_Gain_HF);
    case PARAM_AGC2_PEQ_Frequency_LF_DIRAV:
    case PARAM_AGC2_PEQ_Q_LF_DIRAV:
        return w.agcParametric && !w.agcPeqLegacy && shaping(set, PARAM_AGC2_PEQ_Gain_LF_DIRAV);
    default:
        return -1;
    }
}

} // namespace

namespace {

/// What the walk notes of an element for the rules that follow.
enum class Capture : std::uint8_t {
    None,
    Rotator,
    Ncme,
    NcmeBands,
    Llb,
    LlbLegacy,
    LlbParametric,
    Agc,
    AgcType,
    Agc1Bands,
    Agc2Bands,
    AgcParametric,
    AgcPeqLegacy,
    Compressor,
    CompressorType,
    Detection,
};

Capture captureOf(std::int32_t id) {
    switch (id) {
    case PARAM_PhaseRotator_Enabled:
        return Capture::Rotator;
    case PARAM_NCME_on:
        return Capture::Ncme;
    case PARAM_NCME_Bands:
        return Capture::NcmeBands;
    case PARAM_Llb_on:
        return Capture::Llb;
    case PARAM_LLB_no_symmetry:
        return Capture::LlbLegacy;
    case PARAM_Llb_PEQ_on:
        return Capture::LlbParametric;
    case PARAM_DualbandEnabled:
        return Capture::Agc;
    case PARAM_Agc_Type12:
        return Capture::AgcType;
    case PARAM_Dualband_UseTwoBands:
        return Capture::Agc1Bands;
    case PARAM_AGC2_UseTwoBands:
        return Capture::Agc2Bands;
    case PARAM_AGC2_PEQ_on:
        return Capture::AgcParametric;
    case PARAM_AGC2_PEQ_legacy:
        return Capture::AgcPeqLegacy;
    case PARAM_Singleband1_on:
        return Capture::Compressor;
    case PARAM_Singleband1_Type12:
        return Capture::CompressorType;
    case PARAM_Singleband1_DetectionType:
        return Capture::Detection;
    default:
        return Capture::None;
    }
}

/// The element's value rounded to a whole number.
int rounded(Param* p) { return static_cast<int>(std::lround(paramNumberOr(p, 0.0))); }

} // namespace

std::vector<PositionRule> positionRules(ParSet& set) {
    const auto stretch = phase_pages::stretch();
    std::vector<PositionRule> list(stretch.size());
    // The runs, in tree order (the band families have rules of their own).
    std::size_t at = 0;
    for (const Run& run : kRuns) {
        while (at < stretch.size() && stretch[at].id != run.first)
            ++at;
        for (; at < stretch.size(); ++at) {
            if (stretch[at].band < 0)
                list[at].run = static_cast<std::uint8_t>(run.rule);
            if (stretch[at].id == run.last) {
                ++at;
                break;
            }
        }
    }
    // Which rule answers follows from the position alone: the family and own
    // rules answer -1 exactly for the ids they have no case for, and they
    // only read.
    const Walk none{};
    for (std::size_t k = 0; k < stretch.size(); ++k) {
        const Position& position = stretch[k];
        PositionRule& r = list[k];
        r.capture = static_cast<std::uint8_t>(captureOf(position.id));
        if (position.band >= 0 && familyAvailable(set, position, none) >= 0)
            r.source = PositionRule::Family;
        else if (position.band < 0 && ownAvailable(set, position.id, none) >= 0)
            r.source = PositionRule::Own;
        else if (static_cast<Rule>(r.run) != Rule::None)
            r.source = PositionRule::Run;
    }
    return list;
}

Walk start(ParSet& set, const Common& instance) {
    Walk w;
    w.hear = instance.general.hearAndDifference.load(std::memory_order_relaxed) != 0;
    w.blockSize = value(set, PARAM_QualityLatency_BlockSize);
    return w;
}

void apply(ParSet& set, Param* p, const Position& position, PositionRule rule, Walk& w) {
    // The AGC2 gate test sees both flags as the last run left them.
    if (position.id == PARAM_AGC2_gate_threshold_hard)
        w.agcGateInUse = active(set, PARAM_AGC2_gate_threshold_hard) || active(set, PARAM_AGC2_gate);
    int available = -1;
    switch (rule.source) {
    case PositionRule::None:
        break;
    case PositionRule::Family:
        available = familyAvailable(set, position, w);
        break;
    case PositionRule::Own:
        available = ownAvailable(set, position.id, w);
        break;
    case PositionRule::Run:
        available = ruleHolds(set, static_cast<Rule>(rule.run), position.id, w) ? 1 : 0;
        break;
    }
    if (available >= 0)
        setAvailability(p, available != 0);
    // What later rules read, right after the element's own rule (the
    // element the id names: each id names the element at its position).
    if (static_cast<Capture>(rule.capture) == Capture::None)
        return;
    Param* const named = set.param(position.id);
    switch (static_cast<Capture>(rule.capture)) {
    case Capture::None:
        break;
    case Capture::Rotator:
        w.rotatorOn = on(named);
        break;
    case Capture::Ncme:
        w.ncmeOn = on(named);
        break;
    case Capture::NcmeBands:
        w.ncmeBands = rounded(named);
        break;
    case Capture::Llb:
        w.llbOn = on(named);
        break;
    case Capture::LlbLegacy:
        w.llbLegacy = paramNumberOr(named, 0.0) != 0.0;
        break;
    case Capture::LlbParametric:
        w.llbParametric = p->available && paramNumberOr(named, 0.0) == 1.0;
        break;
    case Capture::Agc:
        w.agcOn = on(named);
        break;
    case Capture::AgcType:
        w.agcType = rounded(named);
        break;
    case Capture::Agc1Bands:
        w.agc1Bands = rounded(named);
        break;
    case Capture::Agc2Bands:
        w.agc2Bands = phase_pages::effectiveAgc2Bands(rounded(named));
        break;
    case Capture::AgcParametric:
        w.agcParametric = p->available && paramNumberOr(named, 0.0) == 1.0;
        break;
    case Capture::AgcPeqLegacy:
        w.agcPeqLegacy = paramNumberOr(named, 0.0) != 0.0;
        break;
    case Capture::Compressor:
        w.compressorOn = on(named);
        break;
    case Capture::CompressorType:
        w.compressorType = rounded(named);
        break;
    case Capture::Detection:
        w.detection = rounded(named);
        break;
    }
}

} // namespace phase_availability
