#include "params/sync/StereoLevels.h"

#include "params/ParamIds.h"

#include <array>
#include <cstddef>

namespace {

struct Level {
    std::int32_t id;
    std::int8_t level;
};

// Levels 0 to 4 and 100 (the elements no level reaches), page by page.
constexpr Level kLevels[] = {
    // Stereo overview.
    {ID_SUBLEVEL_STEREO, 1},
    {PARAM_StereoEnabled, 100},
    {ID_OPEN_STEREO_ALL, 100},
    {PARAM_AllStereo_Enabled, 100},
    {ID_OPEN_GONIO1, 0},
    {OUTPUT_GONIO1, 0},
    {ID_OPEN_STEREO_AZIMUTHOVERVIEW, 0},
    {ID_OPEN_STEREO_BOOSTOVERVIEW, 0},
    {ID_OPEN_STEREO_BOOST_SHORT, 100},
    {ID_OPEN_STEREO_IMAGEOVERVIEW, 0},
    {ID_OPEN_STEREO_IMAGEOVERVIEW_SHORT, 100},
    {ID_OPEN_STEREO_DELAYOVERVIEW, 0},
    {ID_OPEN_STEREO_DELAY_SHORT, 100},
    {ID_OPEN_STEREO_REVERBOVERVIEW, 0},
    {ID_OPEN_GONIO2, 0},
    {OUTPUT_GONIO2, 0},
    {ID_SUBLEVEL_STEREO_PHASEERRORS, 100},
    // Azimuth correction, phase limits and the inversion fix.
    {ID_SUBLEVEL_STEREO_AZIMUTH, 0},
    {ID_OPEN_STEREO_AZIM, 0},
    {PARAM_StereoAzimuth_Enabled, 0},
    {ID_OPEN_STEREO_AZIM_METERBAR, 100},
    {PARAM_StereoLimitAzimuth, 2},
    {PARAM_StereoAzimuthChangeSpeed, 2},
    {OUTPUT_AZIMUTH, 0},
    {ID_SUBLEVEL_STEREO_IMAGE_ANTIPHASE, 100},
    {ID_SUBLEVEL_STEREO_IMAGE_ANTIPHASE2, 0},
    {PARAM_StereoFixPhase_on, 0},
    {PARAM_StereoFixPhase_MaxPhase, 0},
    {PARAM_StereoFixPhase_MaxPhase_to_0, 0},
    {ID_OPEN_STEREO_IMAGE_PHASEFIX, 2},
    {ID_OPEN_STEREO_IMAGE_PHASEFIX2, 100},
    {PARAM_StereoImage_PhaseFix_Enabled, 2},
    {NOSAVEPARAM_stereo_phase_inversion, 0},
    {ID_OPEN_STEREO_PHASE_DIFF, 2},
    {PARAM_StereoPhaseFilters_diff, 1},
    {PARAM_StereoAzimuth_hear, 1},
    // Stereo boost.
    {ID_SUBLEVEL_STEREO_BOOST, 0},
    {ID_OPEN_STEREO_BOOST, 0},
    {PARAM_StereoBoost_Enabled, 0},
    {PARAM_StereoBoost_ExcessiveReverbProtection_Enabled, 1},
    {PARAM_StereoBoost_NotBelowOriginal, 2},
    {PARAM_StereoBoost_Strength, 0},
    {PARAM_StereoBoost_MaxIncrease, 0},
    {PARAM_StereoBoost_Multiply, 0},
    {ID_StereoBoost_Output, 0},
    {ID_StereoBoost_Output_IN, 100},
    {ID_StereoBoost_Output_OUT, 100},
    // Stereo image with its L-R step.
    {ID_SUBLEVEL_STEREO_IMAGE, 3},
    {ID_SUBLEVEL_STEREO_REPAIR, 100},
    {ID_OPEN_STEREO_IMAGE, 0},
    {PARAM_StereoImage_Enabled, 0},
    {PARAM_StereoDiff, 1},
    {ID_STEREOIMAGE_BASS, 100},
    {ID_STEREOIMAGE_PHASESHIFT, 100},
    {ID_STEREOIMAGE_DYNAMIC, 100},
    {ID_STEREOIMAGE_LIMIT, 100},
    {ID_STEREOIMAGE_RESULT, 100},
    {PARAM_StereoCenterBass, 0},
    {PARAM_StereoPhaseShift, 0},
    {PARAM_StereoPhaseAmplifier, 0},
    {ID_StereoImage_PhaseOutput, 0},
    {ID_StereoImage_PhaseOutput_IN, 100},
    {ID_StereoImage_PhaseOutput_OUT, 100},
    {PARAM_StereoPhaseWidth, 0},
    {ID_StereoImage_WidthOutput, 0},
    {ID_StereoImage_WidthOutput_IN, 100},
    {ID_StereoImage_WidthOutput_OUT, 100},
    {PARAM_StereoPhaseMaxStrength, 100},
    {PARAM_StereoPhaseMaxAngle, 0},
    {PARAM_StereoStereoOnly, 0},
    {ID_OPEN_STEREO_LMINR, 0},
    {PARAM_StereoLminR_Enabled, 0},
    {ID_OPEN_STEREO_PHASE, 100},
    {PARAM_StereoLminRPhase, 0},
    {PARAM_StereoLminRBoost, 0},
    // Stereo delay.
    {ID_SUBLEVEL_STEREO_DELAY, 0},
    {ID_OPEN_STEREO_DELAY, 0},
    {PARAM_StereoDelay_Enabled, 0},
    {PARAM_StereoDelay_Difference, 1},
    {PARAM_StereoDelay_hear, 1},
    {ID_OPEN_ACR_BEHAVIOR, 100},
    {PARAM_StereoDelay_Level, 1},
    {PARAM_StereoDelay_Delay, 2},
    {PARAM_StereoDelay_Maximum, 2},
    {PARAM_StereoDelay_Maximum_Zero, 2},
    {PARAM_StereoDelay_Minimum_Zero, 2},
    {PARAM_StereoDelay_flip_phase, 2},
    {ID_STEREODELAY_MORE, 100},
    {ID_OPEN_STEREO_DELAY_DISPLAY, 0},
    {ID_StereoDelay_In, 0},
    {ID_StereoDelay_Out, 0},
    {ID_OPEN_STEREO_DELAY_BANDPASS, 2},
    {PARAM_StereoDelay_highpass_start, 2},
    {PARAM_StereoDelay_highpass_end, 2},
    {PARAM_StereoDelay_lowpass_start, 2},
    {PARAM_StereoDelay_lowpass_end, 2},
    {PARAM_StereoDelay_lowpass_end_level, 2},
    {ID_OPEN_STEREO_DELAY_PUNCH_DETECTION, 2},
    {PARAM_StereoDelay_peak_detection_effect_strength, 2},
    {PARAM_StereoDelay_ZODAVIVUV_release_speed, 4},
    {PARAM_StereoDelay_peak_detection_contrast_lplusr, 4},
    {PARAM_StereoDelay_peak_detection_contrast_lminr, 4},
    {PARAM_StereoDelay_peak_detection_attack_speed, 4},
    {PARAM_StereoDelay_peak_detection_release_speed, 4},
    {PARAM_StereoDelay_peak_detection_release_speed_slow, 4},
    {PARAM_StereoDelay_peak_detection_follow_speed, 4},
    {PARAM_StereoDelay_peak_detection_speedup_multiplier, 4},
    {ID_OPEN_STEREO_DELAY_SPEEDS, 4},
    {PARAM_StereoDelay_peak_follow_attack_speed, 4},
    {PARAM_StereoDelay_peak_follow_release_speed, 4},
    {PARAM_StereoDelay_secondary_speedup, 4},
    {PARAM_StereoDelay_attenuation_attack_speed, 4},
    {PARAM_StereoDelay_attenuation_release_speed, 4},
    {PARAM_StereoDelay_switch_off_if_too_much_stereo_speed, 4},
    {PARAM_StereoDelay_lookahead, 4},
    // The L-R reverb, its room and walls.
    {ID_SUBLEVEL_STEREO_REVERB, 0},
    {ID_OPEN_STEREO_REVERB, 0},
    {PARAM_stereo_reverb_on, 0},
    {ID_OPEN_STEREO_REVERB_BEHAVIOR_ROOMSIZE_CONFIG, 100},
    {ID_OPEN_STEREO_REVERB_BEHAVIOR_ROOMSIZE_SPEAKER, 100},
    {ID_OPEN_STEREO_REVERB_BEHAVIOR_ROOMSIZE_MICROPHONE, 100},
    {ID_OPEN_STEREO_REVERB_BLOCKING, 100},
    {PARAM_stereo_reverb_diff, 1},
    {PARAM_stereo_reverb_hear, 1},
    {PARAM_stereo_reverb_collect_immediately, 100},
    {PARAM_stereo_reverb_wet, 1},
    {ID_OPEN_STEREO_REVERB_SETTINGS, 100},
    {ID_OPEN_STEREO_REVERB_BEHAVIOR_STRENGTH, 100},
    {ID_OPEN_STEREO_REVERB_BEHAVIOR_ROOMSIZE, 100},
    {ID_OPEN_STEREO_REVERB_BEHAVIOR_DIMMING, 100},
    {ID_OPEN_STEREO_REVERB_BEHAVIOR, 1},
    {PARAM_StereoReverb_plate, 2},
    {PARAM_StereoReverb_size_room_x, 1},
    {PARAM_StereoReverb_size_room_y, 1},
    {PARAM_StereoReverb_size_room_z, 1},
    {PARAM_StereoReverb_source_room_x, 2},
    {PARAM_StereoReverb_source_room_y, 2},
    {PARAM_StereoReverb_source_room_z, 2},
    {PARAM_StereoReverb_pos_room_x, 2},
    {PARAM_StereoReverb_pos_room_y, 2},
    {PARAM_StereoReverb_pos_room_z, 2},
    {ID_TEXT_ROOMINFO, 100},
    {PARAM_StereoReverb_distance_from_microphone, 4},
    {PARAM_StereoReverb_wall_fade, 1},
    {PARAM_StereoReverb_wall_smoothness_errors, 3},
    // Its equaliser (the bands are level 2, below).
    {PARAM_reverb_equalizer_peq, 100},
    {ID_REVERB_EQ_MAIN, 0},
    {PARAM_reverb_equalizer_on, 0},
    {PARAM_REVERB_EQ_PEQ_on, 2},
    {ID_REVERB_EQ_POSTFILTER, 100},
    {ID_OPEN_REVERB_EQ_SETTINGS, 100},
    {ID_REVERB_EQ, 2},
    {ID_REVERB_EQ_PEQ, 100},
    // Fake stereo.
    {ID_SUBLEVEL_STEREO_FAKE, 4},
    {ID_OPEN_STEREO_FAKE, 4},
    {PARAM_stereo_channeldelay_on, 4},
    {ID_NEEDS_NON_HQ_MODE, 100},
    {PARAM_ChannelDelayLeftDelay, 4},
    {ID_OPEN_GONIO2_2, 100},
    {OUTPUT_GONIO2_2, 100},
};

/// The equaliser's band elements: the six bands' gain, frequency and Q, the
/// shelves and the slope filter.
bool isEqualizerBand(std::int32_t id) {
    return (id >= PARAM_REVERB_EQ_PEQ_Gain_0 && id <= PARAM_REVERB_EQ_PEQ_Gain_5) ||
           (id >= PARAM_REVERB_EQ_PEQ_Frequency_0 && id <= PARAM_REVERB_EQ_PEQ_Frequency_5) ||
           (id >= PARAM_REVERB_EQ_PEQ_Q_0 && id <= PARAM_REVERB_EQ_PEQ_Q_5) ||
           (id >= PARAM_REVERB_EQ_PEQ_Gain_LF && id <= PARAM_REVERB_EQ_PEQ_Q_LF_DIRAV);
}

using LevelIndex = std::array<std::int8_t, kParamIdCount>;

const LevelIndex& index() {
    static const LevelIndex table = [] {
        LevelIndex t{};
        t.fill(-1);
        for (const Level& l : kLevels)
            t[static_cast<std::size_t>(l.id)] = l.level;
        return t;
    }();
    return table;
}

} // namespace

namespace stereo_levels {

int levelOf(std::int32_t id) {
    if (id < 0 || id >= kParamIdCount)
        return -1;
    if (isEqualizerBand(id))
        return 2;
    return index()[static_cast<std::size_t>(id)];
}

} // namespace stereo_levels
