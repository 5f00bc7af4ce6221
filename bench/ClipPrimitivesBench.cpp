// The clipper's per-sample and per-bin primitives on one 2,050-value frame
// (a tail past the whole vectors), at the paths the processor starts with:
// the envelope clamp, the fold-back, hard and soft laws, the spectrum limit
// to a curve, the bin magnitudes, the louder-bin pick and the band sum.
#include "dsp/ClipPrimitives.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kCount = 2050;

struct Frame {
    std::vector<float> x, saved, envelope, residue, savedResidue, spectrum, other, curve, out;
    std::vector<float> bands[5];
    Frame()
        : x(kCount), saved(kCount), envelope(kCount), residue(kCount), spectrum(2 * kCount + 2),
          other(2 * kCount + 2), curve(2 * kCount + 2), out(kCount) {
        initialiseVectorPaths(probeProcessor()); // as the processor starts
        std::mt19937 random(7);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (int i = 0; i < kCount; ++i) {
            saved[i] = 60000.0f * d(random);
            envelope[i] = 0.2f + 0.8f * std::fabs(d(random));
            residue[i] = 20000.0f * std::fabs(d(random));
        }
        savedResidue = residue;
        for (std::size_t i = 0; i < spectrum.size(); ++i) {
            spectrum[i] = 1000.0f * d(random);
            other[i] = 1000.0f * d(random);
            curve[i] = 300.0f + 10.0f * static_cast<float>((i / 2) % 50);
        }
        for (auto& b : bands) {
            b.resize(kCount);
            for (float& v : b)
                v = d(random);
        }
    }
    void restore() {
        x = saved;
        residue = savedResidue;
    }
};

template <class F> void run(benchmark::State& state, F&& op) {
    Frame f;
    for (auto _ : state) {
        f.restore();
        op(f);
        benchmark::DoNotOptimize(f.x.data());
        benchmark::DoNotOptimize(f.spectrum.data());
        benchmark::ClobberMemory();
    }
}

void BM_ClipPrimitiveClamp(benchmark::State& state) {
    run(state, [](Frame& f) {
        clipper::chosen::clampToEnvelope(kCount, f.x.data(), f.envelope.data(), 32768.0f, 0.9f,
                                         0.7f);
    });
}
void BM_ClipPrimitiveFoldBack(benchmark::State& state) {
    run(state, [](Frame& f) {
        clipper::chosen::foldBackClip(kCount, f.x.data(), f.envelope.data(), 32768.0f, 9000.0f);
    });
}
void BM_ClipPrimitiveHardLaw(benchmark::State& state) {
    run(state, [](Frame& f) {
        clipper::chosen::hardClipResidue(f.x.data(), f.envelope.data(), kCount, f.residue.data(),
                                         32768.0f, 1.0f, 0.6f);
    });
}
void BM_ClipPrimitiveSoftLaw(benchmark::State& state) {
    run(state, [](Frame& f) {
        clipper::chosen::softClipResidue(f.x.data(), f.envelope.data(), kCount, f.residue.data(),
                                         32768.0f, 1.0f, 0.9f, 0.875f);
    });
}
// The four-times soft law on samples held as their four phases of 512, phase
// 0 formed from the frame, as the clipper's main passes take them: the window
// at 0.2 to 1 of the level, the samples mostly inside their bounds and the
// residue of the pass before mostly zero.
void BM_ClipPrimitiveSoftLawPhases4(benchmark::State& state) {
    constexpr int kPhase = 512;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> frame(kPhase), phases(4 * kPhase), window(kPhase), x(4 * kPhase),
        residue(4 * kPhase), savedResidue(4 * kPhase);
    for (int q = 0; q < kPhase; ++q) {
        frame[q] = 8000.0f * d(random) / kPhase;
        window[q] = 0.2f + 0.8f * std::fabs(d(random));
    }
    for (int i = 0; i < 4 * kPhase; ++i) {
        phases[i] = 8000.0f * d(random);
        savedResidue[i] = std::fabs(d(random)) > 0.9f ? 3000.0f * std::fabs(d(random)) : 0.0f;
    }
    initialiseVectorPaths(probeProcessor());
    for (auto _ : state) {
        residue = savedResidue;
        clipper::chosen::softClipResiduePhases4(kPhase, x.data(), window.data(), residue.data(),
                                                32768.0f, 1.0f, 0.9f, 0.875f, phases.data(), 1.0f,
                                                frame.data(), 300.0f);
        benchmark::DoNotOptimize(x.data());
        benchmark::DoNotOptimize(residue.data());
        benchmark::ClobberMemory();
    }
}
void BM_ClipPrimitiveCurveLimit(benchmark::State& state) {
    run(state, [](Frame& f) {
        clipper::chosen::limitSpectrumToCurve(2 * kCount, f.spectrum.data(), f.curve.data(), 0.8f);
    });
}
void BM_ClipPrimitiveBinMagnitudes(benchmark::State& state) {
    run(state, [](Frame& f) {
        clipper::chosen::binMagnitudes(f.spectrum.data(), kCount, f.out.data());
    });
}
void BM_ClipPrimitiveLouderBins(benchmark::State& state) {
    run(state, [](Frame& f) {
        clipper::chosen::keepLouderBins(f.spectrum.data(), f.other.data(), kCount);
    });
}
void BM_ClipPrimitiveBandSum(benchmark::State& state) {
    run(state, [](Frame& f) {
        clipper::chosen::sumBands(kCount, f.x.data(), f.bands[0].data(), f.bands[1].data(),
                                  f.bands[2].data(), f.bands[3].data(), f.bands[4].data());
    });
}

} // namespace

BENCHMARK(BM_ClipPrimitiveClamp);
BENCHMARK(BM_ClipPrimitiveFoldBack);
BENCHMARK(BM_ClipPrimitiveHardLaw);
BENCHMARK(BM_ClipPrimitiveSoftLaw);
BENCHMARK(BM_ClipPrimitiveSoftLawPhases4);
BENCHMARK(BM_ClipPrimitiveCurveLimit);
BENCHMARK(BM_ClipPrimitiveBinMagnitudes);
BENCHMARK(BM_ClipPrimitiveLouderBins);
BENCHMARK(BM_ClipPrimitiveBandSum);
