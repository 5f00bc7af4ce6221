// The older format's quantiser: the level table of every rate band, the
// level choice, both step variants, the receiver's dequantize, the scale
// adaptation and the two state bytes of a reset.
#include "codec/LegacyQuantizer.h"
#include "codec/QuadrelContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using namespace codec;
using StateQuantizer = LegacyQuantizer<true>;
using StepQuantizer = LegacyQuantizer<false>;

// GoogleTest builds a new fixture for every test, so no level table or energy carries over between
// tests. Both quantisers are built on the one context, which is declared first and therefore
// outlives them. The state is kept apart from the quantisers: configure writes the level count
// into it, quantize and dequantize move its energy, and the tests set energy and scale by hand
// where they need a known start.
struct LegacyQuantizerTest : ::testing::Test {
    QuadrelContext context;
    std::unique_ptr<StateQuantizer> q = std::make_unique<StateQuantizer>(context);
    std::unique_ptr<StepQuantizer> fixed = std::make_unique<StepQuantizer>(context);
    QuantizerState<double> state;
};

TEST_F(LegacyQuantizerTest, LevelTablePerRate) {
    struct Row {
        std::uint32_t lowest, highest;
        std::int32_t levels;
        std::uint32_t bits;
        double last;
    };
    // The bit count is the smallest that can number the levels 0 to levels - 1: 18 levels need 5
    // bits, 280 need 9, and 512 still fit in 9. The sign of a code is not counted in it.
    const Row rows[] = {
        {64, 95, 18, 5, 65536.0},
        {96, 159, 28, 5, 50502.3365880847},
        {160, 223, 48, 6, 58774.71754111437},
        {224, 287, 85, 7, 61756.36039691159},
        {288, 351, 154, 8, 64741.77283925709},
        {352, 415, 280, 9, 63980.625726460385},
        {416, 479, 512, 9, 65463.922276532445},
        {480, 543, 930, 10, 65220.21579131342},
        {544, 607, 1679, 11, 65450.15342847738},
        {608, 671, 2999, 12, 65451.05375467191},
    };
    for (const Row& row : rows) {
        // Both ends of each band are tried, so a boundary that is off by one shows up as the
        // neighbouring band's level count.
        for (std::uint32_t rate : {row.lowest, row.highest}) {
            SCOPED_TRACE(rate);
            EXPECT_EQ(q->configure(rate, state), row.bits);
            EXPECT_EQ(state.levelCount, row.levels);
            // The top level comes from a long chain of factors, so it is compared with a relative
            // tolerance. The small levels further down are compared exactly.
            EXPECT_NEAR(q->level(row.levels - 1), row.last, row.last * 1e-14);
        }
    }
    // Here s = 4: the levels go up in ones as far as 5, and from s on each is the one before times
    // 1 + 1/s, so 4, 5, 5 * 1.25 = 6.25, 6.25 * 1.25 = 7.8125.
    q->configure(160, state);
    const double s4[] = {0, 1, 2, 3, 4, 5, 6.25, 7.8125};
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(q->level(j), s4[j]) << j;
    // Here s = 256, so the first level off the integers is 257 * 257 / 256 = 258.00390625, at
    // index 258.
    q->configure(544, state);
    EXPECT_EQ(q->level(256), 256.0);
    EXPECT_EQ(q->level(257), 257.0);
    EXPECT_EQ(q->level(258), 258.00390625);
    EXPECT_EQ(q->level(259), 259.01173400878906);
}

// A refused rate returns 0 bits and must leave the state as the last good configure set it. 63 and
// 672 are the nearest rates on either side of the table.
TEST_F(LegacyQuantizerTest, RatesOutsideTheTableAreRefused) {
    q->configure(320, state);
    for (std::uint32_t rate : {0u, 63u, 672u, 800u}) {
        EXPECT_EQ(q->configure(rate, state), 0u) << rate;
        EXPECT_EQ(state.levelCount, 154) << "the table in use stays";
    }
}

// The residual over the step is first rounded to an integer, and that integer is matched to the
// nearest level. With a step of 1 the residuals are already in level units. The code is the signed
// index of the level, the reconstruction its signed value.
TEST_F(LegacyQuantizerTest, CallerStepLevelChoice) {
    fixed->configure(160, state); // s = 4
    struct Case {
        double residual;
        std::int32_t code;
        double reconstruction;
    };
    const Case cases[] = {
        {3.4, 3, 3.0},      {5.6, 6, 6.25},      // 6 lies 1 above level 5, 0.25 below 6.25
        {-7.0, -6, -6.25},                        // 0.75 above 6.25, 0.8125 below 7.8125
        {-0.4, 0, 0.0},     {4.5, 5, 5.0},        // halves round away from zero
        {7.6, 7, 7.8125}, // 8 is nearer 7.8125 than 9.765625
        {1e6, 47, 58774.71754111437}, {-1e12, -47, -58774.71754111437}, // beyond the top level
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.residual);
        // The energy is put back for every case because quantize changes it, and the expectation
        // below starts from 0.5.
        state.energy = 0.5;
        double sample = c.residual, step = 1.0;
        EXPECT_EQ(fixed->quantize(sample, step, 160, state), c.code);
        EXPECT_NEAR(sample, c.reconstruction, 1e-9);
        EXPECT_EQ(step, 1.0) << "the caller's step is not changed";
        // The energy follows the reconstruction, not the residual, as a receiver knows only the
        // former: 3.4 becomes 3, giving 0.45 + 0.9 = 1.35. The comparison is exact, so the
        // products must be grouped as in the code under test.
        EXPECT_EQ(state.energy, 0.9 * 0.5 + (0.1 * sample) * sample);
    }
    // With s = 1 the levels double from 2 on: 3 lies midway between 2 and 4,
    // and the tie goes to the larger level.
    fixed->configure(64, state);
    double sample = -3.0, step = 1.0;
    // The code is an index, not a value: level 3 is 4 here, so code -3 reconstructs as -4.
    EXPECT_EQ(fixed->quantize(sample, step, 64, state), -3);
    EXPECT_EQ(sample, -4.0);
}

// This variant ignores the step passed in and writes its own: the square root of the energy times
// scale / s, but at least 2^-15. That lower bound keeps the division by the step defined when the
// energy is 0.
TEST_F(LegacyQuantizerTest, StateDerivedStep) {
    q->configure(320, state); // s = 16
    double sample = 0.0, step = 0.0;
    EXPECT_EQ(q->quantize(sample, step, 320, state), 0);
    EXPECT_EQ(step, 3.0517578125e-05) << "a zero state steps at 2^-15";
    EXPECT_EQ(sample, 0.0);
    EXPECT_EQ(state.energy, 0.0);

    state.energy = 0.04;
    state.scale = 8.0;
    // The step is the square root of 0.04, times 8 / 16, which is 0.1. It is asked for before
    // quantize, which may move the energy.
    EXPECT_DOUBLE_EQ(q->stepSize(320, state), 0.2 * 8.0 / 16);
    sample = 0.31;
    EXPECT_EQ(q->quantize(sample, step, 320, state), 3); // 0.31 / 0.1 rounds to 3
    EXPECT_DOUBLE_EQ(step, 0.1);
    EXPECT_DOUBLE_EQ(sample, 0.3);
}

// The receiver gets only the codes and has to rebuild step, sample and energy from them. The
// comparisons are exact because a rounding difference in one energy would feed into later steps
// and grow.
TEST_F(LegacyQuantizerTest, DequantizeFollowsQuantizeExactly) {
    std::mt19937 random(118);
    std::normal_distribution<double> residual(0.0, 0.05);
    for (std::uint32_t rate : {64u, 320u, 400u, 671u}) {
        SCOPED_TRACE(rate);
        QuantizerState<double> sender, receiver;
        sender.scale = receiver.scale = 3.0;
        q->configure(rate, sender);
        auto rx = std::make_unique<StateQuantizer>(context);
        rx->configure(rate, receiver);
        // Copied after configure, so that the second pair of states already holds the level count.
        // The caller-step variant needs its own pair, since both variants move the energy.
        QuantizerState<double> sender2 = sender, receiver2 = receiver;
        for (int i = 0; i < 2000; ++i) {
            // The first 50 of every 500 samples are 40 times louder, which makes the step rise
            // quickly and fall back again.
            double x = residual(random) * (i % 500 < 50 ? 40.0 : 1.0), step = 0, rxStep = 0;
            const std::int32_t code = q->quantize(x, step, rate, sender);
            ASSERT_EQ(rx->dequantize(code, rxStep, rate, receiver), x) << i;
            ASSERT_EQ(rxStep, step);
            ASSERT_EQ(receiver.energy, sender.energy);
            // The caller-step variant with the same step.
            double y = residual(random);
            const std::int32_t code2 = fixed->quantize(y, step, rate, sender2);
            ASSERT_EQ(fixed->dequantize(code2, step, rate, receiver2), y);
            ASSERT_EQ(receiver2.energy, sender2.energy);
        }
    }
    // A damaged code beyond the table reconstructs as the top level.
    q->configure(320, state);
    double step = 0;
    const double top = q->dequantize(1 << 30, step, 320, state);
    EXPECT_EQ(top, step * q->level(153));
    // INT32_MIN has no positive counterpart in 32 bits, so its magnitude cannot be formed by plain
    // negation before it is limited to level 153.
    const double bottom = q->dequantize(INT32_MIN, step, 320, state);
    EXPECT_EQ(bottom, -step * q->level(153));
}

// A larger scale means larger steps and so smaller codes, which is why a block over its target
// raises it. The rise is budget / target - 1. At half the target the shortfall is 0.5, yet only
// 0.25 is taken off.
TEST_F(LegacyQuantizerTest, AdaptScale) {
    struct Case {
        std::uint64_t budget, target;
        float level;
        double before, after;
    };
    const Case cases[] = {
        {2000, 1000, 0.1f, 2.0, 3.0},      // used twice its target: up by 1
        {4600, 3400, 0.1f, 1.0, 1.0 + 4600.0 / 3400 - 1},
        {1000, 1000, 0.0f, 2.0, 2.0},      // on target: no change, even when silent
        {500, 1000, 0.1f, 2.0, 1.75},      // half the target: down by a quarter
        {500, 1000, 0.1f, 0.1, 0.0},       // never below 0
        {500, 1000, 0.00009f, 2.0, 2.0},   // a silent block leaves it
        {500, 0, 0.1f, 2.0, 2.0},          // no target (no bit rate) leaves it
    };
    for (const Case& c : cases) {
        state.scale = c.before;
        StateQuantizer::adaptScale(c.budget, c.target, state, c.level);
        EXPECT_NEAR(state.scale, c.after, 1e-12) << c.budget << " / " << c.target;
    }
    state.scale = 2.0;
    // Comparisons with NaN are false, so the silence check has to be written so that NaN counts as
    // silent. Otherwise this call would lower the scale to 1.75.
    StateQuantizer::adaptScale(500, 1000, state, std::nanf(""));
    EXPECT_EQ(state.scale, 2.0) << "a block with no samples has no level";
}

TEST_F(LegacyQuantizerTest, StateBytes) {
    struct Case {
        double energy, scale;
        std::uint8_t bytes[2];
    };
    // The rows fit a linear energy byte that is full at 0.05 and a square-root scale byte that is
    // full at 64, both cut down to an integer: 0.001 / 0.05 * 255 = 5.1 gives 5, and sqrt(1 / 64)
    // * 255 = 31.9 gives 31.
    const Case cases[] = {
        {0.1, 100.0, {255, 255}}, {0.0, 0.0, {0, 0}}, {0.025, 16.0, {127, 127}}, {0.001, 1.0, {5, 31}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.energy << " " << c.scale);
        state.energy = c.energy;
        state.scale = c.scale;
        std::uint8_t bytes[2];
        q->exportState(bytes, state);
        EXPECT_EQ(bytes[0], c.bytes[0]);
        EXPECT_EQ(bytes[1], c.bytes[1]);
        QuantizerState<double> received;
        StateQuantizer::importState(bytes, received);
        // exportState also rewrites the sender's state with the values its bytes stand for.
        // Without that the two sides would derive different steps from the first sample on.
        EXPECT_EQ(received.energy, state.energy) << "the encoder continues from what a receiver reads";
        EXPECT_EQ(received.scale, state.scale);
    }
    state.energy = 0.1;
    state.scale = 100.0;
    std::uint8_t bytes[2];
    q->exportState(bytes, state);
    EXPECT_DOUBLE_EQ(state.energy, 0.05);
    EXPECT_DOUBLE_EQ(state.scale, 64.0);
}

} // namespace
