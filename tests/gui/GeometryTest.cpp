/*
 * Pins down the edge rules of the rectangle, point and size types and the conversion of byte
 * strings to code points. Rect takes its edges as left, right, top, bottom, and the right and
 * bottom edges lie outside it. Operations that modify a rectangle run on a fresh copy for each
 * table row, so no case depends on the one before.
 */
#include "gui/Geometry.h"

#include <gtest/gtest.h>

#include <string>

using gui::Dim;
using gui::Dim16;
using gui::Loc;
using gui::Rect;

namespace {

// The operation is applied to a with b as its argument, and expected is what a holds afterwards.
// The roles are not interchangeable, since an empty a and an empty b follow different rules.
struct RectCase {
    const char* name;
    Rect a;
    Rect b;
    Rect expected;
};

} // namespace

TEST(Geometry, UniteAndIntersectFollowTheEmptinessRules) {
    const RectCase unite[] = {
        {"empty takes the other", Rect(), Rect(5, 10, 5, 10), Rect(5, 10, 5, 10)},
        {"empty other changes nothing", Rect(0, 10, 0, 10), Rect(), Rect(0, 10, 0, 10)},
        {"empty becomes an empty copy", Rect(3, 3, 0, 1), Rect(7, 2, 0, 1), Rect(7, 2, 0, 1)},
        {"bounding rectangle", Rect(0, 4, 0, 4), Rect(6, 8, -2, 1), Rect(0, 8, -2, 4)},
    };
    for (const auto& c : unite) {
        Rect r = c.a;
        r.unite(c.b);
        EXPECT_EQ(r, c.expected) << c.name;
    }
    // An empty result is normalised to all zeros, but a receiver that was already empty keeps its
    // edges. In the last row x runs from max(0, 5) to min(10, 20) and y from max(0, -5) to min(10,
    // 3), giving (5, 10, 0, 3).
    const RectCase intersect[] = {
        {"touching edges give all zero", Rect(0, 10, 0, 10), Rect(10, 20, 0, 10), Rect()},
        {"empty stays unchanged", Rect(5, 5, 0, 10), Rect(0, 100, 0, 100), Rect(5, 5, 0, 10)},
        {"empty other gives all zero", Rect(0, 10, 0, 10), Rect(4, 4, 0, 10), Rect()},
        {"common part", Rect(0, 10, 0, 10), Rect(5, 20, -5, 3), Rect(5, 10, 0, 3)},
    };
    for (const auto& c : intersect) {
        Rect r = c.a;
        r.intersect(c.b);
        EXPECT_EQ(r, c.expected) << c.name;
    }
}

// The return value says whether the receiver now covers both rectangles; on false it is left
// untouched. Touching rectangles are refused even where their union would be a rectangle, as with
// (0, 10) and (10, 20) over the same y-range.
TEST(Geometry, UniteIfExactMergesOnlyRectangularUnions) {
    struct Case {
        Rect other;
        bool merged;
        Rect result;
    } cases[] = {
        {Rect(5, 20, 0, 10), true, Rect(0, 20, 0, 10)},   // same y-range, overlapping
        {Rect(5, 20, 5, 20), false, Rect(0, 10, 0, 10)},  // L-shaped union
        {Rect(10, 20, 0, 10), false, Rect(0, 10, 0, 10)}, // touching only
        {Rect(2, 4, 2, 4), true, Rect(0, 10, 0, 10)},     // contained
        {Rect(-5, 15, -5, 15), true, Rect(-5, 15, -5, 15)}, // containing
        {Rect(3, 3, 0, 0), true, Rect(0, 10, 0, 10)},     // empty: covered, no change
    };
    for (const auto& c : cases) {
        Rect r(0, 10, 0, 10);
        EXPECT_EQ(r.uniteIfExact(c.other), c.merged);
        EXPECT_EQ(r, c.result);
    }
    Rect empty;
    EXPECT_TRUE(empty.uniteIfExact(Rect(1, 2, 1, 2)));
    EXPECT_EQ(empty, Rect(1, 2, 1, 2));
}

TEST(Geometry, ContainmentAndIntersection) {
    const Rect r(0, 10, 0, 10);
    EXPECT_TRUE(r.contains(Loc(0, 0)));
    EXPECT_FALSE(r.contains(Loc(10, 5)));
    EXPECT_TRUE(r.containsRect(Rect()));
    // The all-zero rectangle counts as contained even though its coordinates lie far outside 50 to
    // 60.
    EXPECT_TRUE(Rect(50, 60, 50, 60).containsRect(Rect()));
    EXPECT_FALSE(r.containsRect(Rect(5, 11, 0, 10)));
    EXPECT_FALSE(r.intersects(Rect(10, 20, 0, 10)));
    EXPECT_FALSE(r.intersects(Rect(5, 5, 0, 10)));
    EXPECT_TRUE(Rect(5, 5, 0, 10).intersects(r)); // own emptiness is not tested
    EXPECT_EQ(r.translated(Loc(3, -2)), Rect(3, 13, -2, 8));
}

// Both > and < hold as soon as one component satisfies them, and <= and >= are their negations.
// Two sizes can therefore be less and greater at once, so these operators give no ordering fit for
// sorting or map keys.
TEST(Geometry, ComparisonsAreComponentWise) {
    EXPECT_TRUE(Dim(3, 7) > Dim(5, 5));
    EXPECT_FALSE(Dim(3, 7) <= Dim(5, 5));
    EXPECT_TRUE(Dim(3, 4) < Dim(5, 5));
    EXPECT_FALSE(Dim(3, 4) >= Dim(5, 5));
    EXPECT_TRUE(Dim(3, 7) < Dim(5, 5)); // both at once: 3 < 5 and 7 > 5
    // Dim16 components are unsigned: 65535 is the largest value here, not -1.
    EXPECT_TRUE(Dim16(65535, 0) > Dim16(1, 0));
    EXPECT_FALSE(Dim(-1, 0) > Dim(1, 0));
    EXPECT_TRUE(Rect(0, 10, 0, 10) > Rect(0, 9, 0, 10));
    EXPECT_FALSE(Rect(0, 10, 0, 10) != Rect(0, 10, 0, 10));
}

TEST(Geometry, NoValueAndZero) {
    Loc p(1, 2);
    p.setInvalid();
    EXPECT_EQ(p, Loc(-1000, -1000));
    EXPECT_FALSE(p.isValid());
    // A point is invalid only when both coordinates are -1000; one alone is an ordinary position.
    EXPECT_TRUE(Loc(-1000, 0).isValid());
    Rect r(1, 2, 3, 4);
    r.setInvalid();
    EXPECT_EQ(r, Rect(-1000, -1000, -1000, -1000));
    EXPECT_FALSE(r.isValid());
    EXPECT_TRUE(Rect().isZero());
    EXPECT_TRUE(Loc(0, 1).nonZero());
    Loc pen(1, 1);
    pen += Loc(2, 3);
    EXPECT_EQ(pen, Loc(3, 4));
    // The shift applies to each component and drops the remainder: 640 / 64 is 10 and 130 / 64 is
    // 2.
    EXPECT_EQ((gui::Count64(640, 130) >> 6), gui::Count64(10, 2));
}

TEST(Geometry, CodePointsAreTheBytesUpToTheFirstNul) {
    // Bytes are widened as unsigned values, so 0xE9 becomes 233 and not a huge sign-extended
    // number.
    EXPECT_EQ(gui::toCodePoints(std::string("\x41\xE9\x42")),
              (std::vector<std::uint32_t>{65, 233, 66}));
    // The explicit length puts the NUL and the 'c' into the string; the conversion still stops at
    // the NUL.
    EXPECT_EQ(gui::toCodePoints(std::string("ab\0c", 4)), (std::vector<std::uint32_t>{97, 98}));
    EXPECT_EQ(gui::toCodePoints("\xB5s"), (std::vector<std::uint32_t>{0xB5, 's'}));
    std::vector<std::uint32_t> reused{1, 2, 3, 4};
    gui::assignCodePoints(reused, "x");
    EXPECT_EQ(reused, (std::vector<std::uint32_t>{'x'}));
    EXPECT_TRUE(gui::toCodePoints(static_cast<const char*>(nullptr)).empty());
}
