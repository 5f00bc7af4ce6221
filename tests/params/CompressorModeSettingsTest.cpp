// The second-generation compressors' mode settings reach the records their
// cores read: "Peak mode", "Speedup start of attack", "Progressive release"
// and "Exponential Release" of both multiband compressors' bands, the
// wideband and post-AGC compressors, AGC2's attack start speed-up and the low
// level boost's exponential release, and the windows of the AGC and the low
// level boost, the boost's RMS size and its gate speed following it, each
// put on its page and carried by the settings pass; and each record's
// factory value is what its page starts with.

#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/sync/SettingsPasses.h"

#include "BindingTable.h"
#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bindingtable::Binding;
using group6::Fixture;

double mb1(const ProcessingSettings& s, int b, float Compressor2Settings::*f) {
    return s.multiband3.compressor2Bands[b]->*f;
}
double mb2(const ProcessingSettings& s, int b, float Compressor2Settings::*f) {
    return s.lateMultiband3.compressor2Bands[b]->*f;
}

const std::vector<Binding> kCases = {
    {"compressor 1 band 3 peak mode", PARAM_Multiband4_peak_mode_band0 + 2, 7,
     [](const ProcessingSettings& s) {
         return mb1(s, 2, &Compressor2Settings::overshootGainSetting);
     }},
    {"compressor 1 band 1 speedup start of attack", PARAM_Multiband4_peak_mode_attack_speedup_band0,
     0.25,
     [](const ProcessingSettings& s) {
         return mb1(s, 0, &Compressor2Settings::overshootLimitSetting);
     }},
    {"compressor 1 band 5 progressive release",
     PARAM_Multiband4_releaseSpeedThresholdIncreasesUpto_band0 + 4, 3,
     [](const ProcessingSettings& s) {
         return double(s.multiband3.compressor2Bands[4]->curveOptionsSetting);
     }},
    {"compressor 1 band 9 exponential release", PARAM_Multiband4_nonlinearRelease_band0 + 8, 0.5,
     [](const ProcessingSettings& s) { return mb1(s, 8, &Compressor2Settings::releaseIndexMix); }},
    {"compressor 2 band 2 peak mode", PARAM_Multiband5_peak_mode_band0 + 1, 12,
     [](const ProcessingSettings& s) {
         return mb2(s, 1, &Compressor2Settings::overshootGainSetting);
     }},
    {"compressor 2 band 4 speedup start of attack",
     PARAM_Multiband5_peak_mode_attack_speedup_band0 + 3, 0.5,
     [](const ProcessingSettings& s) {
         return mb2(s, 3, &Compressor2Settings::overshootLimitSetting);
     }},
    {"compressor 2 band 1 progressive release",
     PARAM_Multiband5_releaseSpeedThresholdIncreasesUpto_band0, 2,
     [](const ProcessingSettings& s) {
         return double(s.lateMultiband3.compressor2Bands[0]->curveOptionsSetting);
     }},
    {"compressor 2 band 6 exponential release", PARAM_Multiband5_nonlinearRelease_band0 + 5, 0.8,
     [](const ProcessingSettings& s) { return mb2(s, 5, &Compressor2Settings::releaseIndexMix); }},
    {"wideband peak mode", PARAM_Singleband3_peak_mode, 9,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.overshootGainSetting; }},
    {"wideband speedup start of attack", PARAM_Singleband3_peak_mode_attack_speedup, 0.4,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.overshootLimitSetting; }},
    {"wideband exponential release", PARAM_Singleband3_nonlinearRelease, 0.6,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.releaseIndexMix; }},
    {"post-AGC peak mode", PARAM_Singleband1A_peak_mode, 5,
     [](const ProcessingSettings& s) { return s.agcCompressor2.overshootGainSetting; }},
    {"post-AGC speedup start of attack", PARAM_Singleband1A_peak_mode_attack_speedup, 0.3,
     [](const ProcessingSettings& s) { return s.agcCompressor2.overshootLimitSetting; }},
    {"AGC2 speedup start of attack", PARAM_AGC2_peak_mode_attack_speedup, 0.35,
     [](const ProcessingSettings& s) {
         return s.lowMultiband.compressor2Bands[1]->overshootLimitSetting;
     }},
    {"low level boost exponential release", PARAM_Llb_nonlinearRelease, 0.7,
     [](const ProcessingSettings& s) { return s.stereoCompressor.releaseIndexMix; }},
    {"low level boost window", PARAM_Llb_window, 4.5,
     [](const ProcessingSettings& s) { return s.stereoCompressorCommon.gainRangeDb; }},
    {"low level boost RMS size", PARAM_Llb_rms_size, 120,
     [](const ProcessingSettings& s) { return s.stereoCompressor.lookaheadSetting; }},
    {"low level boost gate speed following the RMS window", PARAM_Llb_max_gate_speed, 0,
     [](const ProcessingSettings& s) { return s.stereoCompressor.lookaheadGateOff; }},
    // The main band's window is the legacy AGC's hold window and the current
    // AGC's main band window alike.
    {"AGC window (current AGC's main band)", PARAM_Dualband_Window, 3.5,
     [](const ProcessingSettings& s) { return s.lowMultiband.commonBands[1]->gainRangeDb; }},
    {"AGC window (legacy AGC)", PARAM_Dualband_Window, 3.5,
     [](const ProcessingSettings& s) { return s.agcLevels.maxGainDb; }},
};

} // namespace

TEST(CompressorModeSettings, EachReachesItsRecordAndStartsFromIt) {
    Fixture fresh;
    bindingtable::expectPagesStartFromRecords(*fresh.set, *fresh.common, kCases);
    Fixture f;
    bindingtable::expectRoundTrip(*f.set, *f.common, kCases);
}
