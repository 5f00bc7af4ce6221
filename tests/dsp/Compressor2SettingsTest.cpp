// The second-generation compressor's record: its layout and the defaults its
// preset bytes choose, in the record and in its controls.
#include "dsp/Compressor2Settings.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// The flags and the preset bytes take 20 bytes; the words follow in record
// order, so the hold time is the 45th word and the controls pointer follows
// the 56th.
static_assert(offsetof(Compressor2Settings, attackWeight) == 20);
static_assert(offsetof(Compressor2Settings, holdSeconds) == 20 + 44 * 4);
static_assert(offsetof(Compressor2Settings, lookaheadSetting) ==
              offsetof(Compressor2Settings, holdSeconds) - 4);
static_assert(offsetof(Compressor2Settings, common) == 248);

struct PresetCase {
    bool a, b, c, d;
    // controls
    float threshold, driveDb, attackTimeScale, releaseTimeScale, ratio, detectorLimit, gateTop;
    int mode;
    bool saturatingDetector;
    // the record's own preset-dependent values
    bool altCurve;
    float releaseLimitDb, attackLimitDb, thresholdScale, extraFloorDb, extraThresholdDb,
        attackDivisor, releaseLimitLow;
};

TEST(Compressor2SettingsTest, PresetBytesChooseTheRecordAndControlsValues) {
    const PresetCase cases[] = {
        {false, false, false, false, 8192, 0.5f, 30, 75, 1000, 2097152, 512, 0, true, false, 50,
         50, 130072, 12, 1, 1, 0.25f},
        {true, false, false, false, 32768, 0, 4, 2.5f, 1000, 2050000, 0, 5, false, true, 50, 50,
         130072, 12, 0, 1, 0.25f},
        {false, true, false, false, 21344.451f, 0, 1680, 2625, 1000, 2050000, 512, 9, false, true,
         45, 6, 130072, 10, 1, 1, 1.0f},
        {false, false, true, false, 8192, 0.5f, 30, 75, 1000, 2097152, 512, 0, true, false, 50, 50,
         130072, 12, 1, 20, 0.25f},
        {false, false, false, true, 8192, 0, 1680, 2625, 2, 2050000, 32, 9, false, true, 45, 6,
         1024, 12, 1, 1, 0.25f},
        // a then d: d overwrites what both write, the threshold stays a's.
        {true, false, false, true, 32768, 0, 1680, 2625, 2, 2050000, 32, 9, false, true, 45, 6,
         1024, 12, 0, 1, 0.25f},
    };
    for (const PresetCase& p : cases) {
        SCOPED_TRACE(testing::Message() << p.a << p.b << p.c << p.d);
        CompressorCommonSettings controls;
        Compressor2Settings r;
        r.prepare(&controls, p.a, p.b, p.c, p.d);
        r.setDefaults();
        EXPECT_FLOAT_EQ(controls.threshold, p.threshold);
        EXPECT_FLOAT_EQ(controls.driveDb, p.driveDb);
        EXPECT_FLOAT_EQ(controls.attackTimeScale, p.attackTimeScale);
        EXPECT_FLOAT_EQ(controls.releaseTimeScale, p.releaseTimeScale);
        EXPECT_FLOAT_EQ(controls.ratio, p.ratio);
        EXPECT_FLOAT_EQ(controls.detectorLimit, p.detectorLimit);
        EXPECT_FLOAT_EQ(controls.gateTop, p.gateTop);
        EXPECT_EQ(controls.mode, p.mode);
        EXPECT_EQ(controls.saturatingDetector, p.saturatingDetector);
        EXPECT_EQ(r.altCurve, p.altCurve);
        EXPECT_TRUE(r.ratioByLevel);
        EXPECT_EQ(r.unityOutputLimit, !p.b);
        EXPECT_FLOAT_EQ(r.releaseLimitDb, p.releaseLimitDb);
        EXPECT_FLOAT_EQ(r.attackLimitDb, p.attackLimitDb);
        EXPECT_FLOAT_EQ(r.thresholdScale, p.thresholdScale);
        EXPECT_FLOAT_EQ(r.extraFloorDb, p.extraFloorDb);
        EXPECT_FLOAT_EQ(r.extraThresholdDb, p.extraThresholdDb);
        EXPECT_FLOAT_EQ(r.attackDivisor, p.attackDivisor);
        EXPECT_FLOAT_EQ(r.releaseLimitLow, p.releaseLimitLow);
        // No preset selects a release-index mix (so the cores C and D never run
        // by default), a look-ahead or a hold.
        EXPECT_FLOAT_EQ(r.releaseIndexMix, 0.0f);
        EXPECT_EQ(r.lookaheadSetting, 0);
        EXPECT_FLOAT_EQ(r.holdSeconds, 100.0f);
        EXPECT_FLOAT_EQ(r.detectorBase, 0.7943282f);
        EXPECT_EQ(r.detectorKindSetting, 1u);
        EXPECT_EQ(r.curveOptionsSetting, 0u);
        EXPECT_EQ(r.attackShapeIndex, 0);
        EXPECT_EQ(r.common, &controls);
    }
}

} // namespace
