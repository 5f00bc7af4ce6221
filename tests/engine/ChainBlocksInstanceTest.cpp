// The single-band compressor, the dehummer, speech detection and the smart
// de-esser inside the whole instance: samples go in through the per-sample
// entry at FFT order 12, through the framework's threads and the main chain
// with the rest of the chain at factory settings, and come out delayed.
#include "engine/Common.h"
#include "engine/chain/ChainSettings.h"

#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr float kTwoPi = 6.2831853f;

class ChainBlocksInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    /// A fresh instance at order 12 with `configure` applied to its settings.
    std::unique_ptr<Common> instance(const std::function<void(chain::ChainSettings&)>& configure) {
        auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 12;
        configure(*c->chainSettings);
        return c;
    }

    /// Runs `left` and `right` (one value per frame) through `c` in place, in
    /// pieces of 1,024 frames; `first` marks the instance's first call.
    static void run(Common& c, std::vector<float>& left, std::vector<float>& right, bool first) {
        std::vector<float> block(2 * left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            block[2 * i] = left[i];
            block[2 * i + 1] = right[i];
        }
        for (std::size_t f = 0; f < left.size(); f += 1024) {
            const int n = static_cast<int>(std::min<std::size_t>(1024, left.size() - f));
            c.processInterleaved(block.data() + 2 * f, first, n, nullptr, kRate);
            first = false;
        }
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = block[2 * i];
            right[i] = block[2 * i + 1];
        }
    }

    static float peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
        float p = 0.0f;
        for (std::size_t i = from; i < to && i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
        return p;
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

TEST_F(ChainBlocksInstanceTest, TheSinglebandCompressorRaisesAQuietToneAndPullsBackOnABurst) {
    auto c = instance([](chain::ChainSettings& s) { s.singleband.enabled = true; });
    // A 1 kHz tone at -12 dBFS for 4 s: the release brings it to 1.5 times
    // (3.5 dB) louder.
    const int quiet = 4 * 48000;
    const float level = 32768.0f * 0.25f;
    std::vector<float> left(quiet), right(quiet);
    for (int i = 0; i < quiet; ++i) left[i] = right[i] = level * std::sin(kTwoPi * 1000.0f * i / kRate);
    run(*c, left, right, true);
    const float settled = peak(left, quiet - 48000, quiet);
    EXPECT_NEAR(settled / level, 1.5f, 0.01f);
    EXPECT_NEAR(c->mainChain->singleband->gain, 1.5f, 1e-3f);

    // Then 2 s of the tone near full scale: the gain falls below 1.5 and
    // the output stays near the ceiling rather than 1.5 times the burst.
    const int loud = 2 * 48000;
    const float burst = 32768.0f * 0.9f;
    std::vector<float> bl(loud), br(loud);
    for (int i = 0; i < loud; ++i) bl[i] = br[i] = burst * std::sin(kTwoPi * 1000.0f * i / kRate);
    run(*c, bl, br, false);
    EXPECT_LT(c->mainChain->singleband->gain, 1.45f);
    EXPECT_LT(peak(bl, loud - 24000, loud), 1.45f * burst);
}

} // namespace
