// The multiband compressor with five bands on 60 s of pink noise, 48 kHz
// stereo, 4,096-frame blocks overlapping by 2,048, with first-generation and
// with second-generation band engines: its real-time factor, its cost against
// sox's five-band mcompand on the same audio (timed in the same run) and
// against its FFT floor (the block's own transforms times one transform's
// time, measured in the same run; kind_floor_ratio: the transforms the block
// ran, each kind timed on its own).
#include "CompressorBenchSupport.h"
#include "DspBenchSupport.h"
#include "FactoryModel.h"
#include "FftCounting.h"
#include "StageClock.h"
#include "app/Model.h"
#include "dsp/HelperJobs.h"
#include "dsp/Multiband3.h"
#include "dsp/VectorPaths.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "platform/CpuDetection.h"
#include "platform/Fft.h"
#include "tests/support/PinkNoise.h"
#include "tests/support/ThreadFrame.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kSeconds = 60;
constexpr int kFrames = 48000 * kSeconds;
constexpr int kLength = 4096;
constexpr int kOverlap = 2048;
constexpr int kHop = kLength - kOverlap;
constexpr int kPlane = Audio::kPlaneFloats;
constexpr int kBands = 5;

struct Record : Multiband3Settings {
    ~Record() { release(); }
};

/// A multiband on its own record and thread resources.
struct BlockRig {
    testsupport::ThreadFrame t;
    Record record;
    chain::HelperJobs jobs;
    std::unique_ptr<Multiband3> block;
    dspbench::Floats planar{2 * kPlane};

    /// One block of `length` frames of the stereo audio from `left` and
    /// `right`, windowed.
    void runFrames(int length, const float* left, const float* right) {
        const float* a = t.windows->outputWindow();
        for (int i = 0; i < length; ++i) {
            planar.p[i] = a[i] * left[i];
            planar.p[kPlane + i] = a[i] * right[i];
        }
        reset_ss(t.pool);
        jobs.beginBlock();
        block->process(t.buffers, jobs, t.frame, planar.p, 2, nullptr, nullptr);
        benchmark::DoNotOptimize(planar.p[0]);
    }
};

/// The multiband under test: five bands split at the block's own crossovers,
/// each 4:1 above its threshold, with no helper thread (both channels on the
/// calling thread).
struct FiveBands : BlockRig {
    explicit FiveBands(int engineMode) {
        t.useRealWindows(12, kLength, kOverlap, 48000.0f);
        record.init(kMainMultiband3Construction);
        record.enabled = true;
        record.engineMode = engineMode;
        record.bandCount = kBands;
        for (int b = 0; b < kBands; ++b) {
            record.commonBands[b]->ratio = 4.0f;
            record.commonBands[b]->threshold = 3000.0f;
        }
        block = std::make_unique<Multiband3>(0, &record, 30, false, 0, 0);
    }
    void run(const float* left, const float* right) { runFrames(kLength, left, right); }
};

void BM_Multiband3FiveBandsAgainstSoxMcompand(benchmark::State& state) {
    const int engineMode = static_cast<int>(state.range(0));
    initialiseVectorPaths(probeProcessor()); // as the processor starts
    const auto left = testsupport::pinkNoise(1, kFrames + kLength, 4000.0f);
    const auto right = testsupport::pinkNoise(2, kFrames + kLength, 4000.0f);
    // Five bands split at the block's own crossovers (the geometric middles
    // of 60, 150, 500, 2,000 and 10,000 Hz), each 4:1 above -20 dB.
    const std::string band = "0.004,0.25 6:-20,-20,0,-15";
    const dspbench::SoxCompand sox(left, right, kFrames,
                                   {"mcompand", band, "95", band, "274", band, "1000", band,
                                    "4472", band});
    if (!sox.error.empty()) {
        state.SkipWithError(sox.error.c_str());
        return;
    }

    FiveBands m(engineMode);
    const int blocks = (kFrames - kOverlap) / kHop;
    // Per channel: one forward transform, one inverse per band, and with
    // sharpened curves the refilter's forward and inverse per band.
    const bool refilter = m.record.curveSharpening > 0.0f;
    const int transforms = 2 * (1 + kBands + (refilter ? 2 * kBands : 0));

    double ours = 0.0, theirs = 0.0, floor = 0.0;
    fftcount::Tally ran;
    for (auto _ : state) {
        const fftcount::Window window;
        ours += dspbench::seconds([&] {
            for (int b = 0; b < blocks; ++b) {
                m.run(left.data() + b * kHop, right.data() + b * kHop);
            }
        });
        ran.add(window.ran());
        theirs += sox.run();
        floor += blocks * transforms * dspbench::transformSeconds(12, m.t.buffers.work);
    }
    if (m.block->passedThrough.load() != 0) {
        state.SkipWithError("the block passed audio through");
        return;
    }
    // The block's own seconds: the loop also times the peer and the floor.
    const double audio = state.iterations() * blocks * double(kHop) / dspbench::kRate;
    state.counters["realtime_factor"] = ours > 0.0 ? audio / ours : 0.0;
    state.counters["cost_vs_sox"] = theirs > 0.0 ? ours / theirs : 0.0;
    state.counters["cost_vs_fft_floor"] = floor > 0.0 ? ours / floor : 0.0;
    fftcount::setKindFloorRatio(state, ran, ours);
}
BENCHMARK(BM_Multiband3FiveBandsAgainstSoxMcompand)
    ->ArgNames({"engine_mode"})
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One block of the same multiband (second-generation bands, or first with
// engine mode 1) at a time, the audio stepping on by a hop per block: the
// processing thread's time per block, for comparing forms of the block's own
// loops (the thread's time leaves out what other processes take under load).
void BM_Multiband3FiveBandsBlock(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor());
    constexpr int kBlockFrames = 48000 * 10;
    const auto left = testsupport::pinkNoise(1, kBlockFrames + kLength, 4000.0f);
    const auto right = testsupport::pinkNoise(2, kBlockFrames + kLength, 4000.0f);
    FiveBands m(static_cast<int>(state.range(0)));
    const int blocks = (kBlockFrames - kOverlap) / kHop;
    int b = 0;
    for (auto _ : state) {
        m.run(left.data() + b * kHop, right.data() + b * kHop);
        b = b + 1 < blocks ? b + 1 : 0;
    }
    if (m.block->passedThrough.load() != 0) {
        state.SkipWithError("the block passed audio through");
    }
}
BENCHMARK(BM_Multiband3FiveBandsBlock)
    ->ArgNames({"engine_mode"})
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

/// The main multiband as the factory chain runs it: its record, the values
/// the chain writes before each call and the chain's frame, taken from the
/// processor's own instance at factory settings after a second of audio; the
/// side channel on a helper thread that sleeps between its jobs, as the
/// chain's helper does, and jobs the helper has not begun taken back.
struct FactoryMultiband : BlockRig {
    int length = 0;
    int hop = 0;

    FactoryMultiband() {
        record.init(kMainMultiband3Construction);
        {
            FactoryInstance factory;
            const Multiband3& m = *factory.mainMultiband();
            static_cast<Multiband3Settings&>(record) = *m.settings;
            block = std::make_unique<Multiband3>(0, &record, m.jobBase, m.lowLatency, m.variantA,
                                                 m.variantB);
            copyCallValues(m, *block);
            const OverlapFrame& f = factory.frame();
            if (f.length != m.fftSize || f.sampleRate != m.sampleRate)
                throw std::runtime_error("the multiband ran on another frame than the chain's");
            length = f.length;
            hop = f.length - f.overlap;
            t.useRealWindows(f.order, f.length, f.overlap, f.sampleRate);
        }
        jobs.takeBack = {[](std::int32_t) { return true; },
                         [](void* self, int, int channel, std::int32_t code) {
                             static_cast<FactoryMultiband*>(self)->runJob(channel, code);
                         },
                         this};
        jobs.slot[1].running = true;
        helper_ = std::thread([this] { serve(); });
    }
    ~FactoryMultiband() {
        jobs.slot[1].stopping = true;
        jobs.slot[1].jobReady.signal();
        helper_.join();
        jobs.slot[1].running = false;
    }

    void run(const float* left, const float* right) { runFrames(length, left, right); }

    /// The helper's transforms and processor seconds since the last call
    /// (read between blocks, when the helper is idle).
    fftcount::Tally takeHelperTally() {
        fftcount::Tally out = helperRan_;
        helperRan_ = {};
        return out;
    }
    double takeHelperSeconds() { return std::exchange(helperSeconds_, 0.0); }

private:
    /// The factory instance, built as a first start builds it, for as long
    /// as the record is copied.
    struct FactoryInstance : factorybench::FactoryModel {
        FactoryInstance() : FactoryModel(false, "mb3") {
            // A second of a tone pair at the sound card's rate, so that the
            // chain has published its settings and run the multiband.
            constexpr int kCardRate = 192000, kFrames = 1024;
            std::vector<float> x(2 * kFrames);
            for (long done = 0; done < kCardRate; done += kFrames) {
                for (int i = 0; i < kFrames; ++i) {
                    const double s = static_cast<double>(done + i) / kCardRate;
                    x[2 * i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 220.0 * s));
                    x[2 * i + 1] = static_cast<float>(0.2 * std::sin(2 * M_PI * 330.0 * s));
                }
                model.processing->processInterleaved(x.data(), false, kFrames, nullptr,
                                                     static_cast<float>(kCardRate));
            }
        }
        /// The frame the main chain's blocks run on.
        const OverlapFrame& frame() { return model.processing->common()->frames[0]; }
        const Multiband3* mainMultiband() {
            const ProcessingChain* chain = model.processing->common()->mainChain;
            if (!chain || !chain->multiband3 || chain->multiband3->callCount() == 0)
                throw std::runtime_error("the factory chain ran no main multiband");
            return chain->multiband3.get();
        }
    };

    /// The values the chain writes into the block before each call.
    static void copyCallValues(const Multiband3& from, Multiband3& to) {
        to.multibandFlag = from.multibandFlag;
        to.difference = from.difference;
        to.frequencyLimit = from.frequencyLimit;
        to.sharedDynamicsSetting = from.sharedDynamicsSetting;
        to.startupPeriodActive = false; // the chain's start-up period is over
        to.speechAmount = from.speechAmount;
        to.differenceAllowed = from.differenceAllowed;
        to.level = from.level;
        to.extraBand = from.extraBand;
        std::copy(std::begin(from.bandGainFlag), std::end(from.bandGainFlag), to.bandGainFlag);
    }

    /// The chain's mapping of the multiband's job codes to its channel work.
    void runJob(int channel, std::int32_t code) {
        const int part = code - block->jobBase;
        if (part == 4) {
            block->finishChannel(channel);
            return;
        }
        if (part == 1 || part == 3)
            block->processChannel(channel, part == 3 ? 1 : 0);
        if (part == 2 || part == 3)
            block->processCoupledBands(channel);
    }

    void serve() {
        chain::HelperSlot& s = jobs.slot[1];
        for (;;) {
            const bool woken =
                jobs.waitForJob(jobs.takeWakeAhead(), std::chrono::milliseconds(250));
            if (s.stopping.load())
                return;
            if (!woken || !jobs.claimJob())
                continue;
            const fftcount::Tally before = fftcount::threadTally();
            const double cpu = stageclock::threadCpuSeconds();
            runJob(1, s.jobCode.load(std::memory_order_relaxed));
            helperSeconds_ += stageclock::threadCpuSeconds() - cpu;
            helperRan_.add(fftcount::threadTally().since(before));
            jobs.answer();
        }
    }

    std::thread helper_;
    fftcount::Tally helperRan_;
    double helperSeconds_ = 0.0;
};

// One block of the main multiband at a time as the factory chain runs it
// (FactoryMultiband), pink noise stepping on by the chain's hop: the calling
// thread's wall time per block (block_us), both threads' processor time per
// block (cpu_us, helper_cpu_us), the transforms a block runs on both threads,
// their floor by kind (floor_us, timed in the same run) and the block's
// processor time against it (kind_floor_ratio); thread_floor_ratio is the
// calling thread's processor time against the floor of its own transforms,
// as the factory chain's stage table counts the stage.
void BM_Multiband3FactoryBlock(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor());
    FactoryMultiband m;
    constexpr int kBlockFrames = 48000 * 10;
    const auto left = testsupport::pinkNoise(1, kBlockFrames + kLength, 4000.0f);
    const auto right = testsupport::pinkNoise(2, kBlockFrames + kLength, 4000.0f);
    const int blocks = (kBlockFrames - m.length) / m.hop;
    for (int b = 0; b < 8; ++b)
        m.run(left.data() + b * m.hop, right.data() + b * m.hop);
    m.takeHelperTally();
    m.takeHelperSeconds();
    const std::uint32_t takenBefore = m.jobs.slot[1].takeBacks.load();
    const std::uint32_t handedBefore = m.jobs.slot[1].handOuts.load();
    int b = 0;
    double wall = 0.0, cpu = 0.0;
    const fftcount::Window window;
    for (auto _ : state) {
        const double c0 = stageclock::threadCpuSeconds();
        wall += dspbench::seconds(
            [&] { m.run(left.data() + b * m.hop, right.data() + b * m.hop); });
        cpu += stageclock::threadCpuSeconds() - c0;
        b = b + 1 < blocks ? b + 1 : 0;
    }
    const fftcount::Tally caller = window.ran();
    fftcount::Tally ran = caller;
    ran.add(m.takeHelperTally());
    const double helper = m.takeHelperSeconds();
    if (m.block->passedThrough.load() != 0 || m.block->helperFailures.load() != 0) {
        state.SkipWithError("the block passed audio through");
        return;
    }
    const double n = static_cast<double>(state.iterations());
    const fftcount::Floors floors = fftcount::setKindFloorRatio(state, ran, cpu + helper);
    const fftcount::Floors own = fftcount::floorsOf(caller);
    state.counters["block_us"] = 1e6 * wall / n;
    state.counters["cpu_us"] = 1e6 * cpu / n;
    state.counters["helper_cpu_us"] = 1e6 * helper / n;
    state.counters["transforms"] = floors.transforms / n;
    state.counters["floor_us"] = 1e6 * floors.byKind / n;
    state.counters["thread_floor_ratio"] = own.byKind > 0.0 ? cpu / own.byKind : 0.0;
    const double handed = m.jobs.slot[1].handOuts.load() - handedBefore;
    state.counters["taken_back"] =
        handed > 0.0 ? (m.jobs.slot[1].takeBacks.load() - takenBefore) / handed : 0.0;
}
BENCHMARK(BM_Multiband3FactoryBlock)->Unit(benchmark::kMicrosecond);

} // namespace
