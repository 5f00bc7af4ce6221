// The slider track: the parameter moves with presses, drags, wheel and arrow
// keys only while the track is enabled and armed; the handle follows the
// parameter; availability and hover reach the parts.

#include <gtest/gtest.h>

#include "BoxTestSupport.h"
#include "app/Model.h"
#include "gui/ParamSplitBox.h"
#include "params/PInt.h"
#include "params/ParSet.h"
#include "params/ParamTypes.h"

namespace gui {
namespace {

using test::makeLeaf;
using test::pointerAt;

// Keeps every hover report in order, so a test can look at the latest one.
struct HoverLog : TrackOwner {
    std::vector<bool> calls;
    void setHovered(bool h) override { calls.push_back(h); }
};

// A 0 .. 100 integer on a track 220 wide whose handle is 20: free length 200.
struct Track : ::testing::Test {
    // The order of the members matters: the set takes the model's address and the root the
    // window's. The track comes last, so it is the first to be destroyed, before the parts and the
    // owner it points to.
    Model model;
    ParSet set{nullptr, &model, ParSet::TreeBuilder{}};
    PInt* value = nullptr;
    int counter = 0;
    EventWindow window;
    test::TestRoot root{&window};
    Box first, second;
    HoverLog owner;
    std::unique_ptr<ParamSplitBox> track;

    void SetUp() override {
        model.paramSet = &set;
        value = new PInt(&model, set.textBuffer(), 900, TYPE_INT, 0, 100, 100, 0, {}, {1, "S"},
                         {1, "K"}, {"V|%lld"});
        set.registerParam(value, counter);
        // Scrolling, input state and the armed slider live outside the fixture and would carry
        // over from one test to the next, so each test starts by clearing them.
        interruptScrolling(0);
        inputState() = InputState{};
        armedSlider() = nullptr;
        root.setBackgroundColour(0xFF000000);
        makeLeaf(first, 10, 10, 0xFF101010);
        makeLeaf(second, 10, 10, 0xFF202020);
        // A minimum width of 0 lets either part shrink to nothing; otherwise the handle could not
        // reach the ends of the track.
        first.setMinSize(Dim(0, 10));
        second.setMinSize(Dim(0, 10));
        track = std::make_unique<ParamSplitBox>(nullptr, 0, value, &owner);
        track->setSpacing(20);
        track->addPart(&first);
        track->addPart(&second);
        // 220 less the handle's 20 leaves 200 pixels for 100 values, so one value is two pixels.
        root.offer = Dim(220, 10);
        root.addChild(track.get());
        root.layout(Dim(1000, 1000));
    }
    void TearDown() override {
        // The track is detached before it is destroyed, so the root does not keep a pointer to it.
        // The model's pointer is cleared as well, because the set is destroyed before the model.
        root.removeChild(track.get());
        track.reset();
        model.paramSet = nullptr;
    }
    void hoverAt(std::int64_t x) {
        pointerAt(x, 5);
        window.deliver(root, EventKind::PointerMove);
    }
    void press(std::int64_t x) {
        // The move comes first so that the track is already under the pointer when the press
        // arrives.
        hoverAt(x);
        window.deliver(root, EventKind::LeftPress);
    }
};

TEST_F(Track, ATrackClickMovesTheParameterAndTheHandleFollows) {
    press(110); // the handle's centre under the pointer: half way
    EXPECT_EQ(value->getValue(5), 50);
    EXPECT_FLOAT_EQ(track->getRatio(), 0.5f);
    EXPECT_EQ(first.getSize().x(), 100);
    pointerAt(150, 5);
    // 40 / 200 adds 0.2 to the ratio, which takes the value from 50 to 70 and the first part from
    // 100 to 140.
    window.deliver(root, EventKind::LeftDrag); // 40 of 200 more
    EXPECT_EQ(value->getValue(5), 70);
    EXPECT_EQ(first.getSize().x(), 140);
    window.deliver(root, EventKind::LeftRelease);
    EXPECT_FALSE(track->getDragOrigin().isValid());
    EXPECT_EQ(owner.calls.back(), true);
    hoverAt(500);
    EXPECT_EQ(owner.calls.back(), false);
}

TEST_F(Track, ArrowKeysStepOnlyTheArmedEnabledTrack) {
    value->setValue(50);
    // Setting the parameter directly does not go through the track, so the track is told to read
    // the new value.
    track->syncFromParam();
    window.deliver(root, EventKind::Right); // not under the pointer: nothing
    EXPECT_EQ(value->getValue(5), 50);

    hoverAt(10);
    struct Case {
        int kind;
        long long expected;
    } cases[] = {{EventKind::Right, 51}, {EventKind::Left, 50}, {EventKind::Down, 60}, {EventKind::Up, 50}};
    // The steps build on each other: 50, 51, 50, 60, 50. Left and Right move by 1, Up and Down by
    // 10, and Down is the direction that raises the value.
    for (const Case& c : cases) {
        EXPECT_TRUE(window.deliver(root, c.kind)) << c.kind;
        EXPECT_EQ(value->getValue(5), c.expected) << c.kind;
    }
    // Nothing was pressed in this test: hovering and the arrow keys were enough to arm the track.
    EXPECT_EQ(armedSlider(), track.get());
    EXPECT_FLOAT_EQ(track->getRatio(), 0.5f);

    track->setEnabled(false);
    EXPECT_FALSE(first.isEnabled());
    EXPECT_FALSE(window.deliver(root, EventKind::Right));
    // On an enabled track this press would set (200 - 10) / 200, a value of 95.
    press(200);
    EXPECT_EQ(value->getValue(5), 50);
    EXPECT_EQ(armedSlider(), track.get()); // a disabled track leaves it alone
}

TEST_F(Track, WheelStepsAreOneStepEachAndStopAtTheEnd) {
    hoverAt(10);
    // At 10 the pointer is on the handle's centre with the track at its start, so the press does
    // not change the value.
    window.deliver(root, EventKind::LeftPress); // arms it
    window.deliver(root, EventKind::LeftRelease);
    value->setValue(98); // as a preset load would: the next step is still one step
    track->syncFromParam();
    for (long long expected : {99, 100, 100}) {
        interruptScrolling(0);
        window.deliverWheel(root, 0.0f, 1.0f, false);
        EXPECT_EQ(value->getValue(5), expected);
    }
    EXPECT_FLOAT_EQ(track->getRatio(), 1.0f);
    // The step refused at 100 leaves no pending ratio behind.
    EXPECT_EQ(track->getPendingRatio(), 0.0f);
}

TEST_F(Track, ARightPressDuringADragSwitchesToTheFineDrag) {
    EXPECT_FALSE(window.deliver(root, EventKind::RightPress)); // no drag yet
    press(10);
    ASSERT_TRUE(track->getDragOrigin().isValid());
    EXPECT_TRUE(window.deliver(root, EventKind::RightPress));
    EXPECT_TRUE(inputState().cursorHidden);
    EXPECT_TRUE((first.getStyleFlags() & StyleFlag::FineDrag) != 0);
    EXPECT_TRUE((second.getStyleFlags() & StyleFlag::FineDrag) != 0);
    // Releasing the left button ends the fine drag too: the cursor comes back and the parts lose
    // their flag, without any release of the right button.
    window.deliver(root, EventKind::LeftRelease);
    EXPECT_FALSE(inputState().cursorHidden);
    EXPECT_EQ(first.getStyleFlags() & StyleFlag::FineDrag, 0u);
}

TEST_F(Track, AnUnavailableParameterMarksTheTrackAndItsParts) {
    // The field is a plain flag that notifies nobody; refreshState() carries it to the track and
    // its parts, in both directions.
    value->available = false;
    track->refreshState();
    // The casts give the list's elements one common type, which the loop over a braced list needs.
    for (const Box* b : {static_cast<const Box*>(track.get()), static_cast<const Box*>(&first),
                         static_cast<const Box*>(&second)})
        EXPECT_TRUE((b->getStyleFlags() & StyleFlag::Unavailable) != 0);
    value->available = true;
    track->refreshState();
    EXPECT_EQ(first.getStyleFlags() & StyleFlag::Unavailable, 0u);
}

} // namespace
} // namespace gui
