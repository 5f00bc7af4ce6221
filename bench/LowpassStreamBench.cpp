// Streaming band filter: real-time factor and cost against a plain FFTW
// overlap-save of the same transform length.
#include "DspBenchSupport.h"
#include "dsp/LowpassStream.h"
#include "tests/support/ThreadFrame.h"

#include <memory>

namespace {

void BM_LowpassStreamVsOverlapSave(benchmark::State& state) {
    testsupport::FftArea area;
    auto filter = std::make_unique<LowpassStream>(area.buffers.data, area.buffers.work);
    filter->streamRate = 48000.0f;
    filter->upperHz = 16600.0f;
    const int n = LowpassStream::kSize, hop = n / 2;
    const int count = 48000; // one second of one channel
    const auto in = dspbench::noise(count + hop);
    std::vector<float> out(count + hop);
    // The cut-off in hertz becomes a bin number, rounded to the nearest, plus one. With n = 4096,
    // 16600 * 4096 / 48000 is 1416.5, which rounds to 1417 and gives 1418.
    dspbench::OverlapSave reference(n, int(16600.0 * n / 48000.0 + 0.5) + 1);
    double streamSeconds = 0, referenceSeconds = 0;
    for (auto _ : state) {
        streamSeconds += dspbench::seconds([&] {
            for (int i = 0; i < count; ++i) out[i] = filter->process(in[i]);
        });
        // The reference advances by whole hops and is timed in the same iteration as the stream,
        // so both sides of the ratio meet the same machine conditions.
        referenceSeconds += dspbench::seconds([&] {
            for (int i = 0; i + hop <= count; i += hop) reference.block(in.data() + i, out.data() + i);
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ratio"] = streamSeconds / referenceSeconds;
    // Each iteration filters one second of audio, so iterations divided by the stream's seconds is
    // the real-time factor; the reference's time stays out of it.
    state.counters["realtime_factor"] = double(state.iterations()) / streamSeconds; // one channel
}
BENCHMARK(BM_LowpassStreamVsOverlapSave)->Unit(benchmark::kMillisecond);

} // namespace
