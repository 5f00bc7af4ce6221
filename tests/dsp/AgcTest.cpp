#include "dsp/Agc.h"
#include "dsp/VectorPaths.h"

#include "DspTestSupport.h"

#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kN = 4096;

/// A stereo sine stream whose amplitude follows `amplitudeAt(frame)`.
template <class F> std::vector<float> sineStream(int frames, float hz, F amplitudeAt) {
    std::vector<float> s(2 * frames);
    for (int i = 0; i < frames; ++i) {
        const float v = amplitudeAt(i) * std::sin(2.0f * 3.14159265f * hz * i / kRate);
        s[2 * i] = v;
        s[2 * i + 1] = 0.8f * v;
    }
    return s;
}

float rms(const float* x, int frames, int channel) {
    double sum = 0.0;
    for (int i = 0; i < frames; ++i) sum += double(x[2 * i + channel]) * x[2 * i + channel];
    return static_cast<float>(std::sqrt(sum / frames));
}

float db(float ratio) { return 20.0f * std::log10(ratio); }

class AgcTest : public ::testing::Test {
protected:
    // Consecutive blocks without overlap: the analysis windows are then all 1,
    // so the measured level is the signal's own.
    void SetUp() override { tf.useRealWindows(12, kN, 0, kRate); }

    /// Runs block k of `stream` through the engine in place.
    void runBlock(const std::vector<float>& stream, int k, bool interpolate = false,
                  float factor = 0.0f) {
        block.assign(stream.begin() + 2 * k * kN, stream.begin() + 2 * (k + 1) * kN);
        agc.process(tf.buffers, tf.frame, block.data(), block.data(), block.data(), kN,
                    interpolate, factor);
    }

    /// The owner settings of a plain one-stage rider.
    void plainRider() {
        agc.softLimit = 0;
        agc.linkMix = 1.0f;
        agc.levelWeight[0] = agc.levelWeight[1] = 2.0f;
        agc.maxGainDb = 0.0f;
        agc.secondGainOn = 0;
    }

    testsupport::ThreadFrame tf;
    Agc agc;
    std::vector<float> block;
};

TEST_F(AgcTest, LoudSineConvergesToTheTargetLevel) {
    plainRider();
    const float target = agc.levelScale[0] / 3.2998314f;
    const auto stream = sineStream(40 * kN, 440.0f, [](int) { return 25000.0f; });
    for (int k = 0; k < 30; ++k) runBlock(stream, k);
    EXPECT_NEAR(db(rms(block.data(), kN, 0) / target), 0.0f, 1.0f);
    EXPECT_NEAR(db(rms(block.data(), kN, 1) / target), 0.0f, 1.0f);
}

TEST_F(AgcTest, LevelStepsOfTwentyDecibelsAreRiddenBackTowardsTheTarget) {
    plainRider();
    agc.speedA = 0.003f; // a fast rise, so that the step down is ridden back within the test
    const float target = agc.levelScale[0] / 3.2998314f;
    const auto stream = sineStream(201 * kN, 300.0f, [&](int i) {
        const int k = i / kN;
        return k < 40 || k >= 120 ? 3000.0f : 30000.0f; // up 20 dB, then down again
    });
    float previousGain = 0.0f;
    for (int k = 0; k < 200; ++k) {
        runBlock(stream, k);
        const float gain = agc.appliedGain[0];
        EXPECT_LE(gain, 1.0f) << "block " << k;
        if (k == 40 + 6) { // the loud part: pulled down to the target within a few blocks
            EXPECT_NEAR(db(rms(block.data(), kN, 0) / target), 0.0f, 1.0f);
        }
        if (k > 122 && k < 200) { // the quiet part again: the gain only rises
            EXPECT_GE(gain, previousGain * 0.999f) << "block " << k;
        }
        previousGain = gain;
    }
    EXPECT_NEAR(agc.appliedGain[0], 1.0f, 0.01f); // back at unity, the most it may give
}

TEST_F(AgcTest, AQuietInputIsNeverRaisedBeyondTheHoldWindow) {
    struct Case {
        float maxGainDb;
        bool midSideA;
        float limit;
    } cases[] = {{0.0f, false, 1.0f}, {6.0f, false, 1.9953f}, {6.0f, true, 0.5f * 1.9953f}};
    for (const Case& c : cases) {
        Agc engine;
        engine.maxGainDb = c.maxGainDb;
        engine.midSideA = c.midSideA;
        engine.speedA = 0.01f;
        // A gain carried from earlier blocks far above the window.
        engine.appliedGain[0] = engine.appliedGain[1] = 4.0f;
        const auto stream = sineStream(21 * kN, 1000.0f, [](int) { return 50.0f; });
        float peak = 0.0f;
        for (int k = 0; k < 20; ++k) {
            std::vector<float> in(stream.begin() + 2 * k * kN, stream.begin() + 2 * (k + 1) * kN);
            std::vector<float> out(2 * kN);
            engine.process(tf.buffers, tf.frame, in.data(), in.data(), out.data(), kN);
            for (int i = 0; i < 2 * kN; ++i)
                if (std::fabs(in[i]) > 1.0f) peak = std::max(peak, out[i] / in[i]);
        }
        EXPECT_LE(peak, c.limit * 1.0001f) << c.maxGainDb << " dB, mid/side " << c.midSideA;
        EXPECT_GT(peak, 0.999f * c.limit) << c.maxGainDb << " dB, mid/side " << c.midSideA;
    }
}

TEST_F(AgcTest, ABlendFactorOfOneGivesUnityGainInBothBlends) {
    const auto stream = sineStream(4 * kN, 200.0f, [](int) { return 30000.0f; });
    for (bool interpolate : {false, true}) {
        Agc engine;
        std::vector<float> out(2 * kN);
        for (int k = 0; k < 3; ++k) {
            const float* in = stream.data() + 2 * k * kN;
            engine.process(tf.buffers, tf.frame, in, in, out.data(), kN, interpolate, 1.0f);
            for (int i = 0; i < 2 * kN; ++i) ASSERT_EQ(out[i], in[i]) << interpolate << " " << i;
        }
        EXPECT_LT(engine.combinedGain[0], 0.9f); // the engine itself did ride the level
    }
}

TEST_F(AgcTest, SubBlocksRunWithinTheirIndexesAndRestoreTheStateBeforeTheOverlap) {
    struct Case {
        int subBlockLength;
        int overlap;
        int lastIndex;     ///< index of the last sub-block run
        int carriedIndex;  ///< the sub-block whose end state is carried to the next block
    } cases[] = {
        {1024, 2048, 6, 3}, // the snapshot before p = 2,048 (the first above 4,096 − 128 − 2,048)
        {1024, 0, 6, 6},    // no overlap: the last sub-block's state carries
        {256, 2048, 14, 7}, // too short for the arrays: raised to 512, fifteen sub-blocks
    };
    for (const Case& c : cases) {
        testsupport::ThreadFrame frame;
        frame.useRealWindows(12, kN, c.overlap, kRate);
        Agc engine;
        engine.subBlockLength = c.subBlockLength;
        for (auto& pair : engine.gainLogCombined) pair[0] = pair[1] = -1.0f;
        const auto stream = sineStream(kN, 700.0f, [](int i) { return i < 2000 ? 500.0f : 30000.0f; });
        std::vector<float> out(2 * kN);
        engine.process(frame.buffers, frame.frame, stream.data(), stream.data(), out.data(), kN);
        for (int j = 0; j < Agc::kSubBlocks; ++j) {
            if (j <= c.lastIndex) {
                EXPECT_GT(engine.gainLogCombined[j][0], 0.0f) << c.subBlockLength << " index " << j;
            } else {
                EXPECT_EQ(engine.gainLogCombined[j][0], -1.0f) << c.subBlockLength << " index " << j;
            }
        }
        EXPECT_EQ(engine.combinedGain[0], engine.gainLogCombined[c.carriedIndex][0])
            << c.subBlockLength << " overlap " << c.overlap;
        EXPECT_EQ(engine.currentGain[1], engine.gainLogA[c.carriedIndex][1])
            << c.subBlockLength << " overlap " << c.overlap;
    }
}

TEST_F(AgcTest, BrokenGainStateIsRepairedAndSilenceKeepsEveryDetectorFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int detector = 0; detector < 3; ++detector) {
        Agc engine;
        engine.linkedDetector = detector == 1;
        engine.midSideB = detector == 2;
        engine.currentGain[0] = nan;
        engine.currentGain[3] = inf;
        engine.combinedGain[1] = -inf;
        engine.secondMix[0] = nan;
        engine.secondGainOn = 1;
        std::vector<float> silence(2 * kN, 0.0f), out(2 * kN, 5.0f);
        engine.process(tf.buffers, tf.frame, silence.data(), silence.data(), out.data(), kN);
        for (float g : engine.currentGain) EXPECT_TRUE(std::isfinite(g)) << detector;
        for (float g : engine.combinedGain) EXPECT_TRUE(std::isfinite(g)) << detector;
        for (float v : out) ASSERT_EQ(v, 0.0f) << detector;
        if (detector == 2) { // mid/side silence measures 0, not the 1.0 the power sums start at
            EXPECT_EQ(engine.levelRecords[0][0], 0.0f);
        }
    }
}

TEST_F(AgcTest, ANullDestinationOnlyAnalysesAndSmoothes) {
    const auto stream = sineStream(2 * kN, 500.0f, [](int) { return 30000.0f; });
    agc.outputLevel[0] = 0.25f;
    agc.process(tf.buffers, tf.frame, stream.data(), stream.data(), nullptr, kN);
    EXPECT_LT(agc.combinedGain[0], 1.0f); // the gains moved
    EXPECT_EQ(agc.outputLevel[0], 0.25f); // nothing was applied
}

TEST_F(AgcTest, AFallLeavesTheReleaseToStartSlowlyAndOnlyTheNextAnalysisMayRaiseItsRate) {
    const auto loud = sineStream(kN, 500.0f, [](int) { return 30000.0f; });
    std::vector<float> out(2 * kN);
    agc.speedA = 0.00005f; // without overlap the speed per frame is doubled: 0.0001
    agc.process(tf.buffers, tf.frame, loud.data(), loud.data(), out.data(), kN);
    EXPECT_EQ(agc.releaseProgress[0], 0.0f);
    EXPECT_EQ(agc.releaseRate[0], 2.0f);
    EXPECT_EQ(agc.releaseCount[0], 1);
    // A block 3 dB quieter rises (its level trend stays below 1.5, so the
    // rate stays 2): 2,048 release steps of 2 x speed.
    const auto quiet = sineStream(kN, 500.0f, [](int) { return 21200.0f; });
    agc.process(tf.buffers, tf.frame, quiet.data(), quiet.data(), out.data(), kN);
    EXPECT_NEAR(agc.releaseProgress[0], 0.4096f, 1e-4f);
    EXPECT_EQ(agc.releaseCount[0], 0);
}

// The gate: below its reference the block's level (3.3 times its RMS, the
// louder channel) slows the rise in proportion, the release's progress as
// well as its steps, so a level a quarter of the reference rises far less
// than an ungated one; a level above the reference, or no reference, leaves
// the rise alone.
TEST_F(AgcTest, TheGateSlowsTheRiseInProportionToTheLevelBelowItsReference) {
    const auto loud = sineStream(kN, 500.0f, [](int) { return 30000.0f; });
    const auto quiet = sineStream(kN, 500.0f, [](int) { return 21200.0f; });
    const float level = 3.2998314f * rms(quiet.data(), kN, 0); // the louder (left) channel
    struct Case {
        float reference, factor;
    } cases[] = {{0.0f, 1.0f}, {0.5f * level, 1.0f}, {4.0f * level, 0.25f}};
    float gainAfter[3] = {};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(cases[c].reference);
        Agc engine;
        engine.speedA = 0.00005f; // 0.0001 per frame without overlap
        engine.speedLevelRef = cases[c].reference;
        std::vector<float> out(2 * kN);
        engine.process(tf.buffers, tf.frame, loud.data(), loud.data(), out.data(), kN);
        ASSERT_EQ(engine.releaseProgress[0], 0.0f); // it fell
        engine.process(tf.buffers, tf.frame, quiet.data(), quiet.data(), out.data(), kN);
        EXPECT_NEAR(engine.speedLevelFactor, cases[c].factor, 1e-3f);
        // 2,048 release steps of 2 x 0.0001 x the factor.
        EXPECT_NEAR(engine.releaseProgress[0], 0.4096f * cases[c].factor, 2e-4f);
        const float fallen = engine.combinedGain[0];
        for (int k = 0; k < 4; ++k)
            engine.process(tf.buffers, tf.frame, quiet.data(), quiet.data(), out.data(), kN);
        gainAfter[c] = engine.combinedGain[0] / fallen;
        EXPECT_GT(gainAfter[c], 1.0f); // it rises
    }
    EXPECT_FLOAT_EQ(gainAfter[1], gainAfter[0]);
    // Over the same blocks the gated gain rises less than half as far.
    EXPECT_LT(db(gainAfter[2]), 0.5f * db(gainAfter[0]));
}

} // namespace

namespace {

// The vector application loop against the plain one: the same blocks through
// two engines, one on each path, give the same samples bit for bit, for every
// blend, with the channels linked or not, whole or in sub-blocks.
TEST_F(AgcTest, TheVectorLoopsGiveThePlainLoopsResultsBitForBit) {
    struct Case {
        bool linked, interpolate;
        float factor;
        int subBlock;
        float maxGainDb; // 0: the applied gain is the computed one
        int frames;      // not a multiple of four: the vector loop's frames left over
        bool nan;        // a NaN sample in the third block breaks the gains for a while
        int overlap = 0; // the level sums cross-fade the previous block over it
    };
    const Case cases[] = {
        {false, false, 0.0f, 4096, 12.0f, kN, false}, {true, false, 0.0f, 4096, 12.0f, kN, false},
        {false, true, 0.3f, 4096, 12.0f, kN, false},  {true, true, 0.3f, 4096, 12.0f, kN, false},
        {false, false, 0.3f, 4096, 12.0f, kN, false}, {true, false, 0.3f, 1024, 12.0f, kN, false},
        {false, false, 0.0f, 512, 12.0f, kN, false},  {true, true, 0.6f, 512, 12.0f, kN, false},
        {false, false, 0.0f, 4096, 0.0f, kN, false},  {true, true, 0.3f, 512, 0.0f, kN, false},
        {false, false, 0.0f, 4096, 12.0f, kN - 3, false}, {true, false, 0.0f, 4096, 0.0f, kN - 1, false},
        {false, false, 0.0f, 1024, 12.0f, kN, true},  {true, false, 0.3f, 4096, 12.0f, kN, true},
        {false, false, 0.0f, 4096, 0.0f, kN, false, 2048}, {true, false, 0.0f, 1024, 12.0f, kN - 3, false, 1029},
    };
    // Level steps of 20 dB both ways, and a right channel of its own.
    auto stream = sineStream(6 * kN, 300.0f, [](int i) { return i / kN % 2 ? 30000.0f : 3000.0f; });
    for (int i = 0; i < 6 * kN; ++i) stream[2 * i + 1] *= i / (kN / 2) % 3 == 0 ? 0.1f : 1.0f;
    initialiseVectorPaths(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "linked " << c.linked << " interpolate " << c.interpolate
                                        << " factor " << c.factor << " sub-block " << c.subBlock
                                        << " window " << c.maxGainDb << " frames " << c.frames
                                        << " nan " << c.nan << " overlap " << c.overlap);
        testsupport::ThreadFrame overlapped;
        overlapped.useRealWindows(12, kN, c.overlap, kRate);
        // Plain, SSE2 and (where the processor has it) AVX2.
        const int paths = dsptest::Avx2PathScope::available() ? 3 : 2;
        Agc engines[3];
        std::vector<float> out[3];
        for (int path = 0; path < paths; ++path) {
            Agc& e = engines[path];
            e.linkPaths = c.linked ? 1 : 0;
            e.subBlockLength = c.subBlock;
            e.maxGainDb = c.maxGainDb;
            applyVectorSetting(path >= 1);
            const dsptest::Avx2PathScope avx2(path == 2);
            for (int k = 0; k < 6; ++k) {
                std::vector<float> in(stream.begin() + 2 * k * kN, stream.begin() + 2 * (k + 1) * kN);
                if (c.nan && k == 2) in[2 * 1000] = std::numeric_limits<float>::quiet_NaN();
                std::vector<float> o(2 * kN, 0.0f);
                e.process(overlapped.buffers, overlapped.frame, in.data(), in.data(), o.data(), c.frames,
                          c.interpolate, c.factor);
                out[path].insert(out[path].end(), o.begin(), o.end());
            }
        }
        applyVectorSetting(true);
        for (int path = 1; path < paths; ++path) {
            SCOPED_TRACE(path == 1 ? "SSE2" : "AVX2");
            ASSERT_EQ(out[0].size(), out[path].size());
            EXPECT_EQ(std::memcmp(out[0].data(), out[path].data(), sizeof(float) * out[0].size()), 0);
            EXPECT_EQ(engines[0].appliedGain[0], engines[path].appliedGain[0]);
            EXPECT_EQ(engines[0].appliedToComputed[1], engines[path].appliedToComputed[1]);
            EXPECT_EQ(engines[0].outputLevel[1], engines[path].outputLevel[1]);
            EXPECT_EQ(engines[0].blockLevel[0], engines[path].blockLevel[0]);
            EXPECT_LT(engines[path].combinedGain[0], 1.0f) << "the engine rode the level";
        }
    }
}

} // namespace
