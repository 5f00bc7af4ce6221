// The low-latency chain: the reduced block set, lazy per-thread state, and
// identity on its output route through the low-latency framework with every
// stage off.
#include "FrameworkTestSupport.h"

#include "engine/Framework.h"
#include "engine/FrameworkOutputs.h"
#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

using namespace frameworktest;

namespace {

/// Collects what the framework writes to one output route.
class RouteRecorder : public FrameworkOutputs {
public:
    explicit RouteRecorder(int code) : code_(code) {}
    bool routeActive(int code) const override { return code == code_; }
    void writeOutputBlock(int code, int channels, float* planes, int frames, int, int) override {
        if (code != code_) {
            ++otherCodes;
            return;
        }
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                samples.push_back(planes[std::min(c, channels - 1) * kPartStride + i]);
    }
    void monitorOutputFill(int, float) override {}
    std::mutex lock;
    std::vector<float> samples; ///< interleaved stereo
    int otherCodes = 0;

private:
    int code_;
};

class ProcessingChainLowLatencyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    void SetUp() override {
        settings.reset(new chain::ChainSettings);
        chain.reset(new ProcessingChain(chain::ChainLayout::lowLatencyChain()));
        chain->buildSecond(nullptr, settings.get());
    }
    void TearDown() override { chain->destroy(); }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    std::unique_ptr<chain::ChainSettings> settings;
    std::unique_ptr<ProcessingChain> chain;
};

TEST_F(ProcessingChainLowLatencyTest, TheFixedSetOfBlocksIsLeftUnbuilt) {
    ProcessingChain& c = *chain;
    EXPECT_EQ(c.orders.slotCount(), 4);
    EXPECT_EQ(c.orders.progress(3), OrderSlots::kFinished);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(c.orders.progress(s), -1);
    // Not built in the low-latency chain.
    EXPECT_EQ(c.deLossifier, nullptr);
    EXPECT_EQ(c.phaseRotationIir, nullptr);
    EXPECT_EQ(c.inputClip, nullptr);
    EXPECT_EQ(c.phaseRotation, nullptr);
    EXPECT_EQ(c.highsSharedTables, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c.bassHarmonics[i], nullptr) << i;
    EXPECT_EQ(c.bassBoost, nullptr);
    EXPECT_EQ(c.bassClipper, nullptr);
    {
        // The final low-passes are per-thread blocks: a low-latency thread has none.
        const StereoSettings endStereo;
        chain::ChainThreadState lowLatency(*settings, nullptr, &endStereo, true);
        EXPECT_EQ(lowLatency.finalLowpass[0], nullptr);
        EXPECT_EQ(lowLatency.finalLowpass[1], nullptr);
        EXPECT_NE(lowLatency.bandLimitFilter, nullptr);
    }
    EXPECT_EQ(c.bs412, nullptr);
    EXPECT_EQ(c.ildp, nullptr);
    EXPECT_EQ(c.finalClipper, nullptr);
    EXPECT_EQ(c.pnrClip, nullptr);
    EXPECT_EQ(c.icnClip, nullptr);
    EXPECT_EQ(c.bassClip, nullptr);
    EXPECT_EQ(c.clip2Ch, nullptr);
    EXPECT_EQ(c.micClip, nullptr);
    // Built in both chains.
    EXPECT_NE(c.compositeClip, nullptr);
    EXPECT_NE(c.multiband3, nullptr);
    EXPECT_NE(c.highsEnhancer[0], nullptr);
    EXPECT_NE(c.reverb, nullptr);
    EXPECT_NE(c.outputDeEmphasisA, nullptr);
    // No thread has its state before its first block.
    for (int t = 0; t < 3; ++t)
        EXPECT_EQ(c.threadState(t), nullptr);
}

TEST_F(ProcessingChainLowLatencyTest, TeardownBeforeAnyBlockJoinsNothing) {
    chain->destroy();
    EXPECT_FALSE(chain->isBuilt());
    chain->destroy(); // twice is harmless
}

struct RouteCase {
    int threads;
    int order;
    int overlap;
};

class ProcessingChainLowLatencyRouteTest : public ProcessingChainLowLatencyTest,
                                           public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ProcessingChainLowLatencyRouteTest, WithEveryStageOffTheRouteCarriesTheInputDelayed) {
    const auto [threads, order, overlap] = GetParam();
    RouteRecorder route(1);
    auto fw = std::unique_ptr<Framework>(new Framework(FrameworkConfig::lowLatencyFramework()));
    const BlockDescriptor d = descriptor(order, overlap, 48000.0f, 1);
    fw->pendingDescriptor = d;
    fw->latchIfBetweenBlocks();
    fw->threadCount = threads;
    fw->outputGain = 1.0f;
    fw->outputs = &route;
    fw->chain = chain.get();
    ASSERT_TRUE(fw->init());
    const int frames = 400 * d.inputHop();
    const auto in = testSignal(frames, 2);
    const auto returned = feed(*fw, in, 2, 7);
    fw->stop();
    // Every thread that ran made its state on its first block.
    for (int t = 0; t < threads; ++t)
        EXPECT_NE(chain->threadState(t), nullptr) << t;
    EXPECT_EQ(route.otherCodes, 0);
    const int hop = d.inputHop();
    // In place of each frame the framework gives back the input one block delay late.
    const int delay = expectedDelay(d, threads);
    float worstReturned = 0.0f;
    for (int i = delay + 20 * hop; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            worstReturned =
                std::max(worstReturned, std::fabs(returned[2 * i + c] - in[2 * (i - delay) + c]));
    EXPECT_LT(worstReturned, 0.05f);
    // The route carries the same stream, one hop per collected block; its
    // first and last blocks are the start-up and the stop.
    std::lock_guard<std::mutex> guard(route.lock);
    const auto& out = route.samples;
    const int n = static_cast<int>(out.size()) / 2;
    ASSERT_GT(n, 100 * hop);
    int lag = 0;
    float bestError = 1e30f;
    for (int l = -4 * d.inputBlockFrames; l <= 4 * d.inputBlockFrames; ++l) {
        float e = 0.0f;
        for (int i = n / 2; i < n / 2 + 256; ++i)
            e = std::max(e, std::fabs(out[2 * i] - in[2 * (i - l)]));
        if (e < bestError) {
            bestError = e;
            lag = l;
        }
    }
    float worst = 0.0f;
    for (int i = 4 * hop; i < n - 2 * hop; ++i)
        for (int c = 0; c < 2; ++c)
            worst = std::max(worst, std::fabs(out[2 * i + c] - in[2 * (i - lag) + c]));
    EXPECT_LT(worst, 0.05f);
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndFrames, ProcessingChainLowLatencyRouteTest,
                         ::testing::Values(RouteCase{1, 7, 64}, RouteCase{1, 8, 192},
                                           RouteCase{3, 7, 96}, RouteCase{3, 8, 128}));

} // namespace
