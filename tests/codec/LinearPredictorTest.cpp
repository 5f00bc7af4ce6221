// The four linear predictor members: taper rows, window rows, snapshot
// bytes, prediction bounds, prediction of a known signal and the running
// interior sums of the long single-precision member.
#include "codec/LinearPredictor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace codec;
namespace members = codec::predictor_members;

// The values fit a Hamming window of 2 * row points, 0.54 - 0.46 * cos(2 * pi * j / (2 * row -
// 1)), cut in the middle: row 2 gives 0.08, then 0.54 + 0.23 = 0.77, then 1. Indices 0 to 15 are
// the window's leading edge, 16 to 31 its trailing edge.
TEST(LinearPredictorTest, TaperRows) {
    EXPECT_NEAR(edgeTaper(2, 0), 0.08, 1e-12);
    EXPECT_NEAR(edgeTaper(2, 1), 0.77, 1e-12);
    EXPECT_EQ(edgeTaper(2, 2), 1.0);
    EXPECT_NEAR(edgeTaper(16, 1), 0.0894162, 1e-7);
    EXPECT_NEAR(edgeTaper(16, 2), 0.1172794, 1e-7);
    for (int row = 0; row <= 16; ++row)
        for (int j = 0; j < 16; ++j) {
            // The trailing edge mirrors the leading one, so index 16 pairs with 15 and 31 with 0.
            ASSERT_EQ(edgeTaper(row, 16 + j), edgeTaper(row, 15 - j));
            // Row r tapers only the first r samples, which makes row 0 no taper at all.
            if (j >= row) {
                ASSERT_EQ(edgeTaper(row, j), 1.0);
            }
        }
    using DL = LinearPredictor<members::DoubleLong>;
    using DS = LinearPredictor<members::DoubleShort>;
    // From 16 to 31 the row is m / 2 rounded down, so the two edges together cover no more than m
    // samples: 17 gives 8 + 8. Below 16 and from 32 on it is 16.
    const std::pair<std::uint64_t, int> longRows[] = {{0, 16}, {15, 16}, {16, 8}, {17, 8}, {18, 9},
                                                      {30, 15}, {31, 15}, {32, 16}, {500, 16}};
    for (const auto& [m, row] : longRows)
        EXPECT_EQ(DL::taperRow(m), row) << m;
    // The same rule with other limits: half of m from 6 to 21, and row 11 on either side of that.
    const std::pair<std::uint64_t, int> shortRows[] = {{5, 11}, {6, 3}, {7, 3}, {8, 4}, {20, 10}, {21, 10}, {22, 11}};
    for (const auto& [m, row] : shortRows)
        EXPECT_EQ(DS::taperRow(m), row) << m;
    EXPECT_EQ(LinearPredictor<members::FloatLong>::taperRow(3), 8);
    EXPECT_EQ(LinearPredictor<members::FloatShort>::taperRow(300), 4);
}

// GoogleTest needs a fixture template for typed tests. It holds nothing, and each test below runs
// once per predictor member.
template <class M> struct PredictorMemberTest : ::testing::Test {};
using Members = ::testing::Types<members::DoubleLong, members::DoubleShort, members::FloatLong, members::FloatShort>;
TYPED_TEST_SUITE(PredictorMemberTest, Members);

TYPED_TEST(PredictorMemberTest, SnapshotBytesAndRestart) {
    using P = LinearPredictor<TypeParam>;
    using T = typename P::T;
    // A byte is 128 + 128 * x, rounded with halves going up and limited to 0 to 255: 1/256 gives
    // 128.5 and so 129, while 1.2 gives 281.6 and so 255. NaN and 1e30 must be dealt with before
    // the conversion, because turning them into an integer is undefined in C++.
    const std::pair<double, int> bytes[] = {{0, 128},      {0.5, 192}, {-1, 0},       {0.9921875, 255}, {1.2, 255},
                                            {-1.01, 0},    {0.00390625, 129}, {NAN, 0}, {1e30, 255}, {-1e30, 0}};
    for (const auto& [x, b] : bytes)
        EXPECT_EQ(P::snapshotByte(static_cast<T>(x)), b) << x;

    auto predictor = std::make_unique<P>();
    auto history = std::make_unique<PredictorHistory<T>>();
    for (int i = 0; i < 1000; ++i)
        history->push(static_cast<T>(0.9 * std::sin(0.05 * i)), P::kWindow);
    std::vector<T> recent;
    // Gathered oldest first, the order of the snapshot bytes, and before exportHistory overwrites
    // the samples. The snapshot buffer holds 16 bytes, so kSnapshot must not exceed that.
    for (int k = P::kSnapshot; k >= 1; --k)
        recent.push_back(history->recent(k, P::kWindow));
    std::uint8_t snapshot[16] = {};
    // Export also restarts the sender's own history from the rounded bytes, so a byte of 192
    // leaves exactly 0.5 behind. If the sender kept its finer samples, its predictions would drift
    // from the receiver's.
    predictor->exportHistory(snapshot, *history);
    EXPECT_EQ(history->count, static_cast<std::uint64_t>(P::kSnapshot));
    EXPECT_EQ(history->writeIndex, static_cast<std::uint64_t>(P::kSnapshot));
    auto receiver = std::make_unique<PredictorHistory<T>>();
    auto receiverPredictor = std::make_unique<P>();
    receiverPredictor->importHistory(snapshot, *receiver);
    for (int k = 0; k < P::kSnapshot; ++k) {
        EXPECT_EQ(snapshot[k], P::snapshotByte(recent[k]));
        EXPECT_EQ(history->samples[k], T(snapshot[k] - 128) / T(128));
        EXPECT_EQ(receiver->samples[k], history->samples[k]);
    }
    for (int k = P::kSnapshot; k < P::kWindow; ++k)
        ASSERT_EQ(history->samples[k], T(0));
    // Both sides now predict the same, and the next window sees the snapshot
    // preceded by zeros.
    for (int i = 0; i < 3 * P::kWindow; ++i) {
        const T a = predictor->predict(*history);
        ASSERT_EQ(a, receiverPredictor->predict(*receiver)) << i;
        const T y = static_cast<T>(0.9 * std::sin(0.05 * (1000 + i))) ;
        history->push(y, P::kWindow);
        receiver->push(y, P::kWindow);
    }
    predictor->reset(*history);
    EXPECT_EQ(history->count, static_cast<std::uint64_t>(P::kSnapshot));
    // An all-zero window has no energy, and the prediction must still come out as 0 rather than
    // NaN.
    EXPECT_EQ(predictor->predict(*history), T(0)); // an all-zero window
}

TYPED_TEST(PredictorMemberTest, PredictsAToneFromItsPast) {
    using P = LinearPredictor<TypeParam>;
    using T = typename P::T;
    auto predictor = std::make_unique<P>();
    auto history = std::make_unique<PredictorHistory<T>>();
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 1e-3); // as a reconstruction carries
    double worst = 0;
    for (int i = 0; i < 2000; ++i) {
        const double x = 0.6 * std::sin(0.07 * i) + 0.2 * std::sin(0.31 * i + 1.0) + noise(random);
        const T p = predictor->predict(*history);
        // Errors count only once the window has filled, as the predictions before that rest on too
        // few samples.
        if (i > P::kWindow)
            worst = std::max(worst, std::fabs(static_cast<double>(p) - x));
        history->push(static_cast<T>(x), P::kWindow);
    }
    // Without prediction the error would reach 0.8; two tones need order 4,
    // so the order-3 member tracks them less closely.
    EXPECT_LT(worst, P::kOrder >= 5 ? 0.03 : 0.1);
}

// A raw prediction of moderate size is cut to 1.5 either way. One that is far out, such as 3.2, is
// replaced by the straight line through the last two values, 2 * last - previous, held between 0
// and last: 0.8 - 0.5 = 0.3 stays, 0.8 - 0.3 = 0.5 becomes 0.4, and 0.8 - 1.0 = -0.2 becomes 0.
// NaN gives 0.
TEST(LinearPredictorTest, PredictionBounds) {
    using P = LinearPredictor<members::FloatLong>;
    struct Case {
        float raw, last, previous, expected;
    };
    const Case cases[] = {{3.2f, 0.4f, 0.3f, 0.4f},   {3.2f, 0.4f, 0.5f, 0.3f}, {-3.5f, 0.4f, 1.0f, 0.0f},
                          {2.9f, 0.4f, 0.3f, 1.5f},   {-2.0f, 0.0f, 0.0f, -1.5f}, {NAN, 0.2f, 0.1f, 0.0f},
                          {4.0f, -0.2f, 0.0f, -0.2f},  {4.0f, -0.2f, -1.0f, 0.0f}};
    for (const Case& c : cases) {
        PredictorHistory<float> history;
        history.last = c.last;
        history.previous = c.previous;
        EXPECT_EQ(P::limit(c.raw, history), c.expected) << c.raw;
        // limit itself moves the two values on: last becomes previous, and the bounded prediction
        // becomes last. Each case therefore needs a fresh history.
        EXPECT_EQ(history.previous, c.last);
        EXPECT_EQ(history.last, c.expected);
    }
    PredictorHistory<double> history;
    // The double member only cuts: 3.2 gives 1.5 here, with no extrapolation.
    EXPECT_EQ(LinearPredictor<members::DoubleLong>::limit(3.2, history), 1.5);
}

TEST(LinearPredictorTest, InteriorSumsFollowTheFullSums) {
    using P = LinearPredictor<members::FloatLong>;
    auto predictor = std::make_unique<P>();
    auto history = std::make_unique<PredictorHistory<float>>();
    std::mt19937 random(2);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    std::vector<float> pushed;
    double worst = 0;
    for (int i = 0; i < 3000; ++i) {
        predictor->predict(*history);
        if (history->count >= 320) {
            // The tapered window of the last 320 samples, summed in double.
            std::vector<double> w(pushed.end() - 320, pushed.end());
            // Row 8 changes only the outer eight samples at each end, 0 to 7 and 312 to 319. The
            // factors are rounded to float, the precision this member works in.
            for (int j = 0; j < 16; ++j) {
                w[j] *= static_cast<float>(edgeTaper(8, j));
                w[304 + j] *= static_cast<float>(edgeTaper(8, 16 + j));
            }
            for (int l = 0; l <= 11; ++l) {
                double full = 0;
                for (int k = 0; k + l < 320; ++k)
                    full += w[k] * w[k + l];
                // The error is measured against lag 0, the largest sum, because a sum at another
                // lag may be close to zero. The small constant guards the division.
                worst = std::max(worst, std::fabs(predictor->autocorrelation()[l] - full) / (1e-9 + std::fabs(
                    static_cast<double>(predictor->autocorrelation()[0]))));
            }
        }
        // Loud and quiet stretches of 350 samples alternate, each longer than the window of 320.
        // Rounding errors left in a running sum by loud samples would show once the window holds
        // only quiet ones.
        const float y = 0.4f * std::sin(0.02f * i) + (i % 700 < 350 ? noise(random) : 0.001f * noise(random));
        history->push(y, 320);
        pushed.push_back(y);
    }
    EXPECT_LT(worst, 1e-5);
}

// The values of a new state come first. The mode flag then turns the bit rate into the largest
// 32-bit number. start returns true for a new position and false when it is repeated, and a broken
// position matches no longer, not even its own number.
TEST(CodecStateTest, ClearedValuesAndReceivingPosition) {
    auto state = std::make_unique<CodecState>();
    EXPECT_EQ(state->effectiveBitRate(), 0u);
    EXPECT_EQ(state->rateControlMode(), -1);
    EXPECT_EQ(state->stepFactor(), 1u);
    state->setModeFlag(true);
    EXPECT_EQ(state->effectiveBitRate(), 4294967295u);
    EXPECT_TRUE(state->start(7));
    EXPECT_FALSE(state->start(7));
    EXPECT_TRUE(state->isAt(7));
    EXPECT_FALSE(state->isAt(8));
    state->setPositionBroken(true);
    EXPECT_FALSE(state->isAt(7));
    state->history(1).push(0.5, 128);
    state->clear();
    EXPECT_EQ(state->history(1).count, 0u);
    EXPECT_TRUE(state->needsReset());
    // The addresses are compared because the typed accessors must return the stored object itself.
    // A copy would lose whatever is pushed into it.
    EXPECT_EQ(&state->historyOf<float>(2), &state->floatHistory(2));
    EXPECT_EQ(&state->quantizerStateOf<double>(0), &state->quantizerState(0));
}

} // namespace
