// The second-generation compressor's object and block preparation: start
// state, scratch buffers, change detection, rate choice, detector weighting
// and the derived tables of every preset.
#include "dsp/Compressor2.h"
#include "Compressor2TestSupport.h"

#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Checks what a compressor holds after construction and after one block has been prepared, without
// running any gain processing. Each test builds its own Fixture, sets fields of its controls,
// settings or compressor, then calls prepare(), which claims scratch buffers and derives rates,
// weights and curve tables. releaseScratch() must follow a successful prepare() so the pool
// regains its buffers. The derived tables live in the compressor itself, not in the scratch, so
// most checks read them after the release.
struct PoolDeleter {
    void operator()(ScratchPool* p) const { ScratchPool::destroy(p); }
};

using compressor2test::buffersInUse;

/// A compressor on a record with the defaults of the given presets, and a
/// 4,096-sample frame at 48 kHz with a quarter overlap on its own pool.
struct Fixture {
    explicit Fixture(bool a = false, bool b = false, bool c = false, bool d = false,
                     int points = 128) {
        settings.prepare(&controls, a, b, c, d);
        settings.setDefaults();
        compressor = std::make_unique<Compressor2>(&settings, 0, points);
        pool.reset(ScratchPool::create());
        // 1,024 of 4,096 samples is the quarter overlap; the rate test below expects the hop at
        // the difference, 3,072.
        frame.setGeometry(12, 4096, 1024, 0.5f, 48000.0f);
        // The frame only borrows the pool; the unique_ptr member owns it.
        frame.pool = pool.get();
    }
    bool prepare() { return compressor->prepareBlock(nullptr, frame); }

    // The settings work on the address of `controls` and the compressor on that of `settings`, so
    // tests can change either after construction and the next prepare() sees it. Members are
    // destroyed in reverse order, so both outlive the compressor; keep this order, and don't move
    // a Fixture.
    CompressorCommonSettings controls;
    Compressor2Settings settings;
    std::unique_ptr<Compressor2> compressor;
    std::unique_ptr<ScratchPool, PoolDeleter> pool;
    OverlapFrame frame;
};

TEST(Compressor2Test, ConstructionClampsTheCurvePointsAndStartsFromTheResetState) {
    // 600 points are held at 512, while 64 below passes through unchanged.
    Fixture big(false, false, false, false, 600);
    EXPECT_EQ(big.compressor->curvePoints, 512);
    Fixture small(false, false, false, false, 64);
    EXPECT_EQ(small.compressor->curvePoints, 64);
    // Read before any prepareBlock, so these are the constructor's own values.
    const Compressor2& c = *small.compressor;
    for (int b = 0; b < Compressor2::kSlots; ++b) {
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_FLOAT_EQ(c.levelAtHop[b][ch], 4096.0f);
            EXPECT_FLOAT_EQ(c.releaseEnableAtHop[b][ch], 1.0f);
            EXPECT_FLOAT_EQ(c.hopState[b][ch].gateLevel, 1.0f);
            EXPECT_FLOAT_EQ(c.hopState[b][ch].levelVelocity, 0.0f);
            EXPECT_FLOAT_EQ(c.hopState[b][ch].idleBlend, 1.0f);
        }
    }
    EXPECT_FLOAT_EQ(c.threshold, 8192.0f);
    EXPECT_FLOAT_EQ(c.appliedGain, 1.0f);
    EXPECT_FLOAT_EQ(Compressor2::defaultReleaseControl()[Audio::kPlaneFloats - 1], 1.0f);
}

TEST(Compressor2Test, ABlockClaimsNineBuffersAndReleaseGivesThemAllBack) {
    Fixture f;
    ASSERT_TRUE(f.prepare());
    EXPECT_EQ(buffersInUse(*f.pool), 9);
    EXPECT_NE(f.compressor->bandGainBuffer[1], nullptr);
    f.compressor->releaseScratch();
    EXPECT_EQ(buffersInUse(*f.pool), 0);
    // Releasing must also clear the pointers, or a later read would reach a buffer the pool may
    // have handed to someone else.
    EXPECT_EQ(f.compressor->detectorBuffer, nullptr);
    EXPECT_EQ(f.compressor->bandGainBuffer[0], nullptr);

    // A pool with only four free buffers: the block is refused and keeps none.
    for (int i = 0; i < ScratchPool::kBufferCount - 4; ++i) {
        // The result is dropped on purpose: these claims only starve the pool, which was empty of
        // claims after the release above. Four free buffers can't cover the nine a block takes.
        claim_ss(f.pool.get());
    }
    EXPECT_FALSE(f.prepare());
    // An unchanged count shows that buffers claimed before the refusal went back.
    EXPECT_EQ(buffersInUse(*f.pool), ScratchPool::kBufferCount - 4);
    EXPECT_EQ(f.compressor->detectorBuffer, nullptr);
}

TEST(Compressor2Test, OnlyAChangedInputRecomputesTheDerivedParameters) {
    Fixture f(true);
    ASSERT_TRUE(f.prepare());
    f.compressor->releaseScratch();
    // The value from a first, full computation, kept as the reference for the loop below.
    const float term = f.settings.principalAttackTerm;
    // The principal slot's terms are written back only when the block
    // recomputes, which makes them a witness of the recomputation.
    f.settings.principalAttackTerm = -1.0f;
    // Same inputs as the block before, so the marker -1 must survive.
    ASSERT_TRUE(f.prepare());
    f.compressor->releaseScratch();
    EXPECT_FLOAT_EQ(f.settings.principalAttackTerm, -1.0f);
    // A weighting curve's versions alone change nothing while the curve is off.
    f.controls.weightingCurve.curveVersion += 1;
    ASSERT_TRUE(f.prepare());
    f.compressor->releaseScratch();
    EXPECT_FLOAT_EQ(f.settings.principalAttackTerm, -1.0f);
    // The changes add up, but each round differs from the previous block in one input only.
    // Comparing with the original `term` works because the attack term depends on none of the
    // three.
    for (int change = 0; change < 3; ++change) {
        f.settings.principalAttackTerm = -1.0f;
        if (change == 0)
            f.controls.threshold *= 2.0f;
        if (change == 1)
            f.settings.kneeDb += 1.0f;
        if (change == 2)
            f.compressor->inputScale = 2.0f;
        ASSERT_TRUE(f.prepare());
        f.compressor->releaseScratch();
        EXPECT_FLOAT_EQ(f.settings.principalAttackTerm, term) << change;
    }
}

TEST(Compressor2Test, ModeAndSettingsChooseTheDetectorRate) {
    struct Case {
        int mode;
        bool allowReduced;
        int lookahead;
        bool ownerDrive, keepFull;
        bool reduced;
    };
    // Mode 7 reduces the rate with or without permission, mode 1 only with it, and modes 10 and 0
    // not even then. Mode 0 does reduce with look-ahead 2 and the owner's drive, unless the full
    // rate is kept.
    const Case cases[] = {
        {7, false, 0, false, false, true}, {7, true, 0, false, false, true},
        {1, true, 0, false, false, true},  {9, true, 0, false, false, true},
        {1, false, 0, false, false, false}, {10, true, 0, false, false, false},
        {0, true, 0, false, false, false}, {0, false, 2, true, false, true},
        {0, false, 2, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Fixture f;
        f.controls.mode = c.mode;
        f.settings.allowReducedRate = c.allowReduced;
        f.settings.lookaheadSetting = c.lookahead;
        f.settings.useOwnerDrive = c.ownerDrive;
        f.settings.keepFullRate = c.keepFull;
        ASSERT_TRUE(f.prepare());
        f.compressor->releaseScratch();
        EXPECT_EQ(f.compressor->reducedRate, c.reduced);
        EXPECT_EQ(f.compressor->rateFactor, c.reduced ? 16 : 1);
        // Reduced by 16, the hop moves from 3,072 to 3,072 >> 4 = 192.
        EXPECT_EQ(f.compressor->hopPosition, (4096 - 1024) >> (c.reduced ? 4 : 0));
    }
}

TEST(Compressor2Test, LoudnessWeightingShapesTheDetectorBins) {
    Fixture f;
    f.controls.weightingFlagA = 1;
    ASSERT_TRUE(f.prepare());
    f.compressor->releaseScratch();
    const float binHz = 48000.0f / 4096.0f;
    // The cast rounds down to a bin of 11.71875 Hz. 5,010 Hz gives bin 427 at about 5,004 Hz,
    // still above the 5 kHz corner, whereas 5,000 Hz would give bin 426 at about 4,992 Hz, below
    // it.
    auto weightAt = [&](float hz) { return f.compressor->binWeight[static_cast<int>(hz / binHz)]; };
    EXPECT_NEAR(f.compressor->binWeight[0], 0.175f, 1e-6f);
    for (float hz : {310.0f, 400.0f, 495.0f}) {
        EXPECT_NEAR(weightAt(hz), 1.0f, 1e-6f) << hz;
    }
    for (float hz : {5010.0f, 12000.0f, 23990.0f}) {
        EXPECT_NEAR(weightAt(hz), 1.5849f, 1e-6f) << hz;
    }
    // Between 500 Hz and 5 kHz the presence shape rises.
    EXPECT_GT(weightAt(3000.0f), weightAt(1000.0f));
    EXPECT_GT(weightAt(1000.0f), 1.0f);
}

TEST(Compressor2Test, EveryPresetPreparesFiniteTablesThatKeepTheCurveInside) {
    // No flag, then each of the four flags alone; combinations aren't covered.
    const bool presets[][4] = {{false, false, false, false}, {true, false, false, false},
                               {false, true, false, false},  {false, false, true, false},
                               {false, false, false, true}};
    for (const auto& p : presets) {
        for (int mode : {0, 1, 5, 6, 7, 9, 10}) {
            SCOPED_TRACE(testing::Message() << p[0] << p[1] << p[2] << p[3] << " mode " << mode);
            Fixture f(p[0], p[1], p[2], p[3]);
            f.controls.mode = mode;
            f.settings.releaseIndexMix = 0.5f;
            ASSERT_TRUE(f.prepare());
            f.compressor->releaseScratch();
            const Compressor2& c = *f.compressor;
            const int slots = c.subBandCount + c.extraBandCount;
            ASSERT_GE(slots, 1);
            for (int b = 0; b < slots; ++b) {
                EXPECT_GT(c.levelFloor[b], 0.0f);
                // Every level at or above the floor reads inside the curve tables.
                EXPECT_LE(c.curveIndexScale[b] / c.levelFloor[b], 4.0f * c.curvePointsF + 1e-3f);
                EXPECT_GE(c.gainWindow[b], 1.0f);
                for (float v : {c.attackRate[b], c.releaseRate[b], c.releaseRate2[b],
                                c.attackVelocityDecay[b], c.releaseDecayBase[b],
                                c.gateSmoothing[b], c.peakRelease[b], c.releaseCurveGain[b]}) {
                    EXPECT_TRUE(std::isfinite(v));
                }
                for (int i = 0; i < Compressor2::kReleaseTableEntries; ++i) {
                    ASSERT_TRUE(std::isfinite(c.releaseFactorTable[b][i])) << i;
                }
                // Inclusive bound: the log table has one entry more than its count.
                for (int i = 0; i <= Compressor2::kLogTableEntries; ++i) {
                    ASSERT_TRUE(std::isfinite(c.bandLogTable[b][i])) << i;
                }
            }
            // Runs to 513 for 128 points, one past the largest index, so that entry's upper
            // neighbour is checked too. A failed ASSERT ends the whole test, including the presets
            // still to come.
            for (int j = 0; j <= 4 * c.curvePoints + 1; ++j) {
                ASSERT_TRUE(std::isfinite(c.staticCurve[j]) && c.staticCurve[j] > 0.0f) << j;
                ASSERT_LE(c.detectorCurve[j], 1.0f + 1e-6f) << j;
            }
            EXPECT_TRUE(std::isfinite(c.threshold) && c.threshold > 0.0f);
            EXPECT_TRUE(std::isfinite(c.outputGain));
        }
    }
}

TEST(Compressor2Test, AFlatCurveGivesUnityGainsAndAnIndexBeyondTheFactorTableReadsItsEnd) {
    Fixture f;
    // Ratio 1 with no gain range leaves nothing to compress, so each entry of the static curve
    // must be 1.
    f.controls.ratio = 1.0f;
    f.controls.gainRangeDb = 0.0f;
    f.settings.attackShapeIndex = 9;
    ASSERT_TRUE(f.prepare());
    f.compressor->releaseScratch();
    for (int j = 0; j <= 4 * f.compressor->curvePoints + 1; ++j) {
        ASSERT_NEAR(f.compressor->staticCurve[j], 1.0f, 1e-5f) << j;
    }
    // Only finiteness is checked for shape index 9, not which factor was used.
    EXPECT_TRUE(std::isfinite(f.compressor->attackRate[0]));
}

} // namespace
