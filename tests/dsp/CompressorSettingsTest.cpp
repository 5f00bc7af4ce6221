// The first-generation compressor's records: a new parameter record, the
// defaults of the settings record and what they write into the parameter
// record by kind and direct-gain flag.
#include "dsp/CompressorSettings.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Checks the two records on their own, without running any signal through a compressor. A settings
// record is first tied by prepare to a parameter record, a kind and a direct-gain flag;
// setDefaults then fills its own fields and, when a parameter record is attached, writes that one
// too. The tests follow this path from both ends: a parameter record as constructed, a settings
// record with no parameter record, and the two joined for six pairs of kind and flag.
TEST(CompressorCommonSettingsTest, ANewRecordHasTheBandStartValuesAndATwelvePointCurve) {
    CompressorCommonSettings c;
    EXPECT_FALSE(c.enabled || c.inputOption);
    EXPECT_TRUE(c.saturatingDetector);
    EXPECT_EQ(c.i1, 2);
    EXPECT_FLOAT_EQ(c.threshold, 8192.0f);
    EXPECT_FLOAT_EQ(c.detectorLimit, 2097152.0f);
    // The OR is 0 only when none of the three flags has a bit set, so one check covers them all.
    EXPECT_EQ(c.weightingFlagB | c.weightingFlagC | c.weightingFlagD, 0);
    EXPECT_FLOAT_EQ(c.gainProduct(), 1.0f);
    EXPECT_EQ(c.weightingCurve.curveLength, 12);
    EXPECT_EQ(c.weightingCurve.curveVersion, 1);
    EXPECT_EQ(c.weightingCurve.slotFftSize[0], -1);
    EXPECT_FLOAT_EQ(c.weightingCurve.curve[100], 0.0f);
    // The pointer targets a member of the same record, so a bytewise copy would still point into
    // the source record.
    EXPECT_EQ(c.weightingCurve.bandSettings, &c.weightingCurve.defaultSettings);
}

// The four weighting bytes sit where the float they replace sat.
static_assert(offsetof(CompressorCommonSettings, weightingFlagA) ==
              offsetof(CompressorCommonSettings, channelLink) + sizeof(float));
// With the assertion above, this puts detectorLimit four bytes after the first flag. Widening a
// flag or adding a fifth byte between them stops the build.
static_assert(offsetof(CompressorCommonSettings, detectorLimit) ==
              offsetof(CompressorCommonSettings, weightingFlagA) + 4);

TEST(CompressorSettingsTest, TheDefaultsLandInTheNamedFields) {
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct);
        CompressorSettings r;
        // The null record makes setDefaults run with nowhere to write parameters; only the
        // settings' own fields are checked.
        r.prepare(nullptr, direct ? -1 : 0, direct);
        // A value other than 25, so the check below proves that setDefaults assigns the field.
        r.releaseHoldMs = 1.0f;
        r.setDefaults();
        EXPECT_FLOAT_EQ(r.releaseHoldMs, 25.0f);
        EXPECT_FLOAT_EQ(r.dynamicRise, 1.0f);
        EXPECT_FLOAT_EQ(r.constantTo1, 0.0f);
        EXPECT_FALSE(r.fastAttackOn);
        EXPECT_FLOAT_EQ(r.fastAttackRatio, 2.0f);
        EXPECT_FLOAT_EQ(r.fastAttackMs, 1.5f);
        EXPECT_FLOAT_EQ(r.fastReleaseSpeedup, 1.0f);
        EXPECT_FLOAT_EQ(r.fastMinimumDrop, 4.0f);
        // Among the values checked here, only the look-ahead and directGain itself change with the
        // flag.
        EXPECT_FLOAT_EQ(r.lookaheadMs, direct ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ(r.attackGamma, 1.0f);
        EXPECT_FLOAT_EQ(r.releaseGamma, 1.0f);
        EXPECT_FLOAT_EQ(r.upTravelFactor, 0.0f);
        EXPECT_FLOAT_EQ(r.limiterAttackDistortion, 0.03f);
        EXPECT_FLOAT_EQ(r.rmsBlockSizeMs, 10.0f);
        EXPECT_FLOAT_EQ(r.peakSmoothingMs, 1.5678f);
        EXPECT_FLOAT_EQ(r.peakBassHz, 160.0f);
        EXPECT_EQ(r.peakBassPow, 3);
        EXPECT_FLOAT_EQ(r.clipReleaseMs, 70.0f);
        EXPECT_FLOAT_EQ(r.continuousRelease, 0.0f);
        EXPECT_FLOAT_EQ(r.attackSpeed, 1.0f);
        EXPECT_FLOAT_EQ(r.holdTimeScale, 1.0f);
        EXPECT_TRUE(r.slewLimitOn);
        EXPECT_EQ(r.directGain, direct);
        EXPECT_FLOAT_EQ(r.steadinessOffset, 0.0f);
        EXPECT_FLOAT_EQ(r.directGainDepth, 1.0f);
        EXPECT_FLOAT_EQ(r.riseOffset, 0.5f);
        EXPECT_FLOAT_EQ(r.windowSeconds, 0.0166f);
        EXPECT_FLOAT_EQ(r.spreadFactor, 2.0f);
        EXPECT_FLOAT_EQ(r.backwardSlopeDb, 1.0f);
        EXPECT_FLOAT_EQ(r.forwardSlopeDb, 0.05f);
        EXPECT_FLOAT_EQ(r.baseReduction, 0.1f);
    }
}

TEST(CompressorSettingsTest, KindAndDirectGainChooseTheParameterRecordValues) {
    struct Case {
        int kind;
        bool direct;
        float threshold, releaseTimeScale, detectorMix, ratio, channelLink, detectorLimit;
        int mode;
    };
    // The two rows of kind 2 isolate the flag: setting it moves detectorMix from 1 to 0,
    // channelLink from 0 to 0.5 and mode from 0 to 1. Kind 3 keeps link and mode at 0 although its
    // flag is set.
    const Case cases[] = {
        {0, false, 16384, 250, 1, 6, 0, 2097152, 0}, {1, false, 1.5f, 50, 0, 3, 0, 2097152, 0},
        {2, false, 8192, 250, 1, 3, 0, 2097152, 0},  {2, true, 8192, 250, 0, 3, 0.5f, 2097152, 1},
        {3, true, 16384, 250, 0, 1, 0, 24525, 0},    {-1, true, 16384, 250, 0, 3, 0.5f, 2097152, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << c.direct);
        CompressorCommonSettings common;
        // Differs from the expected 1, so a setDefaults that skipped this field would fail.
        common.outputTrimA = 3.0f;
        CompressorSettings r;
        r.prepare(&common, c.kind, c.direct);
        r.setDefaults();
        EXPECT_FLOAT_EQ(common.outputTrimA, 1.0f);
        EXPECT_FLOAT_EQ(common.threshold, c.threshold);
        EXPECT_FLOAT_EQ(common.driveDb, 1.0f);
        EXPECT_FLOAT_EQ(common.attackTimeScale, 4.0f);
        EXPECT_FLOAT_EQ(common.releaseTimeScale, c.releaseTimeScale);
        EXPECT_FLOAT_EQ(common.detectorMix, c.detectorMix);
        EXPECT_FLOAT_EQ(common.ratio, c.ratio);
        EXPECT_FLOAT_EQ(common.channelLink, c.channelLink);
        EXPECT_FLOAT_EQ(common.detectorLimit, c.detectorLimit);
        EXPECT_EQ(common.mode, c.mode);
        EXPECT_EQ(r.instanceKind, c.kind);
        // The settings keep the caller's address, so the parameter record has to outlive them;
        // here it is declared first and destroyed last.
        EXPECT_EQ(r.params, &common);
    }
}

} // namespace
