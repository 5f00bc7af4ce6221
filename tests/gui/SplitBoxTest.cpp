// Split boxes: panes with a divider held in pixels, and tracks whose handle
// is held as a ratio.

#include <gtest/gtest.h>

#include "BoxTestSupport.h"
#include "gui/DPI.h"
#include "gui/SplitBox.h"

namespace gui {
namespace {

using test::makeLeaf;
using test::pointerAt;

struct Splits : ::testing::Test {
    EventWindow window;
    test::TestRoot root{&window};
    Box first, second;

    void SetUp() override {
        root.setBackgroundColour(0xFF000000);
        interruptScrolling(0);
        inputState() = InputState{};
        // The armed slider is shared between tests too, and one left over could point to a box
        // that no longer exists.
        armedSlider() = nullptr;
    }
    // Attaches the box only the first time, so a test can lay out the same box again with another
    // offer.
    void layIn(Box& box, Dim offer) {
        root.offer = offer;
        if (box.parentBox() == nullptr)
            root.addChild(&box);
        root.requestUpdate(2); // the new offer
        root.layout(Dim(1000, 1000));
    }
    // Press at x, drag to each of `to`, release.
    void drag(std::int64_t x, std::initializer_list<std::int64_t> to) {
        // With an empty list this is a plain click. The height of 5 is the middle of boxes 10
        // high.
        pointerAt(x, 5);
        window.deliver(root, EventKind::PointerMove);
        window.deliver(root, EventKind::LeftPress);
        for (std::int64_t t : to) {
            pointerAt(t, 5);
            window.deliver(root, EventKind::LeftDrag);
        }
        window.deliver(root, EventKind::LeftRelease);
    }
};

TEST_F(Splits, SplitBoxTakesTwoPartsAndOneVisiblePaneFillsIt) {
    AbsoluteSplitBox split(nullptr, 0);
    Box third;
    makeLeaf(first, 50, 10);
    makeLeaf(second, 50, 10);
    EXPECT_TRUE(split.addPart(&first));
    split.addChild(&second);
    EXPECT_FALSE(split.addPart(&third));
    // addChild has no result to check, so the refusal shows only in the count of two and in the
    // third box having no parent.
    split.addChild(&third);
    EXPECT_EQ(split.childBoxes().size(), 2u);
    EXPECT_EQ(third.parentBox(), nullptr);

    // A hidden pane takes no share and no divider space, which leaves the whole 300 to the other.
    second.hide();
    layIn(split, Dim(300, 10));
    EXPECT_EQ(first.getSize().x(), 300);
}

TEST_F(Splits, PaneFollowsGrowthUntilTheOperatorDragsIt) {
    AbsoluteSplitBox split(nullptr, 0);
    split.setDistribution(Distribution::FirstStretches); // the first pane is sized
    split.setSpacing(4);
    makeLeaf(first, 150, 10);
    first.setMinSize(Dim(50, 10));
    makeLeaf(second, 50, 10);
    second.setMinSize(Dim(50, 10));
    split.addPart(&first);
    split.addPart(&second);
    layIn(split, Dim(200, 10));
    // The offer of 200 less the divider's 4 and the second pane's minimum of 50 leaves 146, just
    // short of the preferred 150.
    EXPECT_EQ(first.getSize().x(), 146);
    layIn(split, Dim(300, 10));
    EXPECT_EQ(first.getSize().x(), 150); // up to its preferred extent
    EXPECT_EQ(second.getSize().x(), 146);
    EXPECT_EQ(split.getHandleRect(), Rect(150, 154, 0, 10));

    drag(152, {102}); // the divider 50 to the left
    EXPECT_EQ(first.getSize().x(), 100);
    layIn(split, Dim(400, 10));
    // The dragged width of 100 has taken the place of the preferred 150, so the second pane gets
    // all the rest: 400 - 4 - 100 = 296.
    EXPECT_EQ(first.getSize().x(), 100); // growth now goes to the other pane
    EXPECT_EQ(second.getSize().x(), 296);
}

TEST_F(Splits, OvershootPastAMinimumIsUsedUpFirstOnTheWayBack) {
    AbsoluteSplitBox split(nullptr, 0);
    split.setDistribution(Distribution::FirstStretches);
    split.setSpacing(4);
    makeLeaf(first, 50, 10);
    first.setMinSize(Dim(50, 10));
    makeLeaf(second, 50, 10);
    second.setMinSize(Dim(50, 10));
    split.addPart(&first);
    split.addPart(&second);
    layIn(split, Dim(204, 10)); // free length 100, the divider at 50
    ASSERT_EQ(first.getSize().x(), 50);
    pointerAt(52, 5);
    window.deliver(root, EventKind::PointerMove);
    window.deliver(root, EventKind::LeftPress);
    // The pane's width follows the total pointer travel from the press at 52. At 232 it would be
    // 230 and at 162 still 160, both held at 150 by the second pane's minimum. Only at 142 does it
    // come to 140, so the divider moves again.
    for (const auto& [x, width] : {std::pair{232, 150}, std::pair{162, 150}, std::pair{142, 140}}) {
        pointerAt(x, 5);
        window.deliver(root, EventKind::LeftDrag);
        EXPECT_EQ(first.getSize().x(), width) << x;
    }
    window.deliver(root, EventKind::LeftRelease);
    // The release has to clear the drag origin, or later pointer moves could still count as part
    // of this drag.
    EXPECT_FALSE(split.getDragOrigin().isValid());
}

TEST_F(Splits, TheMetricsGrabMarginWidensTheDivider) {
    DPI dpi; // grab margin 7 at the default scale
    VisualController node;
    node.initRoot(&dpi, nullptr, nullptr);
    AbsoluteSplitBox split(&node, 0);
    split.applyMetrics();
    split.setDistribution(Distribution::FirstStretches);
    split.setSpacing(4);
    makeLeaf(first, 100, 10);
    makeLeaf(second, 100, 10);
    split.addPart(&first);
    split.addPart(&second);
    layIn(split, Dim(204, 10)); // the divider from 100 to 104
    ASSERT_EQ(split.getHandleRect(), Rect(100, 104, 0, 10));
    // The margin of 7 widens 100..104 to 93..111, with the far end excluded: 93 and 110 grab, 92
    // and 111 miss.
    for (const auto& [x, grabs] : {std::pair{93, true}, std::pair{110, true}, std::pair{92, false},
                                   std::pair{111, false}}) {
        pointerAt(x, 5);
        window.deliver(root, EventKind::PointerMove);
        EXPECT_EQ(window.deliver(root, EventKind::LeftPress), grabs) << x;
        // Released after a miss as well, so that no press carries over into the next case.
        window.deliver(root, EventKind::LeftRelease);
    }
}

struct TrackFixture : Splits {
    // Being a member of the derived fixture, the track is destroyed before the root and the two
    // parts in the base.
    ScrollableSplitBox track{nullptr, 0, false, false};
    void SetUp() override {
        // Overriding SetUp replaces the base version, so it is called explicitly, and first, to
        // clear the shared state before anything is laid out.
        Splits::SetUp();
        first.setBackgroundColour(0xFF101010);
        second.setBackgroundColour(0xFF202020);
        track.setSpacing(20); // the handle
        track.addPart(&first);
        track.addPart(&second);
        layIn(track, Dim(220, 10)); // free length 200
    }
};

TEST_F(TrackFixture, ClickOnTheTrackCentresTheHandleDragOnItDoesNotJump) {
    struct Case {
        std::int64_t x;
        float ratio;
    };
    // Handle centre at x needs ratio (x - 10) / 200, clamped.
    for (const Case c : {Case{110, 0.5f}, Case{60, 0.25f}, Case{215, 1.0f}, Case{2, 0.0f}}) {
        drag(c.x, {});
        EXPECT_FLOAT_EQ(track.getRatio(), c.ratio) << c.x;
    }
    drag(110, {});
    ASSERT_EQ(first.getSize().x(), 100);
    // The handle now covers 100 to 120, so a press at 105 takes hold of it off-centre and must not
    // centre it there.
    drag(105, {}); // on the handle: no jump
    EXPECT_FLOAT_EQ(track.getRatio(), 0.5f);
    // The travel counts from the press point: 20 / 200 adds 0.1 to the ratio.
    drag(105, {125}); // dragged 20 pixels of 200
    EXPECT_FLOAT_EQ(track.getRatio(), 0.6f);
}

TEST_F(TrackFixture, WheelStepsByTheHandleShareAndStopsAtTheEnds) {
    pointerAt(50, 5);
    window.deliver(root, EventKind::PointerMove);
    // One unit moves by 0.2 x handle share (20 / 220).
    window.deliverWheel(root, 0.0f, -1.0f, false);
    // Two units are sent but the ratio moves by one step, about 0.018, as the vertical unit leaves
    // this horizontal track alone.
    window.deliverWheel(root, -1.0f, 0.0f, false);
    EXPECT_NEAR(track.getRatio(), 0.2f * 20.0f / 220.0f, 1e-6);
    track.setRatio(1.0f);
    window.deliverWheel(root, -1.0f, 0.0f, false);
    EXPECT_FLOAT_EQ(track.getRatio(), 1.0f);
    // Wheel travel beyond the end must not be stored, or turning back would first have to use it
    // up.
    EXPECT_EQ(track.getPendingRatio(), 0.0f);
    EXPECT_EQ(track.getDragAccum(), 0);
}

TEST_F(TrackFixture, WheelGestureStaysWithTheTrackThatTookIt) {
    ScrollableSplitBox other(nullptr, 0, false, false);
    Box a, b;
    makeLeaf(a, 10, 10);
    makeLeaf(b, 10, 10);
    other.setSpacing(20);
    other.addPart(&a);
    other.addPart(&b);
    other.setOffset(Loc(0, 20));
    root.addChild(&other);
    root.layout(Dim(1000, 1000));
    // Set again after the layout, so the second track lies below the first whatever position the
    // layout gave it.
    other.setOffset(Loc(0, 20));

    pointerAt(50, 5);
    window.deliver(root, EventKind::PointerMove);
    window.deliverWheel(root, -1.0f, 0.0f, false);
    // This local hides the fixture's box of the same name. A ratio above zero shows that the first
    // track has taken the gesture.
    const float first = track.getRatio();
    EXPECT_GT(first, 0.0f);
    pointerAt(50, 25); // over the other track, within the gesture's circle
    window.deliver(root, EventKind::PointerMove);
    // Unlike the call with 0 further down, this one leaves the gesture with the first track, so
    // the wheel over the second is refused.
    interruptScrolling(1);
    EXPECT_FALSE(window.deliverWheel(root, -1.0f, 0.0f, false));
    EXPECT_EQ(other.getRatio(), 0.0f);
    interruptScrolling(0); // a key or button ends the gesture
    EXPECT_TRUE(window.deliverWheel(root, -1.0f, 0.0f, false));
    EXPECT_GT(other.getRatio(), 0.0f);
}

} // namespace
} // namespace gui
