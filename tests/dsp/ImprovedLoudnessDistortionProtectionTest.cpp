// Bass protection: clip level, corners, the limiter's ceiling, the deep-bass
// boost's small-signal gain and the guard against a zero or negative gain.
#include "dsp/ImprovedLoudnessDistortionProtection.h"

#include "dsp/Loudness2.h"
#include "dsp/OutputFilter.h"

#include "DspTestSupport.h"
#include "FrameTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kN = 4096;
constexpr float kRate = 48000.0f;

class BassProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.useRealWindows(12, kN, 1024, kRate);
        block = std::make_unique<ImprovedLoudnessDistortionProtection>(&settings);
    }
    /// A frame as the chain hands it over: the signal times the frame window.
    std::vector<float> frameOf(double frequency, double amplitude, double second = 0.0) {
        std::vector<float> x(2 * kN + 8, 0.0f);
        const float* w = t.windows->frameWindow();
        for (int i = 0; i < kN; ++i) {
            const double s = amplitude * std::sin(2.0 * M_PI * frequency * i / kRate) +
                             second * std::sin(2.0 * M_PI * 1000.0 * i / kRate);
            x[2 * i] = static_cast<float>(s) * w[2 * i];
            x[2 * i + 1] = static_cast<float>(0.5 * s) * w[2 * i + 1];
        }
        return x;
    }
    std::vector<float> run(std::vector<float> x) {
        reset_ss(t.pool);
        std::vector<float> out(2 * kN + 8, 0.0f);
        block->process(t.buffers, filtered.data(), t.frame, spectrum.data(), x.data(), out.data());
        return out;
    }

    frametest::ThreadFrame t;
    BassProtectionSettings settings;
    std::unique_ptr<ImprovedLoudnessDistortionProtection> block;
    std::vector<float> filtered = std::vector<float>(2 * kN + 8);
    std::vector<float> spectrum = std::vector<float>(2 * kN + 8);
};

TEST(BassProtection, ClipLevel) {
    EXPECT_FLOAT_EQ(ImprovedLoudnessDistortionProtection::clipThreshold(100.0f, 0.0f), 32768.0f);
    EXPECT_FLOAT_EQ(ImprovedLoudnessDistortionProtection::clipThreshold(100.0f, 1.0f), 16384.0f);
    // A combined gain of zero, below zero or not a number never gives an
    // infinite, negative or NaN level.
    for (float offset : {-1.0f, -3.0f, std::nanf("")}) {
        const float t = ImprovedLoudnessDistortionProtection::clipThreshold(140.0f, offset);
        EXPECT_TRUE(std::isfinite(t)) << offset;
        EXPECT_GT(t, 0.0f) << offset;
    }
    EXPECT_EQ(ImprovedLoudnessDistortionProtection::clipThreshold(-5.0f, 0.0f), 0.0f);
}

TEST_F(BassProtectionTest, CornersFollowTheTwoStepSwitchAndTheOrderIsTaken) {
    run(frameOf(60.0, 100.0));
    EXPECT_EQ(block->firstSplit->fftOrder, 12);
    EXPECT_EQ(block->secondLimiter->fftOrder, 12);
    EXPECT_EQ(block->firstSplit->settings->transitionHz, 125.0f);
    EXPECT_EQ(block->firstSplit->settings->cutoffHz, 175.0f);
    EXPECT_EQ(block->firstCleanup->settings->transitionHz, 250.0f);
    EXPECT_EQ(block->firstCleanup->settings->cutoffHz, 350.0f);
    settings.twoSteps = 1;
    run(frameOf(60.0, 100.0));
    EXPECT_EQ(block->firstSplit->settings->transitionHz, 62.5f);
    EXPECT_EQ(block->firstSplit->settings->cutoffHz, 87.5f);
    EXPECT_EQ(block->firstCleanup->settings->transitionHz, 125.0f);
    EXPECT_EQ(block->firstCleanup->settings->cutoffHz, 175.0f);
    EXPECT_EQ(block->secondCleanup->settings->transitionHz, 250.0f);
    EXPECT_EQ(block->secondCleanup->settings->cutoffHz, 350.0f);
    EXPECT_EQ(block->boostSplit->settings->cutoffHz, 125.0f);
}

TEST_F(BassProtectionTest, QuietSignalsPassUnchanged) {
    for (int two : {0, 1}) {
        settings.twoSteps = static_cast<std::uint8_t>(two);
        const std::vector<float> in = frameOf(60.0, 2000.0, 1000.0);
        const std::vector<float> out = run(in);
        // With two steps the first split sits at 62.5 .. 87.5 Hz, inside the
        // windowed tone's spectral spread: the low band and its complement are
        // both large at the frame's faded edges and the clean-up's single
        // 2N-point transform does not return the band there exactly. The
        // frame's overlaps are faded by the chain's windows; the hop between
        // them must pass unchanged.
        const int edge = two ? 2 * 1024 : 0;
        for (int i = edge; i < 2 * kN - edge; ++i)
            ASSERT_NEAR(out[i], in[i], 2.0f) << two << " at " << i; // 1e-3 of the peak
    }
}

TEST_F(BassProtectionTest, ClippedBassNeverRisesAboveTheUnclippedSpectrum) {
    settings.filterLevel = 50.0f; // T = 16,384
    const std::vector<float> in = frameOf(60.0, 3.0 * 16384.0, 3000.0);
    const std::vector<float> out = run(in);
    std::vector<float> left(kN), leftOut(kN);
    for (int i = 0; i < kN; ++i) {
        left[i] = in[2 * i];
        leftOut[i] = out[2 * i];
    }
    const std::vector<double> a = dsptest::directDft(left.data(), kN);
    const std::vector<double> b = dsptest::directDft(leftOut.data(), kN);
    double peak = 0.0;
    for (int k = 1; k < kN / 2; ++k)
        peak = std::max(peak, std::hypot(a[2 * k], a[2 * k + 1]));
    for (int k = 1; k < kN / 2; ++k) {
        const double before = std::hypot(a[2 * k], a[2 * k + 1]);
        const double after = std::hypot(b[2 * k], b[2 * k + 1]);
        ASSERT_LE(after, before * 1.001 + 1e-4 * peak) << "bin " << k;
    }
    // The fundamental (bin 5, 58.6 Hz) lost level to the clip.
    EXPECT_LT(std::hypot(b[10], b[11]), 0.9 * std::hypot(a[10], a[11]));
}

TEST_F(BassProtectionTest, DeepBassBoostRaisesSmallBassByItsDrive) {
    settings.bassBoost = 100.0f; // a = 1: small samples gain π/2
    const std::vector<float> in = frameOf(50.0, 500.0);
    const std::vector<float> out = run(in);
    // 50 Hz passes the boost split's linear slope (0 .. 125 Hz) at about 0.6:
    // out ≈ 0.4·x + 0.6·(π/2)·x.
    double inPeak = 0.0, outPeak = 0.0;
    for (int i = kN / 2 - 600; i < kN / 2 + 600; ++i) {
        inPeak = std::max(inPeak, double(std::fabs(in[2 * i])));
        outPeak = std::max(outPeak, double(std::fabs(out[2 * i])));
    }
    EXPECT_NEAR(outPeak / inPeak, 0.4 + 0.6 * M_PI / 2, 0.06);
    for (int i = 0; i < 2 * kN; ++i)
        ASSERT_TRUE(std::isfinite(out[i]));
}

TEST_F(BassProtectionTest, ZeroOrNegativeCombinedGainGivesNoNaNAndNoInvertedClip) {
    settings.bassBoost = 50.0f;
    settings.twoSteps = 1;
    const std::vector<float> in = frameOf(60.0, 20000.0, 1000.0);
    for (float offset : {-1.0f, -2.0f}) {
        block->gainOffset = offset;
        const std::vector<float> out = run(in);
        double energyIn = 0.0, energyOut = 0.0;
        for (int i = 0; i < 2 * kN; ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << offset << " " << i;
            energyIn += double(in[i]) * in[i];
            energyOut += double(out[i]) * out[i];
        }
        // Not clipped away: the protected frame keeps the signal's level.
        EXPECT_GT(energyOut, 0.5 * energyIn) << offset;
    }
}

TEST_F(BassProtectionTest, WithoutScratchBuffersTheFrameGoesOutUnprotected) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    const std::vector<float> in = frameOf(60.0, 100000.0);
    std::vector<float> x = in;
    std::vector<float> out(2 * kN + 8, 0.0f);
    reset_ss(t.pool);
    for (int i = 0; i < ScratchPool::kBufferCount - 1; ++i)
        claim_ss(t.pool);
    block->process(t.buffers, filtered.data(), t.frame, spectrum.data(), x.data(), out.data());
    for (int i = 0; i < 2 * kN; ++i)
        ASSERT_EQ(out[i], in[i]);
}

} // namespace
