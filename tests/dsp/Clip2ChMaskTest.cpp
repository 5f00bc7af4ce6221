// The composite engine's clip passes and RF-mask limiting: split halves
// against the whole block, the composite peaks of the result, the mask
// excess with the mask stage on, and the tables of the schedules, limiter
// variants, analysis weights and the slew table.
#include "dsp/Clip2Ch.h"

#include "dsp/Mpx.h"
#include "dsp/Rf.h"
#include "dsp/VectorPaths.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kPlane = Audio::kPlaneFloats;
constexpr float kRate = 48000.0f;

/// A generator whose subcarrier is 38 kHz at 4x of kRate, with no stored component.
std::unique_ptr<Mpx> generator() {
    auto m = std::make_unique<Mpx>();
    m->rate = 4 * kRate;
    for (int i = 0; i < Mpx::kMaxSamples; ++i) {
        const double p = 2 * M_PI * 38000.0 * i / (4 * kRate);
        m->sine38[i] = m->sine38Half[i] = static_cast<float>(std::sin(p));
        m->cosine38[i] = m->cosine38Half[i] = static_cast<float>(std::cos(p));
    }
    return m;
}

/// Loud stereo programme with strong highs and a difference signal, not
/// periodic in the block, so that split halves have real edges; under a
/// raised-sine frame window with flat top, as the chain's frames are.
std::vector<float> programme(int n, float amplitude) {
    std::vector<float> p(2 * kPlane, 0.0f);
    for (int i = 0; i < n; ++i) {
        const double t = i / static_cast<double>(kRate);
        const double edge = std::min(1.0, 4.0 * std::min(i + 0.5, n - i - 0.5) / n);
        const float a = amplitude * static_cast<float>(std::sin(0.5 * M_PI * edge) *
                                                       std::sin(0.5 * M_PI * edge));
        p[i] = a * static_cast<float>(0.45 * std::sin(2 * M_PI * 310.0 * t) +
                                              0.35 * std::sin(2 * M_PI * 4470.0 * t) +
                                              0.3 * std::sin(2 * M_PI * 11130.0 * t));
        p[kPlane + i] = a * static_cast<float>(0.45 * std::sin(2 * M_PI * 310.0 * t) +
                                                       0.3 * std::sin(2 * M_PI * 7350.0 * t + 1) +
                                                       0.35 * std::sin(2 * M_PI * 13010.0 * t));
    }
    return p;
}

class Clip2ChMaskTest : public ::testing::Test {
protected:
    Clip2ChMaskTest() : mpx(generator()) {}

    void setUp(Clip2Ch& e, int order, float threshold = 0.5f) {
        e.bindFftBuffers(t.buffers);
        e.setFftGeometry(order);
        e.sampleRate = kRate;
        e.mpx = mpx.get();
        e.fmSettings = &settings;
        thresholds.assign(e.fftSize, threshold);
        e.channelThresholds = thresholds.data();
        e.compositeThresholds = thresholds.data();
    }

    /// A helper thread serving `e` through slot 1 until stop().
    void startHelper(Clip2Ch& e) {
        e.helperSlot = &jobs;
        e.useHelperThread = true;
        chain::HelperSlot& slot = jobs.slot[1];
        slot.running = true;
        slot.stopping = false;
        slot.failed = false;
        worker = std::thread([&slot, &e] {
            for (;;) {
                slot.jobReady.wait();
                if (slot.stopping.load())
                    break;
                if (slot.jobCode.load() == e.helperJobId)
                    e.runJob();
                slot.jobDone.signal();
            }
        });
    }
    void stopHelper() {
        jobs.slot[1].stopping = true;
        jobs.slot[1].jobReady.signal();
        worker.join();
    }

    /// The largest |composite| at 16x of the planes, built with the generator,
    /// against thresholds x limit (the 16x domain runs at 1/16 level).
    float compositePeakRatio(Clip2Ch& probe, const float* planes, float limit) {
        const int n = probe.fftSize;
        probe.upsample4(3, planes, planes + kPlane, probe.over4Left, probe.over4Right);
        mpx->generate(3, probe.over4Left, probe.over4Right, n, 4, false);
        probe.upsampleComposite(3, probe.over4Left, probe.over16Composite, 16, 0);
        float worst = 0.0f;
        for (int i = 0; i < 16 * n; ++i)
            worst = std::max(worst, std::fabs(probe.over16Composite[i]) * 16.0f /
                                        (thresholds[i / 16] * limit));
        return worst;
    }

    /// The largest mask excess of the planes' 16x composite.
    float maskExcess(Clip2Ch& probe, const float* planes) {
        const int n = probe.fftSize;
        probe.upsample4(3, planes, planes + kPlane, probe.over4Left, probe.over4Right);
        mpx->generate(3, probe.over4Left, probe.over4Right, n, 4, false);
        probe.upsampleComposite(3, probe.over4Left, probe.over16Composite, 16, 0);
        Rf& rf = *probe.rf;
        rf.sampleRate = 4 * kRate;
        rf.setFftGeometry(probe.fftOrder);
        rf.analysisHop = 3 * n / 4;
        rf.modulatedLength = 4 * n;
        rf.separateHalfEnvelopes = false;
        std::vector<float> gain(16 * n, 1.0f), envelope(Rf::kEnvelopeEntries);
        rf.measureMaskExcess(3, gain.data(), probe.over16Composite, envelope.data(), -100, true,
                             0, 1.0f, 1.0f);
        return *std::max_element(envelope.begin(), envelope.begin() + n);
    }

    testsupport::FftArea t;
    Clip2ChSettings settings;
    chain::HelperJobs jobs;
    std::unique_ptr<Mpx> mpx;
    std::vector<float> thresholds;
    std::thread worker;
};

TEST_F(Clip2ChMaskTest, EdgeLengthsFollowTheOrderAndTheSideband) {
    struct Case {
        int order;
        bool sideband;
        int e, h;
    };
    const Case cases[] = {{9, false, 16, 4}, {10, false, 24, 6}, {11, false, 32, 8},
                          {12, false, 32, 8}, {10, true, 48, 24}, {12, true, 64, 32}};
    Clip2Ch e(&settings);
    for (const Case& c : cases) {
        setUp(e, c.order);
        mpx->sidebandOn = c.sideband;
        EXPECT_EQ(e.halfEdgeLength(), c.e) << c.order << " " << c.sideband;
        EXPECT_EQ(e.mergeHalfWidth(), c.h) << c.order << " " << c.sideband;
    }
    mpx->sidebandOn = false;
}

// The composite passes split across the helper differ from the whole block
// only within 2E samples of the middle and of the block's ends (beyond them
// by less than 1 % of what the pass changed). A block under its thresholds
// keeps its middle through ten split passes as through ten whole ones: each
// half closes on itself, carriers and stored component included, so no
// pass leaves an error at the seam for the next one to add to.
TEST_F(Clip2ChMaskTest, HalvesDifferFromTheWholeBlockOnlyAtTheEdges) {
    const int order = 10, n = 1 << order;
    const std::vector<float> loud = programme(n, 30000.0f), quiet = programme(n, 3000.0f);
    struct Pass {
        const char* name;
        int kind;
    };
    for (const Pass pass : {Pass{"final 4x", 0}, Pass{"law 4x", 1}, Pass{"safety 16x", 2},
                            Pass{"8x", 3}, Pass{"mask 16x", 4}}) {
        SCOPED_TRACE(pass.name);
        auto run = [&](Clip2Ch& e, std::vector<float>& p) {
            const Clip2Ch::ChannelPair pair{p.data(), p.data() + kPlane};
            switch (pass.kind) {
            case 0:
                e.finalClipPass(pair, e.channelThresholds, e.compositeThresholds, false, 32768.0f);
                break;
            case 1:
                e.lawClipPass(pair, e.channelThresholds, e.compositeThresholds, false, 1, false,
                              32768.0f, 32768.0f, 0.0f, 1.0f);
                break;
            case 2:
                e.safetyClip16xPass(pair, e.channelThresholds);
                break;
            case 3:
                e.runCompositePass8x(false, pair, e.channelThresholds, 1, false, 16384.0f, 0.0f,
                                     1.0f, false);
                break;
            default:
                e.firstMaskPass = 2;
                e.runMaskPass(pair, 1, 4, 6, true, false, false, 8192.0f, 0.0f, 1.0f, 32768.0f);
                break;
            }
        };
        // Whole and split runs of `passes` passes; inner and seam
        // differences (beyond and within 2E of the middle).
        struct Difference {
            float change = 0.0f, inner = 0.0f, seam = 0.0f;
        };
        auto compare = [&](const std::vector<float>& in, int passes) {
            Difference d;
            Clip2Ch whole(&settings);
            setUp(whole, order);
            std::vector<float> a = in;
            for (int k = 0; k < passes; ++k)
                run(whole, a);
            for (int i = 0; i < n; ++i)
                d.change = std::max(d.change, std::fabs(a[i] - in[i]));
            Clip2Ch split(&settings);
            setUp(split, order);
            startHelper(split);
            std::vector<float> b = in;
            for (int k = 0; k < passes; ++k)
                run(split, b);
            stopHelper();
            EXPECT_EQ(split.lostHalves(), 0u);
            const int E = split.halfEdgeLength();
            for (int c = 0; c < 2; ++c)
                for (int i = 2 * E; i < n - 2 * E; ++i) {
                    const float diff = std::fabs(a[c * kPlane + i] - b[c * kPlane + i]);
                    float& into = std::abs(i - n / 2) > 2 * E ? d.inner : d.seam;
                    into = std::max(into, diff);
                }
            return d;
        };
        const Difference once = compare(loud, 1);
        EXPECT_GT(once.change, 500.0f);
        EXPECT_LT(once.inner, 0.01f * once.change);
        // About 12 here; a carrier that jumps at the halves' wraps gave 2,900.
        EXPECT_LT(compare(quiet, 10).seam, 40.0f);
    }
}

// The 16x composite of the safety passes' result comes within its
// thresholds (x 2 x 32,768 for the full multiplex), up to the overshoot of
// the channels' brick-wall low-pass on the way back.
TEST_F(Clip2ChMaskTest, CompositePeaksStayWithinTheThresholds) {
    const int order = 11, n = 1 << order;
    Clip2Ch e(&settings);
    setUp(e, order);
    Clip2Ch probe(&settings);
    setUp(probe, order);
    std::vector<float> p = programme(n, 30000.0f);
    float ratio = compositePeakRatio(probe, p.data(), 65536.0f);
    ASSERT_GT(ratio, 1.9f);
    // Each pass brings the overshoot of the way back down further.
    for (int pass = 0; pass < 6; ++pass) {
        e.safetyClip16xPass({p.data(), p.data() + kPlane}, e.channelThresholds);
        const float now = compositePeakRatio(probe, p.data(), 65536.0f);
        EXPECT_LT(now, ratio) << pass;
        ratio = now;
    }
    EXPECT_LT(ratio, 1.08f);
}

// Passes from the first mask pass on measure the excess and limit the
// composite's slew: the output's excess is lower than the input's, where a
// run with the mask stage off keeps more.
TEST_F(Clip2ChMaskTest, MaskPassesLowerTheRfMaskExcess) {
    const int order = 12, n = 1 << order;
    Clip2Ch probe(&settings);
    setUp(probe, order);
    const std::vector<float> in = programme(n, 60000.0f);
    const float before = maskExcess(probe, in.data());
    ASSERT_GT(before, 2.0f);
    auto run = [&](bool measure, float th) {
        Clip2Ch e(&settings);
        setUp(e, order, th);
        std::fill(e.maskState, e.maskState + 16 * n, 1.0f);
        std::vector<float> p = in;
        const int P = 8;
        e.firstMaskPass = 2;
        for (int i = 1; i <= P; ++i)
            e.runMaskPass({p.data(), p.data() + kPlane}, i, i, P, measure, false, false, 8192.0f,
                          0.0f, 1.0f, 32768.0f);
        return maskExcess(probe, p.data());
    };
    // Thresholds at 1.5 of full deviation: clipping alone leaves excess.
    const float plain = run(false, 1.5f), masked = run(true, 1.5f);
    EXPECT_GT(plain, 2.0f);
    EXPECT_LT(masked, before);
    EXPECT_LT(masked, 0.5f * plain);
}

TEST_F(Clip2ChMaskTest, MeasuringSchedules) {
    struct Case {
        bool counted;
        int mode, P, s, i;
        std::uint8_t light;
        bool measureNow;
        int phase;
        bool dense;
    };
    const Case cases[] = {
        // Counted: P = 8, s = 2 gives k = 5 and a count of 1, 3, 5 or 6.
        {true, 0, 8, 2, 2, 0, true, 0, true},
        {true, 0, 8, 2, 3, 0, true, 0, false}, // outside: still measures without light mode
        {true, 0, 8, 2, 3, 1, false, 0, false}, // light mode: only scheduled passes
        {true, 1, 8, 2, 3, 1, true, 1, false},
        {true, 1, 8, 2, 4, 1, true, 0, true},
        {true, 2, 8, 2, 6, 1, true, 0, true},
        {true, 3, 8, 2, 7, 1, true, 1, true},
        {true, 3, 8, 2, 8, 1, false, 0, false},
        {true, 3, 12, 2, 8, 1, true, 0, false}, // P >= 11: a = 3, k = 7
        {true, 3, 12, 2, 9, 1, true, 1, true},
        {true, 3, 8, 4, 3, 1, false, 0, false}, // before s
        // Fixed.
        {false, 0, 8, 2, 2, 1, true, 0, true},
        {false, 0, 8, 2, 3, 1, false, 0, false},
        {false, 1, 12, 2, 3, 1, true, 1, false}, // J = 2
        {false, 1, 12, 2, 4, 1, true, 0, true},
        {false, 3, 10, 2, 8, 1, true, 0, false}, // D = 8: J = 7
        {false, 3, 10, 2, 9, 1, true, 0, true},
        {false, 3, 10, 2, 10, 1, false, 0, false},
        {false, 2, 10, 2, 6, 1, true, 0, true}, // J = 4
        {false, 3, 7, 2, 4, 1, true, 0, true},  // D = 5: J = 2
        {false, 3, 7, 2, 1, 1, false, 0, false}, // before s: d is huge
    };
    for (const Case& c : cases) {
        const auto w = Clip2Ch::maskSchedule(c.i, c.P, c.s, c.mode, c.counted, c.light);
        SCOPED_TRACE(testing::Message() << c.counted << " m" << c.mode << " P" << c.P << " s"
                                        << c.s << " i" << c.i << " light" << int(c.light));
        EXPECT_EQ(w.measureNow, c.measureNow);
        EXPECT_EQ(w.phase, c.phase);
        EXPECT_EQ(w.dense, c.dense);
    }
}

TEST_F(Clip2ChMaskTest, LimiterVariantsByTheirDistanceFromTheFirstMaskPass) {
    struct Case {
        int P, s, i;
        bool light;
        int variant;
    };
    const Case cases[] = {
        {6, 2, 5, false, 0},   // D = 4: never divides
        {7, 2, 5, false, 0},   // D = 5: fourth root on s + 4
        {7, 2, 6, false, 1},   //
        {7, 2, 7, false, 2},   // square root on s + 5
        {12, 2, 6, false, 0},  // D = 10: j0 = 5
        {12, 2, 7, false, 1},  //
        {12, 2, 8, false, 2},  //
        {12, 2, 9, false, 3},  //
        {20, 2, 10, false, 0}, // D = 18: j0 = 9
        {20, 2, 11, false, 1}, //
        {20, 2, 14, false, 3}, //
        {20, 2, 14, true, 0},  // light mode never divides
    };
    for (const Case& c : cases)
        EXPECT_EQ(Clip2Ch::limiterVariant(c.i, c.P, c.s, c.light), c.variant)
            << c.P << " " << c.s << " " << c.i;
}

TEST_F(Clip2ChMaskTest, AnalysisWeightByPassCount) {
    struct Case {
        int P, i;
        float w;
    };
    const Case cases[] = {{3, 2, 0.3333f},  {3, 3, 1.0f},        {4, 4, 1.3f},
                          {5, 3, 0.5f},     {6, 5, 0.8f},        {8, 6, 0.7f},
                          {11, 3, -0.3f},   {12, 6, 0.12f},      {17, 10, 0.57f},
                          {18, 7, -0.01f},  {20, 8, 0.1f},       {21, 8, 1.0f},
                          {2, 2, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(Clip2Ch::maskPassWeight(c.P, c.i), c.w, 1e-5f) << c.P << " " << c.i;
}

// The slew table: bounds in (-1, 0) and (0, 1), rebuilt only when its key
// changes, and capped where the up bounds jump.
TEST_F(Clip2ChMaskTest, SlewTableKeyAndRepair) {
    Clip2Ch e(&settings);
    setUp(e, 12);
    EXPECT_EQ(e.slewTable[0], -2.0f);
    EXPECT_EQ(e.slewTable[1], 2.0f);
    e.buildSlewTable(6);
    for (int q = 0; q < Clip2Ch::kSlewPairs; ++q) {
        ASSERT_LT(e.slewTable[2 * q], 0.0f);
        ASSERT_GT(e.slewTable[2 * q], -1.0f);
        ASSERT_GT(e.slewTable[2 * q + 1], 0.0f);
        ASSERT_LT(e.slewTable[2 * q + 1], 1.0f);
    }
    // The same key: kept as it is.
    e.slewTable[100] = 7.0f;
    e.buildSlewTable(6);
    EXPECT_EQ(e.slewTable[100], 7.0f);
    // D = 7 gives the same base (0.707) but a different limit: rebuilt.
    e.buildSlewTable(7);
    EXPECT_NE(e.slewTable[100], 7.0f);
    EXPECT_FLOAT_EQ(e.slewTableKey[1], e.forms.slewOffset);
    // A sideband of type 1 raises the offset by 10 %.
    mpx->sidebandOn = true;
    mpx->sidebandType = 1;
    e.buildSlewTable(7);
    EXPECT_FLOAT_EQ(e.slewTableKey[1], e.forms.slewOffset * 1.1f);
    mpx->sidebandOn = false;

    // With the exponent 4 the search's up bounds jump from about 0.18 to
    // about 1 between pairs 476 and 477 (the cost's second crossing passes out
    // of reach): every entry is capped at the up bound of pair 445, 32 pairs
    // before the jump (0.1825 by a direct evaluation of the same search).
    e.forms.slewExponent = 4.0f;
    e.buildSlewTable(7);
    float top = 0.0f;
    int atTop = 0;
    for (float v : e.slewTable) {
        top = std::max(top, std::fabs(v));
    }
    for (float v : e.slewTable) {
        atTop += std::fabs(v) == top ? 1 : 0;
    }
    EXPECT_NEAR(top, 0.1825f, 2e-3f);
    EXPECT_FLOAT_EQ(top, e.slewTable[2 * 445 + 1]);
    EXPECT_GT(atTop, 100); // the capped plateau
    settings = Clip2ChSettings{};
}

// With the whole block as the mask stage's range (fraction 1) the limiter
// starts at sample 0, from the block's last sample and no earlier excess.
TEST_F(Clip2ChMaskTest, WholeFractionStartsTheLimiterAtTheFirstSample) {
    const int order = 10, n = 1 << order;
    Clip2Ch e(&settings);
    setUp(e, order);
    std::fill(e.maskState, e.maskState + 16 * n, 1.0f);
    std::vector<float> p = programme(n, 60000.0f);
    e.blockFraction = 1.0f;
    e.firstMaskPass = 1;
    for (int i = 1; i <= 8; ++i)
        e.runMaskPass({p.data(), p.data() + kPlane}, i, i, 8, true, false, false, 8192.0f, 0.0f,
                      1.0f, 32768.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(p[c * kPlane + i])) << c << " " << i;
}

// The lane slew limiter gives the plain one's samples bit for bit at every width: on a
// loud composite that mostly passes and on one that mostly steps beyond its
// bounds, with each root of the excess, through the whole-block and both
// half layouts, at a threshold of 0, and with infinite excess, NaN and
// huge samples and denormals (the steps' conversions out of range, the
// excess's NaN skipped or kept as the plain form's maximum does). Without
// excess anywhere the wide steps all pass and the composite stays as it
// was; without gain between the peaks they stop at their bounds.
TEST_F(Clip2ChMaskTest, TheLaneSlewLimiterGivesThePlainSamplesAtEveryWidth) {
    const bool vectors = vectorSettingOn.load() != 0, avx2 = avx2SettingOn.load() != 0;
    Clip2Ch e(&settings);
    setUp(e, 12);
    e.buildSlewTable(6);
    constexpr int kGroups = 96, kTotal = 16 * kGroups;
    struct Case {
        const char* name;
        float level;  ///< of the composite against the threshold
        float jumps;  ///< share of samples that jump
        float excess; ///< envelope peak
        float threshold;
        bool special; ///< infinite excess, NaN, huge and denormal samples
        float under = 0.5f;  ///< envelope of the groups between the peaks
        bool changes = true; ///< some sample steps beyond its bounds
    };
    const Case cases[] = {
        {"passing", 0.9f, 0.0f, 1.3f, 0.5f, false},
        {"stepping", 1.5f, 0.3f, 3.0f, 0.5f, false},
        {"threshold 0", 1.0f, 0.1f, 2.0f, 0.0f, false},
        {"non-finite", 1.2f, 0.2f, 2.0f, 0.5f, true},
        // No group exceeds the mask: every step, however wide, passes.
        {"no excess", 1.5f, 0.5f, 1.0f, 0.5f, false, 0.04f, false},
        // No gain between the peaks: wide steps stop at their bounds.
        {"no gain", 1.5f, 0.3f, 3.0f, 0.5f, false, 0.0f},
    };
    struct Layout {
        int begin, end, mask, base;
    };
    // Whole block, first half (stored from 0), second half (stored from half).
    const Layout layouts[] = {{0, kTotal, -1, 0},
                              {256, kTotal / 2 + 256, kTotal / 2 - 1, 0},
                              {kTotal / 2 - 256, kTotal, kTotal / 2 - 1, kTotal / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> thresholds(kGroups + 1), env(kGroups + 2), composite(kTotal);
        std::uint32_t seed = 12345;
        auto random = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0f; };
        for (int g = 0; g <= kGroups; ++g)
            thresholds[g] = c.threshold * (0.8f + 0.4f * random());
        for (int g = 0; g < kGroups + 2; ++g)
            env[g] = g % 5 == 0 ? 1.0f + (c.excess - 1.0f) * random() : c.under;
        float v = 0.0f;
        for (int i = 0; i < kTotal; ++i) {
            const float T = std::max(thresholds[i / 16], 0.1f) * 4096.0f;
            v = 0.9f * v + 0.1f * c.level * T * std::sin(0.05f * i);
            composite[i] = random() < c.jumps ? c.level * T * (2.0f * random() - 1.0f) : v;
        }
        if (c.special) {
            // A NaN or infinite sample makes every later one NaN (in both
            // forms): those come last.
            env[7] = INFINITY;
            composite[41] = 3e38f;
            composite[300] = -1e30f;
            composite[301] = 1e-40f;
            composite[302] = -1e-42f;
            env[90] = NAN;
            composite[kTotal - 24] = INFINITY;
            composite[kTotal - 8] = NAN;
        }
        bool changed = false; // some sample stepped beyond its bounds
        for (const Layout& l : layouts)
            for (const float a : {0.0f, 0.25f, 0.5f, 1.0f}) {
                std::vector<float> plain = composite;
                limitCompositeSlew(thresholds.data(), l.begin, l.end, plain.data(), l.mask, l.base,
                                   env.data(), e.slewTable, 2.5f, 512.0f, a, kTotal);
                changed = changed || plain != composite;
                for (int path = 0; path < 3; ++path) {
                    SCOPED_TRACE(testing::Message()
                                 << "layout " << l.begin << " power " << a << " path " << path);
                    applyVectorSetting(path >= 1);
                    applyAvx2Setting(path == 2);
                    std::vector<float> lanes = composite;
                    limitCompositeSlewLanes(thresholds.data(), l.begin, l.end, lanes.data(), l.mask,
                                            l.base, env.data(), e.slewTable, 2.5f, 512.0f, a,
                                            kTotal);
                    for (int i = 0; i < kTotal; ++i)
                        ASSERT_EQ(std::memcmp(&plain[i], &lanes[i], sizeof(float)), 0)
                            << i << ": " << plain[i] << " against " << lanes[i];
                }
            }
        EXPECT_EQ(changed, c.changes);
    }
    applyVectorSetting(vectors);
    applyAvx2Setting(avx2);
}

} // namespace

namespace {

// A block edge whose composite sums to 0 keeps both edge samples (the ratio
// is 1 after the floor) and clamps them to the limit; the middle takes the
// halves' own values at its ends and both copies equally at its centre.
TEST_F(Clip2ChMaskTest, MergeKeepsEdgesWhoseCompositeIsZeroAndCrossFadesTheMiddle) {
    const int order = 10, n = 1 << order;
    Clip2Ch e(&settings);
    setUp(e, order);
    std::vector<float> p(2 * kPlane, 0.0f);
    p[0] = 30000.0f; // l = -r: the sum is 0, and the subcarrier has sin = 0 at j = 0 ...
    p[kPlane] = -30000.0f;
    p[n - 1] = 1000.0f; // ... and a small edge sample stays as it is
    p[kPlane + n - 1] = 500.0f;
    e.prepareHalves({p.data(), p.data() + kPlane}, false);
    const int h = e.mergeHalfWidth();
    for (int k = -h; k < h; ++k) {
        p[n / 2 + k] = 1.0f;              // each half's own value around the middle
        p[k < 0 ? n + k : k] = 3.0f; // the other half's copy (sample 0 is repaired after)
    }
    e.mergeHalves({p.data(), p.data() + kPlane}, e.channelThresholds, false, 32768.0f);
    const float limit = 0.5f * 32768.0f;
    // The subcarrier moves the four composite values of sample 0 apart, but
    // they stay symmetric enough that the clamp scales both channels alike.
    EXPECT_LE(std::fabs(p[0]), limit);
    EXPECT_LE(std::fabs(p[kPlane]), limit);
    EXPECT_FLOAT_EQ(p[0], -p[kPlane]);
    EXPECT_FLOAT_EQ(p[n - 1], 1000.0f);
    EXPECT_FLOAT_EQ(p[kPlane + n - 1], 500.0f);
    // Own values at both ends of the cross-fade, half of each copy at the middle.
    EXPECT_NEAR(p[n / 2 - h], 1.0f, 1e-6f);
    EXPECT_NEAR(p[n / 2], 2.0f, 1e-5f);
    EXPECT_NEAR(p[n / 2 + h - 1], 1.0f, 0.05f);
}

// The hand-over of a split pass: a helper that is gone before it makes the
// calling thread run both halves (the same result), one that fails after it
// leaves the second half as it was handed out, counted.
TEST_F(Clip2ChMaskTest, SplitPassesWithoutTheirHelper) {
    const int order = 10, n = 1 << order;
    const std::vector<float> in = programme(n, 30000.0f);
    auto pass = [&](Clip2Ch& e, std::vector<float>& p) {
        e.finalClipPass({p.data(), p.data() + kPlane}, e.channelThresholds,
                        e.compositeThresholds, false, 32768.0f);
    };
    Clip2Ch reference(&settings);
    setUp(reference, order);
    startHelper(reference);
    std::vector<float> expected = in;
    pass(reference, expected);
    stopHelper();

    Clip2Ch e(&settings);
    setUp(e, order);
    e.helperSlot = &jobs;
    e.useHelperThread = true;
    chain::HelperSlot& slot = jobs.slot[1];
    slot.running = true;
    slot.failed = true; // gone: nothing is handed out
    std::vector<float> p = in;
    pass(e, p);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(p[c * kPlane + i], expected[c * kPlane + i], 0.01f) << c << " " << i;

    slot.failed = false;
    std::thread failing([&] {
        slot.jobReady.wait();
        slot.failed = true;
        slot.jobDone.signal();
    });
    p = in;
    std::vector<float> blended = in;
    e.prepareHalves({blended.data(), blended.data() + kPlane}, false);
    pass(e, p);
    failing.join();
    EXPECT_EQ(e.lostHalves(), 1u);
    const int E = e.halfEdgeLength(), h = e.mergeHalfWidth();
    for (int c = 0; c < 2; ++c)
        for (int i = n / 2 + h; i < n - E; ++i)
            ASSERT_EQ(p[c * kPlane + i], blended[c * kPlane + i]) << c << " " << i;
}

} // namespace
