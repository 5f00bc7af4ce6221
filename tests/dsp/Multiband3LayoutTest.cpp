// The multiband compressor's band layout: design flanks, normalisation to the
// curve scale, flat mode, sharpening, and when a layout runs.
#include "dsp/Multiband3Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Shared starting point that the tests then alter. All nine per-band entries are filled, the four
// beyond `bandCount` at 16 kHz, so a test that changes the count never reads a frequency or slope
// left unset.
Multiband3LayoutInputs fiveBands(float rate = 48000.0f, int fftSize = 4096) {
    Multiband3LayoutInputs in;
    in.fftSize = fftSize;
    in.bandCount = 5;
    in.curveScale = 1.0f;
    in.sampleRate = rate;
    const float f[5] = {100.0f, 400.0f, 1500.0f, 5000.0f, 12000.0f};
    for (int b = 0; b < 9; ++b) {
        in.frequency[b] = b < 5 ? f[b] : 16000.0f;
        in.steepnessLeft[b] = in.steepnessRight[b] = 12.0f;
        in.flatSlopeFactor[b] = 1.0f;
        in.bandEnabled[b] = true;
    }
    return in;
}

TEST(Multiband3Layout, OneBandIsTheCurveScaleEverywhereWithUnitGain) {
    auto layout = std::make_unique<Multiband3Layout>();
    auto in = fiveBands();
    in.bandCount = 1;
    in.curveScale = 0.7f;
    ASSERT_TRUE(layout->update(in, true));
    const Multiband3Curves& c = layout->curves();
    std::vector<float> design(Multiband3Layout::kDesignPoints);
    // `designBand` is static and takes its centre bins from the caller, so the raw shape is
    // checked apart from the laid-out curves: the design stays at 1 while the 0.7 of the curve
    // scale appears only in `response`.
    const int bins[1] = {layout->centreBin(0)};
    Multiband3Layout::designBand(in, bins, 1, 0, design.data());
    for (float v : design)
        ASSERT_EQ(v, 1.0f);
    // A 4096-point frame has 2,049 bins, 0 to 2,048 inclusive, hence the `<=`.
    for (int i = 0; i <= 2048; ++i) {
        ASSERT_FLOAT_EQ(c.response[0][i], 0.7f) << i;
        ASSERT_EQ(c.gain[0][i], 1.0f) << i;
    }
}

// Only the two flanks that face each other: the right one of band 0 and the left one of band 1.
struct FlankCase {
    float steepnessRight, steepnessLeft;
    bool relative;
};

TEST(Multiband3Layout, AdjacentFlanksCrossAtMinusSixDbHalfwayInOctaves) {
    // Centres at design bins 256 and 1,024: halfway in octaves is bin 512.
    Multiband3LayoutInputs in = fiveBands(16384.0f);
    // At a rate of 16,384 Hz a design bin is 1 Hz wide, so the frequencies below are their own bin
    // numbers, and the crossing lies at sqrt(256 * 1024) = 512.
    in.bandCount = 2;
    in.frequency[0] = 256.0f;
    in.frequency[1] = 1024.0f;
    const int bins[2] = {Multiband3Layout::centreBinOf(256.0f, 16384.0f),
                         Multiband3Layout::centreBinOf(1024.0f, 16384.0f)};
    ASSERT_EQ(bins[0], 256);
    ASSERT_EQ(bins[1], 1024);
    // Unequal pairs such as 3 against 60 show that the crossing point does not move with either
    // steepness, in both slope modes.
    for (FlankCase f : {FlankCase{6, 6, false}, FlankCase{12, 48, false}, FlankCase{48, 3, false},
                        FlankCase{24, 24, true}, FlankCase{3, 60, true}}) {
        SCOPED_TRACE(f.steepnessRight);
        SCOPED_TRACE(f.relative);
        in.steepnessRight[0] = f.steepnessRight;
        in.steepnessLeft[1] = f.steepnessLeft;
        in.slopeRelativeToSpacing = f.relative;
        std::vector<float> low(Multiband3Layout::kDesignPoints), high(low.size());
        Multiband3Layout::designBand(in, bins, 2, 0, low.data());
        Multiband3Layout::designBand(in, bins, 2, 1, high.data());
        // The target is -6 dB itself, a factor of about 0.5012. An exact half is -6.0206 dB and
        // would miss the 0.01 tolerance.
        EXPECT_NEAR(20.0f * std::log10(low[512]), -6.0f, 0.01f);
        EXPECT_NEAR(20.0f * std::log10(high[512]), -6.0f, 0.01f);
        EXPECT_EQ(low[256], 1.0f);
        EXPECT_EQ(high[1024], 1.0f);
        EXPECT_LT(low[4000], low[600]); // falling away from the band
        EXPECT_LT(high[100], high[400]);
    }
}

TEST(Multiband3Layout, BandsSumToTheCurveScaleAtEveryBin) {
    for (float sharpening : {0.0f, 0.54f}) {
        for (int n : {512, 2048, 4096}) {
            SCOPED_TRACE(sharpening);
            SCOPED_TRACE(n);
            auto layout = std::make_unique<Multiband3Layout>();
            auto in = fiveBands(44100.0f, n);
            in.curveScale = 1.5f;
            in.curveSharpening = sharpening;
            layout->update(in, true);
            const Multiband3Curves& c = layout->curves();
            EXPECT_EQ(c.fftSize, n);
            for (int i = 0; i <= n / 2; ++i) {
                double sum = 0.0;
                for (int b = 0; b < 5; ++b)
                    sum += c.response[b][i] * c.gain[b][i];
                ASSERT_NEAR(sum, 1.5, 1e-4) << i;
            }
            if (sharpening > 0.0f) {
                // Sharpened: the responses alone overshoot, the gain curves take it back.
                float smallest = 1.0f;
                for (int i = 0; i <= n / 2; ++i)
                    smallest = std::min(smallest, c.gain[1][i]);
                // Shows that the sharpening took effect; with gains of 1 throughout, the sum check
                // above would say nothing about the gain curves.
                EXPECT_LT(smallest, 0.9f);
            }
        }
    }
}

TEST(Multiband3Layout, FlatModeCorrectionHasAFloorWhereNoBandReaches) {
    auto layout = std::make_unique<Multiband3Layout>();
    auto in = fiveBands();
    in.bandCount = 2;
    in.frequency[0] = 40.0f;
    in.frequency[1] = 16000.0f;
    // The steep flanks face each other across the gap from 40 Hz to 16 kHz, over eight octaves, so
    // both bands have all but vanished in between.
    in.steepnessLeft[1] = in.steepnessRight[0] = 300.0f;
    in.flatResponse = true;
    in.flatSlopeLimit = true;
    layout->update(in, true);
    const Multiband3Curves& c = layout->curves();
    bool floorReached = false;
    for (int i = 0; i <= 2048; ++i) {
        ASSERT_TRUE(std::isfinite(c.correction[i])) << i;
        // One bin this large is enough; the finite check above covers the same bins, so the
        // correction must grow very large there without becoming infinite.
        floorReached |= c.correction[i] >= 1e9f;
        ASSERT_LE(c.response[0][i], 1.0f);
    }
    EXPECT_TRUE(floorReached);
}

TEST(Multiband3Layout, CentreBinsFollowTheRateAndStopAtTheLastDesignPoint) {
    EXPECT_EQ(Multiband3Layout::centreBinOf(24000.0f, 48000.0f), 8192);
    // Unclamped, this would be bin 30000 / 48000 * 16384 = 10,240.
    EXPECT_EQ(Multiband3Layout::centreBinOf(30000.0f, 48000.0f), 8192);
    EXPECT_EQ(Multiband3Layout::centreBinOf(1000.0f, 0.0f), 8192); // rate floored at 1
    auto layout = std::make_unique<Multiband3Layout>();
    auto in = fiveBands(48000.0f);
    layout->update(in, true);
    const int before = layout->centreBin(2);
    // The same 1,500 Hz moves from bin 512 to bin 768, so a changed rate alone has to trigger a
    // new layout.
    in.sampleRate = 32000.0f; // only the rate changes
    EXPECT_TRUE(layout->update(in, true));
    EXPECT_EQ(layout->centreBin(2), Multiband3Layout::centreBinOf(1500.0f, 32000.0f));
    EXPECT_NE(layout->centreBin(2), before);
}

TEST(Multiband3Layout, ADisplayLayoutIsRepeatedByTheNextFrame) {
    auto layout = std::make_unique<Multiband3Layout>();
    auto in = fiveBands();
    EXPECT_TRUE(layout->update(in, false)); // the display, without a frame
    EXPECT_FALSE(layout->update(in, false));
    // The inputs are unchanged, but a layout made for the display does not count as the frame's,
    // so the first frame call still returns true.
    EXPECT_TRUE(layout->update(in, true)); // the next frame lays out again
    EXPECT_FALSE(layout->update(in, true));
    // Still set after a frame call that laid nothing out: `update` does not clear the flag.
    EXPECT_TRUE(layout->layoutDirty.load());
    in.bandEnabled[3] = false;
    EXPECT_TRUE(layout->update(in, true));
    // Counts the calls that returned true: the display's, the first frame's and the one after band
    // 3 was switched off.
    EXPECT_EQ(layout->layouts, 3u);
}

TEST(Multiband3Layout, EngineWindowNeverRisesTowardsTheEndAndPeaksAtOne) {
    std::vector<float> window(256), full(256), reduced(16);
    // A Hann window sampled at half steps: symmetric, and never quite zero at its ends. It rises
    // and then falls, whereas the shaped window has to start at 1 and never rise.
    for (int i = 0; i < 256; ++i)
        window[i] = 0.5f - 0.5f * std::cos(2.0f * 3.1415927f * (i + 0.5f) / 256.0f);
    for (float e : {0.0f, 0.3f, 1.0f}) {
        SCOPED_TRACE(e);
        Multiband3Layout::shapeEngineWindow(e, window.data(), 256, full.data(), reduced.data());
        EXPECT_FLOAT_EQ(full[0], 1.0f);
        for (int i = 1; i < 256; ++i)
            ASSERT_LE(full[i], full[i - 1]);
        // Each reduced value is the mean of 16 consecutive full-rate values, so 256 samples give
        // 16.
        for (int j = 0; j < 16; ++j) {
            float sum = 0.0f;
            for (int i = 0; i < 16; ++i)
                sum += full[16 * j + i];
            EXPECT_FLOAT_EQ(reduced[j], sum / 16.0f);
        }
    }
    EXPECT_FLOAT_EQ(Multiband3Layout::engineWindowExponent(12.0f, 24.0f, 8.0f), 1.0f);
    EXPECT_NEAR(Multiband3Layout::engineWindowExponent(12.0f, 6.0f, 100.0f), 0.08f, 1e-6f);
}

} // namespace
