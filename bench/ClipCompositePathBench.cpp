// The clipper block's composite path on 48 kHz stereo, 4,096-frame blocks
// overlapping by 2,048, default pass counts, with the mask passes on: one
// call of the thread's clipper in composite mode, with the helper thread
// (arg 1) and without it (arg 0). Reports the real-time factor and the cost
// against the FFT floor (every transform the engines, the composite engine
// and its RF analyser made, per order, times FFTW's time per transform of
// that order measured in the same run; kind_floor_ratio: every transform
// the threads ran, with each kind timed on its own).
#include "ClipBenchSupport.h"
#include "DspBenchSupport.h"
#include "dsp/Clip.h"
#include "dsp/Mpx.h"
#include "dsp/OverlapWindows.h"
#include "dsp/Rf.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"
#include "tests/support/ThreadFrame.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kOrder = 12, kN = 1 << kOrder, kHop = 2048, kPlane = Clip::kPlaneFloats;

using clipbench::drivenProgramme;

void BM_CompositePath(benchmark::State& state) {
    const bool helped = state.range(0) != 0;
    initialiseVectorPaths(probeProcessor());
    testsupport::ThreadFrame frame;
    frame.useRealWindows(kOrder, kN, kN - kHop, static_cast<float>(dspbench::kRate));
    ClipSettings settings;
    settings.setDefaults();
    Clip2ChSettings fm;
    chain::HelperJobs jobs;
    std::unique_ptr<Clip> clip(new Clip(&settings, 40, true, false));
    clip->compositeEngine->fmSettings = &fm;
    clip->useHelperThreads = helped;
    auto mpx = std::make_unique<Mpx>();
    mpx->rate = static_cast<float>(4 * dspbench::kRate);
    mpx->maskClipperOn = true;
    for (int i = 0; i < Mpx::kMaxSamples; ++i) {
        const double p = 2 * M_PI * 38000.0 * i / (4 * dspbench::kRate);
        mpx->sine38[i] = mpx->sine38Half[i] = static_cast<float>(std::sin(p));
        mpx->cosine38[i] = mpx->cosine38Half[i] = static_cast<float>(std::cos(p));
    }
    // The chain's helper: the second engine (40) and the composite engine's jobs (41).
    std::atomic<bool> stop{false};
    std::thread helper;
    fftcount::Tally helperRan; // the helper's transforms, written as it ends
    if (helped) {
        chain::HelperSlot& s = jobs.slot[1];
        s.running = true;
        helper = std::thread([&] {
            const fftcount::Window window;
            for (;;) {
                s.jobReady.wait();
                if (stop.load()) {
                    helperRan = window.ran();
                    return;
                }
                if (s.jobCode.load() == 40)
                    clip->processChannel(1);
                else
                    clip->runPendingJob();
                s.jobDone.signal();
            }
        });
    }
    std::vector<float> streams[2] = {drivenProgramme(64 * kHop + kN, 0),
                                     drivenProgramme(64 * kHop + kN, 1)};
    dspbench::Floats block(2 * kPlane), second(2 * kPlane), out(2 * kPlane), work(2 * kPlane);
    Clip2Ch& c2 = *clip->compositeEngine;
    auto transformsOf = [&](std::uint64_t(&sum)[17]) {
        std::fill(sum, sum + 17, 0u);
        for (Clip1Ch* e : clip->engines)
            for (int o = 0; o < 17; ++o)
                sum[o] += e->transforms[o];
        for (int o = 0; o < 17; ++o)
            sum[o] += c2.transforms[0][o] + c2.transforms[1][o];
        sum[8] += c2.rf->segmentTransforms.load();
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
            clip->process(frame.buffers, jobs, frame.frame, work.p, block.p, second.p, out.p, true,
                          2, true, mpx.get(), false, false, 0);
        });
        benchmark::DoNotOptimize(out.p[0]);
        ++k;
    }
    transformsOf(after);
    fftcount::Tally ran = window.ran();
    if (helped) {
        stop = true;
        jobs.slot[1].jobReady.signal();
        helper.join();
        ran.add(helperRan);
    }
    clipbench::reportAgainstFftFloor(state, before, after, ran, spent, kHop, frame.buffers.work);
}
BENCHMARK(BM_CompositePath)->Arg(0)->Arg(1)->ArgName("helper")->Unit(benchmark::kMillisecond);

} // namespace
