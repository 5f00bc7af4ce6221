// The slider on the test interface: its label, its step buttons, the marker
// of the last loaded value and the shared bubble over it, the typed value
// through the parameter, the unavailable look, and what a slider destroyed
// in the middle of use leaves behind (nothing).

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ControlsTestSupport.h"
#include "app/PassThroughInstance.h"
#include "gui/controls/Slider.h"
#include "params/PInt.h"
#include "params/ParamTypes.h"

namespace gui {
namespace {

using test::cps;
namespace HostKey = platform::HostKey;

// Drives sliders through the window's pointer and key events and checks both the stored parameter
// value and what the slider shows. A test builds a parameter with integer(), wraps it with
// slider() and calls settle() before it reads sizes, offsets or hidden flags. Slider::edited(),
// armedSlider() and the bubble at root->sliderFloater are shared by the sliders, so several tests
// check who holds them.
class SliderTest : public test::ControlsFixture {
protected:
    // Hands the instance to the model and clears the two shared pointers, so that a test never
    // starts with one left over from an earlier test in the same process.
    SliderTest() {
        auto instance = std::make_unique<PassThroughInstance>();
        // The raw pointer has to be taken before the move, which leaves the unique_ptr null.
        passThrough = instance.get();
        model.processing = std::move(instance);
        Slider::edited() = nullptr;
        armedSlider() = nullptr;
    }
    // This body runs before the base fixture is torn down. From here on passThrough dangles.
    ~SliderTest() override { model.processing.reset(); }

    /// A 0 .. 100 integer starting (and loaded) at `value`.
    PInt* integer(const char* names, long long value, int storedBits = 3) {
        // The text before the bar becomes the label and the rest formats the value: "Mix|%lld" at
        // 10 gives the label "Mix" and the value text "10".
        auto* p = add(new PInt(&model, set.textBuffer(), 900 + counter, TYPE_INT, 0, 100, 100, 0,
                               {}, {1, "S"}, {1, "K"}, {names}));
        // Bit 1 keeps a loaded value and bit 2 a factory default; the default argument 3 keeps
        // both. Without bit 1 the slider has no marker box.
        p->setStoredState(storedBits);
        p->setLoadedValue(value);
        p->updateTextWidth(); // the typing room, as the model's start-up sets it
        return p;
    }
    Slider* slider(PInt* p, bool withLabel = true) {
        return place(std::make_unique<Slider>(root, p, withLabel));
    }
    /// Runs the model's parameter step and lays the window out.
    void settle() {
        frame();
        frame();
    }
    // The marker box is dereferenced unchecked, so the parameter must keep a loaded value. Call
    // settle() first, since the centre depends on the layout.
    Loc markerCentre(Slider* s) { return centreOf(*s->markerBox()); }

    // Not owned: model.processing holds the instance. Tests use this pointer to change settings
    // the slider reads.
    PassThroughInstance* passThrough = nullptr;
};

// A label that does not fit keeps five characters and then the ellipsis: "Threshold level" becomes
// "Thres...", while the three letters of "Mix" stay whole even though the width is too small.
TEST_F(SliderTest, ShortLabelsStayWholeAndLongOnesKeepFiveCharactersAndTheEllipsis) {
    struct Case {
        const char* names;
        CodePoints shown;
    } cases[] = {{"Mix|%lld", cps("Mix")}, {"Threshold level|%lld", cps("Thres...")}};
    for (const Case& c : cases) {
        Slider* s = slider(integer(c.names, 10));
        settle();
        // Laying the slider out directly forces a width of 30 whatever the window would give it;
        // the height stays as it was.
        s->layout(Dim(30, s->getSize().y())); // narrower than any label
        ASSERT_NE(s->labelBox(), nullptr);
        EXPECT_EQ(s->labelBox()->textContent().text(), c.shown) << c.names;
    }
    // Without a label the box is absent, not merely hidden, so labelBox() returns null and callers
    // have to check for that.
    Slider* bare = slider(integer("Gain|%lld", 10), false);
    settle();
    EXPECT_EQ(bare->labelBox(), nullptr);
    EXPECT_EQ(bare->labelRow.childBoxes().size(), 1u) << "only the value text";
    EXPECT_EQ(bare->valueText.codePoints(), cps("10"));
}

TEST_F(SliderTest, StepButtonsFollowTheModelSettingAndStepOnce) {
    PInt* p = integer("Gain|%lld", 40);
    Slider* s = slider(p);
    settle();
    EXPECT_TRUE(s->minusButton.isHidden());
    EXPECT_TRUE(s->plusButton.isHidden());
    EXPECT_EQ(s->face.getSize().x(), s->normalRow.getSize().x()) << "hidden buttons take no room";

    // The setting is changed behind the slider's back, so syncState() is called to pick it up
    // before the row is laid out again.
    passThrough->sliderButtons = 1;
    s->syncState();
    settle();
    ASSERT_FALSE(s->plusButton.isHidden());
    EXPECT_LT(s->face.getSize().x(), s->normalRow.getSize().x());
    // Each click is worth exactly one step: 40 goes to 41, and two clicks on minus then give 39.
    click(s->plusButton);
    EXPECT_EQ(p->getValue(5), 41);
    click(s->minusButton);
    click(s->minusButton);
    EXPECT_EQ(p->getValue(5), 39);
}

// The marker and menu entry 3 go with the loaded value, entry 4 with the factory default, and
// entry 0 is there in each case. No frame is run, so all of them must exist once the slider is
// constructed.
TEST_F(SliderTest, ResetEntriesAndTheMarkerFollowTheKeptValues) {
    struct Case {
        int bits;
        bool marker, entry3, entry4;
    } cases[] = {{3, true, true, true}, {1, true, true, false}, {2, false, false, true}};
    for (const Case& c : cases) {
        // Entries of the slider from the previous case would otherwise be counted for this one.
        root->menu.entries.clear();
        Slider* s = slider(integer("Gain|%lld", 25, c.bits));
        bool e3 = false, e4 = false, e0 = false;
        for (auto& [box, entry] : root->menu.entries) {
            // The three entries looked at here must be attached to the slider's face; others in
            // the menu are ignored.
            if (entry == 0 || entry == 3 || entry == 4) {
                EXPECT_EQ(box, &s->face) << entry;
            }
            e0 |= entry == 0;
            e3 |= entry == 3;
            e4 |= entry == 4;
        }
        EXPECT_TRUE(e0);
        EXPECT_EQ(s->markerBox() != nullptr, c.marker) << c.bits;
        EXPECT_EQ(e3, c.entry3) << c.bits;
        EXPECT_EQ(e4, c.entry4) << c.bits;
        if (c.entry3) {
            EXPECT_EQ(s->lastLoadedLabel(), "25");
        }
        if (c.entry4) {
            EXPECT_EQ(s->factoryDefaultLabel(), "0");
        }
    }
}

TEST_F(SliderTest, TheMarkerShowsWhereTheLoadedValueLiesAndAPressRestoresItThenDrags) {
    PInt* p = integer("Gain|%lld", 50);
    Slider* s = slider(p);
    settle();
    EXPECT_TRUE(s->markerBox()->isHidden()) << "at the loaded value";
    // Moving the value away from the loaded 50 is what brings the marker out.
    p->setByUser(80);
    settle();
    ASSERT_FALSE(s->markerBox()->isHidden());
    IconBox& m = *s->markerBox();
    const std::int64_t w = s->track.getAllocatedSize().x(), h = s->track.getAllocatedSize().y();
    const std::int64_t handle = s->track.getSpacing().x();
    // The first term centres the glyph within the handle's width, the second moves it by the
    // loaded value's share of the free travel, 50 of 100. With a track of 200, a handle of 20 and
    // a glyph of 10 this is 5 + 90 = 95, which puts the glyph's centre at 100, the middle of the
    // track.
    EXPECT_EQ(m.getOffset().x(),
              std::lround((handle - m.glyphSize().x()) * 0.5f + 0.5f * (w - handle)));
    EXPECT_EQ(m.getOffset().y(), h - m.glyphSize().y()) << "at the bottom of the track";
    EXPECT_FLOAT_EQ(s->markerOpacity(), 0.5f);

    // Read while the marker is out, because it hides again once the value is back at 50.
    const Loc at = markerCentre(s);
    press(at);
    EXPECT_EQ(p->getValue(5), 50) << "the press restores the loaded value";
    // Had the drag gone on from 80, moving right could not have ended below 80; a result between
    // 50 and 80 shows that it started at the restored value.
    pointerTo(Loc(at.x() + 40, at.y()));
    EXPECT_GT(p->getValue(5), 50) << "and the drag moves from there";
    EXPECT_LT(p->getValue(5), 80);
    release(Loc(at.x() + 40, at.y()));

    p->setByUser(50);
    settle();
    EXPECT_TRUE(s->markerBox()->isHidden()) << "back at the loaded value";
}

TEST_F(SliderTest, TheBubbleFollowsThePointerFromOneMarkerToAnother) {
    PInt* a = integer("A|%lld", 10);
    PInt* b = integer("B|%lld", 10);
    Slider* first = slider(a);
    Slider* second = slider(b);
    // Both values leave their loaded 10, so that both markers are out and can be hovered.
    a->setByUser(60);
    b->setByUser(90);
    settle();
    TextBox& bubble = root->sliderFloater->box();
    EXPECT_FALSE(bubble.isVisibleFlag());

    pointerTo(markerCentre(first));
    EXPECT_TRUE(first->isMarkerHovered());
    EXPECT_FLOAT_EQ(first->markerOpacity(), 1.0f);
    EXPECT_TRUE(bubble.isVisibleFlag());
    EXPECT_EQ(root->sliderFloater->owner, first);
    const Loc firstAt = bubble.getOffset();

    // The pointer jumps straight between the markers. The first slider loses its hover, but must
    // not hide a bubble that by now belongs to the second.
    pointerTo(markerCentre(second));
    EXPECT_FALSE(first->isMarkerHovered());
    EXPECT_FLOAT_EQ(first->markerOpacity(), 0.5f);
    EXPECT_EQ(root->sliderFloater->owner, second);
    EXPECT_TRUE(bubble.isVisibleFlag()) << "the first slider no longer hides it";
    EXPECT_NE(bubble.getOffset(), firstAt);
    const IconBox& m = *second->markerBox();
    // The bubble's lower edge meets the marker's top. With the area's origin at 100, the marker 12
    // below it and a bubble 18 high, the bubble starts at 94 and ends at 112.
    EXPECT_EQ(bubble.getOffset().y(),
              second->trackArea.getContentOrigin().y() + m.getOffset().y() -
                  bubble.getPreferredSize().y());

    pointerTo(Loc(1, 1));
    EXPECT_FALSE(bubble.isVisibleFlag());
    EXPECT_EQ(root->sliderFloater->owner, nullptr);
}

TEST_F(SliderTest, AnUnavailableParameterGreysTheSliderAndDropsTheMarker) {
    PInt* p = integer("Gain|%lld", 10);
    Slider* s = slider(p);
    p->setByUser(70);
    settle();
    // The bubble is brought up first, so that the later check proves the lost availability takes
    // it down without any pointer movement.
    pointerTo(markerCentre(s));
    ASSERT_TRUE(root->sliderFloater->box().isVisibleFlag());
    p->setAvailable(false);
    settle();
    for (const Box* b : {static_cast<const Box*>(s->labelBox()),
                         static_cast<const Box*>(&s->valueText), static_cast<const Box*>(s),
                         static_cast<const Box*>(&s->entry)})
        EXPECT_NE(b->getStyleFlags() & StyleFlag::Unavailable, 0u);
    EXPECT_TRUE(s->markerBox()->isHidden());
    EXPECT_FALSE(root->sliderFloater->box().isVisibleFlag());
    // The value is still 70 against a loaded 10, so the marker returns as soon as the parameter is
    // available again.
    p->setAvailable(true);
    settle();
    EXPECT_EQ(s->getStyleFlags() & StyleFlag::Unavailable, 0u);
    EXPECT_FALSE(s->markerBox()->isHidden());
}

// Input outside 0 .. 100 is refused, not clamped: "-5" and "250" leave the stored 30 untouched,
// and the value text goes back to it.
TEST_F(SliderTest, ATypedValueGoesThroughTheParameter) {
    struct Case {
        const char* typed;
        long long stored;
    } cases[] = {{"42", 42}, {"-5", 30}, {"250", 30}};
    for (const Case& c : cases) {
        PInt* p = integer("Gain|%lld", 30);
        Slider* s = slider(p);
        settle();
        s->openEditor(window.get());
        settle();
        ASSERT_TRUE(s->isEditing());
        ASSERT_EQ(Slider::edited(), s);
        // End puts the caret behind the text and the two Backspaces remove both digits of "30",
        // leaving an empty entry for the typed text.
        key(HostKey::End);
        key(HostKey::Backspace);
        key(HostKey::Backspace);
        type(cps(c.typed));
        key(HostKey::Return);
        settle();
        EXPECT_EQ(p->getValue(5), c.stored) << c.typed;
        EXPECT_FALSE(s->isEditing()) << c.typed;
        EXPECT_EQ(Slider::edited(), nullptr);
        EXPECT_EQ(s->valueText.codePoints(), cps(std::to_string(c.stored))) << c.typed;
    }
}

TEST_F(SliderTest, OpeningASecondEditorCommitsTheFirstAndCancelKeepsTheValue) {
    PInt* a = integer("A|%lld", 5);
    PInt* b = integer("B|%lld", 5);
    Slider* first = slider(a);
    Slider* second = slider(b);
    settle();
    first->openEditor(window.get());
    settle();
    // With the caret at the end the 7 is appended to the 5, so the commit has to store 57.
    key(HostKey::End);
    type(cps("7"));
    // No frame runs before the checks, so openEditor() itself must commit the other slider's edit.
    second->openEditor(window.get());
    EXPECT_EQ(a->getValue(5), 57) << "the open edit is committed";
    EXPECT_FALSE(first->isEditing());
    EXPECT_TRUE(second->isEditing());
    settle();
    type(cps("9"));
    click(second->cancelButton);
    EXPECT_FALSE(second->isEditing());
    EXPECT_EQ(b->getValue(5), 5) << "cancel stores nothing";

    second->openEditor(window.get());
    settle();
    // This 8 replaces the 5 with no key pressed first; an appended digit would have stored 58.
    type(cps("8"));
    click(second->acceptButton);
    settle();
    EXPECT_EQ(b->getValue(5), 8);
    EXPECT_FALSE(second->isEditing());
    EXPECT_FALSE(second->entry.isEditing()) << "accept starts no new edit";
}

TEST_F(SliderTest, ASliderDestroyedInUseLeavesNoPointerBehind) {
    PInt* p = integer("Gain|%lld", 10);
    // Held here and not by the fixture, so that the test decides when the slider dies. The column
    // gets only a raw pointer.
    auto s = std::make_unique<Slider>(root, p, true);
    root->column.addChild(s.get());
    p->setByUser(60);
    settle();
    pointerTo(markerCentre(s.get()));
    ASSERT_EQ(root->sliderFloater->owner, s.get());
    // Together with the hover above and the two lines below, four places now refer to the slider
    // or its track: the bubble's owner, edited(), armedSlider() and the window's capture.
    s->openEditor(window.get());
    armedSlider() = &s->track; // as a press on the track leaves it
    window->grantCapture(&s->track);
    s.reset();
    EXPECT_EQ(Slider::edited(), nullptr);
    EXPECT_EQ(armedSlider(), nullptr);
    EXPECT_EQ(root->sliderFloater->owner, nullptr);
    EXPECT_FALSE(root->sliderFloater->box().isVisibleFlag());
    EXPECT_EQ(window->captureBox(), nullptr);
    // A pointer move and further frames would run into any reference that outlived the slider.
    pointerTo(Loc(5, 5));
    settle();
}

TEST_F(SliderTest, TheTrackMovesTheParameterByPressDragAndKeys) {
    PInt* p = integer("Gain|%lld", 0);
    Slider* s = slider(p);
    settle();
    const Box& t = s->track;
    // The value is 0, so this press in the middle lands away from the handle and moves the value
    // there. The tolerance of 2 leaves room for rounding.
    press(Loc(t.getPosition().x() + t.getSize().x() / 2, t.getPosition().y() + 2));
    EXPECT_NEAR(static_cast<double>(p->getValue(5)), 50.0, 2.0);
    const long long mid = p->getValue(5);
    // The key arrives while the button is still down and moves the value by one.
    key(HostKey::Right);
    EXPECT_EQ(p->getValue(5), mid + 1);
    release(Loc(t.getPosition().x() + t.getSize().x() / 2, t.getPosition().y() + 2));
    settle();
    EXPECT_EQ(s->valueText.codePoints(), cps(std::to_string(p->getValue(5))));
}

// A drag from the handle moves one pixel's share of a long track per pixel,
// and on a short track no more than a 200th of the range per pixel: a few
// pixels never throw a wide-ranged parameter across its range.
TEST_F(SliderTest, ADragOfTenPixelsMovesByTheTrackButNeverFarOnAShortTrack) {
    struct Case {
        long long maximum;
        std::int64_t windowWidth;
    } cases[] = {{100, 900}, {100000, 900}, {100000, 150}, {100, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        SCOPED_TRACE(c.windowWidth);
        window->destroy();
        // The new size is set while the window is destroyed, before settle() runs the next frames.
        window->frameSize = Dim(c.windowWidth, 200);
        auto* p = add(new PInt(&model, set.textBuffer(), 900 + counter, TYPE_INT, 0, c.maximum,
                               c.maximum, 0, {}, {1, "S"}, {1, "K"}, {"Span|%lld"}));
        // Starting halfway leaves room for the drag to the right.
        p->setLoadedValue(c.maximum / 2);
        Slider* s = slider(p);
        settle();
        const auto& t = s->track;
        // The handle's rectangle is relative to the track's content, while pointer positions are
        // relative to the window.
        const Rect r = t.getHandleRect().translated(t.getContentOrigin());
        const Loc at((r.v[0].start() + r.v[0].end()) / 2, (r.v[1].start() + r.v[1].end()) / 2);
        press(at);
        ASSERT_EQ(p->getValue(5), c.maximum / 2) << "a press on the handle does not move it";
        for (int x = 1; x <= 10; ++x)
            pointerTo(Loc(at.x() + x, at.y()));
        release(Loc(at.x() + 10, at.y()));
        const long long moved = p->getValue(5) - c.maximum / 2;
        const double track = static_cast<double>(t.getSize().x());
        const double freeLength = track - static_cast<double>(r.v[0].end() - r.v[0].start());
        const double range = static_cast<double>(c.maximum);
        // The smaller of the track's share and the cap applies, and the cap is at least one unit.
        // With 100 pixels of free travel, a range of 100000 gives min(1000, 500) = 500 per pixel,
        // so ten pixels may move 4000 to 5001. A range of 100 gives min(1, 1) = 1, so 8 to 11.
        const double perPixel = std::min(range / freeLength, std::max(1.0, range / 200.0));
        EXPECT_GT(moved, 0);
        EXPECT_LE(moved, std::lround(10 * perPixel) + 1) << "track " << track;
        EXPECT_GE(moved, std::lround(10 * perPixel * 0.8)) << "track " << track;
        // The column lets go of its children before the widgets are cleared, so it never holds a
        // pointer to a destroyed slider.
        root->column.removeAllChildren();
        widgets.clear();
    }
}

} // namespace
} // namespace gui
