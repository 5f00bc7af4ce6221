// Channel delay: exact delay across overlapping frames, channel choice, limits.
#include "dsp/ChannelDelay.h"

#include "FrameTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// The head stays at the zeros the vector starts with and draws nothing from the generator. A fixed
// seed gives the same samples on each run.
std::vector<float> noise(int n, unsigned seed, int silentHead = 0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (int i = silentHead; i < n; ++i)
        x[i] = d(rng);
    return x;
}

TEST(ChannelDelay, DelaySamplesPerRateAndCap) {
    EXPECT_EQ(ChannelDelay::delaySamples(48000.0f, 0.01f), 480);
    // The sign has no part in the length: -0.01 s at 48 kHz is still 480 samples.
    EXPECT_EQ(ChannelDelay::delaySamples(48000.0f, -0.01f), 480);
    // 192,000 * 0.1 would be 19,200 samples, so the cap of 16,383 applies.
    EXPECT_EQ(ChannelDelay::delaySamples(192000.0f, 0.1f), 16383);
    // 0.48 of a sample comes to no delay.
    EXPECT_EQ(ChannelDelay::delaySamples(48000.0f, 0.00001f), 0);
    EXPECT_EQ(ChannelDelay::delaySamples(48000.0f, 0.0f), 0);
}

// The sign of `seconds` picks the plane to delay. `overlap` must stay below `length`, because the
// test divides by their difference, the hop.
struct Case {
    float rate;
    float seconds;
    int length;
    int overlap;
};

class ChannelDelayStream : public ::testing::TestWithParam<Case> {};

TEST_P(ChannelDelayStream, DelaysOnePlaneExactlyAcrossFrames) {
    const Case tc = GetParam();
    frametest::ThreadFrame t;
    t.useRecombiningWindows(12, tc.length, tc.overlap, tc.rate);
    ChannelDelaySettings settings{1, tc.seconds};
    auto delay = std::make_unique<ChannelDelay>(&settings);
    const int d = ChannelDelay::delaySamples(tc.rate, tc.seconds);
    const int hop = tc.length - tc.overlap;
    // Enough frames for the delayed noise to come out and be compared for more than two frame
    // lengths. With d = 2,400, length 4,096 and hop 3,072: 14,688 / 3,072 + 2 = 6 frames, or
    // 18,432 samples, while the delayed noise starts at 6,496.
    const int frames = (d + 3 * tc.length) / hop + 2;
    // A silent first frame: before it the delay line holds silence.
    const std::vector<std::vector<float>> in = {noise(frames * hop + tc.length, 1, tc.length),
                                                noise(frames * hop + tc.length, 2, tc.length)};
    // One delay object serves all the frames in order, since samples held from earlier frames must
    // come out in later ones.
    const auto out = frametest::runFrames(t.frame, 2, in, frames,
                                          [&](float* planar) { delay->process(t.frame, planar); });
    // A positive time delays plane 1, a negative one plane 0.
    const int delayed = tc.seconds > 0.0f ? 1 : 0;
    for (int i = 0; i < frames * hop; ++i) {
        const float expected = i >= d ? in[delayed][i - d] : 0.0f;
        ASSERT_NEAR(out[delayed][i], expected, 1e-6f) << "sample " << i << " delay " << d;
        // The other plane must come through exactly, with no tolerance.
        ASSERT_EQ(out[1 - delayed][i], in[1 - delayed][i]) << "sample " << i;
    }
    EXPECT_EQ(delay->sampleRate, tc.rate);
}

// The delays fall below the overlap, between overlap and hop, and across several hops (16,383
// samples span more than five of 3,072). The last case has no overlap, so its hop is the whole
// frame.
INSTANTIATE_TEST_SUITE_P(Delays, ChannelDelayStream,
                         ::testing::Values(Case{48000.0f, 0.01f, 4096, 1024},  // 480 < overlap
                                           Case{48000.0f, -0.01f, 4096, 1024}, // plane 0
                                           Case{48000.0f, 0.05f, 4096, 1024},  // 2,400
                                           Case{192000.0f, 0.1f, 4096, 1024},  // capped
                                           Case{44100.0f, -0.0001f, 1024, 256},
                                           Case{48000.0f, 0.003f, 1000, 0}));

TEST(ChannelDelay, ZeroDelayLeavesTheBlockAlone) {
    frametest::ThreadFrame t;
    t.useRealWindows(12, 4096, 1024, 48000.0f);
    ChannelDelaySettings settings{1, 0.00001f};
    auto delay = std::make_unique<ChannelDelay>(&settings);
    std::vector<float> x = noise(2 * 4224, 3);
    const std::vector<float> before = x;
    delay->process(t.frame, x.data());
    EXPECT_EQ(x, before);
    // The ring position stays put too, so a zero delay skips the ring's advance.
    EXPECT_EQ(delay->delayRingPos, 0);
}

TEST(ChannelDelay, RingAdvancesByTheHop) {
    frametest::ThreadFrame t;
    t.useRealWindows(12, 4096, 1024, 48000.0f);
    ChannelDelaySettings settings{1, 0.01f};
    auto delay = std::make_unique<ChannelDelay>(&settings);
    std::vector<float> x(2 * 4224, 1.0f);
    for (int k = 1; k <= 7; ++k) {
        delay->process(t.frame, x.data());
        // The step is 4,096 - 1,024 = 3,072 whatever the delay, here 480. Seven frames add up to
        // 21,504 samples, taken modulo the ring length.
        EXPECT_EQ(delay->delayRingPos, (k * 3072) % ChannelDelay::kRingLength);
    }
}

} // namespace
