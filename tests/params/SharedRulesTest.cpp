/*
 * Tests the shared rules at two levels: as functions of plain numbers (factors, ordered pairs, end
 * values) and on parameters built by a fixture. On parameters the side effects count as much as
 * the value: a rule that changes something marks the views and queues the parameter, and one that
 * changes nothing must leave both alone. The tests that check this clear the marks just before the
 * call they judge.
 */
#include "ParamTestSupport.h"

#include <cmath>
#include <limits>

#include "params/PBool.h"
#include "params/PFloat.h"
#include "params/definitions/SharedRules.h"

using paramtest::ParamFixture;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class SharedRulesTest : public ParamFixture {
protected:
    // The value goes in through the constructor and again through setValue, so a parameter may
    // already carry change marks when a test gets it; call clearFlags before counting them.
    PFloat* make(float lo, float hi, float value) {
        PFloat* p = add(new PFloat(&model, buffer(), 900 + counter, TYPE_FLOAT, 1, {}, {1, "S"},
                                   {1, "K"}, {"X|%.1f"}, false, false, lo, hi, hi, value, 1.0f,
                                   1.0f));
        p->setValue(value);
        bind(p);
        return p;
    }
};

} // namespace

TEST(SharedRules, FactorsTakeTheirFloors) {
    // The speed rows are the first argument divided by the second, once that is raised to the
    // third: 3000 / 0.003 = 1e6 because 0.001 lies below the floor, but 7500 / 0.5 = 15000. NaN
    // takes the floor too: 1260 / 0.0018 = 700000.
    struct Case {
        double got, expected;
    } cases[] = {
        {rules::speedFactor(3000, 0.001, 0.003), 1e6},
        {rules::speedFactor(7500, 0.5, 0.003), 15000},
        {rules::speedFactor(1260, kNaN, 0.0018), 700000},
        {rules::attackFactor(0.0), 0.001},
        {rules::attackFactor(2.0), 0.5},
        {rules::attackFactor(kNaN), 0.001},
        {rules::releaseFactor(1.0, 0.0), 40.0},
        {rules::releaseFactor(1.0, 2.0), 0.2},
        {rules::releaseFactor(1.0, kNaN), 40.0},
        {rules::releaseFactor(0.0, 1.0), 0.001},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.got, c.expected);
}

TEST(SharedRules, PairsKeepTheirOrderAndNaNsTakeThePartner) {
    EXPECT_EQ(rules::raisedTo(3, 5), 5);
    EXPECT_EQ(rules::raisedTo(7, 5), 7);
    EXPECT_EQ(rules::raisedTo(kNaN, 5), 5);
    // A NaN partner sets no limit, so the value stays.
    EXPECT_EQ(rules::raisedTo(7, kNaN), 7);
    EXPECT_EQ(rules::loweredTo(7, 5), 5);
    EXPECT_EQ(rules::loweredTo(3, 5), 3);
    EXPECT_EQ(rules::loweredTo(kNaN, 5), 5);
}

TEST(SharedRules, InUseBetweenTheEndValues) {
    const rules::EndValues off{.hasLow = true, .low = 0.3f};
    const rules::EndValues unlimited{.hasHigh = true, .high = 49.0f};
    EXPECT_FALSE(rules::inUse(0.3, off));
    EXPECT_TRUE(rules::inUse(0.31, off));
    EXPECT_TRUE(rules::inUse(48.9, unlimited));
    EXPECT_FALSE(rules::inUse(49.0, unlimited));
    EXPECT_FALSE(rules::inUse(kNaN, off));
    // Without end values nothing can put a number out of use, not even NaN, which counts as unused
    // once a low end exists.
    EXPECT_TRUE(rules::inUse(kNaN, {}));
    // Compared as the float holds it: 0.3 in double is above 0.3f's end.
    EXPECT_FALSE(rules::inUse(0.30000001, off));
}

TEST_F(SharedRulesTest, TheParameterTestReadsTheEndTexts) {
    PFloat* gate = make(0, 100, 0.3f);
    gate->setLowEndText("off", 0.3f);
    EXPECT_FALSE(rules::isInUse(gate));
    gate->setValue(10);
    EXPECT_TRUE(rules::isInUse(gate));
    gate->available = false; // no availability test
    EXPECT_TRUE(rules::isInUse(gate));
    // Standing at the bottom of the range is not enough: without an end text, 0 in 0 to 1 is in
    // use.
    EXPECT_TRUE(rules::isInUse(make(0, 1, 0)));
    PBool* flag = add(new PBool(&model, buffer(), 990, true, PBool::Switch, {}, {1, "S"}, {1, "B"},
                                {"B|%s"}, false));
    EXPECT_FALSE(rules::isInUse(flag));
    EXPECT_FALSE(rules::isInUse(nullptr));
}

TEST_F(SharedRulesTest, KeepAtLeastRaisesOnceAndSnapsToTheEnd) {
    PFloat* hard = make(0, 100, 20);
    PFloat* soft = make(0, 100, 5);
    EXPECT_TRUE(rules::keepAtLeast(soft, hard));
    EXPECT_EQ(soft->getValue(5), 20.0f);
    clearFlags(soft);
    // 20 against 20 already holds, so the second call must write nothing.
    EXPECT_FALSE(rules::keepAtLeast(soft, hard));
    EXPECT_EQ(countSet(soft->valueChanged), 0);
    EXPECT_FALSE(soft->queued);
    // Raised into the low end's snap zone, the value becomes the end value.
    soft->setLowEndText("off", 30.0f);
    hard->setValue(29.99999f);
    soft->setValue(1);
    // The raise aims at 29.99999 but lands on 30, so the raised value can end slightly above its
    // partner.
    rules::keepAtLeast(soft, hard);
    EXPECT_EQ(soft->getValue(5), 30.0f);
    EXPECT_TRUE(rules::keepAtMost(hard, make(0, 100, 12)));
    EXPECT_EQ(hard->getValue(5), 12.0f);
}

TEST_F(SharedRulesTest, DisplayFactorChangesOnlyOnANewNumber) {
    PFloat* p = make(0, 10, 1);
    clearFlags(p);
    EXPECT_TRUE(rules::setDisplayFactor(p, 0.25));
    EXPECT_EQ(p->unitFactor, 0.25f);
    EXPECT_EQ(countSet(p->valueChanged), kViewCount);
    EXPECT_TRUE(p->queued);
    clearFlags(p);
    // 0.25 is exact as a float, so the repeat compares equal.
    EXPECT_FALSE(rules::setDisplayFactor(p, 0.25));
    EXPECT_FALSE(rules::setDisplayFactor(p, kNaN));
    EXPECT_FALSE(rules::setDisplayFactor(p, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(rules::setDisplayFactor(p, 1e300)); // not finite as a float
    EXPECT_EQ(p->unitFactor, 0.25f);
    EXPECT_EQ(countSet(p->valueChanged), 0);
    EXPECT_FALSE(p->queued);
}
