// FFT multibands on 48 kHz stereo, 4,096-frame blocks overlapping by 2,048,
// against their FFT floor: the ten-band block with every law on, and the
// seven-band gate through its re-filter path (fft_floor_ratio: the
// transforms counted here times one order-12 transform's time;
// kind_floor_ratio: the transforms the block ran, each kind timed on its own).
#include "DspBenchSupport.h"
#include "FftCounting.h"
#include "dsp/Multiband2.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"
#include "tests/dsp/Multiband2Records.h"
#include "tests/support/ThreadFrame.h"

#include <memory>
#include <vector>

namespace {

constexpr int kN = 4096, kHop = 2048;

template <class Record> void limiterRecord(Record& r) {
    mbtest::setLimiter(r, 2000.0f, 0.05f, 0.0001f, 1.5f);
    r.knee = 1.0f;
    r.totalLevel = 0.9f;
    r.maxRatio = 3.0f;
    r.widthFactor = 1.2f;
    r.couplingStrength = 0.3f;
    r.lowLink = 0.5f;
    r.spreadLimit = 1.5f;
}

/// Transforms per block: two forward and one inverse per band and channel,
/// plus, through the re-filter path, one forward per band and channel and
/// two inverses.
template <class Block> void run(benchmark::State& state, bool refilter) {
    initialiseVectorPaths(probeProcessor()); // as the processor starts
    testsupport::ThreadFrame tf;
    tf.useRealWindows(12, kN, kN - kHop, static_cast<float>(dspbench::kRate));
    typename Block::Settings settings;
    limiterRecord(settings);
    settings.stereoOn = settings.couplingOn = true;
    settings.clipOn = refilter;
    auto block = std::unique_ptr<Block>(new Block(&settings));
    const auto left = dspbench::noise(kN + 64 * kHop, 12000.0f);
    const auto right = dspbench::noise(kN + 64 * kHop, 9000.0f);
    std::vector<float> planes(2 * 4224), output(2 * 4096);
    int index = 0;
    double seconds = 0.0;
    fftcount::Tally ran;
    for (auto _ : state) {
        const int at = kHop * (index++ % 64);
        std::copy(left.begin() + at, left.begin() + at + kN, planes.begin());
        std::copy(right.begin() + at, right.begin() + at + kN, planes.begin() + 4224);
        const fftcount::Window window;
        seconds += dspbench::seconds(
            [&] { block->process(tf.buffers, output.data(), tf.frame, planes.data(), false); });
        ran.add(window.ran());
        benchmark::DoNotOptimize(planes[0]);
    }
    const int bands = Block::kBands;
    const int transforms = 2 + 2 * bands + (refilter ? 2 * bands + 2 : 0);
    const double floor = transforms * dspbench::transformSeconds(12, tf.buffers.work);
    const double perBlock = seconds / static_cast<double>(state.iterations());
    state.counters["realtime_factor"] = (kHop / dspbench::kRate) / perBlock;
    state.counters["fft_floor_ratio"] = perBlock / floor;
    fftcount::setKindFloorRatio(state, ran, seconds);
    state.counters["skipped"] = block->skippedFrames;
}

void BM_Multiband2TenBands(benchmark::State& state) {
    run<Multiband2x11>(state, false);
}
void BM_Multiband2SevenBandsRefilter(benchmark::State& state) {
    run<Multiband2x8>(state, true);
}
BENCHMARK(BM_Multiband2TenBands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Multiband2SevenBandsRefilter)->Unit(benchmark::kMicrosecond);

} // namespace
