// Spectrum analysis window: window values, size changes, magnitudes, spectrum.
#include "dsp/BlackmanHarris.h"

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Checks the analysis window and the in-place transform behind it against sums and a direct DFT
// worked out in the tests. Each test starts with a newly built object of order 11. The window
// follows the count given to computeSpectrum, so windowValue can be read for another size only
// after a call with that size. An accepted call overwrites its input with the spectrum, which is
// why those arrays are longer than the count.
class BlackmanHarrisTest : public dsptest::FftSuite {
protected:
    std::unique_ptr<BlackmanHarris> bh = std::make_unique<BlackmanHarris>();
};

TEST_F(BlackmanHarrisTest, ConstructionGeometryAndWindow) {
    EXPECT_EQ(bh->fftOrder, 11);
    EXPECT_EQ(bh->accumulationLength, 2048);
    // The ring is two longer than the 2^11 = 2048 samples, and its read position starts on the
    // last slot, 2049.
    EXPECT_EQ(bh->ringLength, 2050);
    EXPECT_EQ(bh->ringRead, 2049);
    EXPECT_EQ(bh->streamLatency, 4096);
    EXPECT_NEAR(bh->windowValue(0), 0.0003628f, 1e-6f);
    EXPECT_NEAR(bh->windowValue(1023), 1.0f, 1e-4f);
    std::vector<float> x(2050, 1.0f);
    ASSERT_TRUE(bh->computeSpectrum(x.data(), 2048, false));
    EXPECT_EQ(bh->fftOrder, 11); // no rebuild
}

TEST_F(BlackmanHarrisTest, SizeChangesRebuildTheWindow) {
    std::vector<float> x(4098, 1.0f);
    // Sample 1000 is close to the peak of a 2048 window but only about halfway along the rising
    // side of a 4096 one, so it tells the two apart.
    const float before = bh->windowValue(1000);
    bh->computeSpectrum(x.data(), 4096, false);
    EXPECT_EQ(bh->fftOrder, 12);
    EXPECT_EQ(bh->overlap, 2048);
    EXPECT_EQ(bh->accumulationLength, 4096);
    EXPECT_EQ(bh->ringRead, 4097);
    EXPECT_NEAR(bh->windowValue(2047), 1.0f, 1e-4f);
    EXPECT_NE(bh->windowValue(1000), before);
    bh->computeSpectrum(x.data(), 2048, false);
    EXPECT_EQ(bh->fftOrder, 11);
    EXPECT_NEAR(bh->windowValue(1000), before, 1e-6f);
}

TEST_F(BlackmanHarrisTest, ConstantInputMagnitudes) {
    for (int n : {64, 2048, 8192}) {
        std::vector<float> x(n + 4, 3.0f);
        ASSERT_TRUE(bh->computeSpectrum(x.data(), n, true));
        double windowSum = 0.0;
        // Only the rising half is read; the falling half mirrors it, hence the factor of 2.
        for (int i = 0; i < n / 2; ++i)
            windowSum += 2.0 * bh->windowValue(i);
        EXPECT_NEAR(x[1], windowSum * 3.0, 1e-4 * windowSum * 3.0) << n; // the DC bin
        EXPECT_EQ(x[0], 0.0f);
        // Bin k is stored at index k + 1; for n = 64 the entries 33 to 35 must be zero.
        for (int i = n / 2 + 1; i <= n / 2 + 3; ++i)
            EXPECT_EQ(x[i], 0.0f) << n;
        if (n >= 2048) {
            EXPECT_NEAR(windowSum / n, 0.3635819, 1e-3); // about its first term
        }
    }
}

TEST_F(BlackmanHarrisTest, PackedSpectrumOfTheWindowedFrameAndSineLevel) {
    const int n = 1024;
    std::vector<float> x(n + 2);
    for (int i = 0; i < n; ++i)
        x[i] = 1000.0f * std::sin(2.0 * M_PI * 100 * i / n) + 50.0f;
    std::vector<float> windowed(n);
    bh->computeSpectrum(x.data(), n, false); // sets the window for n
    for (int i = 0; i < n; ++i) {
        const float v = 1000.0f * std::sin(2.0 * M_PI * 100 * i / n) + 50.0f;
        // The second half reads backwards: i = 512 takes value 511 and i = 1023 takes value 0.
        const float w = i < n / 2 ? bh->windowValue(i) : bh->windowValue(n - 1 - i);
        windowed[i] = v * w;
    }
    // The call above left its spectrum in x, so the samples must be written again.
    for (int i = 0; i < n; ++i)
        x[i] = 1000.0f * std::sin(2.0 * M_PI * 100 * i / n) + 50.0f;
    bh->computeSpectrum(x.data(), n, false);
    const std::vector<double> ref = dsptest::directDft(windowed.data(), n);
    for (int i = 0; i < n + 2; ++i)
        ASSERT_NEAR(x[i], ref[i], 0.05) << i;
    // A sine of amplitude A reads about A × 0.3635819 × N / 2 at its bin.
    std::vector<float> y(n + 4);
    for (int i = 0; i < n; ++i)
        y[i] = 1000.0f * std::sin(2.0 * M_PI * 100 * i / n);
    bh->computeSpectrum(y.data(), n, true);
    EXPECT_NEAR(y[101], 1000.0 * 0.3635819 * n / 2, 2e-3 * 1000.0 * n);
}

TEST_F(BlackmanHarrisTest, CountsThatAreNotPowersOfTwoAreRefused) {
    std::vector<float> x(4000, 1.0f);
    EXPECT_FALSE(bh->computeSpectrum(x.data(), 3000, true));
    EXPECT_FALSE(bh->computeSpectrum(x.data(), 1, true));
    // 1 and 16384 are powers of two but are refused for their size. x holds just 4000 samples, so
    // the refusal has to come before the data is read.
    EXPECT_FALSE(bh->computeSpectrum(x.data(), 16384, true));
    EXPECT_EQ(x[0], 1.0f);
    EXPECT_EQ(bh->fftOrder, 11);
}

} // namespace
