/*
 * Drives the bass and de-esser gain blocks with stereo two-tone frames and checks what comes out
 * of each. Both work on the buffers and windows of one ThreadFrame, which use() sets up before a
 * test builds its frames. The bass block writes its result over the frame it is given, while the
 * de-esser takes a pointer to a pool buffer and may swap it for another. The tests cover unity
 * gain, a gain that acts on one band only, and an empty pool.
 */
#include "dsp/AgcBass.h"
#include "dsp/AgcDeesser.h"

#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;

/// Two stereo sines (the right channel at 0.7 of the left).
std::vector<float> twoTones(int frames, float hzA, float ampA, float hzB, float ampB) {
    std::vector<float> s(2 * frames);
    for (int i = 0; i < frames; ++i) {
        const float v = ampA * std::sin(2.0f * 3.14159265f * hzA * i / kRate) +
                        ampB * std::sin(2.0f * 3.14159265f * hzB * i / kRate);
        s[2 * i] = v;
        s[2 * i + 1] = 0.7f * v;
    }
    return s;
}

/// Amplitude of the left channel's component at `hz` (correlation over the frame).
float toneAmplitude(const float* x, int frames, float hz) {
    // Correlating with both cosine and sine makes the result independent of the tone's phase. A
    // sine of amplitude A sums to about A * frames / 2, hence the factor 2 / frames.
    double re = 0.0, im = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double a = 2.0 * M_PI * hz * i / kRate;
        re += x[2 * i] * std::cos(a);
        im += x[2 * i] * std::sin(a);
    }
    return static_cast<float>(2.0 * std::sqrt(re * re + im * im) / frames);
}

float largestDifference(const float* a, const float* b, int floats) {
    float d = 0.0f;
    for (int i = 0; i < floats; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

class AgcBandSplitTest : public ::testing::Test {
protected:
    // Frames hold n samples per channel, so 2 * n floats: order 12 gives 4096 samples and 8192
    // floats. Until this runs n is 0.
    void use(int order) {
        tf.useRealWindows(order, 1 << order, 0, kRate);
        n = 1 << order;
    }
    std::vector<float> filterWork = std::vector<float>(65536);
    testsupport::ThreadFrame tf;
    int n = 0;
};

TEST_F(AgcBandSplitTest, AtUnityGainBothBlocksReturnTheirInputAcrossAnOrderChange) {
    AgcBassSettings bassSettings;
    AgcBass bass(&bassSettings);
    bass.smoothingLength = 1.0f; // loop factor 1: the engine's gain is exactly 1
    AgcDeesserSettings deessSettings;
    deessSettings.deessLevel = 1e9f; // a target far above the signal: the engine stays at unity
    AgcDeesser deesser(&deessSettings);
    // The same two blocks go from 4096 frames to 2048 and back, so state kept from one size must
    // not disturb the next.
    for (int order : {12, 11, 12}) {
        use(order);
        const auto in = twoTones(n, 100.0f, 12000.0f, 6000.0f, 9000.0f);
        std::vector<float> frame = in;
        bass.process(tf.buffers, filterWork.data(), tf.frame, frame.data());
        EXPECT_LT(largestDifference(frame.data(), in.data(), 2 * n), 0.05f) << "bass, order " << order;

        float* buffer = claim_ss(tf.pool);
        std::copy(in.begin(), in.end(), buffer);
        float* given = buffer;
        deesser.process(tf.buffers, filterWork.data(), tf.frame, &buffer);
        ASSERT_NE(buffer, given) << "the result comes back in another buffer";
        EXPECT_LT(largestDifference(buffer, in.data(), 2 * n), 0.05f) << "de-esser, order " << order;
        // Pool buffers lie kBufferFloats apart, so the distance from buffer 0 gives the index: 3 *
        // kBufferFloats floats in is buffer 3.
        const int givenIndex = static_cast<int>((given - tf.pool->buffer(0)) / ScratchPool::kBufferFloats);
        EXPECT_EQ(tf.pool->ss_inuse[givenIndex], 0) << "the given buffer is back in the pool";
        release_ss(tf.pool, buffer);
        // Passing the frame through would also return the input, so the counts show that the
        // blocks really processed it.
        EXPECT_EQ(bass.passThroughCount.load() + deesser.passThroughCount.load(), 0u);
    }
}

TEST_F(AgcBandSplitTest, EachBlockRidesOnlyItsOwnBand) {
    use(12);
    AgcBassSettings bassSettings;
    bassSettings.bandLevel = 0.05f; // the bass target well below the loud bass
    AgcBass bass(&bassSettings);
    AgcDeesserSettings deessSettings;
    deessSettings.deessLevel = 2000.0f;
    AgcDeesser deesser(&deessSettings);

    const auto bassy = twoTones(n, 80.0f, 20000.0f, 2000.0f, 5000.0f);
    const auto hissy = twoTones(n, 500.0f, 8000.0f, 11000.0f, 15000.0f);
    std::vector<float> frame;
    float* buffer = nullptr;
    // The gains get eight blocks to come down; only the last block's output is measured.
    for (int k = 0; k < 8; ++k) {
        frame = bassy;
        bass.process(tf.buffers, filterWork.data(), tf.frame, frame.data());
        // The de-esser may have swapped the pointer, so the buffer released is the one it handed
        // back last round.
        if (buffer) release_ss(tf.pool, buffer);
        buffer = claim_ss(tf.pool);
        std::copy(hissy.begin(), hissy.end(), buffer);
        deesser.process(tf.buffers, filterWork.data(), tf.frame, &buffer);
    }
    // Each block must more than halve the tone in its own band (80 Hz below 10000, 11000 Hz below
    // 7500) and keep the other within 1%.
    EXPECT_LT(toneAmplitude(frame.data(), n, 80.0f), 0.5f * 20000.0f);
    EXPECT_NEAR(toneAmplitude(frame.data(), n, 2000.0f), 5000.0f, 50.0f);
    EXPECT_LT(toneAmplitude(buffer, n, 11000.0f), 0.5f * 15000.0f);
    EXPECT_NEAR(toneAmplitude(buffer, n, 500.0f), 8000.0f, 80.0f);
    EXPECT_LT(deesser.display.bandGain[0].get(), 0.5f);
    release_ss(tf.pool, buffer);
}

TEST_F(AgcBandSplitTest, AnEmptyScratchPoolPassesTheFrameThroughAndCountsIt) {
    use(12);
    AgcBassSettings bassSettings;
    // Targets this low would change the frame if the blocks ran, so an unchanged frame means it
    // was passed through.
    bassSettings.bandLevel = 0.01f;
    AgcBass bass(&bassSettings);
    AgcDeesserSettings deessSettings;
    deessSettings.deessLevel = 10.0f;
    AgcDeesser deesser(&deessSettings);
    const auto in = twoTones(n, 80.0f, 20000.0f, 9000.0f, 9000.0f);
    std::vector<float*> taken;
    while (float* b = claim_ss(tf.pool)) taken.push_back(b);
    ASSERT_FALSE(taken.empty());
    // The de-esser's input has to be a pool buffer too, so it borrows one already claimed; the
    // last loop releases it with the rest.
    float* mine = taken.back();
    std::copy(in.begin(), in.end(), mine);
    std::vector<float> frame = in;
    bass.process(tf.buffers, filterWork.data(), tf.frame, frame.data());
    float* buffer = mine;
    deesser.process(tf.buffers, filterWork.data(), tf.frame, &buffer);
    EXPECT_EQ(frame, in);
    EXPECT_EQ(buffer, mine);
    EXPECT_TRUE(std::equal(in.begin(), in.end(), buffer));
    EXPECT_EQ(bass.passThroughCount.load(), 1u);
    EXPECT_EQ(deesser.passThroughCount.load(), 1u);
    for (float* b : taken) release_ss(tf.pool, b);
}

} // namespace
