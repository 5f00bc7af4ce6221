// Bass harmonics, classic and Immersive Bass: neutral settings, where the
// harmonics go, the clean-up roles, meters, channel order and missing buffers.
#include "dsp/Virezizudedu.h"
#include "dsp/VectorPaths.h"

#include "DspTestSupport.h"
#include "support/ThreadFrame.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include <xmmintrin.h>

namespace {

constexpr int kN = 4096;
constexpr int kStride = 4224;
constexpr float kRate = 48000.0f;

/// Two planes: a bass tone (and optionally a tone above the bass band) on
/// the left, the same at half level on the right.
std::vector<float> planes(double hz, float amplitude, double highHz = 0.0, float high = 0.0f) {
    std::vector<float> x(2 * kStride, 0.0f);
    for (int i = 0; i < kN; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * hz * i / kRate) +
                         high * std::sin(2.0 * M_PI * highHz * i / kRate);
        x[i] = static_cast<float>(v);
        x[kStride + i] = static_cast<float>(0.5 * v);
    }
    return x;
}

double amplitude(const std::vector<float>& x, double hz, int channel = 0) {
    return testsupport::toneAmplitude(x.data() + channel * kStride, kN, hz, kRate);
}

std::vector<float> added(const std::vector<float>& out, const std::vector<float>& in) {
    std::vector<float> d(out.size());
    for (std::size_t i = 0; i < d.size(); ++i)
        d[i] = out[i] - in[i];
    return d;
}

class VirezizudeduTest : public ::testing::Test {
protected:
    VirezizudeduTest() { t.useRealWindows(12, kN, 1024, kRate); }

    std::unique_ptr<Virezizudedu> make(bool immersive) {
        return std::make_unique<Virezizudedu>(immersive ? 1 : 0, &settings);
    }
    std::vector<float> run(Virezizudedu& v, std::vector<float> x, int role = 3,
                           int channels = 2) {
        reset_ss(t.pool);
        v.process(t.buffers, t.frame, x.data(), channels, &toggle, role);
        return x;
    }

    testsupport::ThreadFrame t;
    VirezizudeduSettings settings;
    std::uint8_t toggle = 0;
};

TEST_F(VirezizudeduTest, NeutralSettingsReturnTheInput) {
    // Classic: softness 0 gives no saturation gain at all. Immersive Bass:
    // strength 0 mixes nothing in and leaves every magnitude as it was.
    struct Case {
        const char* name;
        bool immersive;
        void (*set)(VirezizudeduSettings&);
    };
    const Case cases[] = {
        {"classic softness 0", false, [](VirezizudeduSettings& s) { s.softness = 0.0f; }},
        {"immersive strength 0", true, [](VirezizudeduSettings& s) { s.strength = 0.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = VirezizudeduSettings{};
        c.set(settings);
        auto v = make(c.immersive);
        const std::vector<float> in = planes(45.0, 15000.0f, 1000.0, 3000.0f);
        const std::vector<float> out = run(*v, in);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kN; ++i)
                ASSERT_NEAR(out[ch * kStride + i], in[ch * kStride + i], 0.05f) << ch << " " << i;
    }
}

TEST_F(VirezizudeduTest, SilenceStaysSilentWithMetersAtZero) {
    for (bool immersive : {false, true}) {
        SCOPED_TRACE(immersive);
        auto v = make(immersive);
        const std::vector<float> out = run(*v, std::vector<float>(2 * kStride, 0.0f));
        for (int ch = 0; ch < 2; ++ch) {
            for (int i = 0; i < kN; ++i)
                ASSERT_EQ(out[ch * kStride + i], 0.0f);
            EXPECT_EQ(v->display.valueA[ch].get(), 0.0f);
        }
        if (!immersive) {
            EXPECT_EQ(v->display.valueB[0].get(), 0.0f);
            EXPECT_EQ(v->envelope[0], 1.0f);
            EXPECT_EQ(v->tracker[0], 1.0f);
        }
    }
}

TEST_F(VirezizudeduTest, ImmersiveBassAddsEvenHarmonicsBelowTheOutputLowpass) {
    // A 40 Hz tone: its rectified band carries 80 Hz (kept by the output
    // low-pass at 80 Hz) and 160 Hz (cut by it); no odd harmonic appears.
    settings.strength = 1.0f;
    auto v = make(true);
    const std::vector<float> in = planes(40.0, 12000.0f);
    const std::vector<float> d = added(run(*v, in), in);
    const double second = amplitude(d, 80.0);
    EXPECT_GT(second, 500.0);
    EXPECT_LT(amplitude(d, 120.0), 0.05 * second);
    for (double hz : {160.0, 200.0, 400.0, 1000.0})
        EXPECT_LT(amplitude(d, hz), 1e-3 * second) << hz;
    EXPECT_GT(v->display.valueA[0].get(), 0.0f);
    EXPECT_EQ(v->display.valueB[0].get(), -1.0f);
}

// The vector form of the Immersive Bass mix gives the plain form's output
// and meter bit for bit, with the clean-up on and off; a tone under a
// louder bass and a quiet one reach both ends of the amplification range.
TEST_F(VirezizudeduTest, TheImmersiveMixGivesThePlainFormsResultsInItsVectorForm) {
    settings.strength = 1.0f;
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    for (float cleanup : {0.0f, 1.0f}) {
        settings.cleanupAmount = cleanup;
        std::vector<float> out[2];
        float meter[2] = {};
        for (int path = 0; path < 2; ++path) {
            applyVectorSetting(path == 1);
            auto v = make(true);
            for (int k = 0; k < 3; ++k)
                out[path] = run(*v, planes(40.0 + 7.0 * k, 12000.0f, 90.0, 300.0f * k));
            meter[path] = v->display.valueA[0].get();
        }
        EXPECT_EQ(out[0], out[1]) << "clean-up " << cleanup;
        EXPECT_EQ(meter[0], meter[1]) << "clean-up " << cleanup;
    }
    applyVectorSetting(vectors);
}

// The classic variant's vector forms (its level signal, saturation and
// ramps) give the plain forms' output and meters bit for bit, with a narrow
// and a wide overlap (its two level signals) and a frame length that is no
// multiple of four; a quiet tone and one under a louder bass reach both ends
// of the saturation.
TEST_F(VirezizudeduTest, TheClassicVectorFormsGiveThePlainFormsResults) {
    struct Geometry {
        int length, overlap;
    };
    settings.strength = 1.0f;
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    for (const Geometry g : {Geometry{kN, 1024}, Geometry{kN, 3072}, Geometry{4094, 1023}}) {
        SCOPED_TRACE(testing::Message() << "length " << g.length << " overlap " << g.overlap);
        t.useRealWindows(12, g.length, g.overlap, kRate);
        std::vector<float> in, out[2];
        float meter[2][2] = {};
        for (int path = 0; path < 2; ++path) {
            applyVectorSetting(path == 1);
            auto v = make(false);
            for (int k = 0; k < 3; ++k) {
                in = planes(40.0 + 7.0 * k, k == 1 ? 800.0f : 12000.0f, 90.0, 3000.0f * k);
                out[path] = run(*v, in);
            }
            meter[path][0] = v->display.valueA[0].get();
            meter[path][1] = v->display.valueB[1].get();
        }
        EXPECT_EQ(out[0], out[1]);
        EXPECT_EQ(meter[0][0], meter[1][0]);
        EXPECT_EQ(meter[0][1], meter[1][1]);
        EXPECT_NE(out[1], in) << "the harmonics were added";
    }
    applyVectorSetting(vectors);
    t.useRealWindows(12, kN, 1024, kRate);
}

// The classic saturation's vector form runs the channels side by side and
// splits its threshold recurrence into stretches; over settings that move
// the look-ahead (none, past the frame's end), the knee and the cut-offs, on
// one channel and two, it must leave the output, the meters and the carried
// envelope and tracker exactly as the plain form does, frame after frame.
TEST_F(VirezizudeduTest, TheClassicVectorFormKeepsThePlainResultsOverSettings) {
    struct Case {
        const char* name;
        int channels, length, overlap;
        void (*set)(VirezizudeduSettings&);
    };
    const Case cases[] = {
        {"defaults", 2, kN, 1024, [](VirezizudeduSettings&) {}},
        {"one channel", 1, kN, 1024, [](VirezizudeduSettings&) {}},
        {"one channel, odd length", 1, 4093, 1021, [](VirezizudeduSettings&) {}},
        {"no look-ahead", 2, kN, 1024, [](VirezizudeduSettings& s) { s.lookaheadMs = 0.0f; }},
        {"look-ahead past the frame", 2, 4094, 3070,
         [](VirezizudeduSettings& s) { s.lookaheadMs = 50.0f; }},
        {"hard knee", 2, kN, 1024, [](VirezizudeduSettings& s) { s.softness = 0.3f; }},
        {"soft knee, strong", 2, kN, 2048,
         [](VirezizudeduSettings& s) {
             s.softness = 3.0f;
             s.strength = 2.0f;
         }},
        {"cut-offs high", 2, 4095, 1000,
         [](VirezizudeduSettings& s) {
             s.inputLowpassHz = 400.0f;
             s.outputLowpassHz = 2000.0f;
             s.lookaheadMs = 1.3f;
         }},
    };
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = VirezizudeduSettings{};
        c.set(settings);
        t.useRealWindows(12, c.length, c.overlap, kRate);
        std::vector<float> out[2];
        std::vector<float> state[2];
        for (int path = 0; path < 2; ++path) {
            applyVectorSetting(path == 1);
            auto v = make(false);
            toggle = 0;
            for (int k = 0; k < 4; ++k) {
                // A loud bass, a quiet one, the upper tone alone, then the loud
                // bass again: the follower falls and rises across frames.
                const float level = k == 2 ? 0.0f : k == 1 ? 600.0f : 14000.0f;
                out[path] = run(*v, planes(43.0 + 5.0 * k, level, 95.0, 2500.0f), 3, c.channels);
                for (int ch = 0; ch < 2; ++ch)
                    state[path].insert(state[path].end(),
                                       {v->envelope[ch], v->tracker[ch],
                                        v->display.valueA[ch].get(), v->display.valueB[ch].get()});
            }
        }
        EXPECT_EQ(0, std::memcmp(out[0].data(), out[1].data(), sizeof(float) * out[0].size()));
        EXPECT_EQ(state[0], state[1]);
        EXPECT_NE(state[1][0], 1.0f) << "the follower moved";
    }
    applyVectorSetting(vectors);
    t.useRealWindows(12, kN, 1024, kRate);
}

// The AVX2 forms (the classic saturation's eight-lane steps and sines, and
// what the Immersive Bass shares with the SSE2 form) leave the output, the
// meters and the carried state as the plain form does, frame after frame,
// on lengths that leave tails of every size below eight and with a lone
// channel; a quiet bass and a loud one reach both ends of the saturation.
TEST_F(VirezizudeduTest, TheAvx2FormsKeepThePlainResults) {
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "the processor has no AVX2";
    struct Case {
        const char* name;
        bool immersive;
        int channels, length, overlap;
        void (*set)(VirezizudeduSettings&);
    };
    const Case cases[] = {
        {"classic", false, 2, kN, 1024, [](VirezizudeduSettings&) {}},
        {"classic, tail of 7", false, 2, 4087, 1021, [](VirezizudeduSettings&) {}},
        {"classic, one channel, tail of 3, no look-ahead", false, 1, 4091, 3000,
         [](VirezizudeduSettings& s) { s.lookaheadMs = 0.0f; }},
        {"classic, soft knee, strong", false, 2, 4094, 2048,
         [](VirezizudeduSettings& s) {
             s.softness = 3.0f;
             s.strength = 2.0f;
         }},
        {"immersive with clean-up", true, 2, kN, 1024,
         [](VirezizudeduSettings& s) {
             s.strength = 1.0f;
             s.cleanupAmount = 1.0f;
         }},
    };
    const dsptest::VectorPathScope vectors(true); // a test process has not probed the processor
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings = VirezizudeduSettings{};
        c.set(settings);
        t.useRealWindows(12, c.length, c.overlap, kRate);
        std::vector<float> out[2], state[2];
        for (int form = 0; form < 2; ++form) {
            const dsptest::VectorPathScope path(form == 1);
            const dsptest::Avx2PathScope avx2(form == 1);
            auto v = make(c.immersive);
            toggle = 0;
            for (int k = 0; k < 4; ++k) {
                const float level = k == 2 ? 0.0f : k == 1 ? 600.0f : 14000.0f;
                const std::vector<float> o =
                    run(*v, planes(43.0 + 5.0 * k, level, 95.0, 2500.0f), 3, c.channels);
                out[form].insert(out[form].end(), o.begin(), o.end());
                for (int ch = 0; ch < 2; ++ch)
                    state[form].insert(state[form].end(),
                                       {v->envelope[ch], v->tracker[ch],
                                        v->display.valueA[ch].get(), v->display.valueB[ch].get()});
            }
        }
        EXPECT_EQ(0, std::memcmp(out[0].data(), out[1].data(), sizeof(float) * out[0].size()));
        EXPECT_EQ(state[0], state[1]);
    }
    t.useRealWindows(12, kN, 1024, kRate);
}

// A tracker carried in below zero (as far as the tracker's clamp lets it)
// holds every threshold at its floor for the frame: the thresholds the
// vector forms derive from the tracker's values in a pass of their own must
// take the floor where the plain form does, on both channels and a lone one.
TEST_F(VirezizudeduTest, ANegativeCarriedTrackerGivesTheFloorThresholdInEveryForm) {
    struct Form {
        const char* name;
        bool vector, avx2;
    };
    const bool avx2 = dsptest::Avx2PathScope::available();
    const dsptest::VectorPathScope probed(true); // a test process has not probed the processor
    for (const int channels : {2, 1}) {
        std::vector<float> out[3], state[3];
        int forms = 0;
        for (const Form f : {Form{"plain", false, false}, Form{"SSE2", true, false},
                             Form{"AVX2", true, true}}) {
            if (f.avx2 && !avx2)
                continue;
            SCOPED_TRACE(testing::Message() << f.name << ", channels " << channels);
            const dsptest::VectorPathScope path(f.vector);
            const dsptest::Avx2PathScope wide(f.avx2);
            auto v = make(false);
            v->tracker[0] = -3.9e27f;
            v->tracker[1] = -2.0f;
            toggle = 0;
            for (int k = 0; k < 2; ++k) {
                const std::vector<float> o =
                    run(*v, planes(41.0 + 6.0 * k, 9000.0f, 95.0, 2500.0f), 3, channels);
                out[forms].insert(out[forms].end(), o.begin(), o.end());
                for (int ch = 0; ch < 2; ++ch)
                    state[forms].insert(state[forms].end(),
                                        {v->envelope[ch], v->tracker[ch],
                                         v->display.valueA[ch].get(), v->display.valueB[ch].get()});
            }
            EXPECT_LT(v->tracker[0], 0.0f) << "the tracker stayed below zero";
            ++forms;
        }
        for (int f = 1; f < forms; ++f) {
            SCOPED_TRACE(testing::Message() << "form " << f << ", channels " << channels);
            EXPECT_EQ(0, std::memcmp(out[0].data(), out[f].data(), sizeof(float) * out[0].size()));
            EXPECT_EQ(state[0], state[f]);
        }
    }
}

// A frame whose tail length was never set (negative) keeps the classic
// state at the frame's end, as a tail of 0 does, on both paths: the
// recurrence never reads the level signal past the frame, whatever the
// scratch buffers held before.
TEST_F(VirezizudeduTest, AnUnsetTailKeepsTheStateAtTheFramesEnd) {
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    const std::vector<float> in = planes(45.0, 12000.0f, 95.0, 2500.0f);
    for (int path = 0; path < 2; ++path) {
        SCOPED_TRACE(path == 1 ? "vector" : "plain");
        applyVectorSetting(path == 1);
        std::vector<float> out[2];
        float state[2][4] = {};
        for (int k = 0; k < 2; ++k) {
            t.frame.normOverlap = k == 0 ? 0 : -1;
            for (auto& buffer : t.pool->ss)
                std::fill(std::begin(buffer), std::end(buffer), k == 0 ? 0.0f : 3e9f);
            auto v = make(false);
            out[k] = run(*v, in);
            const float kept[4] = {v->envelope[0], v->tracker[0], v->envelope[1], v->tracker[1]};
            std::copy(kept, kept + 4, state[k]);
        }
        EXPECT_EQ(out[0], out[1]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(state[0][i], state[1][i]) << i;
    }
    applyVectorSetting(vectors);
    t.useRealWindows(12, kN, 1024, kRate);
}

TEST_F(VirezizudeduTest, ClassicHarmonicsStayBelowTheOutputLowpass) {
    auto v = make(false);
    const std::vector<float> in = planes(40.0, 12000.0f);
    const std::vector<float> d = added(run(*v, in), in);
    const double third = amplitude(d, 120.0);
    EXPECT_GT(third, 20.0);
    for (double hz : {200.0, 280.0, 1000.0})
        EXPECT_LT(amplitude(d, hz), 1e-2 * third) << hz;
    // Input and output RMS of the left channel, over 65,536.
    EXPECT_NEAR(v->display.valueA[0].get(), 12000.0f / std::sqrt(2.0f) / 65536.0f, 2e-3f);
    EXPECT_GT(v->display.valueB[0].get(), 0.0f);
}

TEST_F(VirezizudeduTest, OnlyTheMainPathCleansUp) {
    // The clean-up changes what a loud tone adds on roles 2 and 3; the second
    // signal path (role 1) adds what it adds without clean-up.
    settings.strength = 1.0f;
    auto v = make(true);
    const std::vector<float> in = planes(40.0, 12000.0f, 300.0, 4000.0f);
    const std::vector<float> plain = run(*v, in, 2);
    settings.cleanupAmount = 1.0f;
    for (int i = 0; i < 20; ++i)
        settings.cleanup[i] = -60.0f; // hardly any harmonic is allowed
    const std::vector<float> second = run(*v, in, 1);
    const std::vector<float> main = run(*v, in, 2);
    const std::vector<float> alone = run(*v, in, 3);
    double differs = 0.0, same = 0.0;
    for (int i = 0; i < kN; ++i) {
        same = std::max(same, double(std::fabs(second[i] - plain[i])));
        differs = std::max(differs, double(std::fabs(main[i] - plain[i])));
        ASSERT_EQ(main[i], alone[i]) << i;
    }
    EXPECT_LT(same, 0.05);
    EXPECT_GT(differs, 10.0);
}

TEST_F(VirezizudeduTest, TheImmersiveMeterIsScaledByTheChainsLevelFactor) {
    settings.strength = 1.0f;
    auto v = make(true);
    const std::vector<float> in = planes(40.0, 12000.0f);
    run(*v, in);
    const float unity = v->display.valueA[0].get();
    v->meterGain = 2.0f;
    run(*v, in);
    EXPECT_NEAR(v->display.valueA[0].get(), unity / 2.0f, 1e-4f * unity);
    v->meterGain = 0.0f; // floored at 0.01
    run(*v, in);
    EXPECT_NEAR(v->display.valueA[0].get(), unity * 100.0f, 1e-3f * unity * 100.0f);
}

// The scratch buffers hold two planes: a call with more channels processes
// the first two as a two-channel call does and leaves the rest alone, in
// both variants and on both paths.
TEST_F(VirezizudeduTest, ChannelsBeyondTwoAreLeftAlone) {
    settings.strength = 1.0f;
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    std::vector<float> in = planes(40.0, 12000.0f, 90.0, 3000.0f);
    std::vector<float> third(kStride);
    for (int i = 0; i < kN; ++i)
        third[i] = 5000.0f * std::sin(0.01f * i);
    in.insert(in.end(), third.begin(), third.end());
    for (bool immersive : {false, true})
        for (int path = 0; path < 2; ++path) {
            SCOPED_TRACE(testing::Message() << (immersive ? "immersive " : "classic ")
                                            << (path == 1 ? "vector" : "plain"));
            applyVectorSetting(path == 1);
            auto two = make(immersive);
            auto three = make(immersive);
            toggle = 0;
            std::vector<float> expected = run(*two, in, 3, 2);
            toggle = 0;
            const std::vector<float> out = run(*three, in, 3, 3);
            EXPECT_EQ(out, expected);
            EXPECT_TRUE(std::equal(third.begin(), third.begin() + kN, out.begin() + 2 * kStride));
        }
    applyVectorSetting(vectors);
}

TEST_F(VirezizudeduTest, ChannelOrderAlternatesAndMissingBuffersPassTheFrame) {
    auto v = make(false);
    const std::vector<float> in = planes(40.0, 12000.0f);
    run(*v, in);
    EXPECT_EQ(toggle, 1);
    run(*v, in, 3, 0); // no channels: still toggles
    EXPECT_EQ(toggle, 0);

    std::vector<float> x = in;
    reset_ss(t.pool);
    while (claim_ss(t.pool)) {
    }
    v->process(t.buffers, t.frame, x.data(), 2, &toggle, 3);
    EXPECT_EQ(x, in);
    EXPECT_EQ(v->passThroughCount.load(), 1u);
}

} // namespace

namespace {

/// The Immersive Bass input low-pass shape for a cut-off and slope at 48 kHz,
/// N 4,096, as the block derives it.
Virezizudedu::Derived lowpassShape(float hz, float slopeDb) {
    Virezizudedu::Derived q{};
    const float f0 = std::max(hz * kN / kRate, 0.1f);
    const float b1 = std::max(std::pow(2.0f, -slopeDb / 6.0f), 1e-6f);
    const float x = std::pow(b1, -1.0f / f0);
    q.f0 = f0;
    q.Q = x > 2.0f ? 0.0f : 2.0f - x;
    q.P = std::pow(q.Q, 2.0f / 3.0f);
    q.i0 = static_cast<int>(std::floor(f0));
    q.c0 = std::min(kN / 2, q.i0);
    q.i1 = static_cast<int>(std::floor(std::min(f0 * (1.0f + q.P / 2.0f), kN / 2.0f)));
    q.r = q.P == 0.0f ? 1.0f
                      : std::clamp((f0 * (1.0f + q.P) - static_cast<float>(q.i1)) / (q.P * f0),
                                   0.0f, 1.0f);
    return q;
}

/// The adaptive low-pass walked bin by bin over the whole spectrum, each
/// step as the block's rule states it: what the block's walks must give.
void walkedLowpass(const Virezizudedu::Derived& q, float* w, int half) {
    auto power = [w](int k) { return w[2 * k] * w[2 * k] + w[2 * k + 1] * w[2 * k + 1]; };
    auto scale = [w](int k, float g) {
        w[2 * k] *= g;
        w[2 * k + 1] *= g;
    };
    const float slope = q.P - 1.0f;
    float weightSum = 0.0f, magnitudeSum = 1.0f;
    for (int k = 0; k < q.i1 && k <= half; ++k) {
        magnitudeSum += std::sqrt(power(k));
        weightSum += 1.0f;
    }
    float ramp = q.r + 2.0f;
    for (int k = q.i1; k <= half; ++k) {
        const float weight = std::clamp(ramp, 0.0f, 1.0f);
        magnitudeSum += weight * std::sqrt(power(k));
        weightSum += weight;
        ramp = std::max(ramp + slope, 0.0f);
    }
    const float inverseMean = std::max(weightSum, 1.0f) / magnitudeSum;
    float g = q.r, h = 2.0f * q.r;
    for (int k = q.i1; k <= half; ++k) {
        const float before = power(k == 0 ? 0 : k - 1);
        const float current = power(k);
        scale(k, std::min(g, h));
        const float u =
            std::min(std::min(1.0f, h) * 0.5f * std::sqrt(std::min(before, current)) * inverseMean,
                     1.0f);
        g = g * ((1.0f - u) * q.Q + u);
        h = h * q.Q;
    }
    float edge = q.r;
    for (int k = q.i1 - 1; k >= q.c0; --k) {
        const float t = std::min(edge * 0.5f * std::sqrt(power(k)) * inverseMean, 1.0f);
        edge = std::min(edge + (t - 1.0f) * slope, 1.0f);
    }
    if (q.i1 >= 1) {
        const float step = (1.0f - edge > 0.25f ? 4.0f / 3.0f : 1.0f / edge) * slope;
        float g2 = q.r, h2 = q.r - 2.0f;
        for (int k = std::min(q.i1, half); k >= 1; --k) {
            const float m = std::sqrt(std::min(power(k - 1), power(k)));
            g2 = std::min(g2 + (std::min(g2 * 0.5f * m * inverseMean, 1.0f) - 1.0f) * step, 1.0f);
            h2 = std::min(h2 - slope, 1.0f);
            scale(k - 1, std::max(g2, h2));
        }
    }
}

} // namespace

// The adaptive low-pass stops walking the upper bins once its factors have
// settled; every bin must still come out as the full walk leaves it, with
// denormals kept (the factor sticks at the smallest step) and flushed (it
// reaches 0), and where an infinite, overflowing or undefined bin lies above
// the point where the walk settles; on both paths (the vector one looks for
// such bins four at a time).
TEST(VirezizudeduLowpass, TheAdaptiveLowpassLeavesEveryBinAsTheFullWalkDoes) {
    struct Case {
        const char* name;
        float hz, slopeDb;
        int oddBin;
        float oddValue;
        bool flush;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"defaults", 60.0f, 12.0f, -1, 0.0f, false},
        {"defaults, denormals flushed", 60.0f, 12.0f, -1, 0.0f, true},
        {"steep", 120.0f, 48.0f, -1, 0.0f, true},
        {"shallow", 60.0f, 1.0f, -1, 0.0f, false},
        {"cut-off below one bin", 5.0f, 12.0f, -1, 0.0f, true},
        {"infinite bin above", 60.0f, 12.0f, 1900, inf, true},
        {"overflowing power above", 60.0f, 12.0f, 1500, 3e20f, false},
        {"undefined bin above", 60.0f, 12.0f, 2047, std::nanf(""), true},
        {"silence", 60.0f, 12.0f, -2, 0.0f, false},
    };
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> spectrum(kN + 2);
        for (int k = 0; k <= kN / 2; ++k) {
            const float level = c.oddBin == -2 ? 0.0f : 4e6f / (1.0f + 0.05f * k);
            spectrum[2 * k] = level * noise(rng);
            spectrum[2 * k + 1] = level * noise(rng);
        }
        if (c.oddBin >= 0)
            spectrum[2 * c.oddBin] = c.oddValue;
        const Virezizudedu::Derived q = lowpassShape(c.hz, c.slopeDb);
        for (int path = 0; path < 2; ++path) {
            SCOPED_TRACE(path == 1 ? "vector" : "plain");
            applyVectorSetting(path == 1);
            const unsigned mode = _mm_getcsr();
            if (c.flush)
                _mm_setcsr(mode | 0x8040u);
            std::vector<float> walked = spectrum, block = spectrum;
            walkedLowpass(q, walked.data(), kN / 2);
            Virezizudedu::adaptiveLowpass(q, block.data(), kN / 2);
            _mm_setcsr(mode);
            EXPECT_EQ(0, std::memcmp(walked.data(), block.data(), sizeof(float) * walked.size()));
        }
    }
    applyVectorSetting(vectors);
}

// The ramps scale each bin by max(0, 1 + (k − cutoff)·slope); the vector form
// stops forming gains where a falling ramp reaches 0 and only multiplies by
// it from there on. Every bin must come out as the formula leaves it: a
// negative bin becomes −0, an infinite or undefined one NaN, on ramps that
// reach 0 within the range, at its start, past its end or never (rising,
// flat, undefined slope).
TEST(VirezizudeduRamp, EveryBinComesOutAsTheFormulaLeavesIt) {
    struct Case {
        const char* name;
        int from, to;
        float cutoff, slope;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"input low-pass at its defaults", 6, 2048, 5.12f, -0.2213f},
        {"output low-pass, to the bin below the top", 7, 2047, 6.83f, -0.2253f},
        {"steep: 0 from the first bin", 3, 2048, 2.5f, -1.0f},
        {"gentle: 0 near the end", 0, 2048, 10.0f, -1.0f / 2030.0f},
        {"gentle: never 0 in the range", 0, 2048, 10.0f, -1.0f / 4000.0f},
        {"gain exactly 0 at a bin", 0, 64, 8.0f, -0.25f},
        {"odd range", 5, 1000, 5.5f, -0.33f},
        {"rising", 0, 2048, 5.0f, 0.01f},
        {"flat", 0, 2048, 5.0f, 0.0f},
        {"undefined slope", 0, 2048, 5.0f, std::nanf("")},
        {"infinite slope", 0, 2048, 5.0f, -inf},
        {"empty", 9, 8, 5.0f, -0.2f},
    };
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    std::vector<float> spectrum(kN + 2);
    for (float& v : spectrum)
        v = noise(rng);
    spectrum[2 * 1500] = inf;
    spectrum[2 * 1700 + 1] = -inf;
    spectrum[2 * 1900] = std::nanf("");
    spectrum[2 * 30 + 1] = 1e-41f; // denormal
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> formula = spectrum;
        for (int k = std::max(c.from, 0); k <= c.to; ++k) {
            const float g = std::max(0.0f, 1.0f + (static_cast<float>(k) - c.cutoff) * c.slope);
            formula[2 * k] *= g;
            formula[2 * k + 1] *= g;
        }
        for (int path = 0; path < 2; ++path) {
            SCOPED_TRACE(path == 1 ? "vector" : "plain");
            applyVectorSetting(path == 1);
            std::vector<float> ramped = spectrum;
            Virezizudedu::ramp(ramped.data(), c.from, c.to, c.cutoff, c.slope);
            EXPECT_EQ(0, std::memcmp(formula.data(), ramped.data(), sizeof(float) * formula.size()));
        }
    }
    applyVectorSetting(vectors);
}

// The AVX2 ramp multiplies the bins past the silent one by their gain 0
// eight bins at a time (a NaN or an infinity becomes a NaN, a negative
// value −0): with the silent bin and the range's end at every offset from
// the eight-bin groups, every bin must come out as the formula leaves it.
TEST(VirezizudeduRamp, TheAvx2FormSilencesEveryBinAsTheFormulaDoes) {
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "the processor has no AVX2";
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1000.0f);
    std::vector<float> spectrum(kN + 2);
    for (float& v : spectrum)
        v = noise(rng);
    for (int k = 40; k < 2048; k += 37) {
        spectrum[2 * k] = k % 3 == 0 ? inf : k % 3 == 1 ? -inf : std::nanf("");
        spectrum[2 * k + 1] = -1e-41f; // a negative subnormal
    }
    const dsptest::VectorPathScope vectors(true); // a test process has not probed the processor
    const dsptest::Avx2PathScope avx2(true);
    for (int from : {0, 3, 6}) {
        for (int silentAt = 8; silentAt < 24; ++silentAt) {
            for (int to : {2047, 2048, 2041, 2035, 130}) {
                SCOPED_TRACE(testing::Message() << "from " << from << ", gain 0 from bin " << silentAt
                                                << ", to " << to);
                // A falling ramp whose gain reaches exactly 0 at silentAt.
                const float cutoff = 2.0f, slope = -1.0f / static_cast<float>(silentAt - 2);
                std::vector<float> formula = spectrum;
                for (int k = from; k <= to; ++k) {
                    const float g = std::max(0.0f, 1.0f + (static_cast<float>(k) - cutoff) * slope);
                    formula[2 * k] *= g;
                    formula[2 * k + 1] *= g;
                }
                std::vector<float> ramped = spectrum;
                Virezizudedu::ramp(ramped.data(), from, to, cutoff, slope);
                ASSERT_EQ(0, std::memcmp(formula.data(), ramped.data(), sizeof(float) * formula.size()));
            }
        }
    }
}

// The classic level signal's vector forms (four and eight lanes) keep the
// history the next frame reads bit for bit, the sign of a zero included: a
// frame at the edge of the subnormals has products that round to zeros of
// either sign, which the wide overlap's uncarried part must turn to + 0 as
// the plain loop's + 0 does. Narrow and wide overlaps, lengths with tails,
// one channel and two, frame after frame, a silent frame among them.
TEST_F(VirezizudeduTest, TheVectorFormsKeepThePlainHistoryBitForBit) {
    struct Geometry {
        int length, overlap, channels;
    };
    struct Form {
        const char* name;
        bool vector, avx2;
    };
    const bool avx2 = dsptest::Avx2PathScope::available();
    const dsptest::VectorPathScope probed(true); // a test process has not probed the processor
    for (const Geometry g : {Geometry{kN, 1024, 2}, Geometry{kN, 3072, 2}, Geometry{4093, 2500, 1},
                             Geometry{4090, 1021, 2}}) {
        t.useRealWindows(12, g.length, g.overlap, kRate);
        std::vector<float> out[3], history[3];
        int forms = 0;
        for (const Form f : {Form{"plain", false, false}, Form{"SSE2", true, false},
                             Form{"AVX2", true, true}}) {
            if (f.avx2 && !avx2)
                continue;
            SCOPED_TRACE(testing::Message() << f.name << ", length " << g.length << ", overlap "
                                            << g.overlap);
            const dsptest::VectorPathScope path(f.vector);
            const dsptest::Avx2PathScope wide(f.avx2);
            auto v = make(false);
            toggle = 0;
            for (int k = 0; k < 4; ++k) {
                const float level = k == 1 ? 0.0f : k == 2 ? 1e-41f : 12000.0f;
                const float high = k == 1 ? 0.0f : k == 2 ? 3e-42f : 2000.0f;
                const std::vector<float> o =
                    run(*v, planes(44.0 + 3.0 * k, level, 95.0, high), 3, g.channels);
                out[forms].insert(out[forms].end(), o.begin(), o.end());
                for (int c = 0; c < 2; ++c)
                    history[forms].insert(history[forms].end(), v->history[c], v->history[c] + kN);
            }
            ++forms;
        }
        for (int f = 1; f < forms; ++f) {
            SCOPED_TRACE(testing::Message() << "form " << f << ", length " << g.length);
            EXPECT_EQ(0, std::memcmp(out[0].data(), out[f].data(), sizeof(float) * out[0].size()));
            EXPECT_EQ(0, std::memcmp(history[0].data(), history[f].data(),
                                     sizeof(float) * history[0].size()));
        }
    }
    t.useRealWindows(12, kN, 1024, kRate);
}
