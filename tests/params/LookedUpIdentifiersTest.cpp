// Every identifier the Model and the parameter set look up by name, in one
// table tagged by the group whose builder defines it. Until a group's
// builder exists its identifiers read -1; each group issue then checks its
// group with expectGroupResolves.

#include "LookedUpIdentifiers.h"

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamNames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// One row of the lookup table. The group number decides which check applies: 1 to 9 means that the
// identifier must name an element inside that group's stretch, while 0 means that it must name
// none. Rows may leave out the last field, which then defaults to false.
struct LookedUp {
    // Spelled exactly as in the looking-up source, including upper and lower case, because the
    // coverage test compares whole strings. For a family this is the prefix without a number.
    const char* identifier;
    int group; ///< 1 .. 9, or 0 for identifiers no builder defines
    /// The identifier is a family's prefix (member n is the prefix and n);
    /// member 0 is checked.
    bool family = false;
};

// app/ScopeGroups.cpp, params/PasswordLock.cpp, app/ModelFrame.cpp,
// app/ModelServices.cpp, params/StatusServices.cpp, params/BandLayout.cpp,
// params/ScopeReset.cpp, the conversion rows of params/SettingsLoad.cpp and
// the main window's close warnings (gui/MainWindow.cpp).
constexpr const char* kLookingUpFiles[] = {
    "app/ScopeGroups.cpp",       "params/PasswordLock.cpp", "app/ModelFrame.cpp",
    "app/ModelServices.cpp",     "params/StatusServices.cpp", "params/BandLayout.cpp",
    "params/ScopeReset.cpp",     "params/SettingsLoad.cpp",   "gui/MainWindow.cpp",
};

// The number in a row counts, not the heading above it. PARAM_multiband5_on stands among the group
// 5 rows but is tagged 7, since that group's builder defines it, and ID_SAVE_AUDIO stands under
// group 9 with tag 0. A new lookup in one of the listed files needs exactly one row here, as both
// a missing and a repeated identifier fail the coverage test. When a builder starts to define an
// identifier tagged 0, its tag has to change as well.
constexpr LookedUp kLookedUp[] = {
    // named only in lookups: no builder defines them (they read -1)
    {"ID_SAVE_AUDIOFM", 0},
    {"ID_SAVE_PROCESSING", 0},
    {"ID_SAVE_REPAIR", 0},
    {"ID_SAVE_REPAIR_NOPNR", 0},
    {"ID_SUBLEVEL_BASSBOOST_DETAILS", 0},
    {"ID_SUBLEVEL_DECLIPPER_CPU", 0},
    {"ID_SUBLEVEL_DECLIPPER_TILT", 0},
    {"ID_SUBLEVEL_DIALVEX", 0},
    {"ID_SUBLEVEL_FMHISS", 0},
    {"ID_SUBLEVEL_FMHISS_DETAILS", 0},
    {"ID_SUBLEVEL_GLOBAL_PLUGIN", 0},
    {"ID_SUBLEVEL_LOUDNESS_ARTISTIC", 0},
    {"ID_SUBLEVEL_MULTIBAND5_DETECTION", 0},
    {"ID_SUBLEVEL_MULTIBAND_ARTIFACTS", 0},
    {"ID_SUBLEVEL_MULTIBAND_DEPRECATED", 0},
    {"ID_SUBLEVEL_MULTIBAND_MAIN", 0},
    {"ID_SUBLEVEL_NCME_BANDCOUPLING", 0},
    {"ID_SUBLEVEL_NCME_DETECTION", 0},
    {"ID_SUBLEVEL_OUTPUT", 0},
    {"ID_SUBLEVEL_PHASEROTATION_DETAILS", 0},
    {"ID_SUBLEVEL_SOUNDCARDS_ASIO", 0},
    {"ID_SUBLEVEL_STREAMOUTPUT", 0},
    {"PARAM_WARNING_CROSS", 0},
    // group 1: root, overview, configuration and the CPU page
    {"ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL", 1},
    {"ID_CPU_ACTUAL_INTERNAL_THREAD_1_LQLL", 1},
    {"ID_CPU_ACTUAL_INTERNAL_THREAD_2_LQLL", 1},
    {"ID_CPU_ACTUAL_INTERNAL_THREAD_5", 1},
    {"ID_CPU_ACTUAL_INTERNAL_THREAD_6", 1},
    {"ID_CPU_GUI", 1},
    {"ID_OPEN_AFFINITY_LQLL", 1},
    {"ID_OPEN_BYPASS", 1},
    {"ID_OPEN_CPU_AND_LATENCY", 1},
    {"ID_OPEN_CPU_AND_LATENCY_VIEW2", 1},
    {"ID_OPEN_ENVIRONMENT", 1},
    {"ID_OPEN_ICONIFY", 1},
    {"ID_OPEN_LANGUAGE", 1},
    {"ID_OPEN_PASSWORD", 1},
    {"ID_OPEN_PASSWORD_LOGIN", 1},
    {"ID_OPEN_THREADS_LQLL", 1},
    {"ID_SUBLEVEL_GLOBAL", 1},
    {"ID_SUBLEVEL_GLOBAL_CPU", 1},
    {"ID_SUBLEVEL_GLOBAL_SCHEDULER", 1},
    {"NOSAVEPARAM_BUTTON_VISITWEBSITE", 1},
    {"NOSAVEPARAM_EXPORT_LANGUAGE", 1},
    {"NOSAVEPARAM_PASSWORD_LOGIN", 1},
    {"NOSAVEPARAM_PASSWORD_PROTECTION_LOGIN", 1},
    {"NOSAVEPARAM_PASSWORD_PROTECTION_LOGOUT", 1},
    {"NOSAVEPARAM_SWUPTIME", 1},
    {"PARAM_ALLOW_MULTICORE_new", 1},
    {"PARAM_ALL_collect_immediately", 1},
    {"PARAM_Bypass", 1},
    {"PARAM_CPUFEATURES_TARGET_AVX2", 1},
    {"PARAM_CPUFEATURES_TARGET_SSE2", 1},
    {"PARAM_CPU_OPT_LATENCY", 1},
    {"PARAM_CPU_OPT_THRGHPT", 1},
    {"PARAM_CPU_PREFERENCES", 1},
    {"PARAM_CPU_PRESETS", 1},
    {"PARAM_DISPLAY_DI_0", 1},
    {"PARAM_Force_keep_deprecated_settings", 1},
    {"PARAM_Force_show_deprecated_settings", 1},
    {"PARAM_Framerate", 1},
    {"PARAM_GUI_center_texts", 1},
    {"PARAM_GUI_draw_waves_half_size", 1},
    {"PARAM_GUI_enable_hear_and_difference", 1},
    {"PARAM_GUI_show_tooltips", 1},
    {"PARAM_Language", 1},
    {"PARAM_NOVST_TITLE_EXTRA_INFO", 1},
    {"PARAM_OperatingMode", 1},
    {"PARAM_PASSWORD", 1},
    {"PARAM_PASSWORD_PROTECTIONON", 1},
    {"PARAM_QualityLatency_BlockSize", 1},
    {"PARAM_QualityLatency_Quality2", 1},
    {"PARAM_Skin", 1},
    {"PARAM_VMware", 1},
    {"PARAM_cpu_nof_threads", 1},
    {"PARAM_cpu_nof_threads_LQLL", 1},
    {"PARAM_fullscreen", 1},
    {"PARAM_process_at_38K", 1},
    {"PARAM_process_at_38K_auto_target", 1},
    {"PARAM_process_at_38K_target", 1},
    // group 2: input/output
    {"ID_OPEN_SC_DISPLAY_SYNC", 2},
    {"ID_SUBLEVEL_FM_CALIBRATE", 2},
    {"ID_SUBLEVEL_GLOBAL_WEB", 2},
    {"ID_SUBLEVEL_IO", 2},
    {"ID_SUBLEVEL_QDRL", 2},
    {"ID_SUBLEVEL_SOUNDCARDS", 2},
    {"ID_SUBLEVEL_SOUNDCARDS_FM", 2},
    {"ID_SUBLEVEL_SOUNDCARDS_GENERIC", 2},
    {"ID_SUBLEVEL_SOUNDCARDS_INPUT", 2},
    {"ID_SUBLEVEL_SOUNDCARDS_LQLL", 2},
    {"ID_SUBLEVEL_SOUNDCARDS_NORMAL", 2},
    {"ID_SUBLEVEL_SOUNDCARDS_SCAINPUT", 2},
    {"ID_SUBLEVEL_SOUNDCARDS_SELFTEST", 2},
    {"NOSAVEPARAM_INPUT1_Device", 2},
    {"NOSAVEPARAM_gpsStatus_stamperSampleRate", 2},
    {"NOSAVEPARAM_has_gps_encoderOffset", 2},
    {"NOSAVEPARAM_has_gps_lock", 2},
    {"NOSAVEPARAM_has_nmea_timestamps", 2},
    {"NOSAVEPARAM_has_nmea_timestamps_timestamp", 2},
    {"PARAM_DISPLAY_SYNC", 2},
    {"PARAM_DSO_WinampOutput", 2},
    {"PARAM_INPUT_SampleRate", 2},
    {"PARAM_QDRL_Version", 2},
    {"PARAM_sample_rate_follow_enabled", 2},
    // group 3: FM and AM pages with the RDS pages
    {"PARAM_FM_RDS_Advanced_nonUECP", 3},
    {"ID_SUBLEVEL_AM", 3},
    {"ID_SUBLEVEL_FM", 3},
    {"ID_SUBLEVEL_FM_BS412", 3},
    {"ID_SUBLEVEL_FM_RDS", 3},
    {"ID_SUBLEVEL_FM_SCA", 3},
    {"ID_SUBLEVEL_GLOBAL_UECP", 3},
    {"ID_SUBLEVEL_LOUDNESS_COMPOSITE", 3},
    {"ID_SUBLEVEL_LOUDNESS_ZOROZO2", 3},
    {"ID_SUBLEVEL_SINGLEBAND_412", 3},
    {"ID_SUBLEVEL_TIME_LEVELS_412", 3},
    {"ID_SUBLEVEL_TOP3", 3},
    {"ID_SUBLEVEL_TOP3A", 3},
    {"NOSAVEPARAM_Rds_AFBMULTIPLE_STRING_MAIN_0", 3},
    {"NOSAVEPARAM_Rds_AFBMULTIPLE_STRING_REGIONAL_0", 3},
    {"NOSAVEPARAM_Rds_AFBMULTIPLE_STRING_SAME_0", 3},
    {"PARAM_AM_Enabled", 3},
    {"PARAM_AM_LowpassFilterFrequency", 3},
    {"PARAM_AM_LowpassFilterFrequency_Enabled", 3},
    {"PARAM_FM_Enabled", 3},
    {"PARAM_FM_LowpassFilterFrequency", 3},
    {"PARAM_FM_LowpassFilterFrequency_Enabled", 3},
    {"PARAM_FM_RDS_AFAB", 3},
    // group 4: microphone chain
    {"ID_MULTIBAND3_MIC_MAIN", 4},
    {"ID_OPEN_AGC_MIC", 4},
    {"ID_OPEN_NOISEGATEMAIN_MIC", 4},
    {"ID_OPEN_PNR_MIC", 4},
    {"ID_OPEN_SINGLE_GEN2_MIC", 4},
    {"ID_SUBLEVEL_AGC_MIC", 4},
    {"ID_SUBLEVEL_DEREVERB_MIC", 4},
    {"ID_SUBLEVEL_MULTIBAND3_MIC", 4},
    {"ID_SUBLEVEL_MULTIBAND3_MIC_ATTACK", 4},
    {"ID_SUBLEVEL_MULTIBAND3_MIC_BANDS", 4},
    {"ID_SUBLEVEL_MULTIBAND3_MIC_BEHAVIOR", 4},
    {"ID_SUBLEVEL_MULTIBAND3_MIC_GATE", 4},
    {"ID_SUBLEVEL_MULTIBAND3_MIC_LEVELS", 4},
    {"ID_SUBLEVEL_MULTIBAND3_MIC_LIMIT", 4},
    {"ID_SUBLEVEL_MULTIBAND3_MIC_OVERVIEW", 4},
    {"ID_SUBLEVEL_MULTIBAND3_MIC_RELEASE", 4},
    {"ID_SUBLEVEL_MULTIBAND3_MIC_SOUND", 4},
    {"ID_SUBLEVEL_NOISE_MIC", 4},
    {"ID_SUBLEVEL_PNR_MIC", 4},
    {"ID_SUBLEVEL_RIVU", 4},
    {"ID_SUBLEVEL_SINGLEBAND2_MIC", 4},
    {"LOCK_MULTIBAND3_MIC_BANDS", 4},
    {"PARAM_MIC_Virtual_1_balance", 4},
    {"PARAM_DualbandEnabled_MIC", 4},
    {"PARAM_MULTIBAND3_MIC_Bands", 4},
    {"PARAM_MULTIBAND3_MIC_Freq_band0", 4},
    {"PARAM_MULTIBAND3_MIC_on", 4},
    {"PARAM_NoiseEnabled_MIC", 4},
    {"PARAM_NoiseLevel_MIC", 4},
    {"PARAM_PNR_RESET_MIC", 4},
    {"PARAM_Singleband2_on_MIC", 4},
    {"PARAM_analysis_collect_data_MIC", 4},
    {"PARAM_pnr_on_MIC", 4},
    // group 5: repair pages and the processing start
    {"PARAM_Expander_NewSub_band", 5, true}, // printed with the band 0 .. 8
    {"ID_BIYF_MAIN_2", 5},
    {"ID_EQ_MAIN_2", 5},
    {"ID_HIYF_MAIN_2", 5},
    {"ID_MULTIBAND3_MAIN_2", 5},
    {"ID_MULTIBAND5_MAIN_2", 5},
    {"ID_NATURALDYNAMICS_MAIN_2", 5},
    {"ID_OPEN_AGC_2", 5},
    {"ID_OPEN_AUTOEQ_2", 5},
    {"ID_OPEN_AUTOEQ_BASS_2", 5},
    {"ID_OPEN_CLIPPER_GEN_2", 5},
    {"ID_OPEN_DECLIPMAIN_OVERVIEW", 5},
    {"ID_OPEN_DELOSSIFIERMAIN_OVERVIEW", 5},
    {"ID_OPEN_DEQUANTMAIN_OVERVIEW", 5},
    {"ID_OPEN_INPUT2", 5},
    {"ID_OPEN_NOISEGATEMAIN_OVERVIEW", 5},
    {"ID_OPEN_OUTPUT_GEN_2", 5},
    {"ID_OPEN_PNR_OVERVIEW", 5},
    {"ID_OPEN_PR_GEN_2", 5},
    {"ID_OPEN_SINGLE_GEN2_2", 5},
    {"ID_OPEN_STEREO_AZIMUTHOVERVIEW_2", 5},
    {"ID_QUICK_SETUP0", 5},
    {"ID_QUICK_SETUP1", 5},
    {"ID_QUICK_SETUP2", 5},
    {"ID_SUBLEVEL_DECLIPPER", 5},
    {"ID_SUBLEVEL_DECLIPPER_DETECTION", 5},
    {"ID_SUBLEVEL_DECLIPPER_DISPLAY", 5},
    {"ID_SUBLEVEL_DECLIPPER_RESTORATION", 5},
    {"ID_SUBLEVEL_DECLIPPER_TYPE", 5},
    {"ID_SUBLEVEL_DECLIPPER_VEIL", 5},
    {"ID_SUBLEVEL_DELOSSIFIER", 5},
    {"ID_SUBLEVEL_DEQUANTIZER", 5},
    {"ID_SUBLEVEL_NATURALDYNAMICS_BANDS3", 5},
    {"ID_SUBLEVEL_NATURALDYNAMICS_DETECTION", 5},
    {"ID_SUBLEVEL_NATURALDYNAMICS_FIRST_DETECTION", 5},
    {"ID_SUBLEVEL_NATURALYDYNAMICS3", 5},
    {"ID_SUBLEVEL_NATURALYDYNAMICS_FILTER", 5},
    {"ID_SUBLEVEL_NATURALYDYNAMICS_FIRST", 5},
    {"ID_SUBLEVEL_NATURALYDYNAMICS_SMOOTH", 5},
    {"ID_SUBLEVEL_NOISE", 5},
    {"ID_SUBLEVEL_PNR", 5},
    {"ID_SUBLEVEL_TOP1", 5},
    {"ID_SUBLEVEL_VOICEDETECTION", 5},
    {"INPUT_MP3HOLE_2", 5},
    {"LOCK_NATURALDYNAMICS_BANDS", 5},
    {"OUTPUT_MP3HOLE_2", 5},
    {"PARAM_DCWAVE_IN", 5},
    {"PARAM_DCWAVE_IN_R", 5},
    {"PARAM_DCWAVE_OUT", 5},
    {"PARAM_DCWAVE_OUT_R", 5},
    {"PARAM_DCWAVE_VEIL", 5},
    {"PARAM_DCWAVE_VEIL_R", 5},
    {"PARAM_Delossifier_SpectralHole_reconstruct_top_type", 5},
    {"PARAM_NATURALDYNAMICS_Bands", 5},
    {"PARAM_NATURALDYNAMICS_Freq_band0", 5},
    {"PARAM_PNR_RESET", 5},
    {"PARAM_PostAmp", 5},
    {"PARAM_PostAmpLimit", 5},
    {"PARAM_PreAmp", 5},
    {"PARAM_QUICK_BB", 5},
    {"PARAM_QUICK_Bass_BandMix", 5},
    {"PARAM_QUICK_Bass_Density", 5},
    {"PARAM_QUICK_Density", 5},
    {"PARAM_QUICK_ExtraLoudness", 5},
    {"PARAM_QUICK_Highs_BandMix", 5},
    {"PARAM_QUICK_Highs_Density", 5},
    {"PARAM_QUICK_Mids_BandMix", 5},
    {"PARAM_QUICK_Mids_Density", 5},
    {"PARAM_QUICK_Presence_BandMix", 5},
    {"PARAM_QUICK_Presence_Density", 5},
    {"PARAM_multiband5_on", 7}, // read by the Quick Adjust rule, defined with the multiband pages
    {"PARAM_pnr_continuous_learning", 5},
    {"PARAM_pnr_new_valid_data_available", 5},
    {"PARAM_pnr_on", 5},
    // group 6: phase, AGC and stereo
    {"ID_SUBLEVEL_AGC", 6},
    {"ID_SUBLEVEL_AGC_BANDS", 6},
    {"ID_SUBLEVEL_AGC_BASS", 6},
    {"ID_SUBLEVEL_AGC_BEHAVIOR", 6},
    {"ID_SUBLEVEL_AGC_LINKS", 6},
    {"ID_SUBLEVEL_AGC_PRE", 6},
    {"ID_SUBLEVEL_AGC_SIDECHAIN", 6},
    {"ID_SUBLEVEL_LLB", 6},
    {"ID_SUBLEVEL_LLB_SIDECHAIN", 6},
    {"ID_SUBLEVEL_NCME", 6},
    {"ID_SUBLEVEL_NCME_BANDS", 6},
    {"ID_SUBLEVEL_NCME_LEVELS", 6},
    {"ID_SUBLEVEL_NCME_SOUND", 6},
    {"ID_SUBLEVEL_PHASEROTATION", 6},
    {"ID_SUBLEVEL_PHEQ", 6},
    {"ID_SUBLEVEL_SINGLEBAND1", 6},
    {"ID_SUBLEVEL_SINGLEBAND1_SIDECHAIN", 6},
    {"ID_SUBLEVEL_STEREO", 6},
    {"ID_SUBLEVEL_STEREO_AZIMUTH", 6},
    {"ID_SUBLEVEL_STEREO_BOOST", 6},
    {"ID_SUBLEVEL_STEREO_DELAY", 6},
    {"ID_SUBLEVEL_STEREO_IMAGE", 6},
    {"ID_SUBLEVEL_STEREO_REVERB", 6},
    {"LOCK_AGC_BANDS", 6},
    {"LOCK_AGC_BANDS_S", 6},
    {"PARAM_Agc_Type12", 6},
    {"PARAM_Dualband_UseTwoBands", 6},
    {"PARAM_NCME_Bands", 6},
    {"PARAM_NCME_Freq_band0", 6},
    {"PARAM_StereoBoost_Strength", 6},
    // group 7: equaliser and multiband
    {"PARAM_Multiband4_feedback_pow2_band", 7, true},
    {"PARAM_Multiband5_feedback_pow2_band", 7, true},
    {"ID_SUBLEVEL_EQ", 7},
    {"ID_SUBLEVEL_MULTIBAND", 7},
    {"ID_SUBLEVEL_MULTIBAND3", 7},
    {"ID_SUBLEVEL_MULTIBAND3_BANDCOUPLING", 7},
    {"ID_SUBLEVEL_MULTIBAND3_BANDS", 7},
    {"ID_SUBLEVEL_MULTIBAND3_BURST", 7},
    {"ID_SUBLEVEL_MULTIBAND3_DETECTION", 7},
    {"ID_SUBLEVEL_MULTIBAND3_LEVELS", 7},
    {"ID_SUBLEVEL_MULTIBAND3_SPEEDS", 7},
    {"ID_SUBLEVEL_MULTIBAND4_ATTACK", 7},
    {"ID_SUBLEVEL_MULTIBAND4_BEHAVIOR", 7},
    {"ID_SUBLEVEL_MULTIBAND4_GATE", 7},
    {"ID_SUBLEVEL_MULTIBAND4_LEVELS", 7},
    {"ID_SUBLEVEL_MULTIBAND4_LIMIT", 7},
    {"ID_SUBLEVEL_MULTIBAND4_OVERVIEW", 7},
    {"ID_SUBLEVEL_MULTIBAND4_RELEASE", 7},
    {"ID_SUBLEVEL_MULTIBAND4_SOUND", 7},
    {"ID_SUBLEVEL_MULTIBAND4_SPECTRALBALANCE", 7},
    {"ID_SUBLEVEL_MULTIBAND5", 7},
    {"ID_SUBLEVEL_MULTIBAND5_ATTACK", 7},
    {"ID_SUBLEVEL_MULTIBAND5_BANDCOUPLING", 7},
    {"ID_SUBLEVEL_MULTIBAND5_BANDS", 7},
    {"ID_SUBLEVEL_MULTIBAND5_BEHAVIOR", 7},
    {"ID_SUBLEVEL_MULTIBAND5_GATE", 7},
    {"ID_SUBLEVEL_MULTIBAND5_LEVELS", 7},
    {"ID_SUBLEVEL_MULTIBAND5_LIMIT", 7},
    {"ID_SUBLEVEL_MULTIBAND5_OVERVIEW", 7},
    {"ID_SUBLEVEL_MULTIBAND5_RELEASE", 7},
    {"ID_SUBLEVEL_MULTIBAND5_SOUND", 7},
    {"ID_SUBLEVEL_MULTIBAND5_SPECTRALBALANCE", 7},
    {"ID_SUBLEVEL_MULTIBAND_BANDS", 7},
    {"ID_SUBLEVEL_NCME_BASS_BANDS", 7},
    {"ID_SUBLEVEL_NCME_BASS_LEVELS", 7},
    {"ID_SUBLEVEL_NCME_BASS_SOUND", 7},
    {"LOCK_MB3_BANDS", 7},
    {"PARAM_Multiband34_Type12", 7},
    {"PARAM_Multiband3_Bands", 7},
    {"PARAM_Multiband3_DensityDrive", 7},
    {"PARAM_Multiband3_Freq_band0", 7},
    {"PARAM_Multiband3_RMS_block_size_band0", 7},
    {"PARAM_Multiband3_TotalMultiplier", 7},
    {"PARAM_Multiband3_flat_frequency_response", 7},
    {"PARAM_Multiband3_flat_frequency_response_new", 7},
    {"PARAM_Multiband3_limiter_attack_distortion_band0", 7},
    {"PARAM_Multiband4_symmetric_release_threshold_autopow2", 7},
    {"PARAM_Multiband5_Bands", 7},
    {"PARAM_Multiband5_Freq_band0", 7},
    {"PARAM_Multiband5_symmetric_release_threshold_autopow2", 7},
    {"PARAM_MultibandEqualizerBeforeMultiband", 7},
    {"PARAM_NCME_BASS_Bands", 7},
    {"PARAM_NCME_BASS_Freq_band0", 7},
    {"PARAM_QUICK_Aggressiveness", 5}, // read by the compressors, defined with the quick settings
    {"PARAM_multiband3_on", 7},
    // group 8: highs, bass and clippers
    {"ID_BANDPASSMINI_HPF", 8},
    {"ID_SUBLEVEL_BANDPASS", 8},
    {"ID_SUBLEVEL_BASSBOOST", 8},
    {"ID_SUBLEVEL_BASSEFFECTS", 8},
    {"ID_SUBLEVEL_BE", 8},
    {"ID_SUBLEVEL_FINALLIMITER", 8},
    {"ID_SUBLEVEL_HIGHS_EXCITER", 8},
    {"ID_SUBLEVEL_HIYF", 8},
    {"ID_SUBLEVEL_LIMITINGCLIPPING", 8},
    {"ID_SUBLEVEL_LOUDNESS", 8},
    {"ID_SUBLEVEL_LOUDNESS_BASS", 8},
    {"ID_SUBLEVEL_LOUDNESS_CPU", 8},
    {"ID_SUBLEVEL_LOUDNESS_DISTORTION", 8},
    {"ID_SUBLEVEL_LOUDNESS_HIGHS", 8},
    {"ID_SUBLEVEL_LOUDNESS_OPEN", 8},
    {"ID_SUBLEVEL_LOUDNESS_PRELIMITER", 8},
    {"ID_SUBLEVEL_LOUDNESS_ZOROZO", 8},
    {"ID_SUBLEVEL_SINGLEBAND", 8},
    {"ID_SUBLEVEL_SINGLEBAND2", 8},
    {"ID_SUBLEVEL_SINGLEBAND2_SIDECHAIN", 8},
    {"LOCK_BB_VISIBLE", 8},
    {"PARAM_BassBoost_Enabled", 8},
    {"PARAM_HighpassFilterFrequency", 8},
    {"PARAM_Loudness", 8},
    {"PARAM_LoudnessOn", 8},
    {"PARAM_Loudness_strict_never_raise_above", 8},
    {"PARAM_LowpassFilterFrequency", 8},
    {"PARAM_QUICK_BIYF", 5},
    {"PARAM_Singleband2_Type12", 8},
    {"PARAM_Singleband2_on", 8},
    {"PARAM_Singleband2_ratio", 8},
    {"PARAM_Singleband3_feedback_pow2", 8},
    {"PARAM_Singleband3_ratio_max", 8},
    {"PARAM_Singleband3_ratio_progressive_UPDATED", 8},
    {"PARAM_Singleband3_symmetric_release_threshold_autopow2", 8},
    {"PARAM_StreamingStereo_StereoCenterBass", 8},
    {"PARAM_StreamingStereo_StereoCenterBass_Freq", 8},
    {"PARAM_bass_clip_enabled", 8},
    {"PARAM_bass_clipping_delay_maxlevel", 8},
    {"PARAM_bass_clipping_smooth_slope", 8},
    {"PARAM_clipper_bass_high_imd_reduction_legacy", 8},
    {"PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on", 8},
    // group 9: buttons, bottom bars, status bar and popups
    {"ID_ENUMACTION_LOAD", 9},
    {"ID_ENUMACTION_RESET", 9},
    {"ID_ENUMACTION_SAVE", 9},
    {"ID_MESSAGE_PNR_CONTIN", 9},
    {"ID_QkHelpBox", 9},
    {"ID_QkMessageBox", 9},
    {"ID_SAVE_ALLSETTINGS", 0},
    {"ID_SAVE_AUDIO", 0},
    {"ID_SUBLEVEL_BASSCLIPPER", 8},
    {"ID_SUBLEVEL_BASSKESTRIS", 8},
    {"ID_SUBLEVEL_BIYF", 8},
    {"ID_SUBLEVEL_NCME_BASS", 7},
    {"ID_SUBLEVEL_TOP2", 5},
    {"LOCK_FMMPX_ON", 9},
    {"LOCK_MB5_BANDS", 7},
    {"LOCK_MB_BANDS", 9},
    {"LOCK_NCME_BANDS", 6},
    {"LOCK_NCME_BASS_BANDS", 7},
    {"PARAM_ERROR_SOUNDCARD", 9},
    {"PARAM_MESSAGE_LOWINPU", 9},
    {"PARAM_MESSAGE_NOISEGA", 9},
    {"PARAM_MultibandEnabled", 7},
    {"PARAM_WARNING_ADBP_SMOOTH_SLOPE", 9},
    {"PARAM_WARNING_AGC", 9},
    {"PARAM_WARNING_BREAKAW", 9},
    {"PARAM_WARNING_BS412", 9},
    {"PARAM_WARNING_BS412AC", 9},
    {"PARAM_WARNING_BUT_DEE", 9},
    {"PARAM_WARNING_CLOSE", 9},
    {"PARAM_WARNING_CONTROLKE", 9},
    {"PARAM_WARNING_DECLIPGUISRATE", 9},
    {"PARAM_WARNING_FMCALIB", 9},
    {"PARAM_WARNING_FM_BUFF", 9},
    {"PARAM_WARNING_FM_QUAL", 9},
    {"PARAM_WARNING_HIGHCPU", 9},
    {"PARAM_WARNING_LATENCY", 9},
    {"PARAM_WARNING_LOWINPU", 9},
    {"PARAM_WARNING_NOINPUT", 9},
    {"PARAM_WARNING_NOISEGA", 9},
    {"PARAM_WARNING_NORBUFF", 9},
    {"PARAM_WARNING_PNR", 9},
    {"PARAM_WARNING_POLARST", 9},
    {"PARAM_WARNING_QUADREL0", 9},
    {"PARAM_WARNING_SCHEDULER", 9},
    {"PARAM_WARNING_STRDS", 9},
    {"PARAM_WARNING_WEBINTE", 9},
};


/// A section and key that a conversion row of params/SettingsLoad.cpp reads.
/// A current key is one that a parameter of `group` saves today (a row that
/// finds it empty converts an older file); an older key is one no parameter
/// saves any more.
struct ConversionKey {
    // Section and key are compared as a pair, character for character, so a different blank or
    // capital makes it another key.
    const char* section;
    const char* key;
    // Selects the expectGroupResolves call that checks this row. It does not narrow the search,
    // which runs over the whole tree, so an element of another group that saves the key also
    // counts.
    int group;
    // The answer expected from someElementSaves. False is a real claim too: the check fails as
    // soon as some element saves the older key.
    bool current;
};

// Keep the spelling of the conversion rows, oddities included: "Korvan Quadrel  version" has two
// blanks, and with one it would be a different key. Similar names can differ in state, as with
// "Flat frequency response", which no element may save, and "Flat frequency response new", which
// one must.
constexpr ConversionKey kConversionKeys[] = {
    {"Lumivox Configuration", "CPU preferences", 1, true},
    {"Lumivox Configuration", "CPU opt throughput", 1, true},
    {"Lumivox Configuration", "CPU opt latency", 1, true},
    {"Korvan Quadrel", "Korvan Quadrel Enabled", 2, true},
    {"Korvan Quadrel", "Korvan Quadrel  version", 2, true},
    {"Soundcard - Input", "Use AES67 for Normal Input Enabled", 2, false},
    {"Soundcard - Input", "AES67 Type", 2, false},
    {"Soundcard - Input", "Device ID", 2, true},
    {"Direct soundcard access", "FM transmitter synchronization enabled", 2, false},
    {"FM Transmitter", "Enabled", 3, true},
    {"FM Transmitter", "AF method", 3, true},
    {"FM Transmitter", "RDS AF method B tuning frequency", 3, true},
    {"FM Transmitter", "Advanced RDS", 3, true},
    {"FM Transmitter", "Advanced RDS UECP", 3, true},
    {"BS412", "Mono bass", 8, true},
    {"BS412", "Mono bass upto frequency", 8, true},
    {"Microphone", "Mic 2 balance", 4, true},
    {"Microphone", "Balance", 4, true},
    {"Delossifier", "Spectral hole filler - Reconstruct top style", 5, true},
    {"Delossifier", "Spectral hole filler - Reconstruct top part if likely", 5, false},
    {"Delossifier", "Spectral hole filler - Reconstruct top part", 5, false},
    {"Pre Compressor", "Dual band", 6, false},
    {"Pre Compressor", "Third band", 6, false},
    {"Multiband Compressor", "Equalize before multiband-compression", 7, false},
    {"Multiband Compressor 3", "Flat frequency response", 7, false}, // never saved
    {"Multiband Compressor 3", "Flat frequency response new", 7, true},
    {"Singleband Compressor 2", "Ratio progressive __UPDATED__", 8, true},
    {"Singleband Compressor 2", "Ratio progressive", 8, true}, // the progressive switch's own key
    {"Common", "Extra loudness", 8, true},
    {"Common", "Extra loudness - Enabled", 8, true},
    {"Common", "Extra loudness - Clipper protection method", 8, false},
    {"Common", "Extra loudness - Legacy bass killer", 8, true},
    {"Common", "Extra loudness - New highs gap protection - Highest highs vs lowest highs priority legacy method", 8, true},
    {"Common", "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above", 8, true},
    {"Common", "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level", 8, true},
    {"Common", "Extra loudness - New Bass Protection - Smooth Slope", 8, true},
    {"Common", "Stream - Mono bass", 8, true},
    {"Common", "Stream - Mono bass upto frequency", 8, true},
};

const ParSet& defaultTree() {
    // Built on the first call and then shared by all checks in this program, so the tree is
    // constructed once however many groups are checked. The const reference keeps callers from
    // changing what later tests see, and the static pointer keeps the set alive until the program
    // ends.
    static const std::unique_ptr<ParSet> set = std::make_unique<ParSet>(nullptr, nullptr);
    return *set;
}


/// Whether some element of `set` saves a key `key` in section `section`.
bool someElementSaves(const ParSet& set, const std::string& section, const std::string& key) {
    // A linear walk over all elements that stops at the first match. One saving element is enough,
    // so duplicates across the tree go unnoticed here.
    for (Param* p : set.ordered()) {
        const NamePairRecord* s = p->getSectionRecord();
        // The null test must come before effective(), as an element may have no section record.
        // The section is a std::string, so the comparison is by content and not by pointer.
        // Elements that are not saved are passed over even if their section and key match, because
        // their key never counts as current.
        if (!p->isSaved() || s == nullptr || section != s->effective())
            continue;
        // An element can save under several keys, so each is tried. A null key record is skipped
        // and does not end the search.
        for (int k = 0; k < p->getSaveKeyCount(); ++k) {
            const NamePairRecord* r = p->getKeyRecord(k);
            if (r != nullptr && key == r->effective())
                return true;
        }
    }
    return false;
}

} // namespace

void expectGroupResolves(int group) {
    const ParSet& set = defaultTree();
    // Finds where the group starts by adding up the lengths of the groups before it. Groups count
    // from 1 but groupLengths from 0: for group 1 the loop does not run and first stays 0, and for
    // group 3 it adds groupLengths[0] and groupLengths[1].
    int first = 0;
    for (int g = 0; g + 1 < group; ++g)
        first += set.groupLengths[g];
    // One past the group's last position. The index group - 1 is why group must be at least 1; the
    // tag 0 of the undefined identifiers is no valid argument here.
    const int end = first + set.groupLengths[group - 1];
    // Counts the rows that belong to this group, so that a group without rows cannot pass by
    // checking nothing.
    int checked = 0;
    for (const LookedUp& entry : kLookedUp) {
        if (entry.group != group)
            continue;
        ++checked;
        // A family's bare prefix names no element, so member 0 is looked up in its place:
        // "PARAM_Expander_NewSub_band" becomes "PARAM_Expander_NewSub_band0". The other members
        // are not checked.
        const std::string identifier = std::string(entry.identifier) + (entry.family ? "0" : "");
        const int id = set.idOf(identifier);
        // An unknown identifier reads -1. The ASSERT leaves this function at once, which keeps a
        // negative id from reaching param(), but also skips the group's remaining rows and its
        // conversion keys. The calling test itself carries on.
        ASSERT_GE(id, 0) << identifier << " has no id";
        const Param* p = set.param(id);
        // Having an id is not enough: the set must also hold an element under it. This is a
        // separate failure from an unknown name, hence the message with the number.
        ASSERT_NE(p, nullptr) << entry.identifier << " (" << id << ") names no element";
        // Ids do not follow the tree's order, so the group is judged by the element's position and
        // not by its id.
        const int position = set.orderOf(id);
        // The range is half open: with first 10 and end 15, positions 10 to 14 belong to the
        // group. A miss does not stop the loop, so one run lists all misplaced identifiers; it
        // usually means that the row has the wrong tag or that another builder defines the
        // element.
        EXPECT_TRUE(position >= first && position < end)
            << entry.identifier << " lies at " << position << ", outside group " << group << " ["
            << first << ", " << end << ")";
    }
    EXPECT_GT(checked, 0) << "group " << group << " looks up nothing";
    // A conversion row that reads a current key under another spelling would
    // convert every file at every load; one that reads an older key some
    // element still saves would convert files that need nothing.
    for (const ConversionKey& entry : kConversionKeys) {
        if (entry.group == group) {
            // Comparing with == tests both directions at once. A current key that nobody saves
            // gives false == true and fails, and an older key that is still saved gives true ==
            // false and fails too.
            EXPECT_EQ(someElementSaves(set, entry.section, entry.key), entry.current)
                << "[" << entry.section << "] \"" << entry.key << "\" of the conversion rows";
        }
    }
}

namespace {

TEST(LookedUpIdentifiers, GroupsOneAndTwoResolve) {
    // If a fatal check ends the first call early, the second still runs, because ASSERT returns
    // only from the helper. Both groups are therefore reported in one run.
    expectGroupResolves(1);
    expectGroupResolves(2);
}

// Group 3 begins after groups 1 and 2, so a wrong length recorded for either would shift the
// stretch checked here.
TEST(LookedUpIdentifiers, GroupThreeWithTheRdsPagesResolves) { expectGroupResolves(3); }

// Identifiers no builder defines name no element: their callers see null.
TEST(LookedUpIdentifiers, UndefinedOnesNameNoElement) {
    const ParSet& set = defaultTree();
    for (const LookedUp& entry : kLookedUp) {
        if (entry.group == 0) {
            // Uses the name lookup that returns a pointer, since null is the result that callers
            // have to handle. The identifier is taken as it stands, without a family's member
            // number.
            EXPECT_EQ(set.paramNamed(entry.identifier), nullptr) << entry.identifier;
        }
    }
}

// The table names every identifier those files look up, so a lookup added
// later cannot go unchecked.
TEST(LookedUpIdentifiers, TheTableCoversEveryLookup) {
    // Holds the plain identifiers, with prefixes for families. insert().second is false for a
    // repeated name, which matters because two rows could give one identifier two different
    // groups.
    std::set<std::string> table;
    for (const LookedUp& entry : kLookedUp)
        EXPECT_TRUE(table.insert(entry.identifier).second) << entry.identifier << " twice";
    // Matches a complete string literal that starts with one of the six prefixes and goes on with
    // letters, digits or underscores. The capture leaves out the quotes, so "PARAM_Skin" yields
    // PARAM_Skin. A literal with a blank, a percent sign or another character before its closing
    // quote does not match. The scan reads plain text, so a quoted identifier inside a comment
    // counts as well.
    const std::regex literal("\"((?:PARAM|ID|LOCK|NOSAVEPARAM|OUTPUT|INPUT)[A-Za-z0-9_]*)\"");
    for (const char* file : kLookingUpFiles) {
        // The sources are read from disk when the test runs, so the source directory must be
        // present on the machine that runs it.
        std::ifstream in(std::string(LUMIVOX_SOURCE_DIR) + "/" + file);
        // Without this check an unreadable file would give empty text, no matches and a silent
        // pass. The ASSERT ends the test, so files later in the list are then not scanned.
        ASSERT_TRUE(in) << file;
        std::ostringstream text;
        text << in.rdbuf();
        // The text needs a name of its own: the regex iterator keeps positions inside this string
        // and a pointer to the regex, so both have to live until the loop is done.
        const std::string source = text.str();
        // A default-constructed iterator marks the end of the matches. The check runs in one
        // direction: each literal found must be in the table, but a row that no file uses any more
        // is not reported.
        for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it)
            EXPECT_TRUE(table.count((*it)[1].str())) << (*it)[1].str() << " of " << file;
    }
}

// The same for the sections and keys the conversion rows read by name.
TEST(LookedUpIdentifiers, TheConversionTableCoversEveryKeyTheRowsRead) {
    // Keyed by section and key together, so the same key name may appear in two sections without
    // counting as a repeat.
    std::set<std::pair<std::string, std::string>> table;
    for (const ConversionKey& entry : kConversionKeys)
        EXPECT_TRUE(table.insert({entry.section, entry.key}).second) << entry.key << " twice";
    std::ifstream in(std::string(LUMIVOX_SOURCE_DIR) + "/params/SettingsLoad.cpp");
    // The scan below depends on this file's text, so an unreadable file ends the test here.
    ASSERT_TRUE(in);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    // Finds calls named value, empty or is whose first two arguments are string literals; a call
    // such as empty("Microphone", "Balance") gives that pair. The word boundary keeps out longer
    // names that merely end in one of the three. Only blanks may stand between the comma and the
    // second quote, so a call broken across lines there is not seen. The raw string needs its own
    // delimiter because the pattern contains a closing parenthesis followed by a quote.
    const std::regex read(R"re(\b(?:value|empty|is)\("([^"]+)", *"([^"]+)")re");
    int found = 0;
    // found goes up with the iterator, so it counts every match, including repeated reads of one
    // key and those missing from the table.
    for (std::sregex_iterator it(source.begin(), source.end(), read), end; it != end; ++it, ++found)
        EXPECT_TRUE(table.count({(*it)[1].str(), (*it)[2].str()})) << "[" << (*it)[1] << "] " << (*it)[2];
    // Guards the pattern itself. If the helpers in the conversion rows were renamed, the regex
    // would match nothing and the loop would pass without a single check; at least 31 matches are
    // required to show that the scan still works.
    EXPECT_GT(found, 30);
}

} // namespace
