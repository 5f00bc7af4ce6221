// The processor's own instance at factory settings (the processing and
// clean-up presets a first start loads), with the FM multiplex on and the
// sound card at 192 kHz, fed as the audio worker feeds it: 1,024-frame
// stereo blocks through the instance's sample entry. Reports the real-time
// factor on process CPU time (every chain, helper, collect and feeding thread
// included), the wall-clock throughput (seconds of audio per wall second),
// and prints the per-stage table (CPU time, transforms and FFT floor per
// second of audio), the helper jobs handed out per second of audio and the
// share of them the chain threads took back, and the time the process's
// threads stood ready but without a processor per second of audio
// (runqueue_ms: on a shared machine, the part of the wall time the machine's
// load takes). Argument: main chain threads, 0 for the count the CPU
// preferences choose. The same with the chain's helpers sleeping between
// jobs against them looking for their next job for a while before they sleep
// (threads, look in microseconds), in turns in one process: wall time gained
// against the CPU time the looks spend; the same for the main multiband's
// helper woken at its hand-out against woken ahead of it. And the thread
// scaling under one load: two thread counts in turns in one process, their
// throughputs' quotient, with each count's chain-thread processor time per
// block and the spread of it between the threads; and the same two counts
// with stage clocks, each stage's CPU time side by side.
// The low-latency chain of the same instance at factory settings on
// 128-sample frames (half overlap), one thread, fed at 48 kHz through its
// own entry as the sound-card layer feeds it.
#include "FactoryModel.h"
#include "StageClock.h"

#include "app/Model.h"
#include "dsp/VectorPaths.h"
#include "engine/Common.h"
#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "platform/CpuDetection.h"
#include "platform/Fft.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 192000;
constexpr int kBlockFrames = 1024;
constexpr float kLowLatencyRate = 48000.0f;

/// The Model over the real instance and parameter set after a first start.
class FactoryProcessor : public factorybench::FactoryModel {
public:
    FactoryProcessor(int threads, bool lowLatency)
        : FactoryModel(lowLatency, "factory", [threads, lowLatency](Common& c) {
              std::uint64_t counts = c.pendingThreadCounts.load();
              if (threads > 0)
                  counts = withMainThreads(counts, threads);
              if (lowLatency) {
                  counts = (counts & 0xffffffffull) | (1ull << 32);
                  c.secondChainOrder.store(7);
                  c.secondChainOverlapMode.store(0);
              }
              c.pendingThreadCounts.store(counts);
          }) {}
    /// The main chain, or null with the benchmark skipped when there is none.
    ProcessingChain* mainChainOrSkip(benchmark::State& state) {
        ProcessingChain* chain = common().mainChain;
        if (chain == nullptr)
            state.SkipWithError("no main chain");
        return chain;
    }

    /// Publishes `threads` main chain threads; the framework takes the count
    /// at its next block (after the blocks in flight are collected).
    void setMainThreads(int threads) {
        Common& c = common();
        c.pendingThreadCounts.store(withMainThreads(c.pendingThreadCounts.load(), threads));
        model.processing->applyInstanceSettings();
    }

    /// Feeds `frames` frames of a stereo programme (one second, repeated),
    /// the display flag raised as the block entry raises it (43.75 times a
    /// second).
    void feed(long frames) {
        std::vector<float> block(2 * kBlockFrames);
        const std::size_t length = programme_.size();
        for (long done = 0; done < frames; done += kBlockFrames) {
            // The copy is not the processor's work: no division per sample.
            std::size_t at = (2 * static_cast<std::size_t>(position_)) % length;
            for (int i = 0; i < 2 * kBlockFrames; ++i) {
                block[i] = programme_[at];
                at = at + 1 < length ? at + 1 : 0;
            }
            position_ += kBlockFrames;
            sinceDisplay_ += kBlockFrames;
            const bool display = sinceDisplay_ * 43.75 >= kRate;
            if (display)
                sinceDisplay_ = 0;
            model.processing->processInterleaved(block.data(), display, kBlockFrames, nullptr,
                                                 static_cast<float>(kRate));
            benchmark::DoNotOptimize(block.data());
        }
    }

    /// Feeds `frames` frames to the low-latency chain's entry at 48 kHz.
    void feedLowLatency(long frames) {
        for (long done = 0; done < frames; done += kBlockFrames) {
            for (int i = 0; i < kBlockFrames; ++i) {
                const std::size_t at = (2 * static_cast<std::size_t>(position_ + i)) % programme_.size();
                for (int ch = 0; ch < 2; ++ch)
                    model.processing->processSecondChainSample(i == 0 && ch == 0,
                                                               programme_[at + ch], 0.0f,
                                                               kLowLatencyRate, kLowLatencyRate);
            }
            position_ += kBlockFrames;
        }
    }

private:
    /// The packed thread counts with the main chain's set to `threads`.
    static std::uint64_t withMainThreads(std::uint64_t counts, int threads) {
        return (counts & ~0xffffffffull) | static_cast<std::uint32_t>(threads);
    }

    /// Two voices and some noise, one second, interleaved.
    static std::vector<float> makeProgramme() {
        std::vector<float> x(2 * static_cast<std::size_t>(kRate));
        std::uint32_t seed = 1;
        for (int i = 0; i < kRate; ++i) {
            const double t = static_cast<double>(i) / kRate;
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            x[2 * i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 220.0 * t) +
                                          0.1 * std::sin(2 * M_PI * 3100.0 * t));
            x[2 * i + 1] = static_cast<float>(0.2 * std::sin(2 * M_PI * 330.0 * t) + 0.05 * noise);
        }
        return x;
    }
    const std::vector<float> programme_ = makeProgramme();
    long position_ = 0;
    long sinceDisplay_ = 0;
};

/// The jobs the chain threads handed to their helpers, and those of them
/// they took back and ran themselves.
struct HelperTally {
    double handOuts = 0.0;
    double takeBacks = 0.0;
    static HelperTally of(ProcessingChain& chain) {
        HelperTally t;
        for (int i = 0; i < chain::kMaxChainThreads; ++i) {
            const chain::HelperSlot& s = chain.helperJobs(i).slot[1];
            t.handOuts += s.handOuts.load();
            t.takeBacks += s.takeBacks.load();
        }
        return t;
    }
    HelperTally since(const HelperTally& before) const {
        return {handOuts - before.handOuts, takeBacks - before.takeBacks};
    }
};

void BM_FactoryChain(benchmark::State& state) {
    FactoryProcessor p(static_cast<int>(state.range(0)), false);
    Common& c = p.common();
    const int threads = c.publishedMainThreads();
    ProcessingChain* chain = p.mainChainOrSkip(state);
    if (chain == nullptr)
        return;
    stageclock::StageClock clocks[chain::kMaxChainThreads];
    for (int t = 0; t < chain::kMaxChainThreads; ++t)
        clocks[t].attach(*chain, t);
    p.feed(kRate); // one second to settle the block configuration and the threads
    stageclock::setCounting(clocks, chain::kMaxChainThreads, true);
    const HelperTally helpersBefore = HelperTally::of(*chain);
    const double runQueueBefore = stageclock::runQueueSeconds();

    double cpu = 0.0, entry = 0.0, wall = 0.0, audio = 0.0;
    for (auto _ : state) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = stageclock::processCpuSeconds();
        const double entryStart = stageclock::threadCpuSeconds();
        p.feed(kRate);
        entry += stageclock::threadCpuSeconds() - entryStart;
        cpu += stageclock::processCpuSeconds() - cpuStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        audio += 1.0;
    }
    stageclock::setCounting(clocks, chain::kMaxChainThreads, false);
    const HelperTally helpers = HelperTally::of(*chain).since(helpersBefore);
    const double runQueue = stageclock::runQueueSeconds() - runQueueBefore;
    // A block takes its thread's trace when it begins: once the traces are
    // detached, the blocks that began with a clock end before the table is
    // read and the clocks go (seven blocks are in flight at most, and more
    // than eight hops are fed).
    for (int t = 0; t < chain::kMaxChainThreads; ++t)
        chain->setStageTrace(t, nullptr);
    p.feed(kRate / 2);
    char title[128];
    std::snprintf(title, sizeof title,
                  "Factory chain, %d chain thread%s, FM multiplex at 192 kHz, helpers look %d us",
                  threads, threads == 1 ? "" : "s", chain->helperLookMicros.load());
    const stageclock::TableFloors floor =
        stageclock::printTable(title, clocks, chain::kMaxChainThreads, cpu, audio, entry);
    state.counters["threads"] = threads;
    state.counters["rtf"] = cpu > 0.0 ? audio / cpu : 0.0;
    state.counters["wall_rtf"] = wall > 0.0 ? audio / wall : 0.0;
    state.counters["entry_ms"] = 1000.0 * entry / audio;
    state.counters["floor_ratio"] = floor.byOrder > 0.0 ? (cpu / audio) / floor.byOrder : 0.0;
    state.counters["kind_floor_ratio"] = floor.byKind > 0.0 ? (cpu / audio) / floor.byKind : 0.0;
    state.counters["helper_look_us"] = chain->helperLookMicros.load();
    state.counters["handouts_per_s"] = helpers.handOuts / audio;
    state.counters["runqueue_ms"] = 1000.0 * runQueue / audio;
    state.counters["taken_back"] =
        helpers.handOuts > 0 ? static_cast<double>(helpers.takeBacks) / helpers.handOuts : 0.0;
}
BENCHMARK(BM_FactoryChain)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->Arg(7)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// A second of audio each way per iteration, in turns, with the chain value
/// `knob` at `off` and at `on` (each helper or block reads it anew), so both
/// ways see the same load. Adds up the wall and process CPU time, the audio
/// and the helper jobs each way (index 1: `on`).
struct TurnTotals {
    double wall[2] = {};
    double cpu[2] = {};
    double audio[2] = {};
    HelperTally helpers[2];

    double perAudio(const double* v, int i) const { return audio[i] > 0.0 ? v[i] / audio[i] : 0.0; }
    double wallRate(int i) const { return wall[i] > 0.0 ? audio[i] / wall[i] : 0.0; }
    double takenBack(int i) const {
        return helpers[i].handOuts > 0 ? helpers[i].takeBacks / helpers[i].handOuts : 0.0;
    }
};

TurnTotals runInTurns(benchmark::State& state, FactoryProcessor& p, ProcessingChain& chain,
                      std::atomic<std::int32_t>& knob, std::int32_t off, std::int32_t on) {
    p.feed(kRate);
    TurnTotals t;
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int which = (turn + k) & 1;
            knob.store(which ? on : off);
            const HelperTally before = HelperTally::of(chain);
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = stageclock::processCpuSeconds();
            p.feed(kRate);
            t.cpu[which] += stageclock::processCpuSeconds() - cpuStart;
            t.wall[which] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            t.audio[which] += 1.0;
            const HelperTally jobs = HelperTally::of(chain).since(before);
            t.helpers[which].handOuts += jobs.handOuts;
            t.helpers[which].takeBacks += jobs.takeBacks;
        }
        ++turn;
    }
    return t;
}

/// The factory chain on state.range(0) chain threads with the chain value
/// `knob` at 0 and at `on` in turns (runInTurns), set back to `restore` after.
/// Reports each way's wall-clock throughput, process CPU time per second of
/// audio and share of the helper jobs taken back (the counters end in the
/// ways' names), and the quotients.
void compareInTurns(benchmark::State& state, std::atomic<std::int32_t> ProcessingChain::*knob,
                    std::int32_t on, std::int32_t restore, const std::string& offName,
                    const std::string& onName) {
    FactoryProcessor p(static_cast<int>(state.range(0)), false);
    Common& c = p.common();
    ProcessingChain* chain = p.mainChainOrSkip(state);
    if (chain == nullptr)
        return;
    const TurnTotals t = runInTurns(state, p, *chain, chain->*knob, 0, on);
    (chain->*knob).store(restore);
    state.counters["threads"] = c.publishedMainThreads();
    const std::string names[2] = {offName, onName};
    for (int i = 0; i < 2; ++i) {
        state.counters["wall_rtf_" + names[i]] = t.wallRate(i);
        state.counters["cpu_ms_" + names[i]] = 1000.0 * t.perAudio(t.cpu, i);
        state.counters["taken_back_" + names[i]] = t.takenBack(i);
    }
    state.counters["wall_gain"] = t.wall[1] > 0.0 ? t.perAudio(t.wall, 0) / t.perAudio(t.wall, 1) : 0.0;
    state.counters["cpu_ratio"] = t.cpu[0] > 0.0 ? t.perAudio(t.cpu, 1) / t.perAudio(t.cpu, 0) : 0.0;
}

/// The factory chain with its helpers sleeping between jobs against the same
/// chain with them looking for their next job for a while before they sleep.
/// Arguments: chain threads, look in microseconds.
void BM_FactoryChainLookingHelpers(benchmark::State& state) {
    compareInTurns(state, &ProcessingChain::helperLookMicros, static_cast<int>(state.range(1)),
                   ProcessingChain::kHelperLookMicros, "sleeping", "looking");
}
BENCHMARK(BM_FactoryChainLookingHelpers)
    ->ArgsProduct({{1, 3, 7}, {50, 200, 500}})
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// The main multiband's helper woken at its hand-out against woken ahead of
/// it (ProcessingChain::multibandWakeAheadMicros). Argument: chain threads.
void BM_FactoryChainWakeAhead(benchmark::State& state) {
    compareInTurns(state, &ProcessingChain::multibandWakeAheadMicros,
                   ProcessingChain::kMultibandWakeAheadLook,
                   ProcessingChain::kMultibandWakeAheadMicros, "at_hand_out", "ahead");
}
BENCHMARK(BM_FactoryChainWakeAhead)
    ->Arg(1)
    ->Arg(3)
    ->Arg(7)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// Thread scaling under one load: the factory chain on `a` and on `b` main
/// chain threads in one process, a second of audio each way in turns (the
/// framework takes the new count at its next block; a quarter second after
/// each change is not timed). Arguments: a, b. Reports the wall-clock
/// throughput each way and its quotient b over a (the scaling), the process
/// CPU time per second of audio each way, and the threads' run-queue waits.
/// The blocks go to the chain threads in turn, so the slowest thread sets
/// the pace of a way; each way also reports, as means over its timed
/// seconds, its chain threads' processor time per block, the slowest
/// thread's, and the slowest thread's over the fastest's (the spread: 1 on
/// one thread).
void BM_FactoryChainThreadScaling(benchmark::State& state) {
    const int counts[2] = {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    FactoryProcessor p(counts[1], false);
    ProcessingChain* chain = p.mainChainOrSkip(state);
    if (chain == nullptr)
        return;
    stageclock::BlockCpuClock blockClocks[chain::kMaxChainThreads];
    for (int t = 0; t < chain::kMaxChainThreads; ++t)
        blockClocks[t].attach(*chain, t, "Chain_HQ PC IN");
    p.feed(kRate); // every thread of the larger count has its state and helper
    double wall[2] = {}, cpu[2] = {}, queued[2] = {}, audio[2] = {};
    double blockMean[2] = {}, blockSlowest[2] = {}, spread[2] = {};
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int which = (turn + k) & 1;
            p.setMainThreads(counts[which]);
            p.feed(kRate / 4);
            stageclock::BlockCpuClock::Tally before[chain::kMaxChainThreads];
            for (int t = 0; t < chain::kMaxChainThreads; ++t)
                before[t] = blockClocks[t].begin();
            const auto wallStart = std::chrono::steady_clock::now();
            const double cpuStart = stageclock::processCpuSeconds();
            const double queuedStart = stageclock::runQueueSeconds();
            p.feed(kRate);
            queued[which] += stageclock::runQueueSeconds() - queuedStart;
            cpu[which] += stageclock::processCpuSeconds() - cpuStart;
            wall[which] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
            audio[which] += 1.0;
            // Each thread's blocks charged in this second (a block is charged
            // as the thread's next one begins).
            double sum = 0.0, slowest = 0.0, fastest = 0.0;
            int active = 0;
            for (int t = 0; t < chain::kMaxChainThreads; ++t) {
                const stageclock::BlockCpuClock::Tally d = blockClocks[t].end().since(before[t]);
                if (d.blocks == 0)
                    continue;
                const double perBlock = d.cpu / static_cast<double>(d.blocks);
                sum += perBlock;
                slowest = active == 0 ? perBlock : std::max(slowest, perBlock);
                fastest = active == 0 ? perBlock : std::min(fastest, perBlock);
                ++active;
            }
            if (active > 0) {
                blockMean[which] += sum / active;
                blockSlowest[which] += slowest;
                spread[which] += fastest > 0.0 ? slowest / fastest : 0.0;
            }
        }
        ++turn;
    }
    // Detached as in BM_FactoryChain, before the clocks go.
    for (int t = 0; t < chain::kMaxChainThreads; ++t)
        chain->setStageTrace(t, nullptr);
    p.feed(kRate / 2);
    for (int which = 0; which < 2; ++which) {
        const std::string way = which == 0 ? "_a" : "_b";
        const double seconds = std::max(audio[which], 1.0);
        state.counters["block_cpu_ms" + way] = 1000.0 * blockMean[which] / seconds;
        state.counters["slowest_block_cpu_ms" + way] = 1000.0 * blockSlowest[which] / seconds;
        state.counters["thread_spread" + way] = spread[which] / seconds;
    }
    const auto rate = [&](int i) { return wall[i] > 0.0 ? audio[i] / wall[i] : 0.0; };
    const auto perAudio = [&](const double* v, int i) {
        return audio[i] > 0.0 ? 1000.0 * v[i] / audio[i] : 0.0;
    };
    state.counters["wall_rtf_a"] = rate(0);
    state.counters["wall_rtf_b"] = rate(1);
    state.counters["scaling"] = rate(0) > 0.0 ? rate(1) / rate(0) : 0.0;
    state.counters["cpu_ms_a"] = perAudio(cpu, 0);
    state.counters["cpu_ms_b"] = perAudio(cpu, 1);
    state.counters["runqueue_ms_a"] = perAudio(queued, 0);
    state.counters["runqueue_ms_b"] = perAudio(queued, 1);
}
BENCHMARK(BM_FactoryChainThreadScaling)
    ->Args({1, 3})
    ->Args({3, 7})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// The stages of the thread scaling: the factory chain on `a` and on `b`
/// main chain threads in turns as in BM_FactoryChainThreadScaling, each
/// count with stage clocks of its own on every thread (attached in the
/// untimed quarter second after the change). Arguments: a, b. Prints each
/// count's stage table and the two side by side, the stages whose CPU time
/// grew the most from a to b first; a stage's CPU time per second of audio
/// is its time per block times the same number of blocks either way. The
/// clocks read the thread's CPU clock at every stage label, which the
/// scaling benchmark's throughput leaves out.
void BM_FactoryChainThreadStages(benchmark::State& state) {
    const int counts[2] = {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    FactoryProcessor p(counts[1], false);
    ProcessingChain* chain = p.mainChainOrSkip(state);
    if (chain == nullptr)
        return;
    const int n = chain::kMaxChainThreads;
    // Heap: two sets of clocks are too large for a thread's stack.
    std::unique_ptr<stageclock::StageClock[]> clocks[2] = {
        std::make_unique<stageclock::StageClock[]>(n),
        std::make_unique<stageclock::StageClock[]>(n)};
    p.feed(kRate);
    double cpu[2] = {}, audio[2] = {};
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const int which = (turn + k) & 1;
            p.setMainThreads(counts[which]);
            // The blocks still in flight report to the other count's clocks,
            // which are not counting.
            for (int t = 0; t < n; ++t)
                clocks[which][t].attach(*chain, t);
            p.feed(kRate / 4);
            stageclock::setCounting(clocks[which].get(), n, true);
            const double cpuStart = stageclock::processCpuSeconds();
            p.feed(kRate);
            cpu[which] += stageclock::processCpuSeconds() - cpuStart;
            stageclock::setCounting(clocks[which].get(), n, false);
            audio[which] += 1.0;
        }
        ++turn;
    }
    // Detached as in BM_FactoryChain, before the clocks go.
    for (int t = 0; t < n; ++t)
        chain->setStageTrace(t, nullptr);
    p.feed(kRate / 2);
    char title[96];
    for (int which = 0; which < 2; ++which) {
        std::snprintf(title, sizeof title, "Factory chain, %d chain thread%s, in turns with %d",
                      counts[which], counts[which] == 1 ? "" : "s", counts[1 - which]);
        stageclock::printTable(title, clocks[which].get(), n, cpu[which], audio[which]);
    }
    std::snprintf(title, sizeof title, "Factory chain stages, a: %d threads, b: %d threads",
                  counts[0], counts[1]);
    stageclock::printComparison(title, clocks[0].get(), audio[0], clocks[1].get(), audio[1], n);
    double stages[2] = {};
    for (int which = 0; which < 2; ++which) {
        for (int t = 0; t < n; ++t) {
            for (int i = 0; i < clocks[which][t].rowCount; ++i)
                stages[which] += clocks[which][t].rows[i].cpu;
        }
    }
    const auto perAudio = [&](const double* v, int i) {
        return audio[i] > 0.0 ? 1000.0 * v[i] / audio[i] : 0.0;
    };
    state.counters["stage_cpu_ms_a"] = perAudio(stages, 0);
    state.counters["stage_cpu_ms_b"] = perAudio(stages, 1);
    state.counters["stage_cpu_ratio"] =
        stages[0] > 0.0 ? perAudio(stages, 1) / perAudio(stages, 0) : 0.0;
    state.counters["cpu_ms_a"] = perAudio(cpu, 0);
    state.counters["cpu_ms_b"] = perAudio(cpu, 1);
}
BENCHMARK(BM_FactoryChainThreadStages)
    ->Args({1, 3})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FactoryLowLatencyChain(benchmark::State& state) {
    FactoryProcessor p(0, true);
    Common& c = p.common();
    ProcessingChain* chain = c.secondChain;
    if (chain == nullptr) {
        state.SkipWithError("no low-latency chain");
        return;
    }
    const long second = static_cast<long>(kLowLatencyRate);
    stageclock::StageClock clocks[chain::kMaxChainThreads];
    for (int t = 0; t < chain::kMaxChainThreads; ++t)
        clocks[t].attach(*chain, t);
    p.feedLowLatency(second);
    stageclock::setCounting(clocks, chain::kMaxChainThreads, true);
    double cpu = 0.0, entry = 0.0, audio = 0.0;
    for (auto _ : state) {
        const double cpuStart = stageclock::processCpuSeconds();
        const double entryStart = stageclock::threadCpuSeconds();
        p.feedLowLatency(second);
        entry += stageclock::threadCpuSeconds() - entryStart;
        cpu += stageclock::processCpuSeconds() - cpuStart;
        audio += 1.0;
    }
    stageclock::setCounting(clocks, chain::kMaxChainThreads, false);
    // Detached first: the blocks that began with a clock end while the next
    // tenth of a second is fed, before the table is read.
    for (int t = 0; t < chain::kMaxChainThreads; ++t)
        chain->setStageTrace(t, nullptr);
    p.feedLowLatency(second / 10);
    stageclock::printTable("Factory low-latency chain, order 7, 1 thread", clocks,
                           chain::kMaxChainThreads, cpu, audio, entry);
    state.counters["rtf"] = cpu > 0.0 ? audio / cpu : 0.0;
    state.counters["entry_ms"] = 1000.0 * entry / audio;
}
BENCHMARK(BM_FactoryLowLatencyChain)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
