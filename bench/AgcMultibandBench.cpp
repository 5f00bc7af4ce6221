// Multiband AGC on 48 kHz stereo, 4,096-frame blocks overlapping by 2,048,
// against its FFT floor: both passes with three bands and both balance
// lanes, and the second pass alone at the factory settings (one band, no
// balance pass, the chain's input gain applied to the programme beforehand)
// on the plain, the four-lane and the AVX2 paths.
#include "DspBenchSupport.h"
#include "FftCounting.h"
#include "dsp/AgcMultiband.h"
#include "dsp/Emphasis.h"
#include "dsp/FftBuffers.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"
#include "tests/support/ThreadFrame.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Real transforms one block takes. First pass: the forward transforms of the
// input and the reference and the inverses of the four detector and
// correction copies, two channels each, of 4,096 points. Second pass: the
// two detector high-passes and the four high-passes of the recombination,
// each a forward and an inverse transform of the 8,192-point interleaved
// frame; the emphasis is flat at these settings and runs none.
constexpr int kTransforms4096 = 2 * 6;
constexpr int kTransforms8192 = 2 * (2 + 4);

double transformSeconds(int order, const FftBuffers& buffers) {
    return dspbench::transformSeconds(order, buffers.work);
}

/// One timed block a turn: the turn's frame of the interleaved `stream`
/// (hops of `hop` frames, `blocks` of them in turn) copied into `in`, then
/// `between` untimed and `pass` timed. Returns the timed seconds.
template <class Between, class Pass>
double timeBlocks(benchmark::State& state, const std::vector<float>& stream, int n, int hop,
                  int blocks, float* in, Between between, Pass pass) {
    int block = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const float* frame = stream.data() + 2 * hop * (block++ % blocks);
        std::copy(frame, frame + 2 * n, in);
        between();
        seconds += dspbench::seconds(pass);
    }
    return seconds;
}

/// The counters both benchmarks report from the seconds their blocks took
/// (`seconds`) and the transforms they ran: the real-time factor at a hop of
/// `hop` frames, the floor by kind and the blocks passed through; returns the
/// seconds a block.
double reportBlocks(benchmark::State& state, const AgcMultiband& agc, const fftcount::Tally& ran,
                    double seconds, int hop) {
    const double perBlock = seconds / static_cast<double>(state.iterations());
    state.counters["realtime_factor"] = (hop / dspbench::kRate) / perBlock;
    fftcount::setKindFloorRatio(state, ran, seconds);
    state.counters["pass_through"] = agc.passThroughCount.load();
    return perBlock;
}

void BM_AgcMultibandThreeBandsBothLanes(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor());
    applyVectorSetting(state.range(0) != 0); // 0: the plain loops, 1: the vector ones
    testsupport::ThreadFrame tf;
    constexpr int kN = 4096, kHop = 2048;
    tf.useRealWindows(12, kN, kN - kHop, static_cast<float>(dspbench::kRate));
    AgcLevelSettings levels;
    EmphasisSettings emphasisSettings;
    AgcMultibandSettings settings;
    settings.levels = &levels;
    settings.emphasisSettings = &emphasisSettings;
    AgcMultiband::Forms forms;
    settings.bandCount = 3;
    forms.tiltDetection = forms.shelfDetection = 1;
    forms.tiltDepth = 6.0f;
    forms.shelfDepth = 6.0f;
    AgcMultiband agc(&settings, forms);
    const auto stream = dspbench::noise(2 * (kN + 64 * kHop), 12000.0f);
    std::vector<float> spectrum(4 * kN + 16), filterWork(65536);
    float* in = claim_ss(tf.pool);
    float* first = claim_ss(tf.pool);
    float* out = claim_ss(tf.pool);
    const fftcount::Window window;
    const double agcSeconds = timeBlocks(state, stream, kN, kHop, 64, in, [] {}, [&] {
        agc.processFirstPass(tf.buffers, tf.frame, spectrum.data(), in, in, first);
        agc.process(tf.buffers, filterWork.data(), tf.frame, spectrum.data(), first, first, out,
                    nullptr);
        benchmark::DoNotOptimize(out[0]);
    });
    const fftcount::Tally ran = window.ran(); // the blocks' transforms, before any timing
    release_ss(tf.pool, out);
    release_ss(tf.pool, first);
    release_ss(tf.pool, in);
    const double floor = kTransforms4096 * transformSeconds(12, tf.buffers) +
                         kTransforms8192 * transformSeconds(13, tf.buffers);
    const double perBlock = reportBlocks(state, agc, ran, agcSeconds, kHop);
    state.counters["fft_floor_ratio"] = perBlock / floor;
}
BENCHMARK(BM_AgcMultibandThreeBandsBothLanes)->ArgName("vector")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

/// Two voices and some noise at the level the chain hands the stage (its
/// input gain included), interleaved.
std::vector<float> programme(int frames, float gain) {
    std::vector<float> x(2 * static_cast<std::size_t>(frames));
    std::uint32_t seed = 1;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / dspbench::kRate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
        // A slow swell, so that the gains rise and fall.
        const double swell = 0.55 + 0.45 * std::sin(2 * M_PI * 0.7 * t);
        x[2 * i] = gain * static_cast<float>(swell * (0.2 * std::sin(2 * M_PI * 220.0 * t) +
                                                      0.1 * std::sin(2 * M_PI * 3100.0 * t)));
        x[2 * i + 1] = gain * static_cast<float>(
                                  swell * (0.2 * std::sin(2 * M_PI * 330.0 * t) + 0.05 * noise));
    }
    return x;
}

void BM_AgcMultibandFactory(benchmark::State& state) {
    // 0: the plain loops, 1: the four-lane ones, 2: the AVX2 ones (where present).
    const int path = static_cast<int>(state.range(0));
    // 1: between blocks, untimed, 4 MB of other data pass through the caches,
    // as the chain's other stages pass between two blocks of this one.
    const bool cold = state.range(1) != 0;
    std::vector<float> other(cold ? 1024 * 1024 : 0, 1.0f);
    initialiseVectorPaths(probeProcessor());
    applyVectorSetting(path >= 1);
    applyAvx2Setting(path >= 2);
    const dspbench::ProcessingFloatMode floatMode;
    testsupport::ThreadFrame tf;
    constexpr int kN = 4096, kHop = 2048, kBlocks = 64;
    tf.useRealWindows(12, kN, kN - kHop, static_cast<float>(dspbench::kRate));
    AgcLevelSettings levels;
    levels.inputGain = 31.6f;
    levels.targetLevel = 20700.0f;
    EmphasisSettings emphasisSettings;
    AgcMultibandSettings settings;
    settings.levels = &levels;
    settings.emphasisSettings = &emphasisSettings;
    settings.speedA[1] = 3.75e-5f;
    settings.speedB[1] = 0.000503318151f;
    settings.speedLevelRef = 450.0f;
    settings.useChainSpeedFactor = 1;
    settings.releaseToDouble = 1;
    AgcMultiband agc(&settings);
    const auto stream = programme(kN + kBlocks * kHop, levels.inputGain);
    std::vector<float> spectrum(4 * kN + 16), filterWork(65536);
    float* in = claim_ss(tf.pool);
    float* out = claim_ss(tf.pool);
    const fftcount::Window window;
    const auto sweep = [&] {
        for (float& v : other)
            v += 1.0f;
        benchmark::DoNotOptimize(other.data());
    };
    const double agcSeconds = timeBlocks(state, stream, kN, kHop, kBlocks, in, sweep, [&] {
        agc.process(tf.buffers, filterWork.data(), tf.frame, spectrum.data(), in, in, out,
                    nullptr);
        benchmark::DoNotOptimize(out[0]);
    });
    const fftcount::Tally ran = window.ran(); // the blocks' transforms, before any timing
    release_ss(tf.pool, out);
    release_ss(tf.pool, in);
    state.counters["block_us"] = reportBlocks(state, agc, ran, agcSeconds, kHop) * 1e6;
}
BENCHMARK(BM_AgcMultibandFactory)
    ->ArgNames({"path", "cold"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
