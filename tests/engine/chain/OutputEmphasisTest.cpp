// The output emphasis: standard curves, the shaped correction curve, the
// flat-above option, the phase kernel and the design cache.
#include "engine/chain/OutputEmphasis.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "engine/chain/ChainLayout.h"
#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using chain::kPlaneFloats;
using chain::OutputEmphasis;
using chain::OutputEmphasisSettings;

// Measures the output emphasis in two ways: by the amplitude of a sine sent through processOutput,
// and by the response table that the same call designs. Because the design happens during
// processing, a test that changes an option runs gainAtBin again before reading response or
// rebuilt, often ignoring the returned gain. The emphasis keeps reading the settings object it was
// given, so that object must outlive it and later edits to it take effect.
class OutputEmphasisTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::initFftSpecs());
        ASSERT_TRUE(fft.allocate());
        planes.assign(2 * kPlaneFloats, 0.0f);
    }
    void TearDown() override {
        fft.release();
        platform::releaseFftSpecs();
    }
    OverlapFrame frame(int order, float rate) {
        OverlapFrame f;
        f.setGeometry(order, 1 << order, 1 << (order - 1), 1.0f, rate);
        return f;
    }
    /// Amplitude of a bin-centred sine of bin k after the emphasis (channel 1).
    float gainAtBin(OutputEmphasis& e, const OverlapFrame& f, int k) {
        const int n = f.length;
        // Only the second plane is refilled. Processing is in place, so the previous call's output
        // has to be overwritten here.
        for (int i = 0; i < n; ++i)
            planes[kPlaneFloats + i] = std::sin(2.0 * M_PI * k * i / n);
        bool reverse = false;
        e.processOutput(fft, f, planes.data(), planes.data(), 2, reverse);
        double s = 0, c = 0;
        for (int i = 0; i < n; ++i) {
            // Using both quadratures leaves the amplitude unaffected by phase, which the phase
            // kernel test depends on.
            s += planes[kPlaneFloats + i] * std::sin(2.0 * M_PI * k * i / n);
            c += planes[kPlaneFloats + i] * std::cos(2.0 * M_PI * k * i / n);
        }
        return float(2.0 * std::sqrt(s * s + c * c) / n);
    }
    FftBuffers fft;
    std::vector<float> planes;
};

TEST_F(OutputEmphasisTest, StandardCurvesFollowTheirTimeConstantAndPreTimesDeIsOne) {
    const OverlapFrame f = frame(10, 48000.0f);
    for (int mode : {0, 1}) {
        OutputEmphasisSettings s;
        s.mode = mode;
        OutputEmphasis de(&s, false);
        OutputEmphasis pre(&s, true);
        const double tau = mode == 0 ? 50e-6 : 75e-6;
        for (int k : {10, 100, 300}) {
            const double fk = k * 48000.0 / 1024;
            const double expected = 1.0 / std::sqrt(1 + std::pow(2 * M_PI * tau * fk, 2));
            EXPECT_NEAR(gainAtBin(de, f, k), expected, 2e-3) << mode << " " << k;
            // The tolerance grows with the boost to stay at 0.2 percent: for 75 us at bin 300 the
            // expected gain is 6.70 and the margin 0.013.
            EXPECT_NEAR(gainAtBin(pre, f, k), 1.0 / expected, 2e-3 / expected);
            EXPECT_NEAR(de.response(k) * pre.response(k), 1.0f, 1e-5f);
        }
    }
    // A custom time constant, and an emphasis mode of neither value: flat.
    OutputEmphasisSettings none;
    none.mode = 2;
    OutputEmphasis custom(&none, false);
    EXPECT_NEAR(gainAtBin(custom, f, 200), 1.0f, 1e-4f);
    // The custom time constant, in microseconds, applies although the mode alone gives a flat
    // curve. At bin 200 (9,375 Hz) 100 us gives about 0.167.
    custom.customMode = true;
    custom.timeConstant = 100.0f;
    const double f200 = 200 * 48000.0 / 1024;
    EXPECT_NEAR(gainAtBin(custom, f, 200),
                1.0 / std::sqrt(1 + std::pow(2 * M_PI * 100e-6 * f200, 2)), 2e-3);
}

TEST_F(OutputEmphasisTest, ShapedCurveTablesAndFlatAbove) {
    OutputEmphasisSettings s;
    OutputEmphasis e(&s, false);
    e.curveMode = e.lowCurve = e.highCurve = true;
    // 50 Hz bins: 0, 50, 300, 1000 and 4000 Hz fall on bins 0, 1, 6, 20 and 80.
    const OverlapFrame f = frame(10, 51200.0f);
    gainAtBin(e, f, 1);
    EXPECT_NEAR(e.response(0), 0.02f, 1e-6f);
    // The line through 50 Hz gives 0.0093 * 50 + 0.166 = 0.631.
    EXPECT_NEAR(e.response(1), 0.0093f * 50 + 0.166f, 1e-5f);
    EXPECT_NEAR(e.response(6), 1.0f, 1e-6f);
    EXPECT_NEAR(e.response(20), 1.23f, 1e-5f);
    EXPECT_NEAR(e.response(80), 1.57f, 1e-5f);
    // Bin 500 is 25 kHz and still has the 4 kHz value, so the curve is held rather than
    // extrapolated.
    EXPECT_NEAR(e.response(500), 1.57f, 1e-5f);
    // Squaring below 300 Hz and the cap at 1.0.
    e.lowSquaring = true;
    gainAtBin(e, f, 1);
    // With m = 0.631 from above, 2 * 0.398 - 1 = -0.204, which is clamped to 0.
    EXPECT_FLOAT_EQ(e.response(1), 0.0f); // 2 m^2 - 1 below 0
    const float m200 = 0.00034f * 200 + 0.898f;
    // At 200 Hz m is 0.966, giving 0.866, so no clamp applies.
    EXPECT_NEAR(e.response(4), 2 * m200 * m200 - 1, 1e-4f);
    EXPECT_FLOAT_EQ(e.response(80), 1.0f);
    // Flat above 10 kHz (bin 200): every bin above takes bin 200's value.
    OutputEmphasisSettings m;
    m.mode = 1;
    OutputEmphasis flat(&m, false);
    flat.flatAbove = 10000.0f;
    gainAtBin(flat, f, 1);
    EXPECT_FLOAT_EQ(flat.response(201), flat.response(200));
    EXPECT_FLOAT_EQ(flat.response(512), flat.response(200));
    // The Nyquist frequency is 25,600 Hz, bin 512, so the de-emphasis keeps falling up to the last
    // bin.
    flat.flatAbove = 30000.0f; // above the Nyquist frequency: nothing flattened
    gainAtBin(flat, f, 1);
    EXPECT_LT(flat.response(512), flat.response(200));
}

TEST_F(OutputEmphasisTest, TheDesignIsRebuiltOnlyWhenAnInputChanges) {
    OutputEmphasisSettings s;
    OutputEmphasis e(&s, false);
    const OverlapFrame a = frame(9, 48000.0f);
    gainAtBin(e, a, 3);
    EXPECT_TRUE(e.rebuilt());
    gainAtBin(e, a, 3);
    EXPECT_FALSE(e.rebuilt());
    gainAtBin(e, frame(9, 44100.0f), 3);
    EXPECT_TRUE(e.rebuilt());
    // Edits the shared settings after construction; order and rate stay as in the previous call,
    // so the mode alone must trigger the rebuild.
    s.mode = 1;
    gainAtBin(e, frame(9, 44100.0f), 3);
    EXPECT_TRUE(e.rebuilt());
}

TEST_F(OutputEmphasisTest, PhaseKernelGivesTheAnalogueMagnitude) {
    OutputEmphasisSettings s;
    s.mode = 1; // 75 us, corner 2,122 Hz
    OutputEmphasis de(&s, false);
    de.phaseOption = true;
    const OverlapFrame f = frame(10, 48000.0f);
    for (int k : {20, 60, 120}) {
        const double fk = k * 48000.0 / 1024;
        const double expected = 1.0 / std::sqrt(1 + std::pow(fk / 2122.066, 2));
        // The margin is 6 percent of the expected gain, wider than for the standard curves: at bin
        // 60 (2,812.5 Hz) that is 0.602 within 0.036.
        EXPECT_NEAR(gainAtBin(de, f, k), expected, 0.06 * expected) << k;
    }
}

} // namespace
