// The drift controller's step and the resampler it steers.

#include "audio_io/DriftController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

struct Controller {
    platform::FakeClock clock;
    std::unique_ptr<DriftController, void (*)(DriftController*)> c{nullptr,
                                                                    &DriftController::destroy};
    Controller() {
        clock.setMicros(5000000000LL);
        c.reset(DriftController::create(clock));
    }
    /// `steps` passes of 5 ms with a fill of `fo` against a target of 0.1 s.
    void run(int steps, float fo, double refRatio = 0.0, double devRatio = 0.0) {
        for (int i = 0; i < steps; ++i) {
            clock.advanceMicros(5000);
            c->setParams(DriftControlParams{});
            c->step(0.1f, 0.0f, fo, refRatio, devRatio, 48000.0f);
        }
    }
};

} // namespace

TEST(DriftController, OnTargetKeepsTheRatioAtOne) {
    Controller k;
    k.run(3000, 0.1f);
    EXPECT_FLOAT_EQ(k.c->status.correction, 1.0f);
    EXPECT_FLOAT_EQ(k.c->resampler.inputStep, 1.0f);
    EXPECT_FLOAT_EQ(k.c->resampler.cutoffScale, 1.0f);
    EXPECT_EQ(k.c->resampler.halfLength, 16);
}

TEST(DriftController, CorrectionsStayWithinTheirClamps) {
    struct Row {
        float fill;
        double refRatio, devRatio;
        float minTotal, maxTotal;
    };
    // Full ring / empty ring, with and without a measured clock ratio (2.5
    // counts as unmeasured). Correction within 1/1.01 .. 1.01, total within
    // 1/1.011 .. 1.011.
    const Row rows[] = {
        {1.0f, 0.0, 0.0, 1.0f, 1.011f},
        {0.0f, 0.0, 0.0, 1.0f / 1.011f, 1.0f},
        {1.0f, 1.5, 1.0, 1.0f, 1.011f},
        {0.0f, 2.5, 1.0, 1.0f / 1.011f, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.fill << " " << row.refRatio);
        Controller k;
        float lowest = 2.0f;
        float highest = 0.0f;
        for (int i = 0; i < 6000; ++i) {
            k.run(1, row.fill, row.refRatio, row.devRatio);
            lowest = std::min(lowest, k.c->resampler.inputStep);
            highest = std::max(highest, k.c->resampler.inputStep);
            ASSERT_GE(k.c->status.correction, 1.0f / 1.01f - 1e-6f);
            ASSERT_LE(k.c->status.correction, 1.01f + 1e-6f);
        }
        EXPECT_GE(lowest, row.minTotal - 1e-6f);
        EXPECT_LE(highest, row.maxTotal + 1e-6f);
        // A ring that stays full is drained (step above 1), an empty one filled.
        EXPECT_NE(k.c->resampler.inputStep, 1.0f);
        EXPECT_EQ(k.c->resampler.inputStep > 1.0f, row.fill > 0.5f);
        const float c = row.refRatio == 1.5 ? 1.5f : 1.0f;
        EXPECT_FLOAT_EQ(k.c->status.clockRatio, c);
    }
}

TEST(DriftController, APauseOfElevenSecondsStartsOverOnAFlatHistory) {
    Controller k;
    k.run(3000, 0.2f); // twice the target for 15 s
    EXPECT_GT(k.c->status.correction, 1.0f);
    k.clock.advanceMicros(10 * 1000000LL);
    k.run(1, 0.2f);
    EXPECT_GT(k.c->status.correction, 1.0f) << "10 s is no pause";
    k.clock.advanceMicros(11 * 1000000LL);
    k.run(1, 0.2f);
    EXPECT_FLOAT_EQ(k.c->status.filteredFill, 1.0f);
    EXPECT_FLOAT_EQ(k.c->status.correction, 1.0f);
}

TEST(DriftController, TapsAndRateEdgeCases) {
    Controller k;
    DriftControlParams p;
    p.taps = 1;
    k.c->setParams(p);
    k.c->step(0.1f, 0.0f, 0.1f, 0.0, 0.0, 48000.0f);
    EXPECT_EQ(k.c->resampler.halfLength, 2);
    // A setting below the minimum does not restart the resampler every step.
    k.c->resampler.writePos = 100;
    k.c->setParams(p);
    k.c->step(0.1f, 0.0f, 0.1f, 0.0, 0.0, 48000.0f);
    EXPECT_EQ(k.c->resampler.writePos, 100);
    // A device rate of 0 leaves the resampler at cut-off 1 and step 1.
    k.c->setParams(DriftControlParams{});
    k.c->step(0.1f, 0.0f, 1.0f, 0.0, 0.0, 0.0f);
    EXPECT_FLOAT_EQ(k.c->resampler.inputStep, 1.0f);
    EXPECT_FLOAT_EQ(k.c->resampler.cutoffScale, 1.0f);
}

TEST(DriftController, ItsResamplerPassesAConstantWithUnitGain) {
    Controller k;
    // The first step configures the resampler with the controller's own table.
    k.run(1, 0.1f);
    auto& r = k.c->resampler;
    ASSERT_NE(r.filterTable, nullptr);
    EXPECT_EQ(r.halfLength, 16);
    r.inputStep = 1.0001f;
    for (int i = 0; i < 16; ++i) {
        r.push({0.5f, -0.25f});
    }
    EXPECT_FALSE(r.canPull()) << "nothing can be pulled until h + 1 frames are in";
    for (int i = 0; i < 2000; ++i) {
        r.push({0.5f, -0.25f});
    }
    // Skip the frames around position 0 whose window reaches the empty ring.
    for (int i = 0; i < 100; ++i) {
        r.pull();
    }
    while (r.canPull()) {
        const auto frame = r.pull();
        ASSERT_NEAR(frame[0], 0.5f, 1e-5f);
        ASSERT_NEAR(frame[1], -0.25f, 1e-5f);
    }
}
