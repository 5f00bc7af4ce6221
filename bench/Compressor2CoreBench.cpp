// Second-generation compressor gain core alone: one slot, stereo, 48 kHz,
// 4,096-frame blocks with 1,024 of overlap, per mode and range at the full and
// the reduced rate. Reports the real-time factor of the core calls and their
// cost against sox's compand on the same 60 s of audio, timed in the same run
// (the peer's process start and file I/O included).
#include "DspBenchSupport.h"
#include "CompressorBenchSupport.h"
#include "dsp/Compressor2.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"

#include <algorithm>
#include <cstdlib>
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


struct PoolDeleter {
    void operator()(ScratchPool* p) const { ScratchPool::destroy(p); }
};

void BM_Compressor2CoreAgainstSoxCompand(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const bool lowerRange = state.range(1) != 0;
    const bool reduced = state.range(2) != 0;
    const auto left = dspbench::steppedNoise(1, kFrames + kLength);
    const auto right = dspbench::steppedNoise(2, kFrames + kLength);

    const dspbench::SoxCompand sox(left, right, kFrames);
    if (!sox.error.empty()) {
        state.SkipWithError(sox.error.c_str());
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
        theirs += sox.run();
    }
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
