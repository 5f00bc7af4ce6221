// Second-generation compressor gain core alone: one slot, stereo, 48 kHz,
// 4,096-frame blocks with 1,024 of overlap, per mode and range at the full and
// the reduced rate. Reports the real-time factor of the core calls and their
// cost against sox's compand on the same 60 s of audio, timed in the same run
// (the peer's process start and file I/O included).
#include "DspBenchSupport.h"
#include "SoxPeer.h"
#include "dsp/Compressor2.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSeconds = 60;
constexpr int kFrames = 48000 * kSeconds;
constexpr int kLength = 4096;
constexpr int kOverlap = 1024;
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

struct PoolDeleter {
    void operator()(ScratchPool* p) const { ScratchPool::destroy(p); }
};

void BM_Compressor2CoreAgainstSoxCompand(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const bool lowerRange = state.range(1) != 0;
    const bool reduced = state.range(2) != 0;
    const auto left = programme(1);
    const auto right = programme(2);

    char pattern[] = "/tmp/lumivox-compressor2-core-bench-XXXXXX";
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

    CompressorCommonSettings controls;
    Compressor2Settings settings;
    settings.prepare(&controls, false, false, false, false);
    settings.setDefaults();
    settings.releaseIndexMix = 0.5f;
    settings.attackLimitDb = 50.0f;
    settings.releaseLimitDb = lowerRange ? 20.0f : 50.0f;
    settings.allowReducedRate = reduced;
    controls.mode = mode;
    controls.ratio = 4.0f;
    auto compressor = std::make_unique<Compressor2>(&settings, 0, 128);
    std::unique_ptr<ScratchPool, PoolDeleter> pool(ScratchPool::create());
    OverlapFrame frame;
    frame.setGeometry(12, kLength, kOverlap, 0.5f, 48000.0f);
    frame.pool = pool.get();
    if (!compressor->prepareBlock(nullptr, frame)) {
        state.SkipWithError("no scratch buffers");
        return;
    }
    compressor->releaseScratch();
    if (compressor->reducedRate != reduced) {
        state.SkipWithError("the mode does not run at the asked rate");
        return;
    }
    const int shift = compressor->rateShift;
    const int n = kLength >> shift;
    const int blocks = (kFrames - kOverlap) / kHop;

    // Detector planes at the processing rate: the magnitude, or at the
    // reduced rate the largest magnitude of each group of sixteen.
    auto rated = [&](const std::vector<float>& x, int b, float* plane) {
        const float* s = x.data() + b * kHop;
        for (int j = 0; j < n; ++j) {
            float m = 0.0f;
            for (int i = j << shift; i < (j + 1) << shift; ++i) {
                m = std::max(m, std::fabs(s[i]));
            }
            plane[j] = m;
        }
    };
    std::vector<float> planes(static_cast<std::size_t>(blocks) * 2 * n);
    for (int b = 0; b < blocks; ++b) {
        rated(left, b, planes.data() + (2 * b) * n);
        rated(right, b, planes.data() + (2 * b + 1) * n);
    }

    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        for (int b = 0; b < blocks; ++b) {
            reset_ss(pool.get());
            compressor->prepareBlock(nullptr, frame);
            float* d = compressor->detectorBuffer;
            std::copy_n(planes.data() + (2 * b) * n, n, d);
            std::copy_n(planes.data() + (2 * b + 1) * n, n, d + kPlane);
            ours += dspbench::seconds([&] {
                for (std::uint32_t c = 0; c < 2; ++c) {
                    Compressor2::cleanState(compressor->hopState[0][c]);
                    compressor->processBandVariantD(d, c, nullptr, 0, n, 0, 0, 1.0f);
                }
            });
            benchmark::DoNotOptimize(compressor->bandGainBuffer[0][n - 1]);
            compressor->releaseScratch();
        }
        theirs += dspbench::seconds([&] { dspbench::runSox(sox); });
    }
    std::filesystem::remove_all(dir);
    const double audio = blocks * double(kHop) / dspbench::kRate;
    state.counters["realtime_factor"] = ours > 0.0 ? audio * state.iterations() / ours : 0.0;
    state.counters["cost_vs_sox"] = theirs > 0.0 ? ours / theirs : 0.0;
}

void coreCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "lower_range", "reduced"});
    for (int lower : {0, 1}) {
        for (int mode : {0, 1, 5, 9, 10}) {
            b->Args({mode, lower, 0});
        }
        for (int mode : {1, 5, 7, 9}) {
            b->Args({mode, lower, 1});
        }
    }
}
BENCHMARK(BM_Compressor2CoreAgainstSoxCompand)
    ->Apply(coreCases)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
