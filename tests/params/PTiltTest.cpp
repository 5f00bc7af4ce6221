/*
 * Checks a tilt time constant: its text in microseconds, its slider mapping, and the constant it
 * works out for a second filter stage. FakeTilt stands in for the filter, supplying both stage
 * constants and recording the combined one that the parameter hands back while building its view
 * text.
 */
#include "ParamTestSupport.h"

#include <cmath>
#include <string>

#include "params/PTilt.h"

using paramtest::ParamFixture;

namespace {

struct FakeTilt : TiltFilterConstants {
    float firstTimeConstant() const override { return first; }
    float secondTimeConstant() const override { return second; }
    bool secondStageUsesFirst() const override { return useFirst; }
    void setCombinedTimeConstant(float s) override { combined = s; }
    float first = 0.001f;
    float second = 5.0f;
    bool useFirst = true;
    float combined = 0.0f;
};

std::string micro(float seconds) {
    // The longest text tested, "-4,400,000 \xB5s", takes 13 characters and a terminator.
    char out[16];
    PTilt::microsecondText(seconds, out);
    return out;
}

} // namespace

class PTiltTest : public ParamFixture {
protected:
    PTilt* tilt(const char* name = "Lows tilt correction (RC)|%s") {
        return add(new PTilt(&model, buffer(), 900 + counter, {}, {1, "S"}, {1, "K"}, {name}, 5.0f,
                             5.0f, 1.0f, 1.0f));
    }
};

TEST(PTiltText, MicrosecondTexts) {
    EXPECT_EQ(micro(0.00123f), "+1,230 \xB5s");
    EXPECT_EQ(micro(-2.5f), "-2,500,000 \xB5s");
    EXPECT_EQ(micro(0.000999f), "+999 \xB5s");
    EXPECT_EQ(micro(0.001f), "+1,000 \xB5s");
    EXPECT_EQ(micro(-4.4f), "-4,400,000 \xB5s");
    // A large constant reads as disabled: 4.6 s is past the limit, while -4.4 s above still prints
    // as a number.
    EXPECT_EQ(micro(4.6f), "DISABLED");
}

TEST_F(PTiltTest, ZeroMeansDisabled) {
    PTilt* t = tilt();
    // Moves the value off its default of 5 first, so the 5 found below must come from setting
    // zero.
    t->setValue(0.01f);
    t->setValue(0.0f);
    EXPECT_FLOAT_EQ(t->value, 5.0f);
    EXPECT_STREQ(t->getViewText(0, 0), "Lows tilt correction (RC)|DISABLED");
    EXPECT_STREQ(t->getText(0), "");
}

TEST_F(PTiltTest, SliderMapping) {
    // The middle of the slider is the disabled value 5. Moving outwards shrinks the constant to
    // 0.005 at either end, positive on the right and negative on the left.
    EXPECT_FLOAT_EQ(PTilt::valueAtPosition(0.5f), 5.0f);
    EXPECT_NEAR(PTilt::valueAtPosition(1.0f), 0.005f, 1e-6);
    EXPECT_NEAR(PTilt::valueAtPosition(0.0f), -0.005f, 1e-6);
    EXPECT_NEAR(PTilt::valueAtPosition(0.75f), 0.25f, 0.02f);
    EXPECT_FLOAT_EQ(PTilt::valueAtPosition(0.25f), -PTilt::valueAtPosition(0.75f));
    PTilt* t = tilt();
    EXPECT_NEAR(t->positionFromValue(0.005f), 0.9998f, 1e-3);
    EXPECT_NEAR(t->positionFromValue(-0.005f), 0.0002f, 1e-3);
    EXPECT_FLOAT_EQ(t->positionFromValue(5.0f), 0.5f);
    EXPECT_FLOAT_EQ(t->getStepCount(), 10000.0f);
}

TEST_F(PTiltTest, CombinedConstantOfTheSecondStage) {
    PTilt* t = tilt("Override second lows tilt correction stage|(%s) %s");
    FakeTilt filter;
    t->tiltFilter = &filter;
    t->setValue(0.002f);
    EXPECT_STREQ(t->getViewText(0, 0), "Override second lows tilt correction stage|(DISABLED) +2,000 \xB5s");
    // While the first stage is shared, the combined text reads DISABLED and the filter receives
    // this value.
    EXPECT_FLOAT_EQ(filter.combined, -100000.0f);
    filter.useFirst = false;
    filter.second = 0.002f; // rates 500 (second stage) and 1000: the second is slower
    // Called for its side effect: building the text recomputes the combined constant from the
    // filter's current values.
    t->getViewText(0, 0);
    // The combined constant is one over the first rate minus the second: 1 / (1000 - 500) = 0.002.
    EXPECT_NEAR(filter.combined, 0.002f, 1e-6);
    filter.second = 0.0005f; // rate 2000: faster than the first stage
    t->getViewText(0, 0);
    // Here the difference is negative: 1 / (1000 - 2000) = -0.001.
    EXPECT_NEAR(filter.combined, -0.001f, 1e-6);
}

TEST_F(PTiltTest, ASecondStageLabelWithoutItsFilterShowsItsOwnConstantTwice) {
    // The label has two places for a value, and with no filter attached the parameter's own
    // constant fills both.
    PTilt* t = tilt("Override second lows tilt correction stage|(%s) %s");
    t->setValue(0.002f);
    EXPECT_STREQ(t->getViewText(0, 0),
                 "Override second lows tilt correction stage|(+2,000 \xB5s) +2,000 \xB5s");
}

TEST_F(PTiltTest, TypedTextIsRefusedFromViews) {
    PTilt* t = tilt();
    t->updateTextWidth();
    std::uint16_t out[128];
    int pos = 0;
    // After the id come the command word 3, the length 4 and the characters of "0.01".
    std::int32_t typed[] = {t->id, 3, 4, '0', '.', '0', '1'};
    EXPECT_FALSE(t->processViewMessage(ViewContext{3}, typed, 6, out, &pos));
    EXPECT_FLOAT_EQ(t->value, 5.0f);
}
