// The second-generation compressors' mode settings reach the records their
// cores read: "Peak mode", "Speedup start of attack", "Progressive release"
// and "Exponential Release" of both multiband compressors' bands, the
// wideband and post-AGC compressors, AGC2's attack start speed-up and its
// legacy window level switch (output capped at unity gain), the low level
// boost's exponential release, and the windows of the AGC and the low level
// boost, the boost's RMS size and its gate speed following it, each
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

// Reads one float setting of one band from the first multiband compressor's records. The band
// index counts from zero while the row labels count from one, so "band 3" passes 2. The band's
// entry is dereferenced straight away, so b has to name a band whose record exists. The member
// pointer type admits float fields only, which is why the progressive release rows read their
// field directly.
double mb1(const ProcessingSettings& s, int b, float Compressor2Settings::*f) {
    return s.multiband3.compressor2Bands[b]->*f;
}
// Same lookup on lateMultiband3, which pairs with the PARAM_Multiband5 ids as multiband3 pairs
// with the PARAM_Multiband4 ones. Widening to double keeps the float's rounding: the 0.5 row comes
// back exactly, but 0.8 held in a float reads as about 0.800000012, so it is not bit-equal to the
// table's 0.8.
double mb2(const ProcessingSettings& s, int b, float Compressor2Settings::*f) {
    return s.lateMultiband3.compressor2Bands[b]->*f;
}

// Each row gives a label, a parameter id, a page value and a reader that fetches the matching
// field from the settings. Per-band ids are formed as the band 0 id plus an offset, which relies
// on the ids of one setting being consecutive by band. The offset and the reader's band index must
// change together. Choose a value unlike the factory one: otherwise a setting that never reaches
// its record would look the same as one that does.
const std::vector<Binding> kCases = {
    {"compressor 1 band 3 peak mode", PARAM_Multiband4_peak_mode_band0 + 2, 7,
     [](const ProcessingSettings& s) {
         // Band 3 is offset 2 in the id and index 2 here; a page value of 7 is expected back as 7,
         // unscaled.
         return mb1(s, 2, &Compressor2Settings::overshootGainSetting);
     }},
    {"compressor 1 band 1 speedup start of attack", PARAM_Multiband4_peak_mode_attack_speedup_band0,
     0.25,
     [](const ProcessingSettings& s) {
         // The speedup lands in overshootLimitSetting, next to the peak mode's
         // overshootGainSetting. The two fields are easy to swap, and the distinct values 7 and
         // 0.25 help tell them apart.
         return mb1(s, 0, &Compressor2Settings::overshootLimitSetting);
     }},
    {"compressor 1 band 5 progressive release",
     PARAM_Multiband4_releaseSpeedThresholdIncreasesUpto_band0 + 4, 3,
     [](const ProcessingSettings& s) {
         // The explicit conversion makes this reader return a double whatever type the field has,
         // so the setting 3 is compared as 3.0. Band 5 is index 4, matching the + 4 on the id.
         return double(s.multiband3.compressor2Bands[4]->curveOptionsSetting);
     }},
    {"compressor 1 band 9 exponential release", PARAM_Multiband4_nonlinearRelease_band0 + 8, 0.5,
     [](const ProcessingSettings& s) { return mb1(s, 8, &Compressor2Settings::releaseIndexMix); }},
    {"compressor 2 band 2 peak mode", PARAM_Multiband5_peak_mode_band0 + 1, 12,
     [](const ProcessingSettings& s) {
         // Band 2 is offset 1 and index 1. The value 12 differs from the first compressor's 7, so
         // a reader aimed at the wrong compressor's peak mode row would not find the number it
         // expects.
         return mb2(s, 1, &Compressor2Settings::overshootGainSetting);
     }},
    {"compressor 2 band 4 speedup start of attack",
     PARAM_Multiband5_peak_mode_attack_speedup_band0 + 3, 0.5,
     [](const ProcessingSettings& s) {
         // Band 4 is offset 3 and index 3.
         return mb2(s, 3, &Compressor2Settings::overshootLimitSetting);
     }},
    {"compressor 2 band 1 progressive release",
     PARAM_Multiband5_releaseSpeedThresholdIncreasesUpto_band0, 2,
     [](const ProcessingSettings& s) {
         // Band 1 uses the band 0 id with no offset, hence index 0.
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
    {"wideband CPU switch", PARAM_Singleband3_allow_SPEEDUP, 0,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.allowReducedRate; }},
    {"wideband limit before compressing", PARAM_Singleband3_limit_before_compress, 0,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2Common.saturatingDetector; }},
    {"wideband limit speed to the right", PARAM_Singleband3_limit_speed_right, 2.5,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.applyDivisor; }},
    {"wideband limiter type", PARAM_Singleband3_legacy_limiter, 2,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.detectorKindSetting; }},
    {"wideband attack shape fix", PARAM_Singleband3_attackResistance_AutoFix, 0,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.attackShapeOn; }},
    {"wideband attack shape", PARAM_Singleband3_attackResistance, 3,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.attackWeight; }},
    {"wideband attack exceed", PARAM_Singleband3_attackSpeedLetThrough, 0.5,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.attackLimitTermSetting; }},
    {"wideband attack exceed rise", PARAM_Singleband3_attack_oil_temperature_rise_speed, 0.25,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.detectorScaleSetting; }},
    {"wideband release shape fix", PARAM_Singleband3_releaseResistance_AutoFix, 0,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.attackCapOn; }},
    {"wideband release shape", PARAM_Singleband3_releaseResistance, 4,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.releaseWeight; }},
    {"wideband release exceed", PARAM_Singleband3_releaseSpeedLetThrough, 0.5,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.releaseBoostGainSetting; }},
    {"wideband release exceed rise", PARAM_Singleband3_release_oil_temperature_rise_speed, 0.125,
     [](const ProcessingSettings& s) {
         // The attack counterpart above expects 0.25 in detectorScaleSetting and this row 0.125,
         // so one shared value cannot satisfy both.
         return s.singlebandCompressor2.releaseBoostSmoothingSetting;
     }},
    {"wideband gate speed following the RMS window", PARAM_Singleband3_max_gate_speed, 0,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.lookaheadGateOff; }},
    {"wideband gate speed", PARAM_Singleband3_gate_speed, 8,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.gateSmoothingExponent; }},
    {"wideband dynamic speed change", PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change,
     2, [](const ProcessingSettings& s) { return s.singlebandCompressor2.subBandSpread; }},
    {"wideband dynamic fast threshold",
     PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_fast, 3,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.subBandGainUpDb; }},
    {"wideband dynamic slow threshold",
     PARAM_Singleband3_dynamicattackrelease_dynamic_threshold_slow, 2,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.subBandGainDownDb; }},
    {"wideband dynamic speedup",
     PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_fast, 1.5,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.subBandSpreadUp; }},
    {"wideband dynamic slowdown",
     PARAM_Singleband3_dynamicattackrelease_dynamic_speed_change_rel_slow, 0.5,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.subBandSpreadDown; }},
    {"wideband feedback squared", PARAM_Singleband3_feedback_pow2, 1,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.altCurve; }},
    {"wideband detector low-pass", PARAM_Singleband3_lowpass_filter_start, 400,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.smoothingHz; }},
    {"wideband lookahead", PARAM_Singleband3_lookahead, 2.5,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.holdMs; }},
    {"wideband RMS size", PARAM_Singleband3_rms_size, 20,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.lookaheadSetting; }},
    {"wideband relative release distance", PARAM_Singleband3_max_release_speedup, 0.5,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.releaseCurveSetting; }},
    {"wideband big release acceleration", PARAM_Singleband3_covfefe, 2,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.peakFactorSetting; }},
    {"wideband attack slowdown above", PARAM_Singleband3_rms_allow_fast_s_db_band0, 6,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.extraFloorDb; }},
    {"wideband window", PARAM_Singleband3_window, 3,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2Common.gainRangeDb; }},
    {"wideband constant channel sum", PARAM_Singleband3_keep_sum_of_channels_constant, 0.5,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.linkOption; }},
    {"wideband maximum ratio", PARAM_Singleband3_ratio_max, 8,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.secondRatioValue; }},
    {"wideband maximum ratio depth", PARAM_Singleband3_ratio_max_at, 6,
     [](const ProcessingSettings& s) { return s.singlebandCompressor2.kneeDb; }},
    {"post-AGC peak mode", PARAM_Singleband1A_peak_mode, 5,
     [](const ProcessingSettings& s) { return s.agcCompressor2.overshootGainSetting; }},
    {"post-AGC speedup start of attack", PARAM_Singleband1A_peak_mode_attack_speedup, 0.3,
     [](const ProcessingSettings& s) { return s.agcCompressor2.overshootLimitSetting; }},
    {"AGC2 speedup start of attack", PARAM_AGC2_peak_mode_attack_speedup, 0.35,
     [](const ProcessingSettings& s) {
         // AGC2 ids carry no band offset; the AGC2 rows read the fixed index 1, the same index the
         // window row further down uses for the main band.
         return s.lowMultiband.compressor2Bands[1]->overshootLimitSetting;
     }},
    {"AGC2 gate speed following the RMS window", PARAM_AGC2_max_gate_speed, 0,
     [](const ProcessingSettings& s) {
         // The page value is expected unchanged, without inversion: 0 on the page means 0 in
         // lookaheadGateOff, although the field's name ends in "Off". The wideband and low level
         // boost rows follow the same rule.
         return s.lowMultiband.compressor2Bands[1]->lookaheadGateOff;
     }},
    {"AGC2 legacy window level calculations", PARAM_AGC2_legacy_window_dynamicspeedmultiplication,
     1,
     [](const ProcessingSettings& s) {
         // Only the arrival of the switch in the record is read here; the row does not exercise
         // the gain cap itself.
         return s.lowMultiband.compressor2Bands[1]->unityOutputLimit;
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

// The two checks cover different mistakes. A reader aimed at a neighbouring band can still match
// on starting values when both bands share a factory setting, and the round trip with a chosen
// value exposes it. Conversely, a setting can be carried correctly while its page starts from a
// number other than its record's.
TEST(CompressorModeSettings, EachReachesItsRecordAndStartsFromIt) {
    Fixture fresh;
    // Has to run before anything is put on this fixture's pages, since it is about starting
    // values.
    bindingtable::expectPagesStartFromRecords(*fresh.set, *fresh.common, kCases);
    // A second fixture keeps the round trip independent of whatever the first check left behind;
    // the two share just the constant table.
    Fixture f;
    // The two PARAM_Dualband_Window rows name one id and expect 3.5 in two different records. Keep
    // their values equal when editing the table, because one page setting cannot hold two numbers
    // at once.
    bindingtable::expectRoundTrip(*f.set, *f.common, kCases);
}
