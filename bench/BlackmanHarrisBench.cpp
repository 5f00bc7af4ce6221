// Spectrum analysis window: magnitude spectra per second of display frames.
#include "DspBenchSupport.h"
#include "dsp/BlackmanHarris.h"

#include <memory>

namespace {

void BM_BlackmanHarris(benchmark::State& state) {
    // The transform specs are set up before the first spectrum and released once the loop is done.
    platform::initFftSpecs();
    const int n = static_cast<int>(state.range(0));
    auto bh = std::make_unique<BlackmanHarris>();
    const auto x = dspbench::noise(n);
    dspbench::Floats frame(n + 8);
    for (auto _ : state) {
        std::copy(x.begin(), x.end(), frame.p);
        bh->computeSpectrum(frame.p, n, true);
    }
    // One iteration counts as n samples of audio: at 48 kHz, 2,048 samples are about 42.7 ms.
    dspbench::setRealtimeFactor(state, n / dspbench::kRate);
    platform::releaseFftSpecs();
}
BENCHMARK(BM_BlackmanHarris)->Arg(2048)->Arg(8192);

} // namespace
