// Restoration blocks on 48 kHz stereo, 4,096-frame blocks overlapping by
// 2,048: the declipper at each CPU quality level, the dequantizer with each
// choice of frame sizes, the delossifier and the de-reverberation, each
// against its FFT floor (the transforms the block must make, times FFTW's
// time per transform of that order, measured in the same run).
#include "DspBenchSupport.h"
#include "FftCounting.h"
#include "dsp/DeLossifier.h"
#include "dsp/DeReverb.h"
#include "dsp/DeclipperWrapper.h"
#include "dsp/HelperJobs.h"
#include "dsp/OverlapWindows.h"
#include "tests/support/ThreadFrame.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kN = 4096, kHop = 2048, kPlane = Audio::kPlaneFloats;

/// Time of one forward and one inverse in-place transform of 2^order points.
double transformSeconds(int order) {
    const platform::FftSpec* spec = platform::fftSpec(order);
    const int n = 1 << order;
    dspbench::Floats x(n + 8);
    const auto v = dspbench::noise(n);
    constexpr int kRepeats = 400;
    const double t = dspbench::medianSeconds(9, [&] {
        for (int r = 0; r < kRepeats; ++r) {
            std::copy(v.begin(), v.end(), x.p);
            platform::fftForwardInPlace(spec, x.p, nullptr);
            platform::fftInverseInPlace(spec, x.p, nullptr);
        }
    });
    benchmark::DoNotOptimize(x.p[0]);
    return t / (2.0 * kRepeats);
}

/// A stereo stream of a few tones and their harmonics, clipped at half its peak.
std::vector<float> clippedMusic(int frames) {
    std::vector<float> s(2 * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            double v = 0.0;
            for (int h = 1; h <= 4; ++h)
                v += std::sin(6.283185307 * (220.0 + 57.0 * c) * h * i / dspbench::kRate) / h;
            s[2 * i + c] = static_cast<float>(std::clamp(9000.0 * v, -9000.0, 9000.0));
        }
    return s;
}

/// Loads block `k` of `stream` (interleaved) into two windowed planes; the
/// stream wraps round at its end.
void loadBlock(const std::vector<float>& stream, int k, const float* window, float* planes) {
    const std::size_t frames = stream.size() / 2;
    const std::size_t start = static_cast<std::size_t>(k) * kHop % frames;
    for (int c = 0; c < 2; ++c) {
        std::size_t at = start;
        for (int i = 0; i < kN; ++i) {
            planes[c * kPlane + i] = window[i] * stream[2 * at + c];
            if (++at == frames)
                at = 0;
        }
    }
}

/// Runs `process(planes)` on successive windowed blocks of `stream` for the
/// benchmark's iterations, with denormals flushed as on the processing
/// threads; returns the seconds spent inside `process`, and sets their ratio
/// to the floor of the transforms they made, by kind.
template <class F>
double timeBlocks(benchmark::State& state, const testsupport::ThreadFrame& tf,
                  const std::vector<float>& stream, F&& process) {
    std::vector<float> planes(2 * kPlane + 64);
    int k = 0;
    double spent = 0.0;
    const fftcount::Window window;
    {
        const dspbench::ProcessingFloatMode floatMode;
        for (auto _ : state) {
            loadBlock(stream, k++ % 64, tf.windows->outputWindow(), planes.data());
            reset_ss(tf.pool);
            spent += dspbench::seconds([&] { process(planes.data()); });
            benchmark::DoNotOptimize(planes[0]);
        }
    }
    fftcount::setKindFloorRatio(state, window.ran(), spent);
    return spent;
}

void report(benchmark::State& state, double blockSeconds, double floorSeconds) {
    const double perBlock = blockSeconds / static_cast<double>(state.iterations());
    state.counters["realtime_factor"] = (kHop / dspbench::kRate) / perBlock;
    state.counters["fft_floor_ratio"] = perBlock / floorSeconds;
}

void BM_Declipper(benchmark::State& state) {
    testsupport::ThreadFrame tf;
    tf.useRealWindows(12, kN, kN - kHop, static_cast<float>(dspbench::kRate));
    DeclipSettings settings;
    auto object = std::make_unique<Declip<1>>(&settings);
    auto wrapper = std::make_unique<DeclipperWrapper<1>>();
    wrapper->qualityLevel = static_cast<int>(state.range(0));
    chain::HelperJobs jobs;
    const double spent = timeBlocks(state, tf, clippedMusic(64 * kHop + kN), [&](float* planes) {
        wrapper->process(tf.buffers, jobs, tf.frame, nullptr, planes, *object, 2);
    });
    // Per channel: at most 18 transforms of the analysis (a tilt the search
    // comes back to is not transformed again), two per iteration; the figure
    // by kind counts the transforms that ran.
    const double floor = 2.0 * (18 + 2 * (object->steps + 1)) * transformSeconds(12);
    report(state, spent, floor);
    state.counters["iterations"] = object->steps;
    state.counters["accepted"] = object->accepted[0] + object->accepted[1];
}
BENCHMARK(BM_Declipper)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_Dequantizer(benchmark::State& state) {
    testsupport::ThreadFrame tf;
    tf.useRealWindows(12, kN, kN - kHop, static_cast<float>(dspbench::kRate));
    DequantizerSettings settings;
    settings.bits = 8.0f;
    settings.blockSizes = static_cast<int>(state.range(0));
    auto object = std::make_unique<Declip<2>>(&settings);
    auto wrapper = std::make_unique<DeclipperWrapper<2>>();
    chain::HelperJobs jobs;
    auto stream = clippedMusic(64 * kHop + kN);
    for (float& x : stream)
        x = std::round(x / 256.0f) * 256.0f;
    const double spent = timeBlocks(state, tf, stream, [&](float* planes) {
        wrapper->process(tf.buffers, jobs, tf.frame, nullptr, planes, *object, 2);
    });
    // Per channel and pass: one forward and one inverse transform of the
    // block and of every frame of each frame size in use.
    const int passes = object->steps + 1;
    double perPass = 2.0 * transformSeconds(12);
    if (settings.blockSizes == 1)
        perPass += 2.0 * 15 * transformSeconds(9);
    if (settings.blockSizes == 2)
        perPass += 2.0 * (7 * transformSeconds(10) + 15 * transformSeconds(9) +
                          31 * transformSeconds(8));
    report(state, spent, 2.0 * passes * perPass);
}
BENCHMARK(BM_Dequantizer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DeLossifier(benchmark::State& state) {
    testsupport::ThreadFrame tf;
    tf.useRealWindows(12, kN, kN - kHop, static_cast<float>(dspbench::kRate));
    DeLossifierSettings settings;
    auto block = std::make_unique<DeLossifier>(&settings);
    std::uint8_t toggle = 0;
    const double spent =
        timeBlocks(state, tf, dspbench::noise(2 * (64 * kHop + kN)), [&](float* planes) {
            block->process(tf.buffers, tf.frame, planes, 2, &toggle, false);
        });
    // Per channel: each of the 57 steps is transformed forward for the
    // analysis, and its spectrum, kept, goes back for the resynthesis.
    const int steps = (kN + 3201) / 128;
    report(state, spent, 2.0 * 2 * steps * transformSeconds(8));
}
BENCHMARK(BM_DeLossifier)->Unit(benchmark::kMillisecond);

void BM_DeReverb(benchmark::State& state) {
    testsupport::ThreadFrame tf;
    tf.useRealWindows(12, kN, kN - kHop, static_cast<float>(dspbench::kRate));
    DeReverbSettings settings;
    auto block = std::make_unique<DeReverb>(&settings);
    std::vector<float> spectrum(1024);
    std::uint8_t toggle = 0;
    const double spent =
        timeBlocks(state, tf, dspbench::noise(2 * (64 * kHop + kN)), [&](float* planes) {
            block->process(tf.buffers, tf.frame, spectrum.data(), planes, 2, &toggle, nullptr);
        });
    // Per channel: the whole frame forward (without a clipper nothing takes
    // it back), and every 512-point step forward and back.
    const int subSteps = (kN - 512) / 128 + 1;
    report(state, spent, 2.0 * (transformSeconds(12) + 2 * subSteps * transformSeconds(9)));
}
BENCHMARK(BM_DeReverb)->Unit(benchmark::kMillisecond);

} // namespace
