// Real-time factor of the equaliser, emphasis, IIR high-pass, resampler and
// look-ahead limiter on 48 kHz stereo audio.
#include "DspBenchSupport.h"
#include "FrameBenchSupport.h"
#include "dsp/Emphasis.h"
#include "dsp/Equalizer.h"
#include "dsp/LookaheadLimiter.h"
#include "dsp/OutputFilterIIR.h"
#include "dsp/Resample.h"

#include <memory>

namespace {

// Times five filter blocks one at a time on noise. Each benchmark builds its block and settings
// ahead of the timed loop, runs one frame or one second of audio per iteration, and hands the
// audio seconds of one iteration to setRealtimeFactor. The frame benchmarks take their thread
// frame from Blocks; the resampler and the limiter work sample by sample without it.
constexpr int kOrder = 12, kN = 1 << kOrder;

// A chain thread's frame (4,096 frames, overlap 1,024, 48 kHz, real windows)
// and a stereo block of noise.
struct Blocks : dspbench::ThreadFrame {
    // kLength comes from ThreadFrame and kN from kOrder; if one changed alone, fill() and the
    // audio seconds would no longer match the frame.
    static_assert(kLength == kN);
    // Gives both channels the same noise. The second plane starts kPlaneFloats after the first,
    // not kN, and only the first kN floats of each are written. Called before each process() on
    // the planes, so that no iteration starts from what the last one left there; the two copies
    // are part of the timed cost.
    void fill() {
        std::copy(in.begin(), in.end(), planes.p);
        std::copy(in.begin(), in.end(), planes.p + Audio::kPlaneFloats);
    }
    const std::vector<float> in = dspbench::noise(kN);
    dspbench::Floats planes{2 * Audio::kPlaneFloats};
    std::uint8_t toggle = 0;
};

void BM_Equalizer(benchmark::State& state) {
    Blocks b;
    auto settings = std::make_unique<EqualizerSettings>();
    EqBandSettings& bands = settings->bands;
    bands.curveEnabled = 1;
    bands.bandGains[2] = 4.0f;
    bands.bandFrequencies[2] = 800.0f;
    auto eq = std::make_unique<Equalizer>(settings.get(), 0, false);
    for (auto _ : state) {
        b.fill();
        eq->process(b.buffers, b.frame, b.planes.p, 2, &b.toggle);
    }
    dspbench::setRealtimeFactor(state, kN / dspbench::kRate);
}
BENCHMARK(BM_Equalizer);

void BM_EmphasisStereo(benchmark::State& state) {
    Blocks b;
    auto settings = std::make_unique<EmphasisSettings>();
    auto e = std::make_unique<Emphasis<false, false>>(settings.get());
    e->peakReduction = 0.3f;
    dspbench::Floats in(2 * kN + 8), out(2 * kN + 8), spectrum(2 * kN + 8);
    const auto noise = dspbench::noise(2 * kN);
    std::copy(noise.begin(), noise.end(), in.p);
    for (auto _ : state) {
        e->process(b.buffers, b.frame, spectrum.p, in.p, out.p, nullptr);
        benchmark::DoNotOptimize(out.p[0]);
    }
    // The 2 * kN input floats are two channels of kN frames, so one iteration counts as 4096 /
    // 48000, about 0.085 s.
    dspbench::setRealtimeFactor(state, kN / dspbench::kRate);
}
BENCHMARK(BM_EmphasisStereo);

void BM_EmphasisPlanarFilterResponse(benchmark::State& state) {
    Blocks b;
    auto settings = std::make_unique<EmphasisSettings>();
    auto e = std::make_unique<Emphasis<false, false>>(settings.get());
    e->filterResponse = 1;
    for (auto _ : state) {
        b.fill();
        e->processPlanar(b.buffers, b.frame, b.planes.p, 2, nullptr, &b.toggle, nullptr);
    }
    dspbench::setRealtimeFactor(state, kN / dspbench::kRate);
}
BENCHMARK(BM_EmphasisPlanarFilterResponse);

void BM_OutputFilterIIR(benchmark::State& state) {
    Blocks b;
    const std::int32_t order = 8;
    auto iir = std::make_unique<OutputFilterIIR>(&order);
    iir->cornerHz = 80.0f;
    for (auto _ : state) {
        b.fill();
        iir->process(b.frame, b.planes.p, 2, &b.toggle);
    }
    dspbench::setRealtimeFactor(state, Blocks::kHop / dspbench::kRate); // one hop of new audio
}
BENCHMARK(BM_OutputFilterIIR);

void BM_Resample44100To48000(benchmark::State& state) {
    auto r = std::make_unique<Resample<2>>();
    float* table = Resample<2>::allocateTable();
    r->filterTable = table;
    r->configure(4, true, 44100.0f, 48000.0f);
    const auto in = dspbench::noise(44100);
    int produced = 0;
    for (auto _ : state) {
        for (int i = 0; i < 44100; ++i) {
            r->push({in[i], -in[i]});
            // The output rate is higher, about 1.09 frames out for each one in, so a single pull
            // per push would fall behind; the loop drains whatever is ready.
            while (r->canPull()) {
                benchmark::DoNotOptimize(r->pull());
                ++produced;
            }
        }
    }
    dspbench::setRealtimeFactor(state, 1.0); // one second of stereo input
    Resample<2>::freeTable(table);
}
BENCHMARK(BM_Resample44100To48000)->Unit(benchmark::kMillisecond);

void BM_LookaheadLimiter(benchmark::State& state) {
    auto s = std::make_unique<LookaheadLimiterState>();
    s->setLookahead(2048, 512);
    // Copied after setLookahead, so the second channel starts with the same look-ahead as the
    // first.
    auto t = std::make_unique<LookaheadLimiterState>(*s);
    const auto in = dspbench::noise(48000, 50000.0f);
    float gain = 0;
    for (auto _ : state) {
        for (int i = 0; i < 48000; ++i) {
            benchmark::DoNotOptimize(lookaheadLimitSample(*s, &gain, in[i]));
            // Both channels pass the same gain variable, which also carries over from sample to
            // sample and between iterations.
            benchmark::DoNotOptimize(lookaheadLimitSample(*t, &gain, -in[i]));
        }
    }
    dspbench::setRealtimeFactor(state, 1.0);
}
BENCHMARK(BM_LookaheadLimiter)->Unit(benchmark::kMillisecond);

} // namespace
