// Harmonic clean-up filter: which harmonics each variant admits, the band
// limits, ratio mode and the amount.
#include "dsp/SharedFilters.h"

#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kN = 4096;
constexpr float kRate = 48000.0f;

/// A sum of bin-centred cosines (bin, amplitude) of a 4,096-point frame.
std::vector<float> tones(std::initializer_list<std::pair<int, float>> parts) {
    std::vector<float> x(kN + 2, 0.0f);
    for (const auto& [bin, amplitude] : parts)
        for (int i = 0; i < kN; ++i)
            x[i] += amplitude * static_cast<float>(std::cos(2.0 * M_PI * bin * i / kN));
    return x;
}

class SharedFiltersTest : public ::testing::Test {
protected:
    SharedFiltersTest() : filters(std::make_unique<SharedFilters>()) {
        t.useRealWindows(12, kN, 1024, kRate);
        for (float& g : gains)
            g = 0.0f; // every admitted harmonic may be as loud as its fundamental
    }

    /// The packed spectrum of a frame.
    std::vector<float> spectrum(const std::vector<float>& x) {
        std::vector<float> s(kN + 2);
        platform::fftForward(platform::fftSpec(12), x.data(), s.data(), t.buffers.work);
        return s;
    }
    /// Magnitude of bin k of a time frame.
    float bin(const std::vector<float>& x, int k) {
        const std::vector<float> s = spectrum(x);
        return std::hypot(s[2 * k], s[2 * k + 1]);
    }
    /// Runs the filter on `frame` against the spectrum of `source`.
    std::vector<float> run(std::vector<float> frame, const std::vector<float>& source, bool even,
                           float exponent = 1.0f, int mode = 1, float direct = 1.0f,
                           const float* weights = nullptr) {
        const std::vector<float> reference = spectrum(source);
        filters->process(t.buffers, t.frame, nullptr, reference.data(), frame.data(), nullptr,
                         mode, gains, weights, gainsOut.data(), even, exponent, 0.0f, direct);
        return frame;
    }

    testsupport::ThreadFrame t;
    std::unique_ptr<SharedFilters> filters;
    float gains[20];
    std::vector<float> gainsOut = std::vector<float>(4224, -1.0f);
};

TEST_F(SharedFiltersTest, EachVariantKeepsItsOwnHarmonicsOfTheReference) {
    // Fundamental at bin 40 (469 Hz); the frame holds it and its second and
    // third harmonics at its level (the odd variant admits a harmonic only as
    // far as the frame still holds the fundamental too).
    const std::vector<float> source = tones({{40, 1000.0f}});
    const std::vector<float> frame = tones({{40, 1000.0f}, {80, 1000.0f}, {120, 1000.0f}});
    struct Case {
        bool even;
        int kept, removed;
    };
    for (const Case c : {Case{true, 80, 120}, Case{false, 120, 80}}) {
        SCOPED_TRACE(c.even ? "even" : "odd");
        const std::vector<float> out = run(frame, source, c.even);
        const float full = kN / 2 * 1000.0f;
        EXPECT_NEAR(bin(out, 40), full, 0.01f * full);
        EXPECT_NEAR(bin(out, c.kept), full, 0.01f * full);
        EXPECT_LT(bin(out, c.removed), 1e-5f * full); // down to about the weight's level
    }
}

TEST_F(SharedFiltersTest, AReferenceEqualToTheFrameKeepsEveryGainAndOnlyTheBandEdgesChange) {
    // At 48 kHz and N = 4,096 the band ends at bin 274 and fades from 221.
    const std::vector<float> frame = tones({{30, 800.0f}, {150, 800.0f}, {230, 800.0f},
                                            {273, 800.0f}, {274, 800.0f}, {1500, 800.0f}});
    const std::vector<float> out = run(frame, frame, true, 1.0f, 1, 1.0f);
    for (int k = 0; k < 274; ++k)
        ASSERT_FLOAT_EQ(gainsOut[k], 1.0f) << k;
    const float full = kN / 2 * 800.0f;
    EXPECT_NEAR(bin(out, 30), full, 1e-3f * full);
    EXPECT_NEAR(bin(out, 150), full, 1e-3f * full);
    // Bin 230 is the ninth of the 53 fade bins: 1 − 10/54 of itself.
    EXPECT_NEAR(bin(out, 230), full * (1.0f - 10.0f / 54.0f), 1e-3f * full);
    EXPECT_NEAR(bin(out, 273), full * (1.0f - 53.0f / 54.0f), 1e-3f * full);
    const std::vector<float> s = spectrum(out);
    for (int k = 274; k <= kN / 2; ++k)
        ASSERT_LT(std::hypot(s[2 * k], s[2 * k + 1]), 1e-5f * full) << k;
}

TEST_F(SharedFiltersTest, AnAmountOfZeroLeavesTheFrameButStillSums) {
    const std::vector<float> frame = tones({{100, 500.0f}});
    const std::vector<float> addend = tones({{7, 300.0f}});
    const std::vector<float> reference = spectrum(tones({{3, 1.0f}}));
    for (int mode : {0, 1}) {
        std::vector<float> x = frame;
        std::vector<float> sum(kN, 0.0f);
        filters->process(t.buffers, t.frame, addend.data(), reference.data(), x.data(),
                         sum.data(), mode, gains, nullptr, gainsOut.data(), false, 0.0f, 0.0f,
                         1.0f);
        for (int i = 0; i < kN; ++i) {
            ASSERT_EQ(x[i], frame[i]) << i;
            ASSERT_FLOAT_EQ(sum[i], frame[i] + addend[i]) << i;
        }
    }
}

TEST_F(SharedFiltersTest, RatioModePullsEachBinTowardsTheWeightedReference) {
    // Bin 60 has no reference: (1 − e) + e·sqrt(0.01 / (|X| + 0.01)) of
    // itself; bin 90 has a louder reference and stays.
    const std::vector<float> frame = tones({{60, 1000.0f}, {90, 1000.0f}});
    const std::vector<float> source = tones({{90, 2000.0f}});
    const std::vector<float> weights(kN / 2 + 1, 1.0f);
    const float full = kN / 2 * 1000.0f;
    for (float e : {0.5f, 1.0f}) {
        const std::vector<float> out = run(frame, source, false, e, 0, 1.0f, weights.data());
        const float expected = full * ((1.0f - e) + e * std::sqrt(0.01f / (full + 0.01f)));
        EXPECT_NEAR(bin(out, 60), expected, 1e-3f * full + 1.0f) << e;
        EXPECT_NEAR(bin(out, 90), full, 1e-3f * full) << e;
    }
}

TEST_F(SharedFiltersTest, DirectAndSmoothedGainsRemoveTheSameHarmonic) {
    // A removed component between two admitted ones: the smoothed gains
    // rise from it by at most 0.25 / v per bin, so the admitted ones stay.
    const std::vector<float> source = tones({{40, 1000.0f}});
    const std::vector<float> frame = tones({{80, 1000.0f}, {120, 1000.0f}, {160, 1000.0f}});
    const std::vector<float> direct = run(frame, source, true, 1.0f, 1, 1.0f);
    const std::vector<float> smooth = run(frame, source, true, 1.0f, 1, 0.0f);
    const float full = kN / 2 * 1000.0f;
    for (const auto& out : {direct, smooth}) {
        EXPECT_NEAR(bin(out, 80), full, 0.01f * full);
        EXPECT_NEAR(bin(out, 160), full, 0.01f * full);
        EXPECT_LT(bin(out, 120), 0.05f * full);
    }
}

} // namespace
