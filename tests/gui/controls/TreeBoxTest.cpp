// Trees from grouped option tables in the drop-down list box: the shapes the
// levels give, markers and indents, headers without options, a device list
// with a repeated value, caret steps through nested groups, headers that open
// instead of choosing, and nodes reused across rebuilds.

#include <gtest/gtest.h>

#include <memory>

#include "ControlsTestSupport.h"
#include "gui/controls/DropDown.h"
#include "gui/controls/TreeBox.h"
#include "params/PEnum.h"
#include "params/ParamTypes.h"

namespace gui {
namespace {

using test::cps;

// The last number of an entry shapes the tree: 1 opens a group, 0 stays in it and a negative one
// ends it. Here -300000 opens a group that takes 1 and 2, and the -1 at "Line in" puts 3 and then
// 4 back at the top, so three nodes are top-level: -300000, 3 and 4.
constexpr OptionEntry kDevices[] = {
    {-300000, "aes", "AES67 (AoIP)", 1}, {1, "s1", "Stream 1", 0}, {2, "s2", "Stream 2", 0},
    {3, "line", "Line in", -1},          {4, "mic", "Mic", -1}};
// No entry gives a level, so nothing opens a group and both rows stay at the top.
constexpr OptionEntry kFlat[] = {{0, "a", "A"}, {1, "b", "B"}};

// A test makes a parameter with grouped(), shows it with box(), lets frames run with settle() and
// then reads the tree through nodeOf().
class TreeBoxTest : public test::ControlsFixture {
protected:
    // `unknown` has to be true for a test that loads a text matching none of the options.
    PEnum* grouped(const OptionEntry* options, int count, int value, bool unknown = false) {
        return add(new PEnum(&model, set.textBuffer(), 970 + counter, TYPE_ENUM, options, unknown,
                             count, 1, value, {}, {1, "S"}, {1, "K"}, {"Device|%s"}, true));
    }
    DropDownBox* box(PEnum* p) {
        return place(std::make_unique<DropDownBox>(root, &root->popups, p, true, WidgetStyle{}));
    }
    // Needed after whatever changes the box or its options, before nodes, rows or visibility are
    // read.
    void settle() {
        frame();
        frame();
    }
    // Finds a node by its option value, headers included, and goes through b->tree, so the tree
    // must exist by then.
    static TreeNode* nodeOf(DropDownBox* b, int value) { return b->tree->nodeFor(value); }
};

TEST_F(TreeBoxTest, LevelsShapeTheTreeAndTheMarkersFollow) {
    struct Case {
        const OptionEntry* options;
        int count;
        std::size_t topLevel;
        bool markerColumn; // on the top-level rows
    } cases[] = {{kDevices, 5, 3, true}, {kFlat, 2, 2, false}};
    for (const Case& c : cases) {
        // The last entry is the current value because the first one may be a header: 4 for
        // kDevices, 1 for kFlat.
        DropDownBox* b = box(grouped(c.options, c.count, c.options[c.count - 1].value));
        settle();
        ASSERT_NE(b->tree, nullptr);
        EXPECT_EQ(b->tree->topLevel().size(), c.topLevel);
        // One header anywhere gives the marker column to the whole top level, so "Line in" and
        // "Mic" have it too, though nothing is below them.
        for (TreeNode* t : b->tree->topLevel())
            EXPECT_EQ(!t->row.markerColumn.isHidden(), c.markerColumn) << c.count;
    }
    DropDownBox* b = box(grouped(kDevices, 5, 3));
    settle();
    TreeNode* header = nodeOf(b, -300000);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->childNodes().size(), 2u);
    EXPECT_EQ(nodeOf(b, 1)->parentNode(), header);
    // The row's level is its depth in the tree, not the number in the table, which is 0 for this
    // entry.
    EXPECT_EQ(nodeOf(b, 1)->row.level, 1);
    EXPECT_FALSE(nodeOf(b, 1)->row.indent.isHidden());
    EXPECT_EQ(nodeOf(b, 3)->parentNode(), nullptr) << "a negative level ends the group";
    EXPECT_TRUE(header->hasChildNodes());
    EXPECT_EQ(header->row.markerColumn.selected(), &header->row.marker);
    // A row without children keeps the column but selects the empty marker in it.
    EXPECT_EQ(nodeOf(b, 3)->row.markerColumn.selected(), &nodeOf(b, 3)->row.emptyMarker);
}

TEST_F(TreeBoxTest, AHeaderWithoutOptionsIsHiddenAndARepeatedValueGetsOneNode) {
    // Value 5 ends the group of -1 before anything is in it, and 7 comes twice within the group of
    // -2. The table is static, so the parameter's pointer to it outlives the test body.
    static constexpr OptionEntry kCards[] = {{-1, "empty", "Empty group", 1},
                                             {5, "x", "X", -1},
                                             {-2, "usb", "USB", 1},
                                             {7, "u1", "USB audio", 0},
                                             {7, "u1b", "USB audio (2)", 0}};
    // Capturing starts before the parameter and the box are made and ends before the first frame,
    // so the message has to come from building them.
    testing::internal::CaptureStderr();
    DropDownBox* b = box(grouped(kCards, 5, 5));
    const std::string err = testing::internal::GetCapturedStderr();
    settle();
    EXPECT_TRUE(nodeOf(b, -1)->isHidden()) << "nothing to choose inside";
    EXPECT_FALSE(nodeOf(b, -2)->isHidden());
    EXPECT_EQ(nodeOf(b, -2)->childNodes().size(), 1u);
    // The first of the two entries gives the node its text; the second adds no child.
    EXPECT_EQ(nodeOf(b, 7)->row.text.codePoints(), cps("USB audio"));
    EXPECT_NE(err.find("value 7 is listed twice"), std::string::npos) << err;
}

TEST_F(TreeBoxTest, CaretStepsNeverGoBackUpFromANestedGroup) {
    DropDownBox* b = box(grouped(kDevices, 5, 3));
    settle();
    ParamTreeBox& t = *b->tree;
    TreeNode* header = nodeOf(b, -300000);
    // Opened explicitly, since the steps below depend on whether the group is open.
    header->setCollapsed(false);
    EXPECT_EQ(t.nextTargetOf(header), nodeOf(b, 1)) << "into the open group";
    EXPECT_EQ(t.nextTargetOf(nodeOf(b, 1)), nodeOf(b, 2));
    EXPECT_EQ(t.nextTargetOf(nodeOf(b, 2)), nodeOf(b, 3)) << "out of the group, downwards";
    EXPECT_EQ(t.nextTargetOf(nodeOf(b, 4)), nodeOf(b, 4)) << "the last row stays";
    EXPECT_EQ(t.previousTargetOf(nodeOf(b, 1)), header) << "back from the first child";
    EXPECT_EQ(t.previousTargetOf(nodeOf(b, 3)), nodeOf(b, 2)) << "into the open group's end";
    // Left goes to the parent, not to the row above, which would be value 1.
    EXPECT_EQ(t.leftTargetOf(nodeOf(b, 2)), header);
    header->setCollapsed(true);
    EXPECT_EQ(t.nextTargetOf(header), nodeOf(b, 3)) << "a closed group is stepped over";
    // The header was closed just above, so putting the caret on its child has to open it again.
    t.setCaret(nodeOf(b, 2), true, false);
    EXPECT_TRUE(header->isExpanded()) << "the caret is never inside a closed group";
}

TEST_F(TreeBoxTest, AHeaderOpensInsteadOfChoosingAndAnOptionIsChosen) {
    PEnum* p = grouped(kDevices, 5, 3);
    DropDownBox* b = box(p);
    settle();
    click(*b);
    settle();
    ASSERT_TRUE(b->isOpenNow());
    TreeNode* header = nodeOf(b, -300000);
    click(header->row); // the first click brings the caret, the second activates
    settle();
    EXPECT_TRUE(header->isExpanded());
    EXPECT_EQ(p->getValue(5), 3) << "a header is never chosen";
    EXPECT_TRUE(b->isOpenNow());
    click(header->row);
    EXPECT_FALSE(header->isExpanded()) << "a second press closes it";
    // Opened once more, because the row of value 2 clicked next lies inside this group.
    click(header->row);
    settle();
    click(nodeOf(b, 2)->row);
    settle();
    EXPECT_EQ(p->getValue(5), 2);
    EXPECT_FALSE(b->isOpenNow());
    EXPECT_EQ(b->valueText.codePoints(), cps("Stream 2"));
}

TEST_F(TreeBoxTest, RebuildsReuseNodesAndTheUnknownEntryIsATopLevelChoice) {
    PEnum* p = grouped(kDevices, 5, 3, true);
    DropDownBox* b = box(p);
    settle();
    // Kept to compare addresses after the options are replaced.
    TreeNode* stream = nodeOf(b, 1);
    static constexpr OptionEntry kRenamed[] = {{-300000, "aes", "AES67", 1},
                                               {1, "s1", "Stream one", 0},
                                               {3, "line", "Line in", -1}};
    // Values 2 and 4 drop out while the current value 3 stays, so the tree shrinks from five nodes
    // to three without losing its selection.
    p->setOptions(kRenamed, 3);
    settle();
    EXPECT_EQ(nodeOf(b, 1), stream) << "the node of a value is reused";
    EXPECT_EQ(stream->row.text.codePoints(), cps("Stream one"));
    EXPECT_EQ(b->tree->insertedNodes().size(), 3u);

    // No option matches this text, so the parameter turns to its unknown entry, which gets a node
    // under kUnknownOptionValue.
    p->setFromSaveText(0, "Old card");
    ASSERT_TRUE(p->unknownActive);
    settle();
    TreeNode* unknown = nodeOf(b, kUnknownOptionValue);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->parentNode(), nullptr);
    EXPECT_EQ(b->tree->currentKey(), kUnknownOptionValue);
    EXPECT_NE(unknown->row.getStyleFlags() & kSelectedFlag, 0u);
}

} // namespace
} // namespace gui
