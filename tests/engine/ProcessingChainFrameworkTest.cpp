// The processing chain run by the block framework: identity with every stage
// off at the common rates and thread counts, block order across threads, and
// a stage that fails.
#include "FrameworkTestSupport.h"

#include "dsp/OverlapFrame.h"
#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "platform/LastActivity.h"
#include "support/TempDir.h"

#include "support/PassThroughCompressor2.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace frameworktest;

namespace {

class ProcessingChainFrameworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    void build(const chain::ChainLayout& layout = chain::ChainLayout::main()) {
        settings.reset(new chain::ChainSettings);
        chain.reset(new ProcessingChain(layout));
        chain->build(nullptr, false, false, settings.get());
        chain->switches().store(sw);
    }

    std::unique_ptr<Framework> start(const BlockDescriptor& d, int threads,
                                     FrameworkConfig config = FrameworkConfig::mainFramework()) {
        auto fw = std::unique_ptr<Framework>(new Framework(config));
        fw->pendingDescriptor = d;
        fw->latchIfBetweenBlocks();
        fw->threadCount = threads;
        fw->outputGain = 1.0f;
        fw->chain = chain.get();
        EXPECT_TRUE(fw->init());
        return fw;
    }

    void TearDown() override {
        if (chain)
            chain->destroy();
    }

    /// Largest |out - gain x in delayed| over frames [from, to).
    static float worst(const std::vector<float>& in, const std::vector<float>& out, int channels,
                       int delay, int from, int to, float gain = 1.0f) {
        float w = 0.0f;
        for (int f = std::max(from, delay); f < to; ++f)
            for (int c = 0; c < channels; ++c)
                w = std::max(
                    w, std::fabs(out[f * channels + c] - gain * in[(f - delay) * channels + c]));
        return w;
    }

    /// Blocks the framework's chain threads lost to a failure, all threads.
    static std::uint32_t failedBlocks(const Framework& fw) {
        std::uint32_t n = 0;
        for (int t = 0; t < Framework::kMaxThreads; ++t)
            n += fw.failures[t];
        return n;
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    chain::ChainSwitches sw;
    std::unique_ptr<chain::ChainSettings> settings;
    std::unique_ptr<ProcessingChain> chain;
};

/// A 1 kHz sine and noise band-limited well below the Nyquist frequency.
std::vector<float> toneAndNoise(int frames, int channels, float rate) {
    std::vector<float> x(std::size_t(frames) * channels);
    std::mt19937 rng(11);
    std::normal_distribution<float> g(0.0f, 3000.0f);
    float lp[2] = {0.0f, 0.0f};
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // Two one-pole low-passes keep the noise far below 0.4875 x rate.
            lp[c] += 0.2f * (g(rng) - lp[c]);
            const float sine = 8000.0f * std::sin(2.0f * float(M_PI) * 1000.0f * i / rate);
            x[std::size_t(i) * channels + c] = sine + lp[c];
        }
    }
    return x;
}

struct IdentityCase {
    float rate;
    int threads;
};

class ProcessingChainIdentityTest : public ProcessingChainFrameworkTest,
                                    public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(ProcessingChainIdentityTest, WithEveryStageOffTheOutputIsTheInputDelayed) {
    const auto [rate, threads] = GetParam();
    build();
    const BlockDescriptor d = descriptor(10, 512, rate, 1);
    auto fw = start(d, threads);
    const int delay = expectedDelay(d, threads);
    const int frames = delay + 24 * d.inputHop();
    const auto in = toneAndNoise(frames, 2, rate);
    const auto out = feed(*fw, in, 2, 5 + threads);
    fw->stop();
    const int settled = delay + (threads + 1) * d.inputHop();
    EXPECT_LT(worst(in, out, 2, delay, settled, frames), 0.05f);
    EXPECT_GT(worst(in, out, 2, delay + 1, settled, frames), 100.0f);
    for (int t = 0; t < Framework::kMaxThreads; ++t)
        EXPECT_EQ(fw->failures[t], 0u);
}

INSTANTIATE_TEST_SUITE_P(RatesAndThreads, ProcessingChainIdentityTest,
                         ::testing::Values(IdentityCase{44100.0f, 0}, IdentityCase{44100.0f, 1},
                                           IdentityCase{44100.0f, 3}, IdentityCase{44100.0f, 7},
                                           IdentityCase{48000.0f, 0}, IdentityCase{48000.0f, 1},
                                           IdentityCase{48000.0f, 3}, IdentityCase{48000.0f, 7},
                                           IdentityCase{96000.0f, 0}, IdentityCase{96000.0f, 1},
                                           IdentityCase{96000.0f, 3}, IdentityCase{96000.0f, 7}));

/// A compressor between order points that records the blocks it sees, with
/// random delays to shuffle the threads.
struct OrderRecordingCompressor2 : testsupport::PassThroughCompressor2 {
    using PassThroughCompressor2::PassThroughCompressor2;
    void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                 std::uint8_t* reverse) override {
        PassThroughCompressor2::process(fft, frame, planes, channels, reverse);
        std::this_thread::sleep_for(std::chrono::microseconds(jitter(rng)));
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(planes[frame.length / 2]);
    }
    std::mt19937 rng{3};
    std::uniform_int_distribution<int> jitter{0, 3000};
    std::mutex lock;
    std::vector<float> seen;
};

TEST_F(ProcessingChainFrameworkTest, StatefulStagesSeeTheBlocksInOrderWhateverTheThreadCount) {
    for (int threads : {3, 7}) {
        SCOPED_TRACE(threads);
        sw = {};
        sw.useCompressor2 = true;
        sw.useNdMultiband = true; // its channel 1 runs on each thread's helper
        build();
        auto* rec = new OrderRecordingCompressor2(&settings->agcCompressor2, false, 64);
        chain->agcCompressor2.reset(rec);
        const BlockDescriptor d = descriptor(9, 256, 48000.0f, 1);
        auto fw = start(d, threads);
        std::vector<float> ramp(std::size_t(60 * d.inputHop()) * 2);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = float(i / 2);
        feed(*fw, ramp, 2, 9);
        fw->stop();
        ASSERT_GT(rec->seen.size(), 40u);
        for (std::size_t i = 1; i < rec->seen.size(); ++i)
            ASSERT_GT(rec->seen[i], rec->seen[i - 1] + d.inputHop() / 2) << i;
        chain->destroy();
    }
}

TEST_F(ProcessingChainFrameworkTest, HelpersWokenAheadOfTheMainMultibandGiveTheSameOutput) {
    // The main multiband hands its second channel to the helper of its chain
    // thread. Woken ahead (as its block enters the multiband's section) or
    // only at the hand-out, the helper runs the same job on the same input:
    // the output is the same, sample for sample, on one thread and on three.
    struct Run {
        int threads;
        bool wakeAhead;
    };
    std::vector<float> reference;
    int referenceDelay = 0;
    for (const Run r : {Run{1, false}, Run{1, true}, Run{3, false}, Run{3, true}}) {
        SCOPED_TRACE(r.threads);
        SCOPED_TRACE(r.wakeAhead ? "woken ahead" : "woken at the hand-out");
        sw = {};
        sw.useMultiband3 = true;
        build();
        ASSERT_NE(chain->multiband3, nullptr);
        chain->multibandWakeAheadMicros = r.wakeAhead ? ProcessingChain::kMultibandWakeAheadLook : 0;
        const BlockDescriptor d = descriptor(9, 256, 48000.0f, 1);
        auto fw = start(d, r.threads);
        const auto in = toneAndNoise(60 * d.inputHop(), 2, 48000.0f);
        const auto out = feed(*fw, in, 2, 9);
        fw->stop();
        EXPECT_EQ(failedBlocks(*fw), 0u);
        EXPECT_EQ(chain->orders.timeouts.load(), 0u);
        std::uint32_t handOuts = 0, wakes = 0;
        for (int t = 0; t < chain::kMaxChainThreads; ++t) {
            handOuts += chain->helperJobs(t).slot[1].handOuts.load();
            wakes += chain->helperJobs(t).slot[1].wakesAhead.load();
        }
        EXPECT_GT(handOuts, 40u);
        // One wake a block with a hand-out; such a block hands out two jobs
        // (channel 1's band work, then its band gains and sum).
        if (r.wakeAhead) {
            EXPECT_EQ(2 * wakes, handOuts);
        } else {
            EXPECT_EQ(wakes, 0u);
        }
        // The same output, each thread count with its own delay.
        const int delay = expectedDelay(d, r.threads);
        if (reference.empty()) {
            referenceDelay = delay;
            reference = out;
        }
        const std::size_t from = std::size_t(delay) * 2;
        const std::size_t fromReference = std::size_t(referenceDelay) * 2;
        const std::size_t n = reference.size() - std::max(from, fromReference);
        EXPECT_EQ(std::memcmp(out.data() + from, reference.data() + fromReference, n * sizeof(float)), 0);
        chain->destroy();
    }
}

/// A compressor that halves the block and fails once, after its difference
/// capture, on the given block.
struct FailingCompressor2 : testsupport::PassThroughCompressor2 {
    using PassThroughCompressor2::PassThroughCompressor2;
    void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                 std::uint8_t* reverse) override {
        if (++calls == failOn)
            throw std::runtime_error("stage failed");
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frame.length; ++i)
                planes[c * chain::kPlaneFloats + i] *= 0.5f;
    }
    std::atomic<int> calls{0};
    int failOn = 6;
};

TEST_F(ProcessingChainFrameworkTest, AStageThatFailsLosesItsBlockAndAudioGoesOn) {
    for (int threads : {3, 7}) {
        SCOPED_TRACE(threads);
        sw = {};
        sw.useCompressor2 = true;
        build();
        // Heard as difference: copy - 0.5 x copy, the input halved.
        settings->agcCompressor2.common->inputOption = true;
        auto* failing = new FailingCompressor2(&settings->agcCompressor2, false, 64);
        chain->agcCompressor2.reset(failing);
        const BlockDescriptor d = descriptor(9, 256, 48000.0f, 1);
        auto fw = start(d, threads);
        const auto errorsBefore = errorCount.load();
        const int delay = expectedDelay(d, threads);
        const int hop = d.inputHop();
        const int frames = delay + 40 * hop;
        const auto in = toneAndNoise(frames, 2, 48000.0f);
        const auto out = feed(*fw, in, 2, 4);
        fw->stop();
        EXPECT_EQ(failedBlocks(*fw), 1u);
        EXPECT_GE(errorCount.load(), errorsBefore + 1);
        EXPECT_EQ(lastErrorText(), "ProcessingChain Thread");
        // Only the hops of the lost block differ from the halved input; in
        // particular the next block of the failed thread is heard as
        // difference again (a copy the failed block held is not replayed).
        const int lost = failing->failOn - 1; // block index of the failing call
        const int settled = delay + (threads + 1) * hop;
        for (int h = settled / hop + 1; (h + 1) * hop + delay <= frames; ++h) {
            const int from = delay + h * hop;
            const float e = worst(in, out, 2, delay, from, from + hop, 0.5f);
            if (h < lost - 1 || h > lost + 2) {
                EXPECT_LT(e, 0.05f) << "hop " << h;
            }
        }
        chain->destroy();
    }
}

/// An ND multiband whose channel-1 band work (on the thread's helper, or
/// taken back by the chain thread) fails once, on the given call.
struct FailingSecondChannelMultiband3 : Multiband3 {
    using Multiband3::Multiband3;
    void processChannel(int channel, int runDynamics) override {
        if (channel == 1 && ++calls == failOn)
            throw std::runtime_error("helper job failed");
        Multiband3::processChannel(channel, runDynamics);
    }
    std::atomic<int> calls{0};
    int failOn = 6;
};

TEST_F(ProcessingChainFrameworkTest, ABlockThatFailsAfterItsHelperFailedCountsOneError) {
    // The sixth block's helper job fails first; the block goes on without
    // that channel and then fails on its own thread in a later stage. One
    // thread alone would have counted the block once (its first failure
    // ends it); so must every thread count, inline included.
    for (int threads : {0, 1, 3}) {
        SCOPED_TRACE(threads);
        sw = {};
        sw.useCompressor2 = true;
        sw.useNdMultiband = true;
        build();
        auto* nd = new FailingSecondChannelMultiband3(1, &settings->ndMultiband, 20, false, 0, 0);
        chain->ndMultiband.reset(nd);
        auto* failing = new FailingCompressor2(&settings->agcCompressor2, false, 64);
        chain->agcCompressor2.reset(failing);
        const BlockDescriptor d = descriptor(9, 256, 48000.0f, 1);
        auto fw = start(d, threads);
        const auto errorsBefore = errorCount.load();
        const int frames = expectedDelay(d, threads) + 30 * d.inputHop();
        feed(*fw, toneAndNoise(frames, 2, 48000.0f), 2, 4);
        fw->stop();
        // Both failed, in the same block (each runs once a block, in order).
        ASSERT_GT(nd->calls.load(), nd->failOn + 10);
        ASSERT_EQ(nd->calls.load(), failing->calls.load());
        EXPECT_EQ(failedBlocks(*fw), 1u);
        EXPECT_EQ(errorCount.load(), errorsBefore + 1);
        EXPECT_EQ(lastErrorText(), "ProcessingChain Thread");
        chain->destroy();
    }
}

} // namespace
