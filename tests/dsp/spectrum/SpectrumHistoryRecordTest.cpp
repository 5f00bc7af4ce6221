// Grouped magnitude spectrum of the noise-reduction history.
#include "dsp/spectrum/SpectrumHistoryRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Bins 0 to n are stored as interleaved real and imaginary parts, hence 2n + 2 floats. The 3-4-5
// ratio keeps magnitudes exact: bin 2 is (6, 8), magnitude 10.
std::vector<float> spectrum(int n) {
    std::vector<float> s(2 * n + 2);
    for (int k = 0; k <= n; ++k) {
        s[2 * k] = 3.0f * k; // |bin k| = 5k
        s[2 * k + 1] = 4.0f * k;
    }
    return s;
}

TEST(SpectrumHistoryRecord, LargeSpectraAreSummedInGroups) {
    const std::vector<float> s = spectrum(4096);
    SpectrumHistoryRecord r{};
    // A stale value, since the zero expected here at the end would otherwise hold even if the call
    // never wrote this entry.
    r.values[512] = 99.0f;
    const float largest = magnitudeSpectrumGrouped(s.data(), r, 4096);
    EXPECT_EQ(r.values[SpectrumHistoryRecord::kCountIndex], 512.0f);
    for (int k = 0; k < 512; ++k) {
        // 4096 bins make 512 groups of 8; group 0 sums to 5 * (0 + ... + 7) = 140, and bin 4096
        // belongs to no group.
        float expected = 0.0f;
        for (int j = 0; j < 8; ++j)
            expected += 5.0f * (8 * k + j);
        ASSERT_NEAR(r.values[k], expected, 1e-3f * expected + 1e-3f) << k;
    }
    EXPECT_EQ(r.values[512], 0.0f);
    // Magnitudes rise with k, so the last group is the largest, about 163,660.
    EXPECT_NEAR(largest, r.values[511], 1e-2f);
}

TEST(SpectrumHistoryRecord, SmallSpectraKeepEveryBinAndNegativeCountsWriteNothing) {
    const std::vector<float> s = spectrum(256);
    SpectrumHistoryRecord r{};
    // 1280 is 5 * 256, so the Nyquist bin counts towards the returned maximum.
    EXPECT_FLOAT_EQ(magnitudeSpectrumGrouped(s.data(), r, 256), 1280.0f);
    EXPECT_EQ(r.values[SpectrumHistoryRecord::kCountIndex], 256.0f);
    EXPECT_FLOAT_EQ(r.values[256], 1280.0f); // the Nyquist bin is kept here
    SpectrumHistoryRecord none{};
    none.values[0] = 7.0f;
    EXPECT_EQ(magnitudeSpectrumGrouped(s.data(), none, -1), 0.0f);
    EXPECT_EQ(none.values[0], 7.0f);
    // The negative count itself is still stored, although no magnitude is.
    EXPECT_EQ(none.values[SpectrumHistoryRecord::kCountIndex], -1.0f);
}

} // namespace
