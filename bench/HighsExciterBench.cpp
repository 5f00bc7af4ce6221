// Highs exciter: real-time factor at 48 kHz stereo for each oversampling shift.
#include "DspBenchSupport.h"
#include "FrameBenchSupport.h"
#include "dsp/HighsExciter.h"

#include <memory>

namespace {

void BM_HighsExciter(benchmark::State& state) {
    dspbench::ThreadFrame t;
    HighsExciterSettings settings;
    settings.effectStrength = 0.5f;
    // The argument is a shift, so the registered values 0, 1 and 2 stand for factors of 1, 2 and
    // 4.
    settings.oversample = static_cast<int>(state.range(0));
    auto exciter = std::make_unique<HighsExciter>(&settings);
    const auto x = dspbench::noise(2 * Audio::kPlaneFloats);
    dspbench::Floats planar(2 * Audio::kPlaneFloats);
    std::uint8_t order = 0;
    for (auto _ : state) {
        // `process` gets a single sample buffer, so the noise is restored before each call and no
        // pass starts from the last one's result. The copy counts towards the measured time.
        std::copy(x.begin(), x.end(), planar.p);
        reset_ss(t.pool);
        exciter->process(t.buffers, t.frame, planar.p, 2, &order);
    }
    dspbench::setRealtimeFactor(state, dspbench::ThreadFrame::kHop / dspbench::kRate);
}
BENCHMARK(BM_HighsExciter)->Arg(0)->Arg(1)->Arg(2);

} // namespace
