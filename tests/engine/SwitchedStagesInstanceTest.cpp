// Stages switched on by their settings inside the whole instance: samples go
// in through the per-sample entry at FFT order 12, the instance derives the
// chain's switches from the settings at every block start, and each stage
// whose setting is on changes what comes out; at factory settings the same
// signal passes unchanged.
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr float kTwoPi = 6.2831853f;

class SwitchedStagesInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    /// Runs `left` and `right` through a fresh instance at order 12 whose
    /// settings `configure` has set, in pieces of 1,024 frames, in place.
    /// Returns the instance's latency in frames.
    int run(const std::function<void(chain::ChainSettings&)>& configure, std::vector<float>& left,
            std::vector<float>& right) {
        auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 12;
        configure(*c->processingSettings);
        c->applyInstanceSettings();
        std::vector<float> block(2 * left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            block[2 * i] = left[i];
            block[2 * i + 1] = right[i];
        }
        for (std::size_t f = 0; f < left.size(); f += 1024) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, left.size() - f));
            c->processInterleaved(block.data() + 2 * f, f == 0, n, nullptr, kRate);
        }
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = block[2 * i];
            right[i] = block[2 * i + 1];
        }
        lastSwitches = c->mainChain->switches().load();
        return c->latency.load();
    }

    static std::vector<float> tone(int n, float hz, float amplitude) {
        std::vector<float> x(n);
        for (int i = 0; i < n; ++i) x[i] = amplitude * std::sin(kTwoPi * hz * i / kRate);
        return x;
    }

    static float peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
        float p = 0.0f;
        for (std::size_t i = from; i < to && i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
        return p;
    }

    static double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
        return std::sqrt(sum / double(to - from));
    }

    chain::ChainSwitches lastSwitches;
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

// The channel delay delays the right channel by its setting (above 0).
TEST_F(SwitchedStagesInstanceTest, TheChannelDelayShiftsOneChannel) {
    const int n = 3 * 48000;
    std::vector<float> l(n), r;
    for (int i = 0; i < n; ++i)
        l[i] = 8000.0f * std::sin(kTwoPi * 300.0f * i / kRate) *
               (0.6f + 0.4f * std::sin(kTwoPi * 3.0f * i / kRate));
    r = l;
    run(
        [](chain::ChainSettings& s) {
            s.channelDelay.enabled = 1;
            s.channelDelay.leftDelay = 0.002f; // 96 samples
        },
        l, r);
    ASSERT_TRUE(lastSwitches.useChannelDelay);
    // The lag at which the right channel best matches the left.
    int best = 0;
    double bestError = 1e300;
    for (int lag = 0; lag <= 200; ++lag) {
        double e = 0.0;
        for (int i = n - 48000; i < n; ++i) {
            const double d = r[i] - l[i - lag];
            e += d * d;
        }
        if (e < bestError) {
            bestError = e;
            best = lag;
        }
    }
    EXPECT_EQ(best, 96);
}

// The highs exciter adds harmonics above its start frequency to a tone
// below it.
TEST_F(SwitchedStagesInstanceTest, TheHighsExciterAddsHarmonics) {
    const int n = 3 * 48000;
    double highs[2] = {};
    for (int on = 0; on < 2; ++on) {
        std::vector<float> l = tone(n, 2500.0f, 12000.0f), r = l;
        run(
            [&](chain::ChainSettings& s) {
                s.highsExciter.on = on != 0;
                s.highsExciter.effectStrength = 1.0f;
            },
            l, r);
        EXPECT_EQ(lastSwitches.useHighsExciter, on != 0);
        // What is left after the 2.5 kHz tone is taken out (a second-order
        // difference notch at the tone's frequency).
        const double k = 2.0 * std::cos(kTwoPi * 2500.0 / kRate);
        std::vector<float> rest(n);
        for (int i = 2; i < n; ++i) rest[i] = static_cast<float>(l[i] - k * l[i - 1] + l[i - 2]);
        highs[on] = rms(rest, n - 48000, n);
        std::printf("highs exciter %s: residue rms %.2f\n", on ? "on" : "off", highs[on]);
    }
    EXPECT_GT(highs[1], 2.0 * highs[0]);
}

} // namespace
