// The processing chain with every stage switched on (pass-through stand-ins
// for the blocks still to come, the foundation's filters for real) through
// the block framework at 48 kHz stereo: real-time factor = seconds of audio
// per second of process CPU time, all chain, helper and collect threads
// included, timed without the stage clocks, beside the wall-clock throughput,
// and the per-stage table of CPU time and FFT floor (StageClock.h) from a run
// with them after (rtf_clocked its factor). The low-latency chain also reports its
// measured latency beside the delay the framework's hand-over rules give.
#include "FactoryModel.h"
#include "StageClock.h"

#include "dsp/VectorPaths.h"
#include "engine/BlockDescriptor.h"
#include "engine/Common.h"
#include "engine/Framework.h"
#include "engine/ProcessingChain.h"
#include "platform/CpuDetection.h"
#include "platform/Fft.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using stageclock::processCpuSeconds;

BlockDescriptor descriptor(int order, int overlap) {
    BlockDescriptor d;
    d.fftOrder = order;
    d.frameLength = d.blockFrames = d.inputBlockFrames = 1 << order;
    d.frameOverlap = d.overlapFrames = d.inputOverlapFrames = overlap;
    d.inputRate = d.outputRate = d.processingRate = d.internalRate = 48000.0f;
    d.decimation = d.outputFactor = 1;
    d.channels = 2;
    return d;
}

chain::ChainSwitches everyStage() {
    chain::ChainSwitches sw;
    sw.useFmDeemphasis = true;
    sw.fmDeemphasisType = 1;
    sw.usePnr = sw.useDeclip = sw.useDequantizer = sw.useDeLossifier = true;
    sw.useHighsRestoration = sw.highsRestorationAllowed = true;
    sw.useFmHiss = sw.useNoiseGate = true;
    sw.useInputIir = sw.usePhaseRotationIir = sw.usePhaseRotationEarly = sw.usePhaseFilter = true;
    sw.useStereo = sw.useStereo2 = sw.useStereoBoost = sw.useStereoDelay = sw.useReverb = true;
    sw.useChannelDelay = sw.useNdMultiband = sw.usePhaseEqualizer = sw.usePeMultiband = true;
    sw.useMicChain = sw.useStereoCompressor = sw.useLowMultiband = true;
    sw.useAgc = sw.useAgcFirstPass = sw.useAgcBass = sw.useCompressor = sw.useCompressor2 = true;
    sw.useEqualizer = sw.useAgcSectionMultiband3 = true;
    sw.useBassPart1 = sw.useBassPart2 = sw.useBassEqualizer = true;
    sw.useHighsEnhancer = sw.useHighsExciter = true;
    sw.useMultiband2 = sw.useMultiband3 = sw.useLateMultiband3 = true;
    sw.useSb1 = sw.useSb2 = sw.useIcn2 = sw.useBs412 = sw.useIldp = true;
    sw.useFinalPhaseRotation = sw.usePreEmphasis = sw.useFinalClipping = sw.useHardLimit = true;
    sw.mainBandLimitOn = true;
    return sw;
}

/// The chain's records as a first start publishes them (the factory
/// processing and clean-up presets). A record left at its zero values holds
/// several blocks' output gains at 0 (the noise gate, the stereo and second
/// compressors, ICN2), so every stage after the first of them would run on
/// silence.
std::unique_ptr<chain::ChainSettings> factorySettings() {
    auto settings = std::make_unique<chain::ChainSettings>();
    factorybench::FactoryModel factory(false, "every-stage");
    settings->copyValues(*factory.common().chainSettings);
    return settings;
}

/// Runs one second of audio per iteration through the chain in the framework.
void runChain(benchmark::State& state, const char* title, const chain::ChainLayout& layout,
              FrameworkConfig config, const BlockDescriptor& d, int threads) {
    platform::initFftSpecs();
    initialiseVectorPaths(probeProcessor()); // as the program starts
    // LUMIVOX_BENCH_VECTOR=plain, sse2 or avx2 picks a narrower path than the
    // processor's widest, to compare outputs across widths.
    if (const char* width = std::getenv("LUMIVOX_BENCH_VECTOR")) {
        const std::string_view w(width);
        applyVectorSetting(w != "plain");
        applyAvx2Setting(w == "avx2");
    }
    // LUMIVOX_BENCH_CHAIN_HASH=1: the timed seconds' output, bit for bit, in
    // the output_hash counter (a 32-bit FNV-1a hash), to compare builds.
    const bool hashing = std::getenv("LUMIVOX_BENCH_CHAIN_HASH") != nullptr;
    std::uint32_t hash = 2166136261u;
    const std::unique_ptr<chain::ChainSettings> settings = factorySettings();
    auto chainObject = std::make_unique<ProcessingChain>(layout);
    chainObject->build(nullptr, false, false, settings.get());
    chainObject->switches().store(everyStage());
    auto fw = std::unique_ptr<Framework>(new Framework(config));
    fw->pendingDescriptor = d;
    fw->latchIfBetweenBlocks();
    fw->threadCount = threads;
    fw->outputGain = 1.0f;
    fw->chain = chainObject.get();
    fw->init();

    constexpr int kFrames = 48000;
    std::vector<float> signal(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        signal[2 * i] = 8000.0f * std::sin(2.0f * 3.14159265f * 1000.0f * i / 48000.0f);
        signal[2 * i + 1] = static_cast<float>((i * 7919) % 20001 - 10000);
    }
    double outputPower = 0.0;
    const auto second = [&] {
        float frame[2];
        double power = 0.0;
        for (int i = 0; i < kFrames; ++i) {
            frame[0] = signal[2 * i];
            frame[1] = signal[2 * i + 1];
            fw->submitFrame(frame, frame);
            power += double(frame[0]) * frame[0] + double(frame[1]) * frame[1];
            if (hashing) {
                unsigned char bytes[sizeof frame];
                std::memcpy(bytes, frame, sizeof frame);
                for (const unsigned char b : bytes)
                    hash = (hash ^ b) * 16777619u;
            }
        }
        outputPower = power / (2.0 * kFrames);
    };
    // The real-time factor without the stage clocks (two clock reads and a
    // label look-up per stage are a tenth of a 128-sample block's time),
    // then the table from two seconds more with them.
    double cpu = 0.0;
    double wall = 0.0;
    double audio = 0.0;
    for (auto _ : state) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double start = processCpuSeconds();
        second();
        cpu += processCpuSeconds() - start;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        audio += 1.0;
    }
    const std::uint32_t timedHash = hash;
    stageclock::StageClock clocks[chain::kMaxChainThreads];
    for (int t = 0; t < chain::kMaxChainThreads; ++t)
        clocks[t].attach(*chainObject, t);
    second(); // every block from here on begins with its thread's clock
    stageclock::setCounting(clocks, chain::kMaxChainThreads, true);
    const double clockedStart = processCpuSeconds();
    second();
    second();
    const double clockedCpu = processCpuSeconds() - clockedStart;
    const double clockedAudio = 2.0;
    stageclock::setCounting(clocks, chain::kMaxChainThreads, false);
    fw->stop();
    for (int t = 0; t < chain::kMaxChainThreads; ++t)
        chainObject->setStageTrace(t, nullptr);
    char heading[128];
    std::snprintf(heading, sizeof heading, "%s, order %d, %d chain thread%s", title, d.fftOrder,
                  threads, threads == 1 ? "" : "s");
    const stageclock::TableFloors floor =
        stageclock::printTable(heading, clocks, chain::kMaxChainThreads, clockedCpu, clockedAudio);
    chainObject->destroy();
    if (outputPower <= 0.0) {
        state.SkipWithError("the chain's output is silent");
        return;
    }
    // The last second's level in dB against full scale (32,768).
    if (hashing)
        state.counters["output_hash"] = static_cast<double>(timedHash);
    state.counters["output_dbfs"] = 10.0 * std::log10(outputPower) - 20.0 * std::log10(32768.0);
    state.counters["rtf"] = cpu > 0.0 ? audio / cpu : 0.0;
    state.counters["rtf_clocked"] = clockedCpu > 0.0 ? clockedAudio / clockedCpu : 0.0;
    state.counters["wall_rtf"] = wall > 0.0 ? audio / wall : 0.0;
    state.counters["floor_ratio"] =
        floor.byOrder > 0.0 ? (clockedCpu / clockedAudio) / floor.byOrder : 0.0;
    state.counters["kind_floor_ratio"] =
        floor.byKind > 0.0 ? (clockedCpu / clockedAudio) / floor.byKind : 0.0;
}

void BM_ProcessingChainMain(benchmark::State& state) {
    runChain(state, "Every stage on", chain::ChainLayout::main(), FrameworkConfig::mainFramework(),
             descriptor(12, 2048), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_ProcessingChainMain)
    ->Arg(1)
    ->Arg(3)
    ->Arg(7)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// Measured delay of the low-latency path: an impulse through the chain with
/// every stage off, found where the framework gives it back.
int measureLatency(const BlockDescriptor& d, int threads) {
    auto settings = std::make_unique<chain::ChainSettings>();
    auto chainObject = std::make_unique<ProcessingChain>(chain::ChainLayout::lowLatencyChain());
    chainObject->buildSecond(nullptr, settings.get());
    auto fw = std::unique_ptr<Framework>(new Framework(FrameworkConfig::lowLatencyFramework()));
    fw->pendingDescriptor = d;
    fw->latchIfBetweenBlocks();
    fw->threadCount = threads;
    fw->outputGain = 1.0f;
    fw->chain = chainObject.get();
    fw->init();
    const int impulseAt = 40 * d.inputBlockFrames;
    int found = -1;
    float peak = 0.0f;
    for (int i = 0; i < impulseAt + 40 * d.inputBlockFrames; ++i) {
        float frame[2] = {i == impulseAt ? 10000.0f : 0.0f, 0.0f};
        fw->submitFrame(frame, frame);
        if (i > impulseAt && std::fabs(frame[0]) > peak) {
            peak = std::fabs(frame[0]);
            found = i - impulseAt;
        }
    }
    fw->stop();
    chainObject->destroy();
    return found;
}

/// The delay the framework's hand-over rules give a pass-through chain, in
/// input frames: a block is handed over when its last frame arrives, and the
/// output is read from the block collected one round of chain threads earlier
/// (see engine/Framework.h).
int handOverDelay(const BlockDescriptor& d, int threads) {
    return d.inputBlockFrames - 1 + std::max(threads - 1, 0) * d.inputHop();
}

/// The low-latency chain on 128- and 256-sample frames with half overlap:
/// its real-time factor with every stage on, and its latency in samples at
/// 48 kHz beside the framework's hand-over delay (the chain's own share is
/// the difference).
void BM_ProcessingChainLowLatency(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const BlockDescriptor d = descriptor(order, (1 << order) / 2);
    runChain(state, "Low-latency chain, every stage on", chain::ChainLayout::lowLatencyChain(),
             FrameworkConfig::lowLatencyFramework(), d, threads);
    const int latency = measureLatency(d, threads);
    state.counters["latency_samples"] = latency;
    state.counters["handover_samples"] = handOverDelay(d, threads);
    state.counters["chain_samples"] = latency - handOverDelay(d, threads);
}
BENCHMARK(BM_ProcessingChainLowLatency)
    ->Args({7, 1})
    ->Args({8, 1})
    ->Args({8, 3})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
