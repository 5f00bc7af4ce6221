// Test-tone generator: sample values of every signal family.
#include "dsp/Calibrate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Compares the tone generator's samples with formulas computed in the tests. A Generator pairs the
// settings with a newly built tone, and the settings are handed over again with each sample, so a
// test may change them after construction. The tone keeps its phase between calls and advances it
// before computing a sample: sample i of a new tone has the phase (i + 1) × frequency / rate, not
// i × frequency / rate. Full scale is 32767.
struct Generator {
    explicit Generator(int type, float frequency = 1000.0f) {
        settings.toneType = type;
        settings.toneFrequency = frequency;
        tone = std::make_unique<Calibrate>();
    }
    // Continues from the phase the previous call left, so only the first run of a new tone begins
    // at the start of a period.
    std::vector<float> run(int n, float rate = 48000.0f) {
        std::vector<float> out(n);
        for (float& v : out)
            v = tone->nextSample(rate, settings);
        return out;
    }
    TestToneSettings settings;
    std::unique_ptr<Calibrate> tone;
};

TEST(Calibrate, ConstructionDefaults) {
    Generator g(kToneSine);
    EXPECT_EQ(g.tone->phase, 0.0f);
    EXPECT_EQ(g.tone->positiveLevel, 1.0f);
    EXPECT_EQ(g.tone->negativeLevel, 1.0f);
    EXPECT_EQ(g.tone->outputGain, 1.0f);
    EXPECT_EQ(g.tone->sweepFrequency, 400.0f);
    EXPECT_EQ(g.tone->sweepFactor, 1.0f);
}

TEST(Calibrate, SinesAtTheirFrequencies) {
    struct Case {
        int type;
        float frequency;
    };
    // The 400 Hz and Bessel types bring their own frequency and must ignore the 1000 Hz setting.
    // 31189.4 Hz lies above half the rate: its phase step is about 0.65, and the samples still
    // follow the same formula.
    const Case cases[] = {{kToneSine, 1000.0f},     {kTone400, 400.0f},
                          {kToneBessel1, 5023.11f}, {kToneBessel2, 6360.78f},
                          {kToneBessel3, 8665.62f}, {kToneBessel4, 13587.0f},
                          {kToneBessel5, 31189.4f}, {kToneSquare, 2000.0f}};
    for (const Case& c : cases) {
        Generator g(c.type, 1000.0f);
        if (c.type == kToneSquare)
            g.settings.toneFrequency = c.frequency; // inc >= 0.025: a sine
        // Single-precision phase: compare over the first few hundred samples.
        double p = 0.0;
        for (int i = 0; i < 300; ++i) {
            // The step comes before the comparison, and the wrap tests for more than 1, as the
            // generator's own phase does.
            p += c.frequency / 48000.0;
            if (p > 1.0)
                p -= 1.0;
            ASSERT_NEAR(g.tone->nextSample(48000.0f, g.settings),
                        32767.0 * std::sin(2.0 * M_PI * p), 2.0)
                << "type " << c.type << " sample " << i;
        }
    }
    Generator first(kToneSine);
    // The first sample is already one step in: sin(2π / 48) is about 0.1305, which gives about
    // 4277 instead of 0.
    EXPECT_FLOAT_EQ(first.tone->nextSample(48000.0f, first.settings),
                    32767.0f * std::sin(6.2831855f / 48.0f));
}

TEST(Calibrate, LowSquareIsATrapezoid) {
    Generator g(kToneSquare, 50.0f);         // inc ≈ 0.00104
    const std::vector<float> x = g.run(960); // one period
    int high = 0, low = 0;
    for (int i = 0; i < 960; ++i) {
        const double p = (i + 1) / 960.0;
        // The bounds stay clear of the edges. Of the 960 samples, numbers 29 to 451 fall in this
        // range, 423 in all, and as many in the low one.
        if (p > 0.03 && p < 0.47) {
            ASSERT_EQ(x[i], 32767.0f) << i;
            ++high;
        }
        if (p > 0.53 && p < 0.97) {
            ASSERT_EQ(x[i], -32768.0f) << i;
            ++low;
        }
        // The edge is a sine at ten times the phase, which reaches full scale at p = 0.025, where
        // 20π × p is π / 2.
        if (p < 0.025) {
            ASSERT_NEAR(x[i], 32767.0 * std::sin(20.0 * M_PI * p), 4.0) << i;
        }
    }
    EXPECT_GT(high, 400);
    EXPECT_GT(low, 400);
}

TEST(Calibrate, MiddleSquareIsBandLimitedNearItsEdges) {
    // 500 Hz at 48 kHz: K = 48 harmonics (squared weights), threshold 0.883.
    Generator g(kToneSquare, 500.0f);
    const std::vector<float> x = g.run(96);
    const int k = 48;
    const double c = 2.0 - 0.2 * std::log2(48.0);
    int plateau = 0, summed = 0;
    for (int i = 0; i < 96; ++i) {
        const double p = (i + 1) / 96.0;
        const double xx = 2.0 * M_PI * p;
        const double s = std::sin(xx);
        // Samples within 1e-4 of the threshold are not checked, since single-precision rounding
        // could put them on either side.
        if (std::fabs(s) > c + 1e-4) {
            ASSERT_EQ(std::fabs(x[i]), 32767.0f) << i;
            ++plateau;
        } else if (std::fabs(s) < c - 1e-4) {
            double v = s;
            // Odd harmonics 3 to 47 are added with falling weights: about 0.918 for n = 3 and
            // 0.0017 for n = 47. The factor 4 / π is that of a square wave's Fourier series, and
            // the clamp cuts what overshoots full scale.
            for (int n = 3; n < k; n += 2) {
                const double w = 1.0 - (n - 1.0) / k;
                v += w * w * std::sin(n * xx) / n;
            }
            const double expected = 32767.0 * std::clamp(4.0 / M_PI * v, -1.0, 1.0);
            ASSERT_NEAR(x[i], expected, 8.0) << i;
            ++summed;
        }
    }
    // With 3.75 degrees between samples, 15 in each half period exceed the threshold (63.75 to
    // 116.25 degrees in the first), so 30 is the exact count and leaves no slack.
    EXPECT_GE(plateau, 30);
    EXPECT_GT(summed, 20);
}

TEST(Calibrate, SweepStartsAt400HzAndTurnsAtItsLimits) {
    Generator g(kToneSweep30To60k);
    g.tone->nextSample(48000.0f, g.settings);
    EXPECT_EQ(g.tone->sweepFrequency, 400.0f);
    EXPECT_FLOAT_EQ(g.tone->sweepFactor, 1.0f + 0.5f / 48000.0f);
    float highest = 0.0f, lowest = 1e9f;
    bool turnedDown = false, turnedUp = false;
    // The limit of 30 seconds of samples ends the loop if the sweep never turns. Growing by 0.5 /
    // 48000 a sample, the climb from 400 Hz to 60 kHz alone takes about 10 seconds (ln 150 / 0.5).
    for (int i = 0; i < 48000 * 30 && !turnedUp; ++i) {
        g.tone->nextSample(48000.0f, g.settings);
        const float f = g.tone->sweepFrequency;
        // The turn shows as the factor dropping below 1. The frequency is by then just past the
        // limit, as one step at 60 kHz is only about 0.6 Hz.
        if (!turnedDown && g.tone->sweepFactor < 1.0f) {
            turnedDown = true;
            highest = f;
        }
        if (turnedDown)
            lowest = std::min(lowest, f);
        if (turnedDown && g.tone->sweepFactor > 1.0f)
            turnedUp = true;
    }
    ASSERT_TRUE(turnedUp);
    EXPECT_GT(highest, 60000.0f);
    EXPECT_LT(highest, 60100.0f);
    EXPECT_LT(lowest, 30.0f);
    EXPECT_GT(lowest, 29.0f);
    // reset brings the sweep back to 400 Hz going up.
    g.tone->reset();
    g.tone->nextSample(48000.0f, g.settings);
    EXPECT_EQ(g.tone->sweepFrequency, 400.0f);
}

TEST(Calibrate, SawtoothWithPause) {
    Generator g(kToneSawtoothPause, 100.0f); // 480 samples per period
    const std::vector<float> x = g.run(480);
    // Sample 46 has the phase 47 / 480, just under 0.1. Sample 47 falls on the boundary itself,
    // where rounding decides, and is left out.
    for (int i = 0; i < 47; ++i)
        ASSERT_EQ(x[i], 0.0f) << i; // the first tenth is a pause
    float top = -1e9f, bottom = 1e9f;
    for (float v : x) {
        top = std::max(top, v);
        bottom = std::min(bottom, v);
    }
    EXPECT_LE(top, 32767.0f);
    EXPECT_GT(top, 31000.0f);
    EXPECT_GE(bottom, -32767.0f);
    EXPECT_LT(bottom, -31000.0f);
    EXPECT_NEAR(x[479], 0.0f, 200.0f); // rises back to 0 at the period's end
    // The rising ramp between pause and jump is linear.
    EXPECT_NEAR(x[200] - x[150], x[150] - x[100], 5.0f);
}

TEST(Calibrate, SawtoothFlatBottomIsCutAtTheNegativeLevel) {
    Generator g(kToneSawtoothFlatBottom, 100.0f);
    // The cut is at 0.5 × -32767 = -16383.5, which a float holds exactly, so the samples can be
    // compared for equality.
    g.tone->negativeLevel = 0.5f;
    const std::vector<float> x = g.run(480);
    float bottom = 1e9f;
    int flat = 0;
    for (float v : x) {
        bottom = std::min(bottom, v);
        if (v == -16383.5f)
            ++flat;
    }
    EXPECT_EQ(bottom, -16383.5f);
    // A run of equal samples shows that the ramp is held at the level and does not merely touch
    // it.
    EXPECT_GT(flat, 50);
}

TEST(Calibrate, PhaseOfExactlyOneIsWrappedOnlyByTheNextIncrement) {
    // A step of 0.5 is exact in a float, so the phases 0.5, 1.0 and 1.5 - 1 = 0.5 can be compared
    // without a tolerance.
    Generator g(kToneSine, 24000.0f); // inc 0.5
    g.tone->nextSample(48000.0f, g.settings);
    EXPECT_EQ(g.tone->phase, 0.5f);
    g.tone->nextSample(48000.0f, g.settings);
    EXPECT_EQ(g.tone->phase, 1.0f);
    g.tone->nextSample(48000.0f, g.settings);
    EXPECT_EQ(g.tone->phase, 0.5f);
}

TEST(Calibrate, ZeroFrequencyHoldsThePhase) {
    Generator g(kToneSine, 0.0f);
    // A quarter period puts the sine at its peak; with a step of 0 each sample then repeats full
    // scale.
    g.tone->phase = 0.25f;
    const std::vector<float> x = g.run(10);
    for (float v : x)
        EXPECT_FLOAT_EQ(v, 32767.0f);
    EXPECT_EQ(g.tone->phase, 0.25f);
}

} // namespace
