// RF analyser: real-time factor of the display path and of one mask measurement.
#include "DspBenchSupport.h"
#include "dsp/FftBuffers.h"
#include "dsp/Rf.h"

#include <memory>

namespace {

constexpr float kRate = 192000.0f;

void BM_RfDisplay(benchmark::State& state) {
    platform::initFftSpecs();
    FftBuffers buffers;
    buffers.allocate();
    dspbench::Floats second(platform::fftWorkSize());
    auto rf = std::make_unique<Rf>(buffers.data, buffers.work, second.p);
    rf->sampleRate = kRate;
    const auto in = dspbench::noise(int(kRate), 20000.0f);
    for (auto _ : state) {
        for (float x : in) rf->pushSample(x);
    }
    dspbench::setRealtimeFactor(state, 1.0); // one second of composite
    buffers.release();
    platform::releaseFftSpecs();
}
BENCHMARK(BM_RfDisplay)->Unit(benchmark::kMillisecond);

void BM_RfMaskMeasurement(benchmark::State& state) {
    platform::initFftSpecs();
    FftBuffers buffers;
    buffers.allocate();
    dspbench::Floats second(platform::fftWorkSize());
    auto rf = std::make_unique<Rf>(buffers.data, buffers.work, second.p);
    rf->sampleRate = kRate;
    const int total = 4 * rf->modulatedLength;
    const auto signal = dspbench::noise(total, 30000.0f);
    std::vector<float> gain(total, 1.0f), envelope(Rf::kEnvelopeEntries);
    int phase = 0;
    for (auto _ : state) {
        rf->measureMaskExcess(3, gain.data(), signal.data(), envelope.data(), phase++, false, 1, 1.0f, 1.0f);
    }
    dspbench::setRealtimeFactor(state, total / kRate);
    buffers.release();
    platform::releaseFftSpecs();
}
BENCHMARK(BM_RfMaskMeasurement)->Unit(benchmark::kMillisecond);

} // namespace
