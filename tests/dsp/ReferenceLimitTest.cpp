#include "dsp/ReferenceLimit.h"

#include "DspTestSupport.h"
#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

/// Bit patterns equal, or both not a number.
bool sameFloat(float a, float b) {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
           (std::isnan(a) && std::isnan(b));
}

// Every bin as the per-bin rule gives it, bit for bit, in groups of four and
// of eight, for bin counts that do and do not fill whole groups, with silent,
// tiny, huge, infinite and not-a-number bins on either side and gains below,
// at and above the cap.
TEST(ReferenceLimitTest, LimitsEveryBinAsThePerBinRule) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = {0.0f, -0.0f, 1e-30f, 3e19f, inf, -inf, nan, 1.0f};
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-100.0f, 100.0f);
    const dsptest::VectorPathScope vector(true);
    for (const bool eightLanes : {false, true})
        for (const int bins : {1, 3, 4, 7, 15, 129, 2049})
            for (const float factor : {0.5f, 1.0f, 2.5f}) {
                if (eightLanes && !dsptest::Avx2PathScope::available())
                    continue;
                const dsptest::Avx2PathScope lanes(eightLanes);
                std::vector<float> s(2 * bins + 2), r(2 * bins + 2);
                for (std::size_t i = 0; i < s.size(); ++i) {
                    s[i] = value(rng);
                    r[i] = value(rng);
                }
                for (int k = 0; k < bins && k < 16; ++k) {
                    s[2 * k + (k & 1)] = specials[k % 8];
                    r[2 * ((k + 3) % bins) + 1] = specials[(k + 5) % 8];
                }
                std::vector<float> expected = s;
                for (int k = 0; k < bins; ++k) {
                    float* b = expected.data() + 2 * k;
                    const float* c = r.data() + 2 * k;
                    const float m = std::sqrt(b[0] * b[0] + b[1] * b[1]);
                    const float mr = std::sqrt(c[0] * c[0] + c[1] * c[1]);
                    const float g = std::min((mr + 1e-8f) * factor / (m + 1e-8f), 1.0f);
                    b[0] *= g;
                    b[1] *= g;
                }
                limitSpectrumToReference(bins, s.data(), r.data(), factor);
                for (std::size_t i = 0; i < s.size(); ++i)
                    ASSERT_TRUE(sameFloat(s[i], expected[i]))
                        << "bins " << bins << " factor " << factor << " eight " << eightLanes
                        << " float " << i << ": " << s[i] << " vs " << expected[i];
            }
}

// The short frames overlap-add back to the signal: held to itself the block
// comes back, held to a factor of it the block comes back scaled, edges
// included; a block shorter than one frame is copied.
TEST(ReferenceLimitTest, FramesOverlapAddBackToTheSignal) {
    ASSERT_TRUE(platform::initFftSpecs());
    std::vector<float> window(256);
    for (int i = 0; i < 256; ++i) // sin² + cos² of the two halves of the overlap
        window[i] = static_cast<float>(std::sin(3.141592653589793 * (i % 128 + 0.5) / 256.0));
    for (int i = 128; i < 256; ++i)
        window[i] = window[255 - i];
    constexpr int kLength = 1024;
    std::vector<float> x(kLength), y(kLength);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (float& v : x)
        v = value(rng);
    alignas(64) float work[2 * 272];
    struct Case {
        float factor, scale;
    };
    for (const Case c : {Case{1.0f, 1.0f}, Case{0.5f, 0.5f}, Case{4.0f, 1.0f}}) {
        // The reference at `factor` × the signal's bins: the gain is min(factor, 1)
        // and the result is the signal times it.
        spectralLimitToReference(work, kLength, x.data(), x.data(), y.data(), window.data(),
                                 c.factor);
        for (int i = 0; i < kLength; ++i)
            ASSERT_NEAR(y[i], c.scale * x[i], 0.05f) << "factor " << c.factor << " sample " << i;
    }
    std::vector<float> shortOut(100, -1.0f);
    spectralLimitToReference(work, 100, x.data(), x.data(), shortOut.data(), window.data(), 0.0f);
    EXPECT_TRUE(std::equal(shortOut.begin(), shortOut.end(), x.begin()));
    platform::releaseFftSpecs();
}

} // namespace
