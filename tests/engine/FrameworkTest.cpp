// The threaded block framework: delay and identity for every thread count,
// ordering under random delays, failures that must not stop the audio.
#include "FrameworkTestSupport.h"

#include "dsp/OverlapFrame.h"
#include "engine/Framework.h"
#include "engine/FrameworkOutputs.h"
#include "engine/PassThroughChain.h"
#include "platform/Fft.h"
#include "platform/LastActivity.h"
#include "support/TempDir.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace frameworktest;

namespace {

class FrameworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    std::unique_ptr<Framework>
    make(const BlockDescriptor& d, int threads, FrameworkChain* chain,
         FrameworkConfig config = FrameworkConfig::mainFramework(),
         const platform::Clock& clock = platform::SteadyClock::instance()) {
        auto fw = std::unique_ptr<Framework>(new Framework(config, clock));
        prepare(*fw, d, threads, chain);
        // Generous time-outs: a loaded machine must not turn a slow block
        // into a counted failure (the tests that want time-outs set their own).
        fw->handOverTimeout = fw->outputFreeTimeout = fw->frameLockTimeout =
            std::chrono::milliseconds(10000);
        if (chain)
            chain->orders.timeout = std::chrono::milliseconds(10000);
        EXPECT_TRUE(fw->init());
        return fw;
    }

    /// Largest difference between output and input delayed by `delay`, over
    /// frames from `from` on.
    static float worstError(const std::vector<float>& in, const std::vector<float>& out,
                            int channels, int delay, int from) {
        float worst = 0.0f;
        const int frames = static_cast<int>(in.size()) / channels;
        for (int f = std::max(from, delay); f < frames; ++f) {
            for (int c = 0; c < channels; ++c) {
                worst = std::max(worst,
                                 std::abs(out[f * channels + c] - in[(f - delay) * channels + c]));
            }
        }
        return worst;
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

struct IdentityCase {
    int threads;
    int channels;
    int order;
    int overlap;
};

class FrameworkIdentityTest : public FrameworkTest,
                              public ::testing::WithParamInterface<IdentityCase> {};

// The delay grows by one hop per chain thread beyond the first: a block is
// handed over when its last frame arrives (inputBlockFrames - 1 frames of
// delay), and the output read position comes from the block that the next
// thread finished one round earlier.
TEST_P(FrameworkIdentityTest, OutputIsTheInputDelayedByTheDerivedLatency) {
    const auto [threads, channels, order, overlap] = GetParam();
    PassThroughChain chain;
    const BlockDescriptor d = descriptor(order, overlap, 48000.0f, 1, 1, 0, channels);
    auto fw = make(d, threads, &chain);
    const int delay = expectedDelay(d, threads);
    const int frames = delay + 30 * d.inputHop();
    const auto in = testSignal(frames, channels);
    const auto out = feed(*fw, in, channels, 3 + threads);
    // Once the first round is through, every frame is the input, delayed.
    const int settled = delay + (threads + 1) * d.inputHop();
    EXPECT_LT(worstError(in, out, channels, delay, settled), 0.05f);
    // A delay one frame off would not match.
    EXPECT_GT(worstError(in, out, channels, delay + 1, settled), 100.0f);
    fw->stop();
    for (int t = 0; t < Framework::kMaxThreads; ++t)
        EXPECT_EQ(fw->failures[t], 0u);
    EXPECT_EQ(fw->submitTimeouts, 0u);
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, FrameworkIdentityTest,
                         ::testing::Values(IdentityCase{0, 2, 9, 256}, IdentityCase{1, 2, 9, 256},
                                           IdentityCase{3, 2, 9, 256}, IdentityCase{7, 2, 9, 256},
                                           IdentityCase{1, 1, 8, 96}, IdentityCase{3, 2, 10, 768},
                                           IdentityCase{7, 1, 9, 320}),
                         [](const auto& info) {
                             return "threads" + std::to_string(info.param.threads) + "_ch" +
                                    std::to_string(info.param.channels) + "_order" +
                                    std::to_string(info.param.order) + "_ov" +
                                    std::to_string(info.param.overlap);
                         });

/// A chain with state that must see the blocks in order: between two order
/// points it records the block's sequence number; the stages sleep at random.
class SleepyChain : public PassThroughChain {
public:
    void process(int thread, float* mic, float* planes, float* a, bool& aw, float* b, bool& bw,
                 const char*& label) override {
        aw = bw = false;
        sleepRandom();
        orders.passOrderPoint(thread, 14);
        {
            std::lock_guard<std::mutex> guard(lock);
            sequence.push_back(orders.slotOf(thread));
        }
        sleepRandom();
        orders.passOrderPoint(thread, 15);
        sleepRandom();
        orders.passOrderPoint(thread, kLastOrderPoint);
    }
    void sleepRandom() {
        int us;
        {
            std::lock_guard<std::mutex> guard(lock);
            us = std::uniform_int_distribution<int>(0, 1500)(rng);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    }
    std::mutex lock;
    std::mt19937 rng{11};
    std::vector<int> sequence;
};

TEST_F(FrameworkTest, RandomDelaysInTheChainThreadsKeepBlockOrder) {
    for (int threads : {3, 7}) {
        SleepyChain chain;
        const BlockDescriptor d = descriptor(8, 128, 48000.0f, 1);
        auto fw = make(d, threads, &chain);
        const int delay = expectedDelay(d, threads);
        const auto in = testSignal(delay + 60 * d.inputHop(), 2);
        const auto out = feed(*fw, in, 2, 5);
        fw->stop();
        EXPECT_LT(worstError(in, out, 2, delay, delay + (threads + 1) * d.inputHop()), 0.05f);
        ASSERT_GT(chain.sequence.size(), 50u);
        for (std::size_t i = 0; i < chain.sequence.size(); ++i) {
            EXPECT_EQ(chain.sequence[i], static_cast<int>(i % 8))
                << threads << " threads, block " << i;
        }
        EXPECT_EQ(chain.orders.timeouts, 0u);
    }
}

/// Throws in a chosen stage for chosen blocks (counted from 0 in hand-out
/// order). Blocks go round robin to the chain threads, so block n is the
/// (n / threads)-th block of thread n % threads; counting the calls of all
/// threads together would give the number to whichever thread called first.
class FailingChain : public PassThroughChain {
public:
    enum Where { kPrepare, kProcess };
    FailingChain(Where w, std::vector<int> blocks, int threads = 1)
        : where(w), failAt(std::move(blocks)), stride(std::max(threads, 1)) {}
    void prepareThread(int thread, OverlapFrame& f, int ch) override {
        if (where == kPrepare)
            maybeThrow(thread);
    }
    void process(int thread, float* mic, float* planes, float* a, bool& aw, float* b, bool& bw,
                 const char*& label) override {
        if (where == kProcess)
            maybeThrow(thread);
        PassThroughChain::process(thread, mic, planes, a, aw, b, bw, label);
    }
    void maybeThrow(int thread) {
        const int n = perThread[thread].fetch_add(1) * stride + thread;
        for (int k : failAt)
            if (k == n || k < 0)
                throw std::runtime_error("stage failed");
    }
    Where where;
    std::vector<int> failAt;
    int stride;
    std::atomic<int> perThread[Framework::kMaxThreads] = {};
};

TEST_F(FrameworkTest, AFailingChainThreadLosesOneBlockAndAudioGoesOn) {
    for (auto where : {FailingChain::kProcess, FailingChain::kPrepare}) {
        for (int threads : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << "threads " << threads << " where " << where);
            FailingChain chain(where, {12}, threads);
            const BlockDescriptor d = descriptor(8, 128, 48000.0f, 1);
            auto fw = make(d, threads, &chain);
            const auto errorsBefore = errorCount.load();
            setLastErrorText("");
            const int delay = expectedDelay(d, threads);
            const auto in = testSignal(delay + 40 * d.inputHop(), 2);
            const auto out = feed(*fw, in, 2, 9);
            fw->stop();
            std::uint32_t failed = 0;
            for (int t = 0; t < Framework::kMaxThreads; ++t)
                failed += fw->failures[t];
            EXPECT_EQ(failed, 1u);
            EXPECT_EQ(errorCount.load() - errorsBefore, 1u);
            EXPECT_EQ(lastErrorText(), "ProcessingChain Thread");
            EXPECT_EQ(fw->submitTimeouts, 0u);
            // Block 12 finished input frames [12 h - overlap, 13 h - overlap);
            // everything after the blocks that overlap it is exact again.
            const int h = d.inputHop();
            const int lostEnd = 13 * h + delay - d.inputOverlapFrames + d.inputBlockFrames;
            EXPECT_LT(worstError(in, out, 2, delay, lostEnd), 0.05f);
            // The lost block is silence, not a replay of an older block.
            const int lostStart = 12 * h - d.inputOverlapFrames + delay + d.inputOverlapFrames;
            float lostPeak = 0.0f;
            for (int f = lostStart; f < lostStart + h - d.inputOverlapFrames; ++f)
                lostPeak = std::max(lostPeak, std::abs(out[2 * f]));
            EXPECT_LT(lostPeak, 1.0f);
        }
    }
}

TEST_F(FrameworkTest, ElevenQuickFailuresRaiseTheErrorCountTenTimes) {
    platform::FakeClock clock;
    FailingChain chain(FailingChain::kProcess, {-1}); // every block fails
    const BlockDescriptor d = descriptor(7, 64, 48000.0f, 1);
    auto fw = make(d, 1, &chain, FrameworkConfig::mainFramework(), clock);
    const auto before = errorCount.load();
    std::vector<float> frame(2);
    auto feedBlocks = [&](int blocks) {
        for (int i = 0; i < blocks * d.inputHop(); ++i) {
            frame[0] = frame[1] = 1.0f;
            fw->submitFrame(frame.data(), frame.data());
        }
    };
    feedBlocks(11);
    EXPECT_EQ(fw->failures[0], 11u);
    EXPECT_EQ(errorCount.load() - before, 10u);
    clock.advanceMillis(601000);
    feedBlocks(1);
    EXPECT_EQ(fw->failures[0], 12u);
    EXPECT_EQ(errorCount.load() - before, 11u);
    fw->stop();
}

/// A chain that hangs far longer than the framework's time-outs on one block.
class HangingChain : public PassThroughChain {
public:
    void process(int thread, float* mic, float* planes, float* a, bool& aw, float* b, bool& bw,
                 const char*& label) override {
        if (count.fetch_add(1) == 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
        PassThroughChain::process(thread, mic, planes, a, aw, b, bw, label);
    }
    std::atomic<int> count{0};
};

TEST_F(FrameworkTest, AHungChainThreadDoesNotHoldUpTheSubmitter) {
    HangingChain chain;
    const BlockDescriptor d = descriptor(7, 64, 48000.0f, 1);
    auto fw = make(d, 3, &chain);
    chain.orders.timeout = std::chrono::milliseconds(50);
    fw->handOverTimeout = std::chrono::milliseconds(50);
    fw->outputFreeTimeout = std::chrono::milliseconds(50);
    const auto in = testSignal(40 * d.inputHop(), 2);
    feed(*fw, in, 2, 2);
    // Every frame came back; the waits on the hung thread timed out and were counted.
    EXPECT_GT(fw->submitTimeouts + chain.orders.timeouts, 0u);
    fw->stop();
}

/// Records the route writes of the collect; throws once from the listener.
class RecordingOutputs : public FrameworkOutputs, public CollectListener {
public:
    bool routeActive(int code) const override { return code == 4 || (route0 && code == 0); }
    void writeOutputBlock(int code, int channels, float* planes, int frames, int span,
                          int latency) override {
        auto& dst = code == 0 ? route0Frames : route4Frames;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                dst.push_back(planes[std::min(c, channels - 1) * kPartStride + i]);
    }
    void monitorOutputFill(int code, float seconds) override { monitored += 1; }
    void inputRateBlock(float*, int, int, const OverlapFrame&, int) override {
        if (++blocks == throwAt)
            throw std::runtime_error("meter failed");
    }
    bool route0 = false;
    int throwAt = -1;
    int blocks = 0;
    int monitored = 0;
    std::vector<float> route0Frames, route4Frames;
};

TEST_F(FrameworkTest, RoutesCarryTheCollectedBlocksAndAFailedCollectIsRecreated) {
    PassThroughChain chain;
    RecordingOutputs outputs;
    outputs.throwAt = 10;
    const BlockDescriptor d = descriptor(8, 128, 48000.0f, 1);
    auto fw = make(d, 3, &chain);
    fw->outputs = &outputs;
    fw->listener = &outputs;
    fw->sampleBudget = 1000;
    const auto before = errorCount.load();
    const int delay = expectedDelay(d, 3);
    const auto in = testSignal(delay + 40 * d.inputHop(), 2);
    const auto out = feed(*fw, in, 2, 4);
    fw->stop();
    EXPECT_EQ(fw->collectRestarts, 1u);
    EXPECT_EQ(fw->submitTimeouts, 0u);
    EXPECT_GE(errorCount.load() - before, 1u);
    EXPECT_LT(worstError(in, out, 2, delay, delay + 20 * d.inputHop()), 0.05f);
    // Route 4 got every collected hop but the one whose collect failed before
    // its route writes; each hop is the finished, delayed input.
    const int blocks = static_cast<int>(outputs.route4Frames.size()) / 2 / d.inputHop();
    EXPECT_GE(blocks, 30);
    const int h = d.inputHop();
    // Hop j of the route (counting the lost one) is input frames [j h - overlap, ...).
    for (int j = 12; j < blocks - 1; ++j) { // the last one may be cut short by the stop
        const int block = j + 1;            // the tenth block's writes were lost
        for (int i = 0; i < h; i += 17) {
            const int src = block * h - d.inputOverlapFrames + i;
            ASSERT_NEAR(outputs.route4Frames[2 * (j * h + i)], in[2 * src], 0.05f) << j << " " << i;
        }
    }
    EXPECT_EQ(fw->sampleBudget, 0);
}

// The collect reads both channels of every finished hop, scaled by the
// output gain, into the routes; a lost block's hop is silence past the part
// that the block before it overlaps.
TEST_F(FrameworkTest, RoutesCarryBothChannelsAtTheOutputGainAndALostBlockAsSilence) {
    for (int threads : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        FailingChain chain(FailingChain::kProcess, {12}, threads);
        RecordingOutputs outputs;
        // A quarter overlap: most of each hop replaces what the ring held.
        const BlockDescriptor d = descriptor(8, 64, 48000.0f, 1);
        auto fw = make(d, threads, &chain);
        fw->outputs = &outputs;
        constexpr float kGain = 0.5f;
        fw->outputGain = kGain;
        const int h = d.inputHop();
        const auto in = testSignal(expectedDelay(d, threads) + 30 * h, 2);
        feed(*fw, in, 2, 5);
        fw->stop();
        const int hops = static_cast<int>(outputs.route4Frames.size()) / 2 / h;
        ASSERT_GE(hops, 20);
        // Hop j of the route is input frames [j h - overlap, ...).
        for (int j = 1; j < hops - 1; ++j) {
            if (j == 13)
                continue; // the block after the lost one adds onto silence
            for (int i = 0; i < h; ++i) {
                const int src = j * h - d.inputOverlapFrames + i;
                const bool lost = j == 12;
                if (lost && i < d.inputOverlapFrames)
                    continue; // the tail of the block before it
                for (int c = 0; c < 2; ++c) {
                    const float want = lost ? 0.0f : kGain * in[2 * src + c];
                    ASSERT_NEAR(outputs.route4Frames[2 * (j * h + i) + c], want, 0.05f)
                        << "hop " << j << " frame " << i << " channel " << c;
                }
            }
        }
    }
}

// A changed output gain glides to its new value over one hop, in the
// sample-by-sample output and in the routes alike, where a step would click:
// a steady input comes out at the old gain exactly up to the change, then
// moves by at most the whole change over a hop per frame, and rests at the
// new gain exactly.
TEST_F(FrameworkTest, AChangedOutputGainGlidesOverOneHop) {
    for (int threads : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << "threads " << threads);
        PassThroughChain chain;
        RecordingOutputs outputs;
        const BlockDescriptor d = descriptor(8, 128, 48000.0f, 1);
        auto fw = make(d, threads, &chain);
        fw->outputs = &outputs;
        fw->outputGain = 0.5f;
        const int h = d.inputHop();
        const int delay = expectedDelay(d, threads);
        constexpr float kLevel = 1000.0f;
        const std::vector<float> steady(std::size_t(2) * (delay + 20 * h), kLevel);
        const std::vector<float> first = feed(*fw, steady, 2, 3);
        fw->outputGain = 1.0f;
        const std::vector<float> second = feed(*fw, steady, 2, 4);
        fw->stop();
        // The sample-by-sample output, from where the steady input has come
        // through.
        std::vector<float> out(first.begin() + 2 * (delay + h), first.end());
        out.insert(out.end(), second.begin(), second.end());
        // The routes' input-rate blocks.
        const std::vector<float>& route = outputs.route4Frames;
        ASSERT_GE(route.size(), std::size_t(2) * 30 * h);
        for (const std::vector<float>* y : {static_cast<const std::vector<float>*>(&out), &route}) {
            SCOPED_TRACE(y == &out ? "sample output" : "route");
            std::size_t i = 2 * std::size_t(y == &route ? 4 * h : 0);
            // Wait for the steady level at the old gain (the route starts
            // with the first blocks' fade-in).
            while (i < y->size() && std::fabs((*y)[i] - 0.5f * kLevel) > 0.05f) i += 2;
            ASSERT_LT(i, y->size());
            float largestStep = 0.0f;
            std::size_t changed = 0, settled = 0;
            for (std::size_t j = i + 2; j < y->size(); j += 2) {
                largestStep = std::max(largestStep, std::fabs((*y)[j] - (*y)[j - 2]));
                if (!changed && std::fabs((*y)[j] - 0.5f * kLevel) > 0.05f) changed = j;
                if (!settled && std::fabs((*y)[j] - kLevel) < 0.05f) settled = j;
            }
            ASSERT_GT(changed, 0u) << "the new gain arrived";
            EXPECT_GT(settled, changed) << "a glide, not a step";
            if (settled <= changed) continue;
            EXPECT_LE((settled - changed) / 2, std::size_t(h)) << "within a hop";
            EXPECT_GE((settled - changed) / 2 + 1, std::size_t(h) / 2) << "not a step";
            EXPECT_LE(largestStep, 0.5f * kLevel / h * 1.01f + 0.05f);
        }
    }
}

/// Writes a constant into every frame of every block, one value a channel,
/// whatever the input: a block whose ends are not faded as the input's, so
/// its tail still carries weight at the last frame of the overlap.
class ConstantChain : public PassThroughChain {
public:
    static constexpr float kLeft = 10000.0f, kRight = -6000.0f;
    void process(int thread, float* mic, float* planes, float* a, bool& aw, float* b, bool& bw,
                 const char*& label) override {
        std::fill(planes, planes + kPlaneStride, kLeft);
        std::fill(planes + kPlaneStride, planes + 2 * kPlaneStride, kRight);
        PassThroughChain::process(thread, mic, planes, a, aw, b, bw, label);
    }
};

// Each block's first `overlap` frames, and only those, add onto the tail of
// the block before it: with blocks of constant value the output of a hop is
// the synthesis window there plus, over exactly the overlap, the previous
// block's tail of it, the ring's wrap included.
TEST_F(FrameworkTest, ABlockAddsOntoThePreviousTailOverExactlyTheOverlap) {
    for (const auto& [order, overlap] : {std::pair{8, 64}, std::pair{9, 256}}) {
        // The framework's own synthesis window for this frame.
        testsupport::ThreadFrame reference;
        reference.useRealWindows(order, 1 << order, overlap, 48000.0f);
        const float* s = reference.frame.synthesisWindow();
        const int h = (1 << order) - overlap;
        ASSERT_GT(s[h + overlap - 1], 1e-4f) << "the tail's last overlapped frame has weight";
        for (int threads : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message()
                         << "order " << order << " overlap " << overlap << " threads " << threads);
            ConstantChain chain;
            RecordingOutputs outputs;
            const BlockDescriptor d = descriptor(order, overlap, 48000.0f, 1);
            ASSERT_EQ(d.inputHop(), h);
            auto fw = make(d, threads, &chain);
            fw->outputs = &outputs;
            feed(*fw, testSignal(expectedDelay(d, threads) + 40 * h, 2), 2, 9);
            fw->stop();
            const int hops = static_cast<int>(outputs.route4Frames.size()) / 2 / h;
            ASSERT_GE(hops, 30);
            // Hop j of the route is frames [0, h) of block j, its first
            // `overlap` frames added onto frames [h, h + overlap) of block j - 1.
            for (int j = threads + 2; j < hops - 1; ++j) {
                for (int i = 0; i < h; ++i) {
                    const float w = s[i] + (i < overlap ? s[h + i] : 0.0f);
                    for (int c = 0; c < 2; ++c) {
                        const float k = c == 0 ? ConstantChain::kLeft : ConstantChain::kRight;
                        ASSERT_NEAR(outputs.route4Frames[2 * (j * h + i) + c], k * w,
                                    1e-4f * std::fabs(k))
                            << "hop " << j << " frame " << i << " channel " << c;
                    }
                }
            }
        }
    }
}

TEST_F(FrameworkTest, ChangingTheThreadCountWhileRunningNeverStallsAndSettlesAgain) {
    PassThroughChain chain;
    const BlockDescriptor d = descriptor(8, 128, 48000.0f, 1);
    auto fw = make(d, 3, &chain);
    const int h = d.inputHop();
    std::vector<float> all;
    std::vector<float> out;
    int last = 3;
    for (int threads : {1, 7, 0, 2, 5, 3}) {
        fw->threadCount = threads;
        const auto in = testSignal(40 * h, 2, static_cast<unsigned>(threads + 10));
        const auto got = feed(*fw, in, 2, static_cast<unsigned>(threads));
        all.insert(all.end(), in.begin(), in.end());
        out.insert(out.end(), got.begin(), got.end());
        last = threads;
    }
    fw->stop();
    EXPECT_EQ(fw->submitTimeouts, 0u);
    for (int t = 0; t < Framework::kMaxThreads; ++t)
        EXPECT_EQ(fw->failures[t], 0u);
    // After the last change has gone round, the output is the delayed input again.
    const int frames = static_cast<int>(all.size()) / 2;
    EXPECT_LT(worstError(all, out, 2, expectedDelay(d, last), frames - 20 * h), 0.05f);
}

TEST_F(FrameworkTest, OutputModesSilenceOrPassTheInputWhileBlocksGoOn) {
    PassThroughChain chain;
    const BlockDescriptor d = descriptor(8, 128, 48000.0f, 1);
    for (int mode : {0, 1}) {
        auto fw = make(d, 3, &chain);
        fw->outputMode = mode;
        const auto in = testSignal(20 * d.inputHop(), 2);
        const auto out = feed(*fw, in, 2);
        fw->stop();
        EXPECT_EQ(out, mode == 0 ? in : std::vector<float>(in.size(), 0.0f));
        EXPECT_GE(fw->handOvers, 19u);
    }
}

TEST_F(FrameworkTest, ADescriptorTooLargeForTheBuffersIsRefusedAndTheBlocksGoOn) {
    PassThroughChain chain;
    const BlockDescriptor d = descriptor(8, 128, 48000.0f, 1);
    auto fw = make(d, 1, &chain);
    fw->pendingDescriptor = descriptor(13, 4096, 48000.0f, 1); // 8,192-sample frames
    const auto in = testSignal(30 * d.inputHop(), 2);
    const auto out = feed(*fw, in, 2);
    fw->stop();
    EXPECT_GT(fw->refusedDescriptors, 0u);
    EXPECT_LT(worstError(in, out, 2, expectedDelay(d, 1), 4 * d.inputHop()), 0.05f);
}

TEST_F(FrameworkTest, ANewDescriptorTakesEffectAtTheNextBlockBoundary) {
    PassThroughChain chain;
    const BlockDescriptor first = descriptor(8, 128, 48000.0f, 1);
    const BlockDescriptor second = descriptor(9, 256, 48000.0f, 1);
    auto fw = make(first, 1, &chain);
    std::vector<float> frame(2, 0.0f);
    // Half a hop in, a new pending descriptor is not latched yet.
    for (int i = 0; i < first.inputHop() / 2; ++i)
        fw->submitFrame(frame.data(), frame.data());
    fw->pendingDescriptor = second;
    fw->latchIfBetweenBlocks();
    for (int i = first.inputHop() / 2; i < first.inputHop() - 1; ++i)
        fw->submitFrame(frame.data(), frame.data());
    EXPECT_EQ(fw->handOvers, 0u);
    fw->submitFrame(frame.data(), frame.data()); // the first block, still of the old length
    EXPECT_EQ(fw->handOvers, 1u);
    // The next block comes one new hop later.
    for (int i = 0; i < second.inputHop() - 1; ++i)
        fw->submitFrame(frame.data(), frame.data());
    EXPECT_EQ(fw->handOvers, 1u);
    fw->submitFrame(frame.data(), frame.data());
    EXPECT_EQ(fw->handOvers, 2u);
    fw->stop();
}

// After an input restart the sound-card side asks the framework to throw
// the block it is gathering away: the next block needs a whole hop of new
// frames, and the thrown-away frames leave the queued count.
TEST_F(FrameworkTest, AnInputRestartThrowsAwayTheBlockBeingGathered) {
    PassThroughChain chain;
    const BlockDescriptor d = descriptor(8, 128, 48000.0f, 1);
    auto fw = make(d, 1, &chain);
    std::vector<float> frame(2, 0.0f);
    const int half = d.inputHop() / 2;
    fw->addQueuedFrames(half); // what the sound-card side read and handed in
    for (int i = 0; i < half; ++i)
        fw->submitFrame(frame.data(), frame.data());
    SCFramework& soundCardSide = *fw;
    soundCardSide.restartGathering();
    fw->addQueuedFrames(d.inputHop() - 1);
    for (int i = 0; i < d.inputHop() - 1; ++i)
        fw->submitFrame(frame.data(), frame.data());
    EXPECT_EQ(fw->handOvers, 0u) << "the frames before the restart do not count";
    EXPECT_EQ(fw->queuedFrames(), d.inputHop() - 1);
    EXPECT_FALSE(fw->restartGatherRequest.load());
    fw->submitFrame(frame.data(), frame.data());
    EXPECT_EQ(fw->handOvers, 1u);
    fw->stop();
}

TEST_F(FrameworkTest, LowLatencyFrameworkCreatesItsContextsOnFirstUse) {
    PassThroughChain chain(4);
    const BlockDescriptor d = descriptor(7, 64, 48000.0f, 1);
    const int before = baselineThreads();
    auto fw = make(d, 3, &chain, FrameworkConfig::lowLatencyFramework());
    // The collect thread only: no chain thread (and no context) before a block needs one.
    EXPECT_EQ(processThreads(), before + 1);
    fw->threadCount = 5; // more than its three slots: clamped
    const int delay = expectedDelay(d, 3);
    const auto in = testSignal(delay + 40 * d.inputHop(), 2);
    const auto out = feed(*fw, in, 2, 8);
    EXPECT_EQ(processThreads(), before + 1 + 3) << "one chain thread per slot in use";
    fw->stop();
    EXPECT_EQ(settleThreads(before), before);
    EXPECT_LT(worstError(in, out, 2, delay, delay + 4 * d.inputHop()), 0.05f);
}

TEST_F(FrameworkTest, StopWithoutFramesAndDestroyWithoutStopReturn) {
    PassThroughChain chain;
    const int before = baselineThreads();
    {
        auto fw = make(descriptor(9, 256, 48000.0f, 1), 7, &chain);
        EXPECT_EQ(processThreads(), before + 2); // the collect and chain thread 0
        fw->stop();
        EXPECT_EQ(settleThreads(before), before) << "stop joins every thread";
        fw->stop();
        EXPECT_EQ(fw->handOvers, 0u);
    }
    {
        auto fw = make(descriptor(9, 256, 48000.0f, 1), 3, &chain);
        const auto in = testSignal(5000, 2);
        feed(*fw, in, 2);
        EXPECT_GT(fw->handOvers, 10u);
        EXPECT_EQ(processThreads(), before + 1 + 3);
    } // destroyed while running
    EXPECT_EQ(settleThreads(before), before) << "the destructor joins every thread";
}

} // namespace

namespace {

/// Long run: random thread counts, random stage delays and occasional failures.
class ChaoticChain : public PassThroughChain {
public:
    void process(int thread, float* mic, float* planes, float* a, bool& aw, float* b, bool& bw,
                 const char*& label) override {
        int roll;
        {
            std::lock_guard<std::mutex> guard(lock);
            roll = std::uniform_int_distribution<int>(0, 999)(rng);
        }
        if (roll < 3)
            throw std::runtime_error("stage failed");
        if (roll < 50)
            std::this_thread::sleep_for(std::chrono::microseconds(roll * 20));
        PassThroughChain::process(thread, mic, planes, a, aw, b, bw, label);
    }
    std::mutex lock;
    std::mt19937 rng{99};
};

TEST_F(FrameworkTest, FrameworkSoakRandomCountsDelaysAndFailures) {
    ChaoticChain chain;
    const BlockDescriptor d = descriptor(8, 128, 48000.0f, 1);
    auto fw = make(d, 3, &chain);
    std::mt19937 rng(5);
    for (int round = 0; round < 3000; ++round) {
        fw->threadCount = std::uniform_int_distribution<int>(0, 7)(rng);
        const auto in = testSignal(30 * d.inputHop(), 2, static_cast<unsigned>(round));
        feed(*fw, in, 2, static_cast<unsigned>(round));
    }
    fw->stop();
    std::uint32_t failed = 0;
    for (int t = 0; t < Framework::kMaxThreads; ++t)
        failed += fw->failures[t];
    EXPECT_GT(failed, 0u);
    EXPECT_EQ(fw->submitTimeouts, 0u);
}

/// A sleepy chain that counts its blocks in flight (from their first call to
/// the end of the main stage) and checks that betweenBlocks comes only while
/// none is.
class SettingsChain : public SleepyChain {
public:
    void prepareThread(int, OverlapFrame&, int) override { inFlight.fetch_add(1); }
    void process(int thread, float* mic, float* planes, float* a, bool& aw, float* b, bool& bw,
                 const char*& label) override {
        SleepyChain::process(thread, mic, planes, a, aw, b, bw, label);
        inFlight.fetch_sub(1);
    }
    void betweenBlocks() override {
        ++calls;
        if (inFlight.load() != 0)
            ++whileInFlight;
    }
    std::atomic<int> inFlight{0};
    int calls = 0, whileInFlight = 0; ///< the submitter's
};

// The chain may change what its blocks read only between blocks: the
// framework offers that moment before a hand-over, never while a block of
// any thread is still being processed.
TEST_F(FrameworkTest, TheChainIsOfferedNewSettingsOnlyWithNoBlockInFlight) {
    for (int threads : {1, 3, 7}) {
        SettingsChain chain;
        const BlockDescriptor d = descriptor(8, 128, 48000.0f, 1);
        auto fw = make(d, threads, &chain);
        const auto in = testSignal(60 * d.inputHop(), 2);
        feed(*fw, in, 2, 7);
        fw->stop();
        EXPECT_GT(chain.calls, 0) << threads << " threads";
        EXPECT_EQ(chain.whileInFlight, 0) << threads << " threads";
    }
}

} // namespace
