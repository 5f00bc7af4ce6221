// Stereo reverb: real-time factor at 48 kHz stereo once the room is built,
// and of the calls that build the default room incrementally.
#include "DspBenchSupport.h"
#include "FrameBenchSupport.h"
#include "dsp/Reverb.h"

#include <memory>

namespace {

void BM_ReverbSteady(benchmark::State& state) {
    dspbench::ThreadFrame t;
    StereoReverbSettings settings;
    // Lets the single call ahead of the loop finish the room, so that the timed calls carry no
    // building work.
    settings.buildAtOnce = 1;
    auto eq = std::make_unique<ReverbEqualizerSettings>();
    auto reverb = std::make_unique<Reverb>(&settings, eq.get(), false);
    const auto x = dspbench::noise(2 * Audio::kPlaneFloats);
    dspbench::Floats planar(2 * Audio::kPlaneFloats);
    std::uint8_t order = 0;
    reverb->process(t.buffers, t.frame, planar.p, 2, &order, true); // builds the room
    for (auto _ : state) {
        // process() gets planar as its only audio buffer, so the noise is copied in again before
        // each call to give every iteration the same input. The copy is part of the measured time.
        std::copy(x.begin(), x.end(), planar.p);
        reset_ss(t.pool);
        reverb->process(t.buffers, t.frame, planar.p, 2, &order, true);
    }
    // A call counts as kHop frames of audio, not as the full length of a plane.
    dspbench::setRealtimeFactor(state, dspbench::ThreadFrame::kHop / dspbench::kRate);
}
BENCHMARK(BM_ReverbSteady);

void BM_ReverbBuildingCalls(benchmark::State& state) {
    dspbench::ThreadFrame t;
    StereoReverbSettings settings;
    auto eq = std::make_unique<ReverbEqualizerSettings>();
    auto reverb = std::make_unique<Reverb>(&settings, eq.get(), false);
    dspbench::Floats planar(2 * Audio::kPlaneFloats);
    std::uint8_t order = 0;
    float distance = 0.5f;
    for (auto _ : state) {
        // Once every cube is done there is nothing left to build, so the microphone is moved (0.5,
        // 0.51, 0.52 and so on) to make the room out of date. The reverb was given the address of
        // settings, so the change needs no further call.
        if (reverb->cubesDone() == reverb->cubeCount()) {
            distance += 0.01f; // start the build again
            settings.microphoneDistance = distance;
        }
        reset_ss(t.pool);
        reverb->process(t.buffers, t.frame, planar.p, 2, &order, true);
    }
    dspbench::setRealtimeFactor(state, dspbench::ThreadFrame::kHop / dspbench::kRate);
}
BENCHMARK(BM_ReverbBuildingCalls);

} // namespace
