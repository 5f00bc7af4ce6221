// The scroll box: which bars it shows, the handle's share, wheel scrolling,
// scrolling a box into view, edge fades and keeping the offset on relayout.

#include <gtest/gtest.h>

#include "BoxTestSupport.h"
#include "gui/DPI.h"
#include "gui/OrderedMultiBox.h"
#include "gui/Palette.h"
#include "gui/ScrollableBox.h"

namespace gui {
namespace {

using test::pointerAt;

// Bars are 10 thick at the default metrics.
struct Scrolling : ::testing::Test {
    EventWindow window;
    test::TestRoot root{&window};
    DPI dpi;
    VisualController node;
    Box content;
    // Declared after the window, root, node and content, so it is destroyed before them.
    std::unique_ptr<ScrollableBox> scroll;

    // The scroll gesture and the input state live outside the fixture, so they are reset here;
    // otherwise a pointer position or wheel gesture from an earlier test would carry over into the
    // next.
    void SetUp() override {
        interruptScrolling(0);
        inputState() = InputState{};
        node.initRoot(&dpi, &getPalette(), nullptr);
        root.setBackgroundColour(0xFF000000);
        content.setBackgroundColour(0xFF404040);
    }
    // Wraps the content in a new scroll box and enables only the axes asked for. Call layIn
    // afterwards, as bars and offsets are settled by a layout.
    void make(Dim contentMin, bool x, bool y, bool measure = false) {
        content.setMinSize(contentMin);
        scroll = std::make_unique<ScrollableBox>(&node, &content, measure);
        scroll->applyMetrics();
        scroll->applyColours();
        if (x)
            scroll->enableScrolling(0, 0);
        if (y)
            scroll->enableScrolling(1, 0);
        root.addChild(scroll.get());
    }
    // The box gets its size from the root's offer, not from the 1000 by 1000 passed to layout. The
    // update request makes the changed offer count.
    void layIn(Dim box) {
        root.offer = box;
        root.requestUpdate(2);
        root.layout(Dim(1000, 1000));
    }
};

TEST_F(Scrolling, BarsAppearOnlyWhereTheContentOverflows) {
    // A bar takes 10 from the other axis, so one bar can bring on the second. With 150x95 the
    // horizontal bar leaves 90 of the height, which is short of 95, and the vertical bar follows.
    struct Case {
        Dim content;
        bool horizontal, vertical;
    } cases[] = {
        {Dim(100, 100), false, false},
        {Dim(150, 50), true, false},
        {Dim(50, 150), false, true},
        {Dim(95, 150), true, true}, // fits in width until the vertical bar takes 10
        {Dim(150, 95), true, true},
    };
    for (const Case& c : cases) {
        make(c.content, true, true);
        layIn(Dim(100, 100));
        EXPECT_EQ(scroll->isBarShown(0), c.horizontal) << c.content.x() << "x" << c.content.y();
        EXPECT_EQ(scroll->isBarShown(1), c.vertical) << c.content.x() << "x" << c.content.y();
        EXPECT_EQ(scroll->bar(0).isHidden(), !c.horizontal);
        EXPECT_EQ(scroll->bar(1).isHidden(), !c.vertical);
        EXPECT_EQ(scroll->cornerBox().isHidden(), !(c.horizontal && c.vertical));
        // Taken out of the root before it is destroyed, so the next case starts with an empty
        // root.
        root.removeChild(scroll.get());
        scroll.reset();
    }
}

TEST_F(Scrolling, TheMinimumKeepsTwoBarThicknessesAndIsTakenOnlyBelowItOnBothAxes) {
    content.setMinSize(Dim(50, 300));
    scroll = std::make_unique<ScrollableBox>(&node, &content, false);
    scroll->applyMetrics();
    scroll->enableScrolling(1, -1); // the smallest allowed
    root.addChild(scroll.get());
    layIn(Dim(100, 200));
    // Two bars of 10 give 20, which replaces the content's 300 in the box's own minimum because
    // the rest can be reached by scrolling.
    EXPECT_EQ(scroll->getMinVisible(1), 20);
    EXPECT_EQ(scroll->getMinSize(), Dim(60, 20)); // the vertical bar's 10 beside the content
    struct Case {
        Dim offer, allocated;
    } cases[] = {
        {Dim(30, 100), Dim(30, 100)}, // above the minimum on one axis: as asked
        {Dim(30, 10), Dim(60, 20)},   // below it on both: the minimum
    };
    for (const Case& c : cases) {
        layIn(c.offer);
        EXPECT_EQ(scroll->getAllocatedSize(), c.allocated) << c.offer.x() << "x" << c.offer.y();
    }
}

TEST_F(Scrolling, OverflowingContentKeepsItsHeightAndShowsTheViewport) {
    make(Dim(50, 300), false, true);
    layIn(Dim(100, 200));
    ASSERT_TRUE(scroll->isBarShown(1));
    // The allocated size keeps the full 300, while the plain size is cut to the 200 that show.
    // Both are 90 wide, as the bar takes 10 of the 100.
    EXPECT_EQ(content.getAllocatedSize(), Dim(90, 300));
    EXPECT_EQ(content.getSize(), Dim(90, 200));
    Scrollbar& bar = scroll->bar(1);
    // The share is the visible length over the whole, 200 / 300. On the track that makes 133.3
    // pixels, cut to 133.
    EXPECT_FLOAT_EQ(bar.getHandleFraction(), 2.0f / 3.0f);
    EXPECT_EQ(bar.getSpacing().y(), 133); // two thirds of the 200-pixel track
    EXPECT_EQ(bar.getOffset(), Loc(90, 0));
    EXPECT_EQ(bar.getSize(), Dim(10, 200));
}

TEST_F(Scrolling, OneWheelUnitScrollsByAFifthOfTheVisibleShare) {
    make(Dim(50, 1000), false, true);
    layIn(Dim(100, 200));
    pointerAt(40, 100); // over the content
    window.deliver(root, EventKind::PointerMove);
    EXPECT_TRUE(window.deliverWheel(root, 0.0f, -1.0f, false));
    // The visible share is 200 / 1000 = 0.2, and a fifth of it is 0.04. Of the 800 hidden pixels
    // that is 32, which the box's offset and the content's own offsets must all show.
    EXPECT_FLOAT_EQ(scroll->bar(1).getRatio(), 0.04f);
    EXPECT_EQ(scroll->getScrollOffset(1), -32);
    EXPECT_EQ(content.getAlignOffset().y(), -32);
    EXPECT_EQ(content.getContentOrigin().y(), -32);
}

TEST_F(Scrolling, DraggingTheHandleScrollsTheContent) {
    make(Dim(50, 1000), false, true);
    layIn(Dim(100, 200)); // handle 40 of the 200-pixel track: 160 to travel
    // The bar spans x 90 to 100 and y 20 is the middle of the handle. Going on to y 100 covers 80
    // of the 160 pixels, so the ratio is 0.5 and the offset 400 of 800.
    pointerAt(95, 20);
    window.deliver(root, EventKind::PointerMove);
    ASSERT_TRUE(window.deliver(root, EventKind::LeftPress));
    pointerAt(95, 100);
    window.deliver(root, EventKind::LeftDrag);
    window.deliver(root, EventKind::LeftRelease);
    EXPECT_FLOAT_EQ(scroll->bar(1).getRatio(), 0.5f);
    EXPECT_EQ(scroll->getScrollOffset(1), -400);
}

TEST_F(Scrolling, VerticalWheelScrollsABoxThatScrollsOnlySideways) {
    make(Dim(1000, 50), true, false);
    layIn(Dim(200, 100));
    ASSERT_TRUE(scroll->isBarShown(0));
    pointerAt(100, 20);
    window.deliver(root, EventKind::PointerMove);
    // With no vertical scrolling enabled, the vertical wheel unit moves the horizontal axis by the
    // usual step: 0.2 x 0.2 x 800 = 32.
    EXPECT_TRUE(window.deliverWheel(root, 0.0f, -1.0f, false));
    EXPECT_EQ(scroll->getScrollOffset(0), -32);
}

TEST_F(Scrolling, RelayoutKeepsTheContentWhereItWasInPixels) {
    make(Dim(50, 1000), false, true);
    layIn(Dim(100, 200));
    scroll->bar(1).setRatio(0.125f); // 100 of 800
    ASSERT_EQ(scroll->getScrollOffset(1), -100);
    content.setMinSize(Dim(50, 1200));
    // No update is requested here: the new minimum alone has to bring about the relayout.
    root.layout(Dim(1000, 1000));
    EXPECT_EQ(content.getAllocatedSize().y(), 1200);
    // The hidden length grows from 800 to 1000. Keeping the ratio at 0.125 would have moved the
    // content to -125, so the pixels are kept and the ratio drops to 0.1.
    EXPECT_EQ(scroll->getScrollOffset(1), -100);
    EXPECT_FLOAT_EQ(scroll->bar(1).getRatio(), 0.1f);
}

TEST_F(Scrolling, FadesAreOnlyAsWideAsTheContentBeyondTheEdge) {
    make(Dim(50, 1000), false, true);
    scroll->setViewportMargins(0, 20);
    layIn(Dim(100, 200));
    EXPECT_EQ(scroll->fadeBox().getBorderWidths().top, 0);
    EXPECT_EQ(scroll->fadeBox().getBorderWidths().bottom, 20);
    // Five pixels are now hidden above, fewer than the margin of 20, so the top fade is 5 wide.
    // Below, 795 remain hidden and the fade keeps its full 20.
    scroll->bar(1).setRatio(5.0f / 800.0f);
    ASSERT_EQ(scroll->getScrollOffset(1), -5);
    EXPECT_EQ(scroll->fadeBox().getBorderWidths().top, 5);
    EXPECT_EQ(scroll->fadeBox().getBorderWidths().bottom, 20);
    scroll->bar(1).setRatio(1.0f);
    EXPECT_EQ(scroll->fadeBox().getBorderWidths().top, 20);
    EXPECT_EQ(scroll->fadeBox().getBorderWidths().bottom, 0);
    // The fades lie over the content, so they must let the pointer through to it.
    EXPECT_TRUE(scroll->fadeBox().isPointerTransparent());
}

// A column: 500 pixels of spacer, the item, then the rest.
struct IntoView : Scrolling {
    OrderedMultiBox column{1};
    Box above, item, below;
    // The three heights add up to 1000, so the hidden length stays 800 for either item height used
    // here. An item of 50 leaves 450 for the last box.
    void build(std::int64_t itemHeight) {
        for (auto [b, h] : {std::pair{&above, std::int64_t{500}}, std::pair{&item, itemHeight},
                            std::pair{&below, std::int64_t{1000} - 500 - itemHeight}}) {
            test::makeLeaf(*b, 50, h);
            // The minimum equals the leaf's height, so the column cannot squeeze its boxes into
            // the 200 offered and has to overflow.
            b->setMinSize(Dim(50, h));
            column.addChild(b);
        }
        scroll = std::make_unique<ScrollableBox>(&node, &column, false);
        scroll->applyMetrics();
        scroll->enableScrolling(1, 0);
        root.addChild(scroll.get());
        layIn(Dim(100, 200));
    }
};

TEST_F(IntoView, AVisibilityRequestScrollsJustEnoughOrToTheTop) {
    build(50);
    item.requestVisible();
    // The request takes effect in the layout. The item spans 500 to 550, and ending a 200-pixel
    // viewport at 550 takes an offset of 350.
    root.layout(Dim(1000, 1000));
    EXPECT_EQ(scroll->getScrollOffset(1), -350); // its bottom at the viewport's bottom
    EXPECT_EQ(scroll->getAnchor(), &item);
    item.cancelVisible();
    EXPECT_EQ(scroll->getAnchor(), nullptr);
}

TEST_F(IntoView, ABoxLargerThanTheViewportShowsItsTop) {
    build(300);
    item.requestVisible();
    root.layout(Dim(1000, 1000));
    // At 300 the item cannot fit into 200. Lining up its bottom would give -600 and hide its first
    // 100 pixels.
    EXPECT_EQ(scroll->getScrollOffset(1), -500);
}

TEST_F(IntoView, MovingTheBarDropsTheAnchorAndADestroyedAnchorIsForgotten) {
    build(50);
    item.requestVisible();
    root.layout(Dim(1000, 1000));
    // Moving the bar overrides the earlier request; an anchor that stayed set could pull the view
    // back to the item.
    scroll->bar(1).setRatio(0.0f);
    EXPECT_EQ(scroll->getAnchor(), nullptr);
    EXPECT_EQ(scroll->getScrollOffset(1), 0);

    auto gone = std::make_unique<Box>();
    scroll->setScrollAnchor(gone.get(), 0);
    // The scroll box does not own its anchor, so the next layout must cope with one that has been
    // destroyed in the meantime.
    gone.reset(); // never attached, never searched into
    root.layout(Dim(1000, 1000));
    EXPECT_EQ(scroll->getScrollOffset(1), 0);
}

} // namespace
} // namespace gui
