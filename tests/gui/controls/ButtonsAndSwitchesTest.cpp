// Buttons, parameter buttons, switches, status lamps and the error widget,
// driven through the window's entry points on the null host; and the
// binding rules every parameter control shares.

#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "gui/controls/ErrorWidget.h"
#include "gui/controls/ParamButtons.h"
#include "gui/controls/Switches.h"
#include "params/HelpTextTable.h"
#include "params/PBool.h"
#include "params/PButton.h"
#include "params/PPopup.h"
#include "params/ParamIds.h"
#include "params/ParamTypes.h"

namespace gui {
namespace {

using test::ControlsFixture;

/// A callback that records its order against the action.
struct OrderLog : ControlFunctionBase {
    // Borrowed, not owned: the vector must outlive this object. The tests give the same vector to
    // a LoggedAction, so the order of its entries is the order in which the button made the two
    // calls.
    std::vector<std::string>* log;
    // What call() hands back to the button. The tests here leave it true.
    bool result = true;
    explicit OrderLog(std::vector<std::string>* l) : log(l) {}
    bool call(EventWindow*) override {
        log->push_back("callback");
        return result;
    }
};

// The other half of the order check: it writes the argument into its entry, so a run with 0 reads
// "action 0" and a wrong argument fails the comparison as surely as a wrong order.
struct LoggedAction : ParamAction {
    std::vector<std::string>* log;
    explicit LoggedAction(std::vector<std::string>* l) : log(l) {}
    void execute(int argument) override { log->push_back("action " + std::to_string(argument)); }
};

/// A button parameter whose press is counted instead of running a model action.
struct CountedButton : PButton {
    // The label the buttons show is the part of the name before the bar, here "Reset meters".
    CountedButton(ParamOwner* o, char* buffer, int id)
        : PButton(o, buffer, id, nullptr, ParamNamesRecord{"Reset meters|"}) {}
    // Replaces the base's press without calling it, so the count and the view are the only effects
    // of a click.
    void press(int view) override {
        ++presses;
        lastView = view;
    }
    int presses = 0;
    // Starts at -1 so that the 0 expected after a click must have come from press() and not from
    // the initial value.
    int lastView = -1;
};

class Controls : public ControlsFixture {
protected:
    // Makes an on/off parameter and registers it through add(). `value` is what is stored;
    // `inverted` turns round only what a switch shows, so a stored false then looks on.
    PBool* boolean(int id, bool value, bool inverted = false, int style = PBool::CheckBox) {
        return add(new PBool(&model, set.textBuffer(), id, value, style, {}, {1, "S"}, {1, "K"},
                             {"Limiter|%s"}, inverted));
    }
};

// Callback and action write to one log, so a single comparison checks that both ran, how often and
// in which order.
TEST_F(Controls, AButtonRunsOnlyWhenThePressEndsOverIt) {
    std::vector<std::string> log;
    OrderLog callback(&log);
    LoggedAction action(&log);
    auto* button = place(std::make_unique<FlatButton>(root, toCodePoints("Go"), &callback, false));
    frame();
    // The action runs after the callback (set here, as the parameter buttons do).
    struct WithAction : Button {
        static void set(Button& b, ParamAction* a) { static_cast<WithAction&>(b).action = a; }
    };
    WithAction::set(*button, &action);

    click(*button);
    EXPECT_EQ(log, (std::vector<std::string>{"callback", "action 0"}));
    EXPECT_FALSE(button->isPressed());

    log.clear();
    // Press and release are sent separately here, to look at the state in between: the pressed
    // state and the on flag must both be set now and both be gone after the release, even though
    // nothing runs.
    press(centreOf(*button));
    EXPECT_TRUE(button->isPressed());
    EXPECT_NE(button->getStyleFlags() & kOnFlag, 0u);
    // 30 pixels past the right edge at the height of the centre: a button at x 10 that is 50 wide
    // gets its release at x 90.
    release(Loc(button->getPosition().x() + button->getSize().x() + 30, centreOf(*button).y()));
    EXPECT_TRUE(log.empty()) << "a press that ends outside runs nothing";
    EXPECT_FALSE(button->isPressed());
    EXPECT_EQ(button->getStyleFlags() & kOnFlag, 0u);

    // A release without a press on the button is not taken.
    pointerTo(centreOf(*button));
    // The handler is called directly with the pointer over the button, so the position cannot be
    // the reason for the refusal; only the missing press can.
    EXPECT_FALSE(button->onLeftUp(window.get()));

    // Disabled, a plain button changes its look but still clicks, with the hand cursor.
    button->setEnabled(false);
    EXPECT_EQ(button->getStyleFlags() & StyleFlag::Enabled, 0u);
    EXPECT_EQ(button->getCursorKind(), 2);
    // The log is still empty from the clear above, since the outside release and the lone release
    // added nothing. The exact comparison therefore also proves that this click ran each of the
    // two once.
    click(*button);
    EXPECT_EQ(log, (std::vector<std::string>{"callback", "action 0"}));
}

TEST_F(Controls, AFlatButtonGetsItsFrameOnlyWithIconAndLabelAndNotPlain) {
    struct Case {
        bool icon, label, plain, framed;
    } cases[] = {{true, true, false, true},
                 {true, false, false, false},
                 {false, true, false, false},
                 {true, true, true, false}};
    // Each case picks the constructor for its contents. The button with only an icon goes through
    // the icon constructor with a null label, and the one with only a label through the
    // constructor that takes no icon.
    for (const Case& c : cases) {
        std::unique_ptr<FlatButton> b;
        if (c.icon && c.label)
            b = std::make_unique<FlatButton>(root, iconOf(9, 0xF011), toCodePoints("On"), nullptr,
                                             c.plain);
        else if (c.icon)
            b = std::make_unique<FlatButton>(root, iconOf(9, 0xF011), nullptr, nullptr, false,
                                             c.plain);
        else
            b = std::make_unique<FlatButton>(root, toCodePoints("On"), nullptr, c.plain);
        // These buttons are built without place() and no frame is run, so the metrics that set
        // border and icon size are applied by hand before they are read.
        b->applyMetrics();
        EXPECT_EQ(!b->getBorderWidths().allZero(), c.framed) << c.icon << c.label << c.plain;
        if (c.icon) {
            // Framed: the icon fills the row's square inside the frame.
            EXPECT_EQ(b->iconBox()->getMinSize().x() == metric::rowHeight(b->metrics()) - 2,
                      c.framed)
                << c.icon << c.label << c.plain;
        }
    }
}

// Two parameters act on the flat button: its own decides whether it can be clicked, the linked one
// only how its label looks. The thick button has no linked parameter and serves as the comparison.
TEST_F(Controls, AParameterButtonRefusesWhileUnavailableAndGreysOnlyItsLabelForALinkedParameter) {
    // Both buttons share this parameter, so its counter adds up the clicks on either: one click on
    // each gives 2, and it has to stay at 2 through all the refused clicks below.
    auto* p = add(new CountedButton(&model, set.textBuffer(), 600));
    PBool* head = boolean(601, true);
    auto* flat = place(
        std::make_unique<FlatParamButton>(root, iconOf(9, 0xF0E2), p, nullptr, true, false, head));
    auto* thick =
        place(std::make_unique<ThickParamButton>(root, iconOf(9, 0xF0E2), p, nullptr, true, false));
    frame();
    EXPECT_EQ(thick->labelBox()->codePoints(), toCodePoints("Reset meters"));
    EXPECT_EQ(flat->labelBox()->codePoints(), toCodePoints("Reset meters"));

    click(*flat);
    click(*thick);
    EXPECT_EQ(p->presses, 2);
    EXPECT_EQ(p->lastView, 0);

    head->setAvailable(false);
    frame();
    EXPECT_TRUE(flat->isClickable()) << "only the label follows the linked parameter";
    EXPECT_NE(flat->labelBox()->getStyleFlags() & StyleFlag::Unavailable, 0u);
    EXPECT_EQ(flat->getStyleFlags() & StyleFlag::Unavailable, 0u);

    p->setAvailable(false);
    frame();
    // Icon and button carry the flag separately, so each is checked. The click must leave the
    // button unpressed; that it did not reach the parameter shows in the count after the loop.
    for (Button* b : {static_cast<Button*>(flat), static_cast<Button*>(thick)}) {
        EXPECT_FALSE(b->isClickable());
        EXPECT_EQ(b->getCursorKind(), 4);
        EXPECT_NE(b->getStyleFlags() & StyleFlag::Unavailable, 0u);
        EXPECT_NE(b->iconBox()->getStyleFlags() & StyleFlag::Unavailable, 0u);
        click(*b);
        EXPECT_FALSE(b->isPressed());
    }
    EXPECT_NE(thick->faceBox().getStyleFlags() & StyleFlag::Unavailable, 0u);
    EXPECT_EQ(p->presses, 2);

    // Not editable in the main window: also refused, with the not-allowed cursor.
    p->setAvailable(true);
    // The parameter was made available again first, so the lock alone can explain the refusal that
    // follows.
    p->setEditable(false);
    p->markEditableChanged(0); // as the passes mark the views they change
    frame();
    EXPECT_FALSE(thick->isClickable());
    EXPECT_EQ(thick->getCursorKind(), 4);
    click(*thick);
    EXPECT_EQ(p->presses, 2);
}

TEST_F(Controls, ASwitchFlipsItsParameterAndShowsItsValueFromTheNextFrame) {
    struct Case {
        bool inverted;
    } cases[] = {{false}, {true}};
    // Counts on through the cases, so each switch gets a parameter with an id of its own.
    int id = 610;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inverted);
        PBool* p = boolean(id++, false, c.inverted);
        auto* sw =
            place(std::make_unique<ParamSwitch<PBool>>(root, p, WidgetStyle{}, WidgetOptions{}));
        frame();
        // The look is the stored value, turned round when inverted. Inverted with false stored,
        // the toggle starts on; the click stores true and the next frame shows it off. Not
        // inverted, it goes from off to on.
        EXPECT_EQ(sw->toggle.getState(), c.inverted) << "an inverted switch shows on while false";
        click(*sw);
        EXPECT_TRUE(p->getValue(5)) << "the click flips the stored value";
        // The parameter changes within the click, but the widget takes its look from the parameter
        // during frame(). Code that reads the toggle right after a click still sees the old state.
        EXPECT_EQ(sw->toggle.getState(), c.inverted) << "the click alone changes no look";
        frame();
        EXPECT_EQ(sw->toggle.getState(), !c.inverted);
        // The on flag of the switch follows the look and not the stored value: for the inverted
        // case it is clear while true is stored.
        EXPECT_EQ((sw->getStyleFlags() & kOnFlag) != 0, !c.inverted);
        EXPECT_EQ(sw->getCursorKind(), 2);
    }
}

TEST_F(Controls, ADisabledSwitchKeepsItsValueAndShowsTheArrow) {
    PBool* p = boolean(620, false);
    // Locked before the switch is built, so the first frame already finds it locked.
    p->setEditable(false);
    auto* sw = place(std::make_unique<ParamSwitch<PBool>>(root, p, WidgetStyle{}, WidgetOptions{}));
    frame();
    EXPECT_EQ(sw->getCursorKind(), 0);
    click(*sw);
    // A new look would show only from the next frame, so without this one the toggle check below
    // would pass even if the click had got through.
    frame();
    EXPECT_FALSE(p->getValue(5));
    EXPECT_FALSE(sw->toggle.getState());
}

// An unavailable switch that stays usable is drawn greyed, on or off: its
// label and icon leave their live colours and take them back once available.
TEST_F(Controls, AnUnavailableSwitchIsGreyedAndComesBackLive) {
    int id = 622;
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        PBool* p = boolean(id++, on);
        auto* sw = place(std::make_unique<ParamSwitch<PBool>>(root, p, WidgetStyle{}, WidgetOptions{}));
        sw->applyColours();
        frame();
        // Only the glyph of the current state is compared. The value stays the same throughout the
        // case, so this reference names the right icon to the end.
        const IconBox& icon = on ? sw->toggle.onIcon : sw->toggle.offIcon;
        const ARGB liveText = sw->labelBox()->effectiveTextColour(), liveIcon = icon.effectiveIconColour();
        p->setAvailable(false);
        frame();
        // The label must take one exact palette colour, while the icon only has to leave its live
        // colour. Both must return to exactly the colours recorded above.
        EXPECT_EQ(sw->labelBox()->effectiveTextColour(), paletteColour(*sw, PaletteEntry::softWhite));
        EXPECT_NE(icon.effectiveIconColour(), liveIcon);
        EXPECT_EQ(sw->getCursorKind(), 2) << "still usable";
        p->setAvailable(true);
        frame();
        EXPECT_EQ(sw->labelBox()->effectiveTextColour(), liveText);
        EXPECT_EQ(icon.effectiveIconColour(), liveIcon);
    }
}

TEST_F(Controls, AnIconOnlySwitchHasOneGlyphNoLabelAndNoFrame) {
    PBool* p = boolean(621, false);
    WidgetOptions o;
    o.iconOnly = true;
    o.iconCode = 0xF011;
    auto* sw = place(std::make_unique<ParamSwitch<PBool>>(root, p, WidgetStyle{}, o));
    frame();
    EXPECT_EQ(sw->labelBox(), nullptr);
    EXPECT_FALSE(sw->framed());
    EXPECT_TRUE(sw->toggle.getBorderWidths().allZero());
    // With the same glyph for both states and no label, colour is all that can tell on from off,
    // which is why the off colour is kept for the comparison below.
    EXPECT_EQ(sw->toggle.onIcon.codePoint(), sw->toggle.offIcon.codePoint());
    const ARGB offColour = sw->toggle.offIcon.effectiveIconColour();
    p->setValue(true);
    frame();
    EXPECT_NE(sw->toggle.onIcon.effectiveIconColour(), offColour)
        << "the state shows in the colour";
}

TEST_F(Controls, AStatusLampIgnoresClicksAndShowsTheColouredGlyphsWhileUnavailable) {
    PBool* p = boolean(630, true, false, PBool::Status);
    auto* lamp = place(std::make_unique<ParamStatus>(root, p, WidgetStyle{}));
    frame();
    // The lamp holds two complete looks and the selector shows one of them. Availability picks the
    // look; the value sets the state within it.
    EXPECT_EQ(lamp->selector.selected(), &lamp->availableLook);
    EXPECT_TRUE(lamp->availableLook.getState());
    pointerTo(centreOf(*lamp));
    // False means that nothing took the press. The release is sent as well, so the value is
    // checked after a whole click.
    EXPECT_FALSE(window->dispatchPointerEvent(EventKind::LeftPress));
    window->dispatchPointerEvent(EventKind::LeftRelease);
    frame();
    EXPECT_TRUE(p->getValue(5));
    EXPECT_EQ(lamp->getEffectiveBackground(), paletteColour(*lamp, PaletteEntry::ok));

    p->setAvailable(false);
    frame();
    EXPECT_EQ(lamp->selector.selected(), &lamp->unavailableLook);
    // The value is still true, so the on glyph is the one to check. The colour that filled the
    // background while available is now on the glyph.
    EXPECT_EQ(lamp->unavailableLook.onIcon.effectiveIconColour(),
              paletteColour(*lamp, PaletteEntry::ok));
}

TEST_F(Controls, AWarningSwitchAnswersDontShowAgainAndGreysItsLabel) {
    auto* w = add(
        new PWarning(&model, set.textBuffer(), 640, nullptr, "Careful", "Text", 300, 100, true));
    WidgetOptions o;
    o.iconFont = 8;
    w->setShown(true); // the popup the switch sits in is up
    auto* sw = place(std::make_unique<ParamSwitch<PWarning>>(root, w, WidgetStyle{}, o));
    frame();
    ASSERT_FALSE(sw->isHidden());
    EXPECT_EQ(sw->labelBox()->codePoints(), toCodePoints("Don't show this warning again"));
    EXPECT_FALSE(sw->toggle.getState());
    click(*sw);
    frame();
    // The switch is bound to a warning and not to an on/off parameter: its click sets the remember
    // part of the warning's answer, and the toggle shows that.
    EXPECT_TRUE(w->closeAnswer.remember);
    EXPECT_TRUE(sw->toggle.getState());
    w->setAvailable(false);
    frame();
    EXPECT_NE(sw->labelBox()->getStyleFlags() & StyleFlag::Unavailable, 0u);
}

TEST_F(Controls, TheErrorWidgetNamesTheParameterByLabelOrType) {
    // The text before the bar in the name is used first; an empty name falls back to the name of
    // the type, and a type without one, such as 60 here, gives UNKNOWN. The number in the text is
    // the parameter's id, counted up from 650.
    struct Case {
        int type;
        const char* name;
        const char* text;
    } cases[] = {{TYPE_HR, "", "<Unimplemented widget #650: TYPE_HR>"},
                 {60, "", "<Unimplemented widget #651: UNKNOWN>"},
                 {TYPE_HR, "Section|x", "<Unimplemented widget #652: Section>"}};
    int id = 650;
    for (const Case& c : cases) {
        Param* p = add(new Param(&model, set.textBuffer(), id++, c.type, ParamNamesRecord{c.name}));
        auto* e = place(std::make_unique<ErrorWidget>(root, p));
        EXPECT_EQ(e->codePoints(), toCodePoints(c.text));
    }
    // The widget of the last case, placed last and therefore at the back of the list.
    auto* e = static_cast<ErrorWidget*>(widgets.back().get());
    frame();
    const ARGB white = e->effectiveTextColour();
    e->binding.param->setAvailable(false);
    frame();
    EXPECT_NE(e->getStyleFlags() & StyleFlag::Unavailable, 0u);
    // Unlike a switch, whose label changes colour, this widget takes the unavailable flag and
    // keeps its text colour.
    EXPECT_EQ(e->effectiveTextColour(), white) << "the text stays white";
}

TEST_F(Controls, ValueChangesBetweenFramesReachEveryBoundWidgetOnce) {
    PBool* p = boolean(660, false);
    struct Counting : ParamSwitch<PBool> {
        using ParamSwitch<PBool>::ParamSwitch;
        // Counts and then passes the call on; without the base call the toggles would keep their
        // old look and the state checks at the end would fail.
        void refreshValue() override {
            ++refreshes;
            ParamSwitch<PBool>::refreshValue();
        }
        int refreshes = 0;
    };
    auto* a = place(std::make_unique<Counting>(root, p, WidgetStyle{}, WidgetOptions{}));
    auto* b = place(std::make_unique<Counting>(root, p, WidgetStyle{}, WidgetOptions{}));
    frame();
    // The first frame may refresh the widgets too, so counting starts after it.
    a->refreshes = b->refreshes = 0;
    // Each call really changes the value: false to true, to false, to true. Three changes must
    // still give one refresh per widget, showing the last value.
    p->setValue(true);
    p->setValue(false);
    p->setValue(true);
    frame();
    EXPECT_EQ(a->refreshes, 1);
    // The second widget has its own count because a refresh of the first must not use up the
    // change for the other.
    EXPECT_EQ(b->refreshes, 1);
    EXPECT_TRUE(a->toggle.getState());
    EXPECT_TRUE(b->toggle.getState());
}

TEST_F(Controls, AWidgetDestroyedBeforeItsParameterGetsNoRefresh) {
    PBool* p = boolean(670, false);
    PBool* head = boolean(671, true);
    WidgetStyle style;
    style.linkedParameter = head;
    // Held here instead of through place(), so that the test can destroy the switch while both
    // parameters live on.
    auto sw = std::make_unique<ParamSwitch<PBool>>(root, p, style, WidgetOptions{});
    root->column.addChild(sw.get());
    frame();
    EXPECT_EQ(p->controls.size(), 1u);
    // The switch is entered in two places: with its own parameter as a control, and with the
    // linked one as a dependent. Its destructor has to take it out of both, or the parameters
    // would keep a dangling pointer.
    EXPECT_EQ(head->dependents.size(), 1u);
    sw.reset();
    EXPECT_TRUE(p->controls.empty());
    EXPECT_TRUE(p->dependents.empty());
    EXPECT_TRUE(head->dependents.empty());
    // Changes of value and of availability on both parameters, each of which would have led to a
    // refresh of the switch had it still been listed.
    p->setValue(true);
    p->setAvailable(false);
    head->setAvailable(false);
    frame(); // under the address sanitizer, a refresh of the gone switch fails here
    EXPECT_TRUE(p->getValue(5));
}

TEST_F(Controls, OnlyAParameterWithAHelpTextGetsTheHelpEntry) {
    // The loop ends at the first id that has a help text and is not taken in the fixture's set, so
    // the new parameter does not clash with an existing one. Zero stands for none found, which the
    // assertion rules out.
    int withHelp = 0;
    for (int id = 1; id <= kMaxParamId && withHelp == 0; ++id)
        if (helpTexts.hasText(id) && set.param(id) == nullptr)
            withHelp = id;
    ASSERT_NE(withHelp, 0);
    auto* helped = place(std::make_unique<ParamSwitch<PBool>>(root, boolean(withHelp, false),
                                                              WidgetStyle{}, WidgetOptions{}));
    // Id 0 lies below the range searched above and stands for a parameter without a help text.
    auto* none = place(std::make_unique<ParamSwitch<PBool>>(root, boolean(0, false), WidgetStyle{},
                                                            WidgetOptions{}));
    // Counts the help entries registered for one box in the root's menu, so that a second entry
    // for the same widget would fail as well as a missing one.
    auto entriesOf = [&](Box* b) {
        int n = 0;
        for (const auto& [box, entry] : root->menu.entries)
            n += box == b && entry == 5 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(entriesOf(helped), 1);
    EXPECT_EQ(entriesOf(none), 0);
}

TEST_F(Controls, AWidgetBuiltForAnUnavailableParameterLooksUnavailableAtOnce) {
    PBool* p = boolean(680, false);
    p->setAvailable(false);
    // No frame is run here, so the constructor itself must pass the state on to the switch, its
    // glyph and its label. As a local, the switch is destroyed before the fixture that holds its
    // root.
    ParamSwitch<PBool> sw(root, p, WidgetStyle{}, WidgetOptions{});
    EXPECT_NE(sw.getStyleFlags() & StyleFlag::Unavailable, 0u);
    EXPECT_NE(sw.toggle.onIcon.getStyleFlags() & StyleFlag::Unavailable, 0u);
    EXPECT_NE(sw.labelBox()->getStyleFlags() & StyleFlag::Unavailable, 0u);
}

} // namespace
} // namespace gui
