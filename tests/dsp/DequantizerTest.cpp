#include "dsp/DeclipperWrapper.h"

#include "dsp/HelperJobs.h"
#include "dsp/OverlapWindows.h"
#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr int kN = 4096;
constexpr int kPlane = Audio::kPlaneFloats;

float truth(int k) { return 12000.0f * std::sin(6.2831853f * 441.0f * k / kRate + 0.3f); }

/// Rounds to the grid of a `bits`-bit signal in sample units of ±32,768.
float quantise(float v, float bits) {
    const float step = 65536.0f / std::exp2(bits);
    return std::round(v / step) * step;
}

class DequantizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        tf.useRealWindows(12, kN, 1024, kRate);
        planes.assign(2 * kPlane + 64, 0.0f);
    }

    const float* window() const { return tf.windows->outputWindow(); }

    void loadQuantisedSine(float bits) {
        settings.bits = bits;
        for (int k = 0; k < kN; ++k)
            planes[k] = quantise(truth(k), bits) * window()[k];
    }

    void run(int channels) {
        reset_ss(tf.pool);
        wrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), object, channels);
    }

    /// Error energy against the unquantised sine away from the window flanks.
    double staircaseError() const {
        double e = 0.0;
        for (int k = 1024; k < kN - 1024; ++k) {
            const double d = planes[k] / window()[k] - truth(k);
            e += d * d;
        }
        return e;
    }

    testsupport::ThreadFrame tf;
    DequantizerSettings settings;
    Declip<2> object{&settings};
    DeclipperWrapper<2> wrapper;
    chain::HelperJobs jobs;
    std::vector<float> planes;
};

TEST_F(DequantizerTest, AQuantisedSineLosesMostOfItsStaircaseError) {
    for (float bits : {8.0f, 16.0f}) {
        SCOPED_TRACE(bits);
        loadQuantisedSine(bits);
        const double before = staircaseError();
        run(1);
        const double after = staircaseError();
        std::printf("%g bits: staircase error energy %.4g quantised, %.4g dequantised\n", bits,
                    before, after);
        EXPECT_LT(after, 0.3 * before);
    }
}

TEST_F(DequantizerTest, SixteenBitsUnderAFullWindowStayInsideTheirCells) {
    // No overlap: the window is 1 everywhere, so every cell is ±0.5.
    tf.useRealWindows(12, kN, 0, kRate);
    settings.blockSizes = 0;
    loadQuantisedSine(16.0f);
    const std::vector<float> before(planes);
    run(1);
    float worst = 0.0f;
    bool changed = false;
    for (int k = 0; k < kN; ++k) {
        worst = std::max(worst, std::fabs(planes[k] - before[k]));
        changed = changed || planes[k] != before[k];
    }
    EXPECT_TRUE(changed);
    EXPECT_LE(worst, 0.5f + 0.002f); // float spacing at 12,000
}

TEST_F(DequantizerTest, BlockSizesChooseTheFramePasses) {
    struct Case {
        int blockSizes;
        bool frames256, frames512, frames1024;
    };
    const Case cases[] = {{0, false, false, false}, {1, false, true, false}, {2, true, true, true}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.blockSizes);
        Declip<2> fresh(&settings);
        settings.blockSizes = tc.blockSizes;
        loadQuantisedSine(8.0f);
        reset_ss(tf.pool);
        wrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), fresh, 1);
        const Declip1Ch<2>& e = *fresh.engine[0];
        EXPECT_EQ(e.cacheLength[0] == kN, tc.frames256);
        EXPECT_EQ(e.cacheLength[1] == kN, tc.frames512);
        EXPECT_EQ(e.cacheLength[2] == kN, tc.frames1024);
    }
}

TEST_F(DequantizerTest, PassesPerFrameFollowQualityAndStepReduction) {
    struct Case {
        float quality, stepReduction;
        int steps;
    };
    // Defaults: 0.71^5 is the first power at or below 0.2, so four more passes;
    // 0.25 against 1 - 0.75 is the boundary (both exact in binary).
    const Case cases[] = {{0.80f, 0.71f, 4}, {0.75f, 0.25f, 0}, {0.80f, 0.10f, 0},
                          {0.50f, 0.60f, 1}, {0.999f, 0.99f, 40}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.stepReduction);
        settings.quality = tc.quality;
        settings.stepReduction = tc.stepReduction;
        loadQuantisedSine(8.0f);
        run(1);
        EXPECT_EQ(object.steps, tc.steps);
    }
}

TEST_F(DequantizerTest, WithoutScratchBuffersTheBlockPassesThroughCounted) {
    loadQuantisedSine(8.0f);
    const std::vector<float> before(planes);
    reset_ss(tf.pool);
    while (claim_ss(tf.pool)) {
    }
    wrapper.process(tf.buffers, jobs, tf.frame, nullptr, planes.data(), object, 1);
    EXPECT_EQ(wrapper.passThroughCount.load(), 1u);
    EXPECT_EQ(planes, before);
}

} // namespace
