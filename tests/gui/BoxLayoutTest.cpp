// The layout protocol, dirty rectangles and painting.

#include <gtest/gtest.h>

#include "BoxTestSupport.h"
#include "gui/OrderedMultiBox.h"

namespace gui {
namespace {

using test::countChanged;
using test::fillAll;
using test::makeLeaf;

// Root with a window and an opaque black background. The fixture outlives the test body, so tests
// that build a new box for each case detach it at the end of the pass and the next case starts
// with an empty root.
struct Layout : ::testing::Test {
    EventWindow window;
    test::TestRoot root{&window};
    void SetUp() override { root.setBackgroundColour(0xFF000000); }
};

TEST_F(Layout, SizePolicyDecidesSizeAndAlignment) {
    struct Case {
        int policy;
        std::int64_t allocated, content, align;
    };
    // The root offers 500 and the leaf prefers 120, which leaves 380. Policy 0 takes just the 120;
    // the others take all 500 and differ in the rest: 1 leaves it after the content, 2 puts all
    // 380 before it, 3 puts half, 190, and 4 stretches the content to 500.
    const Case cases[] = {
        {0, 120, 120, 0}, {1, 500, 120, 0}, {2, 500, 120, 380}, {3, 500, 120, 190}, {4, 500, 500, 0}};
    for (const Case& c : cases) {
        OverlayBox box;
        Box leaf;
        makeLeaf(leaf, 120, 10);
        box.addChild(&leaf);
        box.setSizePolicy(c.policy, 4);
        root.offer = Dim(500, 10);
        root.addChild(&box);
        root.layout(Dim(500, 100));
        EXPECT_EQ(box.getAllocatedSize().x(), c.allocated) << c.policy;
        EXPECT_EQ(box.getContentSize().x(), c.content) << c.policy;
        EXPECT_EQ(box.getAlignOffset().x(), c.align) << c.policy;
        EXPECT_EQ(leaf.getPosition().x(), c.align) << c.policy;
        root.removeChild(&box);
    }
}

// The getter is read with no layout in between, so a change must show at once. The minimum ranks
// over the explicit value, and that over content plus insets: 50 + 10 + 10 gives 70, an explicit
// 200 replaces that sum, padding included, and a minimum of 300 then wins.
TEST_F(Layout, PreferredSizeFromExplicitValueInsetsAndMinimum) {
    OverlayBox box;
    Box leaf;
    makeLeaf(leaf, 50, 10);
    box.addChild(&leaf);
    box.setPadding(10, 10, 0, 0);
    root.addChild(&box);
    EXPECT_EQ(box.getPreferredSize().x(), 70);
    box.setPreferredSize(0, 200);
    EXPECT_EQ(box.getPreferredSize().x(), 200);
    box.setMinSize(Dim(300, 0));
    EXPECT_EQ(box.getPreferredSize().x(), 300);
    // kNoValue withdraws the explicit width, so with the minimum back at 0 the content's 70
    // returns.
    box.setPreferredSize(0, kNoValue);
    box.setMinSize(Dim(0, 0));
    EXPECT_EQ(box.getPreferredSize().x(), 70);
}

TEST_F(Layout, HidingZeroesSizesAndRequestsTheParentOnce) {
    Box leaf;
    makeLeaf(leaf, 50, 10);
    root.addChild(&leaf);
    root.layout(Dim(100, 100));
    ASSERT_EQ(root.getUpdateLevel(), 0);
    leaf.hide();
    EXPECT_EQ(leaf.getMinSize(), Dim(0, 0));
    EXPECT_EQ(leaf.getPreferredSize(), Dim(0, 0));
    EXPECT_EQ(root.getUpdateLevel(), 3);
    // Brings the root's level back to 0, so that a level raised by the second hide would show.
    root.layout(Dim(100, 100));
    leaf.hide(); // already hidden: costs nothing
    EXPECT_EQ(root.getUpdateLevel(), 0);

    // markLayoutDirty without a flag on a box that fits asks for placing only.
    Box fitting;
    makeLeaf(fitting, 10, 10);
    root.addChild(&fitting);
    root.layout(Dim(100, 100));
    fitting.markLayoutDirty(false, false, false);
    EXPECT_EQ(fitting.getUpdateLevel(), 2);
    EXPECT_EQ(root.getUpdateLevel(), 1);
}

// Counts placements and then does the normal work, so a test can tell which rows a pass visited.
struct CountingRow : OrderedMultiBox {
    using OrderedMultiBox::OrderedMultiBox;
    int placements = 0;
    void layoutChildren(bool keep) override {
        ++placements;
        OrderedMultiBox::layoutChildren(keep);
    }
};

TEST_F(Layout, SecondPassWithNothingPendingDoesNothingAndOneChangeStaysOnItsPath) {
    CountingRow column(1), rowA(0), rowB(0);
    Box leaves[4];
    for (Box& l : leaves)
        makeLeaf(l, 25, 25);
    rowA.addChild(&leaves[0]);
    rowA.addChild(&leaves[1]);
    rowB.addChild(&leaves[2]);
    rowB.addChild(&leaves[3]);
    column.addChild(&rowA);
    column.addChild(&rowB);
    root.offer = Dim(100, 100);
    root.addChild(&column);
    root.layout(Dim(100, 100));
    // Rect takes x0, x1, y0, y1. The leaves prefer 25 but 100 x 100 is offered, so the last leaf
    // of the row and the last row of the column absorb the rest: 75 by 75 here.
    EXPECT_EQ(leaves[3].getVisibleRect(), Rect(25, 100, 25, 100));
    const int before[3] = {column.placements, rowA.placements, rowB.placements};

    root.layout(Dim(100, 100));
    EXPECT_EQ(column.placements, before[0]);
    EXPECT_EQ(rowA.placements, before[1]);
    EXPECT_EQ(rowB.placements, before[2]);

    leaves[0].setMinSize(Dim(30, 0)); // wider minimum, same preferred extent of rowB
    root.layout(Dim(100, 100));
    // The minimum of 30 beats the preferred 25, so rowA must place its leaves again. Its height
    // stays the same, so rowB keeps its rectangle and is skipped.
    EXPECT_EQ(rowA.placements, before[1] + 1);
    EXPECT_EQ(rowB.placements, before[2]);
    EXPECT_EQ(leaves[0].getSize().x(), 30);
}

TEST_F(Layout, EmptyInvalidationDoesNothing) {
    Box leaf;
    makeLeaf(leaf, 10, 10);
    root.addChild(&leaf);
    root.layout(Dim(100, 100));
    DrawBuffer buffer;
    buffer.allocate(Dim(100, 100));
    // Clears the dirt left by building the tree, which would otherwise hide the result of the
    // calls below.
    root.paint(buffer);
    // Zero width makes this empty although it is 10 high, and asking for level 3 must not change
    // that.
    leaf.invalidateRect(Rect(5, 5, 0, 10), 3);
    leaf.invalidateRect(Rect(), 3);
    EXPECT_EQ(leaf.getDirtyLevel(), 0);
    EXPECT_EQ(root.getDirtyLevel(), 0);
}

struct Painted : Box {
    int draws = 0;
    void drawContent(DrawBuffer&) override { ++draws; }
};

TEST_F(Layout, OpaqueChildLeavesParentAtLevelOneTranslucentOneRepaintsBeneath) {
    struct Case {
        float opacity;
        int parentDraws;
    };
    for (const Case c : {Case{1.0f, 0}, Case{0.5f, 1}}) {
        Painted parent;
        Box child;
        makeLeaf(parent, 100, 100);
        makeLeaf(child, 20, 20);
        child.setBackgroundOpacity(c.opacity);
        // The parent places its child itself: it is a plain box.
        root.addChild(&parent);
        parent.addChild(&child);
        root.layout(Dim(100, 100));
        child.setSize(Dim(20, 20));
        DrawBuffer buffer;
        buffer.allocate(Dim(100, 100));
        root.paint(buffer);
        // Drops the draws of the first full paint, so the count covers the colour change alone.
        parent.draws = 0;

        child.setBackgroundColour(0xFF00FF00);
        // An opaque child leaves the parent at level 1, which paints without drawing the parent's
        // own content. At 0.5 the parent shows through, so it goes to 3 and draws again. The dirty
        // rectangle is the child's 20 x 20 in both cases.
        EXPECT_EQ(parent.getDirtyLevel(), c.opacity == 1.0f ? 1 : 3) << c.opacity;
        EXPECT_EQ(parent.getDirtyRect(), Rect(0, 20, 0, 20));
        root.paint(buffer);
        EXPECT_EQ(parent.draws, c.parentDraws) << c.opacity;
        root.removeChild(&parent);
    }
}

TEST_F(Layout, TranslucentChildFoundWhenTheParentIsPainted) {
    Painted parent;
    Box child, other;
    makeLeaf(parent, 100, 100);
    makeLeaf(child, 20, 20);
    makeLeaf(other, 20, 20);
    child.setBackgroundOpacity(0.5f);
    root.addChild(&parent);
    parent.addChild(&child);
    parent.addChild(&other);
    root.layout(Dim(100, 100));
    child.setSize(Dim(20, 20));
    other.setSize(Dim(20, 20));
    other.setOffset(Loc(0, 0));
    DrawBuffer buffer;
    buffer.allocate(Dim(100, 100));
    root.paint(buffer);
    parent.draws = 0;
    // The opaque top child changes: its parent stays at level 1 until the
    // paint finds the translucent sibling beneath.
    other.setBackgroundColour(0xFF0000FF);
    EXPECT_EQ(parent.getDirtyLevel(), 1);
    root.paint(buffer);
    EXPECT_EQ(parent.draws, 1);
}

TEST_F(Layout, FadingBorderOnATransparentBoxDirtiesOnlyItsBands) {
    Box faded;
    faded.setBackgroundOpacity(0.0f);
    faded.setBorderWidths(5, 5, 5, 5);
    faded.setFadingBorder();
    faded.setPreferredSize(0, 50);
    faded.setPreferredSize(1, 50);
    root.addChild(&faded);
    root.layout(Dim(100, 100));
    DrawBuffer buffer;
    buffer.allocate(Dim(100, 100));
    root.paint(buffer);
    faded.addDirtyRect(Rect(10, 20, 0, 50), 3); // crosses the top and bottom bands only
    // The box is 50 x 50 with bands 5 wide. The rectangle meets them at y 0 to 5 and 45 to 50, and
    // the bounds of these two pieces span 0 to 50 again.
    EXPECT_EQ(faded.getDirtyRect(), Rect(10, 20, 0, 50));
    faded.paint(buffer);
    faded.addDirtyRect(Rect(10, 20, 10, 20), 3); // inside: no band
    EXPECT_TRUE(faded.getDirtyRect().isEmpty());
    EXPECT_EQ(faded.getDirtyLevel(), 0);
}

TEST_F(Layout, AFrameTouchesOnlyTheDirtyRectangle) {
    OrderedMultiBox column(1), row1(0), row2(0);
    Box leaves[4];
    for (Box& l : leaves)
        makeLeaf(l, 25, 25, 0xFF404040);
    row1.addChild(&leaves[0]);
    row1.addChild(&leaves[1]);
    row2.addChild(&leaves[2]);
    row2.addChild(&leaves[3]);
    column.addChild(&row1);
    column.addChild(&row2);
    root.offer = Dim(50, 50);
    root.addChild(&column);
    root.layout(Dim(100, 100));
    DrawBuffer buffer;
    buffer.allocate(Dim(100, 100));
    root.paint(buffer);
    // Pixels are indexed y * width + x. The leaves fill 50 x 50, so (99, 99) shows the root and
    // (30, 30) lies in leaves[3].
    EXPECT_EQ(buffer.pixelData()[99 * 100 + 99], 0xFF000000u);
    EXPECT_EQ(buffer.pixelData()[30 * 100 + 30], 0xFF404040u);

    constexpr std::uint32_t sentinel = 0x12345678;
    // Replaces the picture with a value that no box here uses, so the pixels written by the next
    // paint stand out.
    fillAll(buffer, sentinel);
    leaves[3].setBackgroundColour(0xFFFF0000);
    std::vector<Rect> screen;
    root.queueScreenRects([&](const Rect& r) { screen.push_back(r); });
    // One rectangle is expected, not one for each box between leaf and root. Collecting it must
    // leave the dirt in place, as the paint below still has to redraw it.
    EXPECT_EQ(screen, std::vector<Rect>{Rect(25, 50, 25, 50)});
    root.paint(buffer);
    Rect touched;
    EXPECT_EQ(countChanged(buffer, sentinel, &touched), 25 * 25);
    EXPECT_EQ(touched, Rect(25, 50, 25, 50));
    EXPECT_EQ(buffer.pixelData()[30 * 100 + 30], 0xFFFF0000u);

    // Nothing pending: the next frame touches nothing.
    fillAll(buffer, sentinel);
    root.layout(Dim(100, 100));
    root.paint(buffer);
    EXPECT_EQ(countChanged(buffer, sentinel), 0);
}

} // namespace
} // namespace gui
