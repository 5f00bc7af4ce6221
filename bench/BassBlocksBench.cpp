// The bass blocks on 48 kHz stereo, 4,096-frame frames overlapping by 1,024,
// at their defaults with the harmonics clean-up on: the real-time factor of
// each and its cost against its FFT floor (the transforms its steps make per
// frame times FFTW's time per transform, measured in the same run; goal
// within 1.5 times it). The bass clipper's floor counts its own transforms,
// not those of the clipper it hands its final limit to; beside it each block
// reports the transforms one frame really ran and its cost against those
// (counted_floor_ratio in one unit per order, kind_floor_ratio with each
// kind of transform timed on its own), the clipper's included. The bass
// clipper also splits that cost: its own steps against their transforms
// (own_kind_floor_ratio) and the clipper's final limit against the
// clipper's (limit_kind_floor_ratio, limit_share of the time).
#include "DspBenchSupport.h"
#include "FftCounting.h"
#include "FrameBenchSupport.h"
#include "dsp/BassBoost.h"
#include "dsp/BassClipper.h"
#include "dsp/Clip.h"
#include "dsp/ClipSettings.h"
#include "dsp/HelperJobs.h"
#include "dsp/Virezizudedu.h"
#include "dsp/VectorPaths.h"
#include "dsp/ZiduVoVizaVeru.h"
#include "platform/CpuDetection.h"
#include "tests/support/ObservedClip.h"

#include <cmath>
#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;

/// A bass-heavy stereo frame: 45 and 90 Hz tones over noise, windowed as
/// the chain's frames arrive.
void fillFrame(const dspbench::ThreadFrame& t, float* planar) {
    static const auto hiss = dspbench::noise(2 * kPlane, 2000.0f);
    const float* w = t.windows->outputWindow();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < dspbench::ThreadFrame::kLength; ++i) {
            const double s = 14000.0 * std::sin(2.0 * M_PI * 45.0 * i / dspbench::kRate) +
                             6000.0 * std::sin(2.0 * M_PI * 90.0 * i / dspbench::kRate + c);
            planar[c * kPlane + i] = w[i] * static_cast<float>(s + hiss[c * kPlane + i]);
        }
}

/// What one frame cost: its seconds and the transforms one call ran.
struct FrameCost {
    double seconds = 0.0;
    fftcount::Tally ran;
};

/// Times `process` per frame and reports the real-time factor, the ratio to
/// `transforms` transforms of `order`, and the ratio to the transforms one
/// call ran.
FrameCost measure(benchmark::State& state, dspbench::ThreadFrame& t, double transforms, int order,
                  const std::function<void(float*)>& process, int floats = 2 * kPlane) {
    initialiseVectorPaths(probeProcessor()); // as the processor starts
    const dspbench::ProcessingFloatMode floatMode;
    dspbench::Floats frame(floats), source(floats);
    fillFrame(t, source.p);
    double spent = 0.0;
    for (auto _ : state) {
        std::copy(source.p, source.p + floats, frame.p);
        reset_ss(t.pool);
        spent += dspbench::seconds([&] { process(frame.p); });
        benchmark::DoNotOptimize(frame.p[0]);
    }
    const fftcount::Tally before = fftcount::threadTally();
    std::copy(source.p, source.p + floats, frame.p);
    reset_ss(t.pool);
    process(frame.p);
    const fftcount::Tally ran = fftcount::threadTally().since(before);
    const double perFrame = spent / static_cast<double>(state.iterations());
    const fftcount::Floors counted = fftcount::setKindFloorRatio(state, ran, perFrame);
    state.counters["transforms"] = counted.transforms;
    state.counters["counted_floor_ratio"] =
        counted.byOrder > 0.0 ? perFrame / counted.byOrder : 0.0;
    const double floor = transforms * dspbench::transformSeconds(order, t.buffers.work);
    state.counters["realtime_factor"] = (dspbench::ThreadFrame::kHop / dspbench::kRate) / perFrame;
    state.counters["fft_floor_ratio"] = floor > 0.0 ? perFrame / floor : 0.0;
    return FrameCost{perFrame, ran};
}

/// The clipper of the bass clipper's final limit, timing its calls and
/// keeping the transforms of the last one.
struct TimedClip : testsupport::ObservedClip {
    template <class... Args>
    explicit TimedClip(Args&&... args) : ObservedClip(std::forward<Args>(args)...) {
        around = [this](const std::function<void()>& call) {
            const fftcount::Window window;
            spent += dspbench::seconds(call);
            ++calls;
            last = window.ran();
        };
    }
    double spent = 0.0;
    std::uint64_t calls = 0;
    fftcount::Tally last;
};

void BM_ClassicBassHarmonics(benchmark::State& state) {
    dspbench::ThreadFrame t;
    VirezizudeduSettings s;
    auto v = std::make_unique<Virezizudedu>(0, &s);
    std::uint8_t order = 0;
    measure(state, t, 2 * 3, 12, [&](float* x) { v->process(t.buffers, t.frame, x, 2, &order, 3); });
}
BENCHMARK(BM_ClassicBassHarmonics)->Unit(benchmark::kMicrosecond);

void BM_ImmersiveBass(benchmark::State& state) {
    dspbench::ThreadFrame t;
    VirezizudeduSettings s;
    s.cleanupAmount = 1.0f;
    auto v = std::make_unique<Virezizudedu>(1, &s);
    std::uint8_t order = 0;
    // Six per channel with the clean-up, and its filter's forward and inverse.
    measure(state, t, 2 * (6 + 2), 12,
            [&](float* x) { v->process(t.buffers, t.frame, x, 2, &order, 3); });
}
BENCHMARK(BM_ImmersiveBass)->Unit(benchmark::kMicrosecond);

void BM_BassClipper(benchmark::State& state) {
    dspbench::ThreadFrame t;
    BassClipperSettings s;
    s.cleanupAmount = 1.0f;
    auto b = std::make_unique<BassClipper>(&s);
    ClipSettings clipSettings;
    clipSettings.setDefaults();
    std::unique_ptr<TimedClip> clip(new TimedClip(&clipSettings, -1, false, true));
    chain::HelperJobs jobs;
    dspbench::Floats work(2 * kPlane);
    std::uint8_t order = 0;
    // Per channel: the band (2), its complement (2), the output low-pass
    // (2), the valleys' low-pass (2) and the clean-up (2).
    const FrameCost cost = measure(state, t, 2 * 10, 12, [&](float* x) {
        b->process(t.buffers, jobs, t.frame, work.p, x, 2, &order, clip.get());
    });
    if (clip->calls == 0 || cost.seconds <= 0.0)
        return;
    const double limit = clip->spent / static_cast<double>(clip->calls);
    const double limitFloor = fftcount::floorsOf(clip->last).byKind;
    const double ownFloor = fftcount::floorsOf(cost.ran.since(clip->last)).byKind;
    state.counters["limit_share"] = limit / cost.seconds;
    state.counters["limit_kind_floor_ratio"] = limitFloor > 0.0 ? limit / limitFloor : 0.0;
    state.counters["own_kind_floor_ratio"] =
        ownFloor > 0.0 ? (cost.seconds - limit) / ownFloor : 0.0;
}
BENCHMARK(BM_BassClipper)->Unit(benchmark::kMicrosecond);

void BM_DuveZozo(benchmark::State& state) {
    dspbench::ThreadFrame t;
    ZiduVoVizaVeruSettings s;
    auto z = std::make_unique<ZiduVoVizaVeru>(&s);
    dspbench::Floats out1(2 * kPlane), out2(2 * kPlane);
    std::uint8_t order = 0;
    // Per band and channel: the two bands (4), two tapered pairs (8), the drop (3).
    measure(state, t, 2 * 2 * 15, 12, [&](float* x) {
        z->part1.process(t.buffers, t.frame, x, out1.p, 2, &order);
        z->part2.process(t.buffers, t.frame, x, out2.p, 2, &order);
    });
}
BENCHMARK(BM_DuveZozo)->Unit(benchmark::kMicrosecond);

void BM_BassBoost(benchmark::State& state) {
    dspbench::ThreadFrame t;
    BassBoostSettings s;
    auto b = std::make_unique<BassBoost>(&s);
    b->clipLevel = 16384.0f;
    // The interleaved frame; three filterings of 2N points (band, clipped
    // band, output), each a forward and an inverse transform.
    measure(
        state, t, 6, 13,
        [&](float* x) { b->process(t.buffers, nullptr, t.frame, nullptr, t.pool, x); },
        8768);
}
BENCHMARK(BM_BassBoost)->Unit(benchmark::kMicrosecond);

} // namespace
