#pragma once
// Per-stage CPU time and transforms of a processing chain, beside each
// stage's FFT floor: the transforms it ran times FFTW's time per transform of
// that kind and size, measured in the same run (fftcount::FloorTimes), and
// the older floor of one unit per size.
//
// One StageClock per chain thread hears the stage labels through the
// thread's stage trace and charges the thread's CPU time and transforms since
// the previous label to that label's stage. The last stage of a block also
// carries the framework's work on the chain thread until the next block's
// first label. Work on helper, collect and feeding threads is outside every
// stage; the table shows it as one row. Each stage's wall time beside its CPU
// time shows where the chain threads wait (order points, helper answers,
// the next block) or were not given a processor; the waits at the order
// points themselves are timed apart, per point, and each thread's sums show
// how the blocks spread over the threads.

#include "FftCounting.h"
#include "engine/ProcessingChain.h"
#include "engine/chain/StageTrace.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace stageclock {

inline double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

inline double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

inline double wallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

/// The time the process's threads have spent ready to run but waiting for a
/// processor, summed over every thread alive now (the scheduler's per-thread
/// statistics; 0 where the system keeps none). On a shared machine this
/// shows how much of a wall-clock figure is the machine's load rather than
/// the chain's own waits. Reads files: not for processing threads.
double runQueueSeconds();

/// Pins every thread of the process to one processor (the threads started
/// later inherit it): LUMIVOX_BENCH_CPU's, else the only one the process may
/// run on already (taskset), else the one the caller runs on now. Returns
/// that processor, or -1 when it could not be pinned (LUMIVOX_BENCH_CPU=-1
/// leaves the process as it was). Two chains timed on one
/// processor in turn meet the same load, cache and clock. Not for processing
/// threads.
int pinProcessToOneCpu();

/// The system's load average over the last minute (0 where unknown).
double loadAverage();

struct StageRow {
    const char* label = nullptr;
    double cpu = 0.0;
    double wall = 0.0; ///< wall time, waits at order points included
    fftcount::Tally fft;
};

/// The waits of one chain thread at one order point.
struct PointWait {
    double wall = 0.0; ///< wall time from the call to the pass
    long calls = 0;
};

/// The stage times of one chain thread (written by that thread only). Each
/// clock starts a cache line of its own, so that the clocks of neighbouring
/// threads in an array share none.
class alignas(64) StageClock {
public:
    static constexpr int kRows = 96;
    static constexpr int kPoints = 128;

    /// Attaches the clock to thread t of `chain` (before its blocks run).
    void attach(ProcessingChain& chain, int t) {
        counting = false;
        trace_.observer = &StageClock::observe;
        trace_.pointObserver = &StageClock::observePoint;
        trace_.observerContext = this;
        chain.setStageTrace(t, &trace_);
    }
    /// Stages are charged only while this is set (from the stage label
    /// after it was set on, to the label after it was set off).
    std::atomic<bool> counting{false};

    StageRow rows[kRows];
    int rowCount = 0;
    PointWait points[kPoints];

private:
    static void observePoint(void* context, std::int32_t point, bool passed) {
        auto& self = *static_cast<StageClock*>(context);
        if (point < 0 || point >= kPoints)
            return;
        const double now = wallSeconds();
        if (!passed) {
            self.waitingAt_ = point;
            self.waitStart_ = now;
            return;
        }
        // A pass without a wait before it (an announced point) is not a wait.
        if (self.waitingAt_ == point && self.counting.load(std::memory_order_relaxed)) {
            self.points[point].wall += now - self.waitStart_;
            self.points[point].calls += 1;
        }
        self.waitingAt_ = -1;
    }
    static void observe(void* context, const char* label) {
        auto& self = *static_cast<StageClock*>(context);
        self.trace_.clear(); // only the observer is wanted
        const double now = threadCpuSeconds();
        const double wallNow = wallSeconds();
        const fftcount::Tally& tally = fftcount::threadTally();
        if (self.current_ >= 0 && self.counting.load(std::memory_order_relaxed)) {
            StageRow& row = self.rows[self.current_];
            row.cpu += now - self.startCpu_;
            row.wall += wallNow - self.startWall_;
            row.fft.add(tally.since(self.startTally_));
        }
        self.current_ = self.rowOf(label);
        self.startCpu_ = now;
        self.startWall_ = wallNow;
        self.startTally_ = tally;
    }
    int rowOf(const char* label) {
        for (int i = 0; i < rowCount; ++i) {
            if (rows[i].label == label || std::strcmp(rows[i].label, label) == 0)
                return i;
        }
        if (rowCount == kRows)
            return -1;
        rows[rowCount].label = label;
        return rowCount++;
    }

    chain::StageTrace trace_;
    int current_ = -1;
    int waitingAt_ = -1;
    double waitStart_ = 0.0;
    double startCpu_ = 0.0;
    double startWall_ = 0.0;
    fftcount::Tally startTally_;
};

/// One chain thread's processor time per block, for the thread-scaling
/// benchmark. It hears the thread's stage labels and, at the first label of
/// each block, adds the thread's processor time since the first label of its
/// previous block (that block's work on the thread, the framework's part
/// after the chain included, the waits not) to its tally while the tally is
/// open. One clock read per block.
class alignas(64) BlockCpuClock {
public:
    /// Processor time (seconds) and blocks.
    struct Tally {
        double cpu = 0.0;
        long blocks = 0;
        Tally since(const Tally& before) const {
            return {cpu - before.cpu, blocks - before.blocks};
        }
    };

    /// Attaches the clock to thread t of `chain`; `firstLabel` is the label
    /// each block begins with (before its blocks run).
    void attach(ProcessingChain& chain, int t, const char* firstLabel) {
        first_ = firstLabel;
        trace_.observer = &BlockCpuClock::observe;
        trace_.observerContext = this;
        chain.setStageTrace(t, &trace_);
    }
    /// Opens the tally: the blocks that begin from now on are added. Returns
    /// the tally so far. Not on the chain thread.
    Tally begin() {
        open_.store(true, std::memory_order_release);
        return read();
    }
    /// Closes the tally and returns it. The thread adds to it after its
    /// label, so the few blocks that begin while it closes may be in or out.
    Tally end() {
        open_.store(false, std::memory_order_release);
        return read();
    }

private:
    Tally read() const {
        return {cpu_.load(std::memory_order_acquire), blocks_.load(std::memory_order_acquire)};
    }
    static void observe(void* context, const char* label) {
        auto& self = *static_cast<BlockCpuClock*>(context);
        if (label != self.first_ && std::strcmp(label, self.first_) != 0)
            return;
        self.trace_.clear(); // only the observer is wanted
        const double now = threadCpuSeconds();
        if (self.last_ >= 0.0 && self.open_.load(std::memory_order_acquire)) {
            // One writer: the thread itself; the benchmark reads.
            self.cpu_.store(self.cpu_.load(std::memory_order_relaxed) + (now - self.last_),
                            std::memory_order_relaxed);
            self.blocks_.store(self.blocks_.load(std::memory_order_relaxed) + 1,
                               std::memory_order_release);
        }
        self.last_ = now;
    }

    chain::StageTrace trace_;
    const char* first_ = "";
    double last_ = -1.0;
    std::atomic<bool> open_{false};
    std::atomic<double> cpu_{0.0};
    std::atomic<long> blocks_{0};
};

/// Sets `counting` of every clock.
inline void setCounting(StageClock* clocks, int count, bool on) {
    for (int i = 0; i < count; ++i)
        clocks[i].counting.store(on, std::memory_order_relaxed);
}

/// The sums of the stage floors, in seconds of transform time per second of
/// audio: by kind, and in the older unit per size.
struct TableFloors {
    double byKind = 0.0;
    double byOrder = 0.0;
};

/// Prints the stage table of every clock, the work outside the stages
/// (`processCpu` minus the stages), per second of audio, and returns the
/// stage floors. `entryCpu`, when not negative, is the CPU time of the
/// thread that fed the chain (shown apart from the other work outside the
/// stages).
TableFloors printTable(const char* title, const StageClock* clocks, int count, double processCpu,
                       double audioSeconds, double entryCpu = -1.0);

/// Prints the stages of two runs of one chain side by side (the clocks of
/// run a, timed over `audioA` seconds of audio, and of run b), per second
/// of audio: each stage's CPU time each way, the growth from a to b and the
/// quotient, and the wall times, the stages that grew the most first.
void printComparison(const char* title, const StageClock* clocksA, double audioA,
                     const StageClock* clocksB, double audioB, int count);

} // namespace stageclock
