// Multiband AGC: both passes with three bands and both balance lanes on 48 kHz
// stereo, 4,096-frame blocks overlapping by 2,048, against its FFT floor.
#include "DspBenchSupport.h"
#include "FftCounting.h"
#include "dsp/AgcMultiband.h"
#include "dsp/Emphasis.h"
#include "dsp/FftBuffers.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"
#include "tests/support/ThreadFrame.h"

#include <vector>

namespace {

// Real transforms one block takes. First pass: the forward transforms of the
// input and the reference and the inverses of the four detector and
// correction copies, two channels each, of 4,096 points. Second pass: the
// emphasis (forward and inverse, two channels) of 4,096 points, and the two
// detector high-passes and the four high-passes of the recombination, each a
// forward and an inverse transform of the 8,192-point interleaved frame.
constexpr int kTransforms4096 = 2 * 6 + 4;
constexpr int kTransforms8192 = 2 * (2 + 4);

double transformSeconds(int order, const FftBuffers& buffers) {
    return dspbench::transformSeconds(order, buffers.work);
}

void BM_AgcMultibandThreeBandsBothLanes(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor());
    applyVectorSetting(state.range(0) != 0); // 0: the plain loops, 1: the vector ones
    testsupport::ThreadFrame tf;
    constexpr int kN = 4096, kHop = 2048;
    tf.useRealWindows(12, kN, kN - kHop, static_cast<float>(dspbench::kRate));
    AgcLevelSettings levels;
    EmphasisSettings emphasisSettings;
    AgcMultibandSettings settings;
    settings.levels = &levels;
    settings.emphasisSettings = &emphasisSettings;
    settings.bandCount = 3;
    settings.tiltDetection = settings.shelfDetection = 1;
    settings.tiltDepth = 6.0f;
    settings.shelfDepth = 6.0f;
    AgcMultiband agc(&settings);
    const auto stream = dspbench::noise(2 * (kN + 64 * kHop), 12000.0f);
    std::vector<float> spectrum(4 * kN + 16), filterWork(65536);
    float* in = claim_ss(tf.pool);
    float* first = claim_ss(tf.pool);
    float* out = claim_ss(tf.pool);
    int block = 0;
    double agcSeconds = 0.0;
    const fftcount::Window window;
    for (auto _ : state) {
        const float* frame = stream.data() + 2 * kHop * (block++ % 64);
        std::copy(frame, frame + 2 * kN, in);
        agcSeconds += dspbench::seconds([&] {
            agc.processFirstPass(tf.buffers, tf.frame, spectrum.data(), in, in, first);
            agc.process(tf.buffers, filterWork.data(), tf.frame, spectrum.data(), first, first, out,
                        nullptr);
        });
        benchmark::DoNotOptimize(out[0]);
    }
    const fftcount::Tally ran = window.ran(); // the blocks' transforms, before any timing
    release_ss(tf.pool, out);
    release_ss(tf.pool, first);
    release_ss(tf.pool, in);
    const double floor = kTransforms4096 * transformSeconds(12, tf.buffers) +
                         kTransforms8192 * transformSeconds(13, tf.buffers);
    const double perBlock = agcSeconds / static_cast<double>(state.iterations());
    state.counters["realtime_factor"] = (kHop / dspbench::kRate) / perBlock;
    state.counters["fft_floor_ratio"] = perBlock / floor;
    fftcount::setKindFloorRatio(state, ran, agcSeconds);
    state.counters["pass_through"] = agc.passThroughCount.load();
}
BENCHMARK(BM_AgcMultibandThreeBandsBothLanes)->ArgName("vector")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
