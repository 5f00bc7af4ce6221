#include "ParamTestSupport.h"

#include "params/PEnum.h"
#include "params/ParamIds.h"

#include <string>

using paramtest::ParamFixture;

namespace {
constexpr OptionEntry kCards[] = {
    {0, "Card A", "Card A"}, {1, "Card B", "Card B"}, {2, "Card B", "Card B again"}, {3, "Hidden", "H", 0, 0},
};
} // namespace

class PEnumTest : public ParamFixture {
protected:
    PEnum* make(bool allowUnknown, int count = 4, int def = 0, int step = 1) {
        return add(new PEnum(&model, buffer(), 400, TYPE_ENUM, kCards, allowUnknown, count, step,
                             def, {}, {1, "S"}, {1, "K"}, {"Input|%s"}, false));
    }
};

TEST_F(PEnumTest, UnknownKeyIsHeldAndSavedBack) {
    PEnum* e = make(true);
    e->setFromSaveText(0, "USB Audio");
    EXPECT_TRUE(e->unknownActive);
    EXPECT_STREQ(e->getViewText(0, 0), "Input|USB Audio (not detected)");
    EXPECT_STREQ(e->getSaveText(0), "USB Audio");
    EXPECT_STREQ(e->getDisplayText(), "---");
    // Setting a listed value (equal to the current one or not) leaves the unknown option.
    e->optionsChangedInView.fill(0);
    EXPECT_TRUE(e->setValue(0));
    EXPECT_FALSE(e->unknownActive);
    EXPECT_EQ(countSet(e->optionsChangedInView), 30);
}

TEST_F(PEnumTest, UnknownKeyWithoutAllowUnknownTakesTheDefault) {
    PEnum* e = make(false, 4, 1);
    e->setValue(0);
    e->setFromSaveText(0, "USB Audio");
    EXPECT_FALSE(e->unknownActive);
    EXPECT_EQ(e->value, 1);
    EXPECT_FALSE(e->setValue(77) && e->value == 77);
    EXPECT_EQ(e->value, 1);
}

TEST_F(PEnumTest, KeyMatchingRules) {
    PEnum* e = make(false);
    e->setFromSaveText(0, "Card B");
    EXPECT_EQ(e->value, 2); // the later of two equal keys
    e->setFromSaveText(0, "Card A   ");
    EXPECT_EQ(e->value, 0); // trailing blanks dropped
    e->setFromSaveText(0, " Card A");
    EXPECT_EQ(e->value, 0); // leading blank: no match, back to the default
    e->setValue(2);
    EXPECT_STREQ(e->getSaveText(0), "Card B");
    EXPECT_STREQ(e->getDisplayText(), "Card B again");
    // A row that cannot be selected shows an empty option text.
    e->setValue(3);
    EXPECT_STREQ(e->getViewText(0, 0), "Input|");
}

TEST_F(PEnumTest, SliderIndexAndNoOptions) {
    PEnum* e = make(false, 4, 0, 10);
    EXPECT_EQ(e->fromSliderIndex(2.0f), 20);
    EXPECT_EQ(e->fromSliderIndex(-2.0f), -20);
    e->value = 20;
    EXPECT_FLOAT_EQ(e->getSliderIndex(0), 2.0f);
    auto* empty = add(new PEnum(&model, buffer(), 401, TYPE_ENUM, nullptr, false, 0, 1, 0, {},
                                {1, "S"}, {1, "K"}, {"X|%s"}, false));
    EXPECT_FALSE(empty->isSaved());
    EXPECT_FALSE(empty->setValue(5));
    auto* open = add(new PEnum(&model, buffer(), 402, TYPE_ENUM, nullptr, true, 0, 1, -9999, {},
                               {1, "S"}, {1, "K"}, {"X|%s"}, false));
    EXPECT_TRUE(open->isSaved());
    EXPECT_TRUE(open->unknownActive);
}

TEST_F(PEnumTest, AValueOutsideItsListIsReportedOnceAndAnEmptyListNever) {
    PEnum* listed = make(false);
    PEnum* outside = make(false, 4, 9); // a default that no row holds
    auto* empty = add(new PEnum(&model, buffer(), 401, TYPE_ENUM, nullptr, false, 0, 1, 0, {},
                                {1, "S"}, {1, "K"}, {"X|%s"}, false));
    testing::internal::CaptureStderr();
    for (int refresh = 0; refresh < 3; ++refresh) {
        for (PEnum* e : {listed, outside, empty}) {
            for (int view = 0; view < 4; ++view) {
                e->getViewText(view, 0);
            }
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Enum ") + paramIdentifier(400) +
                  " index is 4/4 while unknown is not active\n");
    EXPECT_TRUE(outside->isIndexOutOfRange(4));
    EXPECT_TRUE(empty->isIndexOutOfRange(0));
}

TEST_F(PEnumTest, ConstructionLeavesTheChangeMarkClear) {
    PEnum* e = make(false);
    EXPECT_EQ(e->valueChanged[kChangeMarkView], 0);
    EXPECT_EQ(countSet(e->optionsChangedInView), 31);
}

TEST_F(PEnumTest, RefilledTableReselectsTheStoredKey) {
    PEnum* e = make(true, 2, 1);
    static constexpr OptionEntry kRefilled[] = {{5, "Card B", "B"}, {6, "Card A", "A"}};
    e->setOptions(kRefilled, 2);
    EXPECT_EQ(e->value, 5);
    EXPECT_EQ(e->valueChanged[kChangeMarkView], 0);
}

// A scope action (no option chosen, as it starts) is no missing device: once
// its list is filled it shows the label it is given while idle, never
// "(not detected)"; a new label redraws it in every view, the same one does not.
TEST_F(PEnumTest, AnIdleActionShowsItsLabelAndNoMissingDevice) {
    auto* action = add(new PEnumAction(&model, buffer(), 403, nullptr, false, 0, 1, -9999, {}, {},
                                       {1, "Load"}, {"Load|%s"}, false));
    action->setOptions(kCards, 2);
    EXPECT_STREQ(action->getViewText(0, 0), "Load|");
    action->setFromSaveText(0, "");
    EXPECT_STREQ(action->getViewText(0, 0), "Load|");
    action->optionsChangedInView.fill(0);
    action->setIdleLabel("Morning show");
    EXPECT_STREQ(action->getViewText(0, 0), "Load|Morning show");
    EXPECT_STREQ(action->getViewText(3, 0), "Load|Morning show");
    EXPECT_EQ(countSet(action->optionsChangedInView), 30);
    action->optionsChangedInView.fill(0);
    action->setIdleLabel("Morning show");
    EXPECT_EQ(countSet(action->optionsChangedInView), 0);
    // A chosen option shows its own label.
    action->setValue(1);
    EXPECT_STREQ(action->getViewText(0, 0), "Load|Card B");
}
