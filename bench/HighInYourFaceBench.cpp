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
// block, every transform in a serial one). The parallel split is broken down
// block by block (BM_HighInYourFaceParallelSplit), each part is set against
// itself in serial blocks (BM_HighInYourFacePartSlowdown), and two threads'
// jobs are timed alone and at once (BM_HighInYourFaceContention): on this
// virtual machine a part slows by a few per cent when another processor of
// the process wakes or runs, whatever that one does, and not through
// anything the two parts share. Each part is also set against its own
// transforms run straight after it on the same thread
// (BM_HighInYourFacePartPairedFloor): on this host the processors do not all
// run transforms at one speed, nor one processor at one speed through a run,
// and that pairing leaves the processor's speed out of the ratio.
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
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <sched.h>
#include <string>
#include <thread>
#include <time.h>
#include <utility>
#include <vector>

#include <immintrin.h>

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

/// The median of three calls of `measure`: one floor measurement moves by a
/// third from one moment to the next on a loaded machine.
template <typename F>
double medianOfThree(F&& measure) {
    double v[3] = {measure(), measure(), measure()};
    std::sort(v, v + 3);
    return v[1];
}

/// The transforms of one tally, each run once on arrays of the calling
/// thread: what those transforms cost on this thread's processor now. Each
/// in-place transform takes a fresh copy of its input, and the copies are
/// timed alone and taken off. Not thread-safe: one thread runs one replay.
class TransformReplay {
public:
    explicit TransformReplay(const fftcount::Tally& ran) {
        for (int order = 1; order < fftcount::Tally::kOrders; ++order) {
            for (int kind = 0; kind < fftcount::kKinds; ++kind) {
                const std::uint64_t count = ran.count[order][kind];
                if (count == 0 || !platform::fftSpec(order))
                    continue;
                Size& size = sizeOf(order, (kind & fftcount::kUnaligned) == 0);
                size.count[kind & 3] += static_cast<int>(count);
            }
        }
    }
    /// Processor seconds of the transforms alone.
    double run() {
        const fftcount::Uncounted uncounted;
        const auto transforms = [&](bool withTransforms) {
            const double t0 = threadSeconds();
            for (const auto& size : sizes_) {
                Size& z = *size;
                const platform::FftSpec* spec = platform::fftSpec(z.order);
                const int n = 1 << z.order;
                for (int i = 0; i < z.count[fftcount::kForward] && withTransforms; ++i)
                    platform::fftForward(spec, z.source(), z.target(), nullptr);
                for (int i = 0; i < z.count[fftcount::kInverseKeepingInput] && withTransforms; ++i)
                    platform::fftInverse(spec, z.spectrum(), z.target(), nullptr);
                for (int i = 0; i < z.count[fftcount::kForwardInPlace]; ++i) {
                    std::memcpy(z.target(), z.source(), sizeof(float) * n);
                    benchmark::ClobberMemory();
                    if (withTransforms)
                        platform::fftForwardInPlace(spec, z.target(), nullptr);
                }
                for (int i = 0; i < z.count[fftcount::kInverseInPlace]; ++i) {
                    std::memcpy(z.target(), z.spectrum(), sizeof(float) * (n + 2));
                    benchmark::ClobberMemory();
                    if (withTransforms)
                        platform::fftInverseInPlace(spec, z.target(), nullptr);
                }
                benchmark::DoNotOptimize(z.target()[0]);
            }
            return threadSeconds() - t0;
        };
        const double all = transforms(true);
        return std::max(all - transforms(false), 0.0);
    }

private:
    static double threadSeconds() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
    }
    struct Size {
        Size(int o, bool a) : order(o), alignedArrays(a), arrays(3 * ((1 << o) + 16)) {
            const auto x = dspbench::noise(static_cast<std::size_t>(1) << o);
            std::copy(x.begin(), x.end(), source());
            platform::fftForward(platform::fftSpec(o), source(), spectrum(), nullptr);
        }
        int stride() const { return (1 << order) + 16; }
        float* base(int i) { return arrays.p + i * stride() + (alignedArrays ? 0 : 1); }
        float* source() { return base(0); }
        float* spectrum() { return base(1); }
        float* target() { return base(2); }
        int order;
        bool alignedArrays;
        int count[4] = {};
        dspbench::Floats arrays;
    };
    Size& sizeOf(int order, bool alignedArrays) {
        for (auto& z : sizes_)
            if (z->order == order && z->alignedArrays == alignedArrays)
                return *z;
        sizes_.push_back(std::make_unique<Size>(order, alignedArrays));
        return *sizes_.back();
    }
    std::vector<std::unique_ptr<Size>> sizes_;
};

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
                if (measuring.load()) {
                    floor = fftcount::floorsOf(ran).byKind;
                    s.jobDone.signal();
                    continue;
                }
                const bool count = counting.load();
                const fftcount::Tally before = count ? fftcount::threadTally() : fftcount::Tally{};
                block.processPart(1);
                if (count)
                    ran = fftcount::threadTally().since(before);
                if (TransformReplay* r = replay.load()) {
                    replayProcessor = sched_getcpu();
                    replaySeconds = r->run();
                }
                s.jobDone.signal();
            }
        });
    }
    /// While set, each job leaves the transforms it ran in `ran` (read after
    /// the block's call, which waits for the job).
    std::atomic<bool> counting{false};
    fftcount::Tally ran;
    /// While set, each job runs these transforms straight after its part, on
    /// the same thread, and leaves their processor seconds and the processor
    /// they began on (read after the block's call).
    std::atomic<TransformReplay*> replay{nullptr};
    double replaySeconds = 0.0;
    int replayProcessor = -1;
    /// The floor by kind of `ran` (seconds) measured on the helper's own
    /// thread, handed out through `jobs` as a job of the block's code: each
    /// thread's part is set against a floor of its own, as the processors of
    /// a virtual machine do not all run at one speed.
    double floorOfRan(std::int32_t code) {
        measuring = true;
        const bool handed = jobs_.handOut(code) && jobs_.awaitDone();
        measuring = false;
        return handed ? floor : 0.0;
    }
    ~Helper() {
        jobs_.slot[1].stopping = true;
        jobs_.slot[1].jobReady.signal();
        thread_.join();
        jobs_.slot[1].running = false;
    }

private:
    std::atomic<bool> measuring{false};
    double floor = 0.0;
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
        processor[p] = sched_getcpu();
        cpuStart[p] = threadCpuSeconds();
        const double cpu0 = cpuStart[p];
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
    double cpuStart[2] = {}; ///< the thread's processor clock at the part's start
    int processor[2] = {};   ///< the processor the part began on
};

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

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
           helpCpu = 0, setupCpu = 0, shared = 0;
    std::vector<double> callerCpus, helperCpus;
    const auto us = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    for (auto _ : state) {
        const double c0 = TimedBlock::threadCpuSeconds();
        const auto t0 = Clock::now();
        rig.call(t);
        const auto t1 = Clock::now();
        const TimedBlock& b = *rig.block;
        setupCpu += 1e6 * (b.cpuStart[0] - c0);
        shared += b.processor[0] == b.processor[1] ? 1.0 : 0.0;
        setup += us(b.start[0] - t0);
        start += us(b.start[1] - b.start[0]);
        caller += us(b.end[0] - b.start[0]);
        help += us(b.end[1] - b.start[1]);
        lag += us(b.end[1] - b.end[0]);
        tail += us(t1 - std::max(b.end[0], b.end[1]));
        callerCpu += 1e6 * b.cpu[0];
        helpCpu += 1e6 * b.cpu[1];
        callerCpus.push_back(1e6 * b.cpu[0]);
        helperCpus.push_back(1e6 * b.cpu[1]);
    }
    const double blocks = static_cast<double>(state.iterations());
    state.counters["setup"] = setup / blocks;
    state.counters["setup_cpu"] = setupCpu / blocks;
    state.counters["shared_processor"] = shared / blocks;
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
    const double callerFloor = medianOfThree([&] { return fftcount::floorsOf(callerRan).byKind; });
    const double helperFloor = medianOfThree([&] { return helper.floorOfRan(rig.block->jobCode); });
    state.counters["caller_part_floor_ratio"] =
        callerFloor > 0.0 ? 1e-6 * callerCpu / blocks / callerFloor : 0.0;
    state.counters["helper_part_floor_ratio"] =
        helperFloor > 0.0 ? 1e-6 * helpCpu / blocks / helperFloor : 0.0;
    state.counters["caller_part_median_floor_ratio"] =
        callerFloor > 0.0 ? 1e-6 * median(callerCpus) / callerFloor : 0.0;
    state.counters["helper_part_median_floor_ratio"] =
        helperFloor > 0.0 ? 1e-6 * median(helperCpus) / helperFloor : 0.0;
}
BENCHMARK(BM_HighInYourFaceParallelSplit)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->ArgNames({"feature", "parallel"})
    ->Unit(benchmark::kMicrosecond);

/// An engine with its helper (sleeping, or looking with `look`), its shape
/// collected, and the transforms of one parallel block counted on each
/// thread: the caller's in `callerRan`, the helper's in `helper.ran`.
struct CountedParts {
    CountedParts(int which, bool look) : rig(which), helper(rig.jobs, *rig.block, look) {
        rig.settings.blockDuringShapeCollection = 1;
        rig.call(t);
        rig.block->parallel = true;
        helper.counting = true;
        const fftcount::Tally mine = fftcount::threadTally();
        rig.call(t);
        callerRan = fftcount::threadTally().since(mine);
        helper.counting = false;
    }
    /// One turn of four serial blocks and one of four parallel blocks, so
    /// that both meet the same machine load; `counted(mode)` (mode 1 for the
    /// parallel blocks) after each block but the first of its four.
    template <typename F> void turns(F&& counted) {
        for (int mode = 0; mode < 2; ++mode) {
            rig.block->parallel = mode == 1;
            for (int i = 0; i < 4; ++i) {
                rig.call(t);
                if (i > 0)
                    counted(mode);
            }
        }
    }
    dspbench::ThreadFrame t;
    Rig rig;
    Helper helper;
    fftcount::Tally callerRan;
};

/// Each part's processor time in parallel blocks against the same part's in
/// serial blocks of the same engine, measured in turns (four serial blocks,
/// four parallel ones; the first of each four not counted) so that both meet
/// the same machine load: medians in microseconds (serial_part0, ...,
/// parallel_part1) and the slowdowns parallel against serial. Each part's
/// median against the floor of its own transforms (serial_part0_floor_ratio,
/// ...): the floors are measured between the turns all through the run, on
/// the thread that ran the part (serial parts on this one, parallel part 1
/// on the helper's), and their medians taken, as the machine's speed drifts
/// over a run. Arguments as BM_HighInYourFaceParallelSplit.
void BM_HighInYourFacePartSlowdown(benchmark::State& state) {
    CountedParts parts(static_cast<int>(state.range(0)), state.range(1) == 2);
    Rig& rig = parts.rig;
    Helper& helper = parts.helper;
    const fftcount::Tally& callerRan = parts.callerRan;
    constexpr int kFloorEvery = 40;
    std::vector<double> serial[2], parallel[2], floors[3];
    std::int64_t turn = 0;
    for (auto _ : state) {
        parts.turns([&](int mode) {
            for (int p = 0; p < 2; ++p)
                (mode ? parallel : serial)[p].push_back(1e6 * rig.block->cpu[p]);
        });
        if (turn++ % kFloorEvery == 0) {
            state.PauseTiming();
            floors[0].push_back(1e6 * fftcount::floorsOf(callerRan).byKind);
            floors[1].push_back(1e6 * fftcount::floorsOf(helper.ran).byKind);
            floors[2].push_back(1e6 * helper.floorOfRan(rig.block->jobCode));
            state.ResumeTiming();
        }
    }
    const double serialFloor[2] = {median(floors[0]), median(floors[1])};
    const double parallelFloor[2] = {serialFloor[0], median(floors[2])};
    for (int p = 0; p < 2; ++p) {
        const double s = median(serial[p]), q = median(parallel[p]);
        const std::string name = "part" + std::to_string(p);
        state.counters["serial_" + name] = s;
        state.counters["parallel_" + name] = q;
        state.counters["slowdown_" + name] = q / s;
        state.counters["serial_" + name + "_floor_ratio"] =
            serialFloor[p] > 0.0 ? s / serialFloor[p] : 0.0;
        state.counters["parallel_" + name + "_floor_ratio"] =
            parallelFloor[p] > 0.0 ? q / parallelFloor[p] : 0.0;
    }
}
BENCHMARK(BM_HighInYourFacePartSlowdown)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->Iterations(400)
    ->ArgNames({"feature", "parallel"})
    ->Unit(benchmark::kMicrosecond);

/// Each part's processor time against its own transforms run once straight
/// after it on the same thread (TransformReplay), block by block, in turns of
/// serial and parallel blocks as BM_HighInYourFacePartSlowdown: medians of
/// those ratios (serial_part0_paired_floor_ratio, ...). On a virtual machine
/// one processor can run transforms at well over half again the time another
/// takes in the same second, and which processor a thread gets changes as
/// it sleeps and wakes: a floor measured apart, even on the part's thread,
/// may have met another processor or another moment. Beside the ratios, the
/// share of parts whose transforms ran on the processor the part began on
/// (*_same_processor), and the 10th and 90th percentiles of the replayed
/// floors in microseconds (*_floor_p10, *_floor_p90), which show how far the
/// processors' speed moved during the run.
void BM_HighInYourFacePartPairedFloor(benchmark::State& state) {
    CountedParts parts(static_cast<int>(state.range(0)), state.range(1) == 2);
    Helper& helper = parts.helper;
    TransformReplay replays[2] = {TransformReplay(parts.callerRan), TransformReplay(helper.ran)};
    TransformReplay helperReplay(helper.ran);
    helper.replay = &helperReplay;
    std::vector<double> ratio[2][2], floors[2][2];
    double same[2][2] = {}, counted[2][2] = {};
    const auto note = [&](int mode, int p, double cpu, double floor, bool sameProcessor) {
        if (floor <= 0.0)
            return;
        ratio[mode][p].push_back(cpu / floor);
        floors[mode][p].push_back(1e6 * floor);
        same[mode][p] += sameProcessor ? 1.0 : 0.0;
        counted[mode][p] += 1.0;
    };
    for (auto _ : state) {
        parts.turns([&](int mode) {
            const TimedBlock& b = *parts.rig.block;
            const int here = sched_getcpu();
            note(mode, 0, b.cpu[0], replays[0].run(), b.processor[0] == here);
            if (mode == 0)
                note(0, 1, b.cpu[1], replays[1].run(), b.processor[1] == here);
            else
                note(1, 1, b.cpu[1], helper.replaySeconds,
                     b.processor[1] == helper.replayProcessor);
        });
    }
    helper.replay = nullptr;
    const auto percentile = [](std::vector<double> v, double q) {
        if (v.empty())
            return 0.0;
        const auto at =
            v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
        std::nth_element(v.begin(), at, v.end());
        return *at;
    };
    for (int mode = 0; mode < 2; ++mode) {
        for (int p = 0; p < 2; ++p) {
            if (ratio[mode][p].empty())
                continue;
            const std::string name =
                std::string(mode ? "parallel" : "serial") + "_part" + std::to_string(p);
            state.counters[name + "_paired_floor_ratio"] = median(ratio[mode][p]);
            state.counters[name + "_same_processor"] = same[mode][p] / counted[mode][p];
            state.counters[name + "_floor_p10"] = percentile(floors[mode][p], 0.1);
            state.counters[name + "_floor_p90"] = percentile(floors[mode][p], 0.9);
        }
    }
}
BENCHMARK(BM_HighInYourFacePartPairedFloor)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->Iterations(400)
    ->ArgNames({"feature", "parallel"})
    ->Unit(benchmark::kMicrosecond);

/// The third-harmonic product's in-phase step alone on a 4,096-point frame's
/// 2,048 bins of noise: the plain form (argument 0) and the vector form (1).
void BM_HighsInPhaseContent(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor());
    applyVectorSetting(state.range(0) != 0);
    constexpr int kHalf = 2048;
    const auto x = dspbench::noise(2 * kHalf), p = dspbench::noise(2 * kHalf, 3000.0f);
    dspbench::Floats product(2 * kHalf);
    for (auto _ : state) {
        std::copy(p.begin(), p.end(), product.p);
        HighInYourFace::removeInPhaseContent(x.data(), product.p, kHalf);
        benchmark::DoNotOptimize(product.p[0]);
    }
    applyVectorSetting(true);
}
BENCHMARK(BM_HighsInPhaseContent)->Arg(0)->Arg(1)->ArgName("vector")->Unit(benchmark::kMicrosecond);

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

namespace {

/// A second thread for the contention experiments. Each job it is given is
/// timed on its own thread's processor clock; the main thread either waits
/// asleep while the job runs (the job runs alone) or runs a job of its own
/// from the same instant (both run at once: the partner waits at a start
/// line, spinning, until the main thread lets both go).
class Partner {
public:
    Partner() : thread_([this] { loop(); }) {}
    ~Partner() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        posted_.notify_one();
        thread_.join();
    }
    /// Runs `job` on the partner alone; returns its processor seconds.
    double alone(const std::function<void()>& job) {
        post(job);
        go_.store(generation_, std::memory_order_release);
        return collect();
    }
    /// Runs `mine` here and `theirs` on the partner from the same instant;
    /// returns the partner's processor seconds, `mine` its own in `own`.
    double together(const std::function<void()>& mine, const std::function<void()>& theirs,
                    double& own) {
        post(theirs);
        while (ready_.load(std::memory_order_acquire) != generation_) {
            _mm_pause();
        }
        go_.store(generation_, std::memory_order_release);
        own = cpuSecondsOf(mine);
        return collect();
    }
    static double cpuSecondsOf(const std::function<void()>& job) {
        const double t0 = TimedBlock::threadCpuSeconds();
        job();
        return TimedBlock::threadCpuSeconds() - t0;
    }

private:
    void post(const std::function<void()>& job) {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = job;
        ++generation_;
        posted_.notify_one();
    }
    double collect() {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return done_ == generation_; });
        return seconds_;
    }
    void loop() {
        std::uint64_t seen = 0;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                posted_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_)
                    return;
                seen = generation_;
                job = job_;
            }
            ready_.store(seen, std::memory_order_release);
            while (go_.load(std::memory_order_acquire) != seen) {
                _mm_pause();
            }
            const double s = cpuSecondsOf(job);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seconds_ = s;
                done_ = seen;
            }
            finished_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable posted_, finished_;
    std::function<void()> job_;
    std::uint64_t generation_ = 0, done_ = 0;
    double seconds_ = 0.0;
    bool stop_ = false;
    std::atomic<std::uint64_t> ready_{0}, go_{0};
    std::thread thread_;
};

/// What makes each part of a parallel block slower when both run at once.
/// Every iteration times a job on the main thread alone, a job on a second
/// thread alone, and the two at once (processor time of each, medians over
/// the iterations, so that alone and together meet the same machine load).
/// Experiments (second argument, the main thread's job first):
///   0 the two parts of one block, on the buffers of a parallel call;
///   1 part 0 of one block, part 1 of another (nothing shared but code,
///     transform plans and tables);
///   2 transforms only (order 12, each thread its own array in cache);
///   3 arithmetic in registers only;
///   4 part 0, arithmetic;  5 part 0, transforms;  6 arithmetic, part 1;
///   7 part 0, a loop of pause instructions (no memory traffic at all);
///   8 part 0 four times over, the pause loop four times over;
///   9 part 0, nothing (the partner only wakes, and sleeps again);
///  10 as 0, both input planes copied in by the main thread before each
///     run, as a parallel call finds them (0 has each part copy its own).
/// The slowdowns are together against alone. Beside them the main thread's
/// job alone after 50 us of looking at a flag, with and without the pause
/// instruction (a_after_pause, a_after_busy), and alone after its caches
/// were filled with other data (a_cold).
void BM_HighInYourFaceContention(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const int experiment = static_cast<int>(state.range(1));
    dspbench::ThreadFrame frameA, frameB;
    Rig rigA(which), rigB(which);
    for (Rig* r : {&rigA, &rigB}) {
        r->settings.blockDuringShapeCollection = 1;
        r->block->parallel = false;
    }
    rigA.call(frameA); // collects the shape
    rigA.call(frameA); // leaves the call's buffers in place for the parts below
    rigB.call(frameB);
    rigB.call(frameB);
    const auto part = [](Rig& rig, int p) {
        return [&rig, p] {
            std::copy(rig.input.p + p * kPlane, rig.input.p + (p + 1) * kPlane,
                      rig.planar.p + p * kPlane);
            rig.block->HighInYourFace::processPart(p);
        };
    };
    dspbench::Floats fftA(4104), fftB(4104);
    const auto transforms = [](float* data) {
        return [data] {
            const platform::FftSpec* spec = platform::fftSpec(12);
            const auto x = dspbench::noise(4096);
            std::copy(x.begin(), x.end(), data);
            for (int r = 0; r < 120; ++r) {
                platform::fftForwardInPlace(spec, data, nullptr);
                platform::fftInverseInPlace(spec, data, nullptr);
            }
            benchmark::DoNotOptimize(data[0]);
        };
    };
    const auto pause = [] {
        for (int i = 0; i < 20000; ++i)
            _mm_pause();
    };
    const auto arithmetic = [] {
        float a = 1.0f, b = 1.0001f, c = 0.9999f, d = 1.00001f;
        for (int i = 0; i < 400000; ++i) {
            a = a * b + 1e-7f;
            b = b * c + 1e-7f;
            c = c * d + 1e-7f;
            d = d * a + 1e-7f;
        }
        benchmark::DoNotOptimize(a + b + c + d);
    };
    const auto partTimesFour = [run = part(rigA, 0)] {
        for (int i = 0; i < 4; ++i)
            run();
    };
    const auto pauseTimesFour = [pause] {
        for (int i = 0; i < 4; ++i)
            pause();
    };
    // The parts alone, their input copied in by the main thread beforehand.
    const auto partOnly = [](Rig& rig, int p) {
        return [&rig, p] { rig.block->HighInYourFace::processPart(p); };
    };
    const auto copyInputs = [&rigA] {
        std::copy(rigA.input.p, rigA.input.p + 2 * kPlane, rigA.planar.p);
    };
    struct Experiment {
        std::function<void()> jobA, jobB, prepare;
    };
    const Experiment experiments[] = {
        {part(rigA, 0), part(rigA, 1), {}},
        {part(rigA, 0), part(rigB, 1), {}},
        {transforms(fftA.p), transforms(fftB.p), {}},
        {arithmetic, arithmetic, {}},
        {part(rigA, 0), arithmetic, {}},
        {part(rigA, 0), transforms(fftB.p), {}},
        {arithmetic, part(rigA, 1), {}},
        {part(rigA, 0), pause, {}},
        {partTimesFour, pauseTimesFour, {}},
        {part(rigA, 0), [] {}, {}},
        {partOnly(rigA, 0), partOnly(rigA, 1), copyInputs},
    };
    const std::function<void()>& jobA = experiments[experiment].jobA;
    const std::function<void()>& jobB = experiments[experiment].jobB;
    const auto prepare = [&] {
        if (experiments[experiment].prepare)
            experiments[experiment].prepare();
    };
    const fftcount::Uncounted uncounted;
    Partner partner;
    std::vector<double> aAlone, bAlone, aTogether, bTogether, aAfterPause, aAfterBusy, aCold;
    constexpr std::size_t kEvictFloats = 16u << 20; // 64 MB, twice the last-level cache
    dspbench::Floats evict(kEvictFloats);
    for (auto _ : state) {
        // Each timed run follows an untimed one of the same kind: a thread
        // that slept meanwhile begins with what the host left in its caches.
        prepare();
        Partner::cpuSecondsOf(jobA);
        prepare();
        aAlone.push_back(Partner::cpuSecondsOf(jobA));
        prepare();
        partner.alone(jobB);
        prepare();
        bAlone.push_back(partner.alone(jobB));
        // The main thread alone after a look of 50 us at a flag, as it looks
        // for the partner before a run at once: with the pause instruction
        // in the loop (as every look of the program has it), and without.
        for (int k = 0; k < 2; ++k) {
            prepare();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (std::chrono::steady_clock::now() < until)
                _mm_pause();
            const double s = Partner::cpuSecondsOf(jobA);
            if (k == 1)
                aAfterPause.push_back(s);
        }
        for (int k = 0; k < 2; ++k) {
            prepare();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (std::chrono::steady_clock::now() < until) {
            }
            const double s = Partner::cpuSecondsOf(jobA);
            if (k == 1)
                aAfterBusy.push_back(s);
        }
        // The main thread alone after its caches were filled with other data.
        for (float* f = evict.p; f < evict.p + kEvictFloats; f += 16)
            *f += 1.0f;
        prepare();
        aCold.push_back(Partner::cpuSecondsOf(jobA));
        double own = 0.0;
        prepare();
        partner.together(jobA, jobB, own);
        prepare();
        bTogether.push_back(partner.together(jobA, jobB, own));
        aTogether.push_back(own);
    }
    const double a0 = median(aAlone), b0 = median(bAlone);
    const double a1 = median(aTogether), b1 = median(bTogether);
    state.counters["a_alone"] = 1e6 * a0;
    state.counters["b_alone"] = 1e6 * b0;
    state.counters["a_together"] = 1e6 * a1;
    state.counters["b_together"] = 1e6 * b1;
    state.counters["a_slowdown"] = a1 / a0;
    state.counters["a_after_pause"] = 1e6 * median(aAfterPause);
    state.counters["a_after_busy"] = 1e6 * median(aAfterBusy);
    state.counters["a_cold"] = 1e6 * median(aCold);
    state.counters["b_slowdown"] = b1 / b0;
}
BENCHMARK(BM_HighInYourFaceContention)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}})
    ->ArgNames({"feature", "experiment"})
    ->Unit(benchmark::kMicrosecond);

} // namespace
