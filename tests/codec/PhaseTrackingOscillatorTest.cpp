// The carrier table and the bit-clock tracker: table values and wrap-around,
// free running on silence, and lock onto a sine and onto a biphase signal
// whose polarity changes from bit to bit.
#include "codec/PhaseTrackingOscillator.h"
#include "codec/MpxOscillatorTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using codec::MpxOscillatorTable;
using codec::PhaseTrackingOscillator;

TEST(MpxOscillatorTable, ColumnsAndInterpolation) {
    auto t = std::make_unique<MpxOscillatorTable>();
    EXPECT_EQ(t->lookup(0, 0.25f), 1.0f);
    EXPECT_LT(std::fabs(t->lookup(0, 0.5f)), 1e-15f);
    EXPECT_EQ(t->lookup(0, 1.0f), t->entries[4096][0]);
    EXPECT_LT(t->entries[4096][0], 0.0f); // sine of a whole number of periods, not exactly 0
    EXPECT_GT(t->entries[4096][0], -1e-15f);
    EXPECT_EQ(t->lookup(3, 0.0f), 1.0f);

    // Entry 512 (x = 1/8) and 1,024 (x = 1/4) in every column.
    EXPECT_FLOAT_EQ(t->entries[512][0], 0.70710677f);
    EXPECT_EQ(t->entries[512][1], 1.0f);
    EXPECT_FLOAT_EQ(t->entries[512][2], 0.70710677f);
    EXPECT_NEAR(t->entries[512][3], 1.2246469e-16f, 1e-22f);
    EXPECT_FLOAT_EQ(t->cos6[512], -0.70710677f);
    EXPECT_EQ(t->entries[1024][0], 1.0f);
    EXPECT_NEAR(t->entries[1024][1], 1.2246469e-16f, 1e-22f);
    EXPECT_EQ(t->entries[1024][2], -1.0f);
    EXPECT_EQ(t->entries[1024][3], -1.0f);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(t->entries[4096][c], t->entries[0][c], 1e-6f);
        EXPECT_NEAR(t->entries[4097][c], t->entries[1][c], 1e-6f);
    }

    // Across the wrap: lookup pairs 4,095 with 0, lookupAll with 4,096.
    const float p = 4095.5f / 4096.0f;
    float cos6;
    const auto all = t->lookupAll(p, cos6);
    EXPECT_NEAR(t->lookup(0, p), 0.5f * (t->entries[4095][0] + t->entries[0][0]), 1e-9f);
    EXPECT_NEAR(all[0], 0.5f * (t->entries[4095][0] + t->entries[4096][0]), 1e-9f);
    EXPECT_NEAR(all[0], t->lookup(0, p), 1e-9f);
    EXPECT_NEAR(cos6, 0.5f * (t->cos6[4095] + t->cos6[4096]), 1e-9f);

    // Interpolated columns against the functions they sample.
    float s2, s4, s6;
    for (float x : {0.013f, 0.377f, 0.5001f, 0.91f}) {
        t->lookupHarmonics(x, s2, s4, s6);
        EXPECT_NEAR(s2, std::sin(2 * M_PI * x), 2e-6) << x;
        EXPECT_NEAR(s4, std::sin(4 * M_PI * x), 5e-6) << x;
        EXPECT_NEAR(s6, std::sin(6 * M_PI * x), 1e-5) << x;
        const auto v = t->lookupAll(x, cos6);
        EXPECT_NEAR(v[3], std::cos(4 * M_PI * x), 5e-6) << x;
        EXPECT_NEAR(cos6, std::cos(6 * M_PI * x), 1e-5) << x;
    }
}

TEST(PhaseTrackingOscillator, SilenceLeavesTheLoopsFreeRunning) {
    PhaseTrackingOscillator osc;
    osc.process(0.5f); // no frequency yet: the phases stay
    EXPECT_EQ(osc.loopPhase[0], 0.0f);
    osc = PhaseTrackingOscillator();
    osc.setFrequency(192000, 1187.5f);
    EXPECT_EQ(osc.frequency, 1187.5f / 192000.0f);
    float p0 = 0.0f, p1 = 0.0f;
    for (int i = 0; i < 50000; ++i) {
        osc.process(0.0f);
        p0 += osc.frequency;
        if (p0 >= 1.0f)
            p0 -= 1.0f;
        p1 += osc.frequency + osc.frequency;
        if (p1 >= 1.0f)
            p1 -= 1.0f;
        ASSERT_EQ(osc.loopPhase[0], p0) << i;
        ASSERT_EQ(osc.loopPhase[1], p1) << i;
        const float ph = osc.phase();
        ASSERT_GE(ph, 0.0f);
        ASSERT_LT(ph, 1.0f);
        ASSERT_LT(osc.nextPhase(), 1.0f + osc.frequency);
    }
    EXPECT_EQ(osc.sumSin[0], 0.0f);
    EXPECT_EQ(osc.sumCos[1], 0.0f);

    PhaseTrackingOscillator ratio;
    ratio.setFrequencyRatio(19, 3072);
    EXPECT_EQ(ratio.frequency, 19.0f / 3072.0f);
}

/// Distance in cycles from `phase` to the nearer of `truth` and truth + 1/2
/// (the clock is known up to the polarity of the data).
double clockError(double phase, double truth) {
    double d = std::fmod(phase - truth + 10.25, 0.5) - 0.25;
    return std::fabs(d);
}

struct LockCase {
    const char* name;
    bool biphase;
    double ppm;        ///< signal clock against the nominal rate
    double startPhase; ///< cycles
    double tolerance;  ///< cycles; a clock off the nominal rate leaves a steady lag
};

class PhaseTrackingLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(PhaseTrackingLock, FollowsTheClock) {
    const LockCase c = GetParam();
    constexpr double kRate = 192000.0;
    const double hz = 1187.5 * (1.0 + c.ppm * 1e-6);
    PhaseTrackingOscillator osc;
    osc.setFrequency(192000, 1187.5f);
    std::mt19937 random(7);
    int symbol = 1;
    long lastBit = -1;
    double worst = 0.0;
    const long settle = static_cast<long>(3.0 * kRate), total = static_cast<long>(4.0 * kRate);
    for (long n = 0; n < total; ++n) {
        const double cycles = c.startPhase + hz * n / kRate;
        const long bit = static_cast<long>(std::floor(cycles));
        if (bit != lastBit) {
            lastBit = bit;
            if (c.biphase && (random() & 1))
                symbol = -symbol;
        }
        const double x = 0.05 * symbol * std::sin(2 * M_PI * cycles);
        osc.process(static_cast<float>(x));
        if (n >= settle)
            worst = std::max(worst, clockError(osc.phase(), cycles - std::floor(cycles)));
    }
    std::printf("%s: worst clock error after 3 s %.4f cycles\n", c.name, worst);
    EXPECT_LT(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Signals, PhaseTrackingLock,
                         // 80 ppm is what two sound-card clocks may disagree by; the loop's
                         // correction (at most 2^-18 cycle a sample) then lags by about 0.02 cycle.
                         ::testing::Values(LockCase{"sine", false, 0.0, 0.3, 0.002},
                                           LockCase{"biphase", true, 0.0, 0.3, 0.002},
                                           LockCase{"biphaseQuarterAway", true, 0.0, 0.75, 0.002},
                                           LockCase{"biphaseSlowClock", true, -80.0, 0.1, 0.03},
                                           LockCase{"biphaseFastClock", true, 80.0, 0.6, 0.03}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhaseTrackingOscillator, ACycleOfNegativeCorrelationEntersTheSumsNegated) {
    PhaseTrackingOscillator osc;
    osc.setFrequency(192000, 1187.5f);
    // Exactly anti-phase to loop 0: every cycle's sine correlation is negative.
    for (int n = 0; n < 2000; ++n) {
        const float next = osc.loopPhase[0] + osc.frequency;
        osc.process(-0.1f * std::sin(2.0f * 3.1415927f * next));
    }
    EXPECT_GT(osc.sumSin[0], 0.0f);
    for (int i = 0; i < 12; ++i)
        EXPECT_GE(osc.historySin[0][i], 0.0f) << i;
    EXPECT_GT(osc.historyPos[0], 5u);
}

} // namespace
