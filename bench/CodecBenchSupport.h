#pragma once
// What the codec encoder benchmarks share: the block geometry at 38,400
// samples/s and the floor of a backward-adaptive predictor's work, its
// per-sample analysis written as a plain loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

namespace codecbench {

constexpr std::size_t kBlock = 408;
constexpr std::size_t kPlane = 4096;
constexpr double kBlockSeconds = kBlock / 38400.0;

/// The plain analysis of one member: window copy, autocorrelation lag by
/// lag, Levinson–Durbin; returns the prediction so nothing is optimised away.
template <class T, int W, int P>
struct PlainAnalysis {
    T ring[W] = {};
    std::size_t at = 0;

    T step(T x) {
        T w[W];
        for (int k = 0; k < W; ++k)
            w[k] = ring[(at + k) % W];
        T r[P + 1];
        for (int l = 0; l <= P; ++l) {
            T s = 0;
            for (int k = 0; k + l < W; ++k)
                s += w[k] * w[k + l];
            r[l] = s;
        }
        T a[P + 1][P + 1] = {};
        const T tiny = std::numeric_limits<T>::min();
        T k1 = r[1] / std::max(r[0], tiny);
        a[1][1] = k1;
        T E = (1 - k1 * k1) * r[0];
        for (int m = 2; m <= P; ++m) {
            T s = 0;
            for (int j = 1; j < m; ++j)
                s += a[m - 1][j] * r[m - j];
            const T k = (r[m] - s) / std::max(E, tiny);
            for (int j = 1; j < m; ++j)
                a[m][j] = a[m - 1][j] - k * a[m - 1][m - j];
            a[m][m] = k;
            E *= 1 - k * k;
        }
        T p = 0;
        for (int j = 1; j <= P; ++j)
            p += a[P][j] * ring[(at + W - j) % W];
        ring[at] = x;
        at = (at + 1) % W;
        return p;
    }
};

constexpr int kSignalBlocks = 94; // one second

/// One second of three channels, interleaved: two tones with noise and a quieter noise.
inline std::vector<float> testSignal() {
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> signal(kSignalBlocks * 3 * kBlock);
    for (std::size_t i = 0; i < kSignalBlocks * kBlock; ++i) {
        const double t = i / 38400.0;
        signal[3 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t)) + noise(random);
        signal[3 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 660 * t)) + noise(random);
        signal[3 * i + 2] = 0.2f * noise(random);
    }
    return signal;
}

/// Codes successive blocks of `signal` with `encodeBlock(planes)` (three
/// planes kPlane apart) and runs the three `floors` on the same samples.
/// Reports the encoder's real-time factor, the floor's, and the encoder's
/// time as a multiple of the floor's.
template <class Floors, class EncodeBlock>
void measureAgainstFloor(benchmark::State& state, const std::vector<float>& signal, Floors& floors,
                         EncodeBlock encodeBlock) {
    std::vector<float> planes(3 * kPlane);
    double encoderSeconds = 0, floorSeconds = 0;
    double sink = 0;
    int b = 0;
    for (auto _ : state) {
        const float* block = signal.data() + (b % kSignalBlocks) * 3 * kBlock;
        for (std::size_t i = 0; i < kBlock; ++i)
            for (int c = 0; c < 3; ++c)
                planes[c * kPlane + i] = block[3 * i + c];
        const auto t0 = std::chrono::steady_clock::now();
        encodeBlock(planes.data());
        const auto t1 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < kBlock; ++i) {
            sink += std::get<0>(floors).step(block[3 * i]);
            sink += std::get<1>(floors).step(block[3 * i + 1]);
            sink += std::get<2>(floors).step(block[3 * i + 2]);
        }
        const auto t2 = std::chrono::steady_clock::now();
        const double encoded = std::chrono::duration<double>(t1 - t0).count();
        encoderSeconds += encoded;
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(encoded);
        ++b;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["realtime_factor"] =
        benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["floor_realtime_factor"] = b * kBlockSeconds / floorSeconds;
    state.counters["ratio_to_floor"] = encoderSeconds / floorSeconds;
}

} // namespace codecbench
