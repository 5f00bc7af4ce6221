#pragma once
// Shared pieces of the block benchmarks: 48 kHz test audio, the real-time
// factor counter and a plain FFTW overlap-save filter as a reference.

#include "FftCounting.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <xmmintrin.h>

namespace dspbench {

/// While it lives, the calling thread flushes denormal results to zero and
/// reads denormal inputs as zero, as the program's processing threads run:
/// without it a block pays for denormal tails (a gain or a filter falling
/// towards 0) that the program never computes.
class ProcessingFloatMode {
public:
    ProcessingFloatMode() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
    ~ProcessingFloatMode() { _mm_setcsr(saved_); }
    ProcessingFloatMode(const ProcessingFloatMode&) = delete;
    ProcessingFloatMode& operator=(const ProcessingFloatMode&) = delete;

private:
    unsigned saved_;
};

constexpr double kRate = 48000.0;

/// Seconds of audio per CPU second, given the audio seconds of one iteration.
inline void setRealtimeFactor(benchmark::State& state, double audioSecondsPerIteration) {
    state.counters["realtime_factor"] =
        benchmark::Counter(audioSecondsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
}

inline std::vector<float> noise(std::size_t count, float amp = 10000.0f) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-amp, amp);
    std::vector<float> v(count);
    for (float& x : v) x = dist(rng);
    return v;
}

/// 64-byte aligned floats.
struct Floats {
    explicit Floats(std::size_t n)
        : p(static_cast<float*>(platform::alignedAllocZeroed(n * sizeof(float)))) {}
    ~Floats() { platform::alignedFree(p); }
    Floats(const Floats&) = delete;
    Floats& operator=(const Floats&) = delete;
    float* p;
};

/// Plain overlap-save low-pass of one channel with direct FFTW calls:
/// transforms of n points, n/2 new samples per transform, bins above `keep` cleared.
class OverlapSave {
public:
    OverlapSave(int n, int keep) : n_(n), keep_(keep), buf_(n + 2), history_(n) {
        plan_ = fftwf_plan_dft_r2c_1d(n, buf_.p, reinterpret_cast<fftwf_complex*>(buf_.p),
                                      FFTW_MEASURE);
        inverse_ = fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(buf_.p), buf_.p,
                                         FFTW_MEASURE);
    }
    ~OverlapSave() {
        fftwf_destroy_plan(plan_);
        fftwf_destroy_plan(inverse_);
    }
    /// Filters n/2 samples from `in` into `out`.
    void block(const float* in, float* out) {
        const int hop = n_ / 2;
        std::copy(history_.p + hop, history_.p + n_, history_.p);
        std::copy(in, in + hop, history_.p + hop);
        std::copy(history_.p, history_.p + n_, buf_.p);
        fftwf_execute_dft_r2c(plan_, buf_.p, reinterpret_cast<fftwf_complex*>(buf_.p));
        std::fill(buf_.p + 2 * keep_, buf_.p + n_ + 2, 0.0f);
        fftwf_execute_dft_c2r(inverse_, reinterpret_cast<fftwf_complex*>(buf_.p), buf_.p);
        const float g = 1.0f / static_cast<float>(n_);
        for (int i = 0; i < hop; ++i) out[i] = buf_.p[hop + i] * g;
    }

private:
    int n_, keep_;
    Floats buf_, history_;
    fftwf_plan plan_, inverse_;
};

template <typename F>
double seconds(F&& f);

/// The median time of `bursts` runs of `f`: a run that the scheduler cut
/// into on a loaded machine does not move it, as it moves a single run.
template <typename F>
double medianSeconds(int bursts, F&& f) {
    std::vector<double> t(static_cast<std::size_t>(std::max(bursts, 1)));
    for (double& v : t) v = seconds(f);
    std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
    return t[t.size() / 2];
}

/// Time of one transform of 2^order points (the mean of an out-of-place
/// forward and an in-place inverse): the older single unit of the
/// benchmarks' FFT floors, printed beside the floor by kind of transform
/// (fftcount::FloorTimes). Its own transforms are not counted.
inline double transformSeconds(int order, float* work) {
    const fftcount::Uncounted uncounted;
    const platform::FftSpec* spec = platform::fftSpec(order);
    const int n = 1 << order;
    Floats in(n + 8), out(n + 8);
    const auto x = noise(n);
    std::copy(x.begin(), x.end(), in.p);
    constexpr int kRepeats = 400;
    const double t = medianSeconds(9, [&] {
        for (int r = 0; r < kRepeats; ++r) {
            platform::fftForward(spec, in.p, out.p, work);
            platform::fftInverseInPlace(spec, out.p, work);
        }
    });
    benchmark::DoNotOptimize(out.p[0]);
    return t / (2.0 * kRepeats);
}

template <typename F>
double seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace dspbench
