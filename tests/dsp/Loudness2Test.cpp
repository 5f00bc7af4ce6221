// Spectral limiter: the bin-gain law, the guard factor and both output forms.
#include "dsp/Loudness2.h"

#include "DspTestSupport.h"
#include "FrameTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

/// A paired spectrum of N/2 + 1 bins: every processed bin (a, 0), every reference bin (r, 0).
std::vector<float> paired(int half, float a, float r) {
    std::vector<float> p(4 * (half + 1));
    for (int k = 0; k <= half; ++k) {
        p[4 * k] = a;
        p[4 * k + 2] = r;
    }
    return p;
}

TEST(Loudness2Gains, BinGainLaw) {
    auto lim = std::make_unique<Loudness2>(); // order 11: N/2 = 1,024
    lim->limiterOn = 1;
    struct Case {
        float processed;
        float reference;
        float gain;
    };
    // Flat spectra: every octave band sums at least 20 equal bins, so M = 2·S10 and G = 1.
    const Case cases[] = {{200.0f, 100.0f, 0.5f}, // twice as loud: brought down
                          {100.0f, 100.0f, 1.0f}, // equal
                          {60.0f, 100.0f, 1.0f},  // between half and the reference: kept
                          {25.0f, 100.0f, 2.0f},  // a quarter: raised to half
                          {10.0f, 100.0f, 3.0f}}; // a tenth: at most three times
    for (const Case& c : cases) {
        std::vector<float> p = paired(1024, c.processed, c.reference);
        lim->limitChannel(p.data());
        EXPECT_EQ(p[0], c.processed);        // DC untouched
        EXPECT_EQ(p[4 * 1024], c.processed); // Nyquist untouched
        for (int k = 1; k < 1024; ++k)
            ASSERT_NEAR(p[4 * k], c.processed * c.gain, 1e-3f) << k;
        EXPECT_EQ(p[4 * 7 + 2], c.reference); // the reference is never changed
    }
    // A silent processed bin stays silent whatever its gain.
    std::vector<float> p = paired(1024, 0.0f, 100.0f);
    lim->limitChannel(p.data());
    for (int k = 1; k < 1024; ++k)
        ASSERT_EQ(p[4 * k], 0.0f);
}

TEST(Loudness2Gains, LowFrequencyContentLowersTheBoost) {
    auto lim = std::make_unique<Loudness2>();
    lim->limiterOn = 1;
    lim->setFftOrder(12);
    std::vector<float> p = paired(2048, 10.0f, 100.0f);
    // Strong DC and lowest bins against quiet octave bands: G drops to 0, and a bin
    // at a tenth of its reference then keeps its level.
    for (int k = 0; k < 10; ++k)
        p[4 * k] = 1e9f;
    lim->limitChannel(p.data());
    EXPECT_NEAR(p[4 * 100], 10.0f, 1e-4f);
    // Small blocks skip the octave bands: G = 1.
    auto small = std::make_unique<Loudness2>();
    small->limiterOn = 1;
    small->setFftOrder(6);
    std::vector<float> q = paired(32, 10.0f, 100.0f);
    for (int k = 0; k < 10; ++k)
        q[4 * k] = 1e9f;
    small->limitChannel(q.data());
    EXPECT_NEAR(q[4 * 20], 30.0f, 1e-3f);
}

TEST(Loudness2Gains, SwitchedOffChangesNothing) {
    auto lim = std::make_unique<Loudness2>();
    std::vector<float> p = paired(1024, 10.0f, 100.0f);
    const std::vector<float> before = p;
    lim->limitChannel(p.data());
    EXPECT_EQ(p, before);
}

class Loudness2Frames : public ::testing::Test {
protected:
    void SetUp() override {
        lim->setFftOrder(10);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
        for (int i = 0; i < 2 * kN; ++i)
            input[i] = d(rng);
        // No Nyquist content: the limiter always clears bin N/2.
        for (int i = 0; i + 3 < 2 * kN; i += 4) {
            const float l = input[i] + input[i + 2], r = input[i + 1] + input[i + 3];
            input[i] = input[i + 2] = 0.5f * l;
            input[i + 1] = input[i + 3] = 0.5f * r;
        }
        lim->bindFftBuffers(t.buffers);
        lim->fftForwardStereo(reference.data(), 10, input.data());
    }
    static constexpr int kN = 1024;
    frametest::ThreadFrame t;
    std::unique_ptr<Loudness2> lim = std::make_unique<Loudness2>();
    std::vector<float> input = std::vector<float>(2 * kN + 8);
    std::vector<float> reference = std::vector<float>(2 * kN + 8);
    std::vector<float> work = std::vector<float>(2 * kN + 8);
    std::vector<float> output = std::vector<float>(2 * kN + 8);
};

TEST_F(Loudness2Frames, OffOrEqualToTheReferenceReturnsTheInput) {
    for (int on : {0, 1}) {
        lim->limiterOn = static_cast<std::uint8_t>(on);
        reset_ss(t.pool);
        lim->process(t.buffers, t.pool, work.data(), input.data(), output.data(), reference.data(),
                     2);
        for (int i = 0; i < 2 * kN; ++i)
            ASSERT_NEAR(output[i], input[i], 0.02f) << on << " " << i;
    }
}

TEST_F(Loudness2Frames, SpectrumFormHasAZeroNyquistBinAndLimitsToTheReference) {
    lim->limiterOn = 1;
    std::vector<float> loud(2 * kN + 8);
    for (int i = 0; i < 2 * kN; ++i)
        loud[i] = 2.0f * input[i];
    for (bool vector : {false, true}) {
        dsptest::VectorPathScope scope(vector);
        reset_ss(t.pool);
        std::fill(output.begin(), output.end(), 7.0f);
        lim->process(t.buffers, t.pool, work.data(), loud.data(), output.data(), reference.data(),
                     Loudness2::kSpectrumForm);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(output[4 * (kN / 2) + j], 0.0f);
        // Twice as loud as the reference: every bin but DC comes back to it.
        for (int k = 1; k < kN / 2; ++k)
            for (int j = 0; j < 4; ++j)
                ASSERT_NEAR(output[4 * k + j], reference[4 * k + j],
                            1e-3f * std::fabs(reference[4 * k + j]) + 0.5f)
                    << k;
    }
}

TEST_F(Loudness2Frames, WithoutAScratchBufferTheFrameGoesOutUnlimited) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    lim->limiterOn = 1;
    std::vector<float> loud(2 * kN + 8);
    for (int i = 0; i < 2 * kN; ++i)
        loud[i] = 2.0f * input[i];
    reset_ss(t.pool);
    for (int i = 0; i < ScratchPool::kBufferCount; ++i)
        claim_ss(t.pool);
    lim->process(t.buffers, t.pool, work.data(), loud.data(), output.data(), reference.data(), 2);
    for (int i = 0; i < 2 * kN; ++i)
        ASSERT_EQ(output[i], loud[i]);
}

TEST(Loudness2, CopiesOfSpectrumBinsAgree) {
    std::vector<float> src(4 * 129), a(4 * 129 + 4, -1.0f), b(4 * 129 + 4, -1.0f);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<float>(i);
    copySpectrumBins(128, a.data(), src.data());
    copySpectrumBinsSse2(128, b.data(), src.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[4 * 129], -1.0f);
}

} // namespace
