// The main multiband compressor inside the whole instance: samples go in
// through the per-sample entry at FFT order 12, through the framework's
// threads (channel 1 on the chain thread's helper) and the main chain, and
// come out compressed band by band.
#include "engine/Common.h"
#include "engine/chain/ChainSettings.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/Fft.h"
#include "support/InstanceFeed.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr float kTwoPi = 6.2831853f;

/// Level of `x` at `hz` over its last second.
double levelAt(const std::vector<float>& x, float hz) {
    return testsupport::toneAmplitude(x.data() + x.size() - 48000, 48000, hz, kRate);
}

class Multiband3InstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    /// Runs 3 s of `signal` through a fresh instance with `configure`
    /// applied; returns the left output.
    std::vector<float> run(const std::function<void(chain::ChainSettings&)>& configure,
                           const std::function<float(int)>& signal) {
        auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 12;
        configure(*c->processingSettings);
        c->applyInstanceSettings();
        const int n = 3 * 48000;
        std::vector<float> left(n), right(n);
        for (int i = 0; i < n; ++i) {
            left[i] = right[i] = signal(i);
        }
        testsupport::feedStereo(*c, left, right, true, kRate);
        return left;
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

/// The main multiband on, its bands compressing above `threshold` at 4:1
/// (only band `only` when it is not -1), no coupling.
std::function<void(chain::ChainSettings&)> compressing(float threshold, int only = -1) {
    return [=](chain::ChainSettings& s) {
        Multiband3Settings& m = s.multiband3;
        m.enabled = true;
        m.couplingDecay = 0.0f;
        for (int b = 0; b < Multiband3Settings::kBands; ++b) {
            if (only < 0 || b == only) {
                m.commonBands[b]->ratio = 4.0f;
                m.commonBands[b]->threshold = threshold;
            }
        }
    };
}

TEST_F(Multiband3InstanceTest, ALoudToneComesOutLowerWithTheMultibandOn) {
    auto tone = [](int i) { return 23000.0f * std::sin(kTwoPi * 1000.0f * i / kRate); };
    const auto off = run([](chain::ChainSettings&) {}, tone);
    const auto on = run(compressing(2000.0f), tone);
    const double dropDb = 20.0 * std::log10(levelAt(on, 1000.0f) / levelAt(off, 1000.0f));
    EXPECT_LT(dropDb, -3.0);
    EXPECT_GT(levelAt(on, 1000.0f), 0.0);
}

TEST_F(Multiband3InstanceTest, A300HzAndA3kHzToneAreTreatedByTheirOwnBands) {
    // Five bands at 60, 300, 1,000, 3,000 and 10,000 Hz: 300 Hz is band 1's,
    // 3 kHz band 3's. Only band 1 compresses.
    auto tones = [](int i) {
        return 12000.0f * std::sin(kTwoPi * 300.0f * i / kRate) +
               12000.0f * std::sin(kTwoPi * 3000.0f * i / kRate);
    };
    const auto off = run([](chain::ChainSettings&) {}, tones);
    const auto bands = compressing(1000.0f, 1);
    const auto on = run(
        [&](chain::ChainSettings& s) {
            bands(s);
            const float f[5] = {60, 300, 1000, 3000, 10000};
            std::copy(std::begin(f), std::end(f), s.multiband3.crossoverFrequencies);
        },
        tones);
    const double drop300 = 20.0 * std::log10(levelAt(on, 300.0f) / levelAt(off, 300.0f));
    const double drop3k = 20.0 * std::log10(levelAt(on, 3000.0f) / levelAt(off, 3000.0f));
    EXPECT_LT(drop300, -3.0);
    EXPECT_NEAR(drop3k, 0.0, 1.0);
}

} // namespace
