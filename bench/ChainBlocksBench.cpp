// The single-band compressor, the dehummer, speech detection and the smart
// de-esser at 48 kHz stereo on 4,096-frame blocks: real-time factor, and the
// cost against a floor measured in the same run (goal: within 1.5 times it).
// Only the blocks' calls are timed: cutting each block's input from the
// programme (as the framework's frames arrive) stays out of their cost.
// kind_floor_ratio: the transforms each block ran, counted by kind, each
// kind timed on its own (fftcount), plus what the floor names below:
//   - Singleband against sox's compand on the same 60 s of audio;
//   - Pnr filtering against its transforms (one pair per channel and block);
//   - Pnr with continuous learning against its transforms (the collection's
//     forward transform too) plus its sorts: mergeSortFloats timed alone on
//     the counts the run's analyses sorted (every bin of both channels, once
//     per analysis);
//   - SmartDeesser against its de-emphasis transforms and its two gain
//     engines timed alone (kind_cost_vs_fft_and_engines; the transforms
//     alone in kind_floor_ratio);
//   - VoiceDetection against one 2,048-point transform per channel every 512
//     samples.
#include "CompressorBenchSupport.h"
#include "DspBenchSupport.h"
#include "FftCounting.h"
#include "dsp/Agc.h"
#include "dsp/Emphasis.h"
#include "dsp/MergeSortFloats.h"
#include "dsp/Pnr.h"
#include "dsp/Singleband.h"
#include "dsp/SmartDeesser.h"
#include "dsp/VectorPaths.h"
#include "dsp/VoiceDetection.h"
#include "platform/CpuDetection.h"
#include "tests/support/ThreadFrame.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kLength = 4096;
constexpr int kOverlap = 1024;
constexpr int kHop = kLength - kOverlap;
constexpr int kPlane = Audio::kPlaneFloats;

/// Programme for the spectral blocks: noise whose level steps, over hum.
struct Programme {
    explicit Programme(int seconds)
        : frames(48000 * seconds), left(dspbench::steppedNoise(1, frames + kLength)),
          right(dspbench::steppedNoise(2, frames + kLength)) {
        for (std::size_t i = 0; i < left.size(); ++i) {
            const float hum = 800.0f * std::sin(6.2831853f * 50.0f * i / 48000.0f);
            left[i] = 0.2f * left[i] + hum;
            right[i] = 0.2f * right[i] + hum;
        }
    }
    int blocks() const { return (frames - kOverlap) / kHop; }
    double audioSeconds() const { return blocks() * double(kHop) / dspbench::kRate; }
    int frames;
    std::vector<float> left, right;
};

/// The real-time factor of `seconds` spent on the blocks' calls over the
/// run's iterations of `audioSeconds` each (the floors' timings left out).
void setRealtimeFactor(benchmark::State& state, double audioSeconds, double seconds) {
    state.counters["realtime_factor"] =
        seconds > 0.0 ? audioSeconds * static_cast<double>(state.iterations()) / seconds : 0.0;
}

/// Each block call's seconds, for the median call: on a loaded machine it
/// moves less than the sum, which takes in every call the scheduler cut into.
struct CallTimes {
    explicit CallTimes(std::size_t calls) { seconds.reserve(calls); }
    /// Times `f`, keeps the time and returns it.
    template <class F> double time(F&& f) {
        seconds.push_back(dspbench::seconds(f));
        return seconds.back();
    }
    /// Sets the counter "call_median_us".
    void setMedian(benchmark::State& state) {
        if (seconds.empty())
            return;
        std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
        state.counters["call_median_us"] = 1e6 * seconds[seconds.size() / 2];
    }
    std::vector<double> seconds;
};

/// Cuts block `b` of `p` into planar (analysis-windowed, as the framework does).
void cutPlanar(const Programme& p, const float* window, int b, float* planar) {
    const float* l = p.left.data() + b * kHop;
    const float* r = p.right.data() + b * kHop;
    for (int i = 0; i < kLength; ++i) {
        planar[i] = window[i] * l[i];
        planar[kPlane + i] = window[i] * r[i];
    }
}

void cutInterleaved(const Programme& p, const float* window, int b, float* interleaved) {
    const float* l = p.left.data() + b * kHop;
    const float* r = p.right.data() + b * kHop;
    for (int i = 0; i < kLength; ++i) {
        interleaved[2 * i] = window[i] * l[i];
        interleaved[2 * i + 1] = window[i] * r[i];
    }
}

void BM_SinglebandAgainstSoxCompand(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor()); // as the processor starts
    const Programme p(60);
    const dspbench::SoxCompand sox(p.left, p.right, p.frames);
    if (!sox.error.empty()) {
        state.SkipWithError(sox.error.c_str());
        return;
    }
    testsupport::ThreadFrame t;
    t.useRealWindows(12, kLength, kOverlap, 48000.0f);
    const OverlapWindows& w = *t.windows;
    SinglebandSettings settings;
    auto block = std::make_unique<Singleband>(&settings);
    dspbench::Floats interleaved(2 * kLength);
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state) {
        ours += dspbench::seconds([&] {
            for (int b = 0; b < p.blocks(); ++b) {
                cutInterleaved(p, w.analysis(), b, interleaved.p);
                block->process(kOverlap, false, w.synthesis(), w.regularisedInverseWindow(),
                               w.heavyOverlapWindow(), interleaved.p, kLength);
                benchmark::DoNotOptimize(interleaved.p[kHop]);
            }
        });
        theirs += sox.run();
    }
    setRealtimeFactor(state, p.audioSeconds(), ours);
    state.counters["cost_vs_sox"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(BM_SinglebandAgainstSoxCompand)->Unit(benchmark::kMillisecond)->Iterations(3);

/// Seconds of `count` sorts of `values` floats (fresh copies of one bin's
/// history each time, as the analysis sorts them).
double sortSeconds(int count, int values) {
    std::vector<float> source = dspbench::noise(static_cast<std::size_t>(values), 1000.0f);
    std::vector<float> v(values), s(values);
    return dspbench::seconds([&] {
        for (int k = 0; k < count; ++k) {
            std::copy(source.begin(), source.end(), v.begin());
            mergeSortFloats(v.data(), s.data(), 0, values - 1);
            benchmark::DoNotOptimize(v[values / 2]);
        }
    });
}

void BM_Pnr(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor()); // as the processor starts
    const bool learning = state.range(0) != 0;
    const Programme p(learning ? 10 : 30);
    testsupport::ThreadFrame t;
    t.useRealWindows(12, kLength, kOverlap, 48000.0f);
    auto shared = std::make_unique<PnrSharedState>();
    shared->continuousLearning = learning;
    shared->learningTime = 5.0f; // 78 frames of history at this hop
    auto block = std::make_unique<Pnr>(shared.get(), false);
    if (!learning) {
        // A profile of the hum alone, trained once outside the timing.
        shared->training = 1;
        dspbench::Floats planar(2 * kPlane), spectrum(kLength + 8);
        std::vector<float> l(kLength), r(kLength);
        for (int b = 0; shared->training.load() && b < 2100; ++b) {
            for (int i = 0; i < kLength; ++i) {
                const float hum = 800.0f * std::sin(6.2831853f * 50.0f * (b * kHop + i) / 48000.0f);
                planar.p[i] = planar.p[kPlane + i] = t.windows->analysis()[i] * hum;
            }
            block->process(t.buffers, t.frame, spectrum.p, planar.p, 2, false, 1);
        }
    }
    dspbench::Floats planar(2 * kPlane), spectrum(kLength + 8);
    const platform::FftSpec* spec = platform::fftSpec(12);
    dspbench::Floats fftIn(kLength + 2), fftOut(kLength + 2);
    std::copy(p.left.begin(), p.left.begin() + kLength, fftIn.p);
    // The analyses the timed runs made, by the number of frames they sort:
    // one follows a change of the history's count and, while learning, every
    // collected frame once the history is full (the block then moves one
    // value out of and one into each kept row; the floor counts the sort
    // that the analysis stands for).
    std::vector<int> analysesOf(Pnr::kHistoryFrames + 1, 0);
    fftcount::Tally ran;
    CallTimes calls(static_cast<std::size_t>(p.blocks()) * 2);
    double ours = 0.0, pairFloor = 0.0;
    for (auto _ : state) {
        const fftcount::Window window;
        for (int b = 0; b < p.blocks(); ++b) {
            cutPlanar(p, t.windows->analysis(), b, planar.p);
            const int analysedBefore = block->lastAnalysedCount;
            ours += calls.time(
                [&] { block->process(t.buffers, t.frame, spectrum.p, planar.p, 2, false, 1); });
            const bool analysed = block->lastAnalysedCount != analysedBefore ||
                                  (learning && block->historyCount == block->historyLength);
            if (analysed && block->lastAnalysedCount > 0)
                ++analysesOf[block->lastAnalysedCount];
            benchmark::DoNotOptimize(planar.p[kHop]);
        }
        ran.add(window.ran());
        // The older unit: one transform pair per channel and block, learning
        // adding the collection's forward transform as a pair.
        pairFloor += dspbench::fftFloorSeconds(spec, fftIn.p, fftOut.p, t.buffers.work,
                                               (learning ? 4 : 2) * p.blocks());
    }
    double sorts = 0.0;
    for (int values = 1; values <= Pnr::kHistoryFrames; ++values)
        if (analysesOf[values] > 0)
            sorts += sortSeconds(analysesOf[values] * 2 * (kLength / 2 + 1), values);
    const fftcount::Floors floors = fftcount::floorsOf(ran);
    setRealtimeFactor(state, p.audioSeconds(), ours);
    state.counters["cost_vs_pair_floor"] = pairFloor > 0.0 ? ours / pairFloor : 0.0;
    state.counters["kind_floor_ratio"] =
        floors.byKind + sorts > 0.0 ? ours / (floors.byKind + sorts) : 0.0;
    state.counters["transforms_per_block"] =
        static_cast<double>(ran.total()) / (static_cast<double>(state.iterations()) * p.blocks());
    calls.setMedian(state);
    state.counters["sorts_share_of_floor"] =
        floors.byKind + sorts > 0.0 ? sorts / (floors.byKind + sorts) : 0.0;
}
BENCHMARK(BM_Pnr)->ArgName("continuous_learning")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SmartDeesser(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor()); // as the processor starts
    const dspbench::ProcessingFloatMode floatMode;
    const Programme p(30);
    testsupport::ThreadFrame t;
    t.useRealWindows(12, kLength, kOverlap, 48000.0f);
    EmphasisSettings emphasisSettings;
    auto deEmphasis = std::make_unique<Emphasis<false, false>>(&emphasisSettings);
    deEmphasis->preEmphasis = 0;
    DeesserSlopeSettings slope;
    auto block = std::make_unique<SmartDeesser>(&slope);
    block->limit = 6000.0f;
    dspbench::Floats interleaved(2 * kLength), work(2 * kLength + 8);
    const platform::FftSpec* spec = platform::fftSpec(12);
    dspbench::Floats fftIn(kLength + 2), fftOut(kLength + 2);
    std::copy(p.left.begin(), p.left.begin() + kLength, fftIn.p);
    // The block's other required work: its two gain engines, each a pass of
    // the time-domain AGC over the whole block. Timed alone on the engines
    // of a second de-esser, so the block's own state is left alone.
    auto engines = std::make_unique<SmartDeesser>(&slope);
    for (Agc* agc : {engines->deemphasisAgc, engines->fullAgc})
        agc->levelScale[0] = agc->levelScale[1] =
            std::max(block->limit / (block->drive + 1.0f), 1000.0f);
    dspbench::Floats gained(2 * kLength);
    double ours = 0.0, floor = 0.0, agcs = 0.0;
    fftcount::Tally ran, enginesRan;
    CallTimes calls(static_cast<std::size_t>(p.blocks()) * 3);
    for (auto _ : state) {
        const fftcount::Window window;
        for (int b = 0; b < p.blocks(); ++b) {
            cutInterleaved(p, t.windows->analysis(), b, interleaved.p);
            ours += calls.time([&] {
                block->process(t.buffers, t.frame, work.p, interleaved.p, deEmphasis.get());
            });
            benchmark::DoNotOptimize(interleaved.p[kHop]);
        }
        ran.add(window.ran());
        state.PauseTiming(); // the floors stay out of the real-time factor
        floor += dspbench::fftFloorSeconds(spec, fftIn.p, fftOut.p, t.buffers.work, 2 * p.blocks());
        const fftcount::Window enginesWindow;
        for (int b = 0; b < p.blocks(); ++b) {
            cutInterleaved(p, t.windows->analysis(), b, interleaved.p);
            agcs += dspbench::seconds([&] {
                for (Agc* agc : {engines->deemphasisAgc, engines->fullAgc})
                    agc->process(t.buffers, t.frame, interleaved.p, interleaved.p, gained.p,
                                 kLength, false, 0.0f);
                benchmark::DoNotOptimize(gained.p[kHop]);
            });
        }
        enginesRan.add(enginesWindow.ran());
        state.ResumeTiming();
    }
    setRealtimeFactor(state, p.audioSeconds(), ours);
    // Against the emphasis transforms alone the goal cannot be met: the two
    // engines cost more than the transforms. The second ratio counts them.
    state.counters["cost_vs_fft_floor"] = floor > 0.0 ? ours / floor : 0.0;
    state.counters["cost_vs_fft_and_engines"] = floor + agcs > 0.0 ? ours / (floor + agcs) : 0.0;
    // The same with the transforms the runs made beyond their engines', each
    // kind timed on its own (the de-emphasis runs its forwards in place,
    // which cost more than the pair above).
    const fftcount::Tally emphasisRan = ran.since(enginesRan);
    const double kindFloor = fftcount::floorsOf(emphasisRan).byKind;
    state.counters["transforms_per_block"] =
        static_cast<double>(emphasisRan.total()) /
        (static_cast<double>(state.iterations()) * p.blocks());
    state.counters["kind_floor_ratio"] = kindFloor > 0.0 ? ours / kindFloor : 0.0;
    state.counters["kind_cost_vs_fft_and_engines"] =
        kindFloor + agcs > 0.0 ? ours / (kindFloor + agcs) : 0.0;
    calls.setMedian(state);
}
BENCHMARK(BM_SmartDeesser)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VoiceDetection(benchmark::State& state) {
    initialiseVectorPaths(probeProcessor()); // as the processor starts
    const Programme p(30);
    testsupport::ThreadFrame t;
    t.useRealWindows(12, kLength, kOverlap, 48000.0f);
    VoiceDetectionSettings settings;
    settings.enabled = true;
    auto block = std::make_unique<VoiceDetection>(&settings);
    dspbench::Floats planar(2 * kPlane);
    const platform::FftSpec* spec = platform::fftSpec(11);
    dspbench::Floats fftIn(2048 + 2), fftOut(2048 + 2);
    std::copy(p.left.begin(), p.left.begin() + 2048, fftIn.p);
    double ours = 0.0, floor = 0.0;
    fftcount::Tally ran;
    CallTimes calls(static_cast<std::size_t>(p.blocks()) * 3);
    const int steps = p.blocks() * kHop / VoiceDetection::kStep;
    for (auto _ : state) {
        const fftcount::Window window;
        for (int b = 0; b < p.blocks(); ++b) {
            cutPlanar(p, t.windows->analysis(), b, planar.p);
            ours += calls.time([&] { block->process(t.buffers, t.frame, planar.p, 2); });
            benchmark::DoNotOptimize(block->voiceValue);
        }
        ran.add(window.ran());
        // Forward transforms only: the floor pair counts two, so half as many.
        floor += 0.5 * dspbench::fftFloorSeconds(spec, fftIn.p, fftOut.p, t.buffers.work, 2 * steps);
    }
    setRealtimeFactor(state, p.audioSeconds(), ours);
    state.counters["cost_vs_fft_floor"] = floor > 0.0 ? ours / floor : 0.0;
    state.counters["forwards_per_step"] =
        steps > 0 ? static_cast<double>(ran.ofOrder(11)) / (state.iterations() * steps) : 0.0;
    fftcount::setKindFloorRatio(state, ran, ours);
    calls.setMedian(state);
}
BENCHMARK(BM_VoiceDetection)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
