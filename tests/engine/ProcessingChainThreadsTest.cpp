// The processing chain with every stage switched on, run by the block
// framework on three and seven chain threads (the low-latency chain on
// three): consecutive blocks share the chain's blocks, so every value a
// block leaves for the next has to be handed over inside the order-point
// sections. Built with
// LUMIVOX_SANITIZE=thread (scripts/test --tsan) these runs are the race check
// of the whole chain; in every build they check that the threads never stall
// each other and that nothing fails.
#include "FrameworkTestSupport.h"

#include "dsp/OverlapFrame.h"
#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace frameworktest;

namespace {

/// Every switch of the chain on (bypass off), every movable block at place
/// `place` (0, 1 or 2).
chain::ChainSwitches everyStageOn(int place) {
    chain::ChainSwitches sw;
#define LUMIVOX_SWITCH_ON(type, name, initial)                                                     \
    if constexpr (std::is_same_v<type, bool>)                                                      \
        sw.name = true;
    LUMIVOX_CHAIN_SWITCHES(LUMIVOX_SWITCH_ON)
#undef LUMIVOX_SWITCH_ON
    sw.bypass = false;
    sw.frameMismatch = false;
    sw.rateReduced = false;
    sw.outputMode = place == 2 ? 6 : 4 + place;
    sw.fmDeemphasisType = 1;
    sw.bassPosition = place;
    sw.highsPosition = place;
    sw.highsExciterPosition = place;
    sw.blockGain = 0.9f;
    sw.frequencyFactorA = 0.4f;
    sw.frequencyFactorB = 0.3f;
    sw.clipInteger = 1;
    return sw;
}

/// The settings records' own enable, listening and place values.
void enableSettings(chain::ChainSettings& s, int place) {
    s.voiceDetection.enabled = true;
    s.pnr.enabled = true;
    s.deLossifier.enabled = true;
    s.deLossifier.mainPart = true;
    s.deLossifier.listening = place == 1;
    s.inputHighs.enabled = true;
    s.deReverb.enabled = true;
    s.fmHiss.enabled = true;
    s.noiseGate.enabled = true;
    s.stereoDelay.enabled = true;
    for (chain::Multiband3Settings* m : {&s.ndMultiband, &s.peMultiband, &s.micMultiband,
                                         &s.lowMultiband, &s.agcSectionMultiband, &s.multiband3,
                                         &s.lateMultiband3}) {
        m->enabled = true;
        m->bandCount = 3;
        m->location = place == 2 ? 1 : 0;
    }
    s.agc.bandCount = 3;
    s.equalizer.enabled = true;
    s.equalizer.location = place + 2;
    s.bassEnhancer.enabled = true;
    s.bassEnhancer.position = place;
    s.bassEqualizer.enabled = true;
    s.highs.enabled = true;
    s.endHighs.enabled = true;
    s.bassHarmonics.location = place + 1;
    s.bassBoostHarmonics.location = place;
    s.bassBoost.location = place;
    s.bassClipper.location = place % 2;
    s.singleband.enabled = true;
    s.finalClipper.enabled = true;
    s.clip2Ch.enabled = true;
    s.lowpass.flagB = true;
    s.lowpass.useA = true;
    s.lowpass.useB = true;
    s.micMix.channelEnable[0] = true;
    s.micMix.channelEnable[1] = true;
}

struct ThreadsCase {
    int threads;
    int place;
    bool lowLatency = false; ///< the low-latency chain and framework
};

class ProcessingChainThreadsTest : public ::testing::TestWithParam<ThreadsCase> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    void TearDown() override {
        if (chain)
            chain->destroy();
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    std::unique_ptr<chain::ChainSettings> settings;
    std::unique_ptr<ProcessingChain> chain;
};

TEST_P(ProcessingChainThreadsTest, EveryStageOnRunsInBlockOrderWithoutFailures) {
    const auto [threads, place, lowLatency] = GetParam();
    settings.reset(new chain::ChainSettings);
    enableSettings(*settings, place);
    if (lowLatency) {
        chain.reset(new ProcessingChain(chain::ChainLayout::lowLatencyChain()));
        chain->buildSecond(nullptr, settings.get());
    } else {
        chain.reset(new ProcessingChain(chain::ChainLayout::main()));
        chain->build(nullptr, false, false, settings.get());
    }
    chain->switches().store(everyStageOn(place));
    // An order point that times out lets its block go on unordered; under a
    // sanitizer a block can be slow enough for that, so wait longer here.
    chain->orders.timeout = std::chrono::seconds(30);

    // The low-latency framework takes blocks of at most 256 frames.
    const BlockDescriptor d =
        lowLatency ? descriptor(8, 128, 48000.0f, 1) : descriptor(9, 256, 48000.0f, 1);
    Framework fw(lowLatency ? FrameworkConfig::lowLatencyFramework()
                            : FrameworkConfig::mainFramework());
    prepare(fw, d, threads, chain.get());
    ASSERT_TRUE(fw.init());
    const int hops = 48;
    const auto in = testSignal(expectedDelay(d, threads) + hops * d.inputHop(), 2, 5);
    const auto out = feed(fw, in, 2, 3 + place);
    fw.stop();

    std::uint32_t failures = 0;
    for (int t = 0; t < Framework::kMaxThreads; ++t)
        failures += fw.failures[t];
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(chain->orders.timeouts.load(), 0u);
    for (float v : out)
        ASSERT_TRUE(std::isfinite(v));
    // Every block went through the whole chain, the stateful blocks included.
    ASSERT_TRUE(chain->agcCompressor2);
    EXPECT_GE(chain->agcCompressor2->callCount(), std::uint32_t(hops - 2 * threads));
    ASSERT_TRUE(chain->fmHiss);
    EXPECT_EQ(chain->fmHiss->callCount(), chain->agcCompressor2->callCount());
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndPlaces, ProcessingChainThreadsTest,
                         ::testing::Values(ThreadsCase{3, 0}, ThreadsCase{3, 1},
                                           ThreadsCase{3, 2}, ThreadsCase{7, 0},
                                           ThreadsCase{7, 1}, ThreadsCase{7, 2},
                                           ThreadsCase{3, 0, true}, ThreadsCase{3, 2, true}));

} // namespace
