#pragma once
// Four bins of a packed spectrum at a time, for the de-lossifier's band
// loop (whose bands of ten bins share lanes, a layout the lane types of
// platform/Lanes.h, one bin a lane, do not express): as stored, split into
// real and imaginary parts, their powers re² + im² (the plain products and
// sum) and the bins stored back scaled by one factor each.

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
