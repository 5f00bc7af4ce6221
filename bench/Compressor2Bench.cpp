// Second-generation compressor block with the gain core selected: real-time
// factor at 48 kHz stereo on 4,096-frame blocks with 2,048 of overlap, with
// one slot or five sub-slots plus two extra slots, at the full and the reduced
// rate; its cost against sox's compand on the same 60 s of audio (timed in the
// same run, the peer's process start and file I/O included), and with the
// detector weighting or the high-pass its cost against the FFT floor: the two
// order-12 transforms per channel and block it then runs, timed with the same
// FFT plans in the same run.
#include "DspBenchSupport.h"
#include "SoxPeer.h"
#include "dsp/Compressor2.h"
#include "tests/support/ThreadFrame.h"

#include <cstdlib>
#include <filesystem>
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

/// Noise whose level steps between loud and quiet every half second.
std::vector<float> programme(unsigned seed) {
    auto v = dspbench::noise(kFrames + kLength, 1.0f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> level(2000.0f, 30000.0f);
    float g = level(rng);
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i % 24000 == 0)
            g = level(rng);
        v[i] *= g;
    }
    return v;
}

void BM_Compressor2AgainstSoxCompand(benchmark::State& state) {
    const bool manySlots = state.range(0) != 0;
    const bool reduced = state.range(1) != 0;
    const int spectral = static_cast<int>(state.range(2)); // 0 none, 1 weighting, 2 high-pass
    const auto left = programme(1);
    const auto right = programme(2);

    char pattern[] = "/tmp/lumivox-compressor2-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path dir = pattern;
    const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
    const std::vector<std::string> sox = {"sox",        "-V1",         in, out, "compand",
                                          "0.004,0.25", "1:-6,-6,0,-5"};
    if (!dspbench::writeStereoWav(in, left, right, kFrames) || !dspbench::runSox(sox)) {
        std::filesystem::remove_all(dir);
        state.SkipWithError("sox is not available (Debian package sox)");
        return;
    }

    testsupport::ThreadFrame t;
    t.useRealWindows(12, kLength, kOverlap, 48000.0f);
    CompressorCommonSettings controls;
    Compressor2Settings settings;
    settings.prepare(&controls, false, false, false, false);
    settings.setDefaults();
    settings.releaseIndexMix = 0.5f;
    settings.attackLimitDb = 50.0f;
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
        ours += dspbench::seconds([&] {
            for (int b = 0; b < blocks; ++b) {
                const float* l = left.data() + b * kHop;
                const float* r = right.data() + b * kHop;
                for (int i = 0; i < kLength; ++i) {
                    planar.p[i] = a[i] * l[i];
                    planar.p[kPlane + i] = a[i] * r[i];
                }
                reset_ss(t.pool);
                compressor->process(t.buffers, t.frame, planar.p, 2, &toggle);
                benchmark::DoNotOptimize(planar.p[kHop]);
            }
        });
        theirs += dspbench::seconds([&] { dspbench::runSox(sox); });
        if (spectral) {
            floor += dspbench::seconds([&] {
                for (int b = 0; b < 2 * blocks; ++b) {
                    platform::fftForward(spec, fftIn.p, fftOut.p, t.buffers.work);
                    platform::fftInverseInPlace(spec, fftOut.p, t.buffers.work);
                    benchmark::DoNotOptimize(fftOut.p[1]);
                }
            });
        }
    }
    std::filesystem::remove_all(dir);
    if (compressor->reducedRate != reduced || compressor->scratchFailures.load() != 0) {
        state.SkipWithError("the block did not run as configured");
        return;
    }
    dspbench::setRealtimeFactor(state, blocks * double(kHop) / dspbench::kRate);
    state.counters["cost_vs_sox"] = theirs > 0.0 ? ours / theirs : 0.0;
    if (spectral)
        state.counters["cost_vs_fft_floor"] = floor > 0.0 ? ours / floor : 0.0;
}
BENCHMARK(BM_Compressor2AgainstSoxCompand)
    ->ArgNames({"sub_and_extra_slots", "reduced", "spectral"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({0, 1, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
