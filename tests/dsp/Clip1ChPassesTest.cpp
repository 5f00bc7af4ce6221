// The clipper engine's ceiling builder, floor lift, treble blend and the
// multiband clipping pass.
#include "ClipEngineSupport.h"
#include "ClipTestSignals.h"
#include "dsp/ClipPrimitives.h"
#include "support/AllocationCounter.h"
#include "support/SameFloat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using cliptest::energyOf;
using cliptest::EngineRig;
using cliptest::peakOf;

class Clip1ChPassesTest : public dsptest::FftSuite {
protected:
    EngineRig rig;
    Clip1Ch& e = *rig.engine;
    int n = rig.n();

    struct Counts {
        int medium, shortFade, passes, twoTimes;
        float energy;
    };
    Counts build(const std::vector<float>& block, const std::vector<float>& side) {
        std::vector<float> spectrum(n + 8);
        Counts c{};
        EXPECT_TRUE(e.buildReferences(spectrum.data(), block.data(), side.data(), c.medium,
                                      c.shortFade, c.passes, c.twoTimes, c.energy));
        return c;
    }
    std::vector<float> magnitudes(const std::vector<float>& x) {
        const auto s = rig.spectrum(x);
        std::vector<float> m(n / 2 + 1);
        for (int k = 0; k <= n / 2; ++k)
            m[k] = std::hypot(s[2 * k], s[2 * k + 1]);
        return m;
    }
};

TEST_F(Clip1ChPassesTest, PassCountsFollowTheExtraPasses) {
    const std::vector<float> x(n, 0.0f);
    struct Row {
        int extra, passes, twoTimes;
        bool foldBackDisabled;
    };
    for (const Row& r : {Row{6, 8, 0, true}, Row{5, 7, 4, false}, Row{3, 5, 3, false},
                         Row{-1, 2, 1, false}, Row{0, 2, 1, false}, Row{2, 4, 3, false}}) {
        SCOPED_TRACE(r.extra);
        e.extraPasses = r.extra;
        const Counts c = build(x, x);
        EXPECT_EQ(c.passes, r.passes);
        EXPECT_EQ(c.twoTimes, r.twoTimes);
        EXPECT_EQ(e.foldBackDisabled, r.foldBackDisabled);
        EXPECT_EQ(c.medium, 512);
        EXPECT_EQ(c.shortFade, 64); // order 12 with the override
        EXPECT_EQ(e.lastPassCount, r.passes);
    }
}

TEST_F(Clip1ChPassesTest, SubFrameRowsOfAnOrderTwelveFrame) {
    // N = 4,096, L = 256, crossfade 64: 21 short sub-frames (hop 192) and 7 medium ones (hop 512).
    const auto x = cliptest::musicWithTones(n, cliptest::kRate, 20000.0f);
    build(x, x);
    auto rowsWritten = [](const float* rows, int count, int stride) {
        int written = 0;
        for (int r = 0; r < count; ++r)
            if (rows[r * stride] != -1.0f)
                ++written;
        return written;
    };
    EXPECT_EQ(rowsWritten(e.shortCeilingRows, Clip1Ch::kShortRows, Clip1Ch::kShortRowFloats), 21);
    EXPECT_EQ(rowsWritten(e.mediumCeilingRows, Clip1Ch::kMediumRows, Clip1Ch::kMediumRowFloats), 7);
    // Plain mode builds no 1,024-sample rows; a frame of order 9 builds no rows at all.
    EngineRig plain;
    plain.engine->plainMode = true;
    std::vector<float> spectrum(n + 8);
    int a, b, c, d;
    float en;
    plain.engine->buildReferences(spectrum.data(), x.data(), x.data(), a, b, c, d, en);
    EXPECT_EQ(rowsWritten(plain.engine->mediumCeilingRows, Clip1Ch::kMediumRows,
                          Clip1Ch::kMediumRowFloats),
              0);
    EngineRig small(9);
    const auto y = cliptest::musicWithTones(512, cliptest::kRate, 20000.0f);
    small.engine->buildReferences(spectrum.data(), y.data(), y.data(), a, b, c, d, en);
    EXPECT_EQ(
        rowsWritten(small.engine->shortCeilingRows, Clip1Ch::kShortRows, Clip1Ch::kShortRowFloats),
        0);
    EXPECT_EQ(b, 128); // order 9: no override, L/2
}

TEST_F(Clip1ChPassesTest, FrameCeilingHoldsTheFrameSoTheLimitsLeaveItAlone) {
    struct Case {
        const char* name;
        std::vector<float> x;
        float lowGain, highGain, boost;
        bool harmonics;
    };
    const Case cases[] = {
        {"speech", rig.windowedFrame(cliptest::speech(4 * n, cliptest::kRate, 30000.0f), 1), 0, 0,
         0, false},
        {"music, tone gains",
         rig.windowedFrame(cliptest::musicWithTones(4 * n, cliptest::kRate, 30000.0f), 1), 0.5f,
         1.0f, 0.5f, false},
        {"bass, harmonic allowance",
         rig.windowedFrame(cliptest::bassHeavy(4 * n, cliptest::kRate, 30000.0f), 1), 0.2f, 0, 0,
         true},
        {"treble", rig.windowedFrame(cliptest::trebleHeavy(4 * n, cliptest::kRate, 30000.0f), 1), 0,
         2.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.toneLowGain = c.lowGain;
        e.toneHighGain = c.highGain;
        e.highBoost = c.boost;
        e.harmonicMaskGain = c.harmonics ? 1.0f : 0.0f;
        build(c.x, c.x);
        const auto m = magnitudes(c.x);
        for (int k = 0; k <= n / 2; ++k) {
            ASSERT_GE(e.spectralCeiling[2 * k], m[k] * (1.0f - 1e-6f)) << k;
            ASSERT_EQ(e.spectralCeiling[2 * k], e.spectralCeiling[2 * k + 1]);
        }
        for (bool vector : {false, true}) {
            dsptest::VectorPathScope scope(vector);
            auto s = rig.spectrum(c.x);
            const auto before = s;
            clipper::chosen::limitSpectrumToCurve(n, s.data(), e.spectralCeiling, 1.0f);
            for (int i = 0; i < n + 2; ++i)
                ASSERT_NEAR(s[i], before[i], 2e-3f * std::fabs(before[i]) + 1e-3f) << i;
        }
    }
}

TEST_F(Clip1ChPassesTest, TonalReductionLowersTheWeightAtASine) {
    std::vector<float> x(n), gains(n / 2 + 1, 1.0f);
    const int k0 = 85; // about 996 Hz, on a bin
    for (int i = 0; i < n; ++i)
        x[i] = 20000.0f * std::sin(2.0f * float(M_PI) * k0 * i / n);
    e.eqCurveEnabled = true;
    e.eqGains = gains.data();
    e.tonalReduction = 1.0f;
    e.tonalOffset = 1.0f;
    build(x, x);
    const float* w = e.eqWeightFrame;
    EXPECT_LT(w[k0], 1.1f);
    // A flat background keeps most of its room (its tonality ratio is about 0.13).
    EXPECT_GT(w[k0 + 200], 1.8f);
    EXPECT_GT(w[k0 - 50], 1.8f);
    // The bins whose neighbourhood holds the sine keep no more than the ceiling
    // of the sine itself.
    for (int k = k0 - 2; k <= k0 + 2; ++k)
        ASSERT_LT(w[k], 1.1f) << k;
    // Without the reduction the weight is 1 + the EQ gain everywhere.
    e.tonalReduction = 0.0f;
    build(x, x);
    for (int k = 0; k <= n / 2; ++k)
        ASSERT_FLOAT_EQ(w[k], 2.0f) << k;
}

TEST_F(Clip1ChPassesTest, HarmonicAllowanceOpensTheCeilingAtOddHarmonicsOfTheBass) {
    std::vector<float> x(n);
    const int k0 = 4; // about 47 Hz: its 3rd and 5th harmonics lie inside the allowance
    for (int i = 0; i < n; ++i)
        x[i] = 25000.0f * std::sin(2.0f * float(M_PI) * k0 * i / n) +
               10.0f * std::sin(2.0f * float(M_PI) * 400 * i / n);
    build(x, x);
    std::vector<float> plain(e.spectralCeiling, e.spectralCeiling + n + 2);
    e.harmonicMaskGain = 1.0f;
    build(x, x);
    for (int h : {3, 5}) {
        SCOPED_TRACE(h);
        EXPECT_GT(e.spectralCeiling[2 * h * k0], 10.0f * plain[2 * h * k0]);
    }
    for (int k = 0; k <= n / 2; ++k)
        ASSERT_GE(e.spectralCeiling[2 * k], plain[2 * k] * 0.9999f);
}

TEST_F(Clip1ChPassesTest, CutoffClearsTheCeilingAboveItOnlyBelowNyquist) {
    const auto x = cliptest::trebleHeavy(n, cliptest::kRate, 20000.0f);
    e.cutoffEnabled = true;
    e.cutoffHz = 15000;
    build(x, x);
    const int c = 15000 * n / 48000;
    EXPECT_GT(e.spectralCeiling[2 * c], 0.0f);
    for (int k = c + 1; k <= n / 2; ++k)
        ASSERT_EQ(e.spectralCeiling[2 * k], 0.0f) << k;
    e.cutoffHz = 30000; // above half the rate: nothing is cleared
    build(x, x);
    EXPECT_GT(e.spectralCeiling[n - 2], 0.0f);
}

TEST_F(Clip1ChPassesTest, FloorLiftLeavesCeilingsItMustNotTouch) {
    struct Case {
        const char* name;
        int firstBand, binCount;
        float level; // flat level, or the peak of a ceiling with valleys
        bool flat;
    };
    const Case cases[] = {
        {"flat", 128, 2048, 40000.0f, true},
        {"256 bins", 8, 256, 40000.0f, false},
        {"1,024 bins", 16, 1024, 40000.0f, false},
        {"quiet above 4 kHz", 128, 2048, 5000.0f, true},
        {"quiet valleys above 4 kHz", 128, 2048, 9000.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> ceiling(2 * c.binCount + 8);
        for (int k = 0; k <= c.binCount; ++k) {
            // Valleys: every fourth bin at the level, the rest at a tenth of it,
            // so the mean above 4 kHz stays under 5,000 for the quiet case.
            const float v = c.flat ? c.level : (k % 4 == 0 ? c.level : 0.1f * c.level);
            ceiling[2 * k] = ceiling[2 * k + 1] = v;
        }
        const auto before = ceiling;
        e.liftCeilingFloor(c.firstBand, c.binCount, 8, ceiling.data(), 0.05f, 1.0f);
        EXPECT_EQ(ceiling, before);
    }
}

TEST_F(Clip1ChPassesTest, FloorLiftRaisesValleysOfALoudCeilingWithinItsBoost) {
    const int bins = 2048;
    std::vector<float> ceiling(2 * bins + 8);
    std::vector<float> noise(bins + 1);
    dsptest::fillNoise(noise.data(), noise.size(), 8);
    for (int k = 0; k <= bins; ++k) {
        const float v = 20000.0f * (0.3f + 0.7f * std::fabs(noise[k]));
        ceiling[2 * k] = ceiling[2 * k + 1] = v;
    }
    const auto before = ceiling;
    e.liftCeilingFloor(bins / 16, bins, 8, ceiling.data(), 0.05f, 1.0f);
    const float boost = std::sqrt(0.5f * e.floorLiftLong);
    int raised = 0;
    for (int k = 0; k <= bins; ++k) {
        ASSERT_GE(ceiling[2 * k], before[2 * k]) << k;
        ASSERT_LE(ceiling[2 * k], (1.0f + boost) * before[2 * k] * 1.0001f) << k;
        ASSERT_EQ(ceiling[2 * k], ceiling[2 * k + 1]);
        if (ceiling[2 * k] > before[2 * k])
            ++raised;
        if (k < 128 || k > bins - 8) {
            ASSERT_EQ(ceiling[2 * k], before[2 * k]) << k;
        }
    }
    EXPECT_GT(raised, bins / 10);
}

// The floor lift on either path, bit for bit: loud ceilings with deep
// valleys of every size the engine lifts (short, medium and frame rows, one
// and three neighbours a side), one with zeros, an infinity and a value that
// is not a number among them.
TEST_F(Clip1ChPassesTest, TheVectorFloorLiftGivesThePlainLiftBitForBit) {
    struct Case {
        const char* name;
        int firstBand, binCount, neighbourMode;
        float rampStep;
        bool special;
    };
    const Case cases[] = {
        {"128 bins, one neighbour", 4, 128, 2, 0.1f, false},
        {"512 bins", 16, 512, 8, 0.05f, false},
        {"2,048 bins", 128, 2048, 8, 0.05f, false},
        {"2,048 bins, odd first band", 67, 2048, 8, 0.05f, false},
        {"2,048 bins with special values", 128, 2048, 8, 0.05f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> ceiling(2 * c.binCount + 8), noise(c.binCount + 1);
        dsptest::fillNoise(noise.data(), noise.size(), 11);
        for (int k = 0; k <= c.binCount; ++k) {
            float v = 20000.0f * (0.3f + 0.7f * std::fabs(noise[k]));
            if (k % 8 == 3 || k % 13 == 0)
                v *= 0.02f; // valleys, fewer than a fifth of the bins
            ceiling[2 * k] = ceiling[2 * k + 1] = v;
        }
        if (c.special) {
            for (int k : {300, 301, 302})
                ceiling[2 * k] = ceiling[2 * k + 1] = 0.0f;
            ceiling[2 * 700] = ceiling[2 * 700 + 1] = std::numeric_limits<float>::infinity();
            ceiling[2 * 1200] = ceiling[2 * 1200 + 1] = std::nanf("");
        }
        auto lifted = [&](bool vector) {
            dsptest::VectorPathScope scope(vector);
            auto out = ceiling;
            e.liftCeilingFloor(c.firstBand, c.binCount, c.neighbourMode, out.data(), c.rampStep,
                               1.0f);
            return out;
        };
        const auto plain = lifted(false), vector = lifted(true);
        // The lift acted.
        EXPECT_FALSE(std::equal(plain.begin(), plain.end(), ceiling.begin(),
                                testsupport::sameFloatOrBothNaN));
        for (std::size_t i = 0; i < plain.size(); ++i)
            ASSERT_TRUE(testsupport::sameFloatOrBothNaN(plain[i], vector[i]))
                << i << ": " << plain[i] << " " << vector[i];
    }
}

// The eight-lane valley fill gives the plain lift's floats on ceilings whose
// floor segments are shorter and longer than eight bins (short, medium and
// frame rows, one and three neighbours a side), with zeros, an infinity and
// a value that is not a number among the bins.
TEST_F(Clip1ChPassesTest, TheEightLaneValleyFillGivesThePlainLiftBitForBit) {
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "no AVX2 on this processor";
    struct Case {
        int firstBand, binCount, neighbourMode;
        float rampStep;
        bool special;
    };
    const Case cases[] = {{8, 128, 2, 0.1f, false},
                          {16, 512, 8, 0.05f, false},
                          {128, 2048, 8, 0.05f, false},
                          {128, 2048, 8, 0.05f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.binCount << " bins" << (c.special ? ", special" : ""));
        std::vector<float> ceiling(2 * c.binCount + 8), noise(c.binCount + 1);
        dsptest::fillNoise(noise.data(), noise.size(), 12);
        for (int k = 0; k <= c.binCount; ++k) {
            // Valleys of one bin, and in the rows of five, where the third
            // neighbour counts (in the frame they would take its floors down).
            const bool valley = k % 7 == 2 || (c.binCount <= 512 && k % 61 < 5);
            const float v =
                25000.0f * (0.3f + 0.7f * std::fabs(noise[k])) * (valley ? 0.03f : 1.0f);
            ceiling[2 * k] = ceiling[2 * k + 1] = v;
        }
        for (int k : {c.binCount / 3, c.binCount / 3 + 1})
            ceiling[2 * k] = ceiling[2 * k + 1] = 0.0f;
        if (c.special) {
            // Far up, where they spoil the floors of only the last bands.
            ceiling[2 * 1900] = ceiling[2 * 1900 + 1] = std::numeric_limits<float>::infinity();
            ceiling[2 * 1950] = ceiling[2 * 1950 + 1] = std::nanf("");
        }
        auto lifted = [&](bool eightLanes) {
            dsptest::VectorPathScope vector(true);
            dsptest::Avx2PathScope lanes(eightLanes);
            auto out = ceiling;
            e.liftCeilingFloor(c.firstBand, c.binCount, c.neighbourMode, out.data(), c.rampStep,
                               1.0f);
            return out;
        };
        dsptest::VectorPathScope plainScope(false);
        auto plain = ceiling;
        e.liftCeilingFloor(c.firstBand, c.binCount, c.neighbourMode, plain.data(), c.rampStep,
                           1.0f);
        const auto eight = lifted(true);
        EXPECT_FALSE(std::equal(plain.begin(), plain.end(), ceiling.begin(),
                                testsupport::sameFloatOrBothNaN));
        for (std::size_t i = 0; i < plain.size(); ++i)
            ASSERT_TRUE(testsupport::sameFloatOrBothNaN(plain[i], eight[i]))
                << i << ": " << plain[i] << " " << eight[i];
    }
}

/// The frame ceiling and every sub-frame row the last build wrote (an order-12 frame).
std::vector<float> ceilingsOf(const Clip1Ch& e) {
    std::vector<float> v(e.spectralCeiling, e.spectralCeiling + e.fftSize + 2);
    auto rows = [&](const float* first, int stride, int length, int crossfade) {
        for (int p = 0, r = 0; p <= e.fftSize - length; p += length - crossfade, ++r)
            v.insert(v.end(), first + r * stride, first + r * stride + length + 2);
    };
    rows(e.shortCeilingRows, Clip1Ch::kShortRowFloats, e.shortFrameLength, e.lastShortCrossfade);
    if (!e.plainMode)
        rows(e.mediumCeilingRows, Clip1Ch::kMediumRowFloats, 1024, e.lastMediumCrossfade);
    return v;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), testsupport::sameFloatOrBothNaN);
}

// The ceiling builder on real material: the vector paths build the plain
// paths' ceilings bit for bit in every configuration that takes another
// loop; and the curves it keeps between blocks follow settings changed
// between blocks, as a fresh engine builds them.
TEST_F(Clip1ChPassesTest, CeilingsMatchOnBothPathsAndFollowSettingsChangedBetweenBlocks) {
    // Bass and tones with a strong treble, so that the tone curves weigh in.
    auto stream = cliptest::musicWithTones(8 * n, cliptest::kRate, 40000.0f);
    const auto treble = cliptest::trebleHeavy(8 * n, cliptest::kRate, 40000.0f);
    for (std::size_t i = 0; i < stream.size(); ++i)
        stream[i] += treble[i];
    struct Case {
        const char* name;
        void (*set)(Clip1Ch&);
    };
    const Case cases[] = {
        {"defaults", [](Clip1Ch&) {}},
        {"harmonic allowance", [](Clip1Ch& c) { c.harmonicMaskGain = 1.0f; }},
        {"tone gains, high boost and octave spread",
         [](Clip1Ch& c) {
             c.toneLowGain = 0.2f;
             c.toneHighGain = 0.5f;
             c.highBoost = 0.4f;
             c.octaveSpread = true;
             c.octaveSpreadFullHz = 1000.0f;
             c.octaveSpreadEndHz = 3000.0f;
             c.octaveSpreadGain = 0.3f;
         }},
        {"high boost alone", [](Clip1Ch& c) { c.highBoost = 0.4f; }},
        {"tone gains without density weighting",
         [](Clip1Ch& c) {
             c.densityWeighting = false;
             c.toneMidGain = 0.3f;
             c.toneHighGain = 0.5f;
         }},
        {"plain mode", [](Clip1Ch& c) { c.plainMode = true; }},
        // Neighbourhood levels over several bins (the default sums one).
        {"wide neighbourhoods", [](Clip1Ch& c) { c.localLevelDivisor = 2000.0f; }},
        // The downward spreads start below the top bin.
        {"cutoff",
         [](Clip1Ch& c) {
             c.cutoffEnabled = true;
             c.cutoffHz = 9000;
         }},
        {"128-sample sub-frames",
         [](Clip1Ch& c) {
             c.shortFrameLength = 128;
             c.shortFrameOrder = 7;
         }},
    };
    auto engine = [&] {
        auto r = std::make_unique<EngineRig>();
        r->engine->harmonicMaskGain = 0.0f;
        return r;
    };
    auto buildBlock = [&](EngineRig& r, int k) {
        const auto x = r.windowedFrame(stream, k);
        std::vector<float> spectrum(n + 8);
        int a, b, c, d;
        float en;
        EXPECT_TRUE(r.engine->buildReferences(spectrum.data(), x.data(), x.data(), a, b, c, d, en));
        return ceilingsOf(*r.engine);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto plain = engine(), vector = engine(), changed = engine();
        c.set(*plain->engine);
        c.set(*vector->engine);
        // Built once with the defaults before the case's settings arrive.
        buildBlock(*changed, 1);
        c.set(*changed->engine);
        for (int k = 2; k <= 3; ++k) {
            SCOPED_TRACE(k);
            std::vector<float> p, v;
            {
                dsptest::VectorPathScope scope(false);
                p = buildBlock(*plain, k);
            }
            {
                dsptest::VectorPathScope scope(true);
                v = buildBlock(*vector, k);
            }
            EXPECT_TRUE(sameBits(p, v));
            dsptest::VectorPathScope scope(false);
            EXPECT_TRUE(sameBits(p, buildBlock(*changed, k)));
        }
    }
    // A frame of another size: the allowance's per-bin decay follows the order.
    auto at11 = std::make_unique<EngineRig>(11), moved = engine();
    at11->engine->harmonicMaskGain = moved->engine->harmonicMaskGain = 1.0f;
    buildBlock(*moved, 1);
    moved->engine->configureFrame(at11->frame.frame);
    const auto x = at11->windowedFrame(stream, 2);
    std::vector<float> spectrum(n + 8);
    int a, b, c, d;
    float en;
    ASSERT_TRUE(at11->engine->buildReferences(spectrum.data(), x.data(), x.data(), a, b, c, d, en));
    ASSERT_TRUE(
        moved->engine->buildReferences(spectrum.data(), x.data(), x.data(), a, b, c, d, en));
    const float* fresh = at11->engine->spectralCeiling;
    EXPECT_TRUE(std::equal(fresh, fresh + at11->engine->fftSize + 2, moved->engine->spectralCeiling,
                           testsupport::sameFloatOrBothNaN));
}

// The sub-frame rows' spreads against their definition, one row and one
// bin at a time: the upward spread from bin 0, the top bin set to 0, then
// the downward one from `top`. Every path and grouping of rows (one, a part
// group, whole groups of eight, the 24 the AVX2 paths take at once) gives
// those floats, for tops of 0, 1, odd and even ones and the top bin.
TEST_F(Clip1ChPassesTest, SubFrameSpreadsFollowTheirDefinition) {
    auto reference = [](const std::vector<float>& m, int half, int top, int length, float g) {
        std::vector<float> r(half + 1);
        const float perBin = 1.0f / static_cast<float>(length);
        float up = 0.0f;
        for (int k = 0; k <= half; ++k) {
            r[k] = std::max(m[k], up);
            up = static_cast<float>(k) * perBin * g * r[k];
        }
        r[half] = 0.0f;
        if (top > 0) {
            float ramp = static_cast<float>(top) / length;
            float carry = static_cast<float>(half + 1) / length * m[top];
            for (int k = top; k >= 1; --k) {
                ramp -= 1.0f / length;
                const float d = std::max(carry * g, m[k - 1]);
                r[k - 1] = std::min(r[k - 1], d);
                carry = d * ramp;
            }
        }
        return r;
    };
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    struct Path {
        const char* name;
        bool vector, avx2;
    };
    const Path paths[] = {
        {"plain", false, false}, {"four lanes", true, false}, {"AVX2", true, true}};
    for (const Path& path : paths) {
        dsptest::VectorPathScope vector(path.vector);
        dsptest::Avx2PathScope avx2(path.avx2);
        for (const int length : {128, 256, 1024}) {
            const int half = length / 2;
            for (const int top : {0, 1, half / 2 - 1, half / 2, half - 1, half}) {
                for (const int count : {1, 5, 8, 13, 21, 24}) {
                    SCOPED_TRACE(std::string(path.name) + ", length " + std::to_string(length) +
                                 ", top " + std::to_string(top) + ", rows " +
                                 std::to_string(count));
                    const float g = count % 2 == 0 ? 1.0f : 0.7f;
                    std::vector<std::vector<float>> mags(count), outs(count);
                    std::vector<const float*> in(count);
                    std::vector<float*> out(count);
                    for (int j = 0; j < count; ++j) {
                        // Peaks over a low floor, with runs of equal values and zeros.
                        mags[j].resize(half + 1);
                        for (int k = 0; k <= half; ++k) {
                            const float u = next();
                            mags[j][k] = u < 0.1f ? 0.0f : (u < 0.2f ? 0.5f : 1000.0f * u * u * u);
                        }
                        outs[j].assign(2 * half + 2, -1.0f);
                        in[j] = mags[j].data();
                        out[j] = outs[j].data();
                    }
                    e.spreadSubFrameRows(in.data(), out.data(), count, half, top, length, g);
                    for (int j = 0; j < count; ++j) {
                        const auto want = reference(mags[j], half, top, length, g);
                        for (int k = 0; k <= half; ++k)
                            ASSERT_TRUE(outs[j][2 * k] == want[k] && outs[j][2 * k + 1] == want[k])
                                << "row " << j << ", bin " << k << ": " << outs[j][2 * k] << " "
                                << outs[j][2 * k + 1] << " for " << want[k];
                    }
                }
            }
        }
    }
}

// The octave spread of the frame ceiling and of every sub-frame row, against
// its definition bin by bin from the ceilings built without it: every bin from
// 2 up becomes the lower of ceiling·old and old + w·gain·(c[k]/2 + (c[k − 2] +
// c[k + 2])/4), w the ramp's weight. Past the ramp w is 0, which leaves a
// finite bin of +0 or above as it was (the rows' top bin is +0), but a
// negative bin or one reading a value that is not finite changes.
TEST_F(Clip1ChPassesTest, OctaveSpreadFollowsItsDefinitionPastTheRamp) {
    const auto x = rig.windowedFrame(cliptest::musicWithTones(4 * n, cliptest::kRate, 20000.0f), 1);
    const int half = n / 2;
    struct Case {
        const char* name;
        int from, to; ///< bins given the EQ gain (the rows take every 16th and 4th)
        float gain;
        bool rowsChange; ///< whether the rows' bins past the ramp change too
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"finite ceilings", 0, 0, 0.0f, false},
        // EQ weights of −2: the frame ceiling is negative there, and so are
        // the rows' magnitudes where they take the weight.
        {"negative bins past the ramp", 700, half + 1, -3.0f, true},
        // The rows take no bin this high.
        {"negative bins at the top only", half - 3, half + 1, -3.0f, false},
        // Frame bins 592 ... 610 read bins 296 ... 305 an octave down.
        {"infinite bins an octave down", 296, 306, inf, true},
        {"bins that are not a number", 296, 306, std::nanf(""), true},
    };
    const float fs = cliptest::kRate;
    struct Counts {
        int raisedInRamp = 0, changedPast = 0;
    };
    // One ceiling of a `length`-sample frame, both floats of each bin.
    auto check = [&](const float* off, const float* on, int length, Counts& counts) {
        const float a = 400.0f * length / fs, b = 800.0f * length / fs;
        for (int k = 2; k <= length / 2; ++k) {
            const float v = 1.0f + (a - static_cast<float>(k)) / (b - a);
            const float w = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            const float old = off[2 * k];
            const float around = 0.5f * off[k] + 0.25f * (off[k - 2] + off[k + 2]);
            const float raised = old + w * 0.5f * around;
            const float top = 2.0f * old;
            const float want = top < raised ? top : raised;
            const bool moved = !testsupport::sameFloatOrBothNaN(want, old);
            (w > 0.0f ? counts.raisedInRamp : counts.changedPast) += moved ? 1 : 0;
            if (!testsupport::sameFloatOrBothNaN(on[2 * k], want) ||
                !testsupport::sameFloatOrBothNaN(on[2 * k + 1], want))
                return ::testing::AssertionFailure()
                       << "length " << length << ", bin " << k << ": " << on[2 * k] << " "
                       << on[2 * k + 1] << " for " << want;
        }
        return ::testing::AssertionSuccess();
    };
    for (const bool vector : {false, true}) {
        dsptest::VectorPathScope scope(vector);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (vector ? ", vector paths" : ", plain path"));
            std::vector<float> gains(half + 1, 0.0f);
            std::fill(gains.begin() + c.from, gains.begin() + c.to, c.gain);
            auto built = [&](bool spread) {
                auto r = std::make_unique<EngineRig>();
                Clip1Ch& en = *r->engine;
                en.harmonicMaskGain = 0.0f;
                en.floorLiftLong = en.floorLiftShort = 0.0f;
                en.eqCurveEnabled = true;
                en.eqGains = gains.data();
                en.octaveSpread = spread;
                en.octaveSpreadFullHz = 400.0f;
                en.octaveSpreadEndHz = 800.0f;
                en.octaveSpreadGain = 0.5f;
                en.octaveSpreadCeiling = 2.0f;
                std::vector<float> spectrum(n + 8);
                int a, b, cc, d;
                float energy;
                EXPECT_TRUE(
                    en.buildReferences(spectrum.data(), x.data(), x.data(), a, b, cc, d, energy));
                return r;
            };
            const auto off = built(false), on = built(true);
            const Clip1Ch &e0 = *off->engine, &e1 = *on->engine;
            Counts frame, rows;
            ASSERT_TRUE(check(e0.spectralCeiling, e1.spectralCeiling, n, frame));
            // 21 short rows (256 samples at hop 192) and 7 medium ones (1,024 at hop 512).
            for (int r = 0; r < 21; ++r)
                ASSERT_TRUE(check(e0.shortCeilingRows + r * Clip1Ch::kShortRowFloats,
                                  e1.shortCeilingRows + r * Clip1Ch::kShortRowFloats, 256, rows));
            for (int r = 0; r < 7; ++r)
                ASSERT_TRUE(check(e0.mediumCeilingRows + r * Clip1Ch::kMediumRowFloats,
                                  e1.mediumCeilingRows + r * Clip1Ch::kMediumRowFloats, 1024,
                                  rows));
            // The ramp raises its bins; past it only the case's bins change.
            EXPECT_GT(frame.raisedInRamp, 30);
            EXPECT_GT(rows.raisedInRamp, 30);
            EXPECT_EQ(frame.changedPast > 0, c.gain != 0.0f);
            EXPECT_EQ(rows.changedPast > 0, c.rowsChange);
        }
    }
}

TEST_F(Clip1ChPassesTest, TrebleBlendModes) {
    const auto clipped = rig.spectrum(cliptest::trebleHeavy(n, cliptest::kRate, 20000.0f, 1));
    const auto reference = rig.spectrum(cliptest::trebleHeavy(n, cliptest::kRate, 20000.0f, 2));
    const float binHz = cliptest::kRate / n;
    // Mode 0, fa = fb: the reference below kA, one bin of cross-fade that keeps the clipped value.
    auto x = clipped, r = reference;
    e.blendTowardReference(0, r.data(), x.data(), false, 100 * binHz, 100 * binHz, 0, 0);
    const int kA = (100 + 4) & ~7;
    for (int k = 0; k < kA; ++k)
        ASSERT_EQ(x[2 * k], reference[2 * k]);
    EXPECT_EQ(x[2 * kA], clipped[2 * kA]);
    EXPECT_EQ(x[2 * (kA + 1)], clipped[2 * (kA + 1)]);
    // Mode 0 with a ramp of 41 bins (lanes and a remainder): the reference
    // below kA, then r·(1 − g) + x·g with g = (k − kA + 1)/41, the same
    // floats on the vector paths as on the plain one.
    std::vector<float> blended[2];
    for (bool vector : {false, true}) {
        dsptest::VectorPathScope scope(vector);
        blended[vector] = clipped;
        e.blendTowardReference(0, r.data(), blended[vector].data(), false, 100 * binHz, 144 * binHz,
                               0, 0);
    }
    EXPECT_EQ(blended[0], blended[1]);
    const int rampEnd = (144 + 4) & ~7; // 144: bins kA .. 144 blend
    ASSERT_EQ(rampEnd - kA + 1, 41);
    for (int k : {kA, kA + 9, rampEnd}) {
        const float g = static_cast<float>(k - kA + 1) / 41.0f;
        EXPECT_EQ(blended[0][2 * k], reference[2 * k] * (1.0f - g) + clipped[2 * k] * g) << k;
        EXPECT_EQ(blended[0][2 * k + 1], reference[2 * k + 1] * (1.0f - g) + clipped[2 * k + 1] * g)
            << k;
    }
    EXPECT_EQ(blended[0][2 * (kA - 1)], reference[2 * (kA - 1)]);
    EXPECT_EQ(blended[0][2 * (rampEnd + 1)], clipped[2 * (rampEnd + 1)]);
    // Mode 0 beyond half the rate: everything below Nyquist is the reference.
    x = clipped;
    e.blendTowardReference(0, r.data(), x.data(), false, 30000, 30000, 0, 0);
    for (int k = 0; k < n / 2; ++k)
        ASSERT_EQ(x[2 * k + 1], reference[2 * k + 1]);
    // Mode 1 with no clipped energy above 5.5 kHz (the 0/0 case): the reference comes back whole.
    std::vector<float> quiet(n + 8, 0.0f);
    x = quiet;
    e.blendTowardReference(1, r.data(), x.data(), false, 0, 0, 0, 0);
    for (int i = 0; i < n + 2; ++i)
        ASSERT_EQ(x[i], reference[i]) << i;
    // Mode 1 depends on the frame in hand only, not on which order ran first.
    EngineRig first(11), fresh;
    std::vector<float> small(2048 + 8, 1.0f), smallR(2048 + 8, 2.0f);
    first.engine->blendTowardReference(1, smallR.data(), small.data(), false, 0, 0, 0, 0);
    first.engine->configureFrame(fresh.frame.frame);
    auto a = clipped, b = clipped, ra = reference, rb = reference;
    first.engine->blendTowardReference(1, ra.data(), a.data(), false, 0, 0, 0, 0);
    fresh.engine->blendTowardReference(1, rb.data(), b.data(), false, 0, 0, 0, 0);
    EXPECT_EQ(a, b);
    for (float v : a)
        ASSERT_TRUE(std::isfinite(v));
}

// The distortion limit takes no estimate on either path: its vector forms
// (window reciprocals, kept-energy bisection) give the plain segment
// energies, levels and limited treble bit for bit, on products whose ratio
// swings from segment to segment so that many segments get a level.
TEST_F(Clip1ChPassesTest, DistortionLimitGivesThePlainLevelsOnBothPaths) {
    const auto x = rig.windowedFrame(cliptest::musicWithTones(4 * n, cliptest::kRate, 60000.0f), 1);
    const auto t = rig.windowedFrame(cliptest::trebleHeavy(4 * n, cliptest::kRate, 20000.0f), 2);
    std::vector<float> a(n + 8), b(n + 8);
    for (int i = 0; i < n; ++i) {
        a[i] = 0.2f * t[i];
        b[i] = a[i] * ((i / 25) % 5 == 0 ? 0.9f : 0.1f);
    }
    std::copy(x.begin(), x.begin() + n, e.frameSideSignal);
    std::vector<float> z[2], limits[2];
    for (bool vector : {false, true}) {
        dsptest::VectorPathScope scope(vector);
        std::vector<float> s(n + 8);
        z[vector] = t;
        e.limitDistortion(s.data(), a.data(), b.data(), z[vector].data(), e.frameSideSignal);
        const int segments = n / 25 - 1;
        limits[vector].assign(e.trebleSegmentLimits, e.trebleSegmentLimits + segments);
        limits[vector].insert(limits[vector].end(), e.segmentEnergyA, e.segmentEnergyA + segments);
        limits[vector].insert(limits[vector].end(), e.segmentEnergyB, e.segmentEnergyB + segments);
    }
    EXPECT_TRUE(std::equal(z[0].begin(), z[0].end(), z[1].begin(), testsupport::sameFloatOrBothNaN));
    EXPECT_TRUE(std::equal(limits[0].begin(), limits[0].end(), limits[1].begin(),
                           testsupport::sameFloatOrBothNaN));
    EXPECT_GT(std::count_if(limits[0].begin(), limits[0].begin() + n / 25 - 1,
                            [](float l) { return l < 65536.0f; }),
              10);
    EXPECT_NE(z[0], t);
}

// What the distortion limit keeps from one frame to the next (the window's
// inverse squares, the cleared ratio histogram) follows the frame: an engine
// that ran on frames of another length and then on this one limits as a
// fresh engine does, and running the same frame again changes nothing.
TEST_F(Clip1ChPassesTest, DistortionLimitKeepsNothingOfTheFramesBefore) {
    EngineRig shorter(11);
    const int m = shorter.n();
    auto products = [](int len, std::vector<float>& a, std::vector<float>& b) {
        const auto t = cliptest::trebleHeavy(len, cliptest::kRate, 20000.0f);
        a.assign(len + 8, 0.0f);
        b.assign(len + 8, 0.0f);
        for (int i = 0; i < len; ++i) {
            a[i] = 0.2f * t[i];
            b[i] = a[i] * ((i / 25) % 5 == 0 ? 0.9f : 0.1f);
        }
    };
    std::vector<float> a, b;
    products(m, a, b);
    std::vector<float> s(n + 8), zShort(m + 8, 3000.0f);
    const auto side = cliptest::musicWithTones(n, cliptest::kRate, 60000.0f);
    std::copy(side.begin(), side.begin() + m, shorter.engine->frameSideSignal);
    shorter.engine->limitDistortion(s.data(), a.data(), b.data(), zShort.data(),
                                    shorter.engine->frameSideSignal);
    ASSERT_NE(zShort, std::vector<float>(m + 8, 3000.0f));

    products(n, a, b);
    const auto t = rig.windowedFrame(cliptest::trebleHeavy(4 * n, cliptest::kRate, 20000.0f), 2);
    Clip1Ch& moved = *shorter.engine;
    ASSERT_TRUE(moved.configureFrame(rig.frame.frame));
    auto limit = [&](Clip1Ch& engine, std::vector<float>& z) {
        std::copy(side.begin(), side.end(), engine.frameSideSignal);
        engine.limitDistortion(s.data(), a.data(), b.data(), z.data(), engine.frameSideSignal);
    };
    std::vector<float> fresh = t, after = t, again = t;
    limit(e, fresh);
    limit(moved, after);
    limit(moved, again);
    EXPECT_NE(fresh, t);
    EXPECT_TRUE(
        std::equal(fresh.begin(), fresh.end(), after.begin(), testsupport::sameFloatOrBothNaN));
    EXPECT_TRUE(
        std::equal(fresh.begin(), fresh.end(), again.begin(), testsupport::sameFloatOrBothNaN));
}

// The band mix takes no estimate either: its peak weights (four bins at a
// time on the vector path), marks and sums are the plain ones bit for bit,
// with the weights shaped by the tone curve or plain.
TEST_F(Clip1ChPassesTest, BandMixGivesThePlainWeightsAndMarksOnBothPaths) {
    e.toneMidGain = 0.5f;
    e.toneHighGain = -0.3f;
    const auto x = rig.windowedFrame(cliptest::musicWithTones(4 * n, cliptest::kRate, 60000.0f), 2);
    build(x, x);
    for (int k = 0; k <= n / 2; ++k)
        e.eqWeightFrame[k] = 1.0f + 0.37f * static_cast<float>(k % 3); // an equaliser's weights
    const auto t = rig.windowedFrame(cliptest::trebleHeavy(4 * n, cliptest::kRate, 20000.0f), 3);
    for (bool plainWeights : {false, true}) {
        SCOPED_TRACE(plainWeights);
        e.plainPeakWeights = plainWeights;
        std::vector<float> results[2];
        for (bool vector : {false, true}) {
            dsptest::VectorPathScope scope(vector);
            for (int i = 0; i < n; ++i) {
                e.bassWork[i] = 0.5f * x[i];
                e.lowPassWork[i] = 0.25f * x[i];
                e.lowSpectrumCopy[i] = 0.1f * t[i];
                e.lowProduct[i] = 0.02f * t[i];
                e.mixWork[i] = 0.01f * x[i];
            }
            std::vector<float> s = rig.spectrum(t), y(n + 8), z(t); // a treble ratio q > 0
            e.mixBands(s.data(), y.data(), z.data());
            auto& r = results[vector];
            r = y;
            r.insert(r.end(), z.begin(), z.end());
            r.insert(r.end(), e.peakWeights, e.peakWeights + n / 2 + 1);
            r.insert(r.end(), e.peakMarks, e.peakMarks + n / 2 + 1);
        }
        EXPECT_TRUE(std::equal(results[0].begin(), results[0].end(), results[1].begin(),
                               testsupport::sameFloatOrBothNaN));
        const float* marks = e.peakMarks;
        EXPECT_GT(std::count(marks, marks + n / 2 + 1, 1.0f), 10);
    }
}

// The band mix's peak marks are those of the two envelope walks one after
// the other (rising, then falling), bit for bit, whatever the envelope's
// decay: well under 1 per bin, nearly 0, and 0 (at rates far above the
// frame's), on music, on a lone tone whose neighbours are silent and on
// silence (every weight ties with the envelope).
TEST_F(Clip1ChPassesTest, PeakMarksAreThoseOfTheWalksOneAfterTheOther) {
    const auto music =
        rig.windowedFrame(cliptest::musicWithTones(4 * n, cliptest::kRate, 60000.0f), 1);
    std::vector<float> tone(n), silence(n, 0.0f);
    for (int i = 0; i < n; ++i)
        tone[i] = 8000.0f * std::sin(2.0f * 3.14159265f * 64.0f * static_cast<float>(i) / n);
    struct Input {
        const char* name;
        const std::vector<float>& x;
    };
    const Input inputs[] = {{"music", music}, {"tone", tone}, {"silence", silence}};
    for (float rate : {cliptest::kRate, 1.2e6f, 2.0e6f})
        for (const Input& in : inputs) {
            SCOPED_TRACE(testing::Message() << in.name << ", rate " << rate);
            e.sampleRate = rate;
            const float decay = std::max(1.0f - 0.01f * e.peakMaskSlope * rate / n, 0.0f);
            for (int i = 0; i < n; ++i) {
                e.bassWork[i] = in.x[i];
                e.lowPassWork[i] = e.lowSpectrumCopy[i] = e.lowProduct[i] = 0.0f;
            }
            std::vector<float> s = rig.spectrum(in.x), y(n + 8), z(n, 0.0f);
            e.mixBands(s.data(), y.data(), z.data());
            const int half = n / 2;
            std::vector<float> want(half + 1);
            float env = 0.0f;
            for (int k = 0; k <= half; ++k) {
                const float v = e.peakWeights[k];
                want[k] = v >= env ? 1.0f : 0.0f;
                env = std::max(env, v) * decay;
            }
            env = 0.0f;
            for (int k = half; k >= 0; --k) {
                const float v = e.peakWeights[k];
                if (env > v)
                    want[k] = 0.0f;
                env = std::max(env, v) * decay;
            }
            const std::vector<float> got(e.peakMarks, e.peakMarks + half + 1);
            EXPECT_TRUE(testsupport::sameBits(got, want));
            // Silence, or an envelope that forgets each bin at once, keeps every mark.
            if (&in.x == &silence || decay == 0.0f) {
                EXPECT_EQ(std::count(got.begin(), got.end(), 1.0f), half + 1);
            } else if (rate == cliptest::kRate) {
                EXPECT_LT(std::count(got.begin(), got.end(), 1.0f), half / 2);
            }
        }
}

class MultibandPassTest : public Clip1ChPassesTest {
protected:
    /// Builds the references of frame `x` and runs the multiband pass on a copy.
    std::vector<float> run(const std::vector<float>& x, bool oversample = false) {
        build(x, x);
        std::vector<float> y(x), s(n + 8);
        y.resize(4 * n + 8);
        EXPECT_TRUE(e.clipBands(s.data(), y.data(), oversample));
        y.resize(n);
        return y;
    }
};

TEST_F(MultibandPassTest, SilencePassesUnchanged) {
    for (bool oversample : {false, true}) {
        e.adaptiveMidThreshold = true;
        e.oversampleDistortion = oversample;
        e.raiseTwoTimesPasses = !oversample;
        const std::vector<float> silence(n, 0.0f);
        EXPECT_EQ(run(silence, oversample), silence);
    }
}

TEST_F(MultibandPassTest, RealSignalsDrivenOverTheClipLevel) {
    struct Case {
        const char* name;
        std::vector<float> stream;
    };
    const int len = 8 * n;
    const Case cases[] = {
        {"speech", cliptest::speech(len, cliptest::kRate, 90000.0f)},
        {"music", cliptest::musicWithTones(len, cliptest::kRate, 90000.0f)},
        {"bass", cliptest::bassHeavy(len, cliptest::kRate, 100000.0f)},
        {"treble", cliptest::trebleHeavy(len, cliptest::kRate, 90000.0f)},
    };
    for (const Case& c : cases) {
        for (bool oversample : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (oversample ? ", oversampled" : ""));
            e.reset();
            e.configureFrame(rig.frame.frame);
            e.adaptiveMidThreshold = true;
            e.densityTarget = 1.5f;
            e.oversampleDistortion = oversample;
            for (int k = 0; k < 4; ++k) {
                const auto x = rig.windowedFrame(c.stream, k);
                const auto y = run(x, oversample);
                for (float v : y)
                    ASSERT_TRUE(std::isfinite(v));
                const double ex = energyOf(x.data(), n), ey = energyOf(y.data(), n);
                if (ex == 0.0) { // a pause of the speech
                    EXPECT_EQ(ey, 0.0);
                    continue;
                }
                EXPECT_GT(ey, 0.05 * ex);
                EXPECT_LT(peakOf(y.data(), n), peakOf(x.data(), n));
                EXPECT_GE(e.midDensityFactor, 1.0f);
                EXPECT_LE(e.midDensityFactor, 1.5f);
                EXPECT_GE(e.trebleDensityFactor, 1.0f);
                EXPECT_LE(e.trebleDensityFactor, 1.5f);
            }
        }
    }
}

TEST_F(MultibandPassTest, ANotANumberSampleDoesNotStayInTheEnginesState) {
    const auto stream = cliptest::musicWithTones(8 * n, cliptest::kRate, 90000.0f);
    auto bad = rig.windowedFrame(stream, 0);
    bad[n / 3] = std::numeric_limits<float>::quiet_NaN();
    run(bad);
    // The state carried between frames (release holds, level ring, crest,
    // smoother slots, densities) recovers: the next frames are clean again.
    for (int k = 1; k < 4; ++k) {
        SCOPED_TRACE(k);
        const auto y = run(rig.windowedFrame(stream, k));
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(y[i])) << i;
    }
    // The gain smoother's power tables are indexed by the depth: a bad
    // sample must not index outside them, and its slot state recovers.
    e.smootherTableMode = true;
    std::vector<float> env(n, 0.5f);
    auto x = bad;
    x.resize(n + 4);
    e.slotIndex = 0;
    e.smoothOvershootGain(x.data(), env.data(), 1, 32768.0f);
    auto clean = rig.windowedFrame(stream, 2);
    clean.resize(n + 4);
    e.slotIndex = 0;
    e.smoothOvershootGain(clean.data(), env.data(), 1, 32768.0f);
    for (int i = 1; i < n; ++i)
        ASSERT_TRUE(std::isfinite(clean[i])) << i;
}

TEST_F(MultibandPassTest, EveryConfigurationKeepsTheFrameFiniteAndBelowItsInputPeak) {
    struct Config {
        const char* name;
        void (*apply)(Clip1Ch&);
        bool oversample;
    };
    const Config configs[] = {
        {"no low-band passes", [](Clip1Ch& e) { e.fullBandPasses = 0; }, false},
        {"one low-band pass", [](Clip1Ch& e) { e.fullBandPasses = 1; }, false},
        {"clip mode 3", [](Clip1Ch& e) { e.clipMode = 3; }, false},
        {"clip mode 4, oversampled", [](Clip1Ch& e) { e.clipMode = 4; }, true},
        {"keep DC", [](Clip1Ch& e) { e.keepDc = true; }, false},
        {"no upper-spectrum restore", [](Clip1Ch& e) { e.restoreUpperSpectrum = false; }, false},
        {"band-energy treble restore", [](Clip1Ch& e) { e.trebleRestoreMode = 3; }, false},
        {"auto-levelled low product", [](Clip1Ch& e) { e.lowProductAutoLevel = true; }, false},
        {"cored low product",
         [](Clip1Ch& e) {
             e.lowProductCoring = 0.01f;
             e.lowProductGain = 0.5f;
             e.lowProductLowPassHz = 100.0f;
         },
         false},
        {"pre- and post-stage",
         [](Clip1Ch& e) {
             e.preClipEnabled = e.postClipEnabled = true;
             e.preClipQuadratic = true;
             e.preClipPasses = e.postClipPasses = 2;
         },
         false},
        {"gain smoother mode", [](Clip1Ch& e) { e.useGainSmoother = true; }, false},
        {"no distortion limit", [](Clip1Ch& e) { e.distortionAnalysis = 0; }, false},
        {"treble oversampled 4 times",
         [](Clip1Ch& e) {
             e.raiseTwoTimesPasses = false;
             e.oversampleDistortion = true;
         },
         true},
        {"treble start boost and low ramp",
         [](Clip1Ch& e) {
             e.trebleStartBoost = 0.5f;
             e.blendLowRamp = true;
         },
         false},
    };
    const auto stream = cliptest::bassHeavy(4 * n, cliptest::kRate, 60000.0f);
    const auto treble = cliptest::trebleHeavy(4 * n, cliptest::kRate, 60000.0f);
    std::vector<float> mixed(stream.size());
    for (std::size_t i = 0; i < mixed.size(); ++i)
        mixed[i] = stream[i] + treble[i];
    const auto x = rig.windowedFrame(mixed, 1);
    for (const Config& c : configs) {
        SCOPED_TRACE(c.name);
        e.reset();
        e.configureFrame(rig.frame.frame);
        c.apply(e);
        const auto y = run(x, c.oversample);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(y[i])) << i;
        EXPECT_GT(energyOf(y.data(), n), 0.05 * energyOf(x.data(), n));
        EXPECT_LT(peakOf(y.data(), n), peakOf(x.data(), n));
    }
}

TEST_F(MultibandPassTest, VectorAndPlainPathsGiveTheSamePass) {
    const auto x = rig.windowedFrame(cliptest::musicWithTones(4 * n, cliptest::kRate, 90000.0f), 1);
    std::vector<float> plain, vector;
    {
        dsptest::VectorPathScope scope(false);
        plain = run(x);
    }
    e.reset();
    e.configureFrame(rig.frame.frame);
    {
        dsptest::VectorPathScope scope(true);
        vector = run(x);
    }
    // Each primitive agrees to its estimates' precision; the pass then makes
    // discrete choices on those values (limit runs, bisection steps, segment
    // levels in steps of 128), so that a change of 1e-4 in the input moves
    // the frame by about 2 % already. The two paths differ no more than that.
    double diff = 0.0;
    for (int i = 0; i < n; ++i)
        diff += double(plain[i] - vector[i]) * (plain[i] - vector[i]);
    EXPECT_LT(std::sqrt(diff / energyOf(plain.data(), n)), 5e-2);
}

TEST_F(MultibandPassTest, ExitModes) {
    const auto x = rig.windowedFrame(cliptest::speech(4 * n, cliptest::kRate, 90000.0f), 1);
    const auto normal = run(x);
    // The difference output is the clipped frame minus the entry frame.
    e.reset();
    e.configureFrame(rig.frame.frame);
    e.outputDifference = true;
    const auto diff = run(x);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(diff[i], normal[i] - x[i], 0.05f) << i;
    // Composite mode with mid-only: the frame is left for the composite clipper.
    e.reset();
    e.configureFrame(rig.frame.frame);
    e.compositeMode = true;
    {
        const auto c = run(x);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(c[i], x[i]) << i;
    }
    // Bass only: the frame is the clipped bass plus the unprocessed spectrum
    // above lowEdge + 500 .. 800 Hz.
    e.reset();
    e.configureFrame(rig.frame.frame);
    e.bassOnly = true;
    const auto bass = run(x);
    std::vector<float> upper(n + 8);
    const auto s = rig.spectrum(x);
    EngineRig ref;
    ref.engine->bandFilterToTime(s.data(), upper.data(), 530.0f, 800.0f, -1.0f, -1.0f);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(bass[i], e.bassWork[i] + e.lowPassWork[i] + upper[i], 0.05f) << i;
    // No treble iterations: the treble contribution is the distortion product.
    e.reset();
    e.configureFrame(rig.frame.frame);
    e.trebleRestoreMode = 0;
    const auto noTreble = run(x);
    for (float v : noTreble)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_NE(noTreble, normal);
}

// A band's spectral ceiling that holds no bin back gives its samples back
// without an inverse; one that does is still inverted, and its band comes
// out limited.
TEST_F(MultibandPassTest, OnlyACeilingThatChangesItsBandIsInverted) {
    const auto x = rig.windowedFrame(cliptest::musicWithTones(4 * n, cliptest::kRate, 90000.0f), 1);
    struct Run {
        std::vector<float> y;
        std::uint64_t transforms;
    };
    auto run = [&](float ceiling) {
        build(x, x);
        std::fill(e.spectralCeiling, e.spectralCeiling + n + 2, ceiling);
        std::fill(std::begin(e.transforms), std::end(e.transforms), 0u);
        std::vector<float> y(x), s(n + 8);
        y.resize(4 * n + 8);
        EXPECT_TRUE(e.clipBands(s.data(), y.data(), false));
        y.resize(n);
        return Run{y, e.transforms[e.fftOrder]};
    };
    const Run open = run(1e30f);
    const Run low = run(2000.0f);
    // One inverse fewer for each of the low band's, the upper bass's and the
    // mid band's ceilings at least.
    EXPECT_GE(low.transforms, open.transforms + 3);
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(std::isfinite(open.y[i]) && std::isfinite(low.y[i])) << i;
    EXPECT_GT(energyOf(open.y.data(), n), 0.25 * energyOf(x.data(), n));
    EXPECT_LT(energyOf(low.y.data(), n), 0.1 * energyOf(open.y.data(), n));
}

TEST_F(MultibandPassTest, CeilingsAndPassAllocateNothing) {
    const auto x = rig.windowedFrame(cliptest::musicWithTones(4 * n, cliptest::kRate, 90000.0f), 1);
    std::vector<float> y(x), s(n + 8);
    y.resize(4 * n + 8);
    e.harmonicMaskGain = 1.0f;
    e.eqCurveEnabled = true;
    e.tonalReduction = 0.5f;
    e.octaveSpread = true;
    e.octaveSpreadFullHz = 200.0f;
    e.octaveSpreadEndHz = 2000.0f;
    e.octaveSpreadGain = 0.5f;
    e.octaveSpreadCeiling = 2.0f;
    e.lowProductAutoLevel = true;
    e.preClipEnabled = e.postClipEnabled = true;
    int a, b, c, d;
    float en;
    EXPECT_EQ(testsupport::allocationsIn([&] {
                  e.buildReferences(s.data(), x.data(), x.data(), a, b, c, d, en);
                  e.clipBands(s.data(), y.data(), true);
              }),
              0u);
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(std::isfinite(y[i])) << i;
}

} // namespace
