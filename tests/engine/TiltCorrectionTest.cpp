// The FM tilt correction: the inverse of an RC low-pass below half the rate.
#include "engine/TiltCorrection.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "engine/BlockDescriptor.h"
#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace {

// Checks the tilt correction by feeding cosines through processTilt and measuring what comes out,
// since the kernel is designed inside that call from rc and has to be run before its spectrum or
// active state means anything. The fixture supplies FFT tables, work buffers and a 4,096-sample
// frame at 192 kHz, so bins are 46.875 Hz apart. Separate tests cover the gain curve, the
// pass-through for a negative rc, reuse of an unchanged design and the band limit on a longer
// transform.
class TiltCorrectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::initFftSpecs());
        ASSERT_TRUE(buffers.allocate());
        frame.setGeometry(12, 4096, 2048, 1.0f, 192000.0f);
    }
    void TearDown() override { buffers.release(); }
    /// Gain of the correction at bin b (a sine on that bin through processTilt).
    double gainAt(TiltCorrection& tilt, int bin) {
        std::vector<float> in(kPartStride), out(kPartStride);
        for (int i = 0; i < 4096; ++i)
            in[i] = static_cast<float>(std::cos(2 * M_PI * bin * i / 4096.0));
        std::uint8_t reverse = 0;
        tilt.processTilt(buffers, frame, in.data(), out.data(), 1, reverse);
        double s = 0, c = 0;
        for (int i = 0; i < 4096; ++i) {
            // Projecting on both sine and cosine makes the result independent of any phase shift;
            // 2/4096 then scales a unit cosine back to 1.
            s += out[i] * std::sin(2 * M_PI * bin * i / 4096.0);
            c += out[i] * std::cos(2 * M_PI * bin * i / 4096.0);
        }
        return 2.0 * std::sqrt(s * s + c * c) / 4096.0;
    }
    FftBuffers buffers;
    OverlapFrame frame;
};

TEST_F(TiltCorrectionTest, UndoesAnRcLowPassBelowHalfTheRate) {
    auto tilt = std::make_unique<TiltCorrection>();
    tilt->rc = 50.0f;                                   // corner 3,183 Hz
    EXPECT_NEAR(tilt->kernelSpectrum()[0], 0.0f, 1.0f); // not designed yet: buffer cleared
    // Run only for its side effect: the first block designs the kernel that the next checks read.
    gainAt(*tilt, 1);
    EXPECT_NEAR(tilt->kernelSpectrum()[0], 1.0f, 1e-5); // unit gain at 0 Hz
    EXPECT_TRUE(tilt->tiltActive());
    for (int bin : {64, 213, 640}) { // 3 kHz, 10 kHz, 30 kHz at 192 kHz / 4,096
        const double f = bin * 192000.0 / 4096.0;
        // rc counts microseconds. At bin 64, 2 pi * 3000 * 50e-6 = 0.942, so the low-pass gain is
        // 0.728 and the correction must be about 1.374.
        const double rcGain = 1.0 / std::sqrt(1.0 + std::pow(2 * M_PI * f * 50e-6, 2));
        EXPECT_NEAR(gainAt(*tilt, bin) * rcGain, 1.0, 0.005) << f;
    }
    // A larger RC boosts more.
    auto stronger = std::make_unique<TiltCorrection>();
    stronger->rc = 100.0f;
    EXPECT_GT(gainAt(*stronger, 213), gainAt(*tilt, 213));
}

TEST_F(TiltCorrectionTest, NegativeRcPassesTheBlockAndTheChannelOrderToggles) {
    auto tilt = std::make_unique<TiltCorrection>();
    tilt->rc = -50.0f;
    std::vector<float> planes(2 * kPartStride);
    for (int i = 0; i < 4096; ++i)
        planes[i] = planes[kPartStride + i] = std::sin(0.01f * i) * 1000.0f;
    // The call below works in place, so the input must be copied first. Both planes hold the same
    // signal, so one copy serves both comparisons.
    const std::vector<float> before = planes;
    std::uint8_t reverse = 0;
    tilt->processTilt(buffers, frame, planes.data(), planes.data(), 2, reverse);
    EXPECT_FALSE(tilt->tiltActive());
    EXPECT_EQ(reverse, 1);
    for (int i = 0; i < 4096; i += 7)
        EXPECT_NEAR(planes[i], before[i], 0.05f);
    for (int i = 0; i < 4096; i += 7)
        EXPECT_NEAR(planes[kPartStride + i], before[i], 0.05f);
}

TEST_F(TiltCorrectionTest, TheSameSettingsDoNotRedesign) {
    auto tilt = std::make_unique<TiltCorrection>();
    tilt->rc = 75.0f;
    gainAt(*tilt, 100);
    // This pointer is used again after the redesign, so the test relies on the kernel staying in
    // the same storage.
    auto* kernel = const_cast<float*>(tilt->kernelSpectrum());
    kernel[200] = 123.0f; // a redesign would overwrite it
    gainAt(*tilt, 100);
    EXPECT_EQ(kernel[200], 123.0f);
    tilt->rc = 80.0f;
    gainAt(*tilt, 100);
    EXPECT_NE(kernel[200], 123.0f);
}

TEST_F(TiltCorrectionTest, LargeTransformsHaveNoContentAboveTwiceTheKernelSize) {
    auto tilt = std::make_unique<TiltCorrection>();
    tilt->rc = 50.0f;
    gainAt(*tilt, 10); // fixes the kernel order at 12 for the process (if not yet fixed)
    OverlapFrame big;
    big.setGeometry(15, 32768, 16384, 1.0f, 192000.0f);
    std::vector<float> in(2 * 32768 + 2), out(2 * 32768 + 2);
    // The pattern repeats every three samples, so its energy peaks near bin 32768 / 3 = 10,923,
    // above the limit of 8,192 that kernel order 12 gives.
    for (int i = 0; i < 32768; ++i)
        in[i] = (i % 3) ? 1000.0f : -2000.0f; // broad spectrum
    std::uint8_t reverse = 0;
    tilt->processTilt(buffers, big, in.data(), out.data(), 1, reverse);
    // A real transform of 32,768 samples yields 16,385 complex bins, hence two extra floats; index
    // 2 * b is the real part of bin b.
    std::vector<float> spectrum(32768 + 2);
    platform::fftForward(platform::fftSpec(15), out.data(), spectrum.data(), buffers.work);
    const int limit = 2 * (1 << TiltCorrection::kernelOrder());
    double above = 0;
    for (int b = limit + 1; b <= 16384; ++b)
        above = std::max(above, std::abs(double(spectrum[2 * b])));
    EXPECT_LT(above, 1.0);
}

} // namespace
