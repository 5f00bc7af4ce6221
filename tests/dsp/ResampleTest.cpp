// Resampler: configuration values, the start condition, gain and accuracy.
#include "dsp/Resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using R2 = Resample<2>;

// One allocated filter table is lent to the resampler by raw pointer, so a test can read the table
// directly or attach it to a second resampler.
struct ResampleTest : ::testing::Test {
    void SetUp() override {
        table = R2::allocateTable();
        ASSERT_NE(table, nullptr);
        resampler.reset(new R2);
        ASSERT_NE(resampler, nullptr);
        resampler->filterTable = table;
    }
    // Runs before the fixture's members are destroyed, so the resampler outlives its table briefly
    // and its destructor must not use it.
    void TearDown() override { R2::freeTable(table); }
    float* table = nullptr;
    std::unique_ptr<R2> resampler;
};

// The step is in / out, and the scale is out / in capped at 1. The half length is h0 / scale, cut
// to a whole number and capped at 511: 4 / 0.75 = 5.33 gives 5, and 400 / 0.5 = 800 gives 511. An
// input rate of 0 yields scale and step 1.
TEST_F(ResampleTest, ConfigurationValues) {
    struct Case {
        int h0;
        float in, out;
        float scale, step;
        int half;
    } cases[] = {
        {4, 44100.0f, 48000.0f, 1.0f, 0.91875f, 4},
        {4, 64000.0f, 48000.0f, 0.75f, 1.3333334f, 5},
        {400, 96000.0f, 48000.0f, 0.5f, 2.0f, 511},
        {8, 0.0f, 48000.0f, 1.0f, 1.0f, 8},
        {3, 48000.0f, 48000.0f, 1.0f, 1.0f, 3},
    };
    for (const Case& c : cases) {
        // Non-zero positions beforehand, so the zero checks below prove that configure resets
        // them.
        resampler->writePos = 17;
        resampler->readPos = 5.5;
        resampler->configure(c.h0, false, c.in, c.out);
        EXPECT_FLOAT_EQ(resampler->cutoffScale, c.scale) << c.h0 << " " << c.in;
        EXPECT_FLOAT_EQ(resampler->inputStep, c.step) << c.h0 << " " << c.in;
        EXPECT_EQ(resampler->halfLength, c.half) << c.h0 << " " << c.in;
        EXPECT_EQ(resampler->writePos, 0);
        EXPECT_EQ(resampler->readPos, 0.0);
    }
}

TEST_F(ResampleTest, TableHoldsTheWindowAndTheSinc) {
    resampler->configure(4, true, 48000.0f, 48000.0f);
    EXPECT_FLOAT_EQ(table[4], 1.0f);                                  // k = 0
    // The divisor is half length + 1 = 5, so the outermost tap is about 0.095 rather than 0.
    EXPECT_NEAR(table[0], 0.5 - 0.5 * std::cos(M_PI - 4 * M_PI / 5), 1e-6); // k = -4
    EXPECT_EQ(table[0], table[8]);
    const float* sinc = table + R2::kWindowFloats;
    EXPECT_EQ(sinc[R2::kSincCentre], 1.0f);
    EXPECT_NEAR(sinc[R2::kSincCentre + 256], 0.0f, 1e-6); // one sample: a zero crossing
    // Half a sample from the centre: sin(π/2) / (π/2) = 2/π.
    EXPECT_NEAR(sinc[R2::kSincCentre + 128], 2.0 / M_PI, 1e-6);
}

TEST_F(ResampleTest, NothingUntilHalfLengthPlusOneFramesThenConstantPassesWithGainOne) {
    resampler->configure(4, true, 44100.0f, 48000.0f);
    const int h = resampler->halfLength;
    for (int i = 0; i < 200; ++i) resampler->push({1000.0f, -250.0f});
    // Only the first h + 1 pushes were needed; check from a fresh start too.
    R2 fresh;
    fresh.filterTable = table;
    fresh.configure(4, false, 44100.0f, 48000.0f);
    // With h = 4, canPull is still false after four pushes and turns true after the fifth.
    for (int i = 0; i <= h; ++i) {
        EXPECT_FALSE(fresh.canPull()) << i;
        fresh.push({1.0f, 1.0f});
    }
    EXPECT_TRUE(fresh.canPull());

    // Skip the outputs that reach back before the first frame.
    for (int i = 0; i < 10; ++i) resampler->pull();
    // Ten outputs advance 10 × 0.91875 ≈ 9.2 input frames, past the half length of 4.
    while (resampler->canPull()) {
        const auto f = resampler->pull();
        ASSERT_NEAR(f[0], 1000.0f, 1e-2);
        ASSERT_NEAR(f[1], -250.0f, 1e-2);
    }
}

TEST_F(ResampleTest, SineIsResampledAccurately) {
    const double in = 44100.0, out = 48000.0, freq = 997.0;
    resampler->configure(16, true, float(in), float(out));
    int produced = 0, pushed = 0;
    double maxError = 0.0;
    while (produced < 4000) {
        const double t = pushed / in;
        const float x = float(std::sin(2 * M_PI * freq * t));
        resampler->push({x, -x});
        ++pushed;
        while (resampler->canPull()) {
            // Output n sits at input position n × in / out, with no delay to correct for.
            const double expected = std::sin(2 * M_PI * freq * (produced * in / out) / in);
            const auto f = resampler->pull();
            // The first outputs are left out because their filter reaches back before the first
            // frame.
            if (produced > 100) maxError = std::max(maxError, std::fabs(f[0] - expected));
            EXPECT_EQ(f[1], -f[0]);
            ++produced;
        }
    }
    EXPECT_LT(maxError, 2e-3);
}

} // namespace
