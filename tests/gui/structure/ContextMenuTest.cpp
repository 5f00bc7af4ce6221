// The interface's context menu: which entries and separators a box's
// offers show, the detail texts, closing by Escape or by a press beside it
// (that press reaching nothing below), a menu kept inside the window, and a
// slider's reset run from the menu.

#include "StructureTestSupport.h"
#include "gui/ContextMenu.h"
#include "gui/FreeflowSection.h"
#include "gui/MenuBox.h"
#include "gui/controls/Slider.h"

namespace gui::test {
namespace {

// Drives the menu on a page built fresh for each test, holding one switch and one slider. Tests
// either open the menu directly for a box of their own, or send pointer events to the window and
// let the slider open it. Events carry no position, so the pointer is moved first, and a frame
// runs after the release before results are read. The gain is loaded as 3 and then set to 8, with
// 5 as its default, so the two resets and the untouched value can be told apart.
class ContextMenuTest : public StructureFixture {
protected:
    ContextMenuTest() {
        page(100, "Main");
        header(200, "Group");
        gain = number(300, "Gain|%.1f");
        power = flag(301, "Power");
        gain->setStoredState(3);
        // The widget order matters: switch 301 comes first and slider 300 second, and the tests
        // reach them as children 0 and 1 of the column.
        build(nlohmann::json{{"top", 100}, {"pages", {pageItem(100, "/", {sectionOf(-1, 200, {301, 300})})}}});
        frame();
        gain->setLoadedValue(3.0f);
        gain->setValue(8.0f);
        frame();
    }

    ContextMenu& menu() { return ui().contextMenu(); }
    Slider& slider() {
        // Index 1 follows the layout built in the constructor; the cast holds only while the
        // slider stays second there.
        Box* b = ui().navigation().pageAt("/")->menuHolders[0]->menus[0]->columns[0]->childBoxes()[1];
        return *dynamic_cast<Slider*>(b);
    }
    void moveTo(const Loc& p) {
        static_cast<platform::HostEvents&>(*window).hostPointerMoved(p.x(), p.y());
        // The flush comes before any press is dispatched, so that the press lands at the new
        // position.
        window->flushPointerMove();
    }
    void press(const Loc& p, int down, int up) {
        moveTo(p);
        window->dispatchPointerEvent(down);
        window->dispatchPointerEvent(up);
        frame();
    }
    // A box at x 100 with width 40 gives 120. The result is used directly as a pointer position in
    // the window.
    static Loc centre(const Box& b) {
        return Loc(b.getPosition().x() + b.getSize().x() / 2, b.getPosition().y() + b.getSize().y() / 2);
    }
    // Entry numbers come out in ascending order, so expected lists must be written that way too.
    std::vector<int> shownItems() {
        std::vector<int> shown;
        for (int e = 0; e < ContextMenu::kEntries; ++e)
            if (!menu().item(e).isHidden())
                shown.push_back(e);
        return shown;
    }
    std::vector<bool> shownSeparators() {
        std::vector<bool> shown;
        for (const auto& s : menu().separatorBoxes())
            shown.push_back(!s->isHidden());
        return shown;
    }

    PFloat* gain = nullptr;
    PBool* power = nullptr;
};

// A separator needs a shown entry on both sides. Entries 0 and 5 leave the middle group empty, and
// one separator divides them, not two; 3 and 5 have nothing above them, so only the second
// separator shows.
TEST_F(ContextMenuTest, ShowsTheOfferedAndAllowedEntriesWithSeparatorsOnlyBetweenShownGroups) {
    struct Case {
        const char* name;
        std::vector<int> offered;
        std::vector<int> refused; // offered, but the predicate says no
        std::vector<int> shown;
        std::vector<bool> separators;
    } cases[] = {
        {"a slider with both resets and help", {0, 3, 4, 5}, {}, {0, 3, 4, 5}, {true, true}},
        {"a slider with both resets", {0, 3, 4}, {}, {0, 3, 4}, {true, false}},
        {"groups 0 and 2 alone", {0, 5}, {}, {0, 5}, {true, false}},
        {"help alone", {5}, {}, {5}, {false, false}},
        {"a field with nothing to paste", {1, 2}, {1}, {2}, {false, false}},
        {"the resets and help", {3, 5}, {}, {3, 5}, {false, true}},
    };
    // A registration lasts as long as the menu: each case has a box of its own.
    std::vector<std::unique_ptr<Box>> boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held by pointer, so a box keeps its address when the vector grows, and kept to the end
        // of the test because the menu still has its registration.
        Box& box = *boxes.emplace_back(std::make_unique<Box>());
        for (int e : c.offered) {
            const bool refused = std::find(c.refused.begin(), c.refused.end(), e) != c.refused.end();
            // A refused entry is still registered, but its predicate returns false. The flag is
            // captured by value since it ends with this loop pass.
            box.addContextMenuEntry(&menu(), e, [] {}, [refused](int, int) { return !refused; },
                                    nullptr, 0);
        }
        menu().openFor(&box, Loc(10, 10));
        EXPECT_EQ(menu().openBox(), &box);
        EXPECT_FALSE(menu().isHidden());
        EXPECT_EQ(shownItems(), c.shown);
        EXPECT_EQ(shownSeparators(), c.separators);
        EXPECT_TRUE(menu().close());
        // Closing reports whether a menu was open, so the second call returns false.
        EXPECT_FALSE(menu().close());
        EXPECT_EQ(shownSeparators(), (std::vector<bool>{false, false}));
    }
}

TEST_F(ContextMenuTest, ARightPressOnASliderOpensItsEntriesWithTheValuesTheResetsRestore) {
    press(centre(slider().face), EventKind::RightPress, EventKind::RightRelease);
    ASSERT_FALSE(menu().isHidden());
    // The entries belong to the slider's face, a box inside the slider, not to the slider itself.
    EXPECT_EQ(menu().openBox(), &slider().face);
    EXPECT_EQ(shownItems(), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(menu().item(0).label.codePoints(), toCodePoints("Type a value"));
    EXPECT_EQ(menu().item(3).label.codePoints(), toCodePoints("Reset to last loaded value"));
    EXPECT_EQ(menu().item(4).label.codePoints(), toCodePoints("Reset to factory default"));
    // The details carry one decimal, as the parameter's "%.1f" asks: 3 reads "3.0".
    EXPECT_EQ(menu().item(3).detail.codePoints(), toCodePoints("3.0"));
    EXPECT_EQ(menu().item(4).detail.codePoints(), toCodePoints("5.0"));
    EXPECT_EQ(shownSeparators(), (std::vector<bool>{true, false}));

    // The menu opens at the pointer and lies over the page.
    EXPECT_TRUE(menu().getVisibleRect().contains(centre(slider().face)));

    // Choosing the entry both closes the menu and runs its action, taking the gain from 8 to 3.
    press(centre(menu().item(3)), EventKind::LeftPress, EventKind::LeftRelease);
    EXPECT_TRUE(menu().isHidden());
    EXPECT_FLOAT_EQ(gain->getValue(5), 3.0f);

    // Back to 8, so the second reset starts from the same value as the first and must reach 5.
    gain->setValue(8.0f);
    frame();
    press(centre(slider().face), EventKind::RightPress, EventKind::RightRelease);
    ASSERT_FALSE(menu().isHidden());
    press(centre(menu().item(4)), EventKind::LeftPress, EventKind::LeftRelease);
    EXPECT_TRUE(menu().isHidden());
    EXPECT_FLOAT_EQ(gain->getValue(5), 5.0f);
}

TEST_F(ContextMenuTest, EscapeOrAPressBesideItClosesTheMenuAndThePressGoesNoFurther) {
    press(centre(slider().face), EventKind::RightPress, EventKind::RightRelease);
    ASSERT_FALSE(menu().isHidden());
    key(EventKind::Escape);
    frame();
    EXPECT_TRUE(menu().isHidden());
    EXPECT_EQ(menu().openBox(), nullptr);

    // A press on the switch below the open menu closes the menu and does
    // not reach the switch; the next press does.
    Box* toggle = ui().navigation().pageAt("/")->menuHolders[0]->menus[0]->columns[0]->childBoxes()[0];
    press(centre(slider().face), EventKind::RightPress, EventKind::RightRelease);
    ASSERT_FALSE(menu().isHidden());
    // The switch must lie outside the menu, or the press below would land on the menu instead of
    // beside it.
    ASSERT_FALSE(menu().getVisibleRect().contains(centre(*toggle)));
    press(centre(*toggle), EventKind::LeftPress, EventKind::LeftRelease);
    EXPECT_TRUE(menu().isHidden());
    EXPECT_FALSE(power->getValue(5));
    // The same press with no menu open turns the switch on, which shows that the first one was
    // aimed correctly and was held back by the menu.
    press(centre(*toggle), EventKind::LeftPress, EventKind::LeftRelease);
    EXPECT_TRUE(power->getValue(5));
}

TEST_F(ContextMenuTest, AMenuOpenedNearTheCornerStaysInsideTheWindow) {
    Box box;
    box.addContextMenuEntry(&menu(), 0, [] {}, nullptr, nullptr, 0);
    box.addContextMenuEntry(&menu(), 5, [] {}, nullptr, nullptr, 0);
    // The point is 5 short of the right and bottom edges of a 1000 by 700 window, so a menu placed
    // there unmoved would run past both.
    menu().openFor(&box, Loc(995, 695));
    frame();
    const Rect& r = menu().getVisibleRect();
    // Rules out an empty rectangle. The visible part then has to equal the full size, meaning the
    // menu was shifted and not clipped.
    EXPECT_GT((r.x1() - r.x0()), 0);
    EXPECT_EQ(menu().getSize().x(), (r.x1() - r.x0()));
    EXPECT_EQ(menu().getSize().y(), (r.y1() - r.y0()));
    EXPECT_LE(menu().getPosition().x() + menu().getSize().x(), 1000);
    EXPECT_LE(menu().getPosition().y() + menu().getSize().y(), 700);
}

} // namespace
} // namespace gui::test
