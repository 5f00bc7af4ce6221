#pragma once
// Lane-by-lane std::min, std::max and select for SSE2 loops that must give
// their plain forms' floats bit for bit. minps and maxps return their second
// operand where the lanes compare equal or unordered, so with the operands
// the other way round they give exactly std::min(a, b) and std::max(a, b),
// NaNs and signed zeros included. The eight-lane forms are for AVX2 loops
// (functions marked LUMIVOX_AVX2).

#include "dsp/VectorPaths.h"

#include <emmintrin.h>
#include <immintrin.h>

namespace laneops {

[[gnu::always_inline]] inline __m128 laneMin(__m128 a, __m128 b) { return _mm_min_ps(b, a); }
[[gnu::always_inline]] inline __m128 laneMax(__m128 a, __m128 b) { return _mm_max_ps(b, a); }
/// Where `mask` is set `a`, else `b`.
[[gnu::always_inline]] inline __m128 laneSelect(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 laneMin(__m256 a, __m256 b) {
    return _mm256_min_ps(b, a);
}
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 laneMax(__m256 a, __m256 b) {
    return _mm256_max_ps(b, a);
}
/// Where `mask` is set `a`, else `b` (a mask lane is all ones or all zeros).
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 laneSelect(__m256 mask, __m256 a, __m256 b) {
    return _mm256_blendv_ps(b, a, mask);
}

/// The rows of `v` as its columns: v[k] holds lane k of every row after it
/// (an 8 × 8 transposition, its own inverse).
[[gnu::always_inline]] LUMIVOX_AVX2 inline void transpose8(__m256 (&v)[8]) {
    __m256 t[8], s[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(v[k], v[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(v[k], v[k + 1]);
    }
    for (int k = 0; k < 8; k += 4) {
        s[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        s[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        s[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        s[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k) {
        v[k] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x20);
        v[k + 4] = _mm256_permute2f128_ps(s[k], s[k + 4], 0x31);
    }
}

} // namespace laneops
