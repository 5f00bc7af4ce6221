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

enum Fill { kSpread, kFewValues, kMostlySignedZeros, kDenormalsAndZeros, kWithNaN, kInfinities, kMagnitudes };

struct FillCase {
    int count;
    Fill fill;
    bool denormalsAreZero;
};

std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

/// Values of one kind, repeatable per case.
std::vector<float> filled(const FillCase& c) {
    std::mt19937 rng(static_cast<unsigned>(c.count * 31 + c.fill));
    const float denormal = std::numeric_limits<float>::denorm_min();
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
        case kMagnitudes:
            // Spectral magnitudes of one bin: positive, close together (the
            // high bytes of their bit patterns agree), some exact zeros.
            x = r < 50 ? 0.0f : 1000.0f + static_cast<float>(r) * 0.125f;
            break;
        }
    }
    return v;
}

/// Runs `body` with denormals taken as zero when the case asks for it.
template <typename F> void withDenormalMode(const FillCase& c, F&& body) {
    const unsigned csr = _mm_getcsr();
    if (c.denormalsAreZero)
        _mm_setcsr(csr | 0x0040); // DAZ
    body();
    _mm_setcsr(csr);
}

// The selection must give the float the sort leaves at k, bit for bit: the
// blocks that read one percentile replaced their sort with it and keep their
// output. Ties between -0.0 and 0.0 (and, with denormals taken as zero,
// between denormals and zeros) show whether the right one of several equal
// values is picked; a NaN leaves the order to the sort itself.
TEST(MergeSortFloatsTest, TheSelectedFloatIsTheOneTheSortLeavesThere) {
    const FillCase cases[] = {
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
    for (const FillCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.count << " fill " << c.fill << " daz " << c.denormalsAreZero);
        const std::vector<float> v = filled(c);
        withDenormalMode(c, [&] {
            std::vector<float> sorted = v, sortScratch(c.count);
            mergeSortFloats(sorted.data(), sortScratch.data(), 0, c.count - 1);
            const bool hasNaN =
                std::any_of(v.begin(), v.end(), [](float x) { return std::isnan(x); });
            for (const int k : {0, c.count / 4, c.count / 2, c.count - 1, -3, c.count + 5}) {
                std::vector<float> values = v, scratch(c.count, 7.0f);
                const float got = sortedFloatAt(values.data(), scratch.data(), c.count, k);
                const int at = std::clamp(k, 0, c.count - 1);
                EXPECT_EQ(bitsOf(got), bitsOf(sorted[at])) << "k " << k;
                if (!hasNaN) {
                    for (int i = 0; i < c.count; ++i)
                        ASSERT_EQ(bitsOf(values[i]), bitsOf(v[i])) << i;
                }
            }
        });
    }
    std::vector<float> none(1, 5.0f);
    EXPECT_EQ(sortedFloatAt(none.data(), none.data(), 0, 0), 0.0f);
}

// The radix sort must leave every float where the merge sort does, bit for
// bit: the dehummer sums its sorted history in order. Lengths on both sides
// of where the radix sort takes over; ranges whose keys share high bytes
// (passes skipped); and the ranges the radix sort must hand to the merge sort
// (NaN, signed zeros, denormals that compare equal to zero).
TEST(MergeSortFloatsTest, TheFastSortLeavesTheMergeSortsFloats) {
    const FillCase cases[] = {
        {0, kSpread, false},
        {1, kSpread, false},
        {63, kSpread, false},
        {511, kSpread, false},
        {512, kSpread, false},
        {513, kFewValues, false},
        {700, kMagnitudes, false},
        {2048, kMagnitudes, true},
        {2048, kSpread, false},
        {1000, kFewValues, false},
        {1023, kInfinities, false},
        {600, kWithNaN, false},
        {512, kMostlySignedZeros, false},
        {900, kDenormalsAndZeros, false},
        {900, kDenormalsAndZeros, true},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.count << " fill " << c.fill << " daz " << c.denormalsAreZero);
        const std::vector<float> v = filled(c);
        withDenormalMode(c, [&] {
            std::vector<float> expected = v, got = v;
            std::vector<float> scratch(c.count + 1, 7.0f);
            mergeSortFloats(expected.data(), scratch.data(), 0, c.count - 1);
            sortFloats(got.data(), scratch.data(), c.count);
            for (int i = 0; i < c.count; ++i)
                ASSERT_EQ(bitsOf(got[i]), bitsOf(expected[i])) << i;
        });
    }
}

} // namespace
