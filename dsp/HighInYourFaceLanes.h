#pragma once
// Eight-lane helpers of the highs engine's AVX2 forms on packed spectra.

#include "dsp/VectorPaths.h"

#include <immintrin.h>

namespace highslanes {

/// Eight bins' values, each twice, for the real and imaginary parts of eight
/// packed bins: bins 0 to 3 in `first`, 4 to 7 in `second`.
[[gnu::always_inline]] LUMIVOX_AVX2 inline void binPairs8(__m256 g, __m256& first,
                                                          __m256& second) {
    const __m256 lo = _mm256_unpacklo_ps(g, g), hi = _mm256_unpackhi_ps(g, g);
    first = _mm256_permute2f128_ps(lo, hi, 0x20);
    second = _mm256_permute2f128_ps(lo, hi, 0x31);
}

/// Bins k .. k + 7 of the packed spectrum `y` times the eight gains `g`.
[[gnu::always_inline]] LUMIVOX_AVX2 inline void scaleSpectrum8(float* y, int k, __m256 g) {
    __m256 first, second;
    binPairs8(g, first, second);
    _mm256_storeu_ps(y + 2 * k, _mm256_mul_ps(_mm256_loadu_ps(y + 2 * k), first));
    _mm256_storeu_ps(y + 2 * k + 8, _mm256_mul_ps(_mm256_loadu_ps(y + 2 * k + 8), second));
}

} // namespace highslanes
