// Bass protection and its spectral limiter: real-time factor at 48 kHz stereo.
#include "DspBenchSupport.h"
#include "FrameBenchSupport.h"
#include "dsp/ImprovedLoudnessDistortionProtection.h"
#include "dsp/Loudness2.h"

#include <memory>

namespace {

constexpr int kN = dspbench::ThreadFrame::kLength;

// The two arguments are `twoSteps` and `bassBoost`: one step without boost, two steps without
// boost, then two steps with a boost of 50. Comparing neighbouring runs isolates the cost of each
// setting.
void BM_BassProtection(benchmark::State& state) {
    dspbench::ThreadFrame t;
    BassProtectionSettings settings;
    settings.twoSteps = static_cast<std::uint8_t>(state.range(0));
    settings.bassBoost = static_cast<float>(state.range(1));
    settings.filterLevel = 30.0f;
    auto block = std::make_unique<ImprovedLoudnessDistortionProtection>(&settings);
    const auto x = dspbench::noise(2 * kN, 20000.0f);
    dspbench::Floats frame(2 * kN + 8), out(2 * kN + 8), filtered(2 * kN + 8), spectrum(2 * kN + 8);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), frame.p);
        reset_ss(t.pool);
        block->process(t.buffers, filtered.p, t.frame, spectrum.p, frame.p, out.p);
    }
    // One iteration counts as one hop of audio, not as the whole frame of kN samples it is handed.
    dspbench::setRealtimeFactor(state, dspbench::ThreadFrame::kHop / dspbench::kRate);
}
BENCHMARK(BM_BassProtection)->Args({0, 0})->Args({1, 0})->Args({1, 50});

void BM_SpectralLimiter(benchmark::State& state) {
    dspbench::ThreadFrame t;
    auto limiter = std::make_unique<Loudness2>();
    limiter->limiterOn = 1;
    limiter->setFftOrder(12);
    const auto x = dspbench::noise(2 * kN);
    dspbench::Floats reference(2 * kN + 8), work(2 * kN + 8), out(2 * kN + 8);
    // The buffers are bound before the forward transform. That transform runs once, outside the
    // loop, so the timing leaves out the cost of making the reference spectrum. Its order 12, or
    // 4,096 points, has to match the order set on the limiter above.
    limiter->bindFftBuffers(t.buffers);
    limiter->fftForwardStereo(reference.p, 12, x.data());
    for (auto _ : state) {
        reset_ss(t.pool);
        limiter->process(t.buffers, t.pool, work.p, x.data(), out.p, reference.p, 2);
    }
    dspbench::setRealtimeFactor(state, dspbench::ThreadFrame::kHop / dspbench::kRate);
}
BENCHMARK(BM_SpectralLimiter);

} // namespace
