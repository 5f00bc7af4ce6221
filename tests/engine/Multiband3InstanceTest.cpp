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
#include <cstdint>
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

    /// Runs `seconds` of `signal` through a fresh instance with `configure`
    /// applied, on `threads` chain threads; returns the left output.
    std::vector<float> run(const std::function<void(chain::ChainSettings&)>& configure,
                           const std::function<float(int)>& signal, int threads = 1,
                           int seconds = 3) {
        auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 12;
        if (threads > 1) {
            c->chainThreadSetting = threads;
            c->pendingThreadCounts = (std::uint64_t{1} << 32) | static_cast<std::uint64_t>(threads);
        }
        configure(*c->processingSettings);
        c->applyInstanceSettings();
        EXPECT_EQ(c->publishedMainThreads(), threads);
        const int n = seconds * 48000;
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

// Three chain threads with the main, the late and the AGC section's multiband
// on: the AGC's side signal is scaled by a gain estimate taken from the
// multibands' band records while the threads of the blocks before run those
// multibands. The estimate, and so the output, is the one thread's sample for
// sample, later by the blocks the further threads hold in flight (under the
// thread sanitizer the run also shows that the estimate reads nothing the
// multibands write).
TEST_F(Multiband3InstanceTest, ThreeChainThreadsGiveTheOneThreadsOutputWithMultibandsOn) {
    auto noise = [seed = 7u](int) mutable {
        seed = seed * 1664525u + 1013904223u;
        return 12000.0f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    };
    const auto bands = compressing(2000.0f);
    const auto configure = [&](chain::ChainSettings& s) {
        bands(s);
        for (Multiband3Settings* m : {&s.lateMultiband3, &s.agcSectionMultiband}) {
            m->enabled = true;
            m->bandCount = 3;
        }
    };
    // 4 s: some two hundred blocks at FFT order 12.
    const auto one = run(configure, noise, 1, 4);
    const auto three = run(configure, noise, 3, 4);
    ASSERT_EQ(one.size(), three.size());
    const float peak = testsupport::peak(one, 0, one.size());
    EXPECT_GT(peak, 100.0f);
    // The lag: where a stretch of the one thread's output after its start-up
    // comes out of the three threads, from none to four frames.
    const std::size_t from = 48000, stretch = 4096;
    std::size_t lag = 0;
    bool found = false;
    for (std::size_t d = 0; d <= 4 * 4096 && !found; ++d) {
        found = std::equal(one.begin() + from, one.begin() + from + stretch,
                           three.begin() + from + d);
        lag = d;
    }
    ASSERT_TRUE(found) << "no lag gives the one thread's output";
    std::size_t differing = 0;
    for (std::size_t i = 0; i + lag < three.size(); ++i) {
        differing += one[i] != three[i + lag] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "lag " << lag;
}

} // namespace
