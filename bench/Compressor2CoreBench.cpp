// Second-generation compressor gain cores alone: one slot, stereo, 48 kHz,
// 4,096-frame blocks with 1,024 of overlap, per mode and range at the full and
// the reduced rate. Reports the real-time factor of the core calls: variant D
// against sox's compand on the same 60 s of audio, timed in the same run (the
// peer's process start and file I/O included), and variants A, B (the
// factory attack limit of 6 dB/s) and C (an attack limit of 20 dB/s) against
// variant D on the same detector planes.
#include "CompressorBenchSupport.h"
#include "DspBenchSupport.h"
#include "dsp/Compressor2.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"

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

/// A compressor prepared for one mode, range and rate, with the detector
/// planes of every block of the test signal at its processing rate.
struct CoreRun {
    CoreRun(int mode, bool lowerRange, bool reduced, float releaseIndexMix,
            float attackLimitDb = 50.0f)
        : left(dspbench::steppedNoise(1, kFrames + kLength)),
          right(dspbench::steppedNoise(2, kFrames + kLength)) {
        settings.prepare(&controls, false, false, false, false);
        settings.setDefaults();
        settings.releaseIndexMix = releaseIndexMix;
        settings.attackLimitDb = attackLimitDb;
        settings.releaseLimitDb = lowerRange ? 20.0f : 50.0f;
        settings.allowReducedRate = reduced;
        controls.mode = mode;
        controls.ratio = 4.0f;
        compressor = std::make_unique<Compressor2>(&settings, 0, 128);
        pool.reset(ScratchPool::create());
        frame.setGeometry(12, kLength, kOverlap, 0.5f, 48000.0f);
        frame.pool = pool.get();
        if (!compressor->prepareBlock(nullptr, frame)) {
            error = "no scratch buffers";
            return;
        }
        compressor->releaseScratch();
        if (compressor->reducedRate != reduced) {
            error = "the mode does not run at the asked rate";
            return;
        }
        const int shift = compressor->rateShift;
        n = kLength >> shift;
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
        planes.resize(static_cast<std::size_t>(kBlocks) * 2 * n);
        for (int b = 0; b < kBlocks; ++b) {
            rated(left, b, planes.data() + (2 * b) * n);
            rated(right, b, planes.data() + (2 * b + 1) * n);
        }
    }

    /// Seconds spent in the core calls over every block, through `core`.
    template <class Core> double run(Core core) {
        double seconds = 0.0;
        for (int b = 0; b < kBlocks; ++b) {
            reset_ss(pool.get());
            compressor->prepareBlock(nullptr, frame);
            float* d = compressor->detectorBuffer;
            std::copy_n(planes.data() + (2 * b) * n, n, d);
            std::copy_n(planes.data() + (2 * b + 1) * n, n, d + kPlane);
            seconds += dspbench::seconds([&] {
                for (std::uint32_t c = 0; c < 2; ++c) {
                    Compressor2::cleanState(compressor->hopState[0][c]);
                    ((*compressor).*core)(d, c, nullptr, 0, n, 0, 0, 1.0f);
                }
            });
            benchmark::DoNotOptimize(compressor->bandGainBuffer[0][n - 1]);
            compressor->releaseScratch();
        }
        return seconds;
    }

    static constexpr int kBlocks = (kFrames - kOverlap) / kHop;
    static double audioSeconds() { return kBlocks * double(kHop) / dspbench::kRate; }

    std::vector<float> left, right;
    CompressorCommonSettings controls;
    Compressor2Settings settings;
    std::unique_ptr<Compressor2> compressor;
    std::unique_ptr<ScratchPool, PoolDeleter> pool;
    OverlapFrame frame;
    std::vector<float> planes;
    int n = 0;
    std::string error;
};

void BM_Compressor2CoreAgainstSoxCompand(benchmark::State& state) {
    CoreRun r(static_cast<int>(state.range(0)), state.range(1) != 0, state.range(2) != 0, 0.5f);
    if (!r.error.empty()) {
        state.SkipWithError(r.error.c_str());
        return;
    }
    const dspbench::SoxCompand sox(r.left, r.right, kFrames);
    if (!sox.error.empty()) {
        state.SkipWithError(sox.error.c_str());
        return;
    }
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        ours += r.run(&Compressor2::processBandVariantD);
        theirs += sox.run();
    }
    const double audio = CoreRun::audioSeconds();
    state.counters["realtime_factor"] = ours > 0.0 ? audio * state.iterations() / ours : 0.0;
    state.counters["cost_vs_sox"] = theirs > 0.0 ? ours / theirs : 0.0;
}

/// Variant A's core against variant D's on the same planes and the same
/// prepared coefficients (the release-index mix differs; the preparation of
/// each run selects its own core's terms).
void BM_Compressor2CoreVariantAAgainstD(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const bool lower = state.range(1) != 0, reduced = state.range(2) != 0;
    CoreRun a(mode, lower, reduced, 0.0f);
    CoreRun d(mode, lower, reduced, 0.5f);
    if (!a.error.empty() || !d.error.empty()) {
        state.SkipWithError((a.error + d.error).c_str());
        return;
    }
    double timeA = 0.0, timeD = 0.0;
    for (auto _ : state) {
        timeA += a.run(&Compressor2::processBandVariantA);
        timeD += d.run(&Compressor2::processBandVariantD);
    }
    const double audio = CoreRun::audioSeconds();
    state.counters["realtime_factor"] = timeA > 0.0 ? audio * state.iterations() / timeA : 0.0;
    state.counters["cost_vs_variant_d"] = timeD > 0.0 ? timeA / timeD : 0.0;
}

/// Variant B's core (the factory attack limit) against variant D's on the
/// same planes, timed in the same run.
void BM_Compressor2CoreVariantBAgainstD(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const bool lower = state.range(1) != 0, reduced = state.range(2) != 0;
    CoreRun b(mode, lower, reduced, 0.0f, 6.0f);
    CoreRun d(mode, lower, reduced, 0.5f);
    if (!b.error.empty() || !d.error.empty()) {
        state.SkipWithError((b.error + d.error).c_str());
        return;
    }
    double timeB = 0.0, timeD = 0.0;
    for (auto _ : state) {
        timeB += b.run(&Compressor2::processBandVariantB);
        timeD += d.run(&Compressor2::processBandVariantD);
    }
    const double audio = CoreRun::audioSeconds();
    state.counters["realtime_factor"] = timeB > 0.0 ? audio * state.iterations() / timeB : 0.0;
    state.counters["cost_vs_variant_d"] = timeD > 0.0 ? timeB / timeD : 0.0;
}

/// Variant C's core (attack limit 20 dB/s) against variant D's on the same
/// planes.
void BM_Compressor2CoreVariantCAgainstD(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const bool lower = state.range(1) != 0, reduced = state.range(2) != 0;
    CoreRun c(mode, lower, reduced, 0.5f, 20.0f);
    CoreRun d(mode, lower, reduced, 0.5f);
    if (!c.error.empty() || !d.error.empty()) {
        state.SkipWithError((c.error + d.error).c_str());
        return;
    }
    double timeC = 0.0, timeD = 0.0;
    for (auto _ : state) {
        timeC += c.run(&Compressor2::processBandVariantC);
        timeD += d.run(&Compressor2::processBandVariantD);
    }
    const double audio = CoreRun::audioSeconds();
    state.counters["realtime_factor"] = timeC > 0.0 ? audio * state.iterations() / timeC : 0.0;
    state.counters["cost_vs_variant_d"] = timeD > 0.0 ? timeC / timeD : 0.0;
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
/// Four slots of variant A (slot 0 and the extra slots, one detector plane)
/// over every block, stereo: as two pairs side by side (what the plain paths
/// run), as the four lanes of vectors one channel at a time, and both
/// channels at once as eight lanes (two SSE2 vectors side by side, and one
/// AVX2 vector where the processor has AVX2), on the same planes in the same
/// run.
void BM_Compressor2CoreVariantAFourSlots(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const bool lower = state.range(1) != 0, reduced = state.range(2) != 0;
    enum Form { kPairs, kFour, kEightSse2, kEightAvx2, kForms };
    std::unique_ptr<CoreRun> runs[kForms];
    std::string error;
    for (auto& r : runs) {
        r = std::make_unique<CoreRun>(mode, lower, reduced, 0.0f);
        error += r->error;
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const bool avx2 = probeProcessor().avx2;
    auto run = [avx2](CoreRun& r, Form form) {
        Compressor2& k = *r.compressor;
        initialiseVectorPaths(true, avx2 && form == kEightAvx2);
        double seconds = 0.0;
        for (int b = 0; b < CoreRun::kBlocks; ++b) {
            reset_ss(r.pool.get());
            k.prepareBlock(nullptr, r.frame);
            k.bandGainBuffer[2] = claim_ss(r.pool.get());
            k.bandGainBuffer[3] = claim_ss(r.pool.get());
            if (!k.bandGainBuffer[2] || !k.bandGainBuffer[3]) {
                return -1.0;
            }
            float* d = k.detectorBuffer;
            std::copy_n(r.planes.data() + (2 * b) * r.n, r.n, d);
            std::copy_n(r.planes.data() + (2 * b + 1) * r.n, r.n, d + kPlane);
            const Compressor2::SlotArguments slots[4] = {
                {d, nullptr, 0, 0}, {d, nullptr, 1, 1}, {d, nullptr, 2, 2}, {d, nullptr, 3, 3}};
            seconds += dspbench::seconds([&] {
                for (std::uint32_t c = 0; c < 2; ++c) {
                    for (int j = 0; j < 4; ++j) {
                        Compressor2::cleanState(k.hopState[j][c]);
                    }
                }
                if (form == kEightSse2 || form == kEightAvx2) {
                    Compressor2::QuadGroup groups[2];
                    for (std::uint32_t c = 0; c < 2; ++c) {
                        groups[c] = {&k, c, 0, r.n, {}};
                        std::copy_n(slots, 4, groups[c].slots);
                    }
                    Compressor2::processBandQuadGroupsVariantA(groups, 2, 1.0f);
                    return;
                }
                for (std::uint32_t c = 0; c < 2; ++c) {
                    if (form == kFour) {
                        k.processBandQuadVariantA(slots, c, 0, r.n, 1.0f);
                    } else {
                        k.processBandPairVariantA(slots[0], slots[1], c, 0, r.n, 1.0f);
                        k.processBandPairVariantA(slots[2], slots[3], c, 0, r.n, 1.0f);
                    }
                }
            });
            benchmark::DoNotOptimize(k.bandGainBuffer[3][r.n - 1]);
            k.bandGainBuffer[2] = k.bandGainBuffer[3] = nullptr;
            k.releaseScratch();
        }
        return seconds;
    };
    double time[kForms] = {};
    for (auto _ : state) {
        for (int f = 0; f < kForms; ++f) {
            if (f != kEightAvx2 || avx2) {
                time[f] += run(*runs[f], static_cast<Form>(f));
            }
        }
    }
    initialiseVectorPaths(probeProcessor());
    if (time[kPairs] < 0.0 || time[kFour] < 0.0 || time[kEightSse2] < 0.0 ||
        time[kEightAvx2] < 0.0) {
        state.SkipWithError("no scratch buffers for the extra slots");
        return;
    }
    const double audio = CoreRun::audioSeconds();
    state.counters["realtime_factor"] =
        time[kFour] > 0.0 ? audio * state.iterations() / time[kFour] : 0.0;
    state.counters["cost_vs_pairs"] = time[kPairs] > 0.0 ? time[kFour] / time[kPairs] : 0.0;
    state.counters["eight_sse2_vs_four"] = time[kFour] > 0.0 ? time[kEightSse2] / time[kFour] : 0.0;
    state.counters["eight_avx2_vs_four"] = time[kFour] > 0.0 ? time[kEightAvx2] / time[kFour] : 0.0;
    // Each form's own time per slot and position, for comparing builds.
    const double slotPositions = 8.0 * state.iterations() * CoreRun::kBlocks * runs[0]->n;
    state.counters["eight_sse2_ns_per_slot_position"] = 1e9 * time[kEightSse2] / slotPositions;
    state.counters["eight_avx2_ns_per_slot_position"] = 1e9 * time[kEightAvx2] / slotPositions;
}

BENCHMARK(BM_Compressor2CoreAgainstSoxCompand)
    ->Apply(coreCases)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Compressor2CoreVariantAAgainstD)
    ->Apply(coreCases)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Compressor2CoreVariantBAgainstD)
    ->Apply(coreCases)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Compressor2CoreVariantAFourSlots)
    ->ArgNames({"mode", "lower", "reduced"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({7, 0, 1})
    ->Args({1, 1, 0})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Compressor2CoreVariantCAgainstD)
    ->Apply(coreCases)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
