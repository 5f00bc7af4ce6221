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

// The controller in its loop: an input ring that a device fills at its own
// clock and the resampler drains at the reference's, its fill measured once a
// period (with the period's sawtooth of up to a whole period on top). On one
// clock a ring that starts off target is brought back and the total ratio
// ends at 1; a device 300 ppm fast (its clock ratio unmeasured) is followed
// by the fill alone, the ratio ending at the device's; neither wanders once
// there.
TEST(DriftController, InItsLoopItLocksToTheDevicesClockWithoutWandering) {
    struct Case {
        const char* name;
        double drift;     ///< the device's clock against the reference's
        double startFill; ///< in targets
    };
    const Case cases[] = {{"one clock, on target", 0.0, 1.0},
                          {"one clock, 20 % under target", 0.0, 0.8},
                          {"one clock, 30 % over target", 0.0, 1.3},
                          {"device 300 ppm fast", 300e-6, 1.0},
                          {"device 300 ppm slow", -300e-6, 1.0}};
    constexpr double kRate = 48000.0, kPeriod = 1024.0, kTarget = 0.1;
    constexpr double kStep = kPeriod / kRate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Controller k;
        double fill = c.startFill * kTarget * kRate; // frames in the ring
        double lowest = 2.0, highest = 0.0, sum = 0.0;
        int late = 0;
        const int steps = static_cast<int>(600.0 / kStep); // ten minutes
        for (int i = 0; i < steps; ++i) {
            k.clock.advanceMicros(static_cast<std::int64_t>(kStep * 1e6));
            // The device writes its period; the fill seen lies anywhere in it.
            const double seen = fill + kPeriod * ((i * 7919) % 1024) / 1024.0;
            k.c->setParams(DriftControlParams{});
            k.c->step(static_cast<float>(kTarget), static_cast<float>(seen / kRate), 0.0f, 0.0, 0.0,
                      static_cast<float>(kRate));
            const double step = k.c->resampler.inputStep;
            fill += kPeriod * (1.0 + c.drift) - kPeriod * step;
            if (i * kStep >= 300.0) { // the last five minutes
                lowest = std::min(lowest, step);
                highest = std::max(highest, step);
                sum += step;
                ++late;
            }
        }
        const double mean = sum / late;
        std::printf("%-28s ratio over the last 5 min %.7f .. %.7f (mean %+.1f ppm off the "
                    "device's), fill %.3f of the target\n",
                    c.name, lowest, highest, (mean - (1.0 + c.drift)) * 1e6,
                    fill / (kTarget * kRate));
        EXPECT_NEAR(mean, 1.0 + c.drift, 20e-6);
        EXPECT_LT(highest - lowest, 20e-6) << "the ratio does not wander";
    }
}
