// Look-ahead limiter step: delay, gain 1 below the ceiling, peak handling.
#include "dsp/LookaheadLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Drives the limiter one sample at a time and checks its delay, the gain it reports for each
// sample and its envelope. clipperState sets the geometry before any sample goes in, and run
// pushes a signal through and collects output and gains. The state keeps its ring and envelope
// between runs until setLookahead clears them.
std::unique_ptr<LookaheadLimiterState> clipperState() {
    auto s = std::make_unique<LookaheadLimiterState>();
    s->setLookahead(2048, 512); // the final clipper's values
    // A look-ahead of 2048 yields a ring of 1024 samples, hence the mask 1023, and two blocks of
    // 512 span it.
    EXPECT_EQ(s->ringMask, 1023);
    EXPECT_EQ(s->attackBlocks, 2);
    EXPECT_EQ(s->releaseBlocks, 2);
    return s;
}

std::vector<float> run(LookaheadLimiterState& s, const std::vector<float>& in,
                       std::vector<float>* gains = nullptr) {
    std::vector<float> out;
    for (float x : in) {
        // Starts at a value that is no valid gain, so one left unwritten would show in the checks.
        float g = -1.0f;
        out.push_back(lookaheadLimitSample(s, &g, x));
        if (gains) gains->push_back(g);
    }
    return out;
}

TEST(LookaheadLimiterTest, QuietSignalsAreDelayedByTheRingWithGainOne) {
    auto s = clipperState();
    std::vector<float> in(5000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = 30000.0f * std::sin(0.01 * i) * (i % 3 ? 1 : -1);
    std::vector<float> gains;
    const auto out = run(*s, in, &gains);
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(gains[i], 1.0f) << i;
        ASSERT_EQ(out[i], i < 1024 ? 0.0f : in[i - 1024]) << i;
    }
    // At gain 1 nothing is taken off, so this mode puts out 0 even while the ring still holds the
    // end of the first run.
    s->differenceMode = 1;
    for (float v : run(*s, in)) ASSERT_EQ(v, 0.0f);
}

TEST(LookaheadLimiterTest, APeakLeavesAtTheCeilingAndTheGainRecovers) {
    for (float sign : {1.0f, -1.0f}) {
        auto s = clipperState();
        std::vector<float> in(8192, 0.0f);
        const int peakAt = 3 * 512 + 100; // inside the fourth block
        // Twice the ceiling of 32767, so the gain must be near 0.5 when the peak leaves the ring
        // at sample 1636 + 1024 = 2660.
        in[peakAt] = sign * 65534.0f;
        std::vector<float> gains;
        const auto out = run(*s, in, &gains);
        EXPECT_NEAR(std::fabs(out[peakAt + 1024]), 32767.0f, 32767.0f * 4e-4) << sign;
        EXPECT_NEAR(gains[peakAt + 1024], 0.5f, 2e-4);
        for (float v : out) ASSERT_LE(std::fabs(v), 32767.0f * 1.0004f);
        // Well after the peak the envelope is back at 0.
        EXPECT_EQ(gains.back(), 1.0f);
        // The envelope ramps: the gain falls monotonically towards the peak.
        for (int i = peakAt + 1024 - 511; i < peakAt + 1024; ++i)
            ASSERT_LE(gains[i + 1], gains[i] + 1e-6f) << i;
    }
}

TEST(LookaheadLimiterTest, ChangingTheLookaheadClearsTheState) {
    auto s = clipperState();
    std::vector<float> loud(3000, 60000.0f);
    run(*s, loud);
    EXPECT_GT(s->envelope, 0.0f);
    s->setLookahead(1024, 256);
    EXPECT_EQ(s->ringMask, 511);
    EXPECT_EQ(s->envelope, 0.0f);
    EXPECT_EQ(s->blockCounter, -1);
    EXPECT_EQ(s->delayRing[5], 0.0f);
    EXPECT_EQ(s->peakHistory[2], 0.0f);
}

} // namespace
