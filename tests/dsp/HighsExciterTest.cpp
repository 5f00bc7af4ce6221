// Highs exciter: where the harmonics land, polarity, channel swap, limits.
#include "dsp/HighsExciter.h"

#include "FrameTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// At 48 kHz a 4,096-point frame has bins 11.71875 Hz apart, which links the frequencies in the
// settings to the bin numbers in the checks: 3 kHz / 11.71875 = bin 256.
constexpr int kN = 4096;
constexpr float kRate = 48000.0f;

/// Power of bins [lo, hi) of a 4,096-point frame.
double bandPower(const float* x, int lo, int hi) {
    // A direct, unnormalised DFT, so a sine of amplitude A centred on a bin counts as about (A *
    // kN / 2)^2. Thresholds on the result are in those units.
    double total = 0.0;
    for (int k = lo; k < hi; ++k) {
        double re = 0, im = 0;
        for (int t = 0; t < kN; ++t) {
            // Reducing k * t modulo kN keeps the angle within one turn, so precision does not drop
            // for high bins late in the frame.
            const double a = -2.0 * M_PI * double((long(k) * t) % kN) / kN;
            re += x[t] * std::cos(a);
            im += x[t] * std::sin(a);
        }
        total += re * re + im * im;
    }
    return total;
}

// The exciter is built once on a pointer to `settings`, so a test changes a field and calls run()
// again without rebuilding it. `settings` must stay declared before `exciter`, so that it is
// destroyed after it.
class HighsExciterTest : public ::testing::Test {
protected:
    void SetUp() override {
        t.useRealWindows(12, kN, 1024, kRate);
        settings.startFrequency = 4000.0f;
        settings.endFrequency = 6000.0f;
        settings.effectStrength = 1.0f;
        settings.percentageOfPeak = 0.2f;
        settings.percentageOfAdjustment = 0.01f;
        exciter = std::make_unique<HighsExciter>(&settings);
    }
    /// A 3 kHz sine (bin 256) in plane 0, `otherPlanes` silent planes after it.
    std::vector<float> block(int channels) {
        // Channels lie one after another, 4,224 floats apart, so channel c starts at c * 4224. The
        // 128 floats after each frame stay zero.
        std::vector<float> x(channels * 4224, 0.0f);
        // Bin 256 repeats every 16 samples and fits the frame a whole number of times, so the sine
        // leaks into no other bin.
        for (int i = 0; i < kN; ++i)
            x[i] = 8000.0f * std::sin(2.0 * M_PI * 256 * i / kN);
        return x;
    }
    // Takes the block by value because process() works in place; the caller keeps its input to
    // compare against. The pool is reset and the toggle zeroed so that runs differ only by their
    // settings.
    std::vector<float> run(std::vector<float> x, int channels) {
        std::uint8_t toggle = 0;
        reset_ss(t.pool);
        exciter->process(t.buffers, t.frame, x.data(), channels, &toggle);
        return x;
    }
    std::vector<float> added(const std::vector<float>& in, const std::vector<float>& out, int c) {
        std::vector<float> d(kN);
        for (int i = 0; i < kN; ++i)
            d[i] = out[c * 4224 + i] - in[c * 4224 + i];
        return d;
    }

    frametest::ThreadFrame t;
    HighsExciterSettings settings;
    std::unique_ptr<HighsExciter> exciter;
};

TEST_F(HighsExciterTest, HarmonicsAppearOnlyAboveTheStartFrequency) {
    const std::vector<float> in = block(1);
    const std::vector<float> out = run(in, 1);
    const std::vector<float> d = added(in, out, 0);
    // b0 = bin 344 (4 kHz rounded to whole groups of 8); the sine's own bin is 256.
    const double below = bandPower(d.data(), 0, 336);
    // Bins 336 to 343, the group just below the edge, count towards neither sum.
    const double above = bandPower(d.data(), 344, 1024);
    EXPECT_GT(above, 1e6 * (below + 1.0));
    EXPECT_GT(above, 0.0);
}

TEST_F(HighsExciterTest, ZeroStrengthAndInvertedPolarity) {
    const std::vector<float> in = block(1);
    const std::vector<float> plus = run(in, 1);
    settings.invert = 1;
    const std::vector<float> minus = run(in, 1);
    // Inverting must mirror the change around the input: if 100 becomes 103, it must become 97
    // with invert set.
    for (int i = 0; i < kN; ++i)
        ASSERT_NEAR(plus[i] - in[i], in[i] - minus[i], 1e-2f) << i;
    settings.effectStrength = 0.0f;
    EXPECT_EQ(run(in, 1), in);
}

TEST_F(HighsExciterTest, HarmonicsScaleLinearlyWithTheStrength) {
    const std::vector<float> in = block(1);
    const std::vector<float> full = added(in, run(in, 1), 0);
    double fullPower = 0.0;
    for (float v : full)
        fullPower += double(v) * v;
    // The error bound below scales with this power, so a nearly silent reference has to stop the
    // test here.
    ASSERT_GT(fullPower, 1e6);
    struct Case {
        float strength;
        int invert;
        float gain; ///< expected gain of the harmonics against strength 1
    };
    const Case cases[] = {{0.25f, 0, 0.25f}, {0.5f, 0, 0.5f}, {0.7f, 1, -0.7f}, {1.6f, 0, 1.6f}};
    for (const Case c : cases) {
        settings.effectStrength = c.strength;
        settings.invert = c.invert;
        const std::vector<float> d = added(in, run(in, 1), 0);
        // A summed squared error of 1e-8 of the power means about 1e-4 in amplitude.
        double error = 0.0;
        for (int i = 0; i < kN; ++i) {
            const double e = d[i] - c.gain * full[i];
            error += e * e;
        }
        // The sums are formed from different rounding of the same harmonics.
        EXPECT_LT(error, 1e-8 * fullPower) << "strength " << c.strength << " invert " << c.invert;
    }
}

TEST_F(HighsExciterTest, SwapAddsEachChannelsHarmonicsToTheOther) {
    const std::vector<float> in = block(3);
    std::vector<float> three = in;
    for (int i = 0; i < kN; ++i)
        three[2 * 4224 + i] = in[i]; // the third channel: the same sine
    const std::vector<float> plain = run(three, 3);
    settings.swapChannels = 1;
    const std::vector<float> swapped = run(three, 3);
    // Taken from the run without swap, this is what the left channel's sine produces, and what the
    // silent right channel must receive once swap is on.
    const std::vector<float> own = added(three, plain, 0);
    for (int i = 0; i < kN; ++i) {
        ASSERT_NEAR(swapped[i], three[i], 1e-2f) << i;                       // left: right's (none)
        ASSERT_NEAR(swapped[4224 + i], own[i], 1e-2f) << i;                  // right: left's
        ASSERT_NEAR(swapped[2 * 4224 + i], plain[2 * 4224 + i], 1e-2f) << i; // third: its own
    }
}

TEST_F(HighsExciterTest, OneChannelWithSwapKeepsItsOwnHarmonics) {
    const std::vector<float> in = block(1);
    const std::vector<float> plain = run(in, 1);
    settings.swapChannels = 1;
    EXPECT_EQ(run(in, 1), plain);
}

TEST_F(HighsExciterTest, OversampleIsClampedToTwo) {
    const std::vector<float> in = block(1);
    settings.oversample = 2;
    const std::vector<float> two = run(in, 1);
    settings.oversample = 3;
    EXPECT_EQ(run(in, 1), two);
    settings.oversample = 0;
    const std::vector<float> zero = run(in, 1);
    settings.oversample = -1;
    EXPECT_EQ(run(in, 1), zero);
    // Without this check the two equalities above would also hold if oversample had no effect at
    // all.
    EXPECT_NE(zero, two);
}

TEST_F(HighsExciterTest, EqualStartAndEndPassesTheBandFromItsEdge) {
    // The range from start to end now has zero width. A NaN in the output would fail both checks
    // below, since comparisons with NaN are false.
    settings.startFrequency = settings.endFrequency = 4000.0f;
    const std::vector<float> in = block(1);
    const std::vector<float> d = added(in, run(in, 1), 0);
    EXPECT_GT(bandPower(d.data(), 344, 1024), 0.0);
    EXPECT_LT(bandPower(d.data(), 0, 336), 1.0);
}

TEST_F(HighsExciterTest, NoScratchBufferLeavesTheBlockUnchanged) {
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    const std::vector<float> in = block(2);
    std::vector<float> x = in;
    reset_ss(t.pool);
    for (int i = 0; i < ScratchPool::kBufferCount; ++i)
        claim_ss(t.pool);
    std::uint8_t toggle = 0;
    // Called directly because run() resets the pool first, which would undo the claims above.
    exciter->process(t.buffers, t.frame, x.data(), 2, &toggle);
    EXPECT_EQ(x, in);
}

} // namespace
