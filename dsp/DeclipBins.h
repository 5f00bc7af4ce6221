#pragma once
// Four bins of a packed spectrum at a time, for the vector loops of the
// declipper and the dequantizer: as stored, split into real and imaginary
// parts, their powers re² + im² (the plain products and sum) and the bins
// stored back scaled by one factor each. The eight-bin forms are for AVX2
// loops (functions marked LUMIVOX_AVX2); their lanes hold bins k .. k + 7 in
// order, as the four-bin forms' do.

#include "dsp/VectorPaths.h"

#include <immintrin.h>
#include <xmmintrin.h>

struct FourBins {
    __m128 lo, hi; ///< bins k, k + 1 and k + 2, k + 3 as stored (re, im pairs)
    __m128 re, im;

    __m128 power() const { return _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)); }
};

/// Bins 0 .. 3 from `bins` (8 floats).
inline FourBins loadFourBins(const float* bins) {
    FourBins b;
    b.lo = _mm_loadu_ps(bins);
    b.hi = _mm_loadu_ps(bins + 4);
    b.re = _mm_shuffle_ps(b.lo, b.hi, _MM_SHUFFLE(2, 0, 2, 0));
    b.im = _mm_shuffle_ps(b.lo, b.hi, _MM_SHUFFLE(3, 1, 3, 1));
    return b;
}

/// Stores the four bins of `b` into `bins`, bin i's real and imaginary
/// value multiplied by lane i of `factors`.
inline void storeScaledBins(float* bins, const FourBins& b, __m128 factors) {
    _mm_storeu_ps(bins, _mm_mul_ps(b.lo, _mm_unpacklo_ps(factors, factors)));
    _mm_storeu_ps(bins + 4, _mm_mul_ps(b.hi, _mm_unpackhi_ps(factors, factors)));
}

/// Quarters 0, 2, 1, 3 of `v` (as pairs of floats).
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 swapMiddleQuarters(__m256 v) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0)));
}

struct EightBins {
    __m256 lo, hi; ///< bins k .. k + 3 and k + 4 .. k + 7 as stored (re, im pairs)
    __m256 re, im; ///< bins k .. k + 7 in order

    [[gnu::always_inline]] LUMIVOX_AVX2 __m256 power() const {
        return _mm256_add_ps(_mm256_mul_ps(re, re), _mm256_mul_ps(im, im));
    }
};

/// Bins 0 .. 7 from `bins` (16 floats).
[[gnu::always_inline]] LUMIVOX_AVX2 inline EightBins loadEightBins(const float* bins) {
    EightBins b;
    b.lo = _mm256_loadu_ps(bins);
    b.hi = _mm256_loadu_ps(bins + 8);
    // The shuffles give bins 0, 1, 4, 5 | 2, 3, 6, 7; the middle quarters
    // swapped put them in order.
    b.re = swapMiddleQuarters(_mm256_shuffle_ps(b.lo, b.hi, _MM_SHUFFLE(2, 0, 2, 0)));
    b.im = swapMiddleQuarters(_mm256_shuffle_ps(b.lo, b.hi, _MM_SHUFFLE(3, 1, 3, 1)));
    return b;
}

/// Stores the eight bins of `b` into `bins`, bin i's real and imaginary
/// value multiplied by lane i of `factors`.
[[gnu::always_inline]] LUMIVOX_AVX2 inline void storeScaledBins(float* bins, const EightBins& b,
                                                                __m256 factors) {
    // Factors 0, 1, 4, 5 | 2, 3, 6, 7: each half's unpacked pairs are then
    // bins 0, 0, 1, 1 | 2, 2, 3, 3 and 4, 4, 5, 5 | 6, 6, 7, 7.
    const __m256 f = swapMiddleQuarters(factors);
    _mm256_storeu_ps(bins, _mm256_mul_ps(b.lo, _mm256_unpacklo_ps(f, f)));
    _mm256_storeu_ps(bins + 8, _mm256_mul_ps(b.hi, _mm256_unpackhi_ps(f, f)));
}
