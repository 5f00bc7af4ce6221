// The chain's composite stage at 48 kHz with 4,096-frame blocks overlapping by
// 2,048: the hard limiter in multiplex mode, then the RF-mask gain of the
// composite engine. Reports the real-time factor and the cost against the FFT
// floor (the transforms the run made, per order, times FFTW's time per
// transform of that order measured in the same run; kind_floor_ratio: every
// transform the thread ran, each kind timed on its own). And the float merge sort
// of 2,048 values against std::stable_sort of the same values.
#include "DspBenchSupport.h"
#include "FftCounting.h"
#include "dsp/Clip2Ch.h"
#include "dsp/HardLimit.h"
#include "dsp/MergeSortFloats.h"
#include "dsp/Mpx.h"
#include "dsp/OutputFilter.h"
#include "dsp/Rf.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"
#include "tests/support/ThreadFrame.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kOrder = 12, kN = 1 << kOrder, kHop = 2048;
constexpr int kPlane = Audio::kPlaneFloats;

void BM_CompositeStage(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor());
    testsupport::ThreadFrame t;
    t.useRealWindows(kOrder, kN, kN - kHop, static_cast<float>(dspbench::kRate));
    OutputFilter filter(-14, 0, 2, false);
    HardLimitSettings limitSettings;
    HardLimit limiter(&limitSettings);
    Clip2ChSettings settings;
    Clip2Ch stage(&settings);
    chain::HelperJobs jobs;
    auto mpx = std::make_unique<Mpx>();
    mpx->rate = static_cast<float>(4 * dspbench::kRate);
    for (int i = 0; i < Mpx::kMaxSamples; ++i) {
        const double p = 2 * M_PI * 38000.0 * i / (4 * dspbench::kRate);
        mpx->sine38[i] = static_cast<float>(std::sin(p));
        mpx->cosine38[i] = static_cast<float>(std::cos(p));
    }
    // Loud programme with strong highs, so both stages reduce.
    const auto noise = dspbench::noise(64 * kHop + kN, 30000.0f);
    std::vector<float> planes(2 * kPlane);
    const float* w = t.frame.windowSetEntry(0);
    double spent = 0.0;
    int k = 0;
    std::uint64_t rfBefore = stage.rf->segmentTransforms.load();
    const fftcount::Window window;
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kN; ++i) {
                const std::size_t at = (static_cast<std::size_t>(k % 64) * kHop + i + 977 * c) %
                                       noise.size();
                planes[c * kPlane + i] =
                    w[i] * (noise[at] + 40000.0f * std::sin(2 * M_PI * 1000.0 * i / kN));
            }
        std::uint8_t toggle = 0;
        reset_ss(t.pool);
        spent += dspbench::seconds([&] {
            limiter.process(t.buffers, t.frame, planes.data(), &filter, 2, true, mpx.get(), &toggle,
                            100.0f);
            stage.process(t.frame, t.buffers, jobs, planes.data(), mpx.get(), false, 2);
        });
        benchmark::DoNotOptimize(planes[0]);
        ++k;
    }
    const fftcount::Tally ran = window.ran(); // the blocks' transforms, before any timing
    double floor = 0.0, transforms = 0.0;
    for (int order = 1; order <= 16; ++order) {
        const double n = static_cast<double>(limiter.transforms[order] +
                                             stage.transforms[0][order] +
                                             stage.transforms[1][order]);
        if (n > 0.0) {
            transforms += n;
            floor += n * dspbench::transformSeconds(order, t.buffers.work);
        }
    }
    const double segments =
        static_cast<double>(stage.rf->segmentTransforms.load() - rfBefore);
    transforms += segments;
    floor += segments * dspbench::transformSeconds(8, t.buffers.work);
    const double blocks = static_cast<double>(state.iterations());
    state.counters["realtime_factor"] = (kHop / dspbench::kRate) / (spent / blocks);
    state.counters["fft_floor_ratio"] = floor > 0.0 ? spent / floor : 0.0;
    state.counters["transforms_per_block"] = transforms / blocks;
    fftcount::setKindFloorRatio(state, ran, spent);
}
BENCHMARK(BM_CompositeStage)->Unit(benchmark::kMicrosecond);

void BM_MergeSortFloats(benchmark::State& state) {
    constexpr int kCount = 2048;
    const auto values = dspbench::noise(kCount, 1000.0f);
    std::vector<float> a(kCount), scratch(kCount), b(kCount);
    double merge = 0.0, stable = 0.0;
    for (auto _ : state) {
        std::copy(values.begin(), values.end(), a.begin());
        merge += dspbench::seconds([&] { mergeSortFloats(a.data(), scratch.data(), 0, kCount - 1); });
        std::copy(values.begin(), values.end(), b.begin());
        stable += dspbench::seconds([&] { std::stable_sort(b.begin(), b.end()); });
        benchmark::DoNotOptimize(a[0]);
        benchmark::DoNotOptimize(b[0]);
    }
    state.counters["ratio_to_stable_sort"] = stable > 0.0 ? merge / stable : 0.0;
}
BENCHMARK(BM_MergeSortFloats)->Unit(benchmark::kMicrosecond);

} // namespace
