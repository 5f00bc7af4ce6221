// Questions and warnings in the window: listed in the warning host exactly
// while their parameter is shown (once, at the end), hidden only through
// the parameter (Escape, the close icon), the parts each kind shows, and a
// long message kept inside the popup's width.

#include "StructureTestSupport.h"
#include "gui/Popups.h"
#include "gui/StructureLook.h"
#include "gui/controls/Switches.h"
#include "params/PEnum.h"
#include "params/PPopup.h"

namespace gui::test {
namespace {

// A test first makes its popup parameters with question() or warning(), then calls buildWindow(),
// which creates the widgets for them, and then finds a widget with popupOf(). A parameter added
// after buildWindow() would have no widget here.
class PopupsTest : public StructureFixture {
protected:
    PopupsTest() {
        page(100, "Main");
        header(200, "Group");
        flag(300, "Switch");
    }
    // createModelPopups() works on the interface that build() puts in place, so it has to come
    // second.
    void buildWindow() {
        build(nlohmann::json{{"top", 100}, {"pages", {pageItem(100, "/", {sectionOf(-1, 200, {300})})}}});
        ui().createModelPopups();
        frame();
    }
    // Answers are numbered from 1 in the order given: {"Yes", "No"} become 1 and 2. An empty list
    // makes a question without buttons.
    PQuestion* question(int id, const char* message, std::vector<const char*> answers) {
        auto* q = add(new PQuestion(&model, set.textBuffer(), id, nullptr, "Question", message, 0, 0));
        for (std::size_t i = 0; i < answers.size(); ++i)
            q->addAnswer(answers[i], false, nullptr, static_cast<int>(i) + 1);
        return q;
    }
    // The last argument follows from `remember`, so a warning offers to stay away exactly when it
    // has a parameter to keep that choice in.
    PWarning* warning(int id, PEnum* remember) {
        return add(new PWarning(&model, set.textBuffer(), id, remember, "Warning", "Careful.", 0, 0,
                                remember != nullptr));
    }
    // A copy of the column's children in their order, so a later show or hide does not change a
    // result already taken.
    std::vector<Box*> listed() { return ui().warningHost()->list.childBoxes(); }
    // Finds the widget by its type and by the parameter it is bound to. Null means no such pair,
    // also when the parameter has a popup of the other kind.
    template <typename T> T* popupOf(Param* p) {
        for (const auto& w : ui().ownedWidgets())
            if (auto* t = dynamic_cast<T*>(w.get()); t != nullptr && t->binding.param == p)
                return t;
        return nullptr;
    }
    // The cast is unchecked, so `p` must be a PPopup. setShown() acts on the parameter, and the
    // frame lets the window catch up before a test looks at the column.
    void show(Param* p, bool on) {
        static_cast<PPopup*>(p)->setShown(on);
        frame();
    }
};

TEST_F(PopupsTest, APopupIsListedOnceWhileShownAndEscapeHidesItThroughItsParameter) {
    PQuestion* first = question(5001, "First?", {"Yes", "No"});
    PQuestion* second = question(5002, "Second?", {"Yes"});
    buildWindow();
    Question* a = popupOf<Question>(first);
    Question* b = popupOf<Question>(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(ui().warningHost()->isHidden());

    // Showing the first one twice must not list it twice: the column has to be a, b.
    show(first, true);
    show(first, true);
    show(second, true);
    EXPECT_EQ(listed(), (std::vector<Box*>{a, b}));
    EXPECT_FALSE(ui().warningHost()->isHidden());

    // Escape reaches the topmost popup taking it: the parameter is hidden,
    // and with it the popup leaves the column.
    key(EventKind::Escape);
    frame();
    // Which popup counts as topmost is left open. The two flags differ only if exactly one popup
    // is gone; none or both would make them equal.
    const bool firstGone = !first->isVisibleInView(0);
    const bool secondGone = !second->isVisibleInView(0);
    EXPECT_NE(firstGone, secondGone) << "one Escape hides one popup";
    EXPECT_EQ(listed().size(), 1u);

    // Shown again, a popup goes to the end of the column.
    show(firstGone ? first : second, true);
    // If Escape hid the first one, the column went from a, b to b and is now b, a.
    EXPECT_EQ(listed().back(), firstGone ? static_cast<Box*>(a) : static_cast<Box*>(b));
    // Hiding is repeated as well: the second call finds the popup already gone and must leave the
    // other one listed.
    show(first, false);
    show(first, false);
    show(second, false);
    EXPECT_TRUE(listed().empty());
    EXPECT_TRUE(ui().warningHost()->isHidden());
}

TEST_F(PopupsTest, EachKindShowsItsParts) {
    // Holds the remembered choice of warning 5004, so it is made before the warning that points to
    // it.
    auto* remember = add(new PEnum(&model, set.textBuffer(), 5100, TYPE_ENUM, nullptr, false, 0, 1,
                                   0, {}, {1, "S"}, {1, "Remember"}, {"Remember"}, false));
    PQuestion* bare = question(5001, "Nothing to answer.", {});
    PQuestion* asked = question(5002, "Go on?", {"Yes", "No", "Later"});
    PWarning* plain = warning(5003, nullptr);
    PWarning* remembered = warning(5004, remember);
    buildWindow();

    Question* q = popupOf<Question>(bare);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->titleRow.childBoxes(), (std::vector<Box*>{&q->title, &q->closeIcon}));
    EXPECT_EQ(q->closeIcon.codePoint(), 0xF00Du);
    // Without answers the content is the message alone.
    EXPECT_EQ(q->content.childBoxes(), (std::vector<Box*>{&q->messageScroller}));
    EXPECT_EQ(q->title.codePoints(), toCodePoints("Question"));
    EXPECT_EQ(q->message.codePoints(), toCodePoints("Nothing to answer."));

    Question* three = popupOf<Question>(asked);
    ASSERT_EQ(three->answerButtons.size(), 3u);
    // The message scroller and the three answer buttons.
    EXPECT_EQ(three->content.childBoxes().size(), 4u);
    EXPECT_EQ(three->answerButtons[2]->labelBox()->codePoints(), toCodePoints("Later"));

    Warning* w = popupOf<Warning>(plain);
    ASSERT_NE(w, nullptr);
    // Without a parameter to remember the choice in, the switch is not made at all, and the
    // content goes straight from message to close button. The remembered warning below has the
    // switch between the two.
    EXPECT_EQ(w->dontShowAgain, nullptr);
    EXPECT_EQ(w->content.childBoxes(),
              (std::vector<Box*>{&w->messageScroller, w->closeButton.get()}));

    Warning* r = popupOf<Warning>(remembered);
    ASSERT_NE(r->dontShowAgain, nullptr);
    EXPECT_EQ(r->content.childBoxes(), (std::vector<Box*>{&r->messageScroller, r->dontShowAgain.get(),
                                                          r->closeButton.get()}));

    // A title or message changed while shown follows at the next frame.
    show(asked, true);
    asked->setTitle("Another question");
    asked->setText("Another message");
    frame();
    EXPECT_EQ(three->title.codePoints(), toCodePoints("Another question"));
    EXPECT_EQ(three->message.codePoints(), toCodePoints("Another message"));
}

TEST_F(PopupsTest, TheCloseIconHidesThePopupOnlyWhenItGetsThePress) {
    PWarning* w = warning(5003, nullptr);
    buildWindow();
    Warning* popup = popupOf<Warning>(w);
    show(w, true);
    ASSERT_FALSE(popup->closeIcon.isHidden());

    // Another box holds the capture: the press does nothing.
    Box other;
    window->grantCapture(&other);
    // A point two units inside the icon's corner. With the pointer truly over the icon, the
    // foreign capture is the only thing that can make the press fail.
    const Loc p(popup->closeIcon.getPosition().x() + 2, popup->closeIcon.getPosition().y() + 2);
    static_cast<platform::HostEvents&>(*window).hostPointerMoved(p.x(), p.y());
    window->flushPointerMove();
    EXPECT_FALSE(popup->onClosePress(window.get()));
    EXPECT_TRUE(w->isVisibleInView(0));
    // Without this the click below would be refused too, and the window would keep a pointer to a
    // local box.
    EventWindow::withdraw(&other);

    click(popup->closeIcon);
    frame();
    EXPECT_FALSE(w->isVisibleInView(0));
    EXPECT_TRUE(listed().empty());
}

TEST_F(PopupsTest, ALongMessageScrollsInsideThePopupsWidth) {
    // 400 times 43 characters, about 17,000 in all, far more than fits into the height allowed
    // below.
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "A long message that wraps and wraps again. ";
    PQuestion* q = question(5001, text.c_str(), {"OK"});
    buildWindow();
    show(q, true);
    frame();
    Question* popup = popupOf<Question>(q);
    const std::int64_t limit = 3 * look::columnWidth(*popup);
    EXPECT_LE(popup->getSize().x(), limit);
    EXPECT_LE(popup->getSize().y(), 700);
    // Axis 1 is the vertical one. The text wraps to the popup's width, so it overflows downwards
    // and needs no horizontal bar.
    EXPECT_TRUE(popup->messageScroller.isBarShown(1));
    EXPECT_FALSE(popup->messageScroller.isBarShown(0));
}

} // namespace
} // namespace gui::test
