// The multiband compressor with five bands on 60 s of pink noise, 48 kHz
// stereo, 4,096-frame blocks overlapping by 2,048, with first-generation and
// with second-generation band engines: its real-time factor, its cost against
// sox's five-band mcompand on the same audio (timed in the same run) and
// against its FFT floor (the block's own transforms times one transform's
// time, measured in the same run; kind_floor_ratio: the transforms the block
// ran, each kind timed on its own).
#include "CompressorBenchSupport.h"
#include "DspBenchSupport.h"
#include "FftCounting.h"
#include "dsp/HelperJobs.h"
#include "dsp/Multiband3.h"
#include "dsp/VectorPaths.h"
#include "platform/CpuDetection.h"
#include "tests/support/PinkNoise.h"
#include "tests/support/ThreadFrame.h"

#include <memory>
#include <vector>

namespace {

constexpr int kSeconds = 60;
constexpr int kFrames = 48000 * kSeconds;
constexpr int kLength = 4096;
constexpr int kOverlap = 2048;
constexpr int kHop = kLength - kOverlap;
constexpr int kPlane = Audio::kPlaneFloats;
constexpr int kBands = 5;

struct Record : Multiband3Settings {
    ~Record() { release(); }
};

/// The multiband under test: five bands split at the block's own crossovers,
/// each 4:1 above its threshold, with no helper thread (both channels on the
/// calling thread).
struct FiveBands {
    testsupport::ThreadFrame t;
    Record record;
    chain::HelperJobs jobs;
    std::unique_ptr<Multiband3> block;
    dspbench::Floats planar{2 * kPlane};

    explicit FiveBands(int engineMode) {
        t.useRealWindows(12, kLength, kOverlap, 48000.0f);
        record.init(kMainMultiband3Construction);
        record.enabled = true;
        record.engineMode = engineMode;
        record.bandCount = kBands;
        for (int b = 0; b < kBands; ++b) {
            record.commonBands[b]->ratio = 4.0f;
            record.commonBands[b]->threshold = 3000.0f;
        }
        block = std::make_unique<Multiband3>(0, &record, 30, false, 0, 0);
    }
    /// One block of the stereo audio from `left` and `right`, windowed.
    void run(const float* left, const float* right) {
        const float* a = t.windows->outputWindow();
        for (int i = 0; i < kLength; ++i) {
            planar.p[i] = a[i] * left[i];
            planar.p[kPlane + i] = a[i] * right[i];
        }
        reset_ss(t.pool);
        block->process(t.buffers, jobs, t.frame, planar.p, 2, nullptr, nullptr);
        benchmark::DoNotOptimize(planar.p[kHop]);
    }
};

void BM_Multiband3FiveBandsAgainstSoxMcompand(benchmark::State& state) {
    const int engineMode = static_cast<int>(state.range(0));
    initialiseVectorPaths(probeProcessor()); // as the processor starts
    const auto left = testsupport::pinkNoise(1, kFrames + kLength, 4000.0f);
    const auto right = testsupport::pinkNoise(2, kFrames + kLength, 4000.0f);
    // Five bands split at the block's own crossovers (the geometric middles
    // of 60, 150, 500, 2,000 and 10,000 Hz), each 4:1 above -20 dB.
    const std::string band = "0.004,0.25 6:-20,-20,0,-15";
    const dspbench::SoxCompand sox(left, right, kFrames,
                                   {"mcompand", band, "95", band, "274", band, "1000", band,
                                    "4472", band});
    if (!sox.error.empty()) {
        state.SkipWithError(sox.error.c_str());
        return;
    }

    FiveBands m(engineMode);
    const int blocks = (kFrames - kOverlap) / kHop;
    // Per channel: one forward transform, one inverse per band, and with
    // sharpened curves the refilter's forward and inverse per band.
    const bool refilter = m.record.curveSharpening > 0.0f;
    const int transforms = 2 * (1 + kBands + (refilter ? 2 * kBands : 0));

    double ours = 0.0, theirs = 0.0, floor = 0.0;
    fftcount::Tally ran;
    for (auto _ : state) {
        const fftcount::Window window;
        ours += dspbench::seconds([&] {
            for (int b = 0; b < blocks; ++b) {
                m.run(left.data() + b * kHop, right.data() + b * kHop);
            }
        });
        ran.add(window.ran());
        theirs += sox.run();
        floor += blocks * transforms * dspbench::transformSeconds(12, m.t.buffers.work);
    }
    if (m.block->passedThrough.load() != 0) {
        state.SkipWithError("the block passed audio through");
        return;
    }
    // The block's own seconds: the loop also times the peer and the floor.
    const double audio = state.iterations() * blocks * double(kHop) / dspbench::kRate;
    state.counters["realtime_factor"] = ours > 0.0 ? audio / ours : 0.0;
    state.counters["cost_vs_sox"] = theirs > 0.0 ? ours / theirs : 0.0;
    state.counters["cost_vs_fft_floor"] = floor > 0.0 ? ours / floor : 0.0;
    fftcount::setKindFloorRatio(state, ran, ours);
}
BENCHMARK(BM_Multiband3FiveBandsAgainstSoxMcompand)
    ->ArgNames({"engine_mode"})
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One block of the same multiband (second-generation bands, or first with
// engine mode 1) at a time, the audio stepping on by a hop per block: the
// processing thread's time per block, for comparing forms of the block's own
// loops (the thread's time leaves out what other processes take under load).
void BM_Multiband3FiveBandsBlock(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor());
    constexpr int kBlockFrames = 48000 * 10;
    const auto left = testsupport::pinkNoise(1, kBlockFrames + kLength, 4000.0f);
    const auto right = testsupport::pinkNoise(2, kBlockFrames + kLength, 4000.0f);
    FiveBands m(static_cast<int>(state.range(0)));
    const int blocks = (kBlockFrames - kOverlap) / kHop;
    int b = 0;
    for (auto _ : state) {
        m.run(left.data() + b * kHop, right.data() + b * kHop);
        b = b + 1 < blocks ? b + 1 : 0;
    }
    if (m.block->passedThrough.load() != 0) {
        state.SkipWithError("the block passed audio through");
    }
}
BENCHMARK(BM_Multiband3FiveBandsBlock)
    ->ArgNames({"engine_mode"})
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

} // namespace
