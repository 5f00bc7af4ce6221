// First-generation compressor: real-time factor at 48 kHz stereo on 4,096-
// frame blocks with 2,048 of overlap, its cost against sox's compand on the
// same 60 s of audio (timed in the same run, the peer's process start and
// file I/O included), and with the detector weighting on its cost against
// the FFT floor: the two order-12 transforms per channel and block it then
// runs, timed with the same FFT plans in the same run.
#include "DspBenchSupport.h"
#include "CompressorBenchSupport.h"
#include "dsp/Compressor.h"
#include "tests/support/ThreadFrame.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSeconds = 60;
constexpr int kFrames = 48000 * kSeconds;
constexpr int kLength = 4096;
constexpr int kOverlap = 2048;
constexpr int kHop = kLength - kOverlap;
constexpr int kPlane = Audio::kPlaneFloats;


void BM_CompressorAgainstSoxCompand(benchmark::State& state) {
    const bool weighting = state.range(0) != 0;
    const auto left = dspbench::steppedNoise(1, kFrames + kLength);
    const auto right = dspbench::steppedNoise(2, kFrames + kLength);

    const dspbench::SoxCompand sox(left, right, kFrames);
    if (!sox.error.empty()) {
        state.SkipWithError(sox.error.c_str());
        return;
    }

    testsupport::ThreadFrame t;
    t.useRealWindows(12, kLength, kOverlap, 48000.0f);
    CompressorCommonSettings params;
    CompressorSettings settings;
    settings.prepare(&params, 0, false);
    settings.setDefaults();
    params.weightingFlagB = params.weightingFlagC = weighting ? 1 : 0;
    auto compressor = std::make_unique<Compressor>(&settings);
    dspbench::Floats planar(2 * kPlane);
    const float* a = t.windows->outputWindow();
    const int blocks = (kFrames - kOverlap) / kHop;

    // The FFT floor: forward and in-place inverse per channel and block.
    const platform::FftSpec* spec = platform::fftSpec(12);
    dspbench::Floats fftIn(kLength + 2), fftOut(kLength + 2);
    std::copy(left.begin(), left.begin() + kLength, fftIn.p);

    double ours = 0.0, theirs = 0.0, floor = 0.0;
    std::uint8_t toggle = 0;
    for (auto _ : state) {
        ours += dspbench::windowedBlockSeconds(*compressor, t, a, left, right, planar.p, kPlane,
                                               blocks, kHop, kLength, toggle);
        theirs += sox.run();
        if (weighting) {
            floor += dspbench::fftFloorSeconds(spec, fftIn.p, fftOut.p, t.buffers.work,
                                               2 * blocks);
        }
    }
    dspbench::setRealtimeFactor(state, blocks * double(kHop) / dspbench::kRate);
    state.counters["cost_vs_sox"] = theirs > 0.0 ? ours / theirs : 0.0;
    if (weighting)
        state.counters["cost_vs_fft_floor"] = floor > 0.0 ? ours / floor : 0.0;
}
BENCHMARK(BM_CompressorAgainstSoxCompand)
    ->ArgName("weighting")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
