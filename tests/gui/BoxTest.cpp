// The box tree: geometry, hiding and colours.

#include <gtest/gtest.h>

#include "BoxTestSupport.h"
#include "gui/Box.h"

namespace gui {
namespace {

using test::makeLeaf;

/// A container that prefers a fixed content size and lays its children at
/// their offsets in their preferred sizes.
struct Holder : Box {
    Dim pref{0, 0};
    int placements = 0;
    Dim getChildrenPreferredSize() override { return pref; }
    Dim getChildrenMinSize() override { return Dim(0, 0); }
    // Children get their own preferred size, not the Holder's: a 20 x 20 child of a 40 x 40 Holder
    // stays 20 x 20.
    void layoutChildren(bool) override {
        ++placements;
        for (Box* c : childBoxes())
            layoutHelper(c, c->getPreferredSize());
    }
};

struct Tree : ::testing::Test {
    EventWindow window;
    test::TestRoot root{&window};
    void SetUp() override {
        root.setBackgroundColour(0xFF000000);
        // Gives the root its 100 x 100 before a test adds boxes; FloatingBoxStaysInsideItsParent
        // runs no layout of its own and measures against this size.
        root.layout(Dim(100, 100));
    }
};

TEST(BoxRoot, RootSitsAtTheOriginWhateverItsOffset) {
    RootBox root;
    root.setOffset(Loc(40, 30));
    root.layout(Dim(50, 20));
    EXPECT_EQ(root.getPosition(), Loc(0, 0));
    EXPECT_EQ(root.getVisibleRect(), Rect(0, 50, 0, 20));
}

TEST_F(Tree, FloatingBoxStaysInsideItsParent) {
    struct Case {
        std::int64_t offset, width, x0, x1;
    };
    // The parent is 100 wide. 80 + 30 would end at 110, so the box moves back to 70; -10 moves up
    // to 0; a width of 150 cannot fit and shows as 0 to 100; 30 at offset 20 fits and keeps its
    // place.
    const Case cases[] = {{80, 30, 70, 100}, {-10, 30, 0, 30}, {0, 150, 0, 100}, {20, 30, 20, 50}};
    for (const Case& c : cases) {
        Box b;
        b.setFloating(true);
        root.addChild(&b);
        b.setSize(Dim(c.width, 10));
        b.setOffset(Loc(c.offset, 0));
        EXPECT_EQ(b.getVisibleRect().x0(), c.x0) << c.offset << " " << c.width;
        EXPECT_EQ(b.getVisibleRect().x1(), c.x1) << c.offset << " " << c.width;
        root.removeChild(&b);
    }
}

TEST_F(Tree, ChildOfHiddenParentGetsItsRectanglesWhenShown) {
    Holder parent;
    parent.pref = Dim(40, 40);
    Box child;
    makeLeaf(child, 20, 20);
    // The parent is hidden before it is attached and the child joins it in that state, so the
    // child has no rectangle to fall back on. The child itself is never hidden: its state comes
    // from the parent.
    parent.hide();
    root.addChild(&parent);
    parent.addChild(&child);
    root.layout(Dim(100, 100));
    EXPECT_TRUE(child.isEffectivelyHidden());
    EXPECT_TRUE(child.getVisibleRect().isEmpty());

    parent.unhide();
    root.layout(Dim(100, 100));
    EXPECT_FALSE(child.isEffectivelyHidden());
    EXPECT_EQ(child.getVisibleRect(), Rect(0, 20, 0, 20));
}

TEST_F(Tree, EffectiveColoursCompositeOverTheParent) {
    Box parent, child;
    root.addChild(&parent);
    parent.addChild(&child);
    parent.setBackgroundColour(0xFFFF0000);
    child.setBackgroundColour(0x800000FF);
    child.setBackgroundOpacity(0.5f);
    // The effective alpha follows the opacity, 0.5 of 255 cut to 127, not the colour's own 0x80,
    // which is 128. That alpha goes into the blend over the parent instead, which the low 24 bits
    // check.
    EXPECT_EQ(child.getEffectiveBackground() >> 24, 127u);
    EXPECT_EQ(parent.getEffectiveBackground() >> 24, 255u);
    EXPECT_EQ(child.getEffectiveBackground() & 0xFFFFFF, blendOver(0xFFFF0000, 0x800000FF) & 0xFFFFFF);

    // The parent's new colour reaches the child without repainting it.
    root.layout(Dim(100, 100));
    parent.setSize(Dim(10, 10));
    child.setSize(Dim(10, 10));
    DrawBuffer buffer;
    buffer.allocate(Dim(100, 100));
    root.paint(buffer);
    parent.setBackgroundColour(0xFF00FF00);
    EXPECT_EQ(child.getEffectiveBackground() & 0xFFFFFF, blendOver(0xFF00FF00, 0x800000FF) & 0xFFFFFF);
    EXPECT_EQ(child.getDirtyLevel(), 0);
    EXPECT_EQ(parent.getDirtyLevel(), 3);
}

TEST_F(Tree, BorderColourWithoutBorderInvalidatesNothing) {
    Box b;
    makeLeaf(b, 10, 10);
    root.addChild(&b);
    root.layout(Dim(100, 100));
    DrawBuffer buffer;
    buffer.allocate(Dim(100, 100));
    root.paint(buffer);
    const ARGB before = b.getEffectiveBorder();
    b.setBorderColour(0xFF00FF00);
    // The new colour still takes effect; without a border width there is just nothing to repaint.
    EXPECT_NE(b.getEffectiveBorder(), before);
    EXPECT_EQ(b.getDirtyLevel(), 0);
    EXPECT_EQ(root.getDirtyLevel(), 0);
}

TEST(BoxHiding, SetShownStacksOnlyWhenAsked) {
    struct Case {
        bool stack;
        int showsNeeded;
    };
    for (const Case c : {Case{false, 1}, Case{true, 2}}) {
        Box b;
        b.setShown(false, c.stack);
        b.setShown(false, c.stack);
        for (int i = 0; i < c.showsNeeded; ++i) {
            // Checked before each show, so a show that clears too much is caught: two stacked
            // hides must survive the first show, while two unstacked ones count as one.
            EXPECT_GT(b.hides(), 0u);
            b.setShown(true, c.stack);
        }
        EXPECT_EQ(b.hides(), 0u) << c.stack;
    }
}

TEST_F(Tree, BoxThatDrawsNothingAndHasNoChildHidesItself) {
    Box b;
    b.setBackgroundOpacity(0.0f);
    root.addChild(&b);
    // No hide was called: zero opacity with no border and no child is enough, and raising the
    // opacity undoes it.
    EXPECT_TRUE(b.isHidden());
    EXPECT_EQ(b.getPreferredSize(), Dim(0, 0));
    b.setBackgroundOpacity(0.5f);
    EXPECT_FALSE(b.isHidden());
    EXPECT_EQ(root.getUpdateLevel(), 3);
}

TEST_F(Tree, SetVisibleHidesAndShowsThroughOneHide) {
    Box b;
    makeLeaf(b, 10, 10);
    root.addChild(&b);
    b.setVisible(false);
    b.setVisible(false);
    EXPECT_TRUE(b.isHidden());
    // The second call adds no hide, so a single setVisible(true) is enough to show the box again.
    EXPECT_EQ(b.hides(), 1u);
    b.setVisible(true);
    EXPECT_FALSE(b.isHidden());
}

TEST_F(Tree, AttachInOrderKeepsBoxesThatAreInPlace) {
    Box a, b, c;
    const std::vector<Box*> order{&a, &b, &c};
    for (Box* x : order)
        Box::attachInOrder(x, &root, &order);
    ASSERT_EQ(root.childBoxes(), order);
    Box::attachInOrder(&a, &root, &order); // already before b and c
    EXPECT_EQ(root.childBoxes(), order);
    Box::attachInOrder(&a, &root, nullptr); // no order: moved to the end
    EXPECT_EQ(root.childBoxes(), (std::vector<Box*>{&b, &c, &a}));
    // A null parent leaves the box where it was, rather than detaching it.
    Box::attachInOrder(&a, nullptr, nullptr);
    EXPECT_EQ(a.parentBox(), &root);
    EXPECT_FALSE(root.removeChild(&root));
}

} // namespace
} // namespace gui
