/*
 * Checks the fourfold interpolator by pushing samples one at a time and reading what lands in a
 * display ring. Every 224 samples complete a block, which is transformed together with 32 samples
 * kept from before and adds 896 outputs to the ring. A locked ring loses the block's output while
 * the input side carries on. The count of in-range samples and the two float-copy routines are
 * tested apart from the ring.
 */
#include "dsp/MpxWaveInterpolator.h"

#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

class MpxWaveInterpolatorTest : public ::testing::Test {
protected:
    // The transform tables have to exist before a push completes a block.
    static void SetUpTestSuite() { platform::initFftSpecs(); }
    static void TearDownTestSuite() { platform::releaseFftSpecs(); }

    // The ring borrows the vector's storage, so data must not be resized afterwards; −7 marks
    // places not yet written.
    MpxWaveInterpolatorTest() : data(8192, -7.0f) {
        ring.data = data.data();
        ring.length = static_cast<std::int32_t>(data.size());
        wave.target = &ring;
    }
    std::vector<float> data;
    DisplayRing ring;
    MpxWaveInterpolator wave;
};

TEST_F(MpxWaveInterpolatorTest, EachBlockOf224SamplesGives896SamplesAtFourTimesTheRate) {
    constexpr double kPeriod = 64.0; // whole cycles in a block: exact in the spectrum
    constexpr double kAmplitude = 1000.0;
    for (int n = 0; n < 224 * 10; ++n) {
        wave.push(static_cast<float>(kAmplitude * std::sin(2.0 * std::numbers::pi * n / kPeriod)));
    }
    // 8,960 outputs pass the end of the 8,192-float ring once and stop at 768.
    EXPECT_EQ(ring.position, 896 * 10 - 8192);
    EXPECT_EQ(ring.wraps, 1u);
    // Output r stands for input time r / 4 − 32 (the first 32 samples are the
    // overlap); the inverse over 1,024 points scales by 256 / 1024.
    for (int r = 896 * 2; r < 8192; ++r) {
        // Places below 768 hold second-lap outputs, so from 1,792 on the index is still the output
        // number. For r = 1,856, t = 432, three quarters through a cycle, and −250 is expected.
        const double t = r / 4.0 - 32.0;
        const double expected = 0.25 * kAmplitude * std::sin(2.0 * std::numbers::pi * t / kPeriod);
        ASSERT_NEAR(data[static_cast<std::size_t>(r)], expected, 0.05) << "output " << r;
    }
}

TEST_F(MpxWaveInterpolatorTest, ALockedRingIsLeftAloneButTheBlocksGoOn) {
    ring.readerLocked = 1;
    for (int n = 0; n < 224 * 2; ++n) {
        wave.push(1.0f);
    }
    EXPECT_EQ(ring.position, 0);
    EXPECT_EQ(data[0], -7.0f);
    EXPECT_EQ(wave.fill, MpxWaveInterpolator::kOverlap);
    ring.readerLocked = 0;
    for (int n = 0; n < 224; ++n) {
        wave.push(1.0f);
    }
    // Only the third block arrives: the two finished under the lock are lost, not queued.
    EXPECT_EQ(ring.position, 896);
}

TEST_F(MpxWaveInterpolatorTest, OutOfRangeSamplesRestartTheInRangeCount) {
    wave.push(1.0f);
    // The lower limit lies beyond −32,768: this value still counts, while −32,769 does not.
    wave.push(-32768.5f);
    EXPECT_EQ(wave.inRangeCount.load(), 2u);
    wave.push(32768.0f); // exactly 32768 is outside
    // The restart gives 1, not 0, because the offending sample is itself counted.
    EXPECT_EQ(wave.inRangeCount.load(), 1u);
    wave.push(32767.0f);
    EXPECT_EQ(wave.inRangeCount.load(), 2u);
    wave.push(-32769.0f);
    EXPECT_EQ(wave.inRangeCount.load(), 1u);
}

TEST(AppendFloats, BothVariantsCopyTheSameForAnyCountAndOffset) {
    alignas(16) float source[64];
    for (int i = 0; i < 64; ++i) {
        source[i] = static_cast<float>(i) * 1.5f;
    }
    for (int count : {0, 1, 3, 4, 8, 13, 16, 31}) {
        // Start 1 and target 2 fall off the 16-byte boundaries that the arrays themselves keep.
        for (int start : {0, 1, 4}) {
            for (std::int32_t at : {0, 2, 8}) {
                alignas(16) float a[64] = {};
                alignas(16) float b[64] = {};
                std::int32_t pa = at, pb = at;
                appendFloatsAligned(count, start, &pa, source, a);
                appendFloats(count, start, &pb, source, b);
                EXPECT_EQ(pa, at + count);
                EXPECT_EQ(pb, at + count);
                for (int i = 0; i < 64; ++i) {
                    // Zeros around the copied range expose a write before or past it. Count 3,
                    // start 1, at 2 puts 1.5, 3 and 4.5 in places 2 to 4.
                    const float want = i >= at && i < at + count ? source[start + i - at] : 0.0f;
                    ASSERT_EQ(a[i], want) << count << " " << start << " " << at << " " << i;
                    ASSERT_EQ(b[i], want);
                }
            }
        }
    }
}

} // namespace
