// Second-generation compressor block with the gain core selected: real-time
// factor at 48 kHz stereo on 4,096-frame blocks with 2,048 of overlap, with
// one slot or five sub-slots plus two extra slots, at the full and the reduced
// rate; its cost against sox's compand on the same 60 s of audio (timed in the
// same run, the peer's process start and file I/O included), and with the
// detector weighting or the high-pass its cost against the FFT floor: the two
// order-12 transforms per channel and block it then runs, timed with the same
// FFT plans in the same run. The gain core is variant D (a release-index mix,
// no attack limit) unless `core` picks variant A (neither) or B (the factory
// attack limit of 6 dB/s).
#include "DspBenchSupport.h"
#include "CompressorBenchSupport.h"
#include "dsp/Compressor2.h"
#include "tests/support/ThreadFrame.h"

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


void BM_Compressor2AgainstSoxCompand(benchmark::State& state) {
    const bool manySlots = state.range(0) != 0;
    const bool reduced = state.range(1) != 0;
    const int spectral = static_cast<int>(state.range(2)); // 0 none, 1 weighting, 2 high-pass
    const int core = static_cast<int>(state.range(3));     // 0 variant D, 1 A, 2 B
    const auto left = dspbench::steppedNoise(1, kFrames + kLength);
    const auto right = dspbench::steppedNoise(2, kFrames + kLength);

    const dspbench::SoxCompand sox(left, right, kFrames);
    if (!sox.error.empty()) {
        state.SkipWithError(sox.error.c_str());
        return;
    }

    testsupport::ThreadFrame t;
    t.useRealWindows(12, kLength, kOverlap, 48000.0f);
    CompressorCommonSettings controls;
    Compressor2Settings settings;
    settings.prepare(&controls, false, false, false, false);
    settings.setDefaults();
    settings.releaseIndexMix = core == 0 ? 0.5f : 0.0f;
    settings.attackLimitDb = core == 2 ? 6.0f : 50.0f;
    settings.allowReducedRate = reduced;
    settings.extraBandOn = manySlots;
    settings.subBandSpread = manySlots ? 2.0f : 1.0f;
    settings.subBandSpreadUp = settings.subBandSpreadDown = manySlots ? 1.0f : 0.0f;
    controls.mode = 5;
    controls.ratio = 4.0f;
    controls.weightingFlagA = spectral == 1 ? 1 : 0;
    controls.weightingFlagB = controls.weightingFlagC = controls.weightingFlagD = 0;
    auto compressor = std::make_unique<Compressor2>(&settings, 0, 128);
    compressor->highpassHz = spectral == 2 ? 80.0f : 0.0f;
    dspbench::Floats planar(2 * kPlane);
    const float* a = t.windows->outputWindow();
    const int blocks = (kFrames - kOverlap) / kHop;

    const platform::FftSpec* spec = platform::fftSpec(12);
    dspbench::Floats fftIn(kLength + 2), fftOut(kLength + 2);
    std::copy(left.begin(), left.begin() + kLength, fftIn.p);

    double ours = 0.0, theirs = 0.0, floor = 0.0;
    std::uint8_t toggle = 0;
    for (auto _ : state) {
        ours += dspbench::windowedBlockSeconds(*compressor, t, a, left, right, planar.p, kPlane,
                                               blocks, kHop, kLength, toggle);
        theirs += sox.run();
        if (spectral) {
            floor += dspbench::fftFloorSeconds(spec, fftIn.p, fftOut.p, t.buffers.work,
                                               2 * blocks);
        }
    }
    if (compressor->reducedRate != reduced || compressor->scratchFailures.load() != 0) {
        state.SkipWithError("the block did not run as configured");
        return;
    }
    // The block's own seconds: the loop also times the peer and the floor.
    const double audio = state.iterations() * blocks * double(kHop) / dspbench::kRate;
    state.counters["realtime_factor"] = ours > 0.0 ? audio / ours : 0.0;
    state.counters["cost_vs_sox"] = theirs > 0.0 ? ours / theirs : 0.0;
    if (spectral)
        state.counters["cost_vs_fft_floor"] = floor > 0.0 ? ours / floor : 0.0;
}
BENCHMARK(BM_Compressor2AgainstSoxCompand)
    ->ArgNames({"sub_and_extra_slots", "reduced", "spectral", "core"})
    ->Args({0, 0, 0, 0})
    ->Args({0, 1, 0, 0})
    ->Args({1, 0, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({0, 0, 1, 0})
    ->Args({0, 1, 2, 0})
    ->Args({1, 0, 0, 1})
    ->Args({1, 1, 0, 1})
    ->Args({1, 0, 0, 2})
    ->Args({1, 1, 0, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
