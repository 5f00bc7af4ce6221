#include "dsp/SmartDeesser.h"

#include "dsp/Emphasis.h"
#include "dsp/VectorPaths.h"

#include "DspTestSupport.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kN = 4096;
constexpr int kOverlap = 1024;
constexpr int kHop = kN - kOverlap;
constexpr float kRate = 48000.0f;
constexpr float kTwoPi = 6.2831853f;

/// Speech with sibilants, tabled for one second: 200 ms vowels (partials of
/// 150 Hz up to 1.5 kHz) and 100 ms sibilants (30 partials over 5 to 10 kHz).
struct Speech {
    std::vector<float> vowel = std::vector<float>(48000), sibilant = std::vector<float>(48000);
    Speech() {
        std::mt19937 rng(21);
        std::uniform_real_distribution<float> band(5000.0f, 10000.0f), phase(0.0f, kTwoPi);
        for (int i = 0; i < 48000; ++i)
            for (int h = 1; h <= 10; ++h) vowel[i] += 3000.0f / h * std::sin(kTwoPi * 150.0f * h * i / kRate);
        for (int p = 0; p < 30; ++p) {
            const float f = std::round(band(rng)), ph = phase(rng);
            for (int i = 0; i < 48000; ++i) sibilant[i] += 1200.0f * std::sin(kTwoPi * f * i / kRate + ph);
        }
    }
    bool isSibilant(int n) const { return n % 14400 >= 9600; }
    float operator()(int n) const {
        return isSibilant(n) ? sibilant[n % 48000] : vowel[n % 48000];
    }
};

class SmartDeesserTest : public ::testing::Test {
protected:
    void SetUp() override {
        tf.useRealWindows(12, kN, kOverlap, kRate);
        emphasisSettings.type = 0; // 50 us
        deEmphasis = std::make_unique<Emphasis<false, false>>(&emphasisSettings);
        deEmphasis->preEmphasis = 0;
        work.assign(2 * kN + 8, 0.0f);
    }

    /// One frame of `signal` from stream position `start` (both channels).
    template <typename F> std::vector<float> frameOf(int start, F&& signal) {
        std::vector<float> x(2 * kN);
        for (int i = 0; i < kN; ++i) x[2 * i] = x[2 * i + 1] = tf.windows->analysis()[i] * signal(start + i);
        return x;
    }

    void run(SmartDeesser& d, std::vector<float>& x) {
        d.process(tf.buffers, tf.frame, work.data(), x.data(), deEmphasis.get());
    }

    testsupport::ThreadFrame tf;
    EmphasisSettings emphasisSettings;
    std::unique_ptr<Emphasis<false, false>> deEmphasis;
    std::vector<float> work;
    DeesserSlopeSettings slope;
};

TEST(SmartDeesserShape, TheHighBandFollowsTheSlope) {
    struct Case {
        float slope, r, f;
    };
    // Default slope 0.25 (t = 0.75): untouched above 0.875, 2r − 0.75 down to
    // 0.75, the ratio itself below; slope 0 scales by r below 1; slope 1
    // leaves the band alone until r falls under a half.
    for (const Case c : {Case{0.25f, 0.9f, 1.0f}, Case{0.25f, 0.8f, 0.85f}, Case{0.25f, 0.5f, 0.5f},
                         Case{0.0f, 0.99f, 0.99f}, Case{0.0f, 1.2f, 1.0f}, Case{1.0f, 0.6f, 1.0f},
                         Case{1.0f, 0.3f, 0.6f}}) {
        EXPECT_NEAR(SmartDeesser::highBandFactor(c.r, c.slope), c.f, 1e-6f) << c.slope << " " << c.r;
    }
}

TEST_F(SmartDeesserTest, QuietPassagesPassUnchanged) {
    SmartDeesser d(&slope);
    d.limit = 20000.0f;
    auto x = frameOf(0, [](int n) { return 0.5f * std::sin(0.3f * n); });
    const auto in = x;
    run(d, x);
    for (int k = 0; k < 2 * kN; ++k) ASSERT_NEAR(x[k], in[k], 1e-6f) << k;
    EXPECT_EQ(d.skippedBlocks.load(), 0u);
}

TEST_F(SmartDeesserTest, SibilantsLoseHighBandEnergyWhileVowelsKeepTheirLevel) {
    const Speech speech;
    SmartDeesser d(&slope);
    d.limit = 1500.0f; // well under the sibilants, which the pre-emphasis lifts most
    double sibIn = 0.0, sibOut = 0.0, vowelIn = 0.0, vowelOut = 0.0;
    for (int k = 0; k < 80; ++k) {
        auto x = frameOf(k * kHop, speech);
        const auto in = x;
        run(d, x);
        if (k < 20) continue; // the engines settle
        // The middle of the frame, where the analysis window is 1.
        for (int i = kOverlap; i < kN - kOverlap; ++i) {
            const double e_in = double(in[2 * i]) * in[2 * i], e_out = double(x[2 * i]) * x[2 * i];
            if (speech.isSibilant(k * kHop + i)) {
                sibIn += e_in;
                sibOut += e_out;
            } else {
                vowelIn += e_in;
                vowelOut += e_out;
            }
        }
    }
    const double sibDb = 10.0 * std::log10(sibOut / sibIn);
    const double vowelDb = 10.0 * std::log10(vowelOut / vowelIn);
    std::printf("sibilants %.2f dB, vowels %.2f dB\n", sibDb, vowelDb);
    EXPECT_LT(sibDb, -2.0);
    EXPECT_NEAR(vowelDb, 0.0, 1.0);
    EXPECT_LT(d.display.gain.get(), 1.0f);
}

// The vector forms give the plain form's samples, smallest factor, engine
// state and meters bit for bit: sibilant speech with runs of values near
// silence (the ratio carried over quiet values, from one to several lanes
// back within a group of lanes and across groups), slopes that put the knee
// above, at and below 0, and a frame length whose values are no multiple of
// four.
TEST_F(SmartDeesserTest, TheVectorRatioStepGivesThePlainResults) {
    struct Case {
        float slope;
        int length;
        bool lowers;     // the steepest slope leaves these ratios at unity
        int quiet = 1;   // the first `quiet` values of every `period` are near silence
        int period = 5;
    };
    const Speech speech;
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    for (const Case c : {Case{0.25f, kN, true}, Case{1.0f, kN, true}, Case{1.5f, kN, false},
                         Case{0.25f, kN - 1, true}, Case{0.25f, kN, true, 3, 11},
                         Case{0.25f, kN, true, 6, 13}, Case{0.25f, kN, true, 7, 9}}) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << " length " << c.length << " quiet "
                                        << c.quiet << " of " << c.period);
        tf.useRealWindows(12, c.length, kOverlap, kRate);
        slope.slope = c.slope;
        // Plain, SSE2 and (where the processor has it) AVX2.
        const int paths = dsptest::Avx2PathScope::available() ? 3 : 2;
        std::vector<float> out[3], state[3];
        float gain[3] = {};
        for (int path = 0; path < paths; ++path) {
            applyVectorSetting(path >= 1);
            const dsptest::Avx2PathScope avx2(path == 2);
            SmartDeesser d(&slope);
            d.limit = 1500.0f;
            for (int k = 0; k < 6; ++k) {
                auto x = frameOf(k * kHop + 9000, speech);
                for (std::size_t i = 0; i < x.size(); ++i)
                    if (static_cast<int>(i % c.period) < c.quiet) x[i] *= 1e-4f;
                run(d, x);
                out[path].insert(out[path].end(), x.begin(), x.end());
            }
            gain[path] = d.display.gain.get();
            // What each engine carries and shows after the blocks.
            for (const Agc* a : {d.deemphasisAgc, d.fullAgc})
                for (const float* v : {a->currentGain, a->combinedGain, a->appliedGain, a->outputLevel,
                                       a->appliedToComputed, a->levelToGain, a->blockLevel})
                    state[path].insert(state[path].end(), v, v + 2);
            for (int ch = 0; ch < 2; ++ch)
                for (const DisplayFloat* m : {&d.display.engine.bandLevel[ch], &d.display.engine.bandGain[ch],
                                              &d.display.engine.displayPeakLevel[ch]})
                    state[path].push_back(m->get());
        }
        for (int path = 1; path < paths; ++path) {
            SCOPED_TRACE(path == 1 ? "SSE2" : "AVX2");
            EXPECT_EQ(out[0], out[path]);
            EXPECT_EQ(gain[0], gain[path]);
            EXPECT_EQ(state[0], state[path]);
            if (c.lowers) {
                EXPECT_LT(gain[path], 1.0f) << "the high band was lowered";
            }
        }
    }
    applyVectorSetting(vectors);
    slope.slope = DeesserSlopeSettings{}.slope;
    tf.useRealWindows(12, kN, kOverlap, kRate);
}

TEST_F(SmartDeesserTest, TheDeesserMeterShowsTheLevelOverTheTargetUntilTheUpdateTakesIt) {
    // The meter reads the engine's band level times 0.01: percent of the
    // target, the largest since the display update last took it.
    SmartDeesser d(&slope);
    d.limit = 2000.0f;
    const auto tone = [](float a) { return [a](int n) { return a * std::sin(0.05f * n); }; };
    const auto meter = [&] {
        return 0.01f * std::max(d.display.engine.bandLevel[0].get(), d.display.engine.bandLevel[1].get());
    };
    for (int k = 0; k < 8; ++k) {
        auto x = frameOf(k * kHop, tone(8000.0f));
        run(d, x);
    }
    const float loud = meter();
    auto quiet = frameOf(8 * kHop, tone(200.0f));
    run(d, quiet);
    EXPECT_EQ(meter(), loud) << "the largest level holds until the update takes it";
    for (DisplayByte& t : d.display.engine.deesserTaken) t.set(1);
    quiet = frameOf(9 * kHop, tone(200.0f));
    run(d, quiet);
    const float after = meter();
    std::printf("meter %.3f on the loud tone, %.3f on the quiet one\n", loud, after);
    EXPECT_GT(loud, 1.0f) << "a tone above the target reads above 1";
    EXPECT_LT(after, 1.0f) << "a tone below the target reads below 1";
    EXPECT_EQ(d.display.engine.deesserTaken[0].get(), 0) << "a new span started";
}

TEST_F(SmartDeesserTest, TheTargetHasAFloorAndAnOffLimitSkipsTheBlock) {
    struct Case {
        float limit, drive, target;
        bool skipped;
    };
    for (const Case c : {Case{50000.0f, 1.0f, 25000.0f, false}, Case{1500.0f, 1.0f, 1000.0f, false},
                         Case{199998.0f, 0.0f, -1.0f, true}}) {
        SCOPED_TRACE(c.limit);
        SmartDeesser d(&slope);
        d.limit = c.limit;
        d.drive = c.drive;
        auto x = frameOf(0, [](int n) { return 20000.0f * std::sin(0.9f * n); });
        const auto in = x;
        run(d, x);
        EXPECT_EQ(d.skippedBlocks.load(), c.skipped ? 1u : 0u);
        if (c.skipped) {
            EXPECT_EQ(x, in);
        } else {
            EXPECT_EQ(d.fullAgc->levelScale[0], c.target);
            EXPECT_EQ(d.deemphasisAgc->levelScale[1], c.target);
        }
    }
}

TEST_F(SmartDeesserTest, WithoutItsThreeScratchBuffersTheBlockPassesAndCounts) {
    SmartDeesser d(&slope);
    d.limit = 2000.0f;
    std::vector<float*> taken;
    while (float* b = claim_ss(tf.pool)) taken.push_back(b);
    release_ss(tf.pool, taken.back()); // two short of three
    taken.pop_back();
    release_ss(tf.pool, taken.back());
    taken.pop_back();
    auto x = frameOf(0, [](int n) { return 20000.0f * std::sin(0.9f * n); });
    const auto in = x;
    run(d, x);
    EXPECT_EQ(x, in);
    EXPECT_EQ(d.skippedBlocks.load(), 1u);
    for (float* b : taken) release_ss(tf.pool, b);
    // The two buffers it claimed are back in the pool.
    float* a = claim_ss(tf.pool);
    float* b = claim_ss(tf.pool);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
}

} // namespace
