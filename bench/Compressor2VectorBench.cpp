// The second-generation compressor's vector loops against their scalar
// forms: the mid/side conversion, the detector mixing and the decoding of one
// 48 kHz stereo block of 4,096 frames. Real-time factor of the chosen form
// (vector paths on or off, the argument) and the vector form's gain over the
// scalar one, both timed in the same run; the same for the ramp limiter's
// two passes (the copy of the block into place included) and the two-channel
// linking. The mid plane stays fixed and the
// encode/decode pair is near the identity, so the planes stay bounded.
#include "DspBenchSupport.h"
#include "dsp/Compressor2Vector.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kFrames = 4096;

/// Times `once` with the vector paths off and on (the gain), then runs the
/// benchmark loop on the form the argument chooses, and restores the flag.
template <class F> void runBothForms(benchmark::State& state, int rounds, F&& once) {
    const std::uint8_t saved = vectorPathsEnabled.load();
    auto timed = [&](bool on) {
        vectorPathsEnabled.store(on ? 1 : 0);
        return dspbench::seconds([&] {
            for (int i = 0; i < rounds; ++i) once();
        });
    };
    const double scalarSeconds = timed(false);
    const double vectorSeconds = timed(true);
    vectorPathsEnabled.store(state.range(0) != 0 ? 1 : 0);
    for (auto _ : state) {
        once();
        benchmark::ClobberMemory();
    }
    vectorPathsEnabled.store(saved);
    dspbench::setRealtimeFactor(state, kFrames / dspbench::kRate);
    state.counters["vector_gain"] = vectorSeconds > 0.0 ? scalarSeconds / vectorSeconds : 0.0;
}

void runMidSide(float* left, float* right, float* detectorMid, float* detectorSide) {
    compressor2::encodeMidSide(left, right, kFrames, 1.3f);
    compressor2::mixSideDetector(detectorSide, detectorMid, kFrames, 0.4f, 1.3f);
    compressor2::decodeMidSide(left, right, kFrames, 1.0f / 1.3f);
}

void BM_Compressor2MidSideLoops(benchmark::State& state) {
    const auto source = dspbench::noise(4 * kFrames, 20000.0f);
    dspbench::Floats planes(4 * kFrames);
    std::copy(source.begin(), source.end(), planes.p);
    float* l = planes.p;
    float* r = l + kFrames;
    float* dm = r + kFrames;
    float* ds = dm + kFrames;
    runBothForms(state, 2000, [&] { runMidSide(l, r, dm, ds); });
}
BENCHMARK(BM_Compressor2MidSideLoops)->ArgName("vector")->Arg(0)->Arg(1);

/// The ramp limiter over one channel of 4,096 frames of loud noise under a
/// Hann window, so that groups restart the ramp throughout the block.
void BM_Compressor2RampLimiter(benchmark::State& state) {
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
    runBothForms(state, 2000, once);
}
BENCHMARK(BM_Compressor2RampLimiter)->ArgName("vector")->Arg(0)->Arg(1);

/// The two-channel linking and tolerance, both compensated, over a pair of
/// 4,096-point gain curves.
void BM_Compressor2PairLinking(benchmark::State& state) {
    const auto source = dspbench::noise(2 * kFrames, 0.45f);
    std::vector<float> curves(source);
    for (float& g : curves) g += 0.55f; // gains between 0.1 and 1.0
    const std::vector<float> start(curves);
    auto once = [&] {
        std::copy(start.begin(), start.end(), curves.begin());
        compressor2::linkPair(curves.data(), curves.data() + kFrames, kFrames, 0.3f, 0.5f);
        compressor2::limitPair(curves.data(), curves.data() + kFrames, kFrames, 1.995f, 0.5f);
    };
    runBothForms(state, 2000, once);
}
BENCHMARK(BM_Compressor2PairLinking)->ArgName("vector")->Arg(0)->Arg(1);

} // namespace
