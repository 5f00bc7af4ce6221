// Multiband AGC at the factory settings: one band, no balance pass, 48 kHz
// stereo, 4,096-frame blocks overlapping by 2,048, the chain's input gain
// applied to the programme beforehand. Reports the second pass's time per
// block against the floor of the transforms it ran (by kind), on the plain,
// the four-lane and the AVX2 paths.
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
    int block = 0;
    double agcSeconds = 0.0;
    const fftcount::Window window;
    for (auto _ : state) {
        const float* frame = stream.data() + 2 * kHop * (block++ % kBlocks);
        std::copy(frame, frame + 2 * kN, in);
        for (float& v : other)
            v += 1.0f;
        benchmark::DoNotOptimize(other.data());
        agcSeconds += dspbench::seconds([&] {
            agc.process(tf.buffers, filterWork.data(), tf.frame, spectrum.data(), in, in, out,
                        nullptr);
        });
        benchmark::DoNotOptimize(out[0]);
    }
    const fftcount::Tally ran = window.ran(); // the blocks' transforms, before any timing
    release_ss(tf.pool, out);
    release_ss(tf.pool, in);
    const double perBlock = agcSeconds / static_cast<double>(state.iterations());
    state.counters["block_us"] = perBlock * 1e6;
    state.counters["realtime_factor"] = (kHop / dspbench::kRate) / perBlock;
    fftcount::setKindFloorRatio(state, ran, agcSeconds);
    state.counters["pass_through"] = agc.passThroughCount.load();
}
BENCHMARK(BM_AgcMultibandFactory)
    ->ArgNames({"path", "cold"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
