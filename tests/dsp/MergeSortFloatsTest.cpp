#include "dsp/MergeSortFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(MergeSortFloatsTest, EmptyAndSingleRangesLeaveBothArraysAlone) {
    struct Case {
        int first, last;
    };
    for (const Case c : {Case{0, -1}, Case{3, 3}, Case{5, 2}}) {
        std::vector<float> v = {4, 3, 2, 1, 0, -1};
        std::vector<float> s(6, 99.0f);
        mergeSortFloats(v.data(), s.data(), c.first, c.last);
        EXPECT_EQ(v, (std::vector<float>{4, 3, 2, 1, 0, -1}));
        EXPECT_EQ(s, std::vector<float>(6, 99.0f));
    }
}

TEST(MergeSortFloatsTest, SortsOnlyItsRangeAndLeavesTheScratchSortedThere) {
    std::vector<float> v = {9, 9, 9, 9, 9, 5, -1, 0, 3, -7, 9, 9};
    std::vector<float> s(12, 42.0f);
    mergeSortFloats(v.data(), s.data(), 5, 9);
    EXPECT_EQ(v, (std::vector<float>{9, 9, 9, 9, 9, -7, -1, 0, 3, 5, 9, 9}));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(s[i], (i >= 5 && i <= 9) ? v[i] : 42.0f) << i;
}

TEST(MergeSortFloatsTest, EqualValuesKeepTheirOrder) {
    // -0.0 and 0.0 compare equal, so their signs show the order kept; long
    // enough that the halves are merged, not only sorted in short runs.
    for (const int n : {2, 3, 17, 64, 2048}) {
        SCOPED_TRACE(n);
        std::vector<float> v(n), s(n);
        std::vector<bool> negative(n);
        std::mt19937 rng(n);
        int zeros = 0;
        std::vector<bool> expectedSigns;
        for (int i = 0; i < n; ++i) {
            if (rng() % 2) {
                v[i] = (zeros++ % 3) ? 0.0f : -0.0f;
                expectedSigns.push_back(std::signbit(v[i]));
            } else {
                v[i] = static_cast<float>(static_cast<int>(rng() % 200) - 100) + 0.5f;
            }
        }
        std::vector<float> reference = v;
        std::stable_sort(reference.begin(), reference.end());
        mergeSortFloats(v.data(), s.data(), 0, n - 1);
        std::vector<bool> signs;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(v[i], reference[i]) << i;
            if (v[i] == 0.0f) signs.push_back(std::signbit(v[i]));
        }
        EXPECT_EQ(signs, expectedSigns);
        EXPECT_EQ(s, v);
    }
    std::vector<float> two = {2, 1}, scratch(2);
    mergeSortFloats(two.data(), scratch.data(), 0, 1);
    EXPECT_EQ(two, (std::vector<float>{1, 2}));
}

} // namespace
