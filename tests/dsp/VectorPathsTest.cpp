// The vector-path switches and the lane-wise helpers the vector forms share.

#include "dsp/LaneOps.h"
#include "dsp/VectorPaths.h"
#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Puts the process-wide switches back as the test found them.
class SwitchesRestored {
public:
    SwitchesRestored()
        : sse2_(processorHasSse2.load()), avx2_(processorHasAvx2.load()),
          sse2Setting_(vectorSettingOn.load()), avx2Setting_(avx2SettingOn.load()) {}
    // initialiseVectorPaths turns both settings on, so the saved settings have to be applied after
    // it; the other way round they would be lost.
    ~SwitchesRestored() {
        initialiseVectorPaths(sse2_ != 0, avx2_ != 0);
        applyVectorSetting(sse2Setting_ != 0);
        applyAvx2Setting(avx2Setting_ != 0);
    }

private:
    std::uint8_t sse2_, avx2_, sse2Setting_, avx2Setting_;
};

TEST(VectorPaths, TheAvx2FormsRunOnlyWithTheProcessorBitBothSettingsAndTheVectorPaths) {
    SwitchesRestored restored;
    struct Case {
        bool sse2, avx2, sse2Setting, avx2Setting;
        // Expected results: vector needs sse2 and its setting, while avx2Form needs all four
        // inputs to be true.
        bool vector, avx2Form;
    };
    const Case cases[] = {
        {true, true, true, true, true, true},     {true, true, true, false, true, false},
        {true, true, false, true, false, false},  {true, false, true, true, true, false},
        {false, true, true, true, false, false},  {false, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        initialiseVectorPaths(c.sse2, c.avx2);
        applyVectorSetting(c.sse2Setting);
        applyAvx2Setting(c.avx2Setting);
        EXPECT_EQ(vectorPaths(), c.vector) << c.sse2 << c.avx2 << c.sse2Setting << c.avx2Setting;
        EXPECT_EQ(avx2Paths(), c.avx2Form) << c.sse2 << c.avx2 << c.sse2Setting << c.avx2Setting;
        // The setting keeps the requested value even where the AVX2 forms cannot run, as in the
        // row with avx2 false and its setting true.
        EXPECT_EQ(avx2SettingOn.load() != 0, c.avx2Setting);
    }
    // Starting again turns both settings back on.
    initialiseVectorPaths(true, true);
    EXPECT_TRUE(avx2Paths());
    // What the probe found is what the start-up applies.
    const platform::CpuInfo cpu = platform::probeCpu();
    // This call also leaves both settings on, so the two expectations depend on the processor bits
    // alone.
    initialiseVectorPaths(cpu);
    EXPECT_EQ(vectorPaths(), cpu.sse2);
    EXPECT_EQ(avx2Paths(), cpu.sse2 && cpu.avx2);
}

const std::array<float, 12> kOperands = {
    0.0f, -0.0f, 1.0f, -2.5f, std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min(), 3.0e38f, 1.0f};

// Compares patterns instead of values: as floats, a NaN differs from itself and 0 equals -0, which
// would hide a wrong sign or fail a correct NaN.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Holds the eight-lane intrinsics, so callers must first check that the processor has AVX2. The
// unaligned loads and stores let plain float[8] arrays be passed.
LUMIVOX_AVX2 void eightLaneResults(const float* a, const float* b, const float* mask, float* min,
                                   float* max, float* select) {
    const __m256 va = _mm256_loadu_ps(a), vb = _mm256_loadu_ps(b);
    const __m256 vm = _mm256_loadu_ps(mask);
    _mm256_storeu_ps(min, laneops::laneMin(va, vb));
    _mm256_storeu_ps(max, laneops::laneMax(va, vb));
    _mm256_storeu_ps(select, laneops::laneSelect(vm, va, vb));
}

// Every pair of operands, NaNs and signed zeros included, in every lane:
// each lane gives std::min, std::max and the select bit for bit, and the
// four-lane forms agree.
TEST(VectorPaths, LaneMinMaxAndSelectGiveThePlainResultsInEveryLane) {
    if (!dsptest::Avx2PathScope::available())
        GTEST_SKIP() << "the processor has no AVX2";
    // All 32 bits set selects a in that lane, and 0.0f selects b. Read as a float the set pattern
    // is a NaN, so it serves only as a mask.
    const float set = std::bit_cast<float>(0xffffffffu);
    for (float x : kOperands) {
        for (float y : kOperands) {
            float a[8], b[8], mask[8], mn[8], mx[8], sel[8];
            for (int lane = 0; lane < 8; ++lane) {
                // Rotate the pair through the lanes and alternate the mask.
                a[lane] = lane % 2 ? y : x;
                // Even lanes hold (x, y) and odd lanes (y, x), so one call covers both operand
                // orders, which matters where the result depends on order.
                b[lane] = lane % 2 ? x : y;
                // Lanes 0, 3 and 6 take a. The period of three against the swap's two means both
                // the even and the odd arrangement meet a set and a clear mask.
                mask[lane] = lane % 3 == 0 ? set : 0.0f;
            }
            eightLaneResults(a, b, mask, mn, mx, sel);
            float mn4[4], mx4[4];
            _mm_storeu_ps(mn4, laneops::laneMin(_mm_loadu_ps(a), _mm_loadu_ps(b)));
            _mm_storeu_ps(mx4, laneops::laneMax(_mm_loadu_ps(a), _mm_loadu_ps(b)));
            for (int lane = 0; lane < 8; ++lane) {
                // std::min returns its first argument unless the second is smaller, so min(NaN, 1)
                // is NaN but min(1, NaN) is 1, and min(0, -0) keeps +0. The lanes must follow the
                // same rule.
                EXPECT_EQ(bits(mn[lane]), bits(std::min(a[lane], b[lane]))) << x << ' ' << y;
                EXPECT_EQ(bits(mx[lane]), bits(std::max(a[lane], b[lane]))) << x << ' ' << y;
                EXPECT_EQ(bits(sel[lane]), bits(lane % 3 == 0 ? a[lane] : b[lane]));
                // The four-lane forms loaded only the first four elements of a and b, so lanes 4
                // to 7 have no counterpart to compare.
                if (lane < 4) {
                    EXPECT_EQ(bits(mn4[lane]), bits(mn[lane]));
                    EXPECT_EQ(bits(mx4[lane]), bits(mx[lane]));
                }
            }
        }
    }
}

} // namespace
