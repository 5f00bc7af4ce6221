// The adaptive quantiser: level tables, coding and reconstruction on both
// sides, state bytes, the third signal's step, class selection, the lower
// bounds and the per-block scale adaptation.
#include "codec/Quantizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using namespace codec;

using QF = Quantizer<float, true>;
using QD = Quantizer<double, true>;

// Puts the quantiser on the heap, so a test's stack frame holds only a pointer, whatever size the
// tables give the object.
template <class Q> std::unique_ptr<Q> make() { return std::make_unique<Q>(); }

template <class T> struct QuantizerTest : ::testing::Test {};
using Precisions = ::testing::Types<double, float>;
// Each typed test runs once in double and once in float. Where the two give different numbers, the
// body branches on T or picks a wider float tolerance by sizeof(T).
TYPED_TEST_SUITE(QuantizerTest, Precisions);

TYPED_TEST(QuantizerTest, LevelTables) {
    using T = TypeParam;
    auto q = make<Quantizer<T, true>>();
    const double last[8] = {55105.4937, 58926.3644, 64493.0831, 65344.0915,
                            64749.1511, 65115.6244, 65383.0066, 65525.1146};
    for (int k = 0; k < 8; ++k) {
        const auto& table = q->classTable(k);
        // A class has 2^bits levels, from 32 at 5 bits to 4096 at 12. The levels hold magnitudes
        // only; the sign of a code comes on top.
        EXPECT_EQ(table.count, 32 << k);
        EXPECT_EQ(table.bits, 5 + k);
        // Floats between 32768 and 65536 lie 2^-8, about 0.0039, apart, so the float tolerance of
        // 4e-3 allows roughly one step of rounding.
        EXPECT_NEAR(table.levels[table.count - 1], last[k], (sizeof(T) == 8 ? 1e-4 : 4e-3)) << k;
        // At index `direct` the level still equals its own index, and the gap to the next one is
        // at least 1. In class 0, level 3 is 3 and level 4 is 4.26, a gap of 1.26.
        EXPECT_EQ(table.levels[table.direct], T(table.direct));
        EXPECT_GE(table.levels[table.direct + 1] - table.levels[table.direct], T(1)) << k;
    }
    // From level 4 on, class 0 grows by a factor of 1.42: 4.26, 6.0492, 8.589864, 12.19760688.
    // Carried on to level 31, 4.26 × 1.42^27 gives the 55105 listed above.
    const auto& c0 = q->classTable(0).levels;
    EXPECT_EQ(c0[4], T(4.26));
    EXPECT_EQ(c0[5], T(4.26 * 1.42));
    EXPECT_NEAR(c0[7], 12.19760688, 1e-6);
    EXPECT_NEAR(q->classTable(7).levels[749], 749.000263, (sizeof(T) == 8 ? 1e-6 : 3e-5));
}

TYPED_TEST(QuantizerTest, CodesReconstructionsAndIntervalWidthsOfClass0) {
    using T = TypeParam;
    // With the flag false the caller supplies the step: `step` goes in as the step size and comes
    // back as the width of the interval that was hit.
    auto q = make<Quantizer<T, false>>();
    // In double, the lower level of an interval is rounded to float before it is subtracted, so
    // the expected widths must do the same to match exactly.
    const T below55105 = std::is_same_v<T, double> ? T(static_cast<float>(q->classTable(0).levels[30]))
                                                   : q->classTable(0).levels[30];
    const T four = std::is_same_v<T, double> ? T(4.26f) : T(4.26);
    struct Case {
        T residual;
        std::int32_t code;
        T reconstruction;
        T width;
    };
    const T top = q->classTable(0).levels[31];
    // The codes do not simply name the nearest level. 3.6 is closer to 3 than to 4.26 but gets
    // code 4, and 5.2 is closer to 6.0492 than to 4.26 but also gets code 4.
    const Case cases[] = {
        {T(0), 0, T(0), T(1)},
        {T(2.6), 3, T(3), T(1)},
        {T(3.4), 3, T(3), T(1)},
        {T(3.6), 4, T(4.26), T(4.26) - T(3)},
        {T(5.0), 4, T(4.26), T(4.26) - T(3)},
        {T(5.2), 4, T(4.26), T(4.26) - T(3)},
        {T(5.6), 5, q->classTable(0).levels[5], q->classTable(0).levels[5] - four},
        {T(-5.6), -5, -q->classTable(0).levels[5], q->classTable(0).levels[5] - four},
        {T(-2.5), -3, T(-3), T(1)}, // halves away from zero
        {T(60000), 31, top, top - below55105},
        {T(-1e9), -31, -top, top - below55105},
    };
    for (const Case& c : cases) {
        // A fresh state and a step of 1 for each case keep the cases independent and make the
        // residual directly comparable with the level table.
        QuantizerState<T> state;
        T sample = c.residual;
        T step = 1;
        EXPECT_EQ(q->quantize(sample, step, state), c.code) << c.residual;
        EXPECT_EQ(sample, c.reconstruction) << c.residual;
        EXPECT_EQ(step, c.width) << c.residual;
        // The energy is a running mean of the squared reconstruction, not of the input, so a
        // receiver can follow it. From 0, a reconstruction of 3 gives 0.9 in double and 0.27 in
        // float. The order of the products matters, as the comparison is exact.
        const T keep = std::is_same_v<T, double> ? T(0.9) : T(0.97f);
        const T add = std::is_same_v<T, double> ? T(0.1) : T(0.03f);
        EXPECT_EQ(state.energy, keep * T(0) + (add * c.reconstruction) * c.reconstruction);
    }
    // Width of the code 4 interval in double: 4.26 − 3 (level 3 is exact).
    EXPECT_NEAR(double(cases[3].width), 1.26, 1e-6);
    // 6.0492 less the float value of 4.26, about 4.26000023, is 1.78919977. The tolerance is tight
    // enough to tell this from the unrounded 1.7892.
    if constexpr (std::is_same_v<T, double>) {
        EXPECT_NEAR(cases[6].width, 1.78919977, 1e-8);
    }
}

TYPED_TEST(QuantizerTest, TopClassClampsAndAZeroStateUsesMinStep) {
    using T = TypeParam;
    auto q = make<Quantizer<T, true>>();
    QuantizerState<T> state;
    T sample = 0, step = 0;
    EXPECT_EQ(q->quantize(sample, step, state), 0);
    // With energy and scale at 0 the step cannot come from the state, so the lower bound of 2^-15
    // is returned.
    EXPECT_EQ(step, T(3.0517578125e-05));
    EXPECT_EQ(state.energy, T(0));
    // Class 7 has 4096 levels, so inputs far past the last one must stop at code 4095 in either
    // direction.
    state.classIndex = 7;
    sample = T(1e6);
    EXPECT_EQ(q->quantize(sample, step, state), 4095);
    sample = T(-1e30);
    EXPECT_EQ(q->quantize(sample, step, state), -4095);
    sample = std::numeric_limits<T>::quiet_NaN(); // no undefined conversion
    state = {};
    EXPECT_EQ(q->quantize(sample, step, state), 0);
}

TYPED_TEST(QuantizerTest, ReceiverSideRebuildsTheEncoderExactly) {
    using T = TypeParam;
    auto stateStep = make<Quantizer<T, true>>();
    auto callerStep = make<Quantizer<T, false>>();
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.3);
    // Encoder and receiver start from the same state, and only the code passes between them. Exact
    // equality is required, because a single rounding difference would feed into later steps and
    // let the two sides drift apart.
    for (std::uint64_t k = 0; k < 8; ++k) {
        QuantizerState<T> encoder{T(0.01), T(0.8), k, 0};
        QuantizerState<T> receiver = encoder;
        QuantizerState<T> encoder2 = encoder, receiver2 = encoder;
        for (int i = 0; i < 2000; ++i) {
            // One sample in a hundred is 50 times larger, which drives the codes into the upper
            // levels and makes the energy jump.
            const T x = static_cast<T>(noise(random) * (i % 100 == 0 ? 50 : 1));
            T sample = x, step = 0;
            const std::int32_t code = stateStep->quantize(sample, step, encoder);
            // The -1 is no usable step, so the comparison below fails unless the receiver derives
            // the step from its state and writes it back.
            T receiverStep = -1;
            ASSERT_EQ(stateStep->dequantizeAdaptive(code, receiverStep, receiver), sample);
            ASSERT_EQ(receiverStep, step);
            ASSERT_EQ(receiver.energy, encoder.energy);
            ASSERT_LT(std::abs(code), 32 << k);

            T sample2 = x, step2 = T(0.05);
            const std::int32_t code2 = callerStep->quantize(sample2, step2, encoder2);
            // Here the step is an input, so both sides must be given the same 0.05 before the call
            // replaces it with the interval width.
            T receiverStep2 = T(0.05);
            ASSERT_EQ(callerStep->dequantizeAdaptive(code2, receiverStep2, receiver2), sample2);
            ASSERT_EQ(receiverStep2, step2);
            ASSERT_EQ(receiver2.energy, encoder2.energy);
        }
    }
}

TYPED_TEST(QuantizerTest, StateBytes) {
    using T = TypeParam;
    using Q = Quantizer<T, true>;
    struct Case {
        T energy, scale;
        std::uint8_t b0, b1;
    };
    // The bytes hold square roots and are cut, not rounded: energy 0.25 gives 0.5 × 255 = 127.5,
    // stored as 127. Energy is limited to 1 and scale to 2, so larger values give 255.
    const Case cases[] = {{1, 2, 255, 255}, {2, 3, 255, 255}, {T(0.25), T(0.5), 127, 127}, {0, 0, 0, 0}};
    for (const Case& c : cases) {
        QuantizerState<T> state{c.energy, c.scale, 3, 0};
        std::uint8_t bytes[2] = {};
        Q::writeState(bytes, state);
        EXPECT_EQ(bytes[0], c.b0);
        EXPECT_EQ(bytes[1], c.b1);
        // writeState also replaces the sender's values with what the bytes decode to. Energy 0.25
        // becomes (127/255)², about 0.248, so both sides go on from identical numbers.
        const T e = T(c.b0) / T(255), s = T(c.b1) / T(255);
        EXPECT_EQ(state.energy, e * e);
        EXPECT_EQ(state.scale, T(2) * (s * s));
        QuantizerState<T> read{};
        Q::readState(bytes, read);
        EXPECT_EQ(read.energy, state.energy);
        EXPECT_EQ(read.scale, state.scale);
        EXPECT_EQ(state.classIndex, 3u);
    }
}

TYPED_TEST(QuantizerTest, JointStep) {
    using T = TypeParam;
    using Q = Quantizer<T, false>;
    // The larger of the two values is divided by 1.4142, whichever argument it is. Here 0.01 would
    // give about 0.007, so the lower bound of 0.02 applies.
    EXPECT_EQ(Q::jointStep(T(0.01), T(0.005)), T(0.02));
    EXPECT_EQ(Q::jointStep(T(1), T(2)), T(2) / T(1.4142f));
    EXPECT_EQ(Q::jointStep(T(2), T(1)), T(2) / T(1.4142f));
}

TYPED_TEST(QuantizerTest, ClassSelectionAndDoublePrecisionBounds) {
    using T = TypeParam;
    auto q = make<Quantizer<T, true>>();
    // Each pair of neighbouring rates sits on both sides of a class boundary: 199 is still class 0
    // and 200 is already class 1.
    const std::pair<std::uint64_t, std::uint64_t> rates[] = {
        {199, 0}, {200, 1}, {263, 1}, {264, 2}, {327, 2}, {328, 3}, {423, 3},
        {424, 4}, {527, 4}, {528, 5}, {615, 5}, {616, 6}, {711, 6}, {712, 7}};
    for (const auto& [rate, expected] : rates) {
        QuantizerState<T> state{0, 1, 0, 0};
        q->configure(rate, false, 1, state);
        EXPECT_EQ(state.classIndex, expected) << rate;
        EXPECT_EQ(q->codeBits(state), static_cast<std::int32_t>(5 + expected));
    }
    // In double, configure leaves a small scale and the smallest step alone, even with the mode
    // flag set. The float version raises both.
    if constexpr (std::is_same_v<T, double>) {
        QuantizerState<T> state{0, T(0.001), 0, 0};
        q->configure(256, true, 4, state);
        EXPECT_EQ(state.scale, T(0.001));
        EXPECT_EQ(q->minStep(), T(3.0517578125e-05));
    }
}

TEST(QuantizerFloatTest, ConfigureSetsTheScaleFloor) {
    auto q = make<Quantizer<float, true>>();
    EXPECT_EQ(q->minScale(), 100000.0f);
    struct Case {
        std::uint64_t rate;
        bool modeFlag;
        float minScale;
    };
    // The floor falls as the rate rises. At rate 256 the flag lifts the floor from 0.518 to 0.546
    // and the smallest step from 2^-15 to 2^-13.
    const Case cases[] = {{320, false, 0.28387284f}, {256, false, 0.51796389f}, {576, false, 0.031167805f},
                          {1000, false, 0.0015901445f}, {256, true, 0.54585522f}};
    for (const Case& c : cases) {
        QuantizerState<float> state{};
        q->configure(c.rate, c.modeFlag, 4, state);
        EXPECT_FLOAT_EQ(q->minScale(), c.minScale) << c.rate;
        EXPECT_EQ(state.scale, q->minScale()); // a scale of 0 is raised to the floor
        EXPECT_EQ(q->minStep(), c.modeFlag ? 0.0001220703125f : 3.0517578125e-05f);
    }
    QuantizerState<float> state{0, 1, 0, 0};
    q->configure(320, false, 1, state);
    EXPECT_EQ(state.scale, 1.0f); // never lowered
    // This power leads to the floor for rate 320: 4 / 14.0908155 is 0.28387284.
    EXPECT_FLOAT_EQ(QF::fastExp2(3.8166666f), 14.0908155f);
}

TEST(QuantizerFloatTest, FastExp2) {
    struct Case {
        double x, single, twice;
    };
    // 2/3 expects the interpolated 1.58742172, not the true 1.58740105, whereas 0.5 and whole
    // exponents come out exact.
    const Case cases[] = {{0.5, 1.41421354, 1.4142135623730951}, {-2.5, 0.1767767, 0.17677669529663687},
                          {2.0 / 3.0, 1.58742172, 1.58742172}, {0, 1, 1}, {3, 8, 8}, {-31, 1.0 / 2147483648.0, 1.0 / 2147483648.0},
                          {31.5, 3037000499.97605, 3037000499.97605}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(QF::fastExp2(static_cast<float>(c.x)), static_cast<float>(c.single)) << c.x;
        EXPECT_NEAR(QD::fastExp2(c.x), c.twice, std::abs(c.twice) * 2e-8) << c.x;
    }
    EXPECT_EQ(QD::fastExp2(0.5), 1.4142135623730951);
    // Interpolation error stays below 1.6e-5 relative.
    for (double x = -20; x < 20; x += 0.0137)
        ASSERT_NEAR(QD::fastExp2(x) / std::exp2(x), 1.0, 1.6e-5) << x;
    // Out of range or NaN: defined results, no undefined shift.
    EXPECT_GT(QF::fastExp2(400.0f), 2e9f);
    // NaN gives the same result as an exponent of 0.
    EXPECT_EQ(QF::fastExp2(std::nanf("")), 1.0f);
}

TYPED_TEST(QuantizerTest, AdaptScale) {
    using T = TypeParam;
    auto q = make<Quantizer<T, true>>();
    QuantizerState<T> configured{};
    // This call only sets the floor inside the quantiser. The state passed in is not used again;
    // each case below builds its own.
    q->configure(320, false, 1, configured); // float: floor 0.28387284
    struct Case {
        std::int32_t overTarget; // bits per sample over the target, × samples
        float level;
        T energy;
        T scale, expected;
    };
    const T floor = std::is_same_v<T, double> ? T(3.0517578125e-05) : q->minScale();
    const Case cases[] = {
        {0, 1.0f, 1, 4, 4},            // on target: unchanged
        {1, 1.0f, 1, 4, 8},            // one bit over doubles
        {-1, 1.0f, 1, 4, 3},           // one under: 0.5, held at 0.75
        {3, 1.0f, 1, 4, 40},           // 8, raised to 10
        {-1, 0.0f, 1, 4, 3},           // silent block, step above its bound: shrinks
        {-1, 0.0f, 0, 4, 4},           // silent block at the step bound: unchanged
        {2, 0.0f, 0, 4, 16},           // silent, but growing: applied
        {-1, 1.0f, 1, floor, floor},   // floored
    };
    for (const Case& c : cases) {
        QuantizerState<T> state{c.energy, c.scale, 2, 0};
        const std::uint32_t samples = 816;
        // The scale is multiplied by 2 to the power of (used bits - target bits) / samples. With
        // 5816 bits against 5000 over 816 samples the exponent is 1, so 4 becomes 8.
        q->adaptScale(static_cast<std::uint32_t>(5000 + c.overTarget * 816), 5000, samples, state, c.level);
        EXPECT_EQ(state.scale, c.expected) << c.overTarget << " " << c.level;
    }
}

} // namespace
