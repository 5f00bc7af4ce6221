/*
 * Checks float sliders from two sides: the texts they show, save and accept, and the scale that
 * turns a position from 0 to 1 into a value and back. Plain sliders come from make(), while the
 * decibel and reciprocal variants are constructed directly. The loading tests compare
 * PFloat::refusedLoadValues before and after a load, since that counter is shared and earlier
 * loads may have raised it. They also move the slider to another value first, so that a load which
 * does nothing shows up. One test walks a complete parameter set, and the last one sends raw view
 * messages.
 */
#include "ParamTestSupport.h"

#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine/Common.h"
#include "params/PFloat.h"
#include "params/PFloatVariants.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "platform/Fft.h"

#include "InstanceSet.h"

#include <memory>
#include <vector>

using paramtest::ParamFixture;

class PFloatTest : public ParamFixture {
protected:
    // The format argument holds the number of decimals, with high bits added where a test wants a
    // coarser rounding ladder. hi is passed twice because the constructor takes one more argument
    // right after the maximum. The default of 0 may lie outside lo to hi, as it does for the ratio
    // sliders from 0.1 to 10.
    PFloat* make(const char* name, float lo, float hi, int format = 1, float exponent = 1.0f,
                 bool ratio = false, bool reversed = false, float def = 0.0f) {
        return add(new PFloat(&model, buffer(), 700 + counter, TYPE_FLOAT, format, {}, {1, "S"},
                              {1, "K"}, {name}, reversed, ratio, lo, hi, hi, def, exponent, 1.0f));
    }
    // Formats the value passed in, not the stored one, so no setValue is needed first. The
    // std::string result makes EXPECT_EQ compare characters; two char pointers would be compared
    // by address.
    std::string text(PFloat* p, float v) { return p->valueText(0, 0, v); }
};

// The saved text follows the value and not the view format: -0.25 keeps two decimals although the
// format shows one, and 3.0 loses its point and zero.
TEST_F(PFloatTest, SaveTexts) {
    PFloat* p = make("X|%.1f", -10, 10);
    const std::pair<float, const char*> cases[] = {{0.5f, "0.5"}, {3.0f, "3"}, {-0.25f, "-0.25"}, {0.0f, "0"}};
    for (const auto& [v, expected] : cases) {
        p->setValue(v);
        EXPECT_STREQ(p->getSaveText(0), expected) << v;
    }
}

// A $ after the number asks for trailing zeros to be dropped: 4.0 becomes 4 and 2.50 becomes 2.5,
// while 4.5 stays. Without it 4.0 keeps its zero. A value that rounds to zero loses its minus sign
// to a blank, so -0.04 gives " 0.0" but -0.06 still gives "-0.1". The last row makes sure that a
// hyphen in the unit text survives this.
TEST_F(PFloatTest, ViewTextCleanups) {
    const struct {
        const char* name;
        float value;
        const char* expected;
    } cases[] = {
        {"Ratio|%.1f$ : 1", 4.0f, "Ratio|4 : 1"},
        {"Ratio|%.1f$ : 1", 4.5f, "Ratio|4.5 : 1"},
        {"Ratio|%.1f : 1", 4.0f, "Ratio|4.0 : 1"},
        {"Gain|%.2f$", 2.5f, "Gain|2.5"},
        {"Level|%.1f dB", -0.04f, "Level| 0.0 dB"},
        {"Level|%.1f dB", -0.06f, "Level|-0.1 dB"},
        {"Up to|%.0f Hz - 200 Hz", 120.0f, "Up to|120 Hz - 200 Hz"},
    };
    for (const auto& c : cases) {
        PFloat* p = make(c.name, -1000, 1000);
        EXPECT_EQ(text(p, c.value), c.expected) << c.name << " " << c.value;
    }
}

// The %c receives the operator: x above one, / below one with the reciprocal shown (1 / 0.25 =
// 4.00), and a blank at one. The blank depends on the rounded number, so 1.001 with two decimals
// counts as one.
TEST_F(PFloatTest, RatioTexts) {
    PFloat* p = make("Hotter|%c %.2f", 0.1f, 10.0f, 2, 1.0f, true);
    EXPECT_EQ(text(p, 1.0f), "Hotter|  1.00");
    EXPECT_EQ(text(p, 1.001f), "Hotter|  1.00");
    EXPECT_EQ(text(p, 0.25f), "Hotter|/ 4.00");
    EXPECT_EQ(text(p, 2.0f), "Hotter|x 2.00");
}

// The high bits of the format choose a grid for the shown number. On the fine ladder the grid
// widens with the value: 7.3 moves by a tenth to 7.4, but 730 moves by 20 to 750. The last case
// rounds to halves: 2.74 / 0.5 is 5.48, which rounds to 5 and gives 2.5.
TEST_F(PFloatTest, Ladders) {
    PFloat* fine = make("F|%.1f", 0, 10000, 0x11000000 + 1);
    EXPECT_EQ(text(fine, 7.3f), "F|7.4");
    EXPECT_EQ(text(fine, 730.0f), "F|750.0");
    PFloat* coarse = make("C|%.0f", 0, 100000, 0x12000000);
    EXPECT_EQ(text(coarse, 12345.0f), "C|12300");
    PFloat* half = make("H|%.1f", 0, 10, 0x10000000 + 1);
    EXPECT_EQ(text(half, 2.74f), "H|2.5");
}

// An end text also moves the slider end to its value: position 0 gives 0 here, not the minimum of
// -10. A value very close to the end value snaps onto it, so 999.9995 is stored as 1000 and shows
// INF. A name without a | gets the end text appended directly.
TEST_F(PFloatTest, EndTexts) {
    PFloat* p = make("Limit|%.1f", -10, 1000);
    p->setLowEndText("off", 0.0f);
    p->setHighEndText("INF", 1000.0f);
    EXPECT_EQ(text(p, 0.0f), "Limit|off");
    EXPECT_FLOAT_EQ(p->valueFromPosition(0.0f), 0.0f);
    p->setValue(999.9995f);
    EXPECT_FLOAT_EQ(p->value, 1000.0f);
    EXPECT_EQ(text(p, 1000.0f), "Limit|INF");
    PFloat* bare = make("Plain", 0, 10);
    bare->setLowEndText("none", 0.0f);
    EXPECT_EQ(text(bare, 0.0f), "Plainnone");
}

// The value grows with the position raised to the exponent: with 2 and a range to 100, position
// 0.5 gives 0.25 * 100 = 25.
TEST_F(PFloatTest, PowerTaperAndShaping) {
    PFloat* linear = make("A|%.1f", 0, 10, 1, 1.0f);
    EXPECT_FLOAT_EQ(linear->positionFromValue(2.5f), 0.25f);
    PFloat* square = make("A|%.1f", 0, 100, 1, 2.0f);
    EXPECT_NEAR(square->valueFromPosition(0.5f), 25.0f, 1e-4);
    PFloat* steep = make("A|%.1f", 0, 100, 1, 20.0f);
    // With so steep an exponent the round trip is what counts. The positions lie in pairs around
    // 0.125, 0.25, 0.5 and 0.75, so that the two directions must agree on both sides of those
    // points.
    for (float p : {0.05f, 0.1f, 0.124f, 0.126f, 0.24f, 0.26f, 0.49f, 0.51f, 0.74f, 0.76f, 0.9f}) {
        const float v = steep->valueFromPosition(p);
        EXPECT_NEAR(steep->positionFromValue(v), p, 2e-4) << p;
    }
    // Reversing flips the position and leaves the value range alone, so the minimum sits at
    // position 1.
    PFloat* reversed = make("A|%.1f", 0, 10, 1, 1.0f, false, true);
    EXPECT_FLOAT_EQ(reversed->positionFromValue(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(reversed->positionFromValue(10.0f), 0.0f);
}

TEST_F(PFloatTest, RatioScale) {
    PFloat* wide = make("M|%c %.1f", 0.1f, 10.0f, 1, 1.0f, true);
    EXPECT_NEAR(wide->valueFromPosition(0.0f), 0.1f, 1e-6);
    EXPECT_NEAR(wide->valueFromPosition(0.5f), 1.0f, 1e-6);
    EXPECT_NEAR(wide->valueFromPosition(1.0f), 10.0f, 1e-5);
    PFloat* wideReversed = make("M|%c %.1f", 0.1f, 10.0f, 1, 1.0f, true, true);
    EXPECT_NEAR(wideReversed->valueFromPosition(0.0f), 10.0f, 1e-4);
    PFloat* narrow = make("M|%c %.1f", 0.1f, 2.0f, 1, 1.0f, true);
    EXPECT_NEAR(narrow->valueFromPosition(0.9f), 1.0f, 1e-5);
    EXPECT_NEAR(narrow->valueFromPosition(1.0f), 2.0f, 1e-5);
    EXPECT_NEAR(narrow->positionFromValue(1.0f), 0.9f, 1e-6);
    // Reversing a ratio scale swaps each value for its reciprocal, so this slider runs from 10
    // down to 0.5 and leaves the range it was given. The value 2 is 8 of the 10 units away from
    // 10, hence position 0.8.
    PFloat* narrowReversed = make("M|%c %.1f", 0.1f, 2.0f, 1, 1.0f, true, true);
    EXPECT_NEAR(narrowReversed->valueFromPosition(0.9f), 1.0f, 1e-5);
    EXPECT_NEAR(narrowReversed->valueFromPosition(1.0f), 0.5f, 1e-5);
    EXPECT_NEAR(narrowReversed->positionFromValue(2.0f), 0.8f, 1e-6);
}

// Steps follow the decimals: 0 to 12 in tenths makes 120. A ratio scale counts both halves, (9 +
// 9) * 10 = 180, and the half-step ladder doubles 100 to 200.
TEST_F(PFloatTest, StepCountsAndSpacings) {
    EXPECT_FLOAT_EQ(make("A|%.1f", 0.1f, 10, 1, 1, true)->getStepCount(), 180.0f);
    EXPECT_FLOAT_EQ(make("A|%.1f", 0.5f, 2, 1, 1, true)->getStepCount(), 20.0f);
    EXPECT_FLOAT_EQ(make("A|%.0f", 0, 100, 0)->getStepCount(), 100.0f);
    EXPECT_FLOAT_EQ(make("A|%.0f", 0, 100, 0x10000000)->getStepCount(), 200.0f);
    EXPECT_FLOAT_EQ(make("A|%.1f", 0, 12, 1)->getStepCount(), 120.0f);
    const struct {
        float hi;
        int normal, drag, coarse;
    } spacings[] = {{120, 5, 1, 10}, {600, 5, 5, 10}, {6000, 10, 50, 100}, {50, 1, 1, 1}, {80, 2, 1, 5}};
    // With whole-number steps from 0, hi is also the step count, so the table maps step counts to
    // tick spacings.
    for (const auto& c : spacings) {
        PFloat* p = make("A|%.0f", 0, c.hi, 0);
        std::int32_t n = 0, d = 0, k = 0;
        p->getTickSpacing(n, d, k);
        EXPECT_EQ(n, c.normal) << c.hi;
        EXPECT_EQ(d, c.drag) << c.hi;
        EXPECT_EQ(k, c.coarse) << c.hi;
    }
}

// unitFactor links the shown unit to the stored one: 12 typed as milliseconds is stored as 12 /
// 1000 = 0.012. The range check uses the stored value, so 5000 means 5, which is above the maximum
// of 1. Refused texts leave the value alone, as the final 12.0 shows.
TEST_F(PFloatTest, TypedText) {
    PFloat* ms = make("Attack|%.1f ms", 0, 1, 1);
    ms->unitFactor = 1000.0f;
    EXPECT_TRUE(ms->setFromText("12"));
    EXPECT_NEAR(ms->value, 0.012f, 1e-7);
    EXPECT_FALSE(ms->setFromText("abc"));
    EXPECT_FALSE(ms->setFromText("5000"));
    EXPECT_FALSE(ms->setFromText(""));
    EXPECT_STREQ(ms->getText(0), "12.0");
}

// A refused text loads the default and does not clamp: 2 becomes 0.5, not the maximum of 1. The
// text 1e39 is a valid number but too large for a float. The minimum 0.03125 is a power of two, so
// its text converts exactly and the boundary itself must load.
TEST_F(PFloatTest, StoredValuesThatAreNoNumberOrOutOfRangeLoadTheDefault) {
    PFloat* volume = make("Volume|%.3f", 0.03125f, 1.0f, 3, 1.0f, false, false, 0.5f);
    const struct {
        const char* text;
        float loaded;
        bool refused;
    } rows[] = {
        {"0.25", 0.25f, false},     {"1", 1.0f, false},     {"0.03125", 0.03125f, false},
        {"nan", 0.5f, true},        {"-nan", 0.5f, true},   {"inf", 0.5f, true},
        {"-infinity", 0.5f, true},  {"1e39", 0.5f, true},   {"2", 0.5f, true},
        {"0.03", 0.5f, true},       {"abc", 0.5f, true},    {"", 0.5f, true},
    };
    for (const auto& row : rows) {
        // 0.75 is neither the default nor a loaded value in the table, so a load that changes
        // nothing fails the comparison.
        volume->setValue(0.75f);
        const std::uint64_t before = PFloat::refusedLoadValues.load();
        volume->setFromSaveText(0, row.text);
        EXPECT_EQ(volume->value, row.loaded) << row.text;
        EXPECT_EQ(volume->getValue(2), row.loaded) << row.text << ": the last loaded value";
        EXPECT_EQ(PFloat::refusedLoadValues.load() - before, row.refused ? 1u : 0u) << row.text;
    }
}

// A decibel slider's range is rounded to whole decibels (the limit level's
// 4096 .. 262144 becomes about 4125 .. 260285), but a stored value at the
// definition's own ends, or at a slider end (an end text's value, 0 below a
// zero minimum), loads as it stands; a value beyond all of them is refused.
TEST_F(PFloatTest, DecibelSlidersLoadTheirDefinitionsEndsAndRefuseWhatLiesBeyond) {
    // A null text means that the end has no end text, and its value is then ignored. The rounding
    // works on the level relative to the reference: 4096 / 32768 is -18.06 dB, which rounds to -18
    // dB or about 4125.
    struct Slider {
        const char* name;
        float minimum, maximum, step, def, exponent, reference;
        const char* lowText;
        float lowValue;
        const char* highText;
        float highValue;
    };
    // The limit level, the input balance (its rounded ends lie outside the
    // definition's), a volume from 0 and a gate level with "off" at 0.3.
    const Slider sliders[] = {
        {"Limiter|%+.1f dB", 4096, 262144, 33554432, 2097152, 5, 32768, nullptr, 0, "off", 2050000},
        {"Balance|%+.2f dB", 0.71f, 1.41f, 100, 1, 1, 1, nullptr, 0, nullptr, 0},
        {"Level|%+.1f dB (%.1f%%)", 0, 1, 1, 0.25f, 1, 1, nullptr, 0, nullptr, 0},
        {"Gate slowdown|%+.1f dB", 0, 32768, 524288, 512, 5, 32768, "off", 0.3f, nullptr, 0},
    };
    int id = 800;
    for (const Slider& d : sliders) {
        auto* p =
            add(new PFloatDb(&model, buffer(), id++, 1, {}, {1, "S"}, {1, "K"}, {d.name}, d.minimum,
                             d.maximum, d.step, d.def, d.exponent, d.reference, 1));
        if (d.lowText != nullptr)
            p->setLowEndText(d.lowText, d.lowValue);
        if (d.highText != nullptr)
            p->setHighEndText(d.highText, d.highValue);
        // The rounded range belongs to decibel mode, and a PFloatDb can also be built without it,
        // so the rows below would prove little if the mode were off.
        ASSERT_TRUE(p->decibelMode) << d.name;
        // The refused rows must lie beyond the definition, the rounded range and the end text
        // value together. A lowest value of 0 cannot be scaled down, which is why the row below
        // uses -1e-4 in that case.
        const float lowest = std::min({d.minimum, p->minimum, d.lowText ? d.lowValue : d.minimum});
        const float highest =
            std::max({d.maximum, p->maximum, d.highText ? d.highValue : d.maximum});
        const struct {
            float stored;
            bool loads;
        } rows[] = {
            {d.minimum, true},
            {d.maximum, true},
            {p->minimum, true},
            {p->maximum, true},
            {p->valueFromPosition(0), true},
            {p->valueFromPosition(1), true},
            {lowest > 0 ? lowest * 0.9999f : -1e-4f, false},
            {highest * 1.0001f, false},
        };
        for (const auto& row : rows) {
            char text[64];
            // Nine significant digits are enough to bring a float back bit for bit, so a boundary
            // value is not pushed out of range by its own text.
            std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(row.stored));
            p->setValue(row.stored);
            const float kept = p->value; // what the setter keeps of it (an end text's snap)
            // Moves the slider to its middle, so that the comparison after the load depends on the
            // load itself.
            p->setValue(p->valueFromPosition(0.5f));
            const std::uint64_t before = PFloat::refusedLoadValues.load();
            testing::internal::CaptureStderr();
            p->setFromSaveText(0, text);
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(p->value, row.loads ? kept : d.def) << d.name << " " << text;
            EXPECT_EQ(PFloat::refusedLoadValues.load() - before, row.loads ? 0u : 1u)
                << d.name << " " << text;
            // A refusal names the range the slider reaches, its end values included.
            double from = 0, to = 0;
            const std::size_t at = said.find("is not a number from ");
            if (!row.loads && at != std::string::npos &&
                std::sscanf(said.c_str() + at, "is not a number from %lf to %lf", &from, &to) == 2) {
                // Both positions enter the minimum and the maximum, so the check does not depend
                // on which end of the slider is the low one.
                const double reachLow = std::min({p->minimum, p->valueFromPosition(0), p->valueFromPosition(1)});
                const double reachHigh = std::max({p->maximum, p->valueFromPosition(0), p->valueFromPosition(1)});
                EXPECT_LE(from, reachLow + std::fabs(reachLow) * 1e-5) << d.name << " " << said;
                EXPECT_GE(to, reachHigh - std::fabs(reachHigh) * 1e-5) << d.name << " " << said;
            } else if (!row.loads) {
                // A refusal without a readable range in its message fails as well; otherwise the
                // range checks above would be skipped silently.
                ADD_FAILURE() << d.name << " " << text << ": no range in " << said;
            }
        }
    }
}

// Every float slider of the whole parameter set: what its slider ends give
// (for a decibel slider also its definition's own ends and the exact 0 below
// a zero minimum) is saved as a text that loads back unchanged, unrefused,
// also where the ends lie beyond the range (a reversed ratio scale from 0.1
// to 2 reaches 10 and 0.5).
TEST(PFloatSet, EverySlidersEndsLoadBackAsSaved) {
    ASSERT_TRUE(platform::initFftSpecs());
    paramtest::InstanceSet tree;
    int decibelSliders = 0;
    for (Param* q : tree.set->ordered()) {
        // The type test has to come before the static_cast, because the set also holds parameters
        // of other types.
        auto* p = PFloat::isTypeOf(nullptr, q) ? static_cast<PFloat*>(q) : nullptr;
        if (p == nullptr)
            continue;
        std::vector<float> ends = {p->valueFromPosition(0.0f), p->valueFromPosition(1.0f)};
        if (auto* db = dynamic_cast<PFloatDb*>(p); db != nullptr && db->decibelMode) {
            ++decibelSliders;
            // Its definition's own ends, while their rounded ends stand.
            if (db->minimum == db->roundedMinimum)
                ends.push_back(db->definedMinimum);
            if (db->maximum == db->roundedMaximum)
                ends.push_back(db->definedMaximum);
            // A quarter of a step lies inside the first half step, where a decibel slider with a
            // zero minimum gives an exact 0. With 1120 steps that is position 0.00022.
            if (db->zeroMinimum)
                ends.push_back(db->valueFromPosition(0.25f / db->getStepCount()));
        }
        const float start = p->value;
        for (float end : ends) {
            p->setValue(end);
            // The setter may snap the value to an end, so the text is compared with what was kept
            // and not with what was passed in.
            const float kept = p->value;
            const std::string text = p->getSaveText(0);
            // Moves away from the kept value before loading; the middle position stands in when
            // the kept value is the starting one.
            p->setValue(kept != start ? start : p->valueFromPosition(0.5f));
            const std::uint64_t before = PFloat::refusedLoadValues.load();
            p->setFromSaveText(0, text.c_str());
            EXPECT_EQ(p->value, kept) << paramIdentifier(q->id) << " saved as " << text;
            EXPECT_EQ(PFloat::refusedLoadValues.load(), before)
                << paramIdentifier(q->id) << " " << text;
        }
        p->setValue(start);
    }
    // Fails if no slider was in decibel mode, since the extra ends above would then have gone
    // untested.
    EXPECT_GT(decibelSliders, 0);
}

TEST_F(PFloatTest, NumbersIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string behind the returned
    // pointer.
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "de_DE") == nullptr)
        GTEST_SKIP() << "no decimal-comma locale installed";
    // Under a decimal-comma locale the C library's own conversions would stop reading 2.5 at the
    // point and would write 2,50.
    PFloat* p = make("G|%.2f", 0, 10, 2);
    p->setFromSaveText(0, "2.5");
    EXPECT_FLOAT_EQ(p->value, 2.5f);
    EXPECT_STREQ(p->getSaveText(0), "2.5");
    EXPECT_EQ(text(p, 2.5f), "G|2.50");
    // The locale belongs to the whole process and would otherwise leak into later tests. The
    // checks above use EXPECT and not ASSERT, so a failure still reaches this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// A maximum of 4 is 12.04 dB, rounded to 12 dB or 3.98107, and the minimum of 0 becomes 1e-5,
// which is -100 dB. Those 112 dB in tenths make 1120 steps. Positions within the first half step
// still give an exact 0.
TEST_F(PFloatTest, DecibelScale) {
    auto* db = add(new PFloatDb(&model, buffer(), 790, 1, {}, {1, "S"}, {1, "K"}, {"Gain|%.1f dB"},
                                0.0f, 4.0f, 4.0f, 1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(db->decibelMode);
    EXPECT_NEAR(db->minimum, 1e-5f, 1e-9);
    EXPECT_NEAR(db->maximum, 3.98107f, 1e-5);
    EXPECT_FLOAT_EQ(db->valueFromPosition(0.5f / db->getStepCount() * 0.9f), 0.0f);
    EXPECT_NEAR(db->valueFromPosition(1.0f), 3.98107f, 1e-5);
    EXPECT_FLOAT_EQ(db->getStepCount(), 1120.0f);
    auto* wide = add(new PFloatDb(&model, buffer(), 791, 1, {}, {1, "S"}, {1, "K"}, {"G|%.1f dB"},
                                  0.1f, 200.0f, 200.0f, 1.0f, 1.0f, 1.0f, 1.0f));
    // Without decibel mode the scale is linear: 100.05 is halfway between 0.1 and 200.
    EXPECT_FALSE(wide->decibelMode);
    EXPECT_NEAR(wide->positionFromValue(100.05f), 0.5f, 1e-4);
    // With a reference of 0 the value counts as the excess over one: 1 shows 20 * log10(1 + 1) =
    // 6.0 dB, and typing 6 stores 10^(6/20) - 1, about 0.995.
    auto* excess = add(new PFloatDb(&model, buffer(), 792, 1, {}, {1, "S"}, {1, "K"}, {"Boost|%.1f dB"},
                                    0.0f, 3.0f, 3.0f, 0.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_STREQ(excess->valueText(0, 0, 0.0f), "Boost|0.0 dB");
    EXPECT_STREQ(excess->valueText(0, 0, 1.0f), "Boost|6.0 dB");
    EXPECT_TRUE(excess->setFromText("6"));
    EXPECT_NEAR(excess->value, 0.995f, 1e-3);
}

// PFloatRev spaces its positions evenly in 1/value: halfway between 1/1 and 1/1000 is 0.5005,
// which gives about 2. PFloatInvDisp adds a second number to the text, inverseFactor divided by
// the value: 0.5 / 0.01 = 50.
TEST_F(PFloatTest, ReciprocalVariants) {
    auto* ratio = add(new PFloatRev(&model, buffer(), 793, 0x11000000 + 1, {}, {1, "S"}, {1, "K"},
                                    {"Ratio|%.1f$ : 1"}, false, false, 1.0f, 1000.0f, 1000.0f, 2.0f,
                                    5.0f, 1.0f));
    EXPECT_FLOAT_EQ(ratio->valueFromPosition(0.0f), 1.0f);
    EXPECT_NEAR(ratio->valueFromPosition(0.5f), 2.0f, 0.01f);
    EXPECT_NEAR(ratio->valueFromPosition(1.0f), 1000.0f, 0.05f);
    auto* rise = add(new PFloatInvDisp(&model, buffer(), 794, 4, {}, {1, "S"}, {1, "K"},
                                       {"Rise Time|%.4f s (%.0fHz)"}, false, false, 0.0f, 1.0f,
                                       1.0f, 0.01f, 1.0f, 1.0f));
    rise->inverseFactor = 0.5f;
    EXPECT_STREQ(rise->valueText(0, 0, 0.01f), "Rise Time|0.0100 s (50Hz)");
}

TEST_F(PFloatTest, ViewMessagesDragStepAndType) {
    PFloat* p = make("V|%.0f", 0, 100, 0);
    p->updateTextWidth();
    std::uint16_t out[256];
    int pos = 0;
    // Messages consist of 32-bit integers, so a float travels as its bit pattern and not as a
    // converted number.
    const auto bits = [](float f) { return std::bit_cast<std::int32_t>(f); };
    // A message starts with the parameter id and the command. The count passed along leaves out
    // the id, so these four words are sent as 3.
    std::int32_t drag[] = {p->id, 1, bits(0.5f), 0};
    p->processViewMessage(ViewContext{3}, drag, 3, out, &pos);
    EXPECT_FLOAT_EQ(p->value, 50.0f);
    std::int32_t step[] = {p->id, 2, bits(1.0f), 1};
    p->processViewMessage(ViewContext{3}, step, 3, out, &pos);
    EXPECT_FLOAT_EQ(p->value, 51.0f);
    // Typed text carries its length and then one character per word.
    std::int32_t typed[] = {p->id, 3, 2, '4', '2'};
    p->processViewMessage(ViewContext{3}, typed, 4, out, &pos);
    EXPECT_FLOAT_EQ(p->value, 42.0f);
    // The position word is missing here, and the count of 1 has to be enough for the message to be
    // refused.
    std::int32_t shortDrag[] = {p->id, 1};
    EXPECT_FALSE(p->processViewMessage(ViewContext{3}, shortDrag, 1, out, &pos));
    // NaN and infinity are valid bit patterns, so they can arrive in a message; both commands must
    // refuse them and keep the 42.
    for (const float bad : {std::nanf(""), INFINITY}) {
        std::int32_t badDrag[] = {p->id, 1, bits(bad), 0};
        std::int32_t badStep[] = {p->id, 2, bits(bad), 2};
        EXPECT_FALSE(p->processViewMessage(ViewContext{3}, badDrag, 3, out, &pos));
        EXPECT_FALSE(p->processViewMessage(ViewContext{3}, badStep, 3, out, &pos));
        EXPECT_FLOAT_EQ(p->value, 42.0f);
    }
}
