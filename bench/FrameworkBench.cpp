// Framework plus pass-through chain at 48 kHz stereo with 4,096-frame blocks
// (half overlap): real-time factor = seconds of audio per second of process
// CPU time (all chain threads and the collect thread included).
#include "engine/BlockDescriptor.h"
#include "engine/Framework.h"
#include "engine/PassThroughChain.h"
#include "platform/Fft.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

namespace {

// Feeds one second of generated stereo per iteration through the framework, frame by frame, and
// divides the audio seconds by the processor seconds used. The clock read here sums the time of
// all threads in the process, so work moved to another thread still counts and the total can
// exceed the elapsed time.
double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

void BM_FrameworkPassThrough(benchmark::State& state) {
    platform::initFftSpecs();
    const int threads = static_cast<int>(state.range(0));
    PassThroughChain chain;
    Framework fw;
    BlockDescriptor d;
    d.fftOrder = 12;
    d.frameLength = d.blockFrames = d.inputBlockFrames = 4096;
    d.frameOverlap = d.overlapFrames = d.inputOverlapFrames = 2048;
    d.inputRate = d.outputRate = d.processingRate = d.internalRate = 48000.0f;
    d.decimation = d.outputFactor = 1;
    d.channels = 2;
    fw.pendingDescriptor = d;
    // The descriptor is latched from pendingDescriptor, so it has to be complete by now; thread
    // count, gain and chain are likewise set before init().
    fw.latchIfBetweenBlocks();
    fw.threadCount = threads;
    fw.outputGain = 1.0f;
    fw.chain = &chain;
    fw.init();

    constexpr int kFrames = 48000; // one second of audio per iteration
    std::vector<float> signal(2 * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        // A repeatable signal within -10000 to 10000: i = 1 gives 7919 - 10000 = -2081. The
        // largest product, 47999 * 7919, still fits in an int.
        signal[2 * i] = static_cast<float>((i * 7919) % 20001 - 10000);
        signal[2 * i + 1] = -signal[2 * i];
    }
    double cpu = 0.0;
    double audio = 0.0;
    for (auto _ : state) {
        const double start = processCpuSeconds();
        float frame[2];
        const float zero[2] = {0.0f, 0.0f};
        for (int i = 0; i < kFrames; ++i) {
            frame[0] = signal[2 * i];
            frame[1] = signal[2 * i + 1];
            fw.submitFrame(frame, zero);
        }
        benchmark::DoNotOptimize(frame);
        cpu += processCpuSeconds() - start;
        audio += 1.0;
    }
    fw.stop();
    // One audio second that costs 0.02 processor seconds gives 50; the test avoids a division by
    // zero.
    state.counters["rtf"] = cpu > 0.0 ? audio / cpu : 0.0;
}

BENCHMARK(BM_FrameworkPassThrough)
    ->Arg(1)
    ->Arg(3)
    ->Arg(7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
