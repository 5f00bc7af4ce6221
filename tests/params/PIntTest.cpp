/*
 * Checks integer sliders, which hold a 64-bit value, together with their hexadecimal and decimal
 * variants. The three factory methods build one from its range, and the tests then drive it by
 * position, typed text or stored text. Typing and loading follow different rules: PInt refuses a
 * typed number outside its range, while loading clamps it. Several cases use numbers that a float,
 * a double or 32 bits cannot hold, to show that no digits are lost on the way.
 */
#include "ParamTestSupport.h"

#include <climits>
#include <cmath>
#include <string>

#include "params/PInt.h"

using paramtest::ParamFixture;

class PIntTest : public ParamFixture {
protected:
    PInt* integer(const char* name, long long lo, long long hi, long long def = 0) {
        return add(new PInt(&model, buffer(), 800 + counter, TYPE_INT, lo, hi, hi, def, {}, {1, "S"},
                            {1, "K"}, {name}));
    }
    PHex* hex(long long lo, long long hi) {
        return add(new PHex(&model, buffer(), 800 + counter, lo, hi, hi, 0, {}, {1, "S"}, {1, "K"},
                            {"Code|%llX"}));
    }
    PDec* dec(long long lo, long long hi) {
        return add(new PDec(&model, buffer(), 800 + counter, lo, hi, hi, 0, {}, {1, "S"}, {1, "K"},
                            {"Port|%lld"}));
    }
};

// The offset is added for display and taken off again when typing: a stored 0 shows as 1, and
// typing 2 stores 1.
TEST_F(PIntTest, TextsWithTheDisplayOffset) {
    PInt* port = integer("Port|%lld", 0, 65535);
    port->setValue(8080);
    EXPECT_STREQ(port->getViewText(0, 0), "Port|8080");
    PInt* input = integer("Input|%d", 0, 9);
    input->displayOffset = 1;
    EXPECT_STREQ(input->getViewText(0, 0), "Input|1");
    EXPECT_STREQ(input->getText(0), "1");
    EXPECT_TRUE(input->setFromText("2"));
    EXPECT_EQ(input->value, 1);
    EXPECT_TRUE(input->setFromText("1"));
    EXPECT_EQ(input->value, 0);
}

TEST_F(PIntTest, SliderPositions) {
    PInt* p = integer("B|%lld", 4, 32);
    EXPECT_FLOAT_EQ(p->getStepCount(), 28.0f);
    // Half of the 28 steps is 14, counted from the minimum: 4 + 14 = 18.
    p->setPosition(0.5f);
    EXPECT_EQ(p->value, 18);
    EXPECT_FLOAT_EQ(p->getPosition(5), 0.5f);
    PInt* counter64 = integer("C|%lld", 0, 9999999999LL);
    counter64->setPosition(1.0f);
    EXPECT_EQ(counter64->value, 9999999999LL);
    // A position that is not a number changes nothing, so the maximum set just before remains.
    counter64->setPosition(std::nanf(""));
    EXPECT_EQ(counter64->value, 9999999999LL);
    PInt* fixed = integer("F|%lld", 7, 7, 7);
    fixed->setPosition(INFINITY); // an empty scale times an endless position
    EXPECT_EQ(fixed->value, 7);
    // A scale wider than a long long: more steps than it can count.
    PInt* whole = integer("W|%lld", LLONG_MIN, LLONG_MAX);
    // The scale spans 2^64 - 1, so three quarters of it from -2^63 ends at 2^62.
    whole->setPosition(0.75f);
    EXPECT_EQ(whole->value, 4611686018427387904LL);
    whole->setPosition(0.0f);
    EXPECT_EQ(whole->value, LLONG_MIN);
    // As a double LLONG_MAX rounds up to 2^63, which no longer fits, yet the top position must
    // give the exact maximum.
    whole->setPosition(1.0f);
    EXPECT_EQ(whole->value, LLONG_MAX);
}

TEST_F(PIntTest, TypedText) {
    PInt* p = integer("P|%lld", 0, 65535);
    EXPECT_FALSE(p->setFromText("65536"));
    // Reading stops at the first character that is not a digit, and the number before it counts.
    EXPECT_TRUE(p->setFromText("12abc"));
    EXPECT_EQ(p->value, 12);
    EXPECT_FALSE(p->setFromText(""));
    PInt* big = integer("C|%lld", 0, 9999999999LL);
    EXPECT_TRUE(big->setFromText("9999999999"));
    EXPECT_EQ(big->value, 9999999999LL);
    EXPECT_STREQ(big->getSaveText(0), "9999999999");
    EXPECT_STREQ(big->getDisplayText(), "9999999"); // seven characters, never more
}

// The hexadecimal form is for showing and typing, while the saved text stays decimal. Typing 1f
// gives 16 + 15 = 31. In 0x1F reading ends at the x, which leaves 0 and still succeeds, whereas
// xyz has no leading digit and is refused.
TEST_F(PIntTest, HexAndDecimalTyping) {
    PHex* h = hex(0, 65535);
    h->setValue(255);
    EXPECT_STREQ(h->getText(0), "FF");
    EXPECT_STREQ(h->getSaveText(0), "255");
    EXPECT_TRUE(h->setFromText(" 1f"));
    EXPECT_EQ(h->value, 31);
    EXPECT_TRUE(h->setFromText("0x1F"));
    EXPECT_EQ(h->value, 0);
    EXPECT_FALSE(h->setFromText("xyz"));
    PDec* d = dec(0, 99999);
    EXPECT_TRUE(d->setFromText("-5"));
    EXPECT_EQ(d->value, 5);
    EXPECT_TRUE(d->setFromText("8080 "));
    EXPECT_EQ(d->value, 8080);
    EXPECT_TRUE(d->setFromText("12345678901"));
    EXPECT_EQ(d->value, 12345678901LL);
}

TEST_F(PIntTest, LoadingClampsIntoTheRange) {
    PInt* p = integer("P|%lld", 0, 65535);
    const std::pair<const char*, long long> cases[] = {{"1e3", 1000}, {"99999999", 65535}, {"abc", 0}, {"-7", 0}};
    for (const auto& [text, expected] : cases) {
        p->setFromSaveText(0, text);
        EXPECT_EQ(p->value, expected) << text;
    }
    // Text without a number reads as 0 and is then clamped to 5; the default of 7 is not used. The
    // range from 0 above could not tell these apart.
    PInt* above = integer("P|%lld", 5, 10, 7);
    above->setFromSaveText(0, "abc");
    EXPECT_EQ(above->value, 5);
    PHex* all = hex(0, -1); // 0 .. the all-ones 64-bit number, unsigned
    all->setFromSaveText(0, "-1");
    EXPECT_EQ(all->value, -1LL);
    PInt* exact = integer("P|%lld", LLONG_MIN, LLONG_MAX);
    // This is 2^53 + 1, the first whole number a double cannot hold; reading it through one would
    // give a last digit of 2.
    exact->setFromSaveText(0, "9007199254740993");
    EXPECT_EQ(exact->value, 9007199254740993LL);
}

// The length is read after updateTextWidth and must contain the five extra digits in full.
TEST_F(PIntTest, WidthFollowsTheExtraDigits) {
    PInt* p = integer("Value|%lld units", 0, 100);
    p->extraDigits = 5;
    p->updateTextWidth();
    EXPECT_EQ(p->getMaxLength(), 6 + 5);
}
