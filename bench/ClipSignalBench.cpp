// The plain clipper's limit of a signal under the spectrum of a reference
// (Clip::clipSignal) as the main chain calls it after its last protection
// stage: 4,096-sample stereo frames, 256-sample sub-frames, the sub-frame
// limit at 1, the whole-block limit at 1.125 and the second sub-frame limit
// at 1.25. The signal is the reference driven a third louder with a clipped
// bass line added, so every limit works. Reports the real-time factor at a
// 3,072-sample hop and the time against the FFT floor by kind of transform
// (kind_floor_ratio), with the transforms a call needs.
#include "ClipBenchSupport.h"
#include "DspBenchSupport.h"
#include "FrameBenchSupport.h"
#include "dsp/Clip.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kPlane = Clip::kPlaneFloats;
constexpr int kFrames = 16;

void BM_ClipSignal(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor());
    dspbench::ThreadFrame t;
    constexpr int n = dspbench::ThreadFrame::kLength, hop = dspbench::ThreadFrame::kHop;
    ClipSettings settings;
    settings.setDefaults();
    std::unique_ptr<Clip> clip(new Clip(&settings, -1, false, true));
    chain::HelperJobs jobs;
    const std::vector<float> streams[2] = {clipbench::drivenProgramme(kFrames * hop + n, 0),
                                           clipbench::drivenProgramme(kFrames * hop + n, 1)};
    dspbench::Floats signal(2 * kPlane), reference(2 * kPlane), work(2 * kPlane);
    const float* w = t.frame.windows->outputWindow();
    fftcount::Tally ran;
    double spent = 0.0;
    int k = 0;
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                const float x = w[i] * streams[c][static_cast<std::size_t>(k % kFrames) * hop + i];
                reference.p[c * kPlane + i] = x;
                signal.p[c * kPlane + i] = 1.35f * x + std::clamp(0.5f * x, -20000.0f, 20000.0f);
            }
        const fftcount::Window window;
        spent += dspbench::seconds([&] {
            clip->clipSignal(t.buffers, jobs, dspbench::ThreadFrame::kOrder, work.p, signal.p,
                             reference.p, false, 1, 2, -1, -1, false, 1.0f, 1.125f, 1.25f, -1.0f);
        });
        ran.add(window.ran());
        benchmark::DoNotOptimize(signal.p[0]);
        ++k;
    }
    const double calls = static_cast<double>(state.iterations());
    state.counters["realtime_factor"] = (hop / dspbench::kRate) / (spent / calls);
    state.counters["transforms_per_call"] = static_cast<double>(ran.total()) / calls;
    fftcount::setKindFloorRatio(state, ran, spent);
}
BENCHMARK(BM_ClipSignal)->Unit(benchmark::kMicrosecond);

} // namespace
