// The encoders' input smoother and its inverse.
#include "codec/PreFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using codec::PreFilter;

// Checks the gain curve: exactly 1 for ratios up to and including 1, then falling. At 1e6 it is
// still about a third, not near zero.
TEST(PreFilterTest, Gain) {
    EXPECT_EQ(PreFilter::gain(0.0f), 1.0f);
    EXPECT_EQ(PreFilter::gain(0.999f), 1.0f);
    EXPECT_EQ(PreFilter::gain(1.0f), 1.0f);
    EXPECT_NEAR(PreFilter::gain(10.0f), 0.536685f, 1e-6f);
    // t = 0.3193, so (1 - t) * t + t = 0.2174 + 0.3193 = 0.5367, the constant expected above.
    const float t = 38.0f / 119.0f;
    EXPECT_NEAR(PreFilter::gain(10.0f), (1 - t) * t + t, 1e-6f);
    EXPECT_LT(PreFilter::gain(1e6f), 0.34f);
    EXPECT_GT(PreFilter::gain(1e6f), 0.33f);
}

TEST(PreFilterTest, PassesUnchangedWhileTheBandEnvelopeDominates) {
    struct Case {
        float high, band;
        bool transparent;
    };
    // r = high × 1.8181818 / max(band, 0.001): ≤ 1 passes unchanged.
    const Case cases[] = {{0, 0, true}, {0.0005f, 0, true}, {0.00056f, 0, false},
                          {0.05f, 0.1f, true}, {0.2f, 0.1f, false}};
    // With a band of 0 the 0.001 floor divides: 0.0005 gives r = 0.91 and passes, 0.00056 gives
    // 1.02 and is smoothed. Above the floor, 0.05 against 0.1 gives 0.91 and 0.2 gives 3.64.
    for (const Case& c : cases) {
        PreFilter filter;
        filter.envelopeHigh = c.high;
        filter.envelopeBand = c.band;
        // Must differ from the input, or smoothing towards it would leave x unchanged and go
        // unnoticed.
        filter.previousOutput = 0.25f;
        float x = -0.5f;
        filter.process(&x, 1);
        EXPECT_EQ(x == -0.5f, c.transparent) << c.high << " " << c.band;
        EXPECT_GE(x, -0.5f); // between the input and the previous output
        EXPECT_LE(x, 0.25f);
    }
}

TEST(PreFilterTest, RunawayStateIsClearedEvenForAnEmptyCall) {
    PreFilter filter;
    filter.envelopeHigh = std::numeric_limits<float>::quiet_NaN();
    filter.previousOutput = std::numeric_limits<float>::infinity();
    // Finite but huge values count as runaway too: this output is zeroed, while the input below is
    // only limited to 3.9e27 with its sign kept.
    filter.bandOutput[2] = 5e27;
    filter.highInput = -3.95e27;
    filter.envelopeBand = 0.5f;
    filter.process(nullptr, 0);
    EXPECT_EQ(filter.envelopeHigh, 0.0f);
    EXPECT_EQ(filter.previousOutput, 0.0f);
    EXPECT_EQ(filter.bandOutput[2], 0.0);
    EXPECT_EQ(filter.highInput, -3.9e27);
    // An ordinary value survives, so the check works field by field and does not reset the whole
    // filter.
    EXPECT_EQ(filter.envelopeBand, 0.5f);
}

TEST(PreFilterTest, InvertGivesTheInputBackUpToRounding) {
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    const int n = 20000;
    std::vector<float> input(n);
    for (int i = 0; i < n; ++i) // bursts of hiss over a low tone drive the smoother
        input[i] = 0.3f * std::sin(0.01f * i) + ((i / 2000) % 2 ? noise(random) : 0.0f);
    std::vector<float> filtered = input;
    PreFilter forward;
    for (int at = 0; at < n; at += 408) // in blocks, as the encoder calls it
        forward.process(filtered.data() + at, std::min(408, n - at));
    double changed = 0, error = 0;
    for (int i = 0; i < n; ++i)
        changed = std::max(changed, static_cast<double>(std::fabs(filtered[i] - input[i])));
    EXPECT_GT(changed, 0.05); // the smoother did act

    std::vector<float> restored = filtered;
    PreFilter inverse;
    // Blocks of 1000 against the forward 408 show that the state carries over between calls,
    // wherever the signal is cut.
    for (int at = 0; at < n; at += 1000)
        inverse.invert(restored.data() + at, std::min(1000, n - at));
    for (int i = 0; i < n; ++i)
        error = std::max(error, static_cast<double>(std::fabs(restored[i] - input[i])));
    EXPECT_LT(error, 1e-4);
    // Both directions must end with the same envelopes, since the inverse has to derive the same
    // gains from the filtered signal alone.
    EXPECT_NEAR(inverse.envelopeHigh, forward.envelopeHigh, 1e-5);
    EXPECT_NEAR(inverse.envelopeBand, forward.envelopeBand, 1e-5);
}

} // namespace
