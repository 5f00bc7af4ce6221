// Zero-latency convolution: real-time factor at 48 kHz stereo for the
// reverb's 61,440-tap response and a short kernel, FFT and direct form.
#include "DspBenchSupport.h"
#include "FrameBenchSupport.h"
#include "dsp/ImpulseFIR.h"

#include <memory>

namespace {

void BM_ImpulseFIR(benchmark::State& state) {
    const int lastTap = static_cast<int>(state.range(0));
    const bool direct = state.range(1) != 0;
    dspbench::ThreadFrame t;
    auto fir = std::make_unique<ImpulseFIR<16>>();
    fir->headTaps = 0;
    fir->tailTaps = lastTap;
    for (int j = 0; j <= lastTap; ++j)
        fir->kernel[j] = 1.0f / (1 + j);
    fir->kernelChanged = 1;
    const auto x = dspbench::noise(2 * Audio::kPlaneFloats);
    dspbench::Floats planar(2 * Audio::kPlaneFloats);
    std::uint8_t order = 0;
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), planar.p);
        fir->process(t.buffers, t.frame, planar.p, 2, &order, direct ? 1 : 0, 0.0f);
    }
    dspbench::setRealtimeFactor(state, dspbench::ThreadFrame::kHop / dspbench::kRate);
}
BENCHMARK(BM_ImpulseFIR)->Args({61439, 0})->Args({132, 0})->Args({132, 1})->Args({1000, 1});

} // namespace
