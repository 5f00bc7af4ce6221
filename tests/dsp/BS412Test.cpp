// BS.412 power meter: the power of a sample, its bounds and the windows.
#include "dsp/BS412.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

// Feeds known sample values into a BS412 meter and checks the sums, powers and peaks it reports.
// Most tests set outputRate first and then pass whole runs of kBlock samples, because the meter
// adds to its windows one finished entry at a time and sizes them from the rate. The expected
// numbers follow from two steps: a pair or composite value becomes a clamped power, and 256 such
// powers are summed into one entry. A window's power is its sum averaged over its full length,
// including entries not yet filled.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The expected power is per sample. Composite cases leave r at 0, and only l is fed.
struct PowerCase {
    float l, r;
    double power;
};

// One full 256-sample entry of the same pair gives its power as the mean.
TEST(BS412, PowerOfAPairIsThatOfItsMultiplex) {
    // The clamp range is that of 16-bit samples and is not symmetric, so the two ends give
    // different powers.
    const double m = 32767.0, n = 32768.0;
    const PowerCase cases[] = {
        {1000.0f, 1000.0f, 1e6},                                  // mono: M^2
        {1000.0f, -1000.0f, 1000.0 * 1000.0 * 0.125 * 4},         // side only: S^2 / 2
        {1000.0f, 0.0f, 500.0 * 500.0 + 0.125 * 1000.0 * 1000.0}, // one channel
        {1e5f, 1e5f, m * m},                                      // clamped high
        {-1e5f, -1e5f, n * n},                                    // clamped low
        {3.9e8f, 0.0f, 0.25 * m * m + 0.125 * m * m},             // just inside: clamped
        {4e8f, 4e8f, 0.0},                                        // at the limit: silence
        {-5e8f, 0.0f, 0.0},
        {kNaN, kNaN, 0.0},
        {kInf, -kInf, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << ", " << c.r);
        // A new meter per case keeps earlier entries out of the sums.
        BS412 meter;
        meter.outputRate = 1024.0f;
        for (int i = 0; i < BS412::kBlock; ++i)
            meter.measureSample(c.l, c.r);
        // 1,024 Hz x 60 s / 256 = 240 entries. With only one filled, rawPower is 1/240 of the
        // entry's mean, so multiplying by the length restores it.
        const double entries = meter.windowLength();
        ASSERT_EQ(entries, 240);
        // One entry of the 60 s window holds the power of 256 samples.
        EXPECT_NEAR(meter.rawPower() * entries, c.power, c.power * 1e-5 + 1.0);
        EXPECT_NEAR(meter.takeRunningPower(), c.power * 256, c.power * 256 * 1e-5 + 1.0);
        // Taking the running power also clears it, so a second take with no samples between reads
        // exactly zero.
        EXPECT_EQ(meter.takeRunningPower(), 0.0f);
    }
}

TEST(BS412, CompositeValuesUseTheirSquareAndTheSameBounds) {
    const PowerCase cases[] = {{1000.0f, 0, 1e6},  {-2e5f, 0, 32768.0 * 32768.0},
                               {4e8f, 0, 0.0},     {-4e8f, 0, 0.0},
                               {kNaN, 0, 0.0},     {3e5f, 0, 32767.0 * 32767.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.l);
        BS412 meter;
        meter.outputRate = 1024.0f;
        for (int i = 0; i < BS412::kBlock; ++i)
            meter.measureComposite(c.l);
        EXPECT_NEAR(meter.rawPower() * 240, c.power, c.power * 1e-6 + 1.0);
    }
}

TEST(BS412, EntriesAreMadeEvery256Samples) {
    BS412 meter;
    meter.outputRate = 48000.0f;
    for (int i = 0; i < 255; ++i)
        meter.measureComposite(100.0f);
    // The length stays at -1 until the first entry is complete; the 256th sample sets it.
    EXPECT_EQ(meter.windowLength(), -1);
    EXPECT_EQ(meter.rawSum.load(), 0);
    meter.measureComposite(100.0f);
    EXPECT_EQ(meter.windowLength(), 11250); // 48 kHz x 0.234375 = 60 s of entries
    EXPECT_EQ(meter.rawSum.load(), 256 * 10000);
}

// 60 s at 1,024 Hz are 240 entries; the half-length window holds 120.
TEST(BS412, SixtySecondAndHalfLengthWindowsSlide) {
    BS412 meter;
    meter.outputRate = 1024.0f;
    // Counting in whole entries makes each call end on an entry boundary, so the window checks see
    // everything that was fed.
    auto feed = [&](int entries, float x) {
        for (int i = 0; i < entries * BS412::kBlock; ++i)
            meter.measureComposite(x);
    };
    feed(240, 100.0f);
    EXPECT_DOUBLE_EQ(meter.windowPower(0), 10000.0);
    EXPECT_DOUBLE_EQ(meter.windowPower(1), 10000.0);
    EXPECT_DOUBLE_EQ(meter.rawPower(), 10000.0);
    feed(120, 0.0f);
    // 120 of the 240 entries still hold 10,000, hence half.
    EXPECT_DOUBLE_EQ(meter.windowPower(0), 5000.0);
    EXPECT_DOUBLE_EQ(meter.windowPower(1), 0.0);
    feed(60, 200.0f);
    EXPECT_DOUBLE_EQ(meter.windowPower(1), 20000.0); // 60 of 120 entries at 40,000
    EXPECT_DOUBLE_EQ(meter.windowPower(2), 40000.0); // the 60-entry window is all new
    feed(240, 0.0f);
    for (int k = 0; k < BS412::kWindows; ++k)
        EXPECT_EQ(meter.windowSums[k].load(), 0) << k;
    EXPECT_EQ(meter.rawSum.load(), 0);
}

TEST(BS412, RingBIsThePowerBeforeTheLimiterGain) {
    BS412 meter;
    meter.outputRate = 1024.0f;
    meter.blockGain = 0.5f;
    for (int i = 0; i < BS412::kBlock; ++i)
        meter.measureComposite(100.0f);
    EXPECT_EQ(meter.rawSum.load(), 256 * 10000);
    // The gain is divided out as a square: 1 / 0.5^2 = 4 times the measured sum.
    EXPECT_EQ(meter.windowSums[0].load(), 4 * 256 * 10000);
}

TEST(BS412, ARateChangeStartsTheSixtySecondsAgain) {
    BS412 meter;
    meter.outputRate = 1024.0f;
    for (int i = 0; i < 10 * BS412::kBlock; ++i)
        meter.measureComposite(100.0f);
    EXPECT_EQ(meter.rawSum.load(), 10LL * 256 * 10000);
    meter.outputRate = 2048.0f;
    for (int i = 0; i < BS412::kBlock; ++i)
        meter.measureComposite(10.0f);
    EXPECT_EQ(meter.windowLength(), 480);
    // Only the new entry counts, 256 x 10^2; the ten gathered at the old rate are gone.
    EXPECT_EQ(meter.rawSum.load(), 256 * 100);
    EXPECT_EQ(meter.windowSums[3].load(), 256 * 100);
}

TEST(BS412, RatesBeyondTheLargestWindowAreCounted) {
    BS412 meter;
    // This rate would need 703,125 entries, so the length is capped.
    meter.outputRate = 3.0e6f;
    for (int i = 0; i < BS412::kBlock; ++i)
        meter.measureComposite(1.0f);
    EXPECT_EQ(meter.windowLength(), BS412::kMaxWindow);
    EXPECT_EQ(meter.clampedRates.load(), 1u);
}

TEST(BS412, PeakRingKeepsTheLargestSample) {
    BS412 meter;
    float peaks[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    meter.peakRing = peaks;
    meter.peakSlot = 2;
    meter.measureSample(16384.0f, -8192.0f);
    meter.measureSample(100.0f, 100.0f);
    // 16384 / 32768 = 0.5 from the louder channel; the quieter second pair does not lower it.
    EXPECT_FLOAT_EQ(peaks[2], 0.5f);
    EXPECT_EQ(peaks[1], 0.0f);
}

} // namespace
