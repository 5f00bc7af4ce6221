// The current codec encoders with the sorted-list coder on 408-sample blocks
// of three channels at 38,400 samples/s, against the floor of their work: the
// per-sample window autocorrelation and Levinson recursion of each channel's
// predictor written as a plain loop over the same samples. Reported: the
// encoder's real-time factor (wall clock: channel 1 runs on the encoder's
// worker), the floor's, and the encoder's time as a multiple of the floor's.
#include "codec/Encoder.h"
#include "codec/QuadrelContext.h"
#include "codec/SortedListHuffmanCoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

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

template <class T, int N, int LongW, int LongP, int ShortW, int ShortP>
void runEncoder(benchmark::State& state, std::int32_t codingMode) {
    codec::QuadrelContext context;
    auto encoder = std::unique_ptr<codec::Encoder<T, N>>(new codec::Encoder<T, N>(context));
    auto coder = std::make_unique<codec::SortedListHuffmanCoder>(context);
    std::uint8_t record[36];
    encoder->resetState(record);
    encoder->setRateControlMode(codingMode);
    coder->setEscapeBits(encoder->configure(320, false, false, 1, 320, false));

    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    const int blocks = 94; // one second
    std::vector<float> signal(blocks * 3 * kBlock);
    for (std::size_t i = 0; i < blocks * kBlock; ++i) {
        const double t = i / 38400.0;
        signal[3 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t)) + noise(random);
        signal[3 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 660 * t)) + noise(random);
        signal[3 * i + 2] = 0.2f * noise(random);
    }
    std::vector<float> planes(3 * kPlane);
    std::vector<std::int32_t> codes(3 * kPlane);
    std::vector<std::uint8_t> packet(32766);
    auto floors = std::make_unique<std::tuple<PlainAnalysis<T, LongW, LongP>, PlainAnalysis<T, LongW, LongP>,
                                              PlainAnalysis<T, ShortW, ShortP>>>();
    double encoderSeconds = 0, floorSeconds = 0;
    T sink = 0;
    int b = 0;
    for (auto _ : state) {
        const float* block = signal.data() + (b % blocks) * 3 * kBlock;
        for (std::size_t i = 0; i < kBlock; ++i)
            for (int c = 0; c < 3; ++c)
                planes[c * kPlane + i] = block[3 * i + c];
        const auto t0 = std::chrono::steady_clock::now();
        float energy = 0;
        std::uint64_t count = 0;
        const bool silent = encoder->encode(planes.data(), codes.data(), kBlock, energy, count);
        std::uint64_t bytes = 0;
        for (int c = 0; c < (silent ? 2 : 3); ++c)
            bytes += coder->encode(codes.data() + c * kPlane, kBlock, packet.data(), packet.size(), 320, codingMode);
        encoder->updateRateControl(10625, bytes, 2 * kBlock, count, energy);
        const auto t1 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < kBlock; ++i) {
            sink += std::get<0>(*floors).step(block[3 * i]);
            sink += std::get<1>(*floors).step(block[3 * i + 1]);
            sink += std::get<2>(*floors).step(block[3 * i + 2]);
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

void BM_CodecEncoderDouble(benchmark::State& state) { runEncoder<double, 0, 128, 15, 64, 5>(state, 2); }
BENCHMARK(BM_CodecEncoderDouble)->UseManualTime();

void BM_CodecEncoderFloat(benchmark::State& state) { runEncoder<float, 4, 320, 11, 32, 3>(state, 3); }
BENCHMARK(BM_CodecEncoderFloat)->UseManualTime();

} // namespace
