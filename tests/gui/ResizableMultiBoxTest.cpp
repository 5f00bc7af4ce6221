// The wrapping box: items flow into lines of what fits across.

#include <gtest/gtest.h>

#include <memory>

#include "BoxTestSupport.h"
#include "gui/ResizableMultiBox.h"

namespace gui {
namespace {

using test::makeLeaf;

struct Wrapping : ::testing::Test {
    EventWindow window;
    test::TestRoot root{&window};
    std::vector<std::unique_ptr<Box>> items;

    void SetUp() override { root.setBackgroundColour(0xFF000000); }

    // Items 100 wide and 10 high in a vertical flow of horizontal lines.
    void fill(ResizableMultiBox& flow, int n) {
        for (int i = 0; i < n; ++i) {
            items.push_back(std::make_unique<Box>());
            makeLeaf(*items.back(), 100, 10);
            flow.addChild(items.back().get());
        }
    }
    // How many items each non-empty line holds, after a layout in `width`.
    std::vector<std::size_t> linesIn(ResizableMultiBox& flow, std::int64_t width) {
        root.offer = Dim(width, 200);
        if (flow.parentBox() == nullptr)
            root.addChild(&flow);
        root.requestUpdate(2); // the new offer
        root.layout(Dim(1000, 1000));
        std::vector<std::size_t> counts;
        for (std::size_t i = 0; i < flow.lineCount(); ++i)
            if (!flow.line(i)->childBoxes().empty())
                counts.push_back(flow.line(i)->childBoxes().size());
        return counts;
    }
};

TEST_F(Wrapping, ItemsFillLinesByTheirPreferredWidth) {
    struct Case {
        std::int64_t width, spacing;
        std::uint32_t maxPerLine;
        int n;
        std::vector<std::size_t> expected;
    };
    const Case cases[] = {
        {250, 0, 0, 3, {2, 1}}, {300, 0, 0, 3, {3}},       {250, 10, 0, 3, {2, 1}},
        {1000, 0, 3, 4, {2, 2}}, {1000, 0, 3, 5, {3, 2}}, {99, 0, 0, 2, {1, 1}},
    };
    for (const Case& c : cases) {
        items.clear();
        ResizableMultiBox flow(1, false);
        fill(flow, c.n);
        flow.setSpacing(c.spacing);
        flow.setMaxPerLine(c.maxPerLine);
        EXPECT_EQ(linesIn(flow, c.width), c.expected) << c.width << " " << c.spacing << " " << c.n;
        root.removeChild(&flow);
    }
}

TEST_F(Wrapping, ReflowsWhenTheWidthChangesAndKeepsItemOrder) {
    ResizableMultiBox flow(1, false);
    fill(flow, 3);
    EXPECT_EQ(linesIn(flow, 250), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(items[2]->getPosition(), Loc(0, 10));
    EXPECT_EQ(linesIn(flow, 300), (std::vector<std::size_t>{3}));
    EXPECT_EQ(flow.line(0)->childBoxes(),
              (std::vector<Box*>{items[0].get(), items[1].get(), items[2].get()}));
    EXPECT_EQ(items[2]->getPosition(), Loc(200, 0));
    // The one-line extent is what the box prefers across.
    EXPECT_EQ(flow.getPreferredSize().x(), 300);
}

TEST_F(Wrapping, LineBreakItemSitsAlone) {
    ResizableMultiBox flow(1, false);
    fill(flow, 2);
    Box lineBreak;
    makeLeaf(lineBreak, 1, 1);
    lineBreak.setSizePolicy(kLineBreakPolicy, 4);
    flow.addChild(&lineBreak);
    fill(flow, 1);
    linesIn(flow, 1000);
    EXPECT_EQ(flow.line(0)->childBoxes().size(), 2u);
    EXPECT_EQ(flow.line(1)->childBoxes(), std::vector<Box*>{&lineBreak});
    EXPECT_EQ(flow.line(2)->childBoxes(), std::vector<Box*>{items[2].get()});
}

TEST_F(Wrapping, EqualLineSharesRefuseANarrowerShare) {
    ResizableMultiBox flow(1, false);
    flow.setDistribution(Distribution::Equal);
    fill(flow, 1);
    items.push_back(std::make_unique<Box>());
    makeLeaf(*items.back(), 40, 10);
    flow.addChild(items.back().get());
    // 150 would hold 100 + 40, but half of it is narrower than the first item.
    EXPECT_EQ(linesIn(flow, 150), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(linesIn(flow, 200), (std::vector<std::size_t>{2}));
}

TEST_F(Wrapping, RemovedItemLeavesItsLine) {
    ResizableMultiBox flow(1, false);
    fill(flow, 2);
    linesIn(flow, 1000);
    EXPECT_TRUE(flow.removeChild(items[0].get()));
    EXPECT_EQ(items[0]->parentBox(), nullptr);
    EXPECT_FALSE(flow.removeChild(items[0].get()));
    EXPECT_EQ(linesIn(flow, 1000), (std::vector<std::size_t>{1}));
}

// A flow that adapts its policy gives its lines the cross policy 3 (centred)
// while everything sits on one line and 4 (filling) with several, so a single
// row of buttons sits in the middle.
TEST_F(Wrapping, AnAdaptingFlowCentresOneLineAndFillsWithSeveral) {
    const auto linePolicies = [](ResizableMultiBox& flow) {
        std::vector<int> p;
        for (std::size_t i = 0; i < flow.lineCount(); ++i)
            p.push_back(flow.line(i)->getSizePolicy(0));
        return p;
    };
    ResizableMultiBox flow(1, false);
    flow.setAdaptCrossPolicy(true);
    fill(flow, 3);
    EXPECT_EQ(linesIn(flow, 300), (std::vector<std::size_t>{3}));
    EXPECT_EQ(linePolicies(flow), (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(linesIn(flow, 250), (std::vector<std::size_t>{2, 1}));
    EXPECT_EQ(linePolicies(flow), (std::vector<int>{4, 4, 4}));
    EXPECT_EQ(linesIn(flow, 300), (std::vector<std::size_t>{3}));
    EXPECT_EQ(linePolicies(flow), (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(flow.getSizePolicy(1), 4); // its own axis stays filling

    ResizableMultiBox fixed(1, false); // the default keeps its lines' policy
    fill(fixed, 3);
    linesIn(fixed, 300);
    EXPECT_EQ(linePolicies(fixed), (std::vector<int>{4, 4, 4}));
}

} // namespace
} // namespace gui
