// Ordered, overlay and selector boxes.

#include <gtest/gtest.h>

#include <memory>

#include "BoxTestSupport.h"
#include "gui/OrderedMultiBox.h"
#include "gui/SelectorBox.h"

namespace gui {
namespace {

using test::makeLeaf;

// Members are built in declaration order, so the window has to come before the root, which takes
// its address.
struct Containers : ::testing::Test {
    EventWindow window;
    test::TestRoot root{&window};
    void SetUp() override { root.setBackgroundColour(0xFF000000); }

    // Lays `box` out in `offer` under the root.
    void layIn(Box& box, Dim offer) {
        root.offer = offer;
        root.addChild(&box);
        // The root gets a large size of its own; what the box under test is given is root.offer,
        // so a row offered 200 shares out 200, not 1000.
        root.layout(Dim(1000, 1000));
    }
};

TEST_F(Containers, DistributionsShareTheRow) {
    struct Case {
        std::uint32_t mode;
        std::int64_t width;
        std::vector<std::int64_t> prefs, mins, expected;
    };
    // Each entry gives mode, row width, preferred widths, minimum widths and expected widths. In
    // the first, the preferences add up to 150, so the spare 50 goes to the last child: 50 + 50 =
    // 100. Equal splits 100 into 33, 33 and 34, the last child taking the remainder. When
    // Proportional has to shrink 150 to 100, both children have 50 above their minimum, so each
    // loses 25. In the last entry the first two children carry the whole shortage of 50 and the
    // last keeps its preferred 50.
    const Case cases[] = {
        {Distribution::LastStretches, 200, {50, 50, 50}, {10, 10, 10}, {50, 50, 100}},
        {Distribution::FirstStretches, 200, {50, 50, 50}, {10, 10, 10}, {100, 50, 50}},
        {Distribution::Equal, 100, {10, 10, 10}, {0, 0, 0}, {33, 33, 34}},
        {Distribution::Proportional, 300, {100, 50}, {0, 0}, {200, 100}},
        // Too little room: each child gives up in proportion to its room.
        {Distribution::Proportional, 100, {100, 50}, {50, 0}, {75, 25}},
        {Distribution::LastStretches, 100, {50, 50, 50}, {10, 10, 10}, {25, 25, 50}},
    };
    for (const Case& c : cases) {
        OrderedMultiBox row(0);
        // The row is given plain pointers, so the boxes must not move; when the vector grows it
        // moves only the unique_ptrs.
        std::vector<std::unique_ptr<Box>> items;
        for (std::size_t i = 0; i < c.prefs.size(); ++i) {
            items.push_back(std::make_unique<Box>());
            makeLeaf(*items.back(), c.prefs[i], 10);
            items.back()->setMinSize(Dim(c.mins[i], 10));
            row.addChild(items.back().get());
        }
        row.setDistribution(c.mode);
        layIn(row, Dim(c.width, 10));
        // Running sum of the widths so far: without spacing, each child must start exactly where
        // the one before it ends.
        std::int64_t at = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->getSize().x(), c.expected[i]) << "mode " << c.mode << " item " << i;
            EXPECT_EQ(items[i]->getPosition().x(), at);
            EXPECT_EQ(items[i]->getSize().y(), 10);
            at += items[i]->getSize().x();
        }
        // The root outlives this iteration's row, so the row is detached before it goes out of
        // scope and the next case starts with an empty root.
        root.removeChild(&row);
    }
}

TEST_F(Containers, SpacingCountsVisibleGapsOnly) {
    OrderedMultiBox row(0);
    Box a, b, c;
    for (Box* x : {&a, &b, &c}) {
        makeLeaf(*x, 20, 10);
        row.addChild(x);
    }
    row.setSpacing(4);
    layIn(row, Dim(200, 10));
    // Three children of 20 and two gaps of 4 make 68, and the last child starts after two children
    // and two gaps, at 48.
    EXPECT_EQ(row.getPreferredSize().x(), 68);
    EXPECT_EQ(c.getPosition().x(), 48);
    // A hidden child takes its gap with it: 20 + 4 + 20 = 44, with the last child moving up to 24.
    // The sizes are read after a second layout.
    b.hide();
    root.layout(Dim(1000, 1000));
    EXPECT_EQ(row.getPreferredSize().x(), 44);
    EXPECT_EQ(c.getPosition().x(), 24);
}

TEST_F(Containers, RowOfFillersHidesItself) {
    OrderedMultiBox row(0);
    Box a, b;
    makeLeaf(a, 20, 10);
    makeLeaf(b, 20, 10);
    row.addChild(&a);
    row.addChild(&b);
    layIn(row, Dim(100, 10));
    EXPECT_FALSE(row.isHidden());
    // No layout runs between the marks and the checks, so the hidden state has to be right
    // straight after markAsFiller(). One remaining ordinary child is enough to keep the row shown.
    a.markAsFiller();
    EXPECT_FALSE(row.isHidden());
    b.markAsFiller();
    EXPECT_TRUE(row.isHidden());
}

TEST_F(Containers, CrossAxisStretchesUnlessThePolicyKeepsThePreferredExtent) {
    OrderedMultiBox row(0);
    Box a, b;
    makeLeaf(a, 20, 10);
    makeLeaf(b, 20, 10);
    // With this policy the child keeps its height of 10 in a row 40 high, while its sibling with
    // the default policy is stretched to 40.
    b.setSizePolicy(4, 0);
    b.setMinSize(Dim(0, 10));
    row.addChild(&a);
    row.addChild(&b);
    layIn(row, Dim(100, 40));
    EXPECT_EQ(a.getSize().y(), 40);
    EXPECT_EQ(b.getSize().y(), 10);
}

TEST_F(Containers, OverlayTakesItsExtentFromTheMainChild) {
    OverlayBox overlay;
    Box main, big;
    makeLeaf(main, 40, 30);
    makeLeaf(big, 200, 200);
    overlay.addChild(&big);
    // The flag, not the order of adding, decides which child is the main one: this one is added
    // second.
    overlay.addChild(&main, true);
    // The order is left, right, top, bottom or its mirror within each axis: the width becomes 40 +
    // 1 + 2 = 43 and the height 30 + 3 + 4 = 37.
    overlay.setPadding(1, 2, 3, 4);
    layIn(overlay, Dim(kNoValue, kNoValue));
    EXPECT_EQ(overlay.getPreferredSize(), Dim(43, 37));
    EXPECT_EQ(main.getSize(), Dim(40, 30));
    EXPECT_EQ(big.getSize(), Dim(40, 30)); // every child gets the content size
    // The overlay follows its main child alone: it hides although the other child is still
    // visible. Removing the main child does not promote the other one either.
    main.hide();
    EXPECT_TRUE(overlay.isHidden());
    overlay.removeChild(&main);
    EXPECT_EQ(overlay.getMainChild(), nullptr);
}

TEST_F(Containers, FloatingChildOfAnOverlayIsShiftedBackInside) {
    OverlayBox overlay;
    Box floater;
    overlay.setPreferredSize(0, 100);
    overlay.setPreferredSize(1, 50);
    makeLeaf(floater, 30, 10);
    floater.setFloating(true);
    // At offset 80 a child 30 wide would end at 110 in an overlay 100 wide, so it is moved back to
    // start at 70.
    floater.setOffset(Loc(80, 0));
    overlay.addChild(&floater);
    layIn(overlay, Dim(kNoValue, kNoValue));
    EXPECT_EQ(floater.getVisibleRect(), Rect(70, 100, 0, 10));
    // A floating child does not size the overlay.
    overlay.setPreferredSize(0, kNoValue);
    root.layout(Dim(1000, 1000));
    EXPECT_EQ(overlay.getPreferredSize().x(), 0);
}

// A box that counts the Escape events it receives. It owns the handler it registers, and the
// handler keeps the box's address, so the box has to stay where it was built.
struct Closing : Box {
    int escapes = 0;
    std::unique_ptr<ControlFunctionW<Closing>> handler;
    Closing() {
        handler = std::make_unique<ControlFunctionW<Closing>>(this, &Closing::onEscape);
        setHandler(EventKind::Escape, handler.get());
    }
    bool onEscape() {
        ++escapes;
        return true;
    }
};

TEST_F(Containers, SelectorShowsOneChild) {
    // With true the selector insists on a selection: the first child is shown without any call to
    // select(), and selecting null changes nothing later on.
    SelectorBox selector(true);
    Closing views[3];
    for (Closing& v : views) {
        makeLeaf(v, 30, 10);
        selector.addChild(&v);
    }
    layIn(selector, Dim(kNoValue, kNoValue));
    EXPECT_FALSE(views[0].isHidden());
    EXPECT_TRUE(views[1].isHidden());
    EXPECT_TRUE(views[2].isHidden());
    EXPECT_EQ(selector.selected(), &views[0]);

    selector.select(&views[2]);
    EXPECT_TRUE(views[0].isHidden());
    EXPECT_FALSE(views[2].isHidden());
    EXPECT_EQ(views[0].escapes, 1); // closed before it was hidden
    selector.select(&views[2]);    // already selected: no event
    EXPECT_EQ(views[2].escapes, 0);
    selector.select(nullptr); // refused
    EXPECT_EQ(selector.selected(), &views[2]);

    // A child's own hides stay in force across selections.
    views[1].hide();
    // Selecting lifts only the hiding done by the selector, so this view remains hidden by its own
    // hide(), and a selector with nothing visible to show hides too.
    selector.select(&views[1]);
    EXPECT_TRUE(views[1].isHidden());
    EXPECT_TRUE(selector.isHidden());
}

TEST_F(Containers, SelectorWithoutRequirementCanSelectNothing) {
    // With false nothing is selected at first, so both children and the selector itself are hidden
    // until select() names a child; null is then accepted and returns to that state.
    SelectorBox selector(false);
    Box a, b;
    makeLeaf(a, 30, 10);
    makeLeaf(b, 30, 10);
    selector.addChild(&a);
    selector.addChild(&b);
    layIn(selector, Dim(kNoValue, kNoValue));
    EXPECT_TRUE(a.isHidden());
    EXPECT_TRUE(b.isHidden());
    EXPECT_TRUE(selector.isHidden());
    selector.select(&b);
    EXPECT_FALSE(selector.isHidden());
    EXPECT_FALSE(b.isHidden());
    selector.select(nullptr);
    EXPECT_EQ(selector.selected(), nullptr);
    EXPECT_TRUE(b.isHidden());
    EXPECT_TRUE(selector.isHidden());
}

} // namespace
} // namespace gui
