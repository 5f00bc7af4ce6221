// The second-generation compressor's vector loops against their scalar
// forms on constant, stepped and sine planes: the same floats, bit for bit,
// for counts that do and do not fill whole groups of four.
#include "DspTestSupport.h"
#include "dsp/Compressor2Vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using dsptest::AlignedFloats;
using dsptest::VectorPathScope;

constexpr int kMax = 1031;

struct Plane {
    const char* name;
    std::function<float(int, int)> value; // (plane, index)
};

const Plane kPlanes[] = {
    {"constant", [](int p, int) { return p == 0 ? 12000.0f : -3000.0f; }},
    {"stepped", [](int p, int i) { return (i / 7 % 3 - 1) * (p == 0 ? 20000.0f : 7777.7f); }},
    {"sine",
     [](int p, int i) {
         return 30000.0f * std::sin(0.0131f * static_cast<float>(i) * (p + 1) + 0.3f * p);
     }},
};

// Gain curves: a constant pair, steps between 0.1 and 1.0, and slow sines.
const Plane kGainPlanes[] = {
    {"constant gains", [](int p, int) { return p == 0 ? 0.5f : 0.8f; }},
    {"stepped gains", [](int p, int i) { return 0.1f + 0.3f * static_cast<float>((i / 5 + p) % 4); }},
    {"sine gains",
     [](int p, int i) {
         return 0.55f + 0.45f * std::sin(0.021f * static_cast<float>(i) * (p + 1) + 1.1f * p);
     }},
};

void fill(const Plane& plane, AlignedFloats& a, AlignedFloats& b) {
    for (int i = 0; i < kMax; ++i) {
        a[i] = plane.value(0, i);
        b[i] = plane.value(1, i);
    }
}

bool sameBits(const AlignedFloats& x, const AlignedFloats& y) {
    return std::memcmp(x.p, y.p, kMax * sizeof(float)) == 0;
}

using Loop = std::function<void(float*, float*, int)>;

struct LoopCase {
    const char* name;
    Loop chosenForm;
    Loop scalarForm;
};

// Runs the chosen form with the vector paths on (and, with `avx2Too`, once
// more with the AVX2 forms where the processor has AVX2) and the scalar form
// on a copy, then checks both planes bit for bit, and that the untouched end
// is kept. 13 positions take the AVX2 forms' eight, then four, then one.
template <class Planes>
void expectAgreement(const LoopCase& loop, const Planes& planes, bool avx2Too = false) {
    for (const Plane& plane : planes) {
        for (int count : {0, 1, 3, 4, 5, 8, 13, 1024, 1027}) {
            for (const bool wide : {false, true}) {
                if (wide && !(avx2Too && dsptest::Avx2PathScope::available())) {
                    continue;
                }
                SCOPED_TRACE(std::string(loop.name) + " " + plane.name + " " +
                             std::to_string(count) + (wide ? " AVX2" : ""));
                AlignedFloats a(kMax), b(kMax), ra(kMax), rb(kMax);
                fill(plane, a, b);
                fill(plane, ra, rb);
                {
                    VectorPathScope on(true);
                    const dsptest::Avx2PathScope paths(wide);
                    loop.chosenForm(a.p, b.p, count);
                }
                loop.scalarForm(ra.p, rb.p, count);
                EXPECT_TRUE(sameBits(a, ra));
                EXPECT_TRUE(sameBits(b, rb));
                EXPECT_EQ(a[kMax - 1], plane.value(0, kMax - 1));
            }
        }
    }
}

TEST(Compressor2VectorTest, MidSideLoopsGiveTheScalarFloatsOnEveryPlane) {
    const LoopCase loops[] = {
        {"encode", [](float* l, float* r, int n) { compressor2::encodeMidSide(l, r, n, 1.7f); },
         [](float* l, float* r, int n) { compressor2::encodeMidSideScalar(l, r, n, 1.7f); }},
        {"mix",
         [](float* s, float* m, int n) { compressor2::mixSideDetector(s, m, n, 0.35f, 2.5f); },
         [](float* s, float* m, int n) { compressor2::mixSideDetectorScalar(s, m, n, 0.35f, 2.5f); }},
        {"decode", [](float* m, float* s, int n) { compressor2::decodeMidSide(m, s, n, 0.6f); },
         [](float* m, float* s, int n) { compressor2::decodeMidSideScalar(m, s, n, 0.6f); }},
    };
    for (const LoopCase& loop : loops) {
        expectAgreement(loop, kPlanes, true);
    }
}

// The analysis windowing reads the history `hop` positions ahead of where it
// writes it: with hops shorter than a vector, with and without the fade, the
// filtered input (the detector itself) and the scaling, and heads that do
// and do not fall on a vector's edge, each width gives the plain floats.
TEST(Compressor2VectorTest, AnalysisWindowingGivesThePlainFloatsAtEveryHopAndHead) {
    struct Case {
        int frames, hop, head;
        bool fade, filtered, scale;
    };
    const Case cases[] = {
        {1027, 3, 1027, true, false, true}, {1027, 3, 1024, true, true, false},
        {1024, 512, 512, false, false, true}, {1024, 512, 512, true, false, false},
        {1024, 1, 13, false, true, true},    {13, 0, 13, true, false, true},
        {1024, 700, 700, true, true, true},  {1031, 7, 5, false, false, false},
    };
    for (const Case& k : cases) {
        for (const bool wide : {false, true}) {
            if (wide && !dsptest::Avx2PathScope::available()) {
                continue;
            }
            SCOPED_TRACE(std::to_string(k.frames) + " hop " + std::to_string(k.hop) + " head " +
                         std::to_string(k.head) + (k.fade ? " fade" : "") +
                         (k.filtered ? " filtered" : "") + (wide ? " AVX2" : ""));
            AlignedFloats x[2] = {AlignedFloats(2 * kMax), AlignedFloats(2 * kMax)};
            AlignedFloats h[2] = {AlignedFloats(2 * kMax), AlignedFloats(2 * kMax)};
            AlignedFloats d[2] = {AlignedFloats(2 * kMax), AlignedFloats(2 * kMax)};
            AlignedFloats sum(kMax), fadeWindow(kMax), tail(kMax);
            for (int i = 0; i < kMax; ++i) {
                sum[i] = 0.5f + 0.5f * std::sin(0.01f * static_cast<float>(i));
                fadeWindow[i] = 1.0f - static_cast<float>(i) / kMax;
                tail[i] = std::cos(0.002f * static_cast<float>(i));
            }
            for (int r = 0; r < 2; ++r) {
                for (int i = 0; i < 2 * kMax; ++i) {
                    x[r][i] = 30000.0f * std::sin(0.0131f * static_cast<float>(i));
                    h[r][i] = 100.0f * static_cast<float>(i % 17) - 800.0f;
                    d[r][i] = 20000.0f * std::cos(0.007f * static_cast<float>(i));
                }
            }
            const auto windowing = [&](int r) {
                return compressor2::AnalysisWindowing{
                    x[r].p, k.filtered ? d[r].p : nullptr, 0.7f, k.scale, sum.p,
                    k.fade ? fadeWindow.p : nullptr, k.fade ? fadeWindow.p : tail.p, h[r].p,
                    d[r].p, k.hop, k.head};
            };
            {
                VectorPathScope on(true);
                const dsptest::Avx2PathScope paths(wide);
                compressor2::analysisWindowing(windowing(0), k.frames);
            }
            compressor2::analysisWindowingScalar(windowing(1), k.frames);
            for (AlignedFloats* a : {x, h, d}) {
                EXPECT_EQ(std::memcmp(a[0].p, a[1].p, 2 * kMax * sizeof(float)), 0);
            }
            EXPECT_NE(d[0][0], 20000.0f); // the detector was written
        }
    }
}

TEST(Compressor2VectorTest, PairLinkingGivesTheScalarFloatsOnEveryCurve) {
    using compressor2::limitPair;
    using compressor2::limitPairScalar;
    using compressor2::linkPair;
    using compressor2::linkPairScalar;
    const LoopCase loops[] = {
        {"link", [](float* a, float* b, int n) { linkPair(a, b, n, 0.3f, 0.0f); },
         [](float* a, float* b, int n) { linkPairScalar(a, b, n, 0.3f, 0.0f); }},
        {"link, compensated", [](float* a, float* b, int n) { linkPair(a, b, n, 0.0f, 0.6f); },
         [](float* a, float* b, int n) { linkPairScalar(a, b, n, 0.0f, 0.6f); }},
        {"limit", [](float* a, float* b, int n) { limitPair(a, b, n, 1.995f, 0.0f); },
         [](float* a, float* b, int n) { limitPairScalar(a, b, n, 1.995f, 0.0f); }},
        {"limit below 1, compensated", [](float* a, float* b, int n) { limitPair(a, b, n, 0.7f, 1.0f); },
         [](float* a, float* b, int n) { limitPairScalar(a, b, n, 0.7f, 1.0f); }},
    };
    for (const LoopCase& loop : loops) {
        expectAgreement(loop, kGainPlanes, true);
    }
}

TEST(Compressor2VectorTest, PairLinkingValuesOnBothForms) {
    struct Case {
        const char* name;
        bool limit;
        float amount; // the link, or the tolerance factor
        float option;
        float g0, g1, want0, want1;
    };
    const Case cases[] = {
        {"full link follows the lower gain", false, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.5f},
        {"no link keeps both", false, 1.0f, 0.0f, 0.5f, 1.0f, 0.5f, 1.0f},
        // q = 1.0 / 1.5, option 1: scaled back up by 2 - q.
        {"full link, option 1", false, 0.0f, 1.0f, 0.5f, 1.0f, 0.5f * (2.0f - 1.0f / 1.5f),
         0.5f * (2.0f - 1.0f / 1.5f)},
        {"tolerance keeps the higher within t", true, 1.995f, 0.0f, 0.25f, 1.0f, 0.25f, 0.49875f},
        {"tolerance below 1 lowers both", true, 0.5f, 0.0f, 0.8f, 1.0f, 0.5f, 0.4f},
    };
    for (bool vector : {false, true}) {
        VectorPathScope scope(vector);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (vector ? " vector" : " scalar"));
            AlignedFloats a(kMax), b(kMax);
            for (int i = 0; i < 6; ++i) {
                a[i] = c.g0;
                b[i] = c.g1;
            }
            if (c.limit) {
                compressor2::limitPair(a.p, b.p, 6, c.amount, c.option);
            } else {
                compressor2::linkPair(a.p, b.p, 6, c.amount, c.option);
            }
            for (int i = 0; i < 6; ++i) {
                EXPECT_FLOAT_EQ(a[i], c.want0) << i;
                EXPECT_FLOAT_EQ(b[i], c.want1) << i;
            }
            EXPECT_EQ(a[6], 0.0f);
        }
    }
}

TEST(Compressor2VectorTest, MidSideValuesAndRoundTrip) {
    // Known values, so both forms are checked against the conversion itself
    // and not only against each other.
    for (bool vector : {false, true}) {
        VectorPathScope scope(vector);
        AlignedFloats l(kMax), r(kMax);
        for (int i = 0; i < 6; ++i) {
            l[i] = 1000.0f * static_cast<float>(i + 1);
            r[i] = -200.0f * static_cast<float>(i);
        }
        compressor2::encodeMidSide(l.p, r.p, 6, 2.0f);
        for (int i = 0; i < 6; ++i) {
            const float left = 1000.0f * static_cast<float>(i + 1), right = -200.0f * static_cast<float>(i);
            EXPECT_FLOAT_EQ(l[i], (left + right) * 0.5f) << vector << " " << i;
            EXPECT_FLOAT_EQ(r[i], left - right) << vector << " " << i; // 0.5 x factor 2
        }
        // Decoding with f = 0.5 undoes an encoding whose factor was 2.
        compressor2::decodeMidSide(l.p, r.p, 6, 0.5f);
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(l[i], 1000.0f * static_cast<float>(i + 1)) << vector << " " << i;
            EXPECT_FLOAT_EQ(r[i], -200.0f * static_cast<float>(i)) << vector << " " << i;
        }
        AlignedFloats side(kMax), mid(kMax);
        for (int i = 0; i < 5; ++i) {
            side[i] = 100.0f;
            mid[i] = 40.0f;
        }
        compressor2::mixSideDetector(side.p, mid.p, 5, 0.25f, 2.0f);
        for (int i = 0; i < 5; ++i) {
            EXPECT_FLOAT_EQ(side[i], 100.0f * 0.75f + 40.0f * 0.5f) << vector << " " << i;
        }
        EXPECT_EQ(side[5], 0.0f);
    }
}

// A ramp of R steps from 0 to 1 (then 1.0) and its reading backwards within
// groups of four, as the block preparation lays them out.
struct RampFixture {
    static constexpr int kRamp = 1024 + 64;
    static constexpr int kR = 48;
    AlignedFloats up{kRamp}, down{kRamp}, window{kMax};
    RampFixture() {
        for (int i = 0; i < kRamp; ++i) {
            up[i] = std::min(1.0f, static_cast<float>(i) / kR);
        }
        for (int g0 = 0; g0 + 4 <= kRamp; g0 += 4) {
            for (int j = 0; j < 4; ++j) {
                down[g0 + j] = up[g0 + 3 - j];
            }
        }
        for (int i = 0; i < kMax; ++i) {
            window[i] = 0.5f - 0.5f * std::cos(6.2831853f * (static_cast<float>(i) + 0.5f) / kMax);
        }
    }
    /// The plain form on (x1, g1) and the vector form on (x2, g2); each reads
    /// the samples it multiplies, as when no high-pass copy is taken.
    void runBoth(int frames, float limit, AlignedFloats& x1, AlignedFloats& g1, AlignedFloats& x2,
                 AlignedFloats& g2) const {
        compressor2::RampLimit r{x1.p, window.p, up.p, down.p, kR, kRamp, frames, limit, g1.p, x1.p};
        compressor2::rampLimitPlain(r);
        r.signal = r.samples = x2.p;
        r.gain = g2.p;
        compressor2::rampLimitSse2(r);
    }
};

TEST(Compressor2VectorTest, RampLimiterVectorFormMakesThePlainFormsGroupDecisions) {
    RampFixture ramp;
    for (const Plane& plane : kPlanes) {
        for (int frames : {0, 3, 4, 7, 64, 1024, 1030}) {
            for (float limit : {8000.0f, 25000.0f, 1e9f}) {
                SCOPED_TRACE(std::string(plane.name) + " " + std::to_string(frames) + " " +
                             std::to_string(limit));
                AlignedFloats sig(kMax), unused(kMax), x1(kMax), x2(kMax), g1(kMax), g2(kMax);
                fill(plane, sig, unused);
                fill(plane, x1, unused);
                fill(plane, x2, unused);
                ramp.runBoth(frames, limit, x1, g1, x2, g2);
                EXPECT_TRUE(sameBits(x1, x2));
                EXPECT_TRUE(sameBits(g1, g2));
                // Every group's windowed peak ends at or below the limit, and
                // samples past the last whole group are left alone.
                for (int g0 = 0; g0 + 4 <= frames; g0 += 4) {
                    float peak = 0.0f;
                    for (int j = 0; j < 4; ++j) {
                        peak = std::max(peak, std::fabs(x2[g0 + j] * ramp.window[g0 + j]));
                        EXPECT_LE(g2[g0 + j], 1.0f);
                    }
                    EXPECT_LE(peak, limit * 1.0001f) << g0;
                }
                for (int i = frames & ~3; i < kMax; ++i) {
                    EXPECT_EQ(x2[i], sig[i]) << i;
                }
                if (limit > 1e8f) {
                    EXPECT_TRUE(sameBits(x2, sig)); // nothing reaches the limit: unity gains
                }
            }
        }
    }
}

TEST(Compressor2VectorTest, RampLimiterIgnoresANanSampleInAGroupsPeakOnBothForms) {
    RampFixture ramp;
    AlignedFloats x1(kMax), x2(kMax), g1(kMax), g2(kMax);
    for (int i = 0; i < 64; ++i) {
        x1[i] = x2[i] = 20000.0f;
    }
    x1[9] = x2[9] = std::nanf("");
    ramp.runBoth(64, 5000.0f, x1, g1, x2, g2);
    EXPECT_TRUE(sameBits(g1, g2));
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(std::isfinite(g2[i])) << i;
    }
}

// The look-ahead normalisers: for block lengths where the window covers the
// whole block, one group of four, or most of the block, with hop weights
// that fall to 0 (sums of 0) or hold a NaN, both paths give the same floats,
// and those are the reciprocal sums of the window over the block.
TEST(Compressor2VectorTest, LookAheadNormalisersAreTheSameOnBothPaths) {
    struct Case {
        int n, h;
        const char* weights;
    };
    const Case cases[] = {
        {256, 11, "window tail"}, {256, 126, "window tail"}, {257, 126, "window tail"},
        {263, 9, "zero tail"},    {3072, 700, "window tail"}, {4096, 2112, "window tail"},
        {1031, 40, "NaN"},        {40, 1, "ones"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " h " << c.h << " " << c.weights);
        std::vector<float> window(2 * c.h + 1), weights(c.n);
        for (int k = -c.h; k <= c.h; ++k) {
            const float s = std::sin(0.5f * 3.1415927f * static_cast<float>(k) / (c.h + 1) +
                                     1.5707964f);
            window[k + c.h] = s * s;
        }
        const int edge = c.n * 3 / 4;
        for (int i = 0; i < c.n; ++i) {
            const float tail = 0.5f + 0.5f * std::cos(3.1415927f * (i - edge) / (c.n - edge));
            weights[i] = i < edge ? 1.0f : tail;
        }
        if (std::string(c.weights) == "zero tail") {
            std::fill(weights.begin() + edge, weights.end(), 0.0f);
        } else if (std::string(c.weights) == "NaN") {
            weights[500] = std::nanf("");
        } else if (std::string(c.weights) == "ones") {
            std::fill(weights.begin(), weights.end(), 1.0f);
            std::fill(window.begin(), window.end(), 1.0f);
        }
        std::vector<float> plain(c.n + 4, -7.0f), vector(c.n + 4, -7.0f);
        {
            VectorPathScope off(false);
            compressor2::lookaheadNorms(window.data(), c.h, weights.data(), c.n, plain.data());
        }
        {
            VectorPathScope on(true);
            compressor2::lookaheadNorms(window.data(), c.h, weights.data(), c.n, vector.data());
        }
        ASSERT_EQ(std::memcmp(plain.data(), vector.data(), plain.size() * sizeof(float)), 0);
        EXPECT_EQ(plain[c.n], -7.0f) << "nothing written past the block";
        for (int i = 0; i < c.n; i += 13) {
            double sum = 0.0;
            for (int k = std::max(-c.h, -i); k <= c.h && i + k < c.n; ++k) {
                sum += double(window[k + c.h]) * weights[i + k];
            }
            if (std::isnan(sum)) {
                EXPECT_TRUE(std::isnan(plain[i])) << i;
            } else if (sum == 0.0) {
                EXPECT_EQ(plain[i], 0.0f) << i;
            } else {
                EXPECT_NEAR(plain[i], 1.0 / sum, 1e-5 / sum) << i;
            }
        }
    }
}

} // namespace

namespace {

// The extra slots' caps on the vector paths against the plain form: gains
// with zeros of both signs, NaN, infinities, denormals and negative values,
// ratios above 1, of 1 (every cap divides by 0) and below 1, at counts with
// every remainder of four; and the cap of known values.
TEST(Compressor2VectorTest, ExtraSlotCapsAreTheSameOnBothPaths) {
    const float odd[] = {0.0f, -0.0f, NAN, INFINITY, -INFINITY, 1e-40f, -0.5f, 1e30f, 2.0f};
    auto gains = [&](int p, int i) {
        return i % 5 == 2 ? odd[(i / 5 + 4 * p) % 9]
                          : 0.1f + 0.45f * (1.0f + std::sin(0.037f * i * (p + 1) + p));
    };
    for (float ratio : {4.0f, 1.0f, 0.5f}) {
        for (float floor : {1.5f, 0.0f}) {
            for (int count : {0, 1, 3, 4, 5, 8, 63, 64}) {
                SCOPED_TRACE(testing::Message()
                             << "ratio " << ratio << " floor " << floor << " count " << count);
                std::vector<float> b(count + 1), g(count + 1);
                for (int i = 0; i <= count; ++i) {
                    b[i] = gains(0, i);
                    g[i] = gains(1, i);
                }
                std::vector<float> plain(count + 1, -7.0f), vector(count + 1, -7.0f);
                compressor2::extraSlotCapsScalar(b.data(), g.data(), count, floor, ratio,
                                                 plain.data());
                {
                    VectorPathScope on(true);
                    compressor2::extraSlotCaps(b.data(), g.data(), count, floor, ratio,
                                               vector.data());
                }
                EXPECT_EQ(std::memcmp(plain.data(), vector.data(), plain.size() * sizeof(float)),
                          0);
                EXPECT_EQ(vector[count], -7.0f) << "nothing written past the count";
            }
        }
    }
    // b x floor / g = 0.75: (0.75 x 4 - 1) / 3; a quotient above 1 is held at 1.
    const float b[5] = {1.0f, 1.0f, 1.0f, 1.0f, 4.0f}, g[5] = {2.0f, 2.0f, 2.0f, 2.0f, 1.0f};
    float cap[5];
    {
        VectorPathScope on(true);
        compressor2::extraSlotCaps(b, g, 5, 1.5f, 4.0f, cap);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(cap[i], 2.0f / 3.0f) << i;
    }
    EXPECT_EQ(cap[4], 1.0f);
}

} // namespace

namespace {

// The extra slots of several channels side by side against each channel's
// scalar form: counts of channels with and without a missing lane and beyond
// one call's eight, lengths with every remainder of four and beyond a run of
// 64, each channel with its own constants, start states, owner's drive and
// hop (inside, at the ends, outside), gains with odd values (zeros of both
// signs, NaN, infinities, denormals), and the states carried into a second
// call. Every gain written, every state and the states at the hop match.
TEST(Compressor2VectorTest, ExtraSlotsSideBySideGiveEachChannelsScalarResult) {
    const float odd[] = {0.0f, -0.0f, NAN, INFINITY, 1e-40f, -0.5f, 2.0f};
    struct Channel {
        std::vector<float> g, a, b;
        compressor2::ExtraSlotRun run;
    };
    auto make = [&](int j, int length) {
        Channel c;
        const int n = length + 1;
        c.g.resize(n);
        c.a.resize(n);
        c.b.resize(n);
        for (int i = 0; i < n; ++i) {
            auto wave = [&](int p) {
                return 0.2f + 0.4f * (1.0f + std::sin(0.05f * i * (p + 1) + 0.7f * j + p));
            };
            c.g[i] = (i + j) % 29 == 3 ? odd[(i / 29 + j) % 7] : wave(0);
            c.a[i] = (i + 2 * j) % 31 == 5 ? odd[(i / 31 + j + 3) % 7] : wave(1);
            c.b[i] = wave(2) * 0.8f;
            if (j % 4 == 2 && i % 11 == 7) {
                c.a[i] = c.b[i] = c.g[i]; // meets the main gain exactly at a threshold of 1
            }
        }
        c.g[length] = c.a[length] = -7.0f;
        const float starts[] = {1.0f, 0.0f, -0.0f, 0.3f, NAN};
        c.run = compressor2::ExtraSlotRun{};
        c.run.floor = 1.5f + 0.25f * j;
        c.run.ratio = j % 3 == 2 ? 0.5f : 4.0f;
        c.run.threshold = 0.8f + 0.1f * (j % 4);
        c.run.option = j % 2 ? 0.5f : 0.25f;
        c.run.rate = 0.01f * (j + 1);
        c.run.ownerDrive = j % 3 == 1;
        c.run.stateA = starts[j % 5];
        c.run.stateB = starts[(j + 2) % 5];
        const int hops[] = {length / 2, 0, length - 1, length, -1, 66};
        c.run.hop = hops[j % 6];
        return c;
    };
    auto same = [](const std::vector<float>& x, const std::vector<float>& y) {
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * 4) == 0;
    };
    auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    // The vector form with SSE2 alone, and with its AVX2 pass where the
    // processor has AVX2 (77 positions end on a run of 13: eight positions
    // at a time, then four, then one).
    const bool avx2 = dsptest::Avx2PathScope::available();
    for (int count : {1, 2, 3, 8, 9, 10, 13}) {
        for (int length : {0, 1, 3, 4, 6, 63, 64, 67, 77, 130}) {
            SCOPED_TRACE(testing::Message() << count << " channel(s), " << length << " positions");
            std::vector<Channel> plain, forms[2];
            for (int j = 0; j < count; ++j) {
                plain.push_back(make(j, length));
                forms[0].push_back(make(j, length));
                forms[1].push_back(make(j, length));
            }
            std::vector<compressor2::ExtraSlotRun> runs(count);
            for (int call = 0; call < 2; ++call) {
                for (int j = 0; j < count; ++j) {
                    for (Channel* c : {&plain[j], &forms[0][j], &forms[1][j]}) {
                        c->run.gains = c->g.data();
                        c->run.gainA = c->a.data();
                        c->run.gainB = c->b.data();
                    }
                    compressor2::extraSlotsScalar(plain[j].run, length);
                }
                for (const bool wide : {false, true}) {
                    if (wide && !avx2) {
                        continue;
                    }
                    SCOPED_TRACE(wide ? "AVX2" : "SSE2");
                    std::vector<Channel>& lanes = forms[wide ? 1 : 0];
                    for (int j = 0; j < count; ++j) {
                        runs[j] = lanes[j].run;
                    }
                    {
                        VectorPathScope on(true);
                        const dsptest::Avx2PathScope paths(wide);
                        compressor2::extraSlots(runs.data(), count, length);
                    }
                    for (int j = 0; j < count; ++j) {
                        SCOPED_TRACE(testing::Message() << "call " << call << ", channel " << j);
                        lanes[j].run = runs[j];
                        const compressor2::ExtraSlotRun &p = plain[j].run, &v = lanes[j].run;
                        EXPECT_TRUE(same(plain[j].g, lanes[j].g)) << "main gains";
                        EXPECT_TRUE(same(plain[j].a, lanes[j].a)) << "first slot's gains";
                        EXPECT_EQ(bits(p.stateA), bits(v.stateA));
                        EXPECT_EQ(bits(p.stateB), bits(v.stateB));
                        EXPECT_EQ(p.held, v.held);
                        EXPECT_EQ(bits(p.heldA), bits(v.heldA));
                        EXPECT_EQ(bits(p.heldB), bits(v.heldB));
                        EXPECT_EQ(p.held, p.hop >= 0 && p.hop < length);
                        EXPECT_EQ(lanes[j].g[length], -7.0f) << "nothing past the length";
                        EXPECT_EQ(lanes[j].a[length], -7.0f) << "nothing past the length";
                    }
                }
            }
        }
    }
}

// Known values: a slot below the main gain leaves its state to the cap and
// mixes toward it; a slot that reaches the main gain raises its state by the
// rate, to at most 1 and the cap.
TEST(Compressor2VectorTest, ExtraSlotsFollowTheirStatesAndMixTheGains) {
    for (bool vector : {false, true}) {
        SCOPED_TRACE(vector ? "vector" : "plain");
        float g[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        float a[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        const float b[5] = {0.5f, 1.0f, 1.0f, 1.0f, 0.5f};
        compressor2::ExtraSlotRun run{};
        run.gains = g;
        run.gainA = a;
        run.gainB = b;
        run.floor = 2.0f; // b x 2 / g >= 1: every cap is 1
        run.ratio = 4.0f;
        run.threshold = 1.0f;
        run.option = 0.0f; // the mix follows the second slot alone
        run.rate = 0.25f;
        run.ownerDrive = false;
        run.stateA = 0.5f;
        run.stateB = 0.5f;
        run.hop = 2;
        VectorPathScope paths(vector);
        compressor2::extraSlots(&run, 1, 5);
        // b: 0.5 (no rise), 0.75, 1.0, 1.0 (held at 1), 1.0; a never rises.
        // G = min((1 - b) x Q + b x g, g), written as G / g.
        const float want[5] = {0.75f, 1.0f, 1.0f, 1.0f, 1.0f};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(a[i], want[i]) << i;
            EXPECT_EQ(g[i], 1.0f) << i;
        }
        EXPECT_TRUE(run.held);
        EXPECT_EQ(run.heldA, 0.5f);
        EXPECT_EQ(run.heldB, 1.0f);
        EXPECT_EQ(run.stateB, 1.0f);
    }
}

} // namespace

namespace {

// The moving averages of several curves side by side against each curve's
// scalar form: counts of curves with and without a missing lane and beyond
// one call's eight, windows inside the curve and wider than half of it,
// curves with odd values (zeros of both signs, denormals, huge values, and
// NaNs or infinities in some curves, never both in one: a NaN met by the NaN
// of infinity minus infinity keeps whichever operand the compiler put first),
// and the means of known values.
TEST(Compressor2VectorTest, MovingAveragesSideBySideGiveEachCurvesScalarMeans) {
    const float odd[] = {0.0f, -0.0f, 1e-40f, NAN, INFINITY, -INFINITY, 3e38f};
    struct Shape {
        int n, w;
    };
    // With AVX2 the positions that both add and take off go four at a time
    // (64 with w 5 leaves one over, 67 with w 3 none), and curves four to a
    // vector, twelve to a pass (13 takes a second pass of one).
    const Shape shapes[] = {{1, 0},  {2, 1},   {7, 3},   {9, 8},     {64, 5},
                            {67, 3}, {256, 8}, {20, 7}, {4096, 120}};
    const bool avx2 = dsptest::Avx2PathScope::available();
    for (const Shape& shape : shapes) {
        for (int count : {1, 2, 3, 5, 8, 9, 10, 11, 12, 13}) {
            if (shape.w <= 0) {
                continue; // callers copy such curves
            }
            SCOPED_TRACE(testing::Message() << count << " curve(s), n " << shape.n << " w "
                                            << shape.w);
            std::vector<std::vector<float>> in(count), plain(count);
            std::vector<const float*> inPointers(count);
            for (int j = 0; j < count; ++j) {
                in[j].resize(shape.n);
                for (int i = 0; i < shape.n; ++i) {
                    const float v = odd[(i + j) % 7];
                    const bool allowed = std::isfinite(v) || (std::isnan(v) ? j % 3 == 1 : j % 3 == 2);
                    in[j][i] = (i * 7 + j) % 23 == 4 && allowed
                                   ? v
                                   : 0.05f + 0.9f * std::fabs(std::sin(0.02f * i * (j + 1)));
                }
                plain[j].assign(shape.n + 1, -7.0f);
                compressor2::movingAverage(in[j].data(), plain[j].data(), shape.n, shape.w);
                inPointers[j] = in[j].data();
            }
            for (const bool wide : {false, true}) {
                if (wide && !avx2) {
                    continue;
                }
                SCOPED_TRACE(wide ? "AVX2" : "SSE2");
                std::vector<std::vector<float>> lanes(count);
                std::vector<float*> outPointers(count);
                for (int j = 0; j < count; ++j) {
                    lanes[j].assign(shape.n + 1, -7.0f);
                    outPointers[j] = lanes[j].data();
                }
                {
                    VectorPathScope on(true);
                    const dsptest::Avx2PathScope paths(wide);
                    compressor2::movingAverages(inPointers.data(), outPointers.data(), count,
                                                shape.n, shape.w);
                }
                for (int j = 0; j < count; ++j) {
                    EXPECT_EQ(std::memcmp(plain[j].data(), lanes[j].data(), plain[j].size() * 4),
                              0)
                        << "curve " << j;
                    EXPECT_EQ(lanes[j][shape.n], -7.0f) << "nothing past the curve";
                }
            }
        }
    }
    // 1, 2, ..., 6 with w = 2: the means of 1..3, 1..4, 1..5, 2..6, 3..6, 4..6.
    const float ramp[6] = {1, 2, 3, 4, 5, 6};
    const float want[6] = {2.0f, 2.5f, 3.0f, 4.0f, 4.5f, 5.0f};
    for (bool vector : {false, true}) {
        float out[2][6];
        const float* in[2] = {ramp, ramp};
        float* o[2] = {out[0], out[1]};
        VectorPathScope paths(vector);
        compressor2::movingAverages(in, o, 2, 6, 2);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(out[0][i], want[i]) << i;
            EXPECT_EQ(out[1][i], want[i]) << i;
        }
    }
}

TEST(Compressor2VectorTest, MeasuredSumsSideBySideGiveEachLanesOwnSums) {
    // Eleven lanes (eight side by side, then three as eight with the last
    // repeated), five (a multiband's bands) and two, of their own planes,
    // one with a NaN and one with a subnormal, over spans whose halves are
    // equal, unequal, not a whole number of eight positions, or empty.
    constexpr int kLanes = 11, kLength = 4100;
    std::vector<std::vector<float>> control(kLanes), detector(kLanes);
    const float* c[kLanes];
    const float* d[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        control[j].resize(kLength);
        detector[j].resize(kLength);
        for (int i = 0; i < kLength; ++i) {
            control[j][i] = 0.5f + 0.5f * std::sin(0.01f * static_cast<float>(i * (j + 1)));
            detector[j][i] = 3000.0f * std::cos(0.003f * static_cast<float>(i + 97 * j)) + 1.0f;
        }
        c[j] = control[j].data();
        d[j] = detector[j].data();
    }
    detector[3][1500] = std::numeric_limits<float>::quiet_NaN();
    detector[9][20] = 1e-40f;
    const bool avx2 = dsptest::Avx2PathScope::available();
    struct Span {
        int from, split, to;
    };
    for (const Span s : {Span{0, 2048, 4096}, Span{0, 4096, 4096}, Span{5, 40, 70}, Span{3, 9, 100},
                         Span{0, 3, 9}, Span{10, 10, 10}, Span{7, 2052, 4099}}) {
        SCOPED_TRACE(testing::Message() << s.from << ", " << s.split << ", " << s.to);
        const compressor2::MeasuredSums span{c, d, s.from, s.split, s.to};
        // Each half's sum is of the squares of the products in position order.
        float own = 0.0f;
        for (int i = s.split; i < s.to; ++i) {
            own += (c[0][i] * d[0][i]) * (c[0][i] * d[0][i]);
        }
        for (const int count : {kLanes, 5, 2}) {
            SCOPED_TRACE(testing::Message() << count << " lanes");
            float first[kLanes], second[kLanes];
            {
                const VectorPathScope on(true);
                const dsptest::Avx2PathScope paths(avx2);
                compressor2::measuredSums(span, count, first, second);
            }
            const dsptest::Avx2PathScope plain(false);
            for (int j = 0; j < count; ++j) {
                const compressor2::MeasuredSums one{c + j, d + j, s.from, s.split, s.to};
                float a = 1.0f, b = 1.0f;
                compressor2::measuredSums(one, 1, &a, &b);
                EXPECT_EQ(std::bit_cast<std::uint32_t>(first[j]), std::bit_cast<std::uint32_t>(a))
                    << "lane " << j;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(second[j]), std::bit_cast<std::uint32_t>(b))
                    << "lane " << j;
            }
            EXPECT_EQ(second[0], own);
        }
    }
    if (!avx2) {
        GTEST_SKIP() << "no AVX2 on this processor: only the lanes alone ran";
    }
}

} // namespace
