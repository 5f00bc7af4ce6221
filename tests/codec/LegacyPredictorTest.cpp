// The older format's predictors: the window's held values, the choice of
// order, predictions of signals whose next sample is known, the clamp, and
// the history record of a stream reset.
#include "codec/LegacyPredictor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace codec;

/// A ring holding `values` oldest first, its write position `start` slots in.
template <int N>
PredictorHistory<double> ring(const std::vector<double>& values, std::uint64_t start = 0) {
    PredictorHistory<double> h;
    // The write position is set first and the pushes wrap around from there, so N values end where
    // they began, with the oldest in slot start and the newest just before it. Callers pass
    // exactly N values; fewer would leave slots unwritten.
    h.writeIndex = start % N;
    for (double v : values)
        LegacyPredictor<N>::push(h, v);
    return h;
}

TEST(LegacyPredictorTest, WindowValuesAreTheHeldOnes) {
    const double w16[16] = {0.08695652173913043, 0.12642491252525995, 0.2380056122074956,  0.40240529503511346,
                            0.5911977976236654,  0.7717391576455986,  0.9128121370854585,  0.9900239161823106,
                            0.9900238889714945,  0.9128120826638263,  0.7717390896185584,  0.5911977193925692,
                            0.40240522700807324, 0.23800553057504736, 0.12642485810362775, 0.08695652173913043};
    const HammingWindowFilter<16> f16;
    // The values must match to the last bit, while the cosine formula agrees just to 6.3e-8. The
    // formula is symmetric but the held values are not: entries 7 and 8 differ by about 2.7e-8, so
    // a table computed from the cosine would fail.
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(f16.window(n), w16[n]) << n;
        EXPECT_NEAR(f16.window(n), 25.0 / 46 - 21.0 / 46 * std::cos(2 * M_PI * n / 15), 6.3e-8) << n;
    }
    // The six-point window is every third value of the longer one, because n / 5 equals 3n / 15 in
    // the cosine's argument.
    const HammingWindowFilter<6> f6;
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(f6.window(n), w16[3 * n]) << n;
    float single[6] = {1, 1, 1, 1, 1, 1};
    f6.apply(single);
    EXPECT_EQ(single[2], static_cast<float>(w16[6]));
}

TEST(LegacyPredictorTest, SilenceAndEqualErrorsChooseOrderZero) {
    LegacyPredictor<16> p;
    EXPECT_EQ(p.predict(ring<16>(std::vector<double>(16, 0.0))), 0.0);
    for (int m = 0; m < 16; ++m)
        EXPECT_EQ(p.error(m), 0.0) << m;
    EXPECT_EQ(p.order(), 0);

    // A lone newest sample has no correlation at any lag: every order leaves
    // the same error, and the lowest order (the prediction 0) is taken.
    std::vector<double> impulse(16, 0.0);
    impulse.back() = 0.5;
    EXPECT_EQ(p.predict(ring<16>(impulse, 5)), 0.0);
    EXPECT_EQ(p.order(), 0);
    for (int m = 1; m < 16; ++m)
        EXPECT_EQ(p.error(m), p.error(0)) << m;
}

TEST(LegacyPredictorTest, PredictsTheNextSampleOfSmoothSignals) {
    struct Case {
        const char* name;
        double (*signal)(int);
        double tolerance;
    };
    const Case cases[] = {
        {"slow sine", [](int n) { return 0.7 * std::sin(0.2 * n + 0.3); }, 0.01},
        {"decay", [](int n) { return 0.9 * std::pow(0.8, n); }, 0.01},
        {"two tones", [](int n) { return 0.4 * std::sin(0.15 * n) + 0.3 * std::sin(0.5 * n + 1.0); }, 0.05},
    };
    for (const Case& c : cases) {
        // The result must not depend on where in the ring the oldest sample lies, so each signal
        // is tried unwrapped and wrapped.
        for (std::uint64_t start : {0u, 7u}) {
            SCOPED_TRACE(testing::Message() << c.name << " ring start " << start);
            std::vector<double> past;
            for (int n = 0; n < 16; ++n)
                past.push_back(c.signal(n));
            LegacyPredictor<16> p;
            EXPECT_NEAR(p.predict(ring<16>(past, start)), c.signal(16), c.tolerance);
            EXPECT_GT(p.order(), 0);
            EXPECT_LT(p.error(p.order()), p.error(0));
            // The six-sample member, from a window that short, still forecasts
            // better than silence would.
            LegacyPredictor<6> short6;
            const std::vector<double> recent(past.end() - 6, past.end());
            // Predicting 0 would miss by exactly the size of the next sample, which makes that the
            // bar for the short predictor.
            EXPECT_LT(std::abs(short6.predict(ring<6>(recent, start)) - c.signal(16)), std::abs(c.signal(16)));
        }
    }
}

TEST(LegacyPredictorTest, PredictionsBeyondOneAndAHalfAreClamped) {
    // The next sample would be 0.2 × 1.2^16, about 3.7, so the forecast is well past the limit in
    // either direction.
    std::vector<double> rising, falling;
    for (int n = 0; n < 16; ++n) {
        rising.push_back(0.2 * std::pow(1.2, n));
        falling.push_back(-0.2 * std::pow(1.2, n));
    }
    LegacyPredictor<16> p;
    EXPECT_EQ(p.predict(ring<16>(rising)), 1.5);
    EXPECT_EQ(p.predict(ring<16>(falling)), -1.5);
}

TEST(LegacyPredictorTest, HistoryRecordIsTruncatedSaturatedAndContinuedFrom) {
    const std::vector<double> samples = {-1.0, -0.5, 0.0, 0.5, 0.999, 1.0, 1.2, -3.0, -0.0078125, 0.25,
                                         0.0, 0.0, 0.0, 0.0, 0.0, 0.1};
    // A byte is 128 plus the sample times 128, cut to a whole number and limited to 0 to 255. 0.1
    // gives 12.8, kept as 12, so 140, which reads back as 12 / 128 = 0.09375. 1.0 would need 256
    // and becomes 255, which reads back as 0.9921875.
    const std::uint8_t bytes[16] = {0, 64, 128, 192, 255, 255, 255, 0, 127, 160, 128, 128, 128, 128, 128, 140};
    const double continued[16] = {-1.0, -0.5, 0.0, 0.5, 0.9921875, 0.9921875, 0.9921875, -1.0, -0.0078125, 0.25,
                                  0.0, 0.0, 0.0, 0.0, 0.0, 0.09375};
    PredictorHistory<double> h = ring<16>(samples, 9); // oldest sample at slot 9
    const LegacyPredictor<16> p;
    std::uint8_t record[16];
    // Exporting also rewrites h: its samples become what the record can express, in order from
    // slot 0. The sender would otherwise go on predicting from finer values than the receiver has.
    p.exportHistory(record, h);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(record[i], bytes[i]) << i;
        EXPECT_EQ(h.samples[i], continued[i]) << "the oldest sample now sits in slot 0: " << i;
    }
    EXPECT_EQ(h.writeIndex, 0u);

    PredictorHistory<double> received;
    // A non-zero start shows that importing puts the write position back to 0.
    received.writeIndex = 3;
    LegacyPredictor<16>::importHistory(record, received);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(received.samples[i], h.samples[i]) << i;
    EXPECT_EQ(received.writeIndex, 0u);
}

} // namespace
