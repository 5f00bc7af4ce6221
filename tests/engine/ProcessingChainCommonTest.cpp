// The main chain end to end through the processing instance's per-sample
// entry: with every stage off, a tone and a noise burst come out delayed and
// otherwise unchanged at 44.1, 48 and 96 kHz for 0, 1, 3 and 7 threads.
#include "engine/Common.h"
#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

struct EndToEndCase {
    float rate;
    int threads;
};

class ProcessingChainCommonTest : public ::testing::TestWithParam<EndToEndCase> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

/// A 1 kHz tone, then a noise burst of many tones between 50 Hz and 15 kHz
/// (well below 0.4875 x any processing rate used here) under a smooth envelope.
std::vector<float> toneThenBurst(int frames, float rate) {
    std::vector<float> x(std::size_t(frames) * 2);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> freq(50.0, 15000.0), phase(0.0, 2 * M_PI);
    double f[24], p[24];
    for (int k = 0; k < 24; ++k) {
        f[k] = freq(rng);
        p[k] = phase(rng);
    }
    for (int i = 0; i < frames; ++i) {
        const double t = i / double(rate);
        const double tone = 6000.0 * std::sin(2 * M_PI * 1000.0 * t);
        const double u = double(i) / frames;
        const double envelope = u < 0.4 ? 0.0 : 0.5 - 0.5 * std::cos(2 * M_PI * (u - 0.4) / 0.6);
        double burst = 0.0;
        for (int k = 0; k < 24; ++k)
            burst += 400.0 * std::sin(2 * M_PI * f[k] * t + p[k]);
        x[2 * std::size_t(i)] = float(tone + envelope * burst);
        x[2 * std::size_t(i) + 1] = float(0.5 * tone - envelope * burst);
    }
    return x;
}

TEST_P(ProcessingChainCommonTest, WithEveryStageOffTheOutputIsTheInputDelayed) {
    const auto [rate, threads] = GetParam();
    auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
    ASSERT_NE(c->mainChain, nullptr);
    ASSERT_TRUE(c->mainChain->isBuilt());
    c->fftOrderSetting = 9;
    c->channels = 2;
    c->pendingThreadCounts = static_cast<std::uint64_t>(threads);
    c->applyInstanceSettings();

    const int frames = 60000;
    const auto in = toneThenBurst(frames, rate);
    std::vector<float> out = in;
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> chunk(1, 1200);
    bool first = true;
    for (int f = 0; f < frames;) {
        const int n = std::min(chunk(rng), frames - f);
        c->processInterleaved(out.data() + std::size_t(f) * 2, first, n, nullptr, rate);
        first = false;
        f += n;
    }
    // The delay: the lag at which the burst's middle matches best.
    const int probe = frames * 3 / 4;
    int delay = 0;
    float best = 1e30f;
    for (int lag = 0; lag < 20000; ++lag) {
        float e = 0.0f;
        for (int i = probe; i < probe + 200 && e < best; ++i)
            e = std::max(e, std::fabs(out[2 * i] - in[2 * (i - lag)]));
        if (e < best) {
            best = e;
            delay = lag;
        }
    }
    float worst = 0.0f;
    for (int i = delay + 8192; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            worst = std::max(worst, std::fabs(out[2 * i + ch] - in[2 * (i - delay) + ch]));
    EXPECT_LT(worst, 0.1f) << "delay " << delay;
    for (int t = 0; t < Framework::kMaxThreads; ++t)
        EXPECT_EQ(c->mainFramework->failures[t], 0u);
    c.reset();
}

INSTANTIATE_TEST_SUITE_P(RatesAndThreads, ProcessingChainCommonTest,
                         ::testing::Values(EndToEndCase{44100.0f, 0}, EndToEndCase{44100.0f, 1},
                                           EndToEndCase{44100.0f, 3}, EndToEndCase{44100.0f, 7},
                                           EndToEndCase{48000.0f, 0}, EndToEndCase{48000.0f, 1},
                                           EndToEndCase{48000.0f, 3}, EndToEndCase{48000.0f, 7},
                                           EndToEndCase{96000.0f, 0}, EndToEndCase{96000.0f, 1},
                                           EndToEndCase{96000.0f, 3}, EndToEndCase{96000.0f, 7}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.rate)) + "Hz_threads" +
                                    std::to_string(info.param.threads);
                         });

// The low-latency flag is off when the marker file exists or with the HVD
// option; the instance then builds neither the second framework nor the
// second chain, and its per-sample entry of the second chain waits on nothing.
TEST(ProcessingChainInstanceTest, TheLowLatencyChainExistsOnlyWithTheFlag) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    {
        Common c(nullptr, false, dir.path().string().c_str());
        EXPECT_EQ(c.secondChain, nullptr);
        EXPECT_EQ(c.secondFramework, nullptr);
        for (int i = 0; i < 1000; ++i)
            c.processSecondChainSample(i == 0, 1.0f, 0.0f, 48000.0f, 48000.0f);
    }
    {
        Common c(nullptr, true, dir.path().string().c_str());
        ASSERT_NE(c.secondChain, nullptr);
        EXPECT_TRUE(c.secondChain->layout().lowLatency);
        EXPECT_EQ(c.secondChain->orders.slotCount(), 4);
        EXPECT_EQ(c.secondChain->bs412, nullptr);
        ASSERT_NE(c.mainChain->bs412, nullptr);
        // The limiter's inner compressor, on the instance's record.
        EXPECT_NE(c.mainChain->bs412->compressor, nullptr);
    }
    platform::releaseFftSpecs();
}

} // namespace
