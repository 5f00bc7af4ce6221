// RF analyser: real-time factor of the display path and of one mask measurement.
#include "DspBenchSupport.h"
#include "dsp/Rf.h"
#include "tests/support/ThreadFrame.h"

#include <memory>

namespace {

constexpr float kRate = 192000.0f;

// The analyser on its own FFT area and second work buffer, at 192 kHz.
struct RfRig : testsupport::FftArea {
    RfRig() { rf->sampleRate = kRate; }
    dspbench::Floats second{platform::fftWorkSize()};
    std::unique_ptr<Rf> rf = std::make_unique<Rf>(buffers.data, buffers.work, second.p);
};

void BM_RfDisplay(benchmark::State& state) {
    RfRig rig;
    Rf* rf = rig.rf.get();
    const auto in = dspbench::noise(int(kRate), 20000.0f);
    for (auto _ : state) {
        for (float x : in) rf->pushSample(x);
    }
    dspbench::setRealtimeFactor(state, 1.0); // one second of composite
}
BENCHMARK(BM_RfDisplay)->Unit(benchmark::kMillisecond);

void BM_RfMaskMeasurement(benchmark::State& state) {
    RfRig rig;
    Rf* rf = rig.rf.get();
    const int total = 4 * rf->modulatedLength;
    const auto signal = dspbench::noise(total, 30000.0f);
    std::vector<float> gain(total, 1.0f), envelope(Rf::kEnvelopeEntries);
    int phase = 0;
    for (auto _ : state) {
        rf->measureMaskExcess(3, gain.data(), signal.data(), envelope.data(), phase++, false, 1, 1.0f, 1.0f);
    }
    dspbench::setRealtimeFactor(state, total / kRate);
}
BENCHMARK(BM_RfMaskMeasurement)->Unit(benchmark::kMillisecond);

} // namespace
