#include "dsp/Singleband.h"

#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

/// Window tables that make the detector hear the frame's samples unchanged
/// (frames without overlap).
struct FlatTables {
    std::vector<float> ones = std::vector<float>(Singleband::kMaxFrames, 1.0f);
};

/// Runs `frames` interleaved pairs through the block as one frame without
/// overlap and carries its end state on, as if the next frame followed.
/// (Without overlap the frame never reaches its hop, so the block itself
/// takes no snapshot.)
void runFlat(Singleband& block, std::vector<float>& samples, int frames) {
    static FlatTables t;
    block.process(0, false, t.ones.data(), t.ones.data(), t.ones.data(), samples.data(), frames);
    block.savedGain = block.gain;
    block.savedRamp = block.ramp;
}

TEST(SinglebandTest, BelowTheCeilingTheGainClimbsToTheMaximumVolumeAndHolds) {
    SinglebandSettings s;
    Singleband block(&s);
    const float peak = 32767.0f / 1.5f - 10.0f;
    float lastGain = 0.0f;
    for (int k = 0; k < 40; ++k) {
        std::vector<float> x(2 * 1024);
        for (int i = 0; i < 1024; ++i)
            x[2 * i] = x[2 * i + 1] = peak * std::sin(0.05f * (k * 1024 + i));
        runFlat(block, x, 1024);
        // The gain never falls: no step triggers the attack.
        EXPECT_GE(block.gain, lastGain);
        lastGain = block.gain;
        for (float v : x) ASSERT_LE(std::fabs(v), 32767.0f);
    }
    EXPECT_NEAR(block.gain, 1.5f, 1e-4f);
    EXPECT_EQ(block.display.level.get(), block.gain);
}

TEST(SinglebandTest, APeakAboveTheCeilingPullsTheGainDownAndRestartsTheRelease) {
    SinglebandSettings s;
    Singleband block(&s);
    block.savedGain = 1.5f;
    block.savedRamp = 1.0f;
    // One loud frame: its left step attacks, its right step (silent) releases.
    std::vector<float> x = {40000.0f, 0.0f};
    runFlat(block, x, 1);
    const float attacked = (1.0f - s.downspeed) * 1.5f + s.downspeed * 32767.0f / 40000.0f;
    const float afterLeft = 2 * s.upspeed * s.upspeed * 1.5f + (1 - 2 * s.upspeed * s.upspeed) * attacked;
    EXPECT_NEAR(x[0], 40000.0f * afterLeft, 0.01f);
    EXPECT_NEAR(block.ramp, 4 * s.upspeed, 1e-7f);


    // The ramp then grows by 2 × upspeed (0.00819) per step and reaches 1 on
    // the 123rd step counted from the attack: the left step of frame 61.
    for (const int frames : {61, 62}) {
        block.savedGain = 1.5f;
        block.savedRamp = 1.0f;
        std::vector<float> y(2 * frames, 0.0f);
        y[0] = 40000.0f;
        runFlat(block, y, frames);
        if (frames == 61)
            EXPECT_LT(block.ramp, 1.0f);
        else
            EXPECT_EQ(block.ramp, 1.0f);
    }
}

TEST(SinglebandTest, TheSnapshotAtTheHopCarriesTheStateIntoTheNextFrame) {
    SinglebandSettings s;
    Singleband block(&s);
    std::vector<float> ones(Singleband::kMaxFrames, 1.0f);
    std::vector<float> x(2 * 8, 0.0f);
    // Overlap 4 of 8: the snapshot is taken after frame index 4.
    block.process(4, false, ones.data(), ones.data(), ones.data(), x.data(), 8);
    const float afterFive = block.savedGain;
    EXPECT_GT(afterFive, 1.0f);
    EXPECT_GT(block.gain, afterFive); // three more frames kept rising
    // frames ≤ 0 leaves the samples and reloads the working state.
    std::vector<float> untouched = {123.0f, 456.0f};
    block.process(0, false, ones.data(), ones.data(), ones.data(), untouched.data(), 0);
    EXPECT_EQ(untouched[0], 123.0f);
    EXPECT_EQ(block.gain, afterFive);
    EXPECT_EQ(block.ramp, block.savedRamp);
}

TEST(SinglebandTest, KneeAndMakeUpFollowTheCompressLimit) {
    struct Case {
        float compressLimit;
        float input;
        bool attacks;
    };
    // At unity gain a knee of k × ceiling starts the attack at |x| > (1 − k) ×
    // ceiling, and the output is raised by sqrt(1 + k).
    for (const Case c : {Case{0.0f, 20000.0f, false}, Case{0.5f, 20000.0f, true},
                         Case{0.5f, 15000.0f, false}, Case{1.0f, 1.0f, true}}) {
        SCOPED_TRACE(c.compressLimit);
        SinglebandSettings s;
        s.compressLimit = c.compressLimit;
        s.maximumVolume = 1.0f;
        Singleband block(&s);
        block.savedRamp = 1.0f;
        std::vector<float> x = {c.input, c.input};
        runFlat(block, x, 1);
        EXPECT_EQ(block.ramp < 1.0f, c.attacks);
        EXPECT_NEAR(x[0], c.input * std::sqrt(1.0f + c.compressLimit) * block.gain,
                    1e-3f * (1.0f + c.input));
    }
}

TEST(SinglebandTest, TheMinimumGainHoldsTheFloorWithoutResettingTheRamp) {
    SinglebandSettings s;
    s.downspeed = 0.5f;
    Singleband block(&s);
    block.minimumGain = 1.4f;
    block.savedGain = 1.5f;
    block.savedRamp = 0.5f;
    std::vector<float> x = {1e6f, 1e6f};
    runFlat(block, x, 1);
    // Both steps hit the floor: the ramp keeps growing instead of restarting.
    EXPECT_NEAR(block.ramp, 0.5f + 4 * s.upspeed, 1e-6f);
    EXPECT_GE(block.gain, 1.4f);
}

TEST(SinglebandTest, TheDetectorHearsTheOverlapAddedStreamOfRealFrames) {
    // The framework's frames: analysis-windowed cuts of a stream, synthesis-
    // windowed and overlap-added after the chain. The detector rebuilds the
    // stream from them, so a tone whose peak × 1.5 stays 1.5 % under the
    // ceiling never attacks (the overlap-added output is the tone × 1.5),
    // while one 5 % over it does, for ordinary and heavy overlaps.
    struct Case {
        int overlap;
        float amplitude;
        bool attacks;
    };
    for (const Case c : {Case{1024, 21500.0f, false}, Case{1024, 22900.0f, true},
                         Case{3072, 21500.0f, false}, Case{3072, 22900.0f, true}}) {
        SCOPED_TRACE(testing::Message() << c.overlap << " " << c.amplitude);
        testsupport::ThreadFrame tf;
        tf.useRealWindows(12, 4096, c.overlap, 48000.0f);
        const OverlapWindows& w = *tf.windows;
        SinglebandSettings s;
        Singleband block(&s);
        const int hop = 4096 - c.overlap;
        const int blocks = 60;
        auto tone = [&](int n) { return c.amplitude * std::sin(0.0131f * n); };
        std::vector<float> out(static_cast<std::size_t>(hop) * blocks + 4096, 0.0f);
        float lowest = 2.0f;
        for (int k = 0; k < blocks; ++k) {
            std::vector<float> x(2 * 4096);
            for (int i = 0; i < 4096; ++i)
                x[2 * i] = x[2 * i + 1] = w.analysis()[i] * tone(k * hop + i);
            block.process(c.overlap, tf.frame.wideOverlap, w.synthesis(),
                          w.regularisedInverseWindow(), w.heavyOverlapWindow(), x.data(), 4096);
            for (int i = 0; i < 4096; ++i) out[k * hop + i] += w.synthesis()[i] * x[2 * i];
            if (k > blocks / 2) lowest = std::min(lowest, block.gain);
        }
        if (c.attacks) {
            EXPECT_LT(lowest, 1.499f);
        } else {
            EXPECT_NEAR(lowest, 1.5f, 1e-4f);
            float worst = 0.0f;
            for (int i = hop * (blocks - 10); i < hop * (blocks - 2); ++i)
                worst = std::max(worst, std::fabs(out[i] - 1.5f * tone(i)));
            EXPECT_LT(worst, 1e-3f * c.amplitude);
        }
    }
}

TEST(SinglebandTest, AFrameLongerThanTheStoreIsRefusedAndLeftAlone) {
    SinglebandSettings s;
    Singleband block(&s);
    std::vector<float> ones(2 * 4097, 1.0f);
    std::vector<float> x(2 * 4097, 100.0f);
    block.process(0, false, ones.data(), ones.data(), ones.data(), x.data(), 4097);
    EXPECT_EQ(block.refusedFrames.load(), 1u);
    EXPECT_EQ(x[0], 100.0f);
}

} // namespace
