// The multiband compressors' advanced band settings, their time multipliers
// and the bass equaliser's settings reach the records the blocks read: each
// put on its page and carried by the settings pass, then shown back from the
// record. The compressors' band pages start from their records' factory
// values; the Total multiplier shortens the block's times as Quick Adjust's
// speed does, the two together.

#include "engine/settings/ProcessingSettings.h"
#include "params/ParamIds.h"
#include "params/sync/SettingsPasses.h"

#include "BindingTable.h"
#include "PhaseAgcStereoTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using bindingtable::Binding;
using group6::Fixture;

using Read = std::function<double(const Multiband3Settings&, int band)>;

/// A band row of the compressors: compressor 1's and compressor 2's id of
/// band 0 (-1 where one has none), the value put on the page and where the
/// band record keeps it.
struct BandCase {
    // Labels the row in failure messages. bandRows appends the compressor, so "attack shape" is
    // reported as "attack shape of compressor 1" or "attack shape of compressor 2".
    const char* name;
    // bandRows reaches the other bands by adding the band index to these, which relies on the ids
    // of one setting being consecutive from band 0 upwards.
    int first, second;
    // Must differ from what an untouched band holds: the first test expects the next band's record
    // not to read this number once both are rounded to float. A row with the value 0, such as
    // "attack shape fix", therefore only works for a setting that starts nonzero.
    double value;
    // Takes the compressor's record and the band at call time, so one reader serves both
    // compressors and can also be pointed at a neighbouring band.
    Read field;
};

// Despite its name, compressor2Bands is a member of the record type both compressors use, so this
// reads either one, depending on the record passed in. The cast to double lets fields of different
// number types share the Read signature. The band's pointer is followed unchecked, so band b must
// have a record.
#define ANALOG(f) [](const Multiband3Settings& m, int b) { return double(m.compressor2Bands[b]->f); }
// The same reader for settings kept in the band's commonBands record. A row must use the macro of
// the record that holds its field.
#define COMMON(f) [](const Multiband3Settings& m, int b) { return double(m.commonBands[b]->f); }

// The first id column mixes Multiband3 and Multiband4 names, yet both are read back from the
// multiband3 record; the second column is read from lateMultiband3. A new row needs its ids in
// that order, because the column alone decides which record is checked.
const BandCase kBandCases[] = {
    {"attack shape", PARAM_Multiband4_attackResistance_band0, PARAM_Multiband5_attackResistance_band0,
     3, ANALOG(attackWeight)},
    {"release shape", PARAM_Multiband4_releaseResistance_band0,
     PARAM_Multiband5_releaseResistance_band0, 5, ANALOG(releaseWeight)},
    {"release hold", PARAM_Multiband4_release_hold_band0, PARAM_Multiband5_release_hold_band0, 300,
     ANALOG(transientSetting)},
    {"limit type", PARAM_Multiband4_legacy_limiter_band0, PARAM_Multiband5_legacy_limiter_band0, 2,
     ANALOG(detectorKindSetting)},
    {"gate speed", PARAM_Multiband4_gate_speed_band0, PARAM_Multiband5_gate_speed_band0, 8,
     ANALOG(gateSmoothingExponent)},
    {"dynamic adjustment", PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_band0,
     PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_band0, 2.5, ANALOG(subBandSpread)},
    {"reduce fast movements", PARAM_Multiband4_dynamicattackrelease_dynamic_threshold_fast_band0,
     PARAM_Multiband5_dynamicattackrelease_dynamic_threshold_fast_band0, 3,
     ANALOG(subBandGainUpDb)},
    {"reduce slow movements", PARAM_Multiband4_dynamicattackrelease_dynamic_threshold_slow_band0,
     PARAM_Multiband5_dynamicattackrelease_dynamic_threshold_slow_band0, 2,
     ANALOG(subBandGainDownDb)},
    {"max speedup", PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_fast_band0,
     PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_rel_fast_band0, 1.5,
     ANALOG(subBandSpreadUp)},
    {"max slowdown", PARAM_Multiband4_dynamicattackrelease_dynamic_speed_change_rel_slow_band0,
     PARAM_Multiband5_dynamicattackrelease_dynamic_speed_change_rel_slow_band0, 0.5,
     ANALOG(subBandSpreadDown)},
    {"density drive", PARAM_Multiband4_DensityDrive_band0, PARAM_Multiband5_DensityDrive_band0, 1.5,
     ANALOG(levelScale)},
    {"RMS size", PARAM_Multiband3_rms_size_band0, PARAM_Multiband5_rms_size_band0, 20,
     ANALOG(lookaheadSetting)},
    {"look-ahead", PARAM_Multiband4_lookahead_band0, PARAM_Multiband5_lookahead_band0, 2,
     ANALOG(holdMs)},
    {"relative release distance", PARAM_Multiband3_max_release_speedup_band0,
     PARAM_Multiband5_max_release_speedup_band0, 0.5, ANALOG(releaseCurveSetting)},
    {"big release acceleration", PARAM_Multiband4_covfefe_band0, PARAM_Multiband5_covfefe_band0, 2,
     ANALOG(peakFactorSetting)},
    {"sudden attack slowdown", PARAM_Multiband4_rms_allow_fast_s_db_band0,
     PARAM_Multiband5_rms_allow_fast_s_db_band0, 24, ANALOG(extraFloorDb)},
    {"window", PARAM_Multiband4_window_band0, PARAM_Multiband5_window_band0, 3,
     COMMON(gainRangeDb)},
    {"constant sum", PARAM_Multiband4_keep_sum_of_channels_constant_band0,
     PARAM_Multiband5_keep_sum_of_channels_constant_band0, 0.5, ANALOG(linkOption)},
    {"side chain low-pass", PARAM_Multiband4_lowpass_filter_start_band0,
     PARAM_Multiband5_lowpass_filter_start_band0, 1000, ANALOG(smoothingHz)},
    // Compressor 2's detection type (compressor 1's sits on its bands page).
    {"detection type", -1, PARAM_Multiband5_DetectionType_band0, 9, COMMON(mode)},
    {"attack shape fix", PARAM_Multiband4_attackResistance_AutoFix_band0,
     PARAM_Multiband5_attackResistance_AutoFix_band0, 0, ANALOG(attackShapeOn)},
    {"release shape fix", PARAM_Multiband4_releaseResistance_AutoFix_band0,
     PARAM_Multiband5_releaseResistance_AutoFix_band0, 0, ANALOG(attackCapOn)},
    {"attack exceed", PARAM_Multiband4_attackSpeedLetThrough_band0,
     PARAM_Multiband5_attackSpeedLetThrough_band0, 0.5, ANALOG(attackLimitTermSetting)},
    {"attack exceed rise", PARAM_Multiband4_attack_oil_temperature_rise_speed_band0,
     PARAM_Multiband5_attack_oil_temperature_rise_speed_band0, 0.25, ANALOG(detectorScaleSetting)},
    {"release exceed", PARAM_Multiband4_releaseSpeedLetThrough_band0,
     PARAM_Multiband5_releaseSpeedLetThrough_band0, 0.5, ANALOG(releaseBoostGainSetting)},
    {"release exceed rise", PARAM_Multiband4_release_oil_temperature_rise_speed_band0,
     PARAM_Multiband5_release_oil_temperature_rise_speed_band0, 0.125,
     ANALOG(releaseBoostSmoothingSetting)},
    {"gate speed following the RMS window", PARAM_Multiband4_max_gate_speed_band0,
     PARAM_Multiband5_max_gate_speed_band0, 0, ANALOG(lookaheadGateOff)},
    {"feedback squared", PARAM_Multiband4_feedback_pow2_band0, PARAM_Multiband5_feedback_pow2_band0,
     1, ANALOG(altCurve)},
    // Compressor 2's feedback (compressor 1's sits on its detection page).
    {"feedback", -1, PARAM_Multiband5_feedback_band0, 0.5, COMMON(detectorMix)},
    // Compressor 2's channel separation (compressor 1's sits on its bands page).
    {"channel separation", -1, PARAM_Multiband5_channel_separation_band0, 0.25,
     COMMON(channelLink)},
    // Compressor 1's sudden drops (compressor 2 has none: -1).
    {"sudden drop protection", PARAM_Multiband4_sudden_drop_protection_band0, -1, 1,
     ANALOG(levelReleaseLimitOn)},
    {"sudden drop threshold", PARAM_Multiband4_sdp_threshold_band0, -1, 0.25,
     ANALOG(releaseLimitHigh)},
    {"sudden drop end", PARAM_Multiband4_sdp_threshold_end_band0, -1, 0.125,
     ANALOG(releaseLimitLow)},
};

// Rows that stand alone, with the record and slot fixed in each reader. Names count bands from 1
// while ids and arrays count from 0: "band 3 monitor" is band0 + 2 and monitor[2]. The id offset
// and the array index have to be changed together.
const std::vector<Binding> kCases = {
    {"compressor 1 attack multiplier", PARAM_Multiband3_AttackMultiplier, 2,
     [](const ProcessingSettings& s) { return s.multiband3.attackMultiplier; }},
    {"compressor 1 release multiplier", PARAM_Multiband3_ReleaseMultiplier, 0.5,
     [](const ProcessingSettings& s) { return s.multiband3.releaseMultiplier; }},
    {"compressor 2 attack multiplier", PARAM_Multiband5_AttackMultiplier, 3,
     [](const ProcessingSettings& s) { return s.lateMultiband3.attackMultiplier; }},
    {"compressor 2 release multiplier", PARAM_Multiband5_ReleaseMultiplier, 0.25,
     [](const ProcessingSettings& s) { return s.lateMultiband3.releaseMultiplier; }},
    {"bass equaliser adjustment time", PARAM_NCME_BASS_ReleaseMultiplier, 2000,
     [](const ProcessingSettings& s) { return s.agcSectionMultiband.releaseMultiplier; }},
    {"bass equaliser relative kick time", PARAM_NCME_BASS_AttackMultiplier, 0.5,
     [](const ProcessingSettings& s) { return s.agcSectionMultiband.attackMultiplier; }},
    {"bass equaliser band 3 monitor", PARAM_NCME_BASS_monitor_band0 + 2, 1,
     [](const ProcessingSettings& s) { return s.agcSectionMultiband.monitor[2] ? 1.0 : 0.0; }},
    {"bass equaliser band 2 effect strength", PARAM_NCME_BASS_effect_strength_band0 + 1, 0.4,
     [](const ProcessingSettings& s) { return s.agcSectionMultiband.normaliseAmount[1]; }},
    {"bass equaliser band 1 max cut", PARAM_NCME_BASS_minimum_level_band0, -3,
     [](const ProcessingSettings& s) { return s.agcSectionMultiband.gainFloorDb[0]; }},
    {"bass equaliser band 3 max boost", PARAM_NCME_BASS_maximum_level_band0 + 2, 9,
     [](const ProcessingSettings& s) { return s.agcSectionMultiband.maxBoostDb[2]; }},
    {"bass equaliser band 2 left slope", PARAM_NCME_BASS_steepness_left_band0 + 1, 24,
     [](const ProcessingSettings& s) { return s.agcSectionMultiband.steepnessLeft[1]; }},
    {"bass equaliser band 1 right slope", PARAM_NCME_BASS_steepness_right_band0, 18,
     [](const ProcessingSettings& s) { return s.agcSectionMultiband.steepnessRight[0]; }},
};

#undef ANALOG
#undef COMMON

// Here k counts from 0, while the row names print k + 1. The result refers into s and is valid
// only as long as s is.
const Multiband3Settings& compressor(const ProcessingSettings& s, int k) {
    return k == 0 ? s.multiband3 : s.lateMultiband3;
}

/// Each band case on band `b` of both compressors (b + 1 for compressor 2,
/// so that the two never share a band index by chance); `shift` reads the
/// record of the band that many above instead.
std::vector<Binding> bandRows(int b, int shift = 0) {
    // For b = 2 the "attack shape" case gives two rows: compressor 1's id + 2, read from its band
    // 2, and compressor 2's id + 3, read from its band 3.
    std::vector<Binding> rows;
    for (const BandCase& c : kBandCases) {
        for (int k = 0; k < 2; ++k) {
            const int id = k == 0 ? c.first : c.second;
            // The skip has to come before the band is added: -1 + 2 would give 1, which no longer
            // looks like a missing id.
            if (id < 0)
                continue;
            // Only the reading side moves with shift; the id below stays at b + k. With b = 2, k =
            // 1 and shift = 1 the row still names band 3's element but reads band 4's record. The
            // highest band read is b + 1 + shift, and it must exist in the records.
            const int band = b + k + shift;
            const Read read = c.field;
            rows.push_back({std::string(c.name) + " of compressor " + std::to_string(k + 1),
                            id + b + k, c.value, [read, k, band](const ProcessingSettings& s) {
                                // The reader, k and band are captured by value because the row
                                // outlives the loop variables it was built from.
                                return read(compressor(s, k), band);
                            }});
        }
    }
    return rows;
}

} // namespace

TEST(MultibandBandSettings, EachBandSettingStartsFromItsRecordReachesItAndComesBack) {
    // Counted from 0. Compressor 1 is tested on band 2 and compressor 2 on band 3, so the
    // neighbour check at the end reads bands 3 and 4, which no row sets.
    constexpr int kBand = 2;
    const std::vector<Binding> rows = bandRows(kBand);
    // The starting values get a fixture of their own, so that check and the round trip do not
    // share any state.
    Fixture fresh;
    bindingtable::expectPagesStartFromRecords(*fresh.set, *fresh.common, rows);
    Fixture f;
    // The loop below reads the staged settings of this same fixture, so it has to come after this
    // call.
    bindingtable::expectRoundTrip(*f.set, *f.common, rows);
    // The band beside each keeps its own.
    for (const Binding& next : bandRows(kBand, 1))
        EXPECT_NE(static_cast<float>(next.field(f.staged())), static_cast<float>(next.value))
            << next.name << " leaked into the next band";
}

TEST(MultibandBandSettings, TheMultipliersAndTheBassEqualiserReachTheirRecordsAndComeBack) {
    Fixture f;
    bindingtable::expectRoundTrip(*f.set, *f.common, kCases, [](const Binding& b) {
        // Chosen by id: the adjustment time, whose row value is 2000, gets 1000, and the other
        // rows get 1.0.
        return b.id == PARAM_NCME_BASS_ReleaseMultiplier ? 1000.0 : 1.0;
    });
}

// The expected factor is the quick speed divided by the Total multiplier, so a larger multiplier
// gives a smaller factor. The two compressors get opposite settings, 2 and 0.5, so a mix-up
// between their records would show.
TEST(MultibandBandSettings, TheTotalMultiplierDividesTheTimeFactorWithQuickAdjustsSpeed) {
    Fixture f;
    f.put(PARAM_Multiband3_TotalMultiplier, 2);
    f.put(PARAM_Multiband5_TotalMultiplier, 0.5);
    paramsToModel(*f.set, *f.common);
    // With a quick speed of 1 this is 1 / 2; the line below is 1 / 0.5 = 2.
    EXPECT_FLOAT_EQ(f.staged().multiband3.totalMultiplier, 0.5f) << "Quick Adjust's speed neutral";
    EXPECT_FLOAT_EQ(f.staged().lateMultiband3.totalMultiplier, 2.0f);

    f.put(PARAM_QUICK_Aggressiveness, 0.5);
    paramsToModel(*f.set, *f.common);
    // Read from the staged record after the pass, one entry for each compressor, so the
    // expectations below use the speed that was really stored.
    const float quick0 = f.staged().quickBands[0][0];
    const float quick1 = f.staged().quickBands[1][0];
    // Stops the test if the speed did not arrive: with a speed still at 1, the two checks below
    // would merely repeat the neutral case.
    ASSERT_FLOAT_EQ(quick0, 2.0f) << "the quick speed reaches its band record";
    // Here 2 / 2 = 1, so the two settings cancel out for compressor 1.
    EXPECT_FLOAT_EQ(f.staged().multiband3.totalMultiplier, quick0 / 2.0f);
    EXPECT_FLOAT_EQ(f.staged().lateMultiband3.totalMultiplier, quick1 / 0.5f);


    // And the page shows its own factor, not the product.
    f.put(PARAM_Multiband3_TotalMultiplier, 1);
    // No paramsToModel ran after the page was put to 1, so the record still holds the factor 1.0
    // made from the multiplier 2. Copying that factor would leave the page at 1; getting 2 back
    // takes the quick speed into account, 2 / 1.0.
    modelToParams(*f.set, *f.common);
    EXPECT_DOUBLE_EQ(f.value(PARAM_Multiband3_TotalMultiplier), 2.0);
}
