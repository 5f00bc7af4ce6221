// The low level boost inside the whole instance: samples go in through the
// per-sample entry at FFT order 12 and come out of the chain's boost pair,
// which computes gains only and lifts what lies below its stop level.

#include "engine/Common.h"
#include "engine/chain/ChainSettings.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/Fft.h"
#include "support/InstanceFeed.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;

class LowLevelBoostInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    /// The gain in dB the instance gives `seconds` of a 1 kHz tone (or, with
    /// `noise`, white noise) of RMS `dbfs` over the last two seconds.
    double gainDb(double dbfs, bool noise, const std::function<void(chain::ChainSettings&)>& configure,
                  double seconds = 12.0) {
        auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 12;
        configure(*c->processingSettings);
        c->applyInstanceSettings();
        const int n = static_cast<int>(seconds * kRate);
        std::vector<float> left = testsupport::levelSignal(n, dbfs, noise, kRate);
        std::vector<float> right = left;
        const int from = n - 2 * 48000;
        const double in = rms(left, from, n);
        testsupport::feedStereo(*c, left, right, true, kRate);
        return 20.0 * std::log10(rms(left, from, n) / in);
    }
    static double rms(const std::vector<float>& x, int from, int to) {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += double(x[i]) * x[i];
        return std::sqrt(sum / (to - from) + 1e-30);
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

// The boost at its factory stop level (-30 dB) and largest boost (x4,
// +12 dB), with a release of 500 ms: quiet programme comes up by at most the
// largest boost, loud programme keeps its level, and programme below the gate
// keeps its level too.
TEST_F(LowLevelBoostInstanceTest, QuietProgrammeComesUpByAtMostTheLargestBoost) {
    struct Case {
        const char* what;
        double dbfs;
        bool noise;
        float maxBoost, gate;
        double low, high; ///< the gain's bounds, dB
    };
    const Case cases[] = {
        {"-40 dBFS tone", -40.0, false, 4.0f, 0.0f, 3.0, 12.0},
        {"-6 dBFS tone, above the stop level", -6.0, false, 4.0f, 0.0f, -0.3, 0.3},
        {"-70 dBFS noise, no gate: the whole boost", -70.0, true, 4.0f, 0.0f, 9.0, 12.2},
        {"-70 dBFS noise, largest boost x2", -70.0, true, 2.0f, 0.0f, 4.0, 6.2},
        {"-70 dBFS noise below the gate", -70.0, true, 4.0f, 64.0f, -0.3, 0.3},
        {"-40 dBFS tone above the gate", -40.0, false, 4.0f, 64.0f, 0.7, 12.0},
    };
    for (const Case& c : cases) {
        const double gain = gainDb(c.dbfs, c.noise, [&c](chain::ChainSettings& s) {
            s.stereoCompressorCommon.enabled = true;
            s.stereoCompressorCommon.releaseTimeScale = 500.0f;
            s.stereoCompressor.gainsOnlyLevel = c.maxBoost;
            if (c.gate > 0.0f) {
                // Release freeze and slowdown at the same level.
                s.stereoCompressor.gateThresholdSetting = c.gate;
                s.stereoCompressorCommon.gateTop = c.gate;
            }
        });
        EXPECT_GT(gain, c.low) << c.what;
        EXPECT_LT(gain, c.high) << c.what;
    }
    // Off, the quiet tone keeps its level.
    EXPECT_NEAR(gainDb(-40.0, false, [](chain::ChainSettings&) {}), 0.0, 0.1);
}

} // namespace
