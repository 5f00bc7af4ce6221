// Group 7 in the visibility pass: every element of the equaliser, bass
// equaliser and multiband compressor pages gets its required operating
// level (one table by id) and then the same page rules the other passes
// apply, so the flags the construction leaves are the ones every later pass
// keeps.

#include "engine/Common.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/sync/EqualizerMultibandRows.h"
#include "params/sync/GroupWalk.h"
#include "params/sync/Multiband2Rows.h"
#include "params/sync/RuleTable.h"
#include "params/sync/VisibilityPass.h"
#include "params/sync/VisibilityStep.h"

#include <array>
#include <memory>

namespace {

constexpr int kGroup = 6; ///< group 7's index in the pass frame

struct Level {
    std::int32_t id;
    std::int16_t level;
};

/// Singles: one element each.
constexpr Level kSingles[] = {
    // The equaliser.
    {PARAM_equalizer_before_mb, 100},
    {ID_SUBLEVEL_EQ, 0},
    {ID_OPEN_EQ, 100},
    {PARAM_equalizer_peq, 100},
    {ID_EQ_MAIN, 0},
    {PARAM_equalizer_on, 0},
    {PARAM_EQ_PEQ_on, 2},
    {PARAM_equalizer_hear, 1},
    {ID_EQ_PEQ, 2},
    {PARAM_EQ_PEQ_legacy, 2},
    // The bass equaliser's main page.
    {ID_SUBLEVEL_NCME_BASS, 1},
    {PARAM_NCME_BASS_after_mb1, 100},
    {ID_OPEN_NCME_BASS_BANDSETTINGS, 100},
    {ID_NCME_BASS_SPEEDETC, 100},
    {LOCK_NCME_BASS_BANDS, 100},
    {ID_NCME_BASS_MAIN, 0},
    {PARAM_NCME_BASS_on, 0},
    {PARAM_NCME_BASS_Hear, 1},
    {PARAM_ncme_bass_mode_vask, 4},
    {ID_NCME_BASS_SPEED, 2},
    {PARAM_NCME_BASS_ReleaseMultiplier, 2},
    {PARAM_NCME_BASS_AttackMultiplier, 2},
    {PARAM_NCME_BASS_rms_size, 3},
    {ID_NCME_BASS_ABRUPT, 2},
    {PARAM_NCME_BASS_sudden_jump_protection_on, 2},
    {PARAM_NCME_BASS_sudden_jump_level_boost, 2},
    {ID_OPEN_NCME_BASS_MISC, 100},
    {ID_NCME_BASS_SPEECH, 2},
    {PARAM_NCME_BASS_voice_effect_allbands, 2},
    {ID_OPEN_NCME_BASS_NOFBANDS, 2},
    {PARAM_NCME_BASS_Bands, 2},
    {ID_OPEN_NCME_BASS_FLATNESS, 2},
    {PARAM_NCME_BASS_flat_frequency_response, 100},
    {PARAM_NCME_BASS_wavessquared, 2},
    {PARAM_NCME_BASS_flat_frequency_response_new, 2},
    {PARAM_NCME_BASS_protect_weird_shapes, 100},
    {PARAM_NCME_BASS_HIDEMEDIAN, 100},
    {ID_NCME_BASS_COMPAT, 2},
    {PARAM_BASSEQ_immediate_attack, 3},
    {ID_OPEN_NCME_BASS_OVERVIEW, 0},
    // Its levels, sound and bands pages.
    {ID_SUBLEVEL_NCME_BASS_LEVELS, 2},
    {ID_NCME_BASS_LEVELS, 0},
    {ID_OPEN_NCME_BASS_BANDCONTROLS3, 100},
    {ID_OPEN_NCME_BASS_BANDCONTROLS, 100},
    {ID_SUBLEVEL_NCME_BASS_SOUND, 2},
    {ID_OPEN_NCME_BASS_STRENGTH, 100},
    {ID_OPEN_NCME_BASS_LIMITS, 100},
    {ID_OPEN_NCME_BASS_LINKING, 100},
    {ID_OPEN_NCME_BASS_ITU1770, 100},
    {ID_OPEN_NCME_BASS_BANDMIX, 100},
    {ID_NCME_BASS_SOUND, 0},
    {ID_SUBLEVEL_NCME_BASS_BANDS, 1},
    {ID_NCME_BASS_MAIN_BANDS_DETAILS, 2},
    {ID_NCME_BASS_MAIN_BANDS_DETAILS2, 100},
    {ID_NCME_BASS_MAIN_BANDS_DETAILS3, 100},
    {PARAM_NCME_BASS_slope_left, 100},
    {PARAM_NCME_BASS_slope_right, 100},
    {ID_NCME_BASS_MAIN_BANDS_GRAPH, 1},
    {ID_NCME_BASS_GRAPH, 1},
    // Multiband compressor 1's main page.
    {ID_SUBLEVEL_MULTIBAND3, 1},
    {ID_MULTIBAND3_MAIN, 0},
    {PARAM_multiband3_on, 0},
    {PARAM_multiband3_Hear, 1},
    {PARAM_Multiband34_Type12, 2},
    {ID_OPEN_MULTIBAND3_BANDSETTINGS, 100},
    {ID_OPEN_MULTIBAND3_BANDSETTINGS4, 100},
    {ID_OPEN_MULTIBAND3_MAIN, 100},
    {ID_OPEN_MULTIBAND3_MISC, 100},
    {ID_OPEN_MULTIBAND3_MISC_MORE, 100},
    {ID_OPEN_MULTIBAND3_QUICKADJUST, 0},
    {PARAM_Multiband3_DensityDrive, 0},
    {PARAM_Multiband3_TotalMultiplier, 100},
    {ID_OPEN_Multiband4_SPEEDUP, 4},
    {ID_OPEN_Multiband4_COMPATIBILITY_MORE, 100},
    {PARAM_Multiband4_allow_SPEEDUP, 4},
    {PARAM_Multiband4_symmetric_release_threshold_autopow2, 3},
    {ID_OPEN_MB3_SPEECH, 2},
    {PARAM_Multiband3_voice_link_1_0, 2},
    {ID_OPEN_MULTIBAND3_MAINLEVELS, 1},
    {PARAM_Multiband3_Drive, 2},
    {PARAM_Multiband3_Amplification, 2},
    {PARAM_Multiband3_AttackMultiplier, 1},
    {PARAM_Multiband3_ReleaseMultiplier, 1},
    {PARAM_Multiband3_ReleaseHoldMultiplier, 1},
    {PARAM_MULTIBAND3_HIDEMEDIAN, 100},
    {ID_OPEN_MULTIBAND3_CFBD, 3},
    {PARAM_MULTIBAND3_compensate_for_band_distance, 3},
    {ID_OPEN_Multiband3_Emphasis, 3},
    {PARAM_Multiband3_Preemphasis, 3},
    {PARAM_Multiband3_Preemphasis_upto, 3},
    {ID_OPEN_MULTIBAND3_NOFBANDS, 2},
    {PARAM_Multiband3_Bands, 2},
    {ID_OPEN_MULTIBAND3_FLATNESS, 2},
    {PARAM_Multiband3_flat_frequency_response, 100},
    {PARAM_Multiband3_wavessquared, 2},
    {PARAM_Multiband3_flat_frequency_response_new, 2},
    {PARAM_Multiband3_protect_weird_shapes, 100},
    {PARAM_Multiband4__compatibility_skip_flat_frequency, 4},
    {ID_OPEN_Multiband3_Compatibility, 100},
    {ID_OPEN_MULTIBAND4_WIDEBAND_GATE, 2},
    {ID_OPEN_MULTIBAND4_GATE_SPEED, 100},
    {PARAM_Multiband4_gate_threshold_hard, 2},
    {PARAM_Multiband4_gate, 2},
    {PARAM_Multiband4_gate_speed, 3},
    {ID_OPEN_MULTIBAND3_LINKING_COUPLING, 100},
    {ID_OPEN_MULTIBAND3_COUPLING, 2},
    {PARAM_Multiband3_band_coupling, 2},
    {PARAM_Multiband3_band_coupling_only_pull_down, 2},
    {PARAM_Multiband3_loosen_lowest, 2},
    {PARAM_Multiband3_loosen_highest, 2},
    {ID_OPEN_MULTIBAND3_LINKING, 2},
    {PARAM_Multiband3_link_method, 3},
    {PARAM_Multiband3_link_1_0, 2},
    {PARAM_Multiband3_link_2_1, 2},
    {PARAM_Multiband3_link_Nm2_Nm1, 2},
    {PARAM_Multiband3_link_Nm1_N, 2},
    {LOCK_MB3_BANDS, 100},
    {ID_OPEN_MULTIBAND3_OVERVIEW, 0},
    // The quick overview and the first-generation pages.
    {ID_SUBLEVEL_MULTIBAND4_OVERVIEW, 1},
    {ID_MULTIBAND4_OVERVIEW, 1},
    {ID_OPEN_MULTIBAND3_BANDMIX, 100},
    {ID_SUBLEVEL_MULTIBAND3_SPEEDS, 1},
    {ID_MULTIBAND3_MAIN_BANDS, 0},
    {ID_SUBLEVEL_MULTIBAND3_LEVELS, 1},
    {ID_MULTIBAND3_MAIN_LEVELS, 0},
    {ID_OPEN_MULTIBAND3_BANDCONTROLS3, 100},
    {ID_SUBLEVEL_MULTIBAND3_BEHAVIOR, 1},
    {ID_MULTIBAND3_BEHAVIOR, 0},
    {ID_SUBLEVEL_MULTIBAND3_BURST, 2},
    {ID_OPEN_MULTIBAND3_NONSTANDARDATTACK, 0},
    {ID_OPEN_MULTIBAND3_MORE_BURST, 100},
    // The second-generation pages.
    {ID_SUBLEVEL_MULTIBAND4_ATTACK, 2},
    {ID_MULTIBAND4_ATTACK, 0},
    {ID_SUBLEVEL_MULTIBAND4_RELEASE, 2},
    {ID_MULTIBAND4_RELEASE, 0},
    {ID_SUBLEVEL_MULTIBAND4_DYNAMIC, 2},
    {ID_MULTIBAND4_DYNAMIC, 0},
    {ID_SUBLEVEL_MULTIBAND4_GATE, 2},
    {ID_MULTIBAND4_GATE, 0},
    {ID_MULTIBAND4_MOVE_TO_TARGET, 100},
    {ID_SUBLEVEL_MULTIBAND4_LEVELS, 2},
    {ID_MULTIBAND4_LEVELS, 0},
    {ID_SUBLEVEL_MULTIBAND4_LIMIT, 2},
    {ID_OPEN_MULTIBAND4_LIMIT, 100},
    {ID_MULTIBAND4_LIMIT, 0},
    {ID_OPEN_MULTIBAND4_CLIP, 100},
    {ID_SUBLEVEL_MULTIBAND4_SOUND, 2},
    {ID_MULTIBAND4_SOUND, 0},
    {ID_MULTIBAND4_CHANNELS, 100},
    {ID_SUBLEVEL_MULTIBAND4_SIDECHAIN, 100},
    {ID_SUBLEVEL_MULTIBAND4_BEHAVIOR, 2},
    {ID_SUBLEVEL_MULTIBAND4_RATIO, 100},
    {ID_SUBLEVEL_MULTIBAND4_HOLD, 100},
    {ID_MULTIBAND4_BEHAVIOR, 0},
    {ID_OPEN_MULTIBAND3_LINKING2, 100},
    {ID_OPEN_MULTIBAND3_WINDOW, 100},
    {ID_SUBLEVEL_MULTIBAND4_SDR, 2},
    {ID_MULTIBAND4_SDR, 2},
    {ID_SUBLEVEL_MULTIBAND4_SDR_MORE, 100},
};

/// The parametric bands' gain, frequency and width (bands 0 .. 5, then the
/// shelves): all at level 2.
constexpr std::int32_t kParametric[] = {
    PARAM_EQ_PEQ_Gain_0,        PARAM_EQ_PEQ_Frequency_0,        PARAM_EQ_PEQ_Q_0,
    PARAM_EQ_PEQ_Gain_1,        PARAM_EQ_PEQ_Frequency_1,        PARAM_EQ_PEQ_Q_1,
    PARAM_EQ_PEQ_Gain_2,        PARAM_EQ_PEQ_Frequency_2,        PARAM_EQ_PEQ_Q_2,
    PARAM_EQ_PEQ_Gain_3,        PARAM_EQ_PEQ_Frequency_3,        PARAM_EQ_PEQ_Q_3,
    PARAM_EQ_PEQ_Gain_4,        PARAM_EQ_PEQ_Frequency_4,        PARAM_EQ_PEQ_Q_4,
    PARAM_EQ_PEQ_Gain_5,        PARAM_EQ_PEQ_Frequency_5,        PARAM_EQ_PEQ_Q_5,
    PARAM_EQ_PEQ_Gain_LF,       PARAM_EQ_PEQ_Frequency_LF,       PARAM_EQ_PEQ_Q_LF,
    PARAM_EQ_PEQ_Gain_HF,       PARAM_EQ_PEQ_Frequency_HF,       PARAM_EQ_PEQ_Q_HF,
    PARAM_EQ_PEQ_Gain_LF_TARVO, PARAM_EQ_PEQ_Frequency_LF_TARVO, PARAM_EQ_PEQ_Q_LF_TARVO,
};

/// The "more settings" headers of the speeds page (25 in a row of ids).
constexpr std::int32_t kMoreHeaders[] = {
    ID_OPEN_MULTIBAND4_MORE_ATTACK,
    ID_OPEN_MULTIBAND4_MORE_ATTACK_START,
    ID_OPEN_MULTIBAND4_MORE_ATTACK_SHAPE,
    ID_OPEN_MULTIBAND4_MORE_ATTACK_OIL,
    ID_OPEN_MULTIBAND4_MORE_RELEASE,
    ID_OPEN_MULTIBAND4_MORE_RELEASE_DETECTION,
    ID_OPEN_MULTIBAND4_MORE_RELEASE_SHAPE,
    ID_OPEN_MULTIBAND4_MORE_RELEASE_SPEEDUP,
    ID_OPEN_MULTIBAND4_MORE_THRESHOLD,
    ID_OPEN_MULTIBAND4_MORE_LIMITER,
    ID_OPEN_MULTIBAND4_MORE_CLIPPER,
    ID_OPEN_MULTIBAND4_MORE_CLIPPER_SOFT,
    ID_OPEN_MULTIBAND4_MORE_GATE,
    ID_OPEN_MULTIBAND4_MORE_GATE_SPEED,
    ID_OPEN_MULTIBAND4_MORE_SIDECHAIN,
    ID_OPEN_MULTIBAND4_MORE_SIDECHAIN_SHORT,
    ID_OPEN_MULTIBAND4_MORE_DEPRECATED,
    ID_OPEN_MULTIBAND4_MORE_DYNAMICS,
    ID_OPEN_MULTIBAND4_MORE_DYNAMICS_SLOWER,
    ID_OPEN_MULTIBAND4_MORE_DYNAMICS_FASTER,
    ID_OPEN_MULTIBAND4_MORE_DETECTION,
    ID_OPEN_MULTIBAND4_MORE_DETECTION_FEEDBACK,
    ID_OPEN_MULTIBAND4_MORE_DETECTION_PEAK,
    ID_OPEN_MULTIBAND4_MORE_DETECTION_LOOKAHEAD,
    ID_OPEN_MULTIBAND4_MORE_BEHAVIOR,
};

/// Band families: band 0's id, the same level for the nine bands.
constexpr Level kFamilies[] = {
    // The bass equaliser.
    {ID_NCME_BASS_OutBar_band0, 0},
    {PARAM_NCME_BASS_monitor_band0, 0},
    {PARAM_NCME_BASS_threshold_band0, 1},
    {PARAM_NCME_BASS_effect_strength_band0, 1},
    {PARAM_NCME_BASS_minimum_level_band0, 1},
    {PARAM_NCME_BASS_maximum_level_band0, 1},
    {PARAM_NCME_BASS_amplification_out_band0, 1},
    {PARAM_NCME_BASS_channel_linking_band0, 2},
    {PARAM_NCME_BASS_itu1770_bass_band0, 2},
    {PARAM_NCME_BASS_Freq_band0, 2},
    {PARAM_NCME_BASS_Label_band0, 100},
    // The left slope starts at band 1: its family's base names no element.
    {PARAM_NCME_BASS_steepness_left_band0, 2},
    {PARAM_NCME_BASS_steepness_right_band0, 2},
    {PARAM_NCME_BASS_wavessquaredvalue_band0, 2},
    // Multiband compressor 1's overview and first-generation pages.
    {ID_Multiband3_OutBar_band0, 0},
    {PARAM_Multiband3_monitor_band0, 0},
    {PARAM_Multiband3_ratio_band0, 0},
    {PARAM_Multiband3_ratio_progressive_band0, 100},
    {PARAM_Multiband3_ratio_progressive_UPDATED_band0, 100},
    {PARAM_Multiband3_ratio_band0_max, 100},
    {PARAM_Multiband3_ratio_band0_max_at, 100},
    {PARAM_Multiband3_downspeed_band0, 0},
    {PARAM_Multiband3_upspeed_band0, 0},
    {PARAM_Multiband3_brake_band0, 0},
    {PARAM_Multiband3_threshold_band0, 0},
    {PARAM_Multiband3_knee_band0, 0},
    {PARAM_Multiband3_gate_band0, 0},
    {PARAM_Multiband3_clip_band0, 0},
    {PARAM_Multiband3_limit_before_compress_band0, 0},
    {PARAM_Multiband3_clip_release_band0, 0},
    {PARAM_Multiband3_amplification_out_band0, 0},
    {PARAM_Multiband3_attack_gamma_band0, 1},
    {PARAM_Multiband3_release_gamma_band0, 1},
    {PARAM_Multiband3_up_travel_factor_band0, 1},
    {PARAM_Multiband3_continuous_release_band0, 1},
    {PARAM_Multiband3_attack_compatibility_mode_band0, 100},
    {PARAM_Multiband3_fast_attack_on_band0, 0},
    {PARAM_Multiband3_fast_attack_ratio_band0, 0},
    {PARAM_Multiband3_fast_attack_faster_band0, 4},
    {PARAM_Multiband3_fast_release_faster_band0, 4},
    {PARAM_Multiband3_fast_enable_minimum_drop_band0, 3},
    // The second-generation pages.
    {PARAM_Multiband4_attackSpeedThreshold_band0, 2},
    {PARAM_Multiband4_peak_mode_attack_speedup_band0, 3},
    {PARAM_Multiband4_attackResistance_AutoFix_band0, 4},
    {PARAM_Multiband4_attackResistance_band0, 3},
    {PARAM_Multiband4_attackSpeedLetThrough_band0, 3},
    {PARAM_Multiband4_attack_oil_temperature_rise_speed_band0, 4},
    {PARAM_Multiband4_releaseSpeedThreshold_band0, 2},
    {PARAM_Multiband4_release_hold_band0, 3},
    {PARAM_Multiband4_releaseSpeedThresholdIncreasesUpto_band0, 2},
    {PARAM_Multiband4_releaseResistance_AutoFix_band0, 4},
    {PARAM_Multiband4_releaseResistance_band0, 3},
    {PARAM_Multiband4_releaseSpeedLetThrough_band0, 3},
    {PARAM_Multiband4_release_oil_temperature_rise_speed_band0, 4},
    {PARAM_Multiband4_nonlinearRelease_band0, 2},
    {PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0, 2},
    {PARAM_Multiband4_dynamicattackrelease_dynamic_threshold_fast_band0, 3},
    {PARAM_Multiband4_dynamicattackrelease_dynamic_threshold_slow_band0, 3},
    {PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_fast_band0, 3},
    {PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band0, 3},
    {PARAM_Multiband4_gate_threshold_hard_band0, 2},
    {PARAM_Multiband4_max_gate_speed_band0, 3},
    {PARAM_Multiband4_gate_speed_band0, 3},
    {PARAM_Multiband4_gate_target_dynamic_speed_part_per_second_band0, 2},
    {PARAM_Multiband4_gate_target_max_speed_db_per_second_band0, 2},
    {PARAM_Multiband4_gate_target_level_band0, 2},
    {PARAM_Multiband4_gate_move_to_target_hold_speed_seconds_band0, 2},
    {PARAM_Multiband4_DensityDrive_band0, 1},
    {PARAM_Multiband3_threshold_stop_band0, 0},
    {PARAM_Multiband4_limit_speed_band0, 3},
    {PARAM_Multiband4_legacy_limiter_band0, 3},
    {PARAM_Multiband4_clip_instead_band0, 0},
    {PARAM_Multiband4_clip_soft_band0, 2},
    {PARAM_Multiband4_feedback_pow2_band0, 0},
    {PARAM_Multiband3_rms_size_band0, 3},
    {PARAM_Multiband4_peak_mode_band0, 2},
    {PARAM_Multiband4_itu1770_bass_band0, 2},
    {PARAM_Multiband4_lookahead_band0, 2},
    {PARAM_Multiband3_max_release_speedup_band0, 3},
    {PARAM_Multiband4_covfefe_band0, 3},
    {PARAM_Multiband4_rms_allow_fast_s_db_band0, 3},
    {PARAM_Multiband4_window_band0, 0},
    {PARAM_Multiband4_channel_linking_band0, 2},
    {PARAM_Multiband4_keep_sum_of_channels_constant_band0, 3},
    {PARAM_Multiband4_lowpass_filter_start_band0, 4},
    {PARAM_Multiband4_sudden_drop_protection_band0, 2},
    {PARAM_Multiband4_sdp_threshold_band0, 2},
    {PARAM_Multiband4_sdp_threshold_end_band0, 2},
    {PARAM_Multiband4_sdp_speedup_band0, 2},
    {ID_Multiband4_OUT_SDP_band0, 0},
};

/// Multiband compressor 2's singles.
constexpr Level kMultiband2Singles[] = {
    {ID_SUBLEVEL_MULTIBAND5, 1},
    {ID_MULTIBAND5_MAIN, 0},
    {PARAM_multiband5_on, 0},
    {PARAM_multiband5_Hear, 1},
    {PARAM_multiband5_combine_with_previous_filter, 100},
    {ID_OPEN_MULTIBAND5_BANDSETTINGS, 100},
    {ID_OPEN_MULTIBAND5_BANDSETTINGS5, 100},
    {ID_OPEN_MULTIBAND5_MAIN, 100},
    {ID_OPEN_MULTIBAND5_MISC, 100},
    {ID_OPEN_MULTIBAND5_MISC_MORE, 100},
    {ID_OPEN_MULTIBAND5_QUICKADJUST, 0},
    {PARAM_Multiband5_DensityDrive, 0},
    {PARAM_Multiband5_TotalMultiplier, 100},
    {ID_OPEN_Multiband5_SPEEDUP, 3},
    {ID_OPEN_Multiband5_COMPATIBILITY_MORE, 100},
    {PARAM_Multiband5_allow_SPEEDUP, 3},
    {PARAM_Multiband5_symmetric_release_threshold_autopow2, 3},
    {ID_OPEN_MULTIBAND5_MAINLEVELS, 1},
    {PARAM_Multiband5_Drive, 2},
    {PARAM_Multiband5_Amplification, 2},
    {PARAM_Multiband5_AttackMultiplier, 1},
    {PARAM_Multiband5_ReleaseMultiplier, 1},
    {PARAM_MULTIBAND5_HIDEMEDIAN, 100},
    {ID_OPEN_MULTIBAND5_CFBD, 3},
    {PARAM_MULTIBAND5_compensate_for_band_distance, 3},
    {ID_OPEN_Multiband5_Emphasis, 3},
    {PARAM_Multiband5_Preemphasis, 3},
    {PARAM_Multiband5_Preemphasis_upto, 3},
    {ID_OPEN_MULTIBAND5_NOFBANDS, 2},
    {PARAM_Multiband5_Bands, 2},
    {ID_OPEN_MULTIBAND5_FLATNESS, 2},
    {PARAM_Multiband5_flat_frequency_response, 100},
    {PARAM_Multiband5_wavessquared, 2},
    {PARAM_Multiband5_flat_frequency_response_new, 2},
    {PARAM_Multiband5_protect_weird_shapes, 100},
    {PARAM_Multiband5__compatibility_skip_flat_frequency, 4},
    {ID_OPEN_Multiband5_Compatibility, 100},
    {ID_OPEN_MULTIBAND5_WIDEBAND_GATE, 2},
    {ID_OPEN_MULTIBAND5_GATE_SPEED, 100},
    {PARAM_Multiband5_gate_threshold_hard, 2},
    {PARAM_Multiband5_gate, 2},
    {PARAM_Multiband5_gate_speed, 3},
    {ID_OPEN_MULTIBAND5_LINKING_COUPLING, 100},
    {ID_OPEN_MULTIBAND5_COUPLING, 2},
    {PARAM_Multiband5_band_coupling, 2},
    {PARAM_Multiband5_band_coupling_only_pull_down, 2},
    {PARAM_Multiband5_loosen_lowest, 2},
    {PARAM_Multiband5_loosen_highest, 2},
    {ID_OPEN_MULTIBAND5_LINKING, 2},
    {PARAM_Multiband5_link_method, 3},
    {PARAM_Multiband5_link_1_0, 2},
    {PARAM_Multiband5_link_2_1, 2},
    {PARAM_Multiband5_link_Nm2_Nm1, 2},
    {PARAM_Multiband5_link_Nm1_N, 2},
    {LOCK_MB5_BANDS, 100},
    {ID_OPEN_MULTIBAND5_OVERVIEW, 0},
    {ID_SUBLEVEL_MULTIBAND5_OVERVIEW, 1},
    {ID_MULTIBAND5_OVERVIEW, 1},
    {ID_OPEN_MULTIBAND5_BANDMIX, 100},
    // The second-generation pages.
    {ID_SUBLEVEL_MULTIBAND5_ATTACK, 2},
    {ID_MULTIBAND5_ATTACK, 0},
    {ID_SUBLEVEL_MULTIBAND5_RELEASE, 2},
    {ID_MULTIBAND5_RELEASE, 0},
    {ID_SUBLEVEL_MULTIBAND5_DYNAMIC, 2},
    {ID_MULTIBAND5_DYNAMIC, 0},
    {ID_SUBLEVEL_MULTIBAND5_GATE, 2},
    {ID_MULTIBAND5_GATE, 0},
    {ID_SUBLEVEL_MULTIBAND5_LEVELS, 2},
    {ID_MULTIBAND5_LEVELS, 0},
    {ID_SUBLEVEL_MULTIBAND5_LIMIT, 2},
    {ID_OPEN_MULTIBAND5_LIMIT, 100},
    {ID_MULTIBAND5_LIMIT, 0},
    {ID_OPEN_MULTIBAND5_CLIP, 100},
    {ID_SUBLEVEL_MULTIBAND5_SOUND, 2},
    {ID_MULTIBAND5_SOUND, 0},
    {ID_MULTIBAND5_CHANNELS, 100},
    {ID_SUBLEVEL_MULTIBAND5_SIDECHAIN, 100},
    {ID_SUBLEVEL_MULTIBAND5_BEHAVIOR, 2},
    {ID_SUBLEVEL_MULTIBAND5_RATIO, 100},
    {ID_SUBLEVEL_MULTIBAND5_HOLD, 100},
    {ID_MULTIBAND5_BEHAVIOR, 0},
    {ID_OPEN_MULTIBAND5_LINKING2, 100},
    {ID_OPEN_MULTIBAND5_WINDOW, 100},
};

/// Compressor 2's "more settings" headers of its quick overview.
constexpr std::int32_t kMultiband2MoreHeaders[] = {
    ID_OPEN_MULTIBAND5_MORE_ATTACK,
    ID_OPEN_MULTIBAND5_MORE_ATTACK_START,
    ID_OPEN_MULTIBAND5_MORE_ATTACK_SHAPE,
    ID_OPEN_MULTIBAND5_MORE_ATTACK_OIL,
    ID_OPEN_MULTIBAND5_MORE_RELEASE,
    ID_OPEN_MULTIBAND5_MORE_RELEASE_DETECTION,
    ID_OPEN_MULTIBAND5_MORE_RELEASE_SHAPE,
    ID_OPEN_MULTIBAND5_MORE_RELEASE_SPEEDUP,
    ID_OPEN_MULTIBAND5_MORE_THRESHOLD,
    ID_OPEN_MULTIBAND5_MORE_LIMITER,
    ID_OPEN_MULTIBAND5_MORE_CLIPPER,
    ID_OPEN_MULTIBAND5_MORE_CLIPPER_SOFT,
    ID_OPEN_MULTIBAND5_MORE_GATE,
    ID_OPEN_MULTIBAND5_MORE_GATE_SPEED,
    ID_OPEN_MULTIBAND5_MORE_SIDECHAIN,
    ID_OPEN_MULTIBAND5_MORE_SIDECHAIN_SHORT,
    ID_OPEN_MULTIBAND5_MORE_DEPRECATED,
    ID_OPEN_MULTIBAND5_MORE_DYNAMICS,
    ID_OPEN_MULTIBAND5_MORE_DYNAMICS_SLOWER,
    ID_OPEN_MULTIBAND5_MORE_DYNAMICS_FASTER,
    ID_OPEN_MULTIBAND5_MORE_DETECTION,
    ID_OPEN_MULTIBAND5_MORE_DETECTION_FEEDBACK,
    ID_OPEN_MULTIBAND5_MORE_DETECTION_PEAK,
    ID_OPEN_MULTIBAND5_MORE_DETECTION_LOOKAHEAD,
    ID_OPEN_MULTIBAND5_MORE_BEHAVIOR,
};

/// Multiband compressor 2's band families.
constexpr Level kMultiband2Families[] = {
    {ID_Multiband5_OutBar_band0, 0},
    {PARAM_Multiband5_monitor_band0, 0},
    // Attack.
    {PARAM_Multiband5_downspeed_band0, 1},
    {PARAM_Multiband5_attackSpeedThreshold_band0, 2},
    {PARAM_Multiband5_peak_mode_attack_speedup_band0, 3},
    {PARAM_Multiband5_attackResistance_AutoFix_band0, 4},
    {PARAM_Multiband5_attackResistance_band0, 3},
    {PARAM_Multiband5_attackSpeedLetThrough_band0, 3},
    {PARAM_Multiband5_attack_oil_temperature_rise_speed_band0, 4},
    // Release.
    {PARAM_Multiband5_upspeed_band0, 1},
    {PARAM_Multiband5_releaseSpeedThreshold_band0, 2},
    {PARAM_Multiband5_release_hold_band0, 3},
    {PARAM_Multiband5_releaseSpeedThresholdIncreasesUpto_band0, 2},
    {PARAM_Multiband5_releaseResistance_AutoFix_band0, 4},
    {PARAM_Multiband5_releaseResistance_band0, 3},
    {PARAM_Multiband5_releaseSpeedLetThrough_band0, 3},
    {PARAM_Multiband5_release_oil_temperature_rise_speed_band0, 4},
    {PARAM_Multiband5_nonlinearRelease_band0, 2},
    // Dynamic speeds.
    {PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_band0, 2},
    {PARAM_Multiband5_dynamicattackrelease_dynamic_threshold_fast_band0, 3},
    {PARAM_Multiband5_dynamicattackrelease_dynamic_threshold_slow_band0, 3},
    {PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_rel_fast_band0, 3},
    {PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_rel_slow_band0, 3},
    // Release gate.
    {PARAM_Multiband5_gate_threshold_hard_band0, 0},
    {PARAM_Multiband5_gate_threshold_soft_band0, 0},
    {PARAM_Multiband5_max_gate_speed_band0, 3},
    {PARAM_Multiband5_gate_speed_band0, 3},
    // Levels.
    {PARAM_Multiband5_DensityDrive_band0, 1},
    {PARAM_Multiband5_threshold_band0, 1},
    {PARAM_Multiband5_threshold_stop_band0, 1},
    {PARAM_Multiband5_knee_band0, 2},
    {PARAM_Multiband5_amplification_out_band0, 1},
    // Limit / clip.
    {PARAM_Multiband5_clip_band0, 0},
    {PARAM_Multiband5_limit_speed_band0, 3},
    {PARAM_Multiband5_limit_before_compress_band0, 2},
    {PARAM_Multiband5_legacy_limiter_band0, 3},
    {PARAM_Multiband5_clip_instead_band0, 0},
    {PARAM_Multiband5_clip_soft_band0, 2},
    // Detection.
    {PARAM_Multiband5_feedback_pow2_band0, 0},
    {PARAM_Multiband5_feedback_band0, 0},
    {PARAM_Multiband5_DetectionType_band0, 2},
    {PARAM_Multiband5_rms_size_band0, 2},
    {PARAM_Multiband5_peak_mode_band0, 2},
    {PARAM_Multiband5_itu1770_bass_band0, 2},
    {PARAM_Multiband5_lookahead_band0, 2},
    // Behaviour.
    {PARAM_Multiband5_ratio_band0, 0},
    {PARAM_Multiband5_ratio_progressive_band0, 0},
    {PARAM_Multiband5_ratio_progressive_UPDATED_band0, 100},
    {PARAM_Multiband5_ratio_band0_max, 0},
    {PARAM_Multiband5_ratio_band0_max_at, 0},
    {PARAM_Multiband5_max_release_speedup_band0, 3},
    {PARAM_Multiband5_covfefe_band0, 3},
    {PARAM_Multiband5_rms_allow_fast_s_db_band0, 3},
    {PARAM_Multiband5_window_band0, 0},
    {PARAM_Multiband5_channel_separation_band0, 2},
    {PARAM_Multiband5_channel_linking_band0, 2},
    {PARAM_Multiband5_keep_sum_of_channels_constant_band0, 3},
    {PARAM_Multiband5_lowpass_filter_start_band0, 4},
};

constexpr std::int16_t kNoLevel = -2;

const std::array<std::int16_t, kParamIdCount>& levelTable() {
    static const auto table = [] {
        auto levels = std::make_unique<std::array<std::int16_t, kParamIdCount>>();
        levels->fill(kNoLevel);
        auto put = [&](std::int32_t id, std::int16_t level) {
            if (id >= 0 && id < kParamIdCount)
                (*levels)[static_cast<std::size_t>(id)] = level;
        };
        for (const Level& l : kSingles)
            put(l.id, l.level);
        for (std::int32_t id : kParametric)
            put(id, 2);
        for (std::int32_t id : kMoreHeaders)
            put(id, 100);
        for (const Level& l : kFamilies)
            for (int b = 0; b < kMultiband1Bands; ++b)
                put(l.id + b, l.level);
        for (const LevelRun& r : multiband1BandsLevels())
            for (int k = 0; k < r.count; ++k) {
                const int id = r.first + k * r.stride;
                put(id, r.level);
                if (const int twin = multiband2BandsCounterpartOf(id); twin >= 0)
                    put(twin, multiband2BandsLevelOf(id, r.level));
            }
        for (const Level& l : kMultiband2Singles)
            put(l.id, l.level);
        for (std::int32_t id : kMultiband2MoreHeaders)
            put(id, 100);
        for (const Level& l : kMultiband2Families)
            for (int b = 0; b < kMultiband2Bands; ++b)
                put(l.id + b, l.level);
        return levels;
    }();
    return *table;
}

} // namespace

int equalizerMultibandLevelOf(int id) {
    if (id < 0 || id >= kParamIdCount)
        return kNoLevel;
    return levelTable()[static_cast<std::size_t>(id)];
}

void applyLevelVisibilityEqualizerMultiband(ParSet& set, ParamCursor& cursor) {
    if (!expectEqualizerMultibandStart(set, cursor))
        return;
    const Common* instance = set.instance;
    BassBandRule rule = bassBandRuleOf(set);
    bool compressor = false;
    Multiband1Walk m;
    bool bands = false;
    Multiband1BandsWalk bw;
    Multiband2Stage second;
    const auto& steps = equalizerMultibandSteps(set, cursor.position());
    walkGroup(set, cursor, kGroup, [&](Param* p) {
        const EqualizerMultibandStep& s = steps.at(cursor.position());
        const int level = equalizerMultibandLevelOf(p->id);
        // An element without a level of its own is shown at no level.
        takeLevelStep(set, cursor, static_cast<std::int16_t>(level == kNoLevel ? 100 : level));
        if (instance == nullptr)
            return RowStep::Moved;
        if (second.reachedBands(set, *instance, p)) {
            visibilityStepMultiband1Bands(set, *instance, p, s.bands, second.bandsWalk);
            return RowStep::Moved;
        }
        if (second.reached(set, *instance, p)) {
            applyMultiband2Rule(set, *instance, p, s.role, s.own, second.walk);
            return RowStep::Moved;
        }
        if (p->id == kMultiband1FirstId) {
            compressor = true;
            m = multiband1WalkOf(set, *instance);
        }
        if (p->id == kMultiband1BandsFirstId) {
            bands = true;
            bw.compressor = m;
        }
        if (bands)
            visibilityStepMultiband1Bands(set, *instance, p, s.bands, bw);
        else if (compressor) {
            applyMultiband1Rule(set, *instance, p, s.role, m);
            // The derived sudden-drop speed-up factors start in the edited settings.
            if (p->id >= PARAM_Multiband4_sdp_speedup_band0 &&
                p->id < PARAM_Multiband4_sdp_speedup_band0 + kMultiband1Bands)
                copyMultiband1ToModel(set, p, *set.instance);
        } else
            finishEqualizerStep(set, *instance, p, s.equalizer, rule);
        return RowStep::Moved;
    });
    expectEqualizerMultibandEnd(set, cursor);
}
