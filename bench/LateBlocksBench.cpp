// The blocks at the end of the chain and around it at the settings a first
// start loads, on 48 kHz stereo frames of 4,096 samples: the bass clipper
// with its harmonics clean-up off, and the band filter's length changes of
// the rate conversion between a 192 kHz sound card and the 48 kHz chain (one
// channel of 2^14 samples down to 2^12, and 2^12 up to 2^14). Each reports
// its cost against the transforms one call ran, every kind of transform
// timed on its own (kind_floor_ratio).
#include "DspBenchSupport.h"
#include "FftCounting.h"
#include "FrameBenchSupport.h"
#include "dsp/BassClipper.h"
#include "dsp/HelperJobs.h"
#include "dsp/OutputFilter.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;

/// Times `run` per call on a fresh copy of `source` and sets the counters.
void timeCalls(benchmark::State& state, const float* source, float* data, int floats,
               const std::function<void()>& prepare, const std::function<void(float*)>& run) {
    initialiseVectorPaths(probeProcessor()); // as the processor starts
    const dspbench::ProcessingFloatMode floatMode;
    double spent = 0.0;
    for (auto _ : state) {
        std::copy(source, source + floats, data);
        prepare();
        spent += dspbench::seconds([&] { run(data); });
        benchmark::DoNotOptimize(data[0]);
    }
    std::copy(source, source + floats, data);
    prepare();
    const fftcount::Window window;
    run(data);
    const double perCall = spent / static_cast<double>(state.iterations());
    state.counters["transforms"] =
        fftcount::setKindFloorRatio(state, window.ran(), perCall).transforms;
    state.counters["us_per_call"] = perCall * 1e6;
}

void BM_BassClipperDefaults(benchmark::State& state) {
    dspbench::ThreadFrame t;
    BassClipperSettings s;
    s.drive = 1.26f; // the drive a first start gives it; the clean-up stays off
    auto b = std::make_unique<BassClipper>(&s);
    chain::HelperJobs jobs;
    dspbench::Floats work(2 * kPlane), frame(2 * kPlane), source(2 * kPlane);
    const auto hiss = dspbench::noise(2 * kPlane, 2000.0f);
    const float* w = t.windows->outputWindow();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < dspbench::ThreadFrame::kLength; ++i) {
            const double v = 14000.0 * std::sin(2.0 * M_PI * 45.0 * i / dspbench::kRate) +
                             6000.0 * std::sin(2.0 * M_PI * 90.0 * i / dspbench::kRate + c);
            source.p[c * kPlane + i] = w[i] * static_cast<float>(v + hiss[c * kPlane + i]);
        }
    std::uint8_t order = 0;
    timeCalls(
        state, source.p, frame.p, 2 * kPlane, [&] { reset_ss(t.pool); },
        [&](float* x) { b->process(t.buffers, jobs, t.frame, work.p, x, 2, &order, nullptr); });
}
BENCHMARK(BM_BassClipperDefaults)->Unit(benchmark::kMicrosecond);

/// Argument 0: 2^14 samples down to 2^12 with the conversion's cut; 1: 2^12
/// samples up to 2^14.
void BM_OutputFilterLengthChange(benchmark::State& state) {
    dspbench::ThreadFrame t;
    OutputFilter f(-14, 1, 1, false);
    const bool up = state.range(0) != 0;
    const int floats = (1 << 14) + 64;
    dspbench::Floats in(floats), out(floats), source(floats);
    const auto hiss = dspbench::noise(floats, 3000.0f);
    std::copy(hiss.begin(), hiss.end(), source.p);
    timeCalls(
        state, source.p, in.p, floats, [] {},
        [&](float* x) {
            if (up)
                f.upsampleByFft(t.buffers, x, 12, out.p, 14, 0);
            else
                f.upsampleByFftWithCutoff(t.buffers, x, 14, out.p, 12, true, 0, 0.4875f * 48000.0f,
                                          192000.0f);
        });
}
BENCHMARK(BM_OutputFilterLengthChange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
