#pragma once
// The lane widths the second-generation compressor's vector loops run at:
// four slots as the lanes of one SSE2 vector (Lanes4) and eight as the lanes
// of one AVX2 vector (Lanes8, whose functions carry the AVX2 target); eight
// as two SSE2 vectors side by side are Twice<Lanes4>
// (dsp/Compressor2PeakLanes.h). A
// loop body written once against these operations runs at each width and
// gives each lane the floats its slot gets alone: every operation is the
// scalar one lane by lane, with no fused multiply-add and no reciprocal
// estimate.
//
// lowerOf and higherOf are the instructions' own minimum and maximum, which
// return their second operand where the lanes compare equal or unordered (as
// the scalar lowerOf and higherOf do); laneMin and laneMax take the operands
// the other way round and so give std::min(a, b) and std::max(a, b).

#include "dsp/LaneOps.h"
#include "dsp/VectorPaths.h"

#include <emmintrin.h>
#include <immintrin.h>

namespace compressor2lanes {

struct Lanes4 {
    using V = __m128;
    static constexpr int kLanes = 4;

    [[gnu::always_inline]] static V all(float v) { return _mm_set1_ps(v); }
    [[gnu::always_inline]] static V load(const float* p) { return _mm_loadu_ps(p); }
    [[gnu::always_inline]] static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    [[gnu::always_inline]] static V zero() { return _mm_setzero_ps(); }
    [[gnu::always_inline]] static V add(V a, V b) { return _mm_add_ps(a, b); }
    [[gnu::always_inline]] static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    [[gnu::always_inline]] static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    [[gnu::always_inline]] static V div(V a, V b) { return _mm_div_ps(a, b); }
    [[gnu::always_inline]] static V sqrt(V a) { return _mm_sqrt_ps(a); }
    [[gnu::always_inline]] static V lowerOf(V a, V b) { return _mm_min_ps(a, b); }
    [[gnu::always_inline]] static V higherOf(V a, V b) { return _mm_max_ps(a, b); }
    [[gnu::always_inline]] static V laneMin(V a, V b) { return laneops::laneMin(a, b); }
    [[gnu::always_inline]] static V laneMax(V a, V b) { return laneops::laneMax(a, b); }
    /// Where `mask` is set `a`, else `b`.
    [[gnu::always_inline]] static V select(V mask, V a, V b) {
        return laneops::laneSelect(mask, a, b);
    }
    [[gnu::always_inline]] static V negate(V a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
    [[gnu::always_inline]] static V both(V a, V b) { return _mm_and_ps(a, b); }
    /// `b` where `mask` is clear, else 0.
    [[gnu::always_inline]] static V unless(V mask, V b) { return _mm_andnot_ps(mask, b); }
    [[gnu::always_inline]] static V less(V a, V b) { return _mm_cmplt_ps(a, b); }
    [[gnu::always_inline]] static V greater(V a, V b) { return _mm_cmpgt_ps(a, b); }
    [[gnu::always_inline]] static V atLeast(V a, V b) { return _mm_cmpge_ps(a, b); }
    [[gnu::always_inline]] static bool any(V mask) { return _mm_movemask_ps(mask) != 0; }
    /// The vector of `f(0)` ... `f(3)`.
    template <class F> [[gnu::always_inline]] static V fromLanes(F&& f) {
        return _mm_setr_ps(f(0), f(1), f(2), f(3));
    }
    /// The mask of the lanes `j` where `f(j)` holds.
    template <class F> [[gnu::always_inline]] static V maskFromLanes(F&& f) {
        return _mm_castsi128_ps(
            _mm_setr_epi32(f(0) ? -1 : 0, f(1) ? -1 : 0, f(2) ? -1 : 0, f(3) ? -1 : 0));
    }
    /// The lanes into `out` (16-byte aligned).
    [[gnu::always_inline]] static void toLanes(V v, float* out) { _mm_store_ps(out, v); }
    /// The whole parts of positions at or above 0 into `whole` (16-byte
    /// aligned); returns the fractions.
    [[gnu::always_inline]] static V split(V position, int* whole) {
        const __m128i k = _mm_cvttps_epi32(position);
        _mm_store_si128(reinterpret_cast<__m128i*>(whole), k);
        return _mm_sub_ps(position, _mm_cvtepi32_ps(k));
    }
};

/// Eight lanes as one AVX2 vector. Only for functions that carry the AVX2
/// target themselves (LUMIVOX_AVX2), called where avx2Paths() holds.
struct Lanes8 {
    using V = __m256;
    static constexpr int kLanes = 8;

    [[gnu::always_inline]] LUMIVOX_AVX2 static V all(float v) { return _mm256_set1_ps(v); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V load(const float* p) {
        return _mm256_loadu_ps(p);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void store(float* p, V v) {
        _mm256_storeu_ps(p, v);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V zero() { return _mm256_setzero_ps(); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V add(V a, V b) { return _mm256_add_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V div(V a, V b) { return _mm256_div_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V sqrt(V a) { return _mm256_sqrt_ps(a); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V lowerOf(V a, V b) { return _mm256_min_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V higherOf(V a, V b) { return _mm256_max_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V laneMin(V a, V b) {
        return laneops::laneMin(a, b);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V laneMax(V a, V b) {
        return laneops::laneMax(a, b);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V select(V mask, V a, V b) {
        return laneops::laneSelect(mask, a, b);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V negate(V a) {
        return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f));
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V both(V a, V b) { return _mm256_and_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V unless(V mask, V b) {
        return _mm256_andnot_ps(mask, b);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V less(V a, V b) {
        return _mm256_cmp_ps(a, b, _CMP_LT_OS);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V greater(V a, V b) {
        return _mm256_cmp_ps(a, b, _CMP_GT_OS);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V atLeast(V a, V b) {
        return _mm256_cmp_ps(a, b, _CMP_GE_OS);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static bool any(V mask) {
        return _mm256_movemask_ps(mask) != 0;
    }
    template <class F> [[gnu::always_inline]] LUMIVOX_AVX2 static V fromLanes(F&& f) {
        return _mm256_setr_ps(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7));
    }
    template <class F> [[gnu::always_inline]] LUMIVOX_AVX2 static V maskFromLanes(F&& f) {
        return _mm256_castsi256_ps(_mm256_setr_epi32(f(0) ? -1 : 0, f(1) ? -1 : 0, f(2) ? -1 : 0,
                                                     f(3) ? -1 : 0, f(4) ? -1 : 0, f(5) ? -1 : 0,
                                                     f(6) ? -1 : 0, f(7) ? -1 : 0));
    }
    /// The lanes into `out` (32-byte aligned).
    [[gnu::always_inline]] LUMIVOX_AVX2 static void toLanes(V v, float* out) {
        _mm256_store_ps(out, v);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V split(V position, int* whole) {
        const __m256i k = _mm256_cvttps_epi32(position);
        _mm256_store_si256(reinterpret_cast<__m256i*>(whole), k);
        return _mm256_sub_ps(position, _mm256_cvtepi32_ps(k));
    }
};

} // namespace compressor2lanes
