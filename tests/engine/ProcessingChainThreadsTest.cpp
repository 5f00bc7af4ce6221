// The processing chain with every stage switched on, run by the block
// framework on three and seven chain threads (the low-latency chain on
// three): consecutive blocks share the chain's blocks, so every value a
// block leaves for the next has to be handed over inside the order-point
// sections. Stateful stages early, in the middle and late in the chain
// record which thread called them: each must see the blocks in hand-out
// order. Built with LUMIVOX_SANITIZE=thread (scripts/test --tsan) these runs
// are the race check of the whole chain; in every build they check the block
// order, that the threads never stall each other and that nothing fails.
#include "FrameworkTestSupport.h"

#include "dsp/OverlapFrame.h"
#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include "support/PassThroughCompressor2.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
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

/// The settings records' own enable, listening and place values, and the
/// multiband AGC in three bands.
void enableSettings(chain::ChainSettings& s, int place) {
    s.agc.bandCount = 3;
    s.voiceDetection.enabled = true;
    s.pnr.enabled = true;
    s.deLossifier.enabled = true;
    s.deLossifier.preringingKiller = true;
    s.deLossifier.difference = place == 1;
    s.inputHighs.on = true;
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
    s.equalizer.enabled = true;
    s.equalizer.location = place + 2;
    s.bassEnhancer.enabled = true;
    s.bassEnhancer.location = place;
    s.bassEqualizer.enabled = true;
    s.highs.on = true;
    s.endHighs.on = true;
    s.bassHarmonics.placeInChain = place + 1;
    s.bassBoostHarmonics.placeInChain = place;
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

/// The threads that called a stage, in call order. Each call first waits a
/// random moment, so a stage that two blocks could enter at once is entered
/// out of block order sooner or later.
class CallOrder {
public:
    explicit CallOrder(unsigned seed) : rng_(seed) { calls_.reserve(4096); }
    void record() {
        int us;
        {
            std::lock_guard<std::mutex> guard(lock_);
            us = std::uniform_int_distribution<int>(0, 600)(rng_);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(us));
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(std::this_thread::get_id());
    }
    /// The callers with repeated calls of one block (consecutive calls by
    /// the same thread) taken as one.
    std::vector<std::thread::id> blocks() const {
        std::vector<std::thread::id> out;
        for (const std::thread::id& id : calls_)
            if (out.empty() || out.back() != id)
                out.push_back(id);
        return out;
    }

private:
    std::mutex lock_;
    std::mt19937 rng_;
    std::vector<std::thread::id> calls_;
};

/// Stateful stages early, in the middle and late in the chain, with the
/// stand-ins' behaviour and their callers recorded.
struct OrderedFmHiss : FmHiss {
    OrderedFmHiss(const chain::FmHissSettings* s, CallOrder& o) : FmHiss(s), order(o) {}
    void process(float* workArea, float* fftWork, float* bigBuffer, const OverlapFrame& frame,
                 float* workBuffer, float*& interleaved, bool listen) override {
        order.record();
        FmHiss::process(workArea, fftWork, bigBuffer, frame, workBuffer, interleaved, listen);
    }
    CallOrder& order;
};

struct OrderedCompressor2 : testsupport::PassThroughCompressor2 {
    OrderedCompressor2(chain::Compressor2Settings* s, bool second, CallOrder& o)
        : PassThroughCompressor2(s, second, 64), order(o) {}
    void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                 std::uint8_t* reverse) override {
        order.record();
        PassThroughCompressor2::process(fft, frame, planes, channels, reverse);
    }
    CallOrder& order;
};

/// The phase equaliser's multiband, which runs in the order-point section
/// where the chain latches the movable bass blocks' places: it moves them on
/// every block (Immersive Bass 2, 1, 4, 3, ...; the bass boost 2, 1, ...),
/// so each block takes another place than the block before it.
struct PlaceMovingMultiband : Multiband3 {
    PlaceMovingMultiband(chain::ChainSettings& s)
        : Multiband3(0, &s.peMultiband, 80, false, 1, 0), settings(s) {}
    void process(FftBuffers& fft, chain::HelperJobs& jobs, const OverlapFrame& frame,
                 float* planes, int channels, float* linkIn, float* linkOut) override {
        static constexpr int kHarmonicsPlaces[4] = {2, 1, 4, 3};
        ++block;
        settings.bassHarmonics.placeInChain = kHarmonicsPlaces[block % 4];
        settings.bassBoost.location = 2 - block % 2;
        Multiband3::process(fft, jobs, frame, planes, channels, linkIn, linkOut);
    }
    chain::ChainSettings& settings;
    int block = 0;
};

/// The highs generator with its callers recorded (all three places share one
/// record, so the calls of consecutive blocks must come in block order).
struct OrderedHighs : HighInYourFace {
    OrderedHighs(const chain::HighInYourFaceSettings* s, int code, HighsSharedRing* ring,
                 CallOrder& o)
        : HighInYourFace(s, code, ring), order(o) {}
    void process(FftBuffers& fft, float* work, chain::HelperJobs& jobs, const OverlapFrame& frame,
                 const float* in, float* out, float* aux, bool difference, int channels,
                 std::uint8_t* orderFlag, int nested, int shareFrames, OrderSlots* sequencer,
                 int thread, int stage) override {
        order.record();
        HighInYourFace::process(fft, work, jobs, frame, in, out, aux, difference, channels,
                                orderFlag, nested, shareFrames, sequencer, thread, stage);
    }
    CallOrder& order;
};

class ProcessingChainThreadsTest : public ::testing::TestWithParam<ThreadsCase> {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    void TearDown() override {
        if (chain)
            chain->destroy();
    }

    /// Every caller sequence must follow the framework's round robin: with
    /// the stage's blocks in order, block n comes from the thread of block
    /// n mod threads.
    static void expectRoundRobin(const CallOrder& order, int threads, const char* stage) {
        const std::vector<std::thread::id> seen = order.blocks();
        ASSERT_GT(seen.size(), std::size_t(2 * threads)) << stage;
        for (int i = 0; i < threads; ++i)
            for (int j = 0; j < i; ++j)
                ASSERT_NE(seen[i], seen[j]) << stage << ": blocks " << j << " and " << i;
        for (std::size_t i = threads; i < seen.size(); ++i)
            ASSERT_EQ(seen[i], seen[i % threads]) << stage << ": block " << i << " out of order";
    }

    /// No chain thread failed, no order point timed out, every output finite.
    void expectCleanRun(const Framework& fw, const std::vector<float>& out) const {
        std::uint32_t failures = 0;
        for (int t = 0; t < Framework::kMaxThreads; ++t)
            failures += fw.failures[t];
        EXPECT_EQ(failures, 0u);
        EXPECT_EQ(chain->orders.timeouts.load(), 0u);
        for (float v : out)
            ASSERT_TRUE(std::isfinite(v));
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
    CallOrder early(1), middle(2), late(3);
    ASSERT_TRUE(chain->fmHiss && chain->agcCompressor2 && chain->singlebandCompressor2);
    chain->fmHiss.reset(new OrderedFmHiss(&settings->fmHiss, early));
    chain->agcCompressor2.reset(
        new OrderedCompressor2(&settings->agcCompressor2, lowLatency, middle));
    chain->singlebandCompressor2.reset(
        new OrderedCompressor2(&settings->singlebandCompressor2, lowLatency, late));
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
    // The collect measures for the BS.412 limiter, whose two stages of
    // consecutive blocks run at once.
    fw.bs412Metering = true;
    ASSERT_TRUE(fw.init());
    const int hops = 48;
    const auto in = testSignal(expectedDelay(d, threads) + hops * d.inputHop(), 2, 5);
    const auto out = feed(fw, in, 2, 3 + place);
    fw.stop();

    expectCleanRun(fw, out);
    // Every block went through the whole chain, the stateful blocks included.
    EXPECT_GE(chain->agcCompressor2->callCount(), std::uint32_t(hops - 2 * threads));
    EXPECT_EQ(chain->fmHiss->callCount(), chain->agcCompressor2->callCount());
    EXPECT_EQ(chain->singlebandCompressor2->callCount(), chain->agcCompressor2->callCount());
    // And each of them in block order.
    expectRoundRobin(early, threads, "FM hiss");
    expectRoundRobin(middle, threads, "AGC compressor");
    expectRoundRobin(late, threads, "single-band compressor");
    if (!lowLatency) {
        ASSERT_NE(chain->bs412, nullptr);
        EXPECT_GT(chain->bs412->limitRuns.load(), 0u);
    }
}

TEST_F(ProcessingChainThreadsTest, MovedBassBlocksWaitForThePreviousBlockToLeaveTheOldPlace) {
    // Immersive Bass places 1 and 2 share one block, 3 and 4 two; the bass
    // boost's places 1 and 2 share the bass boost and its companion. A block
    // that moves to the earlier place while the previous block still runs
    // the later one would share the block with it (run under
    // ThreadSanitizer, this is the race check); it waits instead.
    settings.reset(new chain::ChainSettings);
    enableSettings(*settings, 1);
    chain.reset(new ProcessingChain(chain::ChainLayout::main()));
    chain->build(nullptr, false, false, settings.get());
    auto* mover = new PlaceMovingMultiband(*settings);
    chain->peMultiband.reset(mover);
    chain::ChainSwitches sw = everyStageOn(1);
    chain->switches().store(sw);
    chain->orders.timeout = std::chrono::seconds(30);
    const BlockDescriptor d = descriptor(9, 256, 48000.0f, 1);
    Framework fw(FrameworkConfig::mainFramework());
    const int threads = 7;
    prepare(fw, d, threads, chain.get());
    ASSERT_TRUE(fw.init());
    const int hops = 40;
    const auto in = testSignal(expectedDelay(d, threads) + hops * d.inputHop(), 2, 5);
    const auto out = feed(fw, in, 2, 4);
    fw.stop();
    expectCleanRun(fw, out);
    EXPECT_GT(mover->block, hops / 2);
}

// The highs generator moved between its last and its first place while
// blocks run on several threads: a block that finds it at an earlier place
// than its predecessor waits until that block has left the later one, so the
// three instances (and their shared ring) still see the blocks in order.
TEST_F(ProcessingChainThreadsTest, TheHighsGeneratorMovedToAnEarlierPlaceKeepsTheBlockOrder) {
    constexpr int kThreads = 3;
    settings.reset(new chain::ChainSettings);
    enableSettings(*settings, 2);
    settings->highs.blockDuringShapeCollection = 1;
    chain.reset(new ProcessingChain(chain::ChainLayout::main()));
    chain->build(nullptr, false, false, settings.get());
    CallOrder highs(4);
    for (int i = 0; i < 3; ++i)
        chain->highsEnhancer[i].reset(
            new OrderedHighs(&settings->highs, 70 + i, chain->highsSharedTables, highs));
    chain::ChainSwitches sw = everyStageOn(2);
    chain->switches().store(sw);
    chain->orders.timeout = std::chrono::seconds(30);
    const BlockDescriptor d = descriptor(9, 256, 48000.0f, 1);
    Framework fw(FrameworkConfig::mainFramework());
    prepare(fw, d, kThreads, chain.get());
    ASSERT_TRUE(fw.init());
    std::atomic<bool> done{false};
    std::thread mover([&] {
        for (int k = 0; !done; ++k) {
            sw.highsPosition = k % 2 ? 0 : 2;
            chain->switches().store(sw);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    const int hops = 64;
    const auto in = testSignal(expectedDelay(d, kThreads) + hops * d.inputHop(), 2, 5);
    const auto out = feed(fw, in, 2, 11);
    done = true;
    mover.join();
    fw.stop();
    std::uint32_t failures = 0;
    for (int t = 0; t < Framework::kMaxThreads; ++t)
        failures += fw.failures[t];
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(chain->orders.timeouts.load(), 0u);
    EXPECT_EQ(chain->highsPlaceTimeouts.load(), 0u);
    EXPECT_GT(chain->highsEnhancer[0]->calls.load(), 0u); // it ran at both places
    EXPECT_GT(chain->highsEnhancer[2]->calls.load(), 0u);
    expectRoundRobin(highs, kThreads, "highs generator");
}

INSTANTIATE_TEST_SUITE_P(ThreadsAndPlaces, ProcessingChainThreadsTest,
                         ::testing::Values(ThreadsCase{3, 0}, ThreadsCase{3, 1},
                                           ThreadsCase{3, 2}, ThreadsCase{7, 0},
                                           ThreadsCase{7, 1}, ThreadsCase{7, 2},
                                           ThreadsCase{3, 0, true}, ThreadsCase{3, 2, true}));

} // namespace
