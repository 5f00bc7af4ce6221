/*
 * Checks how a row of element groups gets its widths: groupLayoutOf reads a column count and a
 * reserved width from an element, and shareRow splits a row's length among groups described by
 * such numbers. The two are tested apart, with the sharing cases writing their groups by hand.
 */
#include "ParamTestSupport.h"

#include "params/GroupLayout.h"
#include "params/StructureParams.h"

using paramtest::ParamFixture;

using GroupLayoutTest = ParamFixture;

// A header hands its column count (at least one) and reserved width on;
// another element heads one column with its own layout width.
TEST_F(GroupLayoutTest, AHeaderGivesItsColumnsAndReservedWidth) {
    auto* header = add(new PHr(&model, buffer(), 1000, {"Clip"}));
    header->span = 3;
    header->layoutWidth = 7;
    GroupLayout l = groupLayoutOf(header);
    EXPECT_EQ(l.columns, 3);
    EXPECT_EQ(l.reserved, 7);
    header->span = 0; // a band count of a block without bands
    header->layoutWidth = -4;
    l = groupLayoutOf(header);
    EXPECT_EQ(l.columns, 1);
    EXPECT_EQ(l.reserved, 0);
    auto* page = add(new PSubLevel(&model, buffer(), 1001, {"FM"}, 1));
    page->layoutWidth = 10;
    l = groupLayoutOf(page);
    EXPECT_EQ(l.columns, 1);
    EXPECT_EQ(l.reserved, 10);
    EXPECT_EQ(groupLayoutOf(nullptr).columns, 1);
}

TEST(ShareRow, TheFreeLengthGoesByColumnsAfterEachGroupsLeastAndReservedWidth) {
    const struct {
        const char* what;
        // In order: least width, reserved width, columns and, where given, a fixed growth that
        // keeps the group out of the sharing. A group starts from the larger of the first two, so
        // {50, 80, 1} starts at 80.
        std::vector<RowGroup> groups;
        std::int64_t length, gap;
        // For the first case, 310 less the gap of 10 leaves 300; the least widths take 200, and
        // the free 100 splits 3 to 1 into 75 and 25.
        std::vector<std::int64_t> expected;
    } cases[] = {
        {"by columns", {{100, 0, 3}, {100, 0, 1}}, 310, 10, {175, 125}},
        {"the reserved width before sharing", {{50, 80, 1}, {50, 0, 1}}, 230, 0, {130, 100}},
        {"a reserved width below the least", {{50, 20, 1}, {50, 0, 1}}, 100, 0, {50, 50}},
        {"no free length: each keeps its least", {{100, 0, 1}, {100, 120, 2}}, 150, 5, {100, 120}},
        {"a group without columns does not grow", {{40, 0, 0}, {40, 0, 2}}, 100, 0, {40, 60}},
        {"rounding loses no pixel", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, 100, 0, {33, 33, 34}},
        {"a held group leaves the rest to the others", {{10, 0, 1, 5}, {10, 0, 1}}, 60, 0, {15, 45}},
        {"every group held", {{10, 0, 1, 5}, {10, 0, 1, 0}}, 60, 0, {15, 10}},
        {"one group", {{30, 7, 18}}, 400, 8, {400}},
        {"none", {}, 400, 8, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shareRow(c.groups, c.length, c.gap), c.expected) << c.what;
}
