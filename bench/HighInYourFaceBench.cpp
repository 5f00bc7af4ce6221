// Highs engine at 48 kHz stereo, 4,096-frame blocks: each feature at its
// factory settings, channel 1 on the calling thread (serial) or on a helper
// thread (parallel: 1 a helper that sleeps between its jobs, as the chain's
// helper does; 2 a helper that looks for its next job for a while before it
// sleeps). Reports the real-time factor and the ratio to the FFT
// floor: one forward and one inverse transform per band start (of order + 2
// when oversampled) and channel, plus the short frames' 1,024-point
// transforms. The shape collection is timed on its own against the same floor
// per run. Each also reports the transforms one block really ran and the
// cost against those (counted_floor_ratio in one unit per order,
// kind_floor_ratio with each kind of transform timed on its own; the
// collection against every transform its runs made), and against the
// transforms of the thread that ran the most of them, timed by kind
// (thread_floor_ratio: the caller's channel or the helper's in a parallel
// block, every transform in a serial one).
#include "DspBenchSupport.h"
#include "FftCounting.h"
#include "FrameBenchSupport.h"
#include "dsp/HelperJobs.h"
#include "dsp/HighInYourFace.h"
#include "dsp/VectorPaths.h"
#include "platform/AlignedAlloc.h"
#include "platform/CpuDetection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <thread>
#include <time.h>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;

HighsSettings feature(int which) {
    switch (which) {
    case 1:
        return HighsSettings::holeFiller();
    case 2: {
        HighsSettings s = HighsSettings::bassExciter();
        s.maximumWorkingAbove = 60.0f;
        s.rangeLow = 300.0f;
        s.rangeHigh = 400.0f;
        return s;
    }
    default:
        return HighsSettings::highs();
    }
}

/// How long a looking helper looks for its next job before it sleeps: longer
/// than the benchmark's gap between two blocks.
constexpr std::chrono::microseconds kHelperLook{200};

/// A helper thread that runs part 1 of `block` whenever the job is handed out;
/// with `look` it looks for the next job for kHelperLook before it sleeps.
class Helper {
public:
    Helper(chain::HelperJobs& jobs, HighInYourFace& block, bool look) : jobs_(jobs) {
        jobs_.slot[1].running = true;
        thread_ = std::thread([this, &block, look] {
            chain::HelperSlot& s = jobs_.slot[1];
            for (;;) {
                const bool woken = jobs_.waitForJob(
                    look ? kHelperLook : std::chrono::microseconds(0), std::chrono::milliseconds(250));
                if (s.stopping.load())
                    return;
                if (!woken || !jobs_.claimJob())
                    continue;
                const bool count = counting.load();
                const fftcount::Tally before = count ? fftcount::threadTally() : fftcount::Tally{};
                block.processPart(1);
                if (count)
                    ran = fftcount::threadTally().since(before);
                s.jobDone.signal();
            }
        });
    }
    /// While set, each job leaves the transforms it ran in `ran` (read after
    /// the block's call, which waits for the job).
    std::atomic<bool> counting{false};
    fftcount::Tally ran;
    ~Helper() {
        jobs_.slot[1].stopping = true;
        jobs_.slot[1].jobReady.signal();
        thread_.join();
        jobs_.slot[1].running = false;
    }

private:
    chain::HelperJobs& jobs_;
    std::thread thread_;
};

/// The engine with each part's start and end on the steady clock, as the
/// thread that ran it saw them (read after the call, which waits for both).
class TimedBlock : public HighInYourFace {
public:
    using HighInYourFace::HighInYourFace;
    void processPart(int part) override {
        const int p = part & 1;
        const double cpu0 = threadCpuSeconds();
        start[p] = std::chrono::steady_clock::now();
        HighInYourFace::processPart(part);
        end[p] = std::chrono::steady_clock::now();
        cpu[p] = threadCpuSeconds() - cpu0;
    }
    static double threadCpuSeconds() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
    }
    std::chrono::steady_clock::time_point start[2], end[2];
    double cpu[2] = {};
};

struct Rig {
    explicit Rig(int which) : settings(feature(which)) {
        initialiseVectorPaths(probeProcessor()); // as the processor starts
        ringMemory = platform::alignedAllocZeroed(sizeof(HighsSharedRing));
        ring = new (ringMemory) HighsSharedRing;
        block.reset(new TimedBlock(&settings, 70, which == 2 ? nullptr : ring));
        const auto x = dspbench::noise(2 * kPlane, 3000.0f);
        std::copy(x.begin(), x.end(), input.p);
    }
    ~Rig() { platform::alignedFree(ringMemory); }
    void call(dspbench::ThreadFrame& t) {
        std::copy(input.p, input.p + 2 * kPlane, planar.p);
        reset_ss(t.pool);
        block->process(t.buffers, work.p, jobs, t.frame, planar.p, planar.p, nullptr, false, 2,
                       &order, 0, 1, nullptr, -1, -1);
    }
    /// The FFT floor of one block in seconds.
    double floorSeconds(dspbench::ThreadFrame& t) const {
        const int n = dspbench::ThreadFrame::kLength;
        const int l = block->bandWidth;
        const float d = settings.bassExciterMode ? 0.5f : settings.bandDistance;
        const int step = std::max(1, static_cast<int>(l * d + 0.9f));
        const int first = settings.bassExciterMode ? block->topBin - step : block->topBin;
        const int bands = block->startBin >= first ? (block->startBin - first) / step + 1 : 0;
        const int bandOrder = 12 + (settings.oversampled && !settings.bassExciterMode ? 2 : 0);
        const int shortFrames = settings.bassExciterMode ? 0
                                : settings.holeFillerMode ? 2 * 3 * ((n - 1024) / 256 + 1)
                                                          : 3 * ((n - 1024) / 512 + 1);
        const double perChannel = 2.0 * bands * dspbench::transformSeconds(bandOrder, t.buffers.work) +
                                  shortFrames * dspbench::transformSeconds(10, t.buffers.work);
        return 2.0 * perChannel;
    }

    HighsSettings settings;
    void* ringMemory;
    HighsSharedRing* ring;
    std::unique_ptr<TimedBlock> block;
    chain::HelperJobs jobs;
    dspbench::Floats input{2 * kPlane}, planar{2 * kPlane}, work{2 * kPlane};
    std::uint8_t order = 0;
};

/// Arguments: feature (0 the highs generator, 1 the hole filler, 2 the Bass
/// Exciter) and parallel (0 serial; 1 a sleeping helper, 2 a looking one).
void BM_HighInYourFace(benchmark::State& state) {
    dspbench::ThreadFrame t;
    Rig rig(static_cast<int>(state.range(0)));
    rig.settings.blockDuringShapeCollection = 1;
    const bool parallel = state.range(1) != 0;
    rig.block->parallel = parallel;
    std::unique_ptr<Helper> helper;
    if (parallel)
        helper = std::make_unique<Helper>(rig.jobs, *rig.block, state.range(1) == 2);
    rig.call(t); // collects the shape
    double spent = 0.0;
    for (auto _ : state) {
        spent += dspbench::seconds([&] { rig.call(t); });
        benchmark::DoNotOptimize(rig.planar.p[0]);
    }
    const double blocks = static_cast<double>(state.iterations());
    const double floor = rig.floorSeconds(t);
    state.counters["realtime_factor"] =
        (dspbench::ThreadFrame::kHop / dspbench::kRate) / (spent / blocks);
    state.counters["fft_floor_ratio"] = floor > 0.0 ? (spent / blocks) / floor : 0.0;
    {
        // The transforms one block really ran, counted on this thread: one
        // more block with the helper's part run here too.
        rig.block->parallel = false;
        const fftcount::Tally before = fftcount::threadTally();
        rig.call(t);
        const fftcount::Tally ran = fftcount::threadTally().since(before);
        rig.block->parallel = parallel;
        const fftcount::Floors counted = fftcount::setKindFloorRatio(state, ran, spent / blocks);
        state.counters["transforms"] = counted.transforms;
        state.counters["counted_floor_ratio"] =
            counted.byOrder > 0.0 ? (spent / blocks) / counted.byOrder : 0.0;
        // Against the transforms of the thread that ran the most of them:
        // with the helper, one more block with each thread's own counted.
        double busiest = counted.byKind;
        if (helper) {
            helper->counting = true;
            const fftcount::Tally mine = fftcount::threadTally();
            rig.call(t);
            const fftcount::Tally caller = fftcount::threadTally().since(mine);
            helper->counting = false;
            busiest = std::max(fftcount::floorsOf(caller).byKind,
                               fftcount::floorsOf(helper->ran).byKind);
        }
        state.counters["thread_floor_ratio"] = busiest > 0.0 ? (spent / blocks) / busiest : 0.0;
    }
}
BENCHMARK(BM_HighInYourFace)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->ArgNames({"feature", "parallel"})
    ->Unit(benchmark::kMicrosecond);

/// Where a parallel block's time goes, in microseconds a block: before the
/// caller's part begins (setup), from then until the helper's part begins
/// (helper_start), each part's own time (caller_part, helper_part), the
/// caller's wait from its part's end to the helper's (helper_lag) and from
/// the later end to the call's return (tail), and each part's processor time
/// (caller_part_cpu, helper_part_cpu: below the part's own time when its
/// thread lost the processor), and that processor time against the floor of
/// the part's own transforms (caller_part_floor_ratio, helper_part_floor_ratio). Arguments: the feature, and the helper as in
/// BM_HighInYourFace (1 sleeping, 2 looking).
void BM_HighInYourFaceParallelSplit(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    dspbench::ThreadFrame t;
    Rig rig(static_cast<int>(state.range(0)));
    rig.settings.blockDuringShapeCollection = 1;
    rig.block->parallel = true;
    Helper helper(rig.jobs, *rig.block, state.range(1) == 2);
    rig.call(t);
    double setup = 0, start = 0, caller = 0, help = 0, lag = 0, tail = 0, callerCpu = 0,
           helpCpu = 0;
    const auto us = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    for (auto _ : state) {
        const auto t0 = Clock::now();
        rig.call(t);
        const auto t1 = Clock::now();
        const TimedBlock& b = *rig.block;
        setup += us(b.start[0] - t0);
        start += us(b.start[1] - b.start[0]);
        caller += us(b.end[0] - b.start[0]);
        help += us(b.end[1] - b.start[1]);
        lag += us(b.end[1] - b.end[0]);
        tail += us(t1 - std::max(b.end[0], b.end[1]));
        callerCpu += 1e6 * b.cpu[0];
        helpCpu += 1e6 * b.cpu[1];
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["setup"] = setup / blocks;
    state.counters["helper_start"] = start / blocks;
    state.counters["caller_part"] = caller / blocks;
    state.counters["helper_part"] = help / blocks;
    state.counters["helper_lag"] = lag / blocks;
    state.counters["tail"] = tail / blocks;
    state.counters["caller_part_cpu"] = callerCpu / blocks;
    state.counters["helper_part_cpu"] = helpCpu / blocks;
    // Each part's processor time against the floor of its own transforms, by
    // kind (one more block with each thread's transforms counted): what a
    // part costs on its core beyond its transforms, whatever the machine's
    // speed in this run.
    helper.counting = true;
    const fftcount::Tally mine = fftcount::threadTally();
    rig.call(t);
    const fftcount::Tally callerRan = fftcount::threadTally().since(mine);
    helper.counting = false;
    const double callerFloor = fftcount::floorsOf(callerRan).byKind;
    const double helperFloor = fftcount::floorsOf(helper.ran).byKind;
    state.counters["caller_part_floor_ratio"] =
        callerFloor > 0.0 ? 1e-6 * callerCpu / blocks / callerFloor : 0.0;
    state.counters["helper_part_floor_ratio"] =
        helperFloor > 0.0 ? 1e-6 * helpCpu / blocks / helperFloor : 0.0;
}
BENCHMARK(BM_HighInYourFaceParallelSplit)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->ArgNames({"feature", "parallel"})
    ->Unit(benchmark::kMicrosecond);

/// One whole shape collection (65 stereo runs) per iteration, against the
/// same per-block floor times the runs.
void BM_HighInYourFaceShapeCollection(benchmark::State& state) {
    dspbench::ThreadFrame t;
    Rig rig(static_cast<int>(state.range(0)));
    rig.settings.blockDuringShapeCollection = 1;
    rig.block->parallel = false;
    rig.call(t);
    double spent = 0.0;
    float width = static_cast<float>(rig.settings.shapeWidth);
    const fftcount::Window window;
    for (auto _ : state) {
        // A new band width each time: a new layout, a new collection.
        width = width == 32.0f ? 33.0f : 32.0f;
        rig.settings.shapeWidth = static_cast<int>(width);
        rig.settings.extremeQuality = rig.settings.extremeQuality == 0 ? 1 : 0;
        spent += dspbench::seconds([&] { rig.call(t); });
    }
    const double runs = 65.0 * static_cast<double>(state.iterations());
    fftcount::setKindFloorRatio(state, window.ran(), spent);
    const double floor = rig.floorSeconds(t);
    state.counters["fft_floor_ratio"] = floor > 0.0 ? (spent / runs) / floor : 0.0;
    state.counters["ms_per_collection"] = 1e3 * spent / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HighInYourFaceShapeCollection)
    ->Arg(0)
    ->Arg(2)
    ->ArgName("feature")
    ->Unit(benchmark::kMillisecond);

} // namespace
