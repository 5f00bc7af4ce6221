#include "dsp/Pnr.h"

#include "dsp/MergeSortFloats.h"
#include "dsp/VectorPaths.h"

#include "support/AllocationCounter.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kN = 4096;
constexpr int kOverlap = 1024;
constexpr int kHop = kN - kOverlap;
constexpr float kRate = 48000.0f;
constexpr float kTwoPi = 6.2831853f;
constexpr int kPlane = Audio::kPlaneFloats;

/// Hum: 50 Hz and its harmonics up to 450 Hz, falling by 3 dB per harmonic
/// (one period of 960 samples at 48 kHz, tabled).
float hum(int n) {
    static const std::vector<float> period = [] {
        std::vector<float> t(960);
        for (int i = 0; i < 960; ++i)
            for (int h = 1; h <= 9; ++h)
                t[i] += 1500.0f * std::pow(0.7071f, h - 1) * std::sin(kTwoPi * 50.0f * h * i / kRate + h);
        return t;
    }();
    return period[n % 960];
}

/// A speech-like programme: a voiced band of partials of a 140 Hz voice
/// (from 700 Hz up to 3 kHz, clear of the hum's harmonics) with a syllable
/// envelope, plus noise bursts.
struct Programme {
    std::mt19937 rng{7};
    std::normal_distribution<float> noise{0.0f, 1.0f};
    float sample(int n) {
        const float syllable = 0.55f + 0.45f * std::sin(kTwoPi * 4.0f * n / kRate);
        float v = 0.0f;
        for (int h = 5; h <= 21; ++h) v += 900.0f / h * 5.0f * std::sin(kTwoPi * 140.0f * h * n / kRate);
        return syllable * v + 200.0f * noise(rng);
    }
};

class PnrTest : public ::testing::Test {
protected:
    void SetUp() override {
        tf.useRealWindows(12, kN, kOverlap, kRate);
        planes.assign(2 * kPlane, 0.0f);
        spectrum.assign(kN + 8, 0.0f);
    }

    /// Cuts the frame starting at stream position `start` from `signal`
    /// (analysis-windowed, as the framework hands frames to the chain) into
    /// both planes.
    template <typename F> void cut(int start, F&& signal) {
        const float* a = tf.windows->analysis();
        for (int i = 0; i < kN; ++i) {
            const float v = a[i] * signal(start + i);
            planes[i] = v;
            planes[kPlane + i] = v;
        }
    }

    void run(Pnr& block) {
        block.process(tf.buffers, tf.frame, spectrum.data(), planes.data(), 2, false, 1);
    }

    /// Magnitude of the bin nearest `hz` (with its two neighbours, for the
    /// window's main lobe) of plane 0.
    float binLevel(const std::vector<float>& plane, float hz) {
        std::vector<float> s(kN + 2);
        platform::fftForward(platform::fftSpec(12), plane.data(), s.data(), tf.buffers.work);
        const int k = static_cast<int>(std::lround(hz * kN / kRate));
        float e = 0.0f;
        for (int j = k - 1; j <= k + 1; ++j) e += s[2 * j] * s[2 * j] + s[2 * j + 1] * s[2 * j + 1];
        return std::sqrt(e);
    }
    /// Energy of plane 0 from `lowHz` to `highHz`.
    float bandLevel(const std::vector<float>& plane, float lowHz, float highHz) {
        std::vector<float> s(kN + 2);
        platform::fftForward(platform::fftSpec(12), plane.data(), s.data(), tf.buffers.work);
        double e = 0.0;
        for (int k = static_cast<int>(lowHz * kN / kRate); k <= static_cast<int>(highHz * kN / kRate); ++k)
            e += double(s[2 * k]) * s[2 * k] + double(s[2 * k + 1]) * s[2 * k + 1];
        return static_cast<float>(std::sqrt(e));
    }

    /// Trains `block` on 2,047 frames of hum over room noise.
    void train(Pnr& block) {
        std::mt19937 rng(3);
        std::normal_distribution<float> room(0.0f, 30.0f);
        state.training = 1;
        for (int k = 0; state.training && k < 2100; ++k) {
            cut(k * kHop, [&](int n) { return hum(n) + room(rng); });
            run(block);
        }
    }

    testsupport::ThreadFrame tf;
    PnrSharedState state;
    std::vector<float> planes;
    std::vector<float> spectrum;
};

TEST_F(PnrTest, WithoutAProfileTheAudioIsUntouched) {
    Pnr block(&state, false);
    Programme p;
    cut(0, [&](int n) { return p.sample(n); });
    const std::vector<float> in = planes;
    run(block);
    EXPECT_EQ(planes, in);
    EXPECT_FALSE(state.filterUsable(0));
}

TEST_F(PnrTest, TrainedOnHumItLowersTheHarmonicsAndKeepsTheProgramme) {
    auto block = std::make_unique<Pnr>(&state, false);
    train(*block);
    // Slot 0 ends the training itself after 2,047 frames and filters at once.
    EXPECT_EQ(state.training.load(), 0);
    EXPECT_EQ(block->historyCount, 2047);
    EXPECT_TRUE(state.filterUsable(0));

    Programme p;
    std::mt19937 rng(5);
    std::normal_distribution<float> room(0.0f, 30.0f);
    std::vector<double> humIn(10, 0.0), humOut(10, 0.0);
    double speechIn = 0.0, speechOut = 0.0;
    for (int k = 0; k < 40; ++k) {
        cut((3000 + k) * kHop, [&](int n) { return hum(n) + p.sample(n) + room(rng); });
        const std::vector<float> in(planes.begin(), planes.begin() + kN);
        run(*block);
        const std::vector<float> out(planes.begin(), planes.begin() + kN);
        for (int h = 1; h <= 9; ++h) {
            humIn[h] += binLevel(in, 50.0f * h);
            humOut[h] += binLevel(out, 50.0f * h);
        }
        speechIn += bandLevel(in, 700.0f, 3000.0f);
        speechOut += bandLevel(out, 700.0f, 3000.0f);
    }
    for (int h = 1; h <= 9; ++h) {
        const double db = 20.0 * std::log10(humOut[h] / humIn[h]);
        std::printf("harmonic %d (%d Hz): %.1f dB\n", h, 50 * h, db);
        EXPECT_LT(db, -10.0) << h;
    }
    const double speechDb = 20.0 * std::log10(speechOut / speechIn);
    std::printf("speech band: %.2f dB\n", speechDb);
    EXPECT_NEAR(speechDb, 0.0, 2.0);
}

TEST_F(PnrTest, TheDisplayRingHoldsTheSpectraBeforeAndAfterFiltering) {
    Pnr block(&state, false);
    train(block);
    ASSERT_TRUE(state.filterUsable(0));
    Programme p;
    cut(0, [&](int n) { return hum(n) + p.sample(n); });
    const std::vector<float> in = planes;
    run(block);
    // The column just written is the one after the published one.
    const int column = (block.displayRing->published.load() + 1) % SpectrumHistoryRing::kColumns;
    ASSERT_EQ(column, block.displayRing->column.load());
    SpectrumHistoryRecord before, after;
    std::vector<float> s(kN + 2);
    platform::fftForward(platform::fftSpec(12), in.data(), s.data(), tf.buffers.work);
    const float peakBefore = magnitudeSpectrumGrouped(s.data(), before, kN / 2);
    platform::fftForward(platform::fftSpec(12), planes.data(), s.data(), tf.buffers.work);
    const float peakAfter = magnitudeSpectrumGrouped(s.data(), after, kN / 2);
    const SpectrumHistoryRecord& shownBefore = block.displayRing->before[0][column];
    const SpectrumHistoryRecord& shownAfter = block.displayRing->after[0][column];
    ASSERT_EQ(shownBefore.values[SpectrumHistoryRecord::kCountIndex], 512.0f);
    ASSERT_EQ(shownAfter.values[SpectrumHistoryRecord::kCountIndex], 512.0f);
    for (int k = 0; k <= 512; ++k) {
        EXPECT_NEAR(shownBefore.values[k], before.values[k], 1e-3f * peakBefore + 1e-3f) << k;
        EXPECT_NEAR(shownAfter.values[k], after.values[k], 1e-3f * peakAfter + 1e-3f) << k;
    }
    EXPECT_NEAR(block.displayRing->peak[0][column], std::max(peakBefore, peakAfter),
                1e-3f * peakBefore);
}

TEST_F(PnrTest, TheGainFollowsTheProfileCurves) {
    // A flat profile: minimum = average = M, sigma 0, all multipliers 1. A
    // bin-centred tone of magnitude r × M keeps (r − 1) / r of itself.
    constexpr float kM = 1000.0f;
    struct Case {
        float ratio;
        float expectedGain;
    };
    for (const Case c : {Case{1.0f, 0.0f}, Case{3.0f, 2.0f / 3.0f}, Case{0.5f, 0.0f}}) {
        SCOPED_TRACE(c.ratio);
        PnrSharedState s;
        Pnr block(&s, false);
        std::vector<float> curve(PnrProfileSlot::kBins, kM), zero(PnrProfileSlot::kBins, 0.0f);
        const float* m[2] = {curve.data(), curve.data()};
        const float* z[2] = {zero.data(), zero.data()};
        ASSERT_TRUE(s.stageProfile(0, kN, kOverlap, 2, 48000, m, m, z, kN / 2 + 1));
        // Bin 100 carries magnitude A·N/2.
        const float amplitude = c.ratio * kM * 2.0f / kN;
        for (int i = 0; i < kN; ++i)
            planes[i] = planes[kPlane + i] = amplitude * std::cos(kTwoPi * 100.0f * i / kN);
        const std::vector<float> in = planes;
        block.process(tf.buffers, tf.frame, spectrum.data(), planes.data(), 2, false, 0);
        for (int i = 0; i < kN; i += 97)
            ASSERT_NEAR(planes[i], c.expectedGain * in[i], 1e-3f * amplitude + 1e-6f) << i;
    }
    // A silent bin stays silent.
    Pnr block(&state, false);
    std::vector<float> curve(PnrProfileSlot::kBins, 0.0f);
    const float* z[2] = {curve.data(), curve.data()};
    ASSERT_TRUE(state.stageProfile(0, kN, kOverlap, 2, 0, z, z, z, kN / 2 + 1));
    std::fill(planes.begin(), planes.end(), 0.0f);
    run(block);
    for (int i = 0; i < kN; ++i) ASSERT_EQ(planes[i], 0.0f);
}

TEST_F(PnrTest, AStagedProfileFiltersAtOnceAndClearingDiscardsIt) {
    Pnr trained(&state, false);
    train(trained);
    Programme p;
    cut(5000 * kHop, [&](int n) { return hum(n) + p.sample(n); });
    const std::vector<float> input = planes;
    run(trained);
    const std::vector<float> expected = planes;

    // A second role's block gets the trained profile as the settings file
    // would hand it over: it filters the same frame alike, without analysing.
    PnrSharedState loaded;
    Pnr fresh(&loaded, false);
    PnrProfileSlot saved;
    state.copyProfile(0, saved);
    const float* mins[2] = {saved.minimum[0], saved.minimum[1]};
    const float* avgs[2] = {saved.average[0], saved.average[1]};
    const float* sigs[2] = {saved.sigma[0], saved.sigma[1]};
    ASSERT_TRUE(loaded.stageProfile(0, saved.length, saved.overlap, saved.channels,
                                    saved.sampleRate, mins, avgs, sigs, kN / 2 + 1));
    planes = input;
    run(fresh);
    EXPECT_EQ(fresh.historyCount, 0);
    EXPECT_TRUE(loaded.filterUsable(0));
    for (int i = 0; i < kN; ++i) ASSERT_NEAR(planes[i], expected[i], 1e-2f) << i;

    // "Clear training data": the next block drops the profile and passes.
    loaded.clearTraining();
    planes = input;
    run(fresh);
    EXPECT_EQ(planes, input);
    EXPECT_EQ(loaded.slots[0].length, 0);
    EXPECT_FALSE(loaded.filterUsable(0));
}

TEST_F(PnrTest, AProfileFitsOnlyItsGeometry) {
    std::vector<float> curve(PnrProfileSlot::kBins, 1e4f);
    const float* m[2] = {curve.data(), curve.data()};
    struct Case {
        int length, overlap, channels, rate;
        float frameRate;
        bool fits;
    };
    for (const Case c : {Case{kN, kOverlap, 2, 48000, 48000.3f, true},
                         Case{kN, kOverlap, 2, 0, 44100.0f, true},
                         Case{kN, kOverlap, 2, 44100, 48000.0f, false},
                         Case{kN, 2048, 2, 48000, 48000.0f, false},
                         Case{kN, kOverlap, 1, 48000, 48000.0f, false}}) {
        SCOPED_TRACE(testing::Message() << c.overlap << " " << c.channels << " " << c.rate << " "
                                        << c.frameRate);
        PnrSharedState s;
        Pnr block(&s, false);
        ASSERT_TRUE(s.stageProfile(0, c.length, c.overlap, c.channels, c.rate, m, m, m, kN / 2 + 1));
        tf.frame.sampleRate = c.frameRate;
        Programme p;
        cut(0, [&](int n) { return p.sample(n); });
        const std::vector<float> in = planes;
        run(block);
        EXPECT_EQ(planes != in, c.fits);
        EXPECT_EQ(s.filterUsable(0), c.fits);
    }
}

TEST_F(PnrTest, ContinuousLearningCoversItsTimeAndCollectsWithoutAllocating) {
    struct Case {
        float seconds;
        int frames;
    };
    for (const Case c : {Case{10.0f, 234}, Case{3600.0f, 2048}}) {
        SCOPED_TRACE(c.seconds);
        tf.useRealWindows(12, kN, 2048, kRate); // hop 2,048
        PnrSharedState s;
        s.continuousLearning = true;
        s.learningTime = c.seconds;
        Pnr block(&s, false);
        Programme p;
        cut(0, [&](int n) { return hum(n) + p.sample(n); });
        const std::size_t allocations = testsupport::allocationsIn([&] { run(block); });
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(block.historyLength, c.frames);
        // Learning analyses after every collected frame and filters throughout.
        EXPECT_EQ(block.lastAnalysedCount, 1);
        EXPECT_TRUE(s.filterUsable(0));
    }
}

TEST_F(PnrTest, ContinuousLearningFollowsTheInputOnceItsHistoryIsFull) {
    // Eight frames of history: a block that has learnt the hum for a while
    // and then hears a whine instead must end with the profile a new block
    // derives from the last eight frames alone, bit for bit (its kept rows
    // lose each overwritten frame and gain its successor).
    tf.useRealWindows(12, kN, 2048, kRate); // hop 2,048
    constexpr int kFrames = 8;
    constexpr int kHopHere = 2048;
    auto noise = [](int n) { // deterministic, so both blocks hear the same
        std::uint32_t x = static_cast<std::uint32_t>(n) * 2654435761u;
        x ^= x >> 15;
        return static_cast<float>(x % 2001u) - 1000.0f;
    };
    auto whine = [](int n) { return 2000.0f * std::sin(kTwoPi * 1234.0f * n / kRate); };
    auto signal = [&](int frameIndex) {
        return [&, frameIndex](int n) {
            return (frameIndex < 3 * kFrames ? hum(n) : whine(n)) + 0.05f * noise(n);
        };
    };
    auto make = [](PnrSharedState& s) {
        s.continuousLearning = true;
        s.learningTime = 0.35f; // 8.2 hops of 2,048 at 48 kHz
        return std::make_unique<Pnr>(&s, false);
    };
    auto learnt = std::make_unique<PnrSharedState>(), fresh = std::make_unique<PnrSharedState>();
    auto learner = make(*learnt), newcomer = make(*fresh);
    constexpr int kTotal = 5 * kFrames + 3; // the ring has wrapped more than once
    for (int k = 0; k < kTotal; ++k) {
        cut(k * kHopHere, signal(k));
        run(*learner);
        if (k >= kTotal - kFrames) {
            cut(k * kHopHere, signal(k));
            run(*newcomer);
        }
    }
    ASSERT_EQ(learner->historyLength, kFrames);
    ASSERT_EQ(learner->historyCount, kFrames);
    const PnrProfileSlot& a = learnt->slots[0];
    const PnrProfileSlot& b = fresh->slots[0];
    const int bins = kN / 2 + 1;
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(std::memcmp(a.minimum[c], b.minimum[c], sizeof(float) * bins), 0) << c;
        EXPECT_EQ(std::memcmp(a.average[c], b.average[c], sizeof(float) * bins), 0) << c;
        EXPECT_EQ(std::memcmp(a.sigma[c], b.sigma[c], sizeof(float) * bins), 0) << c;
    }
    // The profile now holds the whine and no longer the hum.
    const int whineBin = static_cast<int>(std::lround(1234.0f * kN / kRate));
    const int humBin = static_cast<int>(std::lround(50.0f * kN / kRate));
    EXPECT_GT(a.minimum[0][whineBin], 100.0f * a.minimum[0][humBin]);
}

TEST_F(PnrTest, ANonFiniteMagnitudeIsCountedNotLearnt) {
    Pnr block(&state, false);
    state.continuousLearning = true;
    cut(0, [](int n) { return hum(n); });
    planes[17] = std::numeric_limits<float>::quiet_NaN();
    run(block);
    EXPECT_GT(block.nonFiniteMagnitudes.load(), 0u);
    for (int k = 0; k <= kN / 2; ++k) {
        ASSERT_TRUE(std::isfinite(state.slots[0].average[0][k])) << k;
        ASSERT_TRUE(std::isfinite(state.slots[0].minimum[0][k])) << k;
    }
}

TEST_F(PnrTest, TrimmingEverythingClearsTheProfileInsteadOfDerivingOne) {
    state.ignoreLowest = 0.6f;
    state.ignoreHighest = 0.5f;
    state.continuousLearning = true;
    Pnr block(&state, false);
    cut(0, [](int n) { return hum(n); });
    const std::vector<float> in = planes;
    run(block);
    EXPECT_EQ(state.slots[0].length, 0);
    EXPECT_EQ(state.ready.load(), 0);
    EXPECT_EQ(planes, in);
}

/// True when `a` and `b` hold the same bits.
bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/// Checks slot 0 of `s` against the profile of `block`'s history derived
/// from scratch: each bin's values of the valid frames among the counted ones
/// sorted by the merge sort, the minimum at its position among them, mean and
/// spread over the kept range (which ends at the last valid value).
void expectProfileOfSortedHistory(const Pnr& block, const PnrSharedState& s, int channels) {
    const int count = block.historyCount;
    int valid = 0;
    for (int j = 0; j < count; ++j) valid += block.frameValid[j] ? 1 : 0;
    const int lo = static_cast<int>(s.ignoreLowest * count + 0.5f);
    const int hi = std::min(static_cast<int>((1.0f - s.ignoreHighest) * count + 0.5f), valid);
    ASSERT_LT(lo, hi);
    const int median = static_cast<int>(std::clamp(s.minMedianPosition, 0.0f, 1.0f) *
                                            std::max(valid - 1, 0) +
                                        0.5f);
    const float scale = 1.0f / static_cast<float>(hi - lo);
    std::vector<float> v, scratch(Pnr::kHistoryFrames);
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k <= kN / 2; ++k) {
            v.clear();
            for (int j = 0; j < count; ++j)
                if (block.frameValid[j]) v.push_back(block.historyFrame(j, c)[k]);
            mergeSortFloats(v.data(), scratch.data(), 0, valid - 1);
            float sum = 0.0f, spread = 0.0f;
            for (int j = lo; j < hi; ++j) sum += v[j];
            const float average = scale * sum;
            for (int j = lo; j < hi; ++j) spread += (average - v[j]) * (average - v[j]);
            ASSERT_TRUE(sameBits(s.slots[0].minimum[c][k], v[median])) << c << " " << k;
            ASSERT_TRUE(sameBits(s.slots[0].average[c][k], average)) << c << " " << k;
            ASSERT_TRUE(sameBits(s.slots[0].sigma[c][k], std::sqrt(scale * spread)))
                << c << " " << k;
        }
    }
}

TEST_F(PnrTest, LearningDerivesEveryProfileFromTheSortedHistoryOfItsFrames) {
    // Learning keeps each bin's history sorted between analyses; whatever
    // the history went through, the profile is the one a full sort gives.
    // Learning times of 0.52, 0.2 and 0.66 s hold 8, 3 and 10 frames.
    struct Phase {
        int blocks;
        float learningTime;
        bool restart;
    };
    const Phase phases[] = {{12, 0.52f, false}, {3, 0.2f, false}, {12, 0.66f, false},
                            {4, 0.66f, true},   {2, 0.52f, false}};
    for (const int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        PnrSharedState s;
        s.continuousLearning = true;
        Pnr block(&s, false);
        Programme p;
        int at = 0, analyses = 0;
        for (const Phase& phase : phases) {
            s.learningTime = phase.learningTime;
            if (phase.restart) s.clearTraining();
            for (int b = 0; b < phase.blocks; ++b, ++at) {
                // Every fifth block is silent: its bins tie at zero.
                if (at % 5 == 3) {
                    std::fill(planes.begin(), planes.end(), 0.0f);
                } else {
                    cut(at * kHop, [&](int n) { return hum(n) + p.sample(n); });
                }
                const int before = block.lastAnalysedCount;
                block.process(tf.buffers, tf.frame, spectrum.data(), planes.data(), channels,
                              at % 2 == 1, 0);
                if (block.lastAnalysedCount != before) {
                    ++analyses;
                    expectProfileOfSortedHistory(block, s, channels);
                    if (HasFatalFailure()) return;
                }
            }
        }
        // Analyses: 8 filling, 1 on shrinking to 3, 7 growing to 10, 4 after
        // the restart, 2 at the capacity of 8 (the sorted rows are kept
        // through the fills and sorted again at each other change).
        EXPECT_EQ(analyses, 22);
    }
}

TEST_F(PnrTest, LearningFiltersLikeABlockThatTransformsItsFramesAgain) {
    // While learning the block filters the spectra it collected from; a
    // block given the same profile transforms the frame itself. Outputs
    // and display records agree bit for bit, whatever the channel order.
    struct Case {
        int channels;
        bool reverse;
    };
    for (const Case c : {Case{2, false}, Case{2, true}, Case{1, false}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " " << c.reverse);
        PnrSharedState learning, given;
        learning.continuousLearning = true;
        learning.learningTime = 0.52f;
        Pnr learner(&learning, false), filterer(&given, false);
        Programme p;
        std::vector<float> spectrum2(kN + 8, 0.0f);
        for (int b = 0; b < 12; ++b) {
            cut(b * kHop, [&](int n) { return hum(n) + p.sample(n); });
            std::vector<float> other = planes;
            learner.process(tf.buffers, tf.frame, spectrum.data(), planes.data(), c.channels,
                            c.reverse, 1);
            ASSERT_TRUE(learning.filterUsable(0));
            const PnrProfileSlot& profile = learning.slots[0];
            const float* mins[2] = {profile.minimum[0], profile.minimum[1]};
            const float* avgs[2] = {profile.average[0], profile.average[1]};
            const float* sigs[2] = {profile.sigma[0], profile.sigma[1]};
            ASSERT_TRUE(given.stageProfile(0, profile.length, profile.overlap, profile.channels,
                                           profile.sampleRate, mins, avgs, sigs, kN / 2 + 1));
            filterer.process(tf.buffers, tf.frame, spectrum2.data(), other.data(), c.channels,
                             c.reverse, 1);
            ASSERT_EQ(learner.historyCount, std::min(b + 1, 8));
            ASSERT_EQ(filterer.historyCount, 0); // the given profile is only applied
            for (int ch = 0; ch < c.channels; ++ch) {
                ASSERT_EQ(0, std::memcmp(planes.data() + ch * kPlane, other.data() + ch * kPlane,
                                         sizeof(float) * kN))
                    << "block " << b << " channel " << ch;
                const int column = learner.displayRing->column.load();
                ASSERT_EQ(column, filterer.displayRing->column.load());
                ASSERT_EQ(0, std::memcmp(&learner.displayRing->before[ch][column],
                                         &filterer.displayRing->before[ch][column],
                                         sizeof(SpectrumHistoryRecord)));
                ASSERT_EQ(0, std::memcmp(&learner.displayRing->after[ch][column],
                                         &filterer.displayRing->after[ch][column],
                                         sizeof(SpectrumHistoryRecord)));
            }
        }
    }
}

TEST_F(PnrTest, TheDisplayRecordsAreTheSameOnThePlainAndTheVectorPath) {
    // The grouped display spectra (four bins to a group at 4,096 points)
    // come out alike on both paths, and so do the filtered planes.
    initialiseVectorPaths(true);
    std::vector<float> curve(PnrProfileSlot::kBins), spread(PnrProfileSlot::kBins);
    for (int k = 0; k < PnrProfileSlot::kBins; ++k) {
        curve[k] = 2000.0f + 1500.0f * std::sin(0.01f * k);
        spread[k] = 0.3f * curve[k];
    }
    const float* m[2] = {curve.data(), curve.data()};
    const float* sg[2] = {spread.data(), spread.data()};
    Programme p;
    cut(0, [&](int n) { return hum(n) + p.sample(n); });
    const std::vector<float> input = planes;
    std::vector<float> out[2];
    std::vector<SpectrumHistoryRecord> records[2];
    std::vector<float> peaks[2];
    for (const bool vector : {false, true}) {
        applyVectorSetting(vector);
        PnrSharedState s;
        Pnr block(&s, false);
        ASSERT_TRUE(s.stageProfile(0, kN, kOverlap, 2, 48000, m, m, sg, kN / 2 + 1));
        planes = input;
        run(block);
        const SpectrumHistoryRing& ring = *block.displayRing;
        const int column = ring.column.load();
        for (int c = 0; c < 2; ++c) {
            records[vector].push_back(ring.before[c][column]);
            records[vector].push_back(ring.after[c][column]);
            peaks[vector].push_back(ring.peak[c][column]);
        }
        out[vector] = planes;
    }
    applyVectorSetting(true);
    EXPECT_NE(out[1], input); // the profile filtered something
    EXPECT_EQ(0, std::memcmp(out[0].data(), out[1].data(), sizeof(float) * out[0].size()));
    for (std::size_t r = 0; r < records[0].size(); ++r) {
        EXPECT_EQ(records[1][r].values[SpectrumHistoryRecord::kCountIndex], 512.0f);
        EXPECT_EQ(0, std::memcmp(&records[0][r], &records[1][r], sizeof(SpectrumHistoryRecord)))
            << r;
    }
    EXPECT_EQ(0, std::memcmp(peaks[0].data(), peaks[1].data(), sizeof(float) * peaks[0].size()));
}

} // namespace
