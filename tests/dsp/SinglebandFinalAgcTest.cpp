/*
 * Feeds an in-place gain block interleaved stereo sine frames and checks the level it settles at,
 * its state after a reset and its behaviour with a null engine. The fixture sets up windows with
 * zero overlap, so consecutive 4096-pair cuts of one stream go through in order. Settings are
 * filled in before the block is built from their address.
 */
#include "dsp/SinglebandFinalAgc.h"

#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kN = 4096;

std::vector<float> loudSine(int frames, float amplitude) {
    std::vector<float> s(2 * frames);
    for (int i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = amplitude * std::sin(2.0f * 3.14159265f * 330.0f * i / 44100.0f);
    return s;
}

// Reads even indices only, which is enough because loudSine writes the same value to both
// channels. An empty vector would give NaN (0/0).
float rmsLeft(const std::vector<float>& x) {
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); i += 2) sum += double(x[i]) * x[i];
    return static_cast<float>(std::sqrt(sum / (x.size() / 2)));
}

class SinglebandFinalAgcTest : public ::testing::Test {
protected:
    void SetUp() override { tf.useRealWindows(12, kN, 0, 44100.0f); }
    testsupport::ThreadFrame tf;
    SinglebandFinalAgcSettings settings;
};

TEST_F(SinglebandFinalAgcTest, RidesToItsLevelWithScaledGainsAndAResetStartsFromUnity) {
    settings.level = 20000.0f;
    settings.speedA = 0.00015f;
    settings.speedB = 0.015f;
    settings.levelWeight = 2.0f;
    SinglebandFinalAgc block(&settings);
    ASSERT_NE(block.agc, nullptr);
    EXPECT_EQ(block.agc->refScaled, 1);
    EXPECT_EQ(block.agc->softLimit, 0);
    const auto stream = loudSine(21 * kN, 28000.0f);
    std::vector<float> frame;
    for (int k = 0; k < 20; ++k) {
        frame.assign(stream.begin() + 2 * k * kN, stream.begin() + 2 * (k + 1) * kN);
        block.process(tf.buffers, tf.frame, frame.data(), kN);
    }
    // Only the twentieth frame is measured, after nineteen to settle. The target is 20000 / 3.2998
    // ≈ 6061 RMS; the input has 28000 / √2 ≈ 19799, so the gain must end near 0.31, within 1 dB.
    EXPECT_NEAR(20.0f * std::log10(rmsLeft(frame) / (20000.0f / 3.2998314f)), 0.0f, 1.0f);
    EXPECT_LT(block.agc->combinedGain[0], 0.01f); // the engine's unity is 0.01

    block.reset();
    EXPECT_EQ(block.agc->combinedGain[0], 1.0f);
    EXPECT_EQ(block.agc->refScaled, 1);
    // The first block after the reset is applied at unity at most.
    frame.assign(stream.begin(), stream.begin() + 2 * kN);
    const std::vector<float> in = frame;
    block.process(tf.buffers, tf.frame, frame.data(), kN);
    for (int i = 0; i < 2 * kN; ++i) ASSERT_LE(std::fabs(frame[i]), std::fabs(in[i]) * 1.0001f);
}

TEST_F(SinglebandFinalAgcTest, WithoutItsEngineTheBlockPassesTheAudioThroughAndCountsIt) {
    SinglebandFinalAgc block(&settings);
    delete block.agc;
    // Without this the block would keep a dangling pointer instead of a null one.
    block.agc = nullptr;
    auto frame = loudSine(kN, 30000.0f);
    const auto in = frame;
    block.process(tf.buffers, tf.frame, frame.data(), kN);
    EXPECT_EQ(frame, in);
    EXPECT_EQ(block.passThroughCount.load(), 1u);
}

} // namespace
