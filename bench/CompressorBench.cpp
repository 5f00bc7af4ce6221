// First-generation compressor: real-time factor at 48 kHz stereo on 4,096-
// frame blocks with 2,048 of overlap, its cost against sox's compand on the
// same 60 s of audio (timed in the same run, the peer's process start and
// file I/O included), and with the detector weighting on its cost against
// the FFT floor: the two order-12 transforms per channel and block it then
// runs, timed with the same FFT plans in the same run.
#include "DspBenchSupport.h"
#include "SoxPeer.h"
#include "dsp/Compressor.h"
#include "tests/support/ThreadFrame.h"

#include <cstdio>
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

/// Noise whose level steps between loud and quiet every half second, so the
/// compressor attacks and releases all the time.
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

void BM_CompressorAgainstSoxCompand(benchmark::State& state) {
    const bool weighting = state.range(0) != 0;
    const auto left = programme(1);
    const auto right = programme(2);

    char pattern[] = "/tmp/lumivox-compressor-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path dir = pattern;
    const std::string in = (dir / "in.wav").string(), out = (dir / "out.wav").string();
    // Threshold -6 dBFS, ratio 6 above it, 4 ms attack and 250 ms release:
    // the wideband stage's factory curve.
    const std::vector<std::string> sox = {"sox",        "-V1",         in, out, "compand",
                                          "0.004,0.25", "1:-6,-6,0,-5"};
    if (!dspbench::writeStereoWav(in, left, right, kFrames) || !dspbench::runSox(sox)) {
        std::filesystem::remove_all(dir);
        state.SkipWithError("sox is not available (Debian package sox)");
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
        if (weighting) {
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
