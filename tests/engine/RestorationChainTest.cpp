// The repair steps of the input stage inside the whole instance: samples go
// in through the per-sample entry at FFT order 12, through the framework's
// threads and the main chain at factory settings, and come out delayed.
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "engine/chain/ChainSettings.h"

#include "dsp/DeLossifier.h"
#include "engine/Framework.h"
#include "platform/Fft.h"
#include "support/InstanceFeed.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr int kFrames = 4 * 48000;

/// A 1 kHz sine of amplitude 20,000 (the unrepaired truth).
float truth(int i) { return 20000.0f * std::sin(6.2831853f * 1000.0f * i / kRate + 0.2f); }

/// A 997 Hz sine: its rounding error is not one repeating pattern (a 1 kHz
/// sine's would be harmonics of the tone, which no shrinkage takes for noise).
float detunedTruth(int i) { return 20000.0f * std::sin(6.2831853f * 997.0f * i / kRate + 0.2f); }

class RestorationChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    /// Runs `input` (one value per frame, both channels) through a fresh
    /// instance at order 12 with `configure` applied to its settings; returns
    /// the left channel of the output and the reported latency.
    std::vector<float> run(const std::vector<float>& input,
                           const std::function<void(chain::ChainSettings&)>& configure,
                           int& latency) {
        auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 12;
        configure(*c->processingSettings);
        c->applyInstanceSettings(); // the chain latches it at its first block start
        std::vector<float> block(2 * input.size());
        for (std::size_t i = 0; i < input.size(); ++i)
            block[2 * i] = block[2 * i + 1] = input[i];
        testsupport::feedInterleaved(*c, block, true, kRate);
        latency = c->latency;
        overlap = c->frames[0].overlap;
        std::vector<float> out(input.size());
        for (std::size_t i = 0; i < input.size(); ++i)
            out[i] = block[2 * i];
        return out;
    }

    /// The lag at which `out` repeats `in` over the last second (-1: none).
    static int lagOf(const std::vector<float>& out, const std::vector<float>& in, float tolerance) {
        for (int lag = 0; lag < 30000; ++lag) {
            bool same = true;
            for (int i = kFrames - 48000; i < kFrames && same; i += 7)
                same = std::fabs(out[i] - in[i - lag]) <= tolerance;
            if (same)
                return lag;
        }
        return -1;
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    int overlap = 0; ///< of the last run's main frame
};

TEST_F(RestorationChainTest, TheDeclipperRestoresPeaksOfAClippedSine) {
    constexpr float kClip = 10000.0f; // 6 dB below the peak
    std::vector<float> clipped(kFrames);
    for (int i = 0; i < kFrames; ++i)
        clipped[i] = std::clamp(truth(i), -kClip, kClip);
    int latency = 0;
    const auto off = run(clipped, [](chain::ChainSettings&) {}, latency);
    const int lag = lagOf(off, clipped, 1.0f);
    ASSERT_GE(lag, 0) << "the chain at factory settings does not pass the input through";
    const auto on = run(clipped, [](chain::ChainSettings& s) { s.declipper.enabled = 1; }, latency);
    double errorOff = 0.0, errorOn = 0.0;
    float peak = 0.0f;
    for (int i = kFrames - 48000; i < kFrames; ++i) {
        const float t = truth(i - lag);
        if (std::fabs(t) <= kClip)
            continue;
        errorOff += std::pow(off[i] - t, 2.0);
        errorOn += std::pow(on[i] - t, 2.0);
        peak = std::max(peak, std::fabs(on[i]));
    }
    std::printf("error energy in the clipped stretches: %.4g declipper off, %.4g on; "
                "peak %.0f against the clip level %.0f\n",
                errorOff, errorOn, peak, kClip);
    EXPECT_LT(errorOn, 0.5 * errorOff);
    EXPECT_GT(peak, 1.2f * kClip);
}

TEST_F(RestorationChainTest, TheDequantizerSmoothsAnEightBitSine) {
    std::vector<float> quantised(kFrames);
    for (int i = 0; i < kFrames; ++i)
        quantised[i] = std::round(detunedTruth(i) / 256.0f) * 256.0f;
    auto eightBits = [](chain::ChainSettings& s) {
        s.dequantizer.enabled = 1;
        s.dequantizer.bits = 8.0f;
    };
    int latency = 0;
    const auto off = run(quantised, [](chain::ChainSettings&) {}, latency);
    const int lag = lagOf(off, quantised, 1.0f);
    ASSERT_GE(lag, 0);
    const auto on = run(quantised, eightBits, latency);
    double errorOff = 0.0, errorOn = 0.0;
    for (int i = kFrames - 48000; i < kFrames; ++i) {
        errorOff += std::pow(off[i] - detunedTruth(i - lag), 2.0);
        errorOn += std::pow(on[i] - detunedTruth(i - lag), 2.0);
    }
    std::printf("staircase error energy: %.4g dequantizer off, %.4g on\n", errorOff, errorOn);
    EXPECT_LT(errorOn, 0.3 * errorOff);
}

TEST_F(RestorationChainTest, TheDelossifierDelaysTheOutputAndTheLatencySaysSo) {
    std::vector<float> in(kFrames);
    for (int i = 0; i < kFrames; ++i)
        in[i] = detunedTruth(i); // steady: every band gain stays 1
    int latencyOff = 0, latencyOn = 0;
    const auto off = run(in, [](chain::ChainSettings&) {}, latencyOff);
    const auto on = run(in, [](chain::ChainSettings& s) { s.deLossifier.enabled = true; },
                        latencyOn);
    const int lagOff = lagOf(off, in, 1.0f);
    const int lagOn = lagOf(on, in, 2.0f);
    ASSERT_GE(lagOff, 0);
    ASSERT_GE(lagOn, 0);
    std::printf("lag %d off, %d on; latency %d off, %d on\n", lagOff, lagOn, latencyOff,
                latencyOn);
    EXPECT_EQ(latencyOn - latencyOff, DeLossifier::kLatency);
    // The block reads 2,880 samples behind the end of its completed input,
    // which lies one frame overlap before the end of the frame: the stream
    // is delayed by that overlap more than the latency reckoning counts.
    EXPECT_EQ(lagOn - lagOff, DeLossifier::kLatency + overlap);
}

} // namespace
