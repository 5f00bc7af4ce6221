// The FFT wrapper against direct FFTW calls of the same transforms.
//
// Each benchmark alternates the wrapper and a direct FFTW execution on the
// same 64-byte aligned buffers and reports both times and their ratio
// (wrapper / direct; the wrapper's overhead should stay within 5 %). Both
// sides plan alike, with the wrapper's planner flags (FFTW_ESTIMATE,
// platform/Fft.cpp): the direct forward copies the data into a scratch array
// and runs the out-of-place plan back into it, as the wrapper's in-place
// forward does at these orders, and the inverse runs in place, so the ratio
// measures the wrapper and not a better plan. The direct inverse scales by
// 1/N as well, so both sides give the same result.
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct Buffers {
    explicit Buffers(int n)
        : data(static_cast<float*>(platform::alignedAlloc(sizeof(float) * (n + 2)))),
          work(static_cast<float*>(platform::alignedAlloc(sizeof(float) * platform::fftWorkSize()))) {}
    ~Buffers() {
        platform::alignedFree(data);
        platform::alignedFree(work);
    }
    float* data;
    float* work;
};

void fill(float* p, int n) {
    std::mt19937 rng(n);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < n; ++i) p[i] = dist(rng);
}

template <typename F>
double timeRuns(F&& f, int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < runs; ++r) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// In-place forward and inverse pair (the blocks' usual pattern).
void BM_FftWrapperVsDirect(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int n = 1 << order;
    platform::initFftSpecs();
    const platform::FftSpec* spec = platform::fftSpec(order);
    Buffers buf(n), scratch(n);
    fill(buf.data, n);
    auto* complex = reinterpret_cast<fftwf_complex*>(buf.data);
    fftwf_plan fwd = fftwf_plan_dft_r2c_1d(n, scratch.data, complex, FFTW_ESTIMATE);
    fftwf_plan inv = fftwf_plan_dft_c2r_1d(n, complex, buf.data, FFTW_ESTIMATE);
    const float scale = 1.0f / static_cast<float>(n);

    auto wrapper = [&] {
        platform::fftForwardInPlace(spec, buf.data, buf.work);
        platform::fftInverseInPlace(spec, buf.data, buf.work);
        benchmark::DoNotOptimize(buf.data[0]);
    };
    auto direct = [&] {
        std::memcpy(scratch.data, buf.data, sizeof(float) * n);
        fftwf_execute_dft_r2c(fwd, scratch.data, complex);
        fftwf_execute_dft_c2r(inv, complex, buf.data);
        for (int i = 0; i < n; ++i) buf.data[i] *= scale;
        benchmark::DoNotOptimize(buf.data[0]);
    };
    const int runs = order >= 13 ? 50 : 200;
    double wrapperSeconds = 0, directSeconds = 0;
    for (auto _ : state) {
        wrapperSeconds += timeRuns(wrapper, runs);
        directSeconds += timeRuns(direct, runs);
    }
    const double pairs = static_cast<double>(state.iterations()) * runs;
    state.counters["wrapper_us"] = 1e6 * wrapperSeconds / pairs;
    state.counters["direct_us"] = 1e6 * directSeconds / pairs;
    state.counters["ratio"] = wrapperSeconds / directSeconds;
    // One transform pair per N samples of one 48 kHz channel.
    state.counters["realtime_factor"] = pairs * n / 48000.0 / wrapperSeconds;
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(inv);
    platform::releaseFftSpecs();
}

BENCHMARK(BM_FftWrapperVsDirect)->Arg(10)->Arg(12)->Arg(13)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The forward transform of data held in place: FFTW's in-place plan against a
// copy of the data into an aligned scratch array and the out-of-place plan
// from it back into the data, both planned as platform/Fft.cpp plans them.
// The two alternate on the same buffers; "ratio" is copy + out of place over
// in place (below 1: the copy pays), for choosing the orders at which
// platform::fftForwardInPlace runs the copy.
void BM_FftForwardInPlaceVsCopyOutOfPlace(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int n = 1 << order;
    Buffers buf(n), scratch(n);
    fill(buf.data, n);
    auto* complex = reinterpret_cast<fftwf_complex*>(buf.data);
    fftwf_plan inPlace = fftwf_plan_dft_r2c_1d(n, buf.data, complex, FFTW_ESTIMATE);
    fftwf_plan outOfPlace = fftwf_plan_dft_r2c_1d(n, scratch.data, complex, FFTW_ESTIMATE);
    // Each run transforms fresh samples of the same size, as a block does.
    std::vector<float> source(buf.data, buf.data + n);
    auto refill = [&] { std::memcpy(buf.data, source.data(), sizeof(float) * n); };
    auto inPlaceRun = [&] {
        refill();
        fftwf_execute_dft_r2c(inPlace, buf.data, complex);
        benchmark::DoNotOptimize(buf.data[0]);
    };
    auto copyRun = [&] {
        refill();
        std::memcpy(scratch.data, buf.data, sizeof(float) * n);
        fftwf_execute_dft_r2c(outOfPlace, scratch.data, complex);
        benchmark::DoNotOptimize(buf.data[0]);
    };
    auto refillOnly = [&] {
        refill();
        benchmark::DoNotOptimize(buf.data[0]);
    };
    const int runs = std::max(20, (1 << 20) >> order);
    double inPlaceSeconds = 0, copySeconds = 0, refillSeconds = 0;
    for (auto _ : state) {
        inPlaceSeconds += timeRuns(inPlaceRun, runs);
        copySeconds += timeRuns(copyRun, runs);
        refillSeconds += timeRuns(refillOnly, runs);
    }
    const double transforms = static_cast<double>(state.iterations()) * runs;
    state.counters["in_place_us"] = 1e6 * (inPlaceSeconds - refillSeconds) / transforms;
    state.counters["copy_out_of_place_us"] = 1e6 * (copySeconds - refillSeconds) / transforms;
    state.counters["ratio"] = (copySeconds - refillSeconds) / (inPlaceSeconds - refillSeconds);
    fftwf_destroy_plan(inPlace);
    fftwf_destroy_plan(outOfPlace);
}

BENCHMARK(BM_FftForwardInPlaceVsCopyOutOfPlace)->DenseRange(1, 16)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The four-times oversampled clip's transforms as a clip pass runs them, on
// one frame: the frame's forward transform, its spectrum padded with zeros
// to 4N points and inversed (unscaled), the samples clamped, and the 4N-point
// forward of which the pass reads bins 0..N/2; against the four-times
// transforms (N-point transforms of the sample phases,
// platform/FftFourTimes.cpp) on the same buffers, alternating. Reports both
// times per frame and "ratio" (four-times over padded; below 1 the phases
// pay). Argument: the frame's order.
void BM_FourTimesVsPaddedTransforms(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int n = 1 << order, n4 = 4 * n;
    platform::initFftSpecs();
    const platform::FftSpec* spec = platform::fftSpec(order);
    const platform::FftSpec* spec4 = platform::fftSpec(order + 2);
    Buffers buf(n4), frame(n);
    fill(frame.data, n);
    const float limit = 0.5f * static_cast<float>(n4);
    auto clamp = [&](float* x, const float* from) {
        for (int i = 0; i < n4; ++i) x[i] = std::clamp(from[i], -limit, limit);
    };
    auto padded = [&] {
        std::copy(frame.data, frame.data + n, buf.data);
        platform::fftForwardInPlace(spec, buf.data, buf.work);
        std::fill(buf.data + n + 2, buf.data + n4 + 2, 0.0f);
        clamp(buf.data, platform::fftInverseUnscaled(spec4, buf.data, buf.work));
        platform::fftForwardInPlace(spec4, buf.data, buf.work);
        benchmark::DoNotOptimize(buf.data[0]);
    };
    const int lanes = __builtin_cpu_supports("avx2") ? 8 : 4;
    auto fourTimes = [&] {
        clamp(buf.data, platform::fftUpsampleFourTimesUnscaled(spec, frame.data, lanes));
        platform::fftForwardFourTimesLow(spec, buf.data, buf.data, lanes);
        benchmark::DoNotOptimize(buf.data[0]);
    };
    const int runs = std::max(10, (1 << 18) >> order);
    double paddedSeconds = 0, fourSeconds = 0;
    for (auto _ : state) {
        paddedSeconds += timeRuns(padded, runs);
        fourSeconds += timeRuns(fourTimes, runs);
    }
    const double frames = static_cast<double>(state.iterations()) * runs;
    state.counters["padded_us"] = 1e6 * paddedSeconds / frames;
    state.counters["four_times_us"] = 1e6 * fourSeconds / frames;
    state.counters["ratio"] = fourSeconds / paddedSeconds;
    platform::releaseFftSpecs();
}

BENCHMARK(BM_FourTimesVsPaddedTransforms)->Arg(10)->Arg(12)->Unit(benchmark::kMillisecond);

} // namespace
