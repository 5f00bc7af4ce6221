// First-generation compressor: real-time factor at 48 kHz stereo on 4,096-
// frame blocks with 2,048 of overlap, its cost against sox's compand on the
// same 60 s of audio (timed in the same run, the peer's process start and
// file I/O included), and with the detector weighting on its cost against
// the FFT floor: the two order-12 transforms per channel and block it then
// runs, timed with the same FFT plans in the same run.
#include "DspBenchSupport.h"
#include "CompressorBenchSupport.h"
#include "dsp/Compressor.h"
#include "dsp/VectorPaths.h"
#include "tests/support/ThreadFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSeconds = 60;
constexpr int kFrames = 48000 * kSeconds;
constexpr int kLength = 4096;
constexpr int kOverlap = 2048;
constexpr int kHop = kLength - kOverlap;
constexpr int kPlane = Audio::kPlaneFloats;
constexpr int kMostRuns = 10;


void BM_CompressorAgainstSoxCompand(benchmark::State& state) {
    const bool weighting = state.range(0) != 0;
    const auto left = dspbench::steppedNoise(1, kFrames + kLength);
    const auto right = dspbench::steppedNoise(2, kFrames + kLength);

    const dspbench::SoxCompand sox(left, right, kFrames);
    if (!sox.error.empty()) {
        state.SkipWithError(sox.error.c_str());
        return;
    }

    testsupport::ThreadFrame t;
    t.useRealWindows(12, kLength, kOverlap, 48000.0f);
    CompressorCommonSettings params;
    CompressorSettings settings;
    settings.prepare(&params, 0, false);
    settings.setDefaults();
    params.weightingFlagB = params.weightingFlagC = weighting ? 1 : 0;
    auto compressor = std::make_unique<Compressor>(&settings);
    dspbench::Floats planar(2 * kPlane);
    const float* a = t.windows->outputWindow();
    const int blocks = (kFrames - kOverlap) / kHop;

    // The FFT floor: forward and in-place inverse per channel and block.
    const platform::FftSpec* spec = platform::fftSpec(12);
    dspbench::Floats fftIn(kLength + 2), fftOut(kLength + 2);
    std::copy(left.begin(), left.begin() + kLength, fftIn.p);

    double ours = 0.0, theirs = 0.0, floor = 0.0;
    std::uint8_t toggle = 0;
    for (auto _ : state) {
        ours += dspbench::windowedBlockSeconds(*compressor, t, a, left, right, planar.p, kPlane,
                                               blocks, kHop, kLength, toggle);
        theirs += sox.run();
        if (weighting) {
            floor += dspbench::fftFloorSeconds(spec, fftIn.p, fftOut.p, t.buffers.work,
                                               2 * blocks);
        }
    }
    dspbench::setRealtimeFactor(state, blocks * double(kHop) / dspbench::kRate);
    state.counters["cost_vs_sox"] = theirs > 0.0 ? ours / theirs : 0.0;
    if (weighting)
        state.counters["cost_vs_fft_floor"] = floor > 0.0 ? ours / floor : 0.0;
}
BENCHMARK(BM_CompressorAgainstSoxCompand)
    ->ArgName("weighting")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The dynamics cores alone, as the multiband processor runs them: the cores
// of `runs` channels of band compressors at the band defaults (ten: five
// bands' two channels; two: one compressor's channels) over one 4,096-frame
// block overlapping by 2,048, on the plain paths (vector 0: up to four cores
// side by side in scalar code), on the SSE2 paths (vector 1: four cores as
// the lanes of each vector, one or two left over side by side) and on the
// AVX2 paths (vector 2: eight lanes a vector, the cores shared out evenly
// over the fewest vectors). The preparation and the analysis of the block
// are not timed.
void BM_CompressorCores(benchmark::State& state) {
    const int path = static_cast<int>(state.range(0));
    if (path == 2 && !platform::probeCpu().avx2) {
        state.SkipWithError("no AVX2");
        return;
    }
    const int runs = std::min(static_cast<int>(state.range(1)), kMostRuns);
    const int engines = (runs + 1) / 2;
    testsupport::ThreadFrame t;
    t.useRealWindows(12, kLength, kOverlap, 48000.0f);
    std::vector<CompressorCommonSettings> params(engines);
    std::vector<CompressorSettings> settings(engines);
    std::vector<std::unique_ptr<Compressor>> bands;
    std::vector<std::unique_ptr<dspbench::Floats>> planes;
    const auto left = dspbench::steppedNoise(1, kLength);
    const auto right = dspbench::steppedNoise(2, kLength);
    for (int e = 0; e < engines; ++e) {
        settings[e].prepare(&params[e], 2, false);
        settings[e].setDefaults();
        params[e].ratio = 4.0f;
        params[e].threshold = 3000.0f;
        bands.push_back(std::make_unique<Compressor>(&settings[e]));
        planes.push_back(std::make_unique<dspbench::Floats>(2 * kPlane));
    }
    Compressor* list[kMostRuns];
    int channel[kMostRuns];
    bool general[kMostRuns];
    for (int k = 0; k < runs; ++k) {
        list[k] = bands[k % engines].get();
        channel[k] = k / engines;
        general[k] = false;
    }
    const std::uint8_t saved = vectorPathsEnabled.load(), savedAvx2 = avx2PathsEnabled.load();
    vectorPathsEnabled.store(path != 0 ? 1 : 0);
    avx2PathsEnabled.store(path == 2 ? 1 : 0);
    for (auto _ : state) {
        state.PauseTiming();
        reset_ss(t.pool);
        for (int e = 0; e < engines; ++e) {
            float* p = planes[e]->p;
            for (int i = 0; i < kLength; ++i) {
                p[i] = left[i] * (0.3f + 0.2f * e);
                p[kPlane + i] = right[i] * (0.3f + 0.2f * e);
            }
            bands[e]->prepareBlock(t.buffers, t.frame, p, 2);
            bands[e]->analyzeChannel(0);
            bands[e]->analyzeChannel(1);
        }
        state.ResumeTiming();
        Compressor::processChannels(list, channel, general, runs);
        benchmark::DoNotOptimize(planes[0]->p[kHop]);
        state.PauseTiming();
        for (auto& b : bands) {
            b->releaseBuffers();
        }
        state.ResumeTiming();
    }
    vectorPathsEnabled.store(saved);
    avx2PathsEnabled.store(savedAvx2);
    state.counters["runs_per_second"] =
        benchmark::Counter(double(runs) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompressorCores)
    ->ArgNames({"vector", "runs"})
    ->ArgsProduct({{0, 1, 2}, {10, 8, 4, 2}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
