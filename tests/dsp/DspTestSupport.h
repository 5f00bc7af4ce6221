#pragma once
// Helpers for the block tests: aligned buffers, the vector-path switch, a
// direct DFT reference and the shared FFT setups.

#include "dsp/VectorPaths.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace dsptest {

/// A zeroed 64-byte aligned float buffer.
struct AlignedFloats {
    explicit AlignedFloats(std::size_t floats)
        : p(static_cast<float*>(platform::alignedAllocZeroed(floats * sizeof(float)))), n(floats) {}
    ~AlignedFloats() { platform::alignedFree(p); }
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;
    float& operator[](std::size_t i) { return p[i]; }
    float operator[](std::size_t i) const { return p[i]; }
    float* p;
    std::size_t n;
};

/// Sets the process-wide vector flag for one scope and restores it after.
class VectorPathScope {
public:
    explicit VectorPathScope(bool on) : saved_(vectorPathsEnabled.load()) {
        vectorPathsEnabled.store(on ? 1 : 0);
    }
    ~VectorPathScope() { vectorPathsEnabled.store(saved_); }

private:
    std::uint8_t saved_;
};

/// Turns the AVX2 forms on or off for one scope (they run only where the
/// vector paths are on as well) and restores the flag after. On a processor
/// without AVX2 `available()` is false and a test of the AVX2 forms skips.
class Avx2PathScope {
public:
    explicit Avx2PathScope(bool on) : saved_(avx2PathsEnabled.load()) {
        avx2PathsEnabled.store(on && available() ? 1 : 0);
    }
    ~Avx2PathScope() { avx2PathsEnabled.store(saved_); }
    static bool available() { return platform::probeCpu().avx2; }

private:
    std::uint8_t saved_;
};

/// Fixture base that holds the shared FFT setups for a suite.
class FftSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    static void TearDownTestSuite() { platform::releaseFftSpecs(); }
};

/// Direct DFT in double precision, packed (CCS) layout: N + 2 values.
inline std::vector<double> directDft(const float* x, int n, int stride = 1) {
    std::vector<double> out(n + 2, 0.0);
    for (int k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (int t = 0; t < n; ++t) {
            const double a = -2.0 * M_PI * double((long(k) * t) % n) / double(n);
            re += x[t * stride] * std::cos(a);
            im += x[t * stride] * std::sin(a);
        }
        out[2 * k] = re;
        out[2 * k + 1] = im;
    }
    return out;
}

/// Fills `count` floats with uniform noise in [-1, 1).
inline void fillNoise(float* p, std::size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (std::size_t i = 0; i < count; ++i) p[i] = dist(rng);
}

/// The bit patterns of `values`, for comparing vector widths bit for bit.
inline std::vector<std::uint32_t> bitsOf(const std::vector<float>& values) {
    std::vector<std::uint32_t> bits(values.size());
    std::memcpy(bits.data(), values.data(), sizeof(float) * values.size());
    return bits;
}

/// Every width's results (four lanes, then eight where there are `widths`
/// of 3) hold the plain path's bits, value for value.
inline void expectWidthsGivePlainBits(const std::vector<std::uint32_t> (&results)[3], int widths) {
    for (int width = 1; width < widths; ++width) {
        SCOPED_TRACE(width == 1 ? "four lanes" : "eight lanes");
        ASSERT_EQ(results[0].size(), results[width].size());
        for (std::size_t i = 0; i < results[0].size(); ++i)
            ASSERT_EQ(results[0][i], results[width][i]) << "value " << i;
    }
}

} // namespace dsptest
