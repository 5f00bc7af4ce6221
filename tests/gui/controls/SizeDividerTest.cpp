// The size divider's common scale and the extents it hands out.

#include <gtest/gtest.h>

#include "gui/controls/SizeDivider.h"

namespace gui {
namespace {

// Checks how a divider turns minimum widths, weights and a group's extent into one unit per
// weight, and the widths it then hands out. Boxes get a minimum through sized, are added with a
// weight, and preferredWidth reads the result after distribute. In an active group, the extent
// that no widget accounts for is fixed and comes off the length before the rest is shared.
struct Group : SizeGroup {
    bool active = true;
    std::int64_t extent = 0;
    bool isActive() override { return active; }
    std::int64_t getExtent() override { return extent; }
};

/// A widget whose layout computed the minimum width `w`.
void sized(Box& b, std::int64_t w) {
    b.setMinSize(Dim(w, 10));
    b.takeMinSizeDirty();
}

std::int64_t preferredWidth(Box& b) {
    b.takePreferredSizeDirty();
    return b.getPreferredSize().x();
}

class SizeDividerTest : public ::testing::Test {
protected:
    SizeDividerTest() {
        sized(a, 30);
        sized(b, 40);
        g.extent = 100;
        // The two minimums take 30 + 40 of the extent 100, which leaves 30 fixed.
        d.addWidget(&g, &a, 1.0f);
        d.addWidget(&g, &b, 2.0f);
    }
    SizeDivider d;
    Group g;
    Box a, b;
};

TEST_F(SizeDividerTest, OneScaleForAllWeightsCappedByTheMaximum) {
    EXPECT_EQ(d.getUnit(), 34) << "max(30, 20, ceil(100 / 3))";
    EXPECT_EQ(d.getFixedExtent(), 30);
    // The first case gives (200 - 30) / 3 = 56.67 per weight, cut only after weighting: 56 and
    // 113, not 112. The third would give 6.67, so the unit 34 holds as the lower bound.
    struct Case {
        std::int64_t maxUnit, length, wa, wb;
    } cases[] = {{0, 200, 56, 113}, {40, 200, 40, 80}, {0, 50, 34, 68}};
    for (const Case& c : cases) {
        d.maxUnit = c.maxUnit;
        d.distribute(c.length);
        EXPECT_EQ(preferredWidth(a), c.wa) << c.maxUnit << " " << c.length;
        EXPECT_EQ(preferredWidth(b), c.wb) << c.maxUnit << " " << c.length;
    }
    d.maxUnit = 0;
    d.distribute(0); // changes nothing
    d.distribute(-5);
    EXPECT_EQ(preferredWidth(a), 34);
}

TEST_F(SizeDividerTest, WeightZeroHiddenWidgetsAndInactiveGroups) {
    Box z;
    sized(z, 20);
    d.addWidget(&g, &z, 0.0f);
    EXPECT_EQ(d.getFixedExtent(), 10) << "the weight-0 extent is left out";
    EXPECT_EQ(d.getUnit(), 30) << "max(30, 20, ceil((100 - 20) / 3) = 27)";
    d.distribute(300);
    EXPECT_EQ(preferredWidth(a), 96) << "(300 - 10) / 3";
    EXPECT_EQ(preferredWidth(b), 193);

    b.hide();
    d.recompute();
    EXPECT_EQ(d.getUnit(), 80) << "ceil((100 - 20) / 1) with b skipped";
    b.unhide();

    // If this group were active, ceil(70 / 1) = 70 would raise the unit above 30.
    Group off;
    off.active = false;
    off.extent = 70;
    Box c;
    sized(c, 25);
    d.addWidget(&off, &c, 1.0f);
    EXPECT_EQ(d.getFixedExtent(), 10 + 70) << "an inactive group counts whole";
    EXPECT_EQ(d.getUnit(), 30) << "its widgets set no scale";
}

} // namespace
} // namespace gui
