// The second-generation compressor's vector loops against their scalar
// forms: the mid/side conversion, the detector mixing and the decoding of one
// 48 kHz stereo block of 4,096 frames. Real-time factor of the chosen form
// (vector paths on or off, the argument) and the vector form's gain over the
// scalar one, both timed in the same run; the same for the ramp limiter's
// two passes (the copy of the block into place included). The mid plane stays fixed and the
// encode/decode pair is near the identity, so the planes stay bounded.
#include "DspBenchSupport.h"
#include "dsp/Compressor2Vector.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFrames = 4096;

void runMidSide(float* left, float* right, float* detectorMid, float* detectorSide) {
    compressor2::encodeMidSide(left, right, kFrames, 1.3f);
    compressor2::mixSideDetector(detectorSide, detectorMid, kFrames, 0.4f, 1.3f);
    compressor2::decodeMidSide(left, right, kFrames, 1.0f / 1.3f);
}

void BM_Compressor2MidSideLoops(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    const auto source = dspbench::noise(4 * kFrames, 20000.0f);
    dspbench::Floats planes(4 * kFrames);
    std::copy(source.begin(), source.end(), planes.p);
    float* l = planes.p;
    float* r = l + kFrames;
    float* dm = r + kFrames;
    float* ds = dm + kFrames;
    const std::uint8_t saved = vectorPathsEnabled.load();
    auto timed = [&](bool on, int rounds) {
        vectorPathsEnabled.store(on ? 1 : 0);
        return dspbench::seconds([&] {
            for (int i = 0; i < rounds; ++i) {
                runMidSide(l, r, dm, ds);
            }
        });
    };
    const double scalarSeconds = timed(false, 2000);
    const double vectorSeconds = timed(true, 2000);
    vectorPathsEnabled.store(vector ? 1 : 0);
    for (auto _ : state) {
        runMidSide(l, r, dm, ds);
        benchmark::DoNotOptimize(l[0]);
        benchmark::ClobberMemory();
    }
    vectorPathsEnabled.store(saved);
    dspbench::setRealtimeFactor(state, kFrames / dspbench::kRate);
    state.counters["vector_gain"] = vectorSeconds > 0.0 ? scalarSeconds / vectorSeconds : 0.0;
}
BENCHMARK(BM_Compressor2MidSideLoops)->ArgName("vector")->Arg(0)->Arg(1);

/// The ramp limiter over one channel of 4,096 frames of loud noise under a
/// Hann window, so that groups restart the ramp throughout the block.
void BM_Compressor2RampLimiter(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    constexpr int kRamp = kFrames + 64;
    constexpr int kR = 96;
    const auto source = dspbench::noise(kFrames, 30000.0f);
    dspbench::Floats up(kRamp), down(kRamp), window(kFrames), signal(kFrames), x(kFrames),
        gain(kFrames);
    for (int i = 0; i < kRamp; ++i) {
        up.p[i] = std::min(1.0f, static_cast<float>(i) / kR);
    }
    for (int g0 = 0; g0 + 4 <= kRamp; g0 += 4) {
        for (int j = 0; j < 4; ++j) {
            down.p[g0 + j] = up.p[g0 + 3 - j];
        }
    }
    for (int i = 0; i < kFrames; ++i) {
        window.p[i] = 0.5f - 0.5f * std::cos(6.2831853f * (static_cast<float>(i) + 0.5f) / kFrames);
        signal.p[i] = source[i];
    }
    compressor2::RampLimit r{signal.p, window.p, up.p, down.p, kR, kRamp, kFrames, 12000.0f,
                             gain.p, x.p};
    auto once = [&] {
        std::copy(source.begin(), source.end(), x.p);
        compressor2::rampLimit(r);
    };
    const std::uint8_t saved = vectorPathsEnabled.load();
    auto timed = [&](bool on) {
        vectorPathsEnabled.store(on ? 1 : 0);
        return dspbench::seconds([&] {
            for (int i = 0; i < 2000; ++i) once();
        });
    };
    const double plainSeconds = timed(false);
    const double vectorSeconds = timed(true);
    vectorPathsEnabled.store(vector ? 1 : 0);
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(x.p[0]);
        benchmark::ClobberMemory();
    }
    vectorPathsEnabled.store(saved);
    dspbench::setRealtimeFactor(state, kFrames / dspbench::kRate);
    state.counters["vector_gain"] = vectorSeconds > 0.0 ? plainSeconds / vectorSeconds : 0.0;
}
BENCHMARK(BM_Compressor2RampLimiter)->ArgName("vector")->Arg(0)->Arg(1);

} // namespace
