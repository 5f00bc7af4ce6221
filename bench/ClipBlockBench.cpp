// The clipper block's stages on 48 kHz stereo, 4,096-frame blocks
// overlapping by 2,048: "FC" (one plain-mode call on the thread's clipper)
// and "C/L" (two calls on the thread's clipper and one on the shared one),
// with and without oversampling, both engines on the calling thread. Reports
// the real-time factor, the cost against the FFT floor (the transforms the
// engines made, per order, times FFTW's time per transform of that order,
// measured in the same run; kind_floor_ratio: with each kind of transform
// timed on its own) and the transforms a block needs.
#include "ClipBenchSupport.h"
#include "DspBenchSupport.h"
#include "dsp/Clip.h"
#include "dsp/OverlapWindows.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"
#include "tests/support/ThreadFrame.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kOrder = 12, kN = 1 << kOrder, kHop = 2048, kPlane = Clip::kPlaneFloats;

using clipbench::drivenProgramme;

void BM_ClipStages(benchmark::State& state) {
    const bool oversample = state.range(0) != 0;
    initialiseVectorPaths(probeProcessor());
    testsupport::ThreadFrame frame;
    frame.useRealWindows(kOrder, kN, kN - kHop, static_cast<float>(dspbench::kRate));
    ClipSettings settings;
    settings.setDefaults();
    chain::HelperJobs jobs; // no helper thread: both engines run here
    std::unique_ptr<Clip> threadClip(new Clip(&settings, 40, true, false));
    std::unique_ptr<Clip> mainClip(new Clip(&settings, 42, false, false));
    std::vector<float> streams[2] = {drivenProgramme(64 * kHop + kN, 0),
                                     drivenProgramme(64 * kHop + kN, 1)};
    dspbench::Floats block(2 * kPlane), second(2 * kPlane), work(2 * kPlane);
    auto transformsOf = [&](std::uint64_t(&sum)[17]) {
        std::fill(sum, sum + 17, 0u);
        for (Clip* c : {threadClip.get(), mainClip.get()})
            for (Clip1Ch* e : c->engines)
                for (int o = 0; o < 17; ++o)
                    sum[o] += e->transforms[o];
    };
    std::uint64_t before[17], after[17];
    transformsOf(before);
    const fftcount::Window window;
    double spent = 0.0;
    int k = 0;
    for (auto _ : state) {
        const float* w = frame.windows->outputWindow();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kN; ++i) {
                const float x = w[i] * streams[c][(static_cast<std::size_t>(k % 64) * kHop + i)];
                block.p[c * kPlane + i] = x;
                second.p[c * kPlane + i] = 0.8f * x;
            }
        spent += dspbench::seconds([&] {
            reset_ss(frame.pool);
            // "FC": the thread's clipper in plain mode, in place.
            threadClip->process(frame.buffers, jobs, frame.frame, work.p, block.p, block.p, block.p,
                                false, 2, false, nullptr, true, false, 0);
            // "C/L": two calls on the thread's clipper, one on the shared one.
            threadClip->clipUpperFactor = threadClip->clipLowerFactor = 0.75f;
            threadClip->process(frame.buffers, jobs, frame.frame, work.p, block.p, second.p,
                                block.p, oversample, 2, false, nullptr, false, false, 0);
            threadClip->clipUpperFactor = threadClip->clipLowerFactor = 1.0f;
            threadClip->process(frame.buffers, jobs, frame.frame, work.p, block.p, second.p,
                                block.p, oversample, 2, false, nullptr, false, false, 0);
            mainClip->process(frame.buffers, jobs, frame.frame, work.p, block.p, block.p, block.p,
                              oversample, 2, false, nullptr, false, true, 0);
        });
        benchmark::DoNotOptimize(block.p[0]);
        ++k;
    }
    transformsOf(after);
    clipbench::reportAgainstFftFloor(state, before, after, window.ran(), spent, kHop,
                                     frame.buffers.work);
}
BENCHMARK(BM_ClipStages)->Arg(0)->Arg(1)->ArgName("oversample")->Unit(benchmark::kMicrosecond);

} // namespace
