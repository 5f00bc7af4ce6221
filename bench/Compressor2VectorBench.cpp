// The second-generation compressor's vector loops against their scalar
// forms: the mid/side conversion, the detector mixing and the decoding of one
// 48 kHz stereo block of 4,096 frames. Real-time factor of the chosen form
// (vector paths on or off, the argument) and the vector form's gain over the
// scalar one, both timed in the same run; the same for the ramp limiter's
// two passes (the copy of the block into place included) and the two-channel
// linking, and the look-ahead normalisers a block preparation recomputes when
// the geometry or the look-ahead changes (per recomputation, for a 2.5 ms
// look-ahead at the full and the reduced rate), and the extra slots of five or
// ten runs (a five-band multiband's one or two channels; the copy of their
// gains into place included). The mid plane stays fixed and the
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

/// The look-ahead normalisers of one recomputation: half-width 179 over 4,096
/// positions at the full rate, 11 over 256 at the reduced rate (the second
/// argument), the hop weights falling over the last quarter.
void BM_Compressor2LookAheadNorms(benchmark::State& state) {
    const bool reduced = state.range(1) != 0;
    const int n = reduced ? 256 : kFrames, h = reduced ? 11 : 179;
    std::vector<float> window(2 * h + 1), weights(n), norm(n);
    for (int k = -h; k <= h; ++k) {
        const float s = std::sin(0.5f * 3.1415927f * static_cast<float>(k) / (h + 1) + 1.5707964f);
        window[k + h] = s * s;
    }
    for (int i = 0; i < n; ++i) {
        weights[i] = i < n * 3 / 4 ? 1.0f : 0.5f + 0.5f * std::cos(6.2831853f * i / n);
    }
    runBothForms(state, reduced ? 2000 : 50, [&] {
        compressor2::lookaheadNorms(window.data(), h, weights.data(), n, norm.data());
        benchmark::DoNotOptimize(norm.data());
    });
}
BENCHMARK(BM_Compressor2LookAheadNorms)
    ->ArgNames({"vector", "reduced"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1});

/// The extra slots of `state.range(1)` runs side by side over one block,
/// each run with its own constants and half of them with the owner's drive;
/// the gains are copied back into place before each call.
void BM_Compressor2ExtraSlots(benchmark::State& state) {
    const int count = static_cast<int>(state.range(1));
    const auto source = dspbench::noise(3 * kFrames, 1.0f);
    struct Run {
        std::vector<float> g, a, b;
    };
    std::vector<Run> planes(count), start(count);
    std::vector<compressor2::ExtraSlotRun> runs(count);
    for (int j = 0; j < count; ++j) {
        Run& r = start[j];
        for (int i = 0; i < kFrames; ++i) {
            r.g.push_back(0.5f + 0.4f * std::fabs(source[i]));
            r.a.push_back(0.4f + 0.5f * std::fabs(source[kFrames + (i + 17 * j) % kFrames]));
            r.b.push_back(0.4f + 0.5f * std::fabs(source[2 * kFrames + (i + 31 * j) % kFrames]));
        }
        planes[j] = r;
        compressor2::ExtraSlotRun& x = runs[j];
        x = compressor2::ExtraSlotRun{};
        x.floor = 1.5f + 0.1f * j;
        x.ratio = 4.0f;
        x.threshold = 0.9f;
        x.option = 0.25f + 0.05f * j;
        x.rate = 0.001f * (j + 1);
        x.ownerDrive = j % 2 == 1;
        x.stateA = x.stateB = 0.5f;
        x.hop = kFrames / 2;
    }
    runBothForms(state, 200, [&] {
        for (int j = 0; j < count; ++j) {
            std::copy(start[j].g.begin(), start[j].g.end(), planes[j].g.begin());
            std::copy(start[j].a.begin(), start[j].a.end(), planes[j].a.begin());
            runs[j].gains = planes[j].g.data();
            runs[j].gainA = planes[j].a.data();
            runs[j].gainB = start[j].b.data();
        }
        compressor2::extraSlots(runs.data(), count, kFrames);
        benchmark::DoNotOptimize(planes[0].g.data());
    });
}
BENCHMARK(BM_Compressor2ExtraSlots)
    ->ArgNames({"vector", "runs"})
    ->Args({0, 5})
    ->Args({1, 5})
    ->Args({0, 10})
    ->Args({1, 10});

} // namespace
