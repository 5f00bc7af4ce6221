// The small blocks at 48 kHz stereo: channel delay, difference listening, the
// one-minute meter and the test-tone generator (real-time factors).
#include "DspBenchSupport.h"
#include "FrameBenchSupport.h"
#include "dsp/Calibrate.h"
#include "dsp/ChannelDelay.h"
#include "dsp/Difference.h"
#include "dsp/Metering.h"

#include <memory>

namespace {

// Overlapping frames advance the programme by one hop, not by their full length: 4,096 less 1,024
// is 3,072 samples, or 64 ms at 48 kHz. Using the full length would overstate the real-time factor
// by a third.
constexpr double kHopSeconds = dspbench::ThreadFrame::kHop / dspbench::kRate;

void BM_ChannelDelay(benchmark::State& state) {
    dspbench::ThreadFrame t;
    ChannelDelaySettings settings{1, 0.01f};
    auto delay = std::make_unique<ChannelDelay>(&settings);
    dspbench::Floats planar(2 * Audio::kPlaneFloats);
    // The buffer is not refilled between iterations, so each call works on what the last one left
    // there.
    for (auto _ : state)
        delay->process(t.frame, planar.p);
    dspbench::setRealtimeFactor(state, kHopSeconds);
}
BENCHMARK(BM_ChannelDelay);

void BM_Difference(benchmark::State& state) {
    dspbench::ThreadFrame t;
    auto diff = std::make_unique<Difference>();
    diff->scratchPool = t.pool;
    diff->frameCount = dspbench::ThreadFrame::kLength;
    diff->channels = 2;
    dspbench::Floats planar(2 * Audio::kPlaneFloats);
    for (auto _ : state) {
        // Capture comes before output, and the pair together is the cost of one frame.
        diff->captureInput(planar.p, true);
        diff->outputDifference(planar.p, 1.0f);
    }
    dspbench::setRealtimeFactor(state, kHopSeconds);
}
BENCHMARK(BM_Difference);

void BM_Metering(benchmark::State& state) {
    auto meter = std::make_unique<Metering>();
    meter->meterRate = 48000.0f;
    const auto x = dspbench::noise(48000);
    for (auto _ : state) {
        // A pass feeds 48,000 samples one by one, one second at the meter's rate, hence the 1.0
        // below.
        for (float v : x)
            meter->addSample(v);
    }
    // Reading the level after the loop keeps the compiler from discarding the metering as unused
    // work.
    benchmark::DoNotOptimize(meter->level());
    dspbench::setRealtimeFactor(state, 1.0);
}
BENCHMARK(BM_Metering);

void BM_Calibrate(benchmark::State& state) {
    TestToneSettings settings;
    settings.toneType = static_cast<int>(state.range(0));
    settings.toneFrequency = 500.0f;
    auto tone = std::make_unique<Calibrate>();
    float sum = 0.0f;
    for (auto _ : state) {
        // The generator lives outside the timed loop, so any state it keeps runs on from one
        // second to the next.
        for (int i = 0; i < 48000; ++i)
            sum += tone->nextSample(48000.0f, settings);
    }
    // The sum exists only to give the samples a use, so their generation cannot be optimised away.
    benchmark::DoNotOptimize(sum);
    dspbench::setRealtimeFactor(state, 1.0);
}
// Sine, band-limited square (its Fourier sum near the edges), sweep, sawtooth.
BENCHMARK(BM_Calibrate)
    ->Arg(kToneSine)
    ->Arg(kToneSquare)
    ->Arg(kToneSweep30To60k)
    ->Arg(kToneSawtoothPause);

} // namespace
