// The single-channel clipper engine's passes on 48 kHz stereo, 4,096-frame
// blocks overlapping by 2,048 (one engine per channel): the low-band pass and
// the multiband clipping pass, with and without oversampling, and the
// ceiling builder that runs before them. Each reports
// its real-time factor and its cost against the FFT floor: the transforms the
// run made times FFTW's time per transform, measured in the same run, with
// each kind of transform timed on its own (kind_floor_ratio) and in the older
// unit per order of the engine's own counts (fft_floor_ratio).
#include "ClipBenchSupport.h"
#include "DspBenchSupport.h"
#include "FftCounting.h"
#include "dsp/Clip1Ch.h"
#include "dsp/ClipSettings.h"
#include "dsp/OverlapWindows.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"
#include "tests/support/ThreadFrame.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using clipbench::drivenProgramme;

constexpr int kOrder = 12, kN = 1 << kOrder, kHop = 2048, kChannels = 2;

/// Two engines on one thread frame, fed with successive windowed blocks.
struct ClipperRig {
    ClipperRig() {
        // The paths the program takes on this processor.
        initialiseVectorPaths(probeProcessor());
        frame.useRealWindows(kOrder, kN, kN - kHop, static_cast<float>(dspbench::kRate));
        for (int c = 0; c < kChannels; ++c) {
            engines[c].reset(new Clip1Ch);
            arrays[c] = std::make_unique<Clip1ChArrays>();
            arrays[c]->lendTo(*engines[c]);
            engines[c]->bindFftBuffers(frame.buffers);
            engines[c]->configureFrame(frame.frame);
            engines[c]->adaptiveMidThreshold = true;
            streams[c] = drivenProgramme(64 * kHop + kN, c);
        }
    }
    /// Loads block `k` of channel `c` into `frameOut` (N samples, windowed).
    void load(int c, int k, float* frameOut) const {
        const float* w = frame.windows->outputWindow();
        const auto& s = streams[c];
        for (int i = 0; i < kN; ++i)
            frameOut[i] = w[i] * s[(static_cast<std::size_t>(k) * kHop + i) % s.size()];
    }
    /// The transforms of the timed calls: the engines' own counts per order,
    /// and the thread's by kind.
    struct Counted {
        std::uint64_t byOrder[17] = {};
        fftcount::Tally ran;
    };
    /// Runs `f` on engine `c`, timed, and adds the transforms it made to `counted`.
    template <class F> double timed(int c, Counted& counted, F&& f) {
        std::uint64_t before[17];
        std::copy(engines[c]->transforms, engines[c]->transforms + 17, before);
        const fftcount::Window window;
        const double t = dspbench::seconds(f);
        counted.ran.add(window.ran());
        for (int o = 0; o < 17; ++o)
            counted.byOrder[o] += engines[c]->transforms[o] - before[o];
        return t;
    }

    testsupport::ThreadFrame frame;
    std::unique_ptr<Clip1Ch> engines[kChannels];
    std::unique_ptr<Clip1ChArrays> arrays[kChannels];
    std::vector<float> streams[kChannels];
};

void report(benchmark::State& state, const ClipperRig& rig, double spent,
            const ClipperRig::Counted& counted) {
    const double blocks = static_cast<double>(state.iterations());
    double floor = 0.0, transforms = 0.0;
    for (int order = 1; order <= 16; ++order) {
        if (counted.byOrder[order] == 0)
            continue;
        transforms += static_cast<double>(counted.byOrder[order]);
        floor += static_cast<double>(counted.byOrder[order]) *
                 dspbench::transformSeconds(order, rig.frame.buffers.work);
    }
    fftcount::setKindFloorRatio(state, counted.ran, spent);
    state.counters["realtime_factor"] = (kHop / dspbench::kRate) / (spent / blocks);
    state.counters["fft_floor_ratio"] = floor > 0.0 ? spent / floor : 0.0;
    state.counters["transforms_per_block"] = transforms / blocks;
}

void BM_ClipLowBand(benchmark::State& state) {
    ClipperRig rig;
    dspbench::Floats frame(kN + 8), spectrum(kN + 8);
    ClipperRig::Counted counted;
    double spent = 0.0;
    int k = 0;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            Clip1Ch& e = *rig.engines[c];
            rig.load(c, k % 64, frame.p);
            spent += rig.timed(c, counted, [&] {
                e.forward(frame.p, spectrum.p, kOrder);
                e.clipLowBand(spectrum.p, 30.0f);
            });
            benchmark::DoNotOptimize(e.limitCurve[0]);
        }
        ++k;
    }
    report(state, rig, spent, counted);
}
BENCHMARK(BM_ClipLowBand)->Unit(benchmark::kMicrosecond);

void BM_ClipBands(benchmark::State& state) {
    const bool oversample = state.range(0) != 0;
    ClipperRig rig;
    for (auto& e : rig.engines) {
        // The oversampled run takes every 4-times path: the treble's final
        // clip and the distortion estimate.
        e->raiseTwoTimesPasses = !oversample;
        e->oversampleDistortion = oversample;
    }
    dspbench::Floats frame(4 * kN + 8), spectrum(kN + 8);
    ClipperRig::Counted counted;
    double spent = 0.0;
    int k = 0;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            Clip1Ch& e = *rig.engines[c];
            rig.load(c, k % 64, frame.p);
            // The ceilings belong to the block entry, not to this pass: built
            // outside the timed and counted part.
            int medium, shortFade, passes, twoTimes;
            float energy;
            e.buildReferences(spectrum.p, frame.p, frame.p, medium, shortFade, passes, twoTimes,
                              energy);
            spent += rig.timed(c, counted, [&] { e.clipBands(spectrum.p, frame.p, oversample); });
            benchmark::DoNotOptimize(frame.p[0]);
        }
        ++k;
    }
    report(state, rig, spent, counted);
}
BENCHMARK(BM_ClipBands)->Arg(0)->Arg(1)->ArgName("oversample")->Unit(benchmark::kMicrosecond);

/// Times the ceiling builder the block entry runs before the passes on the
/// rig's engines, channel by channel; returns the time spent in it.
double timeBuildReferences(benchmark::State& state, ClipperRig& rig,
                           ClipperRig::Counted& counted) {
    dspbench::Floats frame(kN + 8), spectrum(kN + 8);
    double spent = 0.0;
    int k = 0;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            Clip1Ch& e = *rig.engines[c];
            rig.load(c, k % 64, frame.p);
            int medium, shortFade, passes, twoTimes;
            float energy;
            spent += rig.timed(c, counted, [&] {
                e.buildReferences(spectrum.p, frame.p, frame.p, medium, shortFade, passes, twoTimes,
                                  energy);
            });
            benchmark::DoNotOptimize(e.spectralCeiling[0]);
        }
        ++k;
    }
    return spent;
}

/// The ceiling builder (frame ceiling, 21 short and 7 medium sub-frame rows
/// per channel), for scale.
void BM_ClipBuildReferences(benchmark::State& state) {
    ClipperRig rig;
    for (auto& e : rig.engines)
        e->harmonicMaskGain = 1.0f;
    ClipperRig::Counted counted;
    const double spent = timeBuildReferences(state, rig, counted);
    report(state, rig, spent, counted);
}
BENCHMARK(BM_ClipBuildReferences)->Unit(benchmark::kMicrosecond);

/// The same with the clipper settings' default words (octave spread, no
/// harmonic allowance) and 256-sample short sub-frames, as the default
/// preset's final clipper builds its ceilings; each call's time alone.
void BM_ClipBuildReferencesDefaultWords(benchmark::State& state) {
    ClipperRig rig;
    ClipSettings words;
    words.setDefaults();
    for (auto& e : rig.engines) {
        static_cast<ClipWords&>(*e) = words;
        e->shortFrameOrder = 8;
        e->shortFrameLength = 256;
    }
    ClipperRig::Counted counted;
    const double spent = timeBuildReferences(state, rig, counted);
    report(state, rig, spent, counted);
    state.counters["us_per_call"] =
        1e6 * spent / (kChannels * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ClipBuildReferencesDefaultWords)->Unit(benchmark::kMicrosecond);

} // namespace
