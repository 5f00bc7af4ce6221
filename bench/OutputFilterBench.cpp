// Output filter: planar band-limiting per block, streaming against a plain
// FFTW overlap-save of the same length, and the on-demand single transform.
#include "DspBenchSupport.h"
#include "dsp/Audio.h"
#include "dsp/OutputFilter.h"
#include "tests/support/ThreadFrame.h"

#include <memory>

namespace {

// Owns one high-passed 15 kHz OutputFilter at 48 kHz. The FFT buffers live in the base, which is
// built before the filter and destroyed after it, so the bound buffers outlive the filter.
struct Fixture : testsupport::FftArea {
    explicit Fixture(int order) {
        filter = std::make_unique<OutputFilter>(order, 0, 0, false);
        filter->setFftOrder(order);
        filter->sampleRate = 48000.0f;
        filter->settings->cutoffHz = 15000.0f;
        filter->settings->highPassOn = 1;
        filter->bindFftBuffers(buffers);
    }
    std::unique_ptr<OutputFilter> filter;
};

void BM_OutputFilterProcessChannels(benchmark::State& state) {
    Fixture f(12);
    dspbench::Floats planes(2 * Audio::kPlaneFloats);
    const auto in = dspbench::noise(4096);
    // Kept outside the loop so that whatever processChannels leaves in it carries over to the next
    // block.
    std::uint8_t toggle = 0;
    for (auto _ : state) {
        // Both planes are refilled in every iteration, so each call starts from the same noise
        // rather than the previous result. The copies count towards the measured time.
        std::copy(in.begin(), in.end(), planes.p);
        std::copy(in.begin(), in.end(), planes.p + Audio::kPlaneFloats);
        f.filter->processChannels(f.buffers, planes.p, 2, &toggle);
        benchmark::DoNotOptimize(planes.p[0]);
    }
    dspbench::setRealtimeFactor(state, 4096 / dspbench::kRate); // hop = frame here
}
BENCHMARK(BM_OutputFilterProcessChannels);

void BM_OutputFilterSingleTransform(benchmark::State& state) {
    Fixture f(12);
    // Room for 4096 stereo frames, 8192 floats, in the frame and filtered buffers, twice that for
    // the spectrum, and 8 floats spare in each.
    dspbench::Floats frame(2 * 4096 + 8), filtered(2 * 4096 + 8), spectrum(4 * 4096 + 8);
    const auto in = dspbench::noise(2 * 4096);
    for (auto _ : state) {
        std::copy(in.begin(), in.end(), frame.p);
        f.filter->process(f.buffers, filtered.p, spectrum.p, frame.p, nullptr, nullptr, 4096, 2, 1, 1);
        benchmark::DoNotOptimize(frame.p[0]);
    }
    dspbench::setRealtimeFactor(state, 4096 / dspbench::kRate);
}
BENCHMARK(BM_OutputFilterSingleTransform);

// Streaming stereo at order 13 (hop N/2 frames) against two overlap-save
// channels of the same transform length.
void BM_OutputFilterStreamingVsOverlapSave(benchmark::State& state) {
    Fixture f(13);
    const int frames = 48000, n = 8192, hop = n / 2;
    const auto in = dspbench::noise(2 * (frames + hop));
    std::vector<float> out(2 * (frames + hop));
    // The cutoff is passed as a bin index: 15000 * 8192 / 48000 = 2560.
    dspbench::OverlapSave left(n, int(15000.0 * n / 48000.0)), right(n, int(15000.0 * n / 48000.0));
    std::vector<float> l(frames + hop), r(frames + hop);
    double streamSeconds = 0, referenceSeconds = 0;
    for (auto _ : state) {
        streamSeconds += dspbench::seconds([&] {
            for (int i = 0; i < 2 * frames; ++i) out[i] = f.filter->streamSample(in[i]);
        });
        referenceSeconds += dspbench::seconds([&] {
            // Whole hops only: 48000 / 4096 gives 11 blocks per channel.
            for (int i = 0; i + hop <= frames; i += hop) {
                left.block(in.data() + i, l.data() + i);
                right.block(in.data() + frames + i, r.data() + i);
            }
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = streamSeconds / referenceSeconds;
    // Each iteration streams 48000 frames, one second at 48 kHz, so iterations count seconds of
    // audio. Only the streaming time divides them, not the reference's.
    state.counters["realtime_factor"] = double(state.iterations()) / streamSeconds;
}
BENCHMARK(BM_OutputFilterStreamingVsOverlapSave)->Unit(benchmark::kMillisecond);

} // namespace
