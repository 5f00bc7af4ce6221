// Stereo and phase blocks on 48 kHz stereo, 4,096-frame blocks overlapping by
// 1,024: real-time factor and the ratio to each block's FFT floor (its
// transforms at FFTW's time per transform); the time-domain rotator against
// the direct-form convolution running the same tap count. The vector paths
// are on, as the program turns them on at its start.
#include "DspBenchSupport.h"
#include "FrameBenchSupport.h"
#include "dsp/ImpulseFIR.h"
#include "dsp/PhaseEqualizer.h"
#include "dsp/PhaseRotation.h"
#include "dsp/PhaseRotationIIR.h"
#include "dsp/Stereo.h"
#include "dsp/StereoDelay.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"

#include <algorithm>
#include <memory>

namespace {

using Frame = dspbench::ThreadFrame;
constexpr double kHopSeconds = Frame::kHop / dspbench::kRate;

double transformSeconds(int order, const FftBuffers& buffers) {
    return dspbench::transformSeconds(order, buffers.work);
}

/// Runs `process` on successive frames of stereo noise and reports the
/// real-time factor and the ratio of the block's time to `floorSeconds`.
template <typename Process>
void runBlocks(benchmark::State& state, Frame& t, double floorSeconds, Process process) {
    initialiseVectorPaths(probeProcessor()); // the loops the program runs
    const auto stream = dspbench::noise(2 * (Frame::kLength + 64 * Frame::kHop), 8000.0f);
    dspbench::Floats planar(2 * Audio::kPlaneFloats + 64);
    int block = 0;
    double busy = 0.0;
    for (auto _ : state) {
        const float* src = stream.data() + Frame::kHop * (block++ % 64);
        std::copy(src, src + Frame::kLength, planar.p);
        std::copy(src + 1000, src + 1000 + Frame::kLength, planar.p + Audio::kPlaneFloats);
        reset_ss(t.pool);
        busy += dspbench::seconds([&] { process(planar.p); });
        benchmark::DoNotOptimize(planar.p[0]);
    }
    const double perBlock = busy / static_cast<double>(state.iterations());
    state.counters["realtime_factor"] = kHopSeconds / perBlock;
    state.counters["fft_floor_ratio"] = perBlock / floorSeconds;
}

/// A Stereo block with its limiter on the record `s`.
void runStereo(benchmark::State& state, const StereoSettings& s) {
    Frame t;
    auto stereo = std::make_unique<Stereo>(&s);
    std::uint8_t toggle = 0;
    // Two transform pairs of 4,096 points, and per 256-point limiter frame
    // (31 of them) a forward transform of both channels of both signals and
    // an inverse of both processed channels.
    const double floor =
        4 * transformSeconds(12, t.buffers) + 31 * 6 * transformSeconds(8, t.buffers);
    runBlocks(state, t, floor, [&](float* planar) {
        stereo->process(t.buffers, nullptr, t.frame, planar, 1, &toggle, 0);
    });
}

void BM_StereoImageWithLimiter(benchmark::State& state) {
    StereoSettings s;
    s.imageOn = 1;
    s.phaseAmount = 1.5f;
    s.widthAmount = 1.4f;
    s.stereoOnly = 0.2f;
    runStereo(state, s);
}
BENCHMARK(BM_StereoImageWithLimiter)->Unit(benchmark::kMicrosecond);

void BM_StereoPhaseIssuesWithAzimuth(benchmark::State& state) {
    StereoSettings s;
    s.setPhaseIssuesDefaults();
    s.azimuthOn = 1;
    s.phaseLimitOn = 1;
    s.inversionFix = 1;
    runStereo(state, s);
}
BENCHMARK(BM_StereoPhaseIssuesWithAzimuth)->Unit(benchmark::kMicrosecond);

void BM_StereoDelay(benchmark::State& state) {
    Frame t;
    StereoDelaySettings s;
    s.enabled = 1;
    auto delay = std::make_unique<StereoDelay>(&s);
    // Forward and inverse of the mid and of the side.
    const double floor = 4 * transformSeconds(12, t.buffers);
    runBlocks(state, t, floor, [&](float* planar) { delay->process(t.buffers, t.frame, planar); });
}
BENCHMARK(BM_StereoDelay)->Unit(benchmark::kMicrosecond);

void BM_PhaseEqualizer(benchmark::State& state) {
    Frame t;
    PhaseEqualizerSettings s;
    s.curve.curveEnabled = 1;
    s.curve.bandGains[0] = 1.0f; // 1 ms around 1 kHz
    s.curve.bandFrequencies[0] = 1000.0f;
    auto pe = std::make_unique<PhaseEqualizer>(&s);
    std::uint8_t toggle = 0;
    dspbench::Floats warm(2 * Audio::kPlaneFloats + 64);
    pe->process(t.buffers, t.frame, warm.p, &toggle, 2); // the design, outside the timing
    const int taps = pe->tapCount();
    int m = 1;
    while (2 * m <= 2 * (taps + Frame::kLength) - 1 && m < (1 << 14))
        m *= 2;
    int order = 0;
    while ((1 << order) < m)
        ++order;
    // A transform pair of size M per channel.
    const double floor = 4 * transformSeconds(order, t.buffers);
    runBlocks(state, t, floor, [&](float* planar) {
        pe->process(t.buffers, t.frame, planar, &toggle, 2);
    });
    state.counters["taps"] = taps;
}
BENCHMARK(BM_PhaseEqualizer)->Unit(benchmark::kMicrosecond);

/// The time-domain rotator and, for the same tap count, the direct-form
/// convolution; the ratio of the first to the second.
void BM_PhaseRotationIIRAgainstDirectFir(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor()); // the loops the program runs
    Frame t;
    PhaseRotationSettings rs;
    PhaseRotationIirSettings is{32, 128};
    auto rotation = std::make_unique<PhaseRotation>(&rs);
    auto iir = std::make_unique<PhaseRotationIIR>(&is);
    auto fir = std::make_unique<ImpulseFIR<14>>();
    fir->headTaps = 0;
    fir->tailTaps = is.lookAhead + is.lookBack;
    for (int j = 0; j <= fir->tailTaps; ++j)
        fir->kernel[j] = 1.0f / (j + 1);
    fir->kernelChanged = 1;
    std::uint8_t toggle = 0;
    const auto stream = dspbench::noise(2 * (Frame::kLength + 64 * Frame::kHop), 8000.0f);
    dspbench::Floats planar(2 * Audio::kPlaneFloats + 64);
    double rotator = 0.0, direct = 0.0;
    int block = 0;
    for (auto _ : state) {
        const float* src = stream.data() + Frame::kHop * (block++ % 64);
        for (int c = 0; c < 2; ++c)
            std::copy(src + c * 1000, src + c * 1000 + Frame::kLength,
                      planar.p + c * Audio::kPlaneFloats);
        reset_ss(t.pool);
        rotator += dspbench::seconds(
            [&] { iir->process(t.buffers, t.frame, planar.p, 2, *rotation, &toggle); });
        direct += dspbench::seconds(
            [&] { fir->process(t.buffers, t.frame, planar.p, 2, &toggle, 1, 0.0f); });
        benchmark::DoNotOptimize(planar.p[0]);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["realtime_factor"] = kHopSeconds / (rotator / n);
    state.counters["ratio_to_direct_fir"] = rotator / direct;
    state.counters["taps"] = is.lookAhead + is.lookBack + 1;
}
BENCHMARK(BM_PhaseRotationIIRAgainstDirectFir)->Unit(benchmark::kMicrosecond);

} // namespace
