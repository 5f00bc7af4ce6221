// The codec's input side at 176.4 kHz: four DFT resamplers (one per input
// signal, as the demodulated audio source runs them) on blocks of 1,764
// samples, against the floor of their work measured in the same run: the
// 2,352-point real DFT and the 512-point real inverse FFT timed alone, on the
// same buffers, once per frame. Goal: at most 1.5 times the floor. Reported:
// the resamplers' real-time factor, the floor's, and their ratio.
//
// Also the RDS stream encoder on 2,040-sample blocks at 192 kHz (no peer).
#include "codec/FftSetup.h"
#include "codec/QuadrelContext.h"
#include "codec/RdsStreamEncoder.h"
#include "codec/Resampler.h"
#include "platform/Fft.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr std::size_t kHop = codec::Resampler::kInputHop;
constexpr double kHopSeconds = kHop / 176400.0;

void BM_CodecResamplerFour(benchmark::State& state) {
    codec::QuadrelContext context;
    codec::FftSpecsHold specs;
    std::array<std::unique_ptr<codec::Resampler>, 4> resamplers;
    for (auto& r : resamplers)
        r = std::make_unique<codec::Resampler>(context);
    const std::size_t seconds = 176400;
    std::vector<float> signal(seconds + kHop);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 1000.0 * i / 176400.0) +
                                       0.2 * std::sin(2 * M_PI * 14000.0 * i / 176400.0));
    // Prime: from here on every write of one hop runs one frame.
    for (auto& r : resamplers)
        r->write(signal.data(), 2352 - kHop);

    // The floor: the two transforms alone, on buffers of the same layout.
    platform::RealDft dft(2352);
    const platform::FftSpec* inverse = codec::fftSpec(9);
    float* work = codec::allocFftWorkBuffer();
    alignas(64) static float frame[2354];
    alignas(64) static float spectrum[2354];

    float out[1024];
    double resamplerSeconds = 0, floorSeconds = 0;
    std::size_t at = 0;
    long frames = 0;
    for (auto _ : state) {
        const float* block = signal.data() + at;
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& r : resamplers) {
            r->write(block, kHop);
            r->read(out, 1024);
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (int k = 0; k < 4; ++k) {
            std::copy(block, block + 2352, frame);
            dft.forward(frame, spectrum);
            platform::fftInverseInPlace(inverse, spectrum, work);
            benchmark::DoNotOptimize(spectrum[7]);
        }
        const auto t2 = std::chrono::steady_clock::now();
        const double run = std::chrono::duration<double>(t1 - t0).count();
        resamplerSeconds += run;
        floorSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(run);
        at = (at + kHop) % seconds;
        ++frames;
    }
    codec::freeFftWorkBuffer(work);
    state.counters["realtime_factor"] =
        benchmark::Counter(kHopSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["floor_realtime_factor"] = frames * kHopSeconds / floorSeconds;
    state.counters["ratio_to_floor"] = resamplerSeconds / floorSeconds;
}
BENCHMARK(BM_CodecResamplerFour)->UseManualTime();

void BM_CodecRdsStreamEncoder(benchmark::State& state) {
    codec::QuadrelContext context;
    auto encoder = std::make_unique<codec::RdsStreamEncoder>(context);
    constexpr std::size_t kBlock = 2040;
    constexpr int kBlocks = 94;
    std::vector<float> frames(kBlock * kBlocks * 6, 0.0f);
    double cycles = 0.2;
    int state_ = 0;
    long lastBit = -1;
    unsigned seed = 12345;
    for (std::size_t i = 0; i < kBlock * kBlocks; ++i, cycles += 1187.5 / 192000.0) {
        if (static_cast<long>(cycles) != lastBit) {
            lastBit = static_cast<long>(cycles);
            seed = seed * 1103515245u + 12345u;
            state_ ^= (seed >> 16) & 1;
        }
        frames[i * 6 + 4] =
            static_cast<float>(0.045 * (state_ ? 1 : -1) * std::sin(2 * M_PI * cycles));
    }
    std::uint8_t record[64];
    int b = 0;
    for (auto _ : state) {
        encoder->setSampleRate(192000);
        benchmark::DoNotOptimize(
            encoder->encodeBlock(frames.data() + (b % kBlocks) * kBlock * 6, kBlock, record));
        ++b;
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(kBlock / 192000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CodecRdsStreamEncoder);

} // namespace
