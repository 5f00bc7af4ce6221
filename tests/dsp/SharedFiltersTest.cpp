// Harmonic clean-up filter: which harmonics each variant admits, the band
// limits, ratio mode and the amount.
#include "dsp/SharedFilters.h"
#include "dsp/VectorPaths.h"

#include "support/ThreadFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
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

/// The harmonic-mode gain of every bin below the band's end with each of a
/// bin's candidate levels taken in full, as the rule states it.
std::vector<float> candidateGains(const float* reference, const float* frame,
                                  const float* harmonicGains, const float* binWeights, bool even,
                                  float exponent, float offset) {
    const int bins = static_cast<int>(kN * 3200.0f / kRate) + 1;
    auto magnitude = [](const float* s, int k) {
        return std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]);
    };
    std::vector<float> logReference(bins + 1), logFrame(bins + 1), gains(bins);
    for (int k = 0; k <= bins; ++k) {
        logReference[k] = std::log(magnitude(reference, k) + 1.000001f);
        logFrame[k] = std::log(magnitude(frame, k) + 1.000001f);
    }
    auto at = [](const std::vector<float>& table, float p) {
        const int i = static_cast<int>(p);
        const float f = p - static_cast<float>(i);
        return f == 0.0f ? table[i] : (1.0f - f) * table[i] + f * table[i + 1];
    };
    for (int k = 0; k < bins; ++k) {
        float m = 0.0f;
        for (int j = 0; j < 10; ++j) {
            const int h = j == 0 ? 1 : even ? 2 * j : 2 * j + 1;
            const float weight =
                j == 0 ? 1.0f : std::pow(10.0f, (harmonicGains[h] + offset) * 0.05f);
            const float p = static_cast<float>(k) * (1.0f / static_cast<float>(h));
            const float c =
                even ? weight * std::exp(at(logReference, p))
                     : (binWeights ? binWeights[k] : 1.0f) * weight *
                           std::exp(std::min(at(logReference, p), at(logFrame, p)));
            m = std::max(m, c);
        }
        const float ratio = std::min((m + 0.01f) / (magnitude(frame, k) + 0.01f), 1.0f);
        gains[k] = std::pow(ratio, exponent);
    }
    return gains;
}

// Harmonic mode weighs only the candidates that can be a bin's loudest;
// every bin's gain must still be the one all candidates give, for both
// variants, with and without bin weights (tiny ones included, whose products
// underflow), for each amount and level offset, and with an infinite or an
// undefined reference bin; on both paths (the vector one forms the
// candidates of four bins at a time, the band's last two bins one by one).
TEST_F(SharedFiltersTest, EachBinsGainIsTheOneAllItsCandidatesGive) {
    struct Case {
        const char* name;
        bool even;
        float weightScale, exponent, offset;
        int oddBin;
        float oddValue;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"even", true, 0.0f, 1.0f, 0.0f, -1, 0.0f},
        {"even, amount 0.6, offset -9 dB", true, 0.0f, 0.6f, -9.0f, -1, 0.0f},
        {"odd", false, 0.0f, 1.0f, 0.0f, -1, 0.0f},
        {"odd, weighted", false, 1.0f, 1.0f, 0.0f, -1, 0.0f},
        {"odd, tiny weights", false, 1e-36f, 0.8f, 0.0f, -1, 0.0f},
        {"even, infinite reference bin", true, 0.0f, 1.0f, 0.0f, 60, inf},
        {"odd, undefined reference bin", false, 1.0f, 1.0f, 0.0f, 90, std::nanf("")},
    };
    float levels[20];
    for (int h = 0; h < 20; ++h)
        levels[h] = -4.0f * h;
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> source = tones({{9, 9000.0f}, {14, 4000.0f}, {23, 1500.0f}});
    std::vector<float> frame = tones({{18, 3000.0f}, {27, 2000.0f}, {46, 900.0f}, {70, 400.0f}});
    for (int i = 0; i < kN; ++i) {
        source[i] += 20.0f * noise(rng);
        frame[i] += 20.0f * noise(rng);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> reference = spectrum(source);
        if (c.oddBin >= 0)
            reference[2 * c.oddBin] = c.oddValue;
        std::vector<float> weights(kN / 2 + 1);
        for (int k = 0; k <= kN / 2; ++k)
            weights[k] = c.weightScale / (1.0f + 0.02f * k);
        // The filter transforms the frame in place; so does the expectation.
        std::vector<float> frameSpectrum = frame;
        frameSpectrum.resize(kN + 2);
        platform::fftForwardInPlace(platform::fftSpec(12), frameSpectrum.data(), t.buffers.work);
        const float* binWeights = c.weightScale > 0.0f ? weights.data() : nullptr;
        const std::vector<float> expected =
            candidateGains(reference.data(), frameSpectrum.data(), levels, binWeights, c.even,
                           c.exponent, c.offset);
        for (int path = 0; path < 2; ++path) {
            SCOPED_TRACE(path == 1 ? "vector" : "plain");
            applyVectorSetting(path == 1);
            std::vector<float> x = frame;
            std::fill(gainsOut.begin(), gainsOut.end(), -1.0f);
            filters->process(t.buffers, t.frame, nullptr, reference.data(), x.data(), nullptr, 1,
                             levels, binWeights, gainsOut.data(), c.even, c.exponent, c.offset,
                             1.0f);
            EXPECT_EQ(0, std::memcmp(expected.data(), gainsOut.data(),
                                     sizeof(float) * expected.size()));
        }
    }
    applyVectorSetting(vectors);
}

} // namespace
