#include "dsp/MergeSortFloats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>
#include <xmmintrin.h>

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

// The selection must give the float the sort leaves at k, bit for bit: the
// blocks that read one percentile replaced their sort with it and keep their
// output. Ties between -0.0 and 0.0 (and, with denormals taken as zero,
// between denormals and zeros) show whether the right one of several equal
// values is picked; a NaN leaves the order to the sort itself.
TEST(MergeSortFloatsTest, TheSelectedFloatIsTheOneTheSortLeavesThere) {
    enum Fill {
        kSpread,
        kFewValues,
        kMostlySignedZeros,
        kDenormalsAndZeros,
        kWithNaN,
        kInfinities
    };
    struct Case {
        int count;
        Fill fill;
        bool denormalsAreZero;
    };
    const Case cases[] = {
        {1, kSpread, false},
        {2, kMostlySignedZeros, false},
        {15, kFewValues, false},
        {16, kMostlySignedZeros, false},
        {17, kWithNaN, false},
        {512, kSpread, false},
        {512, kFewValues, false},
        {512, kMostlySignedZeros, false},
        {511, kWithNaN, false},
        {1023, kInfinities, false},
        {1023, kMostlySignedZeros, false},
        {300, kDenormalsAndZeros, false},
        {300, kDenormalsAndZeros, true},
    };
    const auto bits = [](float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const float denormal = std::numeric_limits<float>::denorm_min();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.count << " fill " << c.fill << " daz " << c.denormalsAreZero);
        std::mt19937 rng(static_cast<unsigned>(c.count * 31 + c.fill));
        std::vector<float> v(c.count);
        for (float& x : v) {
            const int r = static_cast<int>(rng() % 1000);
            switch (c.fill) {
            case kSpread:
                x = static_cast<float>(r) * 0.37f - 150.0f;
                break;
            case kFewValues:
                x = static_cast<float>(r % 4) - 1.0f;
                break;
            case kMostlySignedZeros:
                x = r < 700 ? (r % 2 ? -0.0f : 0.0f) : r * 0.01f - 8.0f;
                break;
            case kDenormalsAndZeros:
                x = r < 300   ? denormal * (r % 5 + 1)
                    : r < 600 ? (r % 2 ? -0.0f : 0.0f)
                              : r - 800.0f;
                break;
            case kWithNaN:
                x = r < 20 ? std::nanf("") : static_cast<float>(r % 50);
                break;
            case kInfinities:
                x = r < 100   ? std::numeric_limits<float>::infinity()
                    : r < 200 ? -std::numeric_limits<float>::infinity()
                              : r * 1e30f;
                break;
            }
        }
        const unsigned csr = _mm_getcsr();
        if (c.denormalsAreZero)
            _mm_setcsr(csr | 0x0040); // DAZ
        std::vector<float> sorted = v, sortScratch(c.count);
        mergeSortFloats(sorted.data(), sortScratch.data(), 0, c.count - 1);
        const bool hasNaN = std::any_of(v.begin(), v.end(), [](float x) { return std::isnan(x); });
        for (const int k : {0, c.count / 4, c.count / 2, c.count - 1, -3, c.count + 5}) {
            std::vector<float> values = v, scratch(c.count, 7.0f);
            const float got = sortedFloatAt(values.data(), scratch.data(), c.count, k);
            const int at = std::clamp(k, 0, c.count - 1);
            EXPECT_EQ(bits(got), bits(sorted[at])) << "k " << k;
            if (!hasNaN) {
                for (int i = 0; i < c.count; ++i)
                    ASSERT_EQ(bits(values[i]), bits(v[i])) << i;
            }
        }
        _mm_setcsr(csr);
    }
    std::vector<float> none(1, 5.0f);
    EXPECT_EQ(sortedFloatAt(none.data(), none.data(), 0, 0), 0.0f);
}

} // namespace
