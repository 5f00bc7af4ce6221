// Drop-down buttons bound to enumerations on the test interface: the ways a
// popup opens and closes, choosing a row, values no row has, rows found
// again by value, a run-time list with a repeated value, and the caret's
// list steps and keys.

#include <gtest/gtest.h>

#include <memory>

#include "ControlsTestSupport.h"
#include "gui/controls/DropDown.h"
#include "gui/controls/Switches.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/ParamTypes.h"

namespace gui {
namespace {

namespace HostKey = platform::HostKey;

// Drives two drop-down widgets through pointer and key events and checks the parameter's value,
// the rows of the option list, and the popup's flags and visibility. One helper registers an
// enumeration with the parameter set, another places a widget bound to it, and settle runs the
// frames that lay it out. A click goes to the centre of a box as last laid out, so a popup row is
// clicked only after a settle that follows the opening click. Checks made straight after a click,
// with no settle, cover what changes within the event itself.
constexpr OptionEntry kModes[] = {
    {0, "off", "Off"}, {1, "low", "Low"}, {2, "mid", "Medium"}, {3, "high", "High"}};

/// An enumeration whose after-choice operation is counted.
struct CountedEnum : PEnum {
    using PEnum::PEnum;
    // Counts the runs, because choosing the current row leaves the value as it was and so shows
    // nothing there.
    bool execute() override {
        ++executed;
        return false;
    }
    int executed = 0;
};

class DropDownTest : public test::ControlsFixture {
protected:
    // The set owns the parameter through add, so the returned pointer stays usable for the whole
    // test. The false after the options leaves out the unknown entry; the test of that entry
    // builds its parameter itself and passes true there.
    CountedEnum* enumeration(const OptionEntry* options, int count, int value = 0) {
        auto* p = add(new CountedEnum(&model, set.textBuffer(), 950 + counter, TYPE_ENUM, options,
                                      false, count, 1, value, {}, {1, "S"}, {1, "K"},
                                      {"Mode|%s"}, false));
        return p;
    }
    ParamDropDownButton* button(PEnum* p) {
        return place(std::make_unique<ParamDropDownButton>(root, &root->popups, 0, p));
    }
    // Two frames let the second pick up what the first leaves behind. The first call in a test
    // also opens the window and applies the colours, so it comes after the widgets are placed and
    // before any click.
    void settle() {
        frame();
        frame();
    }
    // The index counts hidden rows too, and at() throws if it is past the end. The cast is
    // unchecked and holds only for lists whose rows are SimpleOption.
    SimpleOption* row(ParamDropDownButton* b, std::size_t i) {
        return static_cast<SimpleOption*>(b->options->rows().at(i));
    }
    static bool marked(CaretType* r) {
        return (r->getBox()->getStyleFlags() & kSelectedFlag) != 0;
    }
};

TEST_F(DropDownTest, APressOpensThePopupBelowAndASecondPressClosesItWithKindFour) {
    CountedEnum* p = enumeration(kModes, 4);
    ParamDropDownButton* b = button(p);
    int closedByClick = 0;
    struct Count : ControlFunctionBase {
        int* n;
        explicit Count(int* c) : n(c) {}
        // The comma expression counts the event and then returns true.
        bool call(EventWindow*) override { return ++*n, true; }
    } activate{&closedByClick};
    b->setHandler(EventKind::Activate, &activate);
    settle();
    click(*b);
    settle();
    ASSERT_TRUE(b->isOpenNow());
    EXPECT_NE(b->getStyleFlags() & kOpenFlag, 0u);
    EXPECT_FALSE(b->popupBox().isHidden());
    EXPECT_EQ(b->popupBox().getPosition().y(), b->getPosition().y() + b->getSize().y())
        << "below the button";
    EXPECT_EQ(b->popupBox().getPosition().x(), b->getPosition().x());
    EXPECT_EQ(b->options->rows().size(), 4u);
    // The open state and its flag drop within this click, while the popup's hidden state is
    // checked only after the next settle. The count is read after both clicks, so 1 means that
    // just one of them fired Activate.
    click(*b);
    EXPECT_FALSE(b->isOpenNow());
    EXPECT_EQ(b->getStyleFlags() & kOpenFlag, 0u);
    EXPECT_EQ(closedByClick, 1);
    settle();
    EXPECT_TRUE(b->popupBox().isHidden());
}

TEST_F(DropDownTest, EscapeAndAPressOnAnotherControlCloseThePopup) {
    CountedEnum* p = enumeration(kModes, 4);
    auto* flag = add(new PBool(&model, set.textBuffer(), 960, false, PBool::CheckBox, {}, {1, "S"},
                               {1, "K2"}, {"Flag|%s"}, false));
    // The switch above the button: the popup opens below and leaves it free.
    auto* sw = place(std::make_unique<ParamSwitch<PBool>>(root, flag, WidgetStyle{}, WidgetOptions{}));
    ParamDropDownButton* b = button(p);
    settle();
    click(*b);
    ASSERT_TRUE(b->isOpenNow());
    key(HostKey::Escape);
    EXPECT_FALSE(b->isOpenNow()) << "Escape closes it like leaving the page";

    click(*b);
    settle();
    ASSERT_TRUE(b->isOpenNow());
    // One click has two effects here: it closes the popup and still reaches the switch, turning
    // the flag from false to true. The enumeration stays at 0, so closing this way chooses no row.
    click(*sw);
    EXPECT_FALSE(b->isOpenNow());
    EXPECT_TRUE(flag->getValue(5)) << "the press still operates the other control";
    EXPECT_EQ(p->getValue(5), 0);
}

TEST_F(DropDownTest, AnEmptyListClosesWithinThePress) {
    CountedEnum* p = enumeration(nullptr, 0);
    ParamDropDownButton* b = button(p);
    settle();
    // No settle follows, so a popup that waited for the next frame to close would fail these
    // checks.
    click(*b);
    EXPECT_FALSE(b->isOpenNow());
    EXPECT_EQ(b->getStyleFlags() & kOpenFlag, 0u);
    EXPECT_TRUE(b->popupBox().isHidden());
}

TEST_F(DropDownTest, ChoosingARowSetsTheParameterAndTheCurrentRowOnlyRunsTheAfterChoice) {
    CountedEnum* p = enumeration(kModes, 4, 1);
    ParamDropDownButton* b = button(p);
    settle();
    EXPECT_TRUE(marked(row(b, 1)));
    click(*b);
    // The rows need a laid-out position before the click below can aim at the centre of one.
    settle();
    click(*row(b, 2));
    settle();
    EXPECT_EQ(p->getValue(5), 2);
    EXPECT_EQ(p->executed, 1);
    EXPECT_FALSE(b->isOpenNow());
    EXPECT_TRUE(marked(row(b, 2)));
    EXPECT_FALSE(marked(row(b, 1)));

    // Cleared after the first choice, so that a non-zero count below could only come from choosing
    // row 2 a second time.
    model.changed.store(0);
    click(*b);
    settle();
    click(*row(b, 2));
    EXPECT_EQ(p->getValue(5), 2);
    EXPECT_EQ(model.changed.load(), 0) << "the current row sets nothing";
    EXPECT_EQ(p->executed, 2) << "but the after-choice operation still runs";
    EXPECT_FALSE(b->isOpenNow());
}

TEST_F(DropDownTest, AValueNoRowHasMarksNoRowAndRowsReturnWithTheirValue) {
    CountedEnum* p = enumeration(kModes, 4, 1);
    ParamDropDownButton* b = button(p);
    settle();
    // Taken before the list shrinks and compared once it has grown back. Equal pointers mean that
    // the list brings back the same row object for value 3.
    SimpleOption* high = row(b, 3);
    // The current value 1 is still among the two remaining options, so the parameter's own value
    // stays valid.
    p->setOptions(kModes, 2); // "mid" and "high" go
    settle();
    ASSERT_EQ(b->options->rows().size(), 2u);
    // The parameter refuses a value outside its table, so the list is told
    // one directly.
    EXPECT_TRUE(b->options->select(3));
    EXPECT_EQ(b->options->currentKey(), 3) << "the button selects the value itself";
    EXPECT_EQ(b->options->currentItem(), nullptr);
    // A null current item does not prove that the earlier mark on row 1 was taken away, so each
    // remaining row is checked.
    for (CaretType* r : b->options->rows())
        EXPECT_FALSE(marked(r));
    EXPECT_FALSE(b->options->select(3)) << "the same key again changes nothing";
    p->setOptions(kModes, 4);
    settle();
    ASSERT_EQ(b->options->rows().size(), 4u);
    EXPECT_EQ(row(b, 3), high) << "the row comes back with its value";
}

TEST_F(DropDownTest, ARepeatedValueInARunTimeListGetsOneRow) {
    // Static storage lets the table outlive the test body, as the parameter given it does.
    static constexpr OptionEntry kDevices[] = {
        {0, "a", "Line in"}, {1, "b", "USB audio"}, {1, "c", "USB audio (2)"}, {2, "d", "Mic"}};
    CountedEnum* p = enumeration(kDevices, 4);
    // The capture spans the button's construction, since the list is built and the repeat reported
    // there, before any frame. It ends before the first assertion, so a failing ASSERT cannot
    // leave it running.
    testing::internal::CaptureStderr();
    ParamDropDownButton* b = button(p);
    const std::string err = testing::internal::GetCapturedStderr();
    // The values 0, 1, 1, 2 give three rows and the first text for value 1 wins. Row and table
    // indexes part after the repeat: "Mic" is table entry 3 but row 2.
    ASSERT_EQ(b->options->rows().size(), 3u);
    EXPECT_EQ(row(b, 1)->codePoints(), test::cps("USB audio"));
    EXPECT_EQ(row(b, 2)->codePoints(), test::cps("Mic"));
    EXPECT_NE(err.find("value 1 is listed twice"), std::string::npos) << err;
    p->markOptionsChanged(-1);
    settle();
    EXPECT_EQ(b->options->rows().size(), 3u) << "a rebuild keeps one row per value";
}

TEST_F(DropDownTest, TheCaretStepsOverHiddenRowsAndKeysMoveAndChoose) {
    CountedEnum* p = enumeration(kModes, 4);
    ParamDropDownButton* b = button(p);
    settle();
    OptionList& list = *b->options;
    // With rows 1 and 3 hidden, only 0 and 2 can be stepped to. A step that finds no visible row
    // returns the row it started from, never null, even when that row is itself hidden.
    row(b, 3)->hide();
    row(b, 1)->hide();
    EXPECT_EQ(list.nextTargetOf(row(b, 3)), row(b, 3)) << "forward from the last returns it";
    EXPECT_EQ(list.nextTargetOf(row(b, 0)), row(b, 2)) << "a hidden row is skipped";
    EXPECT_EQ(list.previousTargetOf(row(b, 2)), row(b, 0));
    EXPECT_EQ(list.nextTargetOf(row(b, 2)), row(b, 2)) << "only hidden rows beyond";
    row(b, 3)->unhide();
    row(b, 1)->unhide();

    click(*b);
    settle();
    // Hovering makes row 0 current, which gives the key steps a known start. With all rows shown
    // again, two Down keys go from 0 to 1 to 2.
    pointerTo(centreOf(*row(b, 0)));
    EXPECT_EQ(list.currentItem(), row(b, 0));
    key(HostKey::Down);
    key(HostKey::Down);
    EXPECT_EQ(list.currentItem(), row(b, 2));
    pointerTo(centreOf(*row(b, 0))); // the same position: no move, the keys' step stays
    EXPECT_EQ(list.currentItem(), row(b, 2));
    key(HostKey::Return);
    EXPECT_EQ(p->getValue(5), 2);
    EXPECT_FALSE(b->isOpenNow());
}

TEST_F(DropDownTest, AnUnavailableOrHiddenParameterShowsOnTheButton) {
    CountedEnum* p = enumeration(kModes, 4);
    ParamDropDownButton* b = button(p);
    settle();
    p->setAvailable(false);
    settle();
    EXPECT_NE(b->getStyleFlags() & StyleFlag::Unavailable, 0u);
    EXPECT_NE(b->labelBox()->getStyleFlags() & StyleFlag::Unavailable, 0u);
    // The popup was never opened in this test, so the flag has to reach the rows of a closed list
    // as well.
    EXPECT_NE(row(b, 0)->getStyleFlags() & StyleFlag::Unavailable, 0u);
    EXPECT_EQ(b->labelBox()->codePoints(), test::cps("Mode"));
}

} // namespace
} // namespace gui

namespace gui {
namespace {

class DropDownBoxTest : public DropDownTest {
protected:
    // The label choice is passed twice, as an argument and as its opposite in the style, and the
    // two have to agree.
    DropDownBox* box(PEnum* p, bool withLabel = true) {
        WidgetStyle style;
        style.noLabel = !withLabel;
        return place(std::make_unique<DropDownBox>(root, &root->popups, p, withLabel, style));
    }
    static CaretType* rowOf(DropDownBox* b, std::size_t i) { return b->options->rows().at(i); }
};

TEST_F(DropDownBoxTest, ThePopupOpensOverTheBoxAndAChoiceShowsInBothValueBoxes) {
    CountedEnum* p = enumeration(kModes, 4, 1);
    DropDownBox* b = box(p);
    settle();
    EXPECT_EQ(b->valueText.codePoints(), test::cps("Low"));
    EXPECT_EQ(b->headerValueText.codePoints(), test::cps("Low"));
    ASSERT_NE(b->label, nullptr);
    EXPECT_GE(b->getSize().y(), 35) << "at least a row high";
    EXPECT_EQ(b->getBorderWidths().left, 1);
    click(*b);
    settle();
    ASSERT_TRUE(b->isOpenNow());
    // The popup covers the box exactly at its origin, so the value is shown a second time in the
    // header, and both texts have to follow a choice.
    EXPECT_EQ(b->popupBox().getPosition(), b->getPosition()) << "the header lies over the box";
    EXPECT_GE(b->popupBox().getSize().x(), b->getSize().x());
    EXPECT_TRUE(marked(rowOf(b, 1)));
    click(*rowOf(b, 3)->getBox());
    settle();
    EXPECT_EQ(p->getValue(5), 3);
    EXPECT_FALSE(b->isOpenNow());
    EXPECT_EQ(b->valueText.codePoints(), test::cps("High"));
    EXPECT_EQ(b->headerValueText.codePoints(), test::cps("High"));

    click(*b);
    settle();
    ASSERT_TRUE(b->isOpenNow());
    click(b->headerRow); // the header covers the box: a press there closes
    EXPECT_FALSE(b->isOpenNow());
    EXPECT_EQ(p->getValue(5), 3);
}

TEST_F(DropDownBoxTest, TheUnknownEntryIsTheLastRowAndAnEmptyTextShowsThePlaceholder) {
    auto* p = add(new CountedEnum(&model, set.textBuffer(), 990, TYPE_ENUM, kModes, true, 4, 1, 0,
                                  {}, {1, "S"}, {1, "K"}, {"Card|%s"}, false));
    // The text matches no entry of kModes, which makes the parameter take its unknown entry. That
    // adds a fifth row at index 4, after the four options.
    p->setFromSaveText(0, "USB Audio");
    ASSERT_TRUE(p->unknownActive);
    DropDownBox* b = box(p);
    settle();
    ASSERT_EQ(b->options->rows().size(), 5u);
    EXPECT_EQ(b->options->currentKey(), kUnknownOptionValue);
    EXPECT_TRUE(marked(rowOf(b, 4)));
    EXPECT_EQ(static_cast<SimpleOption*>(rowOf(b, 4))->codePoints(),
              test::cps("USB Audio (not detected)"));

    static constexpr OptionEntry kBlank[] = {{0, "none", ""}, {1, "one", "One"}};
    CountedEnum* blank = enumeration(kBlank, 2, 0);
    DropDownBox* empty = box(blank, false);
    settle();
    EXPECT_EQ(empty->valueText.codePoints(), nothingEnteredText());
    EXPECT_EQ(empty->headerValueText.codePoints(), nothingEnteredText());
    EXPECT_EQ(empty->label, nullptr);
    EXPECT_LE(empty->getPreferredSize().x(), 200) << "no label: at most a wide unit";
}

TEST_F(DropDownBoxTest, AnUnavailableParameterGreysTheBoxAndItsList) {
    CountedEnum* p = enumeration(kModes, 4);
    DropDownBox* b = box(p);
    settle();
    p->setAvailable(false);
    settle();
    // The casts give the list one element type. The label pointer is not null because box() asks
    // for a label by default.
    for (const Box* x : {static_cast<const Box*>(b), static_cast<const Box*>(&b->valueText),
                         static_cast<const Box*>(&b->headerValueText),
                         static_cast<const Box*>(&b->openIcon),
                         static_cast<const Box*>(b->label.get()),
                         static_cast<const Box*>(rowOf(b, 0)->getBox())})
        EXPECT_NE(x->getStyleFlags() & StyleFlag::Unavailable, 0u);
}

} // namespace
} // namespace gui
