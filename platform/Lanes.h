#pragma once
// The lane types vector loops are written against: a loop body written once
// as a template on the lane type runs as the plain path (Lanes1, one float),
// as four lanes of one SSE2 vector (Lanes4) and as eight lanes of one AVX2
// vector (Lanes8, whose functions carry the AVX2 target). Each operation is
// the scalar one lane by lane, with no fused multiply-add, so every width
// gives each lane the floats the plain path gives. The reciprocal and root
// estimates are the processor's own (about 12 bits, the refinement left to
// the loop): the plain form takes the same instruction on one lane, so the
// widths agree on one processor, while another processor's estimates may
// differ in their last bits.
// The hand-written instructions of the program's vector code live here.
//
// lowerOf and higherOf are the instructions' own minimum and maximum, which
// return their second operand where the lanes compare equal or unordered;
// laneMin and laneMax take the operands the other way round and so give
// std::min(a, b) and std::max(a, b), NaNs and signed zeros included. A mask
// lane is all ones or all zeros (for Lanes1 the float with those bits).
//
// A body that runs at the AVX2 width must be defined in a function that
// carries LUMIVOX_AVX2 itself: a function's target comes from where it is
// defined, and the AVX2 operations inline only into such a function.

#include "platform/VectorTarget.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>

namespace lanes {

// std::min, std::max and select lane by lane for the SSE2 and AVX2 vectors
// themselves, for loops that keep their own vector variables.

[[gnu::always_inline]] inline __m128 laneMin(__m128 a, __m128 b) {
    return _mm_min_ps(b, a);
}
[[gnu::always_inline]] inline __m128 laneMax(__m128 a, __m128 b) {
    return _mm_max_ps(b, a);
}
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

/// Asks for the cache line that holds `p` ahead of its use: a hint that
/// reads nothing and cannot fault, so any address may be given.
[[gnu::always_inline]] inline void prefetch(const void* p) {
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0);
}

/// The largest and smallest of `n` lanes stored at `l`, as std::max and
/// std::min step through them from the first (the lane reductions' order).
[[gnu::always_inline]] inline float highestOf(const float* l, int n) {
    float m = l[0];
    for (int j = 1; j < n; ++j) {
        m = m < l[j] ? l[j] : m;
    }
    return m;
}
[[gnu::always_inline]] inline float lowestOf(const float* l, int n) {
    float m = l[0];
    for (int j = 1; j < n; ++j) {
        m = l[j] < m ? l[j] : m;
    }
    return m;
}

/// One lane as a plain float: the plain path of a loop body written for the
/// lane types, giving the floats the scalar code gives.
struct Lanes1 {
    using V = float;
    /// Whole numbers lane by lane (table positions).
    using I = int;
    static constexpr int kLanes = 1;

    [[gnu::always_inline]] static std::uint32_t bits(V v) {
        return std::bit_cast<std::uint32_t>(v);
    }
    [[gnu::always_inline]] static V ofBits(std::uint32_t b) { return std::bit_cast<V>(b); }
    [[gnu::always_inline]] static V maskOf(bool b) { return ofBits(b ? ~0u : 0u); }

    [[gnu::always_inline]] static V all(float v) { return v; }
    [[gnu::always_inline]] static V load(const float* p) { return *p; }
    /// Lane j holds p[j / 2]: each of kLanes / 2 floats in two lanes (for
    /// interleaved pairs that share one value).
    [[gnu::always_inline]] static V loadDoubled(const float* p) { return *p; }
    [[gnu::always_inline]] static void store(float* p, V v) { *p = v; }
    [[gnu::always_inline]] static V zero() { return 0.0f; }
    [[gnu::always_inline]] static V add(V a, V b) { return a + b; }
    [[gnu::always_inline]] static V sub(V a, V b) { return a - b; }
    [[gnu::always_inline]] static V mul(V a, V b) { return a * b; }
    [[gnu::always_inline]] static V div(V a, V b) { return a / b; }
    [[gnu::always_inline]] static V sqrt(V a) { return std::sqrt(a); }
    /// The processor's estimate of 1 / a (taken on the value broadcast, each
    /// lane's estimate being the single one's, which spares the zeroing of
    /// the upper lanes).
    [[gnu::always_inline]] static V reciprocalEstimate(V a) {
        return _mm_cvtss_f32(_mm_rcp_ps(_mm_set1_ps(a)));
    }
    /// The processor's estimate of 1 / sqrt(a).
    [[gnu::always_inline]] static V rootReciprocalEstimate(V a) {
        return _mm_cvtss_f32(_mm_rsqrt_ps(_mm_set1_ps(a)));
    }
    [[gnu::always_inline]] static V lowerOf(V a, V b) { return a < b ? a : b; }
    [[gnu::always_inline]] static V higherOf(V a, V b) { return a > b ? a : b; }
    [[gnu::always_inline]] static V laneMin(V a, V b) { return lowerOf(b, a); }
    [[gnu::always_inline]] static V laneMax(V a, V b) { return higherOf(b, a); }
    /// Where `mask` is set `a`, else `b`.
    [[gnu::always_inline]] static V select(V mask, V a, V b) {
        return ofBits((bits(mask) & bits(a)) | (~bits(mask) & bits(b)));
    }
    /// The float's negation and magnitude flip and clear its sign bit (a NaN
    /// too), as the bit forms would, but stay in the float registers: the
    /// bit forms took a round trip through the integer ones.
    [[gnu::always_inline]] static V negate(V a) { return -a; }
    /// `a` with its sign bit clear, as std::fabs.
    [[gnu::always_inline]] static V abs(V a) { return std::fabs(a); }
    [[gnu::always_inline]] static V both(V a, V b) { return ofBits(bits(a) & bits(b)); }
    /// The bits set in one of `a` and `b` but not both (of two masks: where
    /// exactly one holds).
    [[gnu::always_inline]] static V exclusive(V a, V b) { return ofBits(bits(a) ^ bits(b)); }
    /// `b` where `mask` is clear, else 0.
    [[gnu::always_inline]] static V unless(V mask, V b) { return ofBits(~bits(mask) & bits(b)); }
    [[gnu::always_inline]] static V less(V a, V b) { return maskOf(a < b); }
    [[gnu::always_inline]] static V greater(V a, V b) { return maskOf(a > b); }
    [[gnu::always_inline]] static V atLeast(V a, V b) { return maskOf(a >= b); }
    [[gnu::always_inline]] static bool any(V mask) { return bits(mask) != 0; }
    [[gnu::always_inline]] static bool every(V mask) { return bits(mask) != 0; }
    /// One bit for each lane set, lane 0 the lowest.
    [[gnu::always_inline]] static int laneBits(V mask) { return bits(mask) != 0 ? 1 : 0; }
    /// The mask where !(a > b): where a is not above b or either is NaN.
    [[gnu::always_inline]] static V notGreater(V a, V b) { return maskOf(!(a > b)); }
    /// The bits set in `a` or `b` (of two masks: where either holds).
    [[gnu::always_inline]] static V either(V a, V b) { return ofBits(bits(a) | bits(b)); }
    /// The position truncated toward zero, as the vector conversion gives it
    /// (the integer indefinite value where it does not fit).
    [[gnu::always_inline]] static I truncate(V v) { return _mm_cvttss_si32(_mm_set_ss(v)); }
    [[gnu::always_inline]] static V toFloat(I j) { return static_cast<float>(j); }
    /// j + offset where `mask` is clear, else j.
    [[gnu::always_inline]] static I addUnless(V mask, I j, int offset) {
        return any(mask) ? j : j + offset;
    }
    /// Entries j and j + 1 of each lane's table base[lane].
    [[gnu::always_inline]] static void pairsAt(const float* const* base, I j, V& lo, V& hi) {
        lo = base[0][j];
        hi = base[0][j + 1];
    }
    /// Lane k of `v` to p[k][i].
    [[gnu::always_inline]] static void toRows(float* const* p, int i, V v) { p[0][i] = v; }
    /// The largest lane, as std::max steps through the lanes from lane 0.
    [[gnu::always_inline]] static float highestLane(V v) { return v; }
    /// The smallest lane, as std::min steps through the lanes from lane 0.
    [[gnu::always_inline]] static float lowestLane(V v) { return v; }
    [[gnu::always_inline]] static float firstLane(V v) { return v; }
    /// Every lane set to the last lane.
    [[gnu::always_inline]] static V spreadLast(V v) { return v; }
    /// Lane i of `v` at the last lane at or before i where `mask` is set;
    /// where there is none, lane i of `carried` (a prefix scan).
    [[gnu::always_inline]] static V carryForward(V mask, V v, V carried) {
        return select(mask, v, carried);
    }
    template <class F> [[gnu::always_inline]] static V fromLanes(F&& f) { return f(0); }
    template <class F> [[gnu::always_inline]] static V maskFromLanes(F&& f) { return maskOf(f(0)); }
    [[gnu::always_inline]] static void toLanes(V v, float* out) { out[0] = v; }
    /// The whole part of a position at or above 0, as a float.
    [[gnu::always_inline]] static V whole(V position) {
        return static_cast<float>(static_cast<int>(position));
    }
    /// The mask where `a` and `b` differ or either is NaN.
    [[gnu::always_inline]] static V differ(V a, V b) { return maskOf(!(a == b)); }
    [[gnu::always_inline]] static V split(V position, int* whole) {
        const int k = static_cast<int>(position);
        whole[0] = k;
        return position - static_cast<float>(k);
    }
    [[gnu::always_inline]] static void neighbours(const float* const* t, const int* n, V& at,
                                                  V& next) {
        at = t[0][n[0]];
        next = t[0][n[0] + 1];
    }
    /// The first and second floats of kLanes interleaved pairs from `in`.
    [[gnu::always_inline]] static void deinterleave(const float* in, V& first, V& second) {
        first = in[0];
        second = in[1];
    }
    /// `first` and `second` as kLanes interleaved pairs into `out`.
    [[gnu::always_inline]] static void interleave(float* out, V first, V second) {
        out[0] = first;
        out[1] = second;
    }
    /// The four floats of kLanes interleaved quadruples from `in`, and back.
    [[gnu::always_inline]] static void deinterleave4(const float* in, V& a, V& b, V& c, V& d) {
        a = in[0];
        b = in[1];
        c = in[2];
        d = in[3];
    }
    [[gnu::always_inline]] static void interleave4(float* out, V a, V b, V c, V d) {
        out[0] = a;
        out[1] = b;
        out[2] = c;
        out[3] = d;
    }
    /// interleave() into two vectors: `low` holds the first kLanes floats of
    /// the pairs, `high` the rest.
    [[gnu::always_inline]] static void interleave(V first, V second, V& low, V& high) {
        low = first;
        high = second;
    }
    /// deinterleave() of two vectors, the first kLanes floats of the pairs
    /// in `low`, the rest in `high`.
    [[gnu::always_inline]] static void deinterleave(V low, V high, V& first, V& second) {
        first = low;
        second = high;
    }
    /// deinterleave() and interleave() within each 128-bit half of the
    /// vectors, for loops whose pairs do not depend on one another: the pairs
    /// come in an order of their own (at eight lanes 0, 1, 4, 5, 2, 3, 6, 7),
    /// which interleaveWithinHalves() undoes, without the wider forms'
    /// crossings of the halves.
    [[gnu::always_inline]] static void deinterleaveWithinHalves(V low, V high, V& first,
                                                                V& second) {
        deinterleave(low, high, first, second);
    }
    [[gnu::always_inline]] static void interleaveWithinHalves(V first, V second, V& low, V& high) {
        interleave(first, second, low, high);
    }
    static constexpr int kBlock = 1;
    /// The kBlock × kBlock block of `rows` turned: lane s of rows[j] becomes
    /// lane j of rows[s] (its own inverse).
    [[gnu::always_inline]] static void transposeBlock(V* /*rows*/) {}
    /// Lane k of `first` and `second` side by side at p + k × stride (rows
    /// of a table one position a row), and back.
    [[gnu::always_inline]] static void toPairRows(float* p, std::ptrdiff_t /*stride*/, V first,
                                                  V second) {
        p[0] = first;
        p[1] = second;
    }
    [[gnu::always_inline]] static void fromPairRows(const float* p, std::ptrdiff_t /*stride*/,
                                                    V& first, V& second) {
        first = p[0];
        second = p[1];
    }
    [[gnu::always_inline]] static void columns(const float* const* p, int i, V* out) {
        out[0] = p[0][i];
    }
    [[gnu::always_inline]] static void storeColumns(const V* in, float* const* p, int i) {
        p[0][i] = in[0];
    }
    /// The mask where !(a < b): where a is not below b or either is NaN.
    [[gnu::always_inline]] static V notLess(V a, V b) { return maskOf(!(a < b)); }
    /// Lane j holds lane j + 1 of `v`, the last lane `last` (the lanes one
    /// position down, `last` entering at the top).
    [[gnu::always_inline]] static V nextWith(V /*v*/, float last) { return last; }
    /// Lane j holds lane j - 1 of `v`, lane 0 `first` (the lanes one position
    /// up, `first` entering at the bottom).
    [[gnu::always_inline]] static V previousWith(float first, V /*v*/) { return first; }
    /// Lane j holds p[(j / 2) × stride + j % 2] for the lanes of the first
    /// `pairs` pairs, 0 past them: pairs of floats side by side in rows
    /// `stride` apart (one sample's left and right of band after band).
    [[gnu::always_inline]] static V rowPairs(const float* p, std::ptrdiff_t /*stride*/,
                                             int /*pairs*/) {
        return *p;
    }
    /// The lanes of the first `pairs` pairs to where rowPairs() reads them.
    [[gnu::always_inline]] static void toRowPairs(float* p, std::ptrdiff_t /*stride*/, V v,
                                                  int /*pairs*/) {
        *p = v;
    }
    /// The first `count` floats at p (at least one), 0 in the lanes past
    /// them; nothing past them is read.
    [[gnu::always_inline]] static V loadFirst(const float* p, int /*count*/) { return *p; }
    /// The first `count` lanes to p (at least one); nothing past them is written.
    [[gnu::always_inline]] static void storeFirst(float* p, V v, int /*count*/) { *p = v; }
    /// Lane j holds p[j / 4]: each of kLanes / 4 floats (for the one lane,
    /// p[0]) in four lanes, for a value that serves four neighbouring samples.
    [[gnu::always_inline]] static V loadQuadrupled(const float* p) { return *p; }
    /// Lane j holds v[(kQuarter·kLanes + j) / 4]: the kQuarter-th (0 .. 3) of
    /// the four vectors that give each lane of v four neighbouring lanes (for
    /// the one lane, v itself).
    template <int kQuarter> [[gnu::always_inline]] static V spreadQuarter(V v) { return v; }
    // The ten-band multiband's pair lanes (lane j a band's channel j % 2).
    /// Lane j holds lane j − 2 of `v`, the first two lanes their own: each
    /// pair of lanes takes the pair below it, the first pair keeping itself
    /// (for the one lane, v itself).
    [[gnu::always_inline]] static V previousPair(V v) { return v; }
    /// a / b in the first `count` lanes, 0 in the lanes past them, which
    /// divide nothing.
    [[gnu::always_inline]] static V divFirst(V a, V b, int count) {
        return count >= 1 ? a / b : 0.0f;
    }
    // Pairs of lanes, each an interleaved stereo frame (left, right): with
    // one lane a frame spans two vectors, so a loop takes its pairs by
    // vector index and these reduce to the lane itself.
    /// Every pair of lanes holds p[0], p[1] (for the one lane, p[0]).
    [[gnu::always_inline]] static V loadPairs(const float* p) { return *p; }
    /// Every pair of lanes holds v's highest pair (for the one lane, v).
    [[gnu::always_inline]] static V spreadLastPair(V v) { return v; }
};

/// Four lanes as one SSE2 vector.
struct Lanes4 {
    using V = __m128;
    using I = __m128i;
    static constexpr int kLanes = 4;

    [[gnu::always_inline]] static V all(float v) { return _mm_set1_ps(v); }
    [[gnu::always_inline]] static V load(const float* p) { return _mm_loadu_ps(p); }
    [[gnu::always_inline]] static V loadDoubled(const float* p) {
        const V v = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return _mm_unpacklo_ps(v, v);
    }
    [[gnu::always_inline]] static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    [[gnu::always_inline]] static V zero() { return _mm_setzero_ps(); }
    [[gnu::always_inline]] static V add(V a, V b) { return _mm_add_ps(a, b); }
    [[gnu::always_inline]] static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    [[gnu::always_inline]] static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    [[gnu::always_inline]] static V div(V a, V b) { return _mm_div_ps(a, b); }
    [[gnu::always_inline]] static V sqrt(V a) { return _mm_sqrt_ps(a); }
    [[gnu::always_inline]] static V reciprocalEstimate(V a) { return _mm_rcp_ps(a); }
    [[gnu::always_inline]] static V rootReciprocalEstimate(V a) { return _mm_rsqrt_ps(a); }
    [[gnu::always_inline]] static V lowerOf(V a, V b) { return _mm_min_ps(a, b); }
    [[gnu::always_inline]] static V higherOf(V a, V b) { return _mm_max_ps(a, b); }
    [[gnu::always_inline]] static V laneMin(V a, V b) { return lanes::laneMin(a, b); }
    [[gnu::always_inline]] static V laneMax(V a, V b) { return lanes::laneMax(a, b); }
    /// Where `mask` is set `a`, else `b`.
    [[gnu::always_inline]] static V select(V mask, V a, V b) {
        return lanes::laneSelect(mask, a, b);
    }
    [[gnu::always_inline]] static V negate(V a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
    [[gnu::always_inline]] static V abs(V a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    [[gnu::always_inline]] static V both(V a, V b) { return _mm_and_ps(a, b); }
    [[gnu::always_inline]] static V exclusive(V a, V b) { return _mm_xor_ps(a, b); }
    /// `b` where `mask` is clear, else 0.
    [[gnu::always_inline]] static V unless(V mask, V b) { return _mm_andnot_ps(mask, b); }
    [[gnu::always_inline]] static V less(V a, V b) { return _mm_cmplt_ps(a, b); }
    [[gnu::always_inline]] static V greater(V a, V b) { return _mm_cmpgt_ps(a, b); }
    [[gnu::always_inline]] static V atLeast(V a, V b) { return _mm_cmpge_ps(a, b); }
    [[gnu::always_inline]] static bool any(V mask) { return _mm_movemask_ps(mask) != 0; }
    [[gnu::always_inline]] static bool every(V mask) { return _mm_movemask_ps(mask) == 0xF; }
    [[gnu::always_inline]] static int laneBits(V mask) { return _mm_movemask_ps(mask); }
    [[gnu::always_inline]] static V notGreater(V a, V b) { return _mm_cmpngt_ps(a, b); }
    [[gnu::always_inline]] static V either(V a, V b) { return _mm_or_ps(a, b); }
    [[gnu::always_inline]] static I truncate(V v) { return _mm_cvttps_epi32(v); }
    [[gnu::always_inline]] static V toFloat(I j) { return _mm_cvtepi32_ps(j); }
    [[gnu::always_inline]] static I addUnless(V mask, I j, int offset) {
        return _mm_add_epi32(j, _mm_andnot_si128(_mm_castps_si128(mask), _mm_set1_epi32(offset)));
    }
    /// Two entries a load, two lanes' pairs interleaved.
    [[gnu::always_inline]] static void pairsAt(const float* const* base, I j, V& lo, V& hi) {
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), j);
        auto two = [&](int k) __attribute__((always_inline)) {
            return _mm_castsi128_ps(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base[k] + at[k])));
        };
        const V q01 = _mm_unpacklo_ps(two(0), two(1)); // j0 j1 | j0+1 j1+1
        const V q23 = _mm_unpacklo_ps(two(2), two(3));
        lo = _mm_movelh_ps(q01, q23);
        hi = _mm_movehl_ps(q23, q01);
    }
    [[gnu::always_inline]] static void toRows(float* const* p, int i, V v) {
        _mm_store_ss(p[0] + i, v);
        _mm_store_ss(p[1] + i, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(p[2] + i, _mm_movehl_ps(v, v));
        _mm_store_ss(p[3] + i, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
    [[gnu::always_inline]] static float firstLane(V v) { return _mm_cvtss_f32(v); }
    [[gnu::always_inline]] static V spreadLast(V v) {
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    }
    /// In two steps: a lane without its mask set takes the lane one below,
    /// then the lane two below, where those are known.
    [[gnu::always_inline]] static V carryForward(V mask, V v, V carried) {
        if (every(mask)) {
            return v;
        }
        const auto up = [](V x, int by) __attribute__((always_inline)) {
            const __m128i i = _mm_castps_si128(x);
            return _mm_castsi128_ps(by == 1 ? _mm_slli_si128(i, 4) : _mm_slli_si128(i, 8));
        };
        for (int by = 1; by <= 2; ++by) {
            v = select(mask, v, up(v, by));
            mask = _mm_or_ps(mask, up(mask, by));
        }
        return select(mask, v, carried);
    }
    [[gnu::always_inline]] static float highestLane(V v) {
        alignas(16) float l[4];
        toLanes(v, l);
        return lanes::highestOf(l, 4);
    }
    [[gnu::always_inline]] static float lowestLane(V v) {
        alignas(16) float l[4];
        toLanes(v, l);
        return lanes::lowestOf(l, 4);
    }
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
    /// The whole parts of positions at or above 0, as floats.
    [[gnu::always_inline]] static V whole(V position) {
        return _mm_cvtepi32_ps(_mm_cvttps_epi32(position));
    }
    /// The mask of the lanes where `a` and `b` differ or either is NaN.
    [[gnu::always_inline]] static V differ(V a, V b) { return _mm_cmpneq_ps(a, b); }
    /// The whole parts of positions at or above 0 into `whole` (16-byte
    /// aligned); returns the fractions.
    [[gnu::always_inline]] static V split(V position, int* whole) {
        const __m128i k = _mm_cvttps_epi32(position);
        _mm_store_si128(reinterpret_cast<__m128i*>(whole), k);
        return _mm_sub_ps(position, _mm_cvtepi32_ps(k));
    }

    /// Entries `n[j]` and `n[j]` + 1 of each lane's table `t[j]` into `at`
    /// and `next`: each lane's two neighbours in one 64-bit read.
    [[gnu::always_inline]] static void neighbours(const float* const* t, const int* n, V& at,
                                                  V& next) {
        V p01 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t[0] + n[0])));
        V p23 = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t[2] + n[2])));
        p01 = _mm_loadh_pi(p01, reinterpret_cast<const __m64*>(t[1] + n[1]));
        p23 = _mm_loadh_pi(p23, reinterpret_cast<const __m64*>(t[3] + n[3]));
        at = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
        next = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    }

    [[gnu::always_inline]] static void deinterleave(const float* in, V& first, V& second) {
        deinterleave(load(in), load(in + 4), first, second);
    }
    [[gnu::always_inline]] static void interleave(float* out, V first, V second) {
        V low, high;
        interleave(first, second, low, high);
        store(out, low);
        store(out + 4, high);
    }
    [[gnu::always_inline]] static void deinterleave4(const float* in, V& a, V& b, V& c, V& d) {
        a = load(in);
        b = load(in + 4);
        c = load(in + 8);
        d = load(in + 12);
        _MM_TRANSPOSE4_PS(a, b, c, d);
    }
    [[gnu::always_inline]] static void interleave4(float* out, V a, V b, V c, V d) {
        _MM_TRANSPOSE4_PS(a, b, c, d);
        store(out, a);
        store(out + 4, b);
        store(out + 8, c);
        store(out + 12, d);
    }
    [[gnu::always_inline]] static void interleave(V first, V second, V& low, V& high) {
        low = _mm_unpacklo_ps(first, second);
        high = _mm_unpackhi_ps(first, second);
    }
    [[gnu::always_inline]] static void deinterleave(V low, V high, V& first, V& second) {
        first = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        second = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    }
    /// Within one half: deinterleave() and interleave() themselves.
    [[gnu::always_inline]] static void deinterleaveWithinHalves(V low, V high, V& first,
                                                                V& second) {
        deinterleave(low, high, first, second);
    }
    [[gnu::always_inline]] static void interleaveWithinHalves(V first, V second, V& low, V& high) {
        interleave(first, second, low, high);
    }

    /// The positions a loop reads and writes a block at a time (columns,
    /// storeColumns).
    static constexpr int kBlock = 4;
    [[gnu::always_inline]] static void transposeBlock(V* rows) {
        _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
    }
    /// Lanes 2k and 2k + 1 exchanged (the channels of interleaved frames).
    [[gnu::always_inline]] static V swapNeighbours(V v) {
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
    }
    [[gnu::always_inline]] static void toPairRows(float* p, std::ptrdiff_t stride, V first,
                                                  V second) {
        const V lo = _mm_unpacklo_ps(first, second), hi = _mm_unpackhi_ps(first, second);
        _mm_storel_pi(reinterpret_cast<__m64*>(p), lo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(p + stride), lo);
        _mm_storel_pi(reinterpret_cast<__m64*>(p + 2 * stride), hi);
        _mm_storeh_pi(reinterpret_cast<__m64*>(p + 3 * stride), hi);
    }
    [[gnu::always_inline]] static void fromPairRows(const float* p, std::ptrdiff_t stride,
                                                    V& first, V& second) {
        V s01 = _mm_setzero_ps(), s23 = _mm_setzero_ps();
        s01 = _mm_loadl_pi(s01, reinterpret_cast<const __m64*>(p));
        s01 = _mm_loadh_pi(s01, reinterpret_cast<const __m64*>(p + stride));
        s23 = _mm_loadl_pi(s23, reinterpret_cast<const __m64*>(p + 2 * stride));
        s23 = _mm_loadh_pi(s23, reinterpret_cast<const __m64*>(p + 3 * stride));
        first = _mm_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0));
        second = _mm_shuffle_ps(s01, s23, _MM_SHUFFLE(3, 1, 3, 1));
    }
    /// Positions `i` ... `i` + 3 of the lanes' planes: `out[s]` holds each
    /// lane's value at `i` + s.
    [[gnu::always_inline]] static void columns(const float* const* p, int i, V* out) {
        V r0 = load(p[0] + i), r1 = load(p[1] + i), r2 = load(p[2] + i), r3 = load(p[3] + i);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        out[0] = r0;
        out[1] = r1;
        out[2] = r2;
        out[3] = r3;
    }
    /// The lanes of `in[s]` to position `i` + s of their planes, s = 0 ... 3.
    [[gnu::always_inline]] static void storeColumns(const V* in, float* const* p, int i) {
        V r0 = in[0], r1 = in[1], r2 = in[2], r3 = in[3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        store(p[0] + i, r0);
        store(p[1] + i, r1);
        store(p[2] + i, r2);
        store(p[3] + i, r3);
    }
    [[gnu::always_inline]] static V notLess(V a, V b) { return _mm_cmpnlt_ps(a, b); }
    [[gnu::always_inline]] static V nextWith(V v, float last) {
        const V top = _mm_shuffle_ps(v, _mm_set1_ps(last), _MM_SHUFFLE(0, 0, 3, 3));
        return _mm_shuffle_ps(v, top, _MM_SHUFFLE(2, 0, 2, 1));
    }
    [[gnu::always_inline]] static V previousWith(float first, V v) {
        const V bottom = _mm_shuffle_ps(_mm_set1_ps(first), v, _MM_SHUFFLE(0, 0, 0, 0));
        return _mm_shuffle_ps(bottom, v, _MM_SHUFFLE(2, 1, 2, 0));
    }
    [[gnu::always_inline]] static V rowPairs(const float* p, std::ptrdiff_t stride, int pairs) {
        const V low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return pairs > 1 ? _mm_loadh_pi(low, reinterpret_cast<const __m64*>(p + stride)) : low;
    }
    [[gnu::always_inline]] static void toRowPairs(float* p, std::ptrdiff_t stride, V v, int pairs) {
        _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
        if (pairs > 1) {
            _mm_storeh_pi(reinterpret_cast<__m64*>(p + stride), v);
        }
    }
    [[gnu::always_inline]] static V loadFirst(const float* p, int count) {
        if (count >= 4) {
            return load(p);
        }
        if (count == 1) {
            return _mm_load_ss(p);
        }
        const V low = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return count == 2 ? low : _mm_movelh_ps(low, _mm_load_ss(p + 2));
    }
    [[gnu::always_inline]] static void storeFirst(float* p, V v, int count) {
        if (count >= 4) {
            store(p, v);
        } else if (count == 1) {
            _mm_store_ss(p, v);
        } else {
            _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
            if (count == 3) {
                _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
            }
        }
    }
    [[gnu::always_inline]] static V loadQuadrupled(const float* p) { return _mm_set1_ps(*p); }
    template <int kQuarter> [[gnu::always_inline]] static V spreadQuarter(V v) {
        return _mm_shuffle_ps(v, v, kQuarter * 0x55);
    }
    // The ten-band multiband's pair lanes (lane j a band's channel j % 2).
    [[gnu::always_inline]] static V previousPair(V v) {
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 1, 0));
    }
    [[gnu::always_inline]] static V divFirst(V a, V b, int count) {
        const V q = div(a, b);
        return count >= 4 ? q : both(q, maskFromLanes([&](int j) { return j < count; }));
    }
    // Pairs of lanes (interleaved stereo frames).
    [[gnu::always_inline]] static V loadPairs(const float* p) {
        double pair;
        std::memcpy(&pair, p, sizeof pair);
        return _mm_castpd_ps(_mm_set1_pd(pair));
    }
    [[gnu::always_inline]] static V spreadLastPair(V v) { return _mm_movehl_ps(v, v); }
};

/// Eight lanes as one AVX2 vector. Only for functions that carry the AVX2
/// target themselves (LUMIVOX_AVX2), called where avx2Paths() holds.
struct Lanes8 {
    using V = __m256;
    using I = __m256i;
    static constexpr int kLanes = 8;

    [[gnu::always_inline]] LUMIVOX_AVX2 static V all(float v) { return _mm256_set1_ps(v); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V load(const float* p) { return _mm256_loadu_ps(p); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V loadDoubled(const float* p) {
        const __m128 v = _mm_loadu_ps(p);
        return _mm256_set_m128(_mm_unpackhi_ps(v, v), _mm_unpacklo_ps(v, v));
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V zero() { return _mm256_setzero_ps(); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V add(V a, V b) { return _mm256_add_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V div(V a, V b) { return _mm256_div_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V sqrt(V a) { return _mm256_sqrt_ps(a); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V reciprocalEstimate(V a) {
        return _mm256_rcp_ps(a);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V rootReciprocalEstimate(V a) {
        return _mm256_rsqrt_ps(a);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V lowerOf(V a, V b) { return _mm256_min_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V higherOf(V a, V b) { return _mm256_max_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V laneMin(V a, V b) { return lanes::laneMin(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V laneMax(V a, V b) { return lanes::laneMax(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V select(V mask, V a, V b) {
        return lanes::laneSelect(mask, a, b);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V negate(V a) {
        return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f));
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V abs(V a) {
        return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V both(V a, V b) { return _mm256_and_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V exclusive(V a, V b) {
        return _mm256_xor_ps(a, b);
    }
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
    [[gnu::always_inline]] LUMIVOX_AVX2 static bool every(V mask) {
        return _mm256_movemask_ps(mask) == 0xFF;
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static int laneBits(V mask) {
        return _mm256_movemask_ps(mask);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V notGreater(V a, V b) {
        return _mm256_cmp_ps(a, b, _CMP_NGT_US);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V either(V a, V b) { return _mm256_or_ps(a, b); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static I truncate(V v) { return _mm256_cvttps_epi32(v); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V toFloat(I j) { return _mm256_cvtepi32_ps(j); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static I addUnless(V mask, I j, int offset) {
        return _mm256_add_epi32(
            j, _mm256_andnot_si256(_mm256_castps_si256(mask), _mm256_set1_epi32(offset)));
    }
    /// Two entries a load, four lanes' pairs interleaved into each half
    /// (faster than the processor's gathers, which would also need the
    /// tables within 32-bit indices of one another). The entries are never
    /// negative: read unsigned, they need no sign extension.
    [[gnu::always_inline]] LUMIVOX_AVX2 static void pairsAt(const float* const* base, I j, V& lo,
                                                            V& hi) {
        alignas(32) std::uint32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), j);
        auto two = [&](int k) __attribute__((always_inline)) LUMIVOX_AVX2 {
            return _mm_castsi128_ps(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base[k] + at[k])));
        };
        const __m128 q01 = _mm_unpacklo_ps(two(0), two(1)); // j0 j1 | j0+1 j1+1
        const __m128 q23 = _mm_unpacklo_ps(two(2), two(3));
        const __m128 q45 = _mm_unpacklo_ps(two(4), two(5));
        const __m128 q67 = _mm_unpacklo_ps(two(6), two(7));
        lo = _mm256_set_m128(_mm_movelh_ps(q45, q67), _mm_movelh_ps(q01, q23));
        hi = _mm256_set_m128(_mm_movehl_ps(q67, q45), _mm_movehl_ps(q23, q01));
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void toRows(float* const* p, int i, V v) {
        alignas(32) float lane[8];
        _mm256_store_ps(lane, v);
        for (int k = 0; k < 8; ++k) {
            p[k][i] = lane[k];
        }
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static float firstLane(V v) { return _mm256_cvtss_f32(v); }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V spreadLast(V v) {
        return _mm256_permutevar8x32_ps(v, _mm256_set1_epi32(7));
    }
    /// In three steps of one, two and four lanes (lane i of a step by s reads
    /// lane i − s; the lanes below s read themselves, which changes nothing).
    [[gnu::always_inline]] LUMIVOX_AVX2 static V carryForward(V mask, V v, V carried) {
        if (every(mask)) {
            return v;
        }
        const __m256i by[3] = {_mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6),
                               _mm256_setr_epi32(0, 1, 0, 1, 2, 3, 4, 5),
                               _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3)};
        for (const __m256i step : by) {
            v = select(mask, v, _mm256_permutevar8x32_ps(v, step));
            mask = _mm256_or_ps(mask, _mm256_permutevar8x32_ps(mask, step));
        }
        return select(mask, v, carried);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static float highestLane(V v) {
        alignas(32) float l[8];
        toLanes(v, l);
        return lanes::highestOf(l, 8);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static float lowestLane(V v) {
        alignas(32) float l[8];
        toLanes(v, l);
        return lanes::lowestOf(l, 8);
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
    [[gnu::always_inline]] LUMIVOX_AVX2 static V whole(V position) {
        return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(position));
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V differ(V a, V b) {
        return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V split(V position, int* whole) {
        const __m256i k = _mm256_cvttps_epi32(position);
        _mm256_store_si256(reinterpret_cast<__m256i*>(whole), k);
        return _mm256_sub_ps(position, _mm256_cvtepi32_ps(k));
    }

    [[gnu::always_inline]] LUMIVOX_AVX2 static void neighbours(const float* const* t, const int* n,
                                                               V& at, V& next) {
        auto pair = [&](int j) __attribute__((always_inline)) LUMIVOX_AVX2 {
            const __m128 low =
                _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t[j] + n[j])));
            return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(t[j + 1] + n[j + 1]));
        };
        // Lanes 0, 1 | 4, 5 and 2, 3 | 6, 7, each lane's two entries side by side.
        const V a = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(0)), pair(4), 1);
        const V b = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(2)), pair(6), 1);
        at = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        next = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    }

    [[gnu::always_inline]] LUMIVOX_AVX2 static void deinterleave(const float* in, V& first,
                                                                 V& second) {
        deinterleave(load(in), load(in + 8), first, second);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void interleave(float* out, V first, V second) {
        V low, high;
        interleave(first, second, low, high);
        store(out, low);
        store(out + 8, high);
    }
    /// Quadruples j and j + 4 in the halves of vector j, transposed half by half.
    [[gnu::always_inline]] LUMIVOX_AVX2 static void deinterleave4(const float* in, V& a, V& b, V& c,
                                                                  V& d) {
        V r[4];
        for (int j = 0; j < 4; ++j) {
            r[j] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(in + 4 * j)),
                                        _mm_loadu_ps(in + 16 + 4 * j), 1);
        }
        transposeHalves(r);
        a = r[0];
        b = r[1];
        c = r[2];
        d = r[3];
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void interleave4(float* out, V a, V b, V c, V d) {
        V r[4] = {a, b, c, d};
        transposeHalves(r);
        for (int j = 0; j < 4; ++j) {
            _mm_storeu_ps(out + 4 * j, _mm256_castps256_ps128(r[j]));
            _mm_storeu_ps(out + 16 + 4 * j, _mm256_extractf128_ps(r[j], 1));
        }
    }
    /// The 4 × 4 transposition of each half of four vectors.
    [[gnu::always_inline]] LUMIVOX_AVX2 static void transposeHalves(V (&r)[4]) {
        const V t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const V t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        r[0] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        r[1] = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        r[2] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        r[3] = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void interleave(V first, V second, V& low, V& high) {
        // Per half: pairs 0, 1 and 2, 3 of its four; the halves put in order.
        const V lo = _mm256_unpacklo_ps(first, second), hi = _mm256_unpackhi_ps(first, second);
        low = _mm256_permute2f128_ps(lo, hi, 0x20);
        high = _mm256_permute2f128_ps(lo, hi, 0x31);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void deinterleave(V low, V high, V& first,
                                                                 V& second) {
        // Per half: pairs 0, 1 of low and of high, then 2, 3; the quarters put in order.
        const V f = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        const V s = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        first =
            _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(f), _MM_SHUFFLE(3, 1, 2, 0)));
        second =
            _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(s), _MM_SHUFFLE(3, 1, 2, 0)));
    }
    /// Per half: pairs 0, 1 of low and of high (first the half's pairs of
    /// low), then 2, 3; the halves left as they are.
    [[gnu::always_inline]] LUMIVOX_AVX2 static void deinterleaveWithinHalves(V low, V high,
                                                                             V& first, V& second) {
        first = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        second = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void interleaveWithinHalves(V first, V second,
                                                                           V& low, V& high) {
        low = _mm256_unpacklo_ps(first, second);
        high = _mm256_unpackhi_ps(first, second);
    }

    static constexpr int kBlock = 8;
    [[gnu::always_inline]] LUMIVOX_AVX2 static void transposeBlock(V* rows) {
        lanes::transpose8(*reinterpret_cast<V(*)[8]>(rows));
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V swapNeighbours(V v) {
        return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void toPairRows(float* p, std::ptrdiff_t stride,
                                                               V first, V second) {
        const V lo = _mm256_unpacklo_ps(first, second), hi = _mm256_unpackhi_ps(first, second);
        // Pairs 0, 1 | 4, 5 in lo and 2, 3 | 6, 7 in hi.
        const __m128 q[4] = {_mm256_castps256_ps128(lo), _mm256_castps256_ps128(hi),
                             _mm256_extractf128_ps(lo, 1), _mm256_extractf128_ps(hi, 1)};
        for (int h = 0; h < 4; ++h) {
            _mm_storel_pi(reinterpret_cast<__m64*>(p + 2 * h * stride), q[h]);
            _mm_storeh_pi(reinterpret_cast<__m64*>(p + (2 * h + 1) * stride), q[h]);
        }
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void fromPairRows(const float* p,
                                                                 std::ptrdiff_t stride, V& first,
                                                                 V& second) {
        __m128 f[2], s[2];
        for (int h = 0; h < 2; ++h) {
            Lanes4::fromPairRows(p + 4 * h * stride, stride, f[h], s[h]);
        }
        first = _mm256_insertf128_ps(_mm256_castps128_ps256(f[0]), f[1], 1);
        second = _mm256_insertf128_ps(_mm256_castps128_ps256(s[0]), s[1], 1);
    }
    /// Positions `i` ... `i` + 7 of the lanes' planes: `out[s]` holds each
    /// lane's value at `i` + s.
    [[gnu::always_inline]] LUMIVOX_AVX2 static void columns(const float* const* p, int i, V* out) {
        V rows[8];
        for (int j = 0; j < 8; ++j) {
            rows[j] = load(p[j] + i);
        }
        lanes::transpose8(rows);
        for (int j = 0; j < 8; ++j) {
            out[j] = rows[j];
        }
    }
    /// The lanes of `in[s]` to position `i` + s of their planes, s = 0 ... 7.
    [[gnu::always_inline]] LUMIVOX_AVX2 static void storeColumns(const V* in, float* const* p,
                                                                 int i) {
        V r[8];
        for (int j = 0; j < 8; ++j) {
            r[j] = in[j];
        }
        lanes::transpose8(r);
        for (int j = 0; j < 8; ++j) {
            store(p[j] + i, r[j]);
        }
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V notLess(V a, V b) {
        return _mm256_cmp_ps(a, b, _CMP_NLT_US);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V nextWith(V v, float last) {
        const V up = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7));
        return _mm256_blend_ps(up, _mm256_set1_ps(last), 0x80);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V previousWith(float first, V v) {
        const V down = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
        return _mm256_blend_ps(down, _mm256_set1_ps(first), 0x01);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V rowPairs(const float* p, std::ptrdiff_t stride,
                                                          int pairs) {
        const __m128 low = Lanes4::rowPairs(p, stride, pairs < 2 ? pairs : 2);
        const __m128 high =
            pairs > 2 ? Lanes4::rowPairs(p + 2 * stride, stride, pairs - 2) : _mm_setzero_ps();
        return _mm256_set_m128(high, low);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void toRowPairs(float* p, std::ptrdiff_t stride,
                                                               V v, int pairs) {
        Lanes4::toRowPairs(p, stride, _mm256_castps256_ps128(v), pairs < 2 ? pairs : 2);
        if (pairs > 2) {
            Lanes4::toRowPairs(p + 2 * stride, stride, _mm256_extractf128_ps(v, 1), pairs - 2);
        }
    }
    /// The halves apart, as the four-lane forms.
    [[gnu::always_inline]] LUMIVOX_AVX2 static V loadFirst(const float* p, int count) {
        if (count >= 8) {
            return load(p);
        }
        const __m128 low = Lanes4::loadFirst(p, count < 4 ? count : 4);
        const __m128 high = count > 4 ? Lanes4::loadFirst(p + 4, count - 4) : _mm_setzero_ps();
        return _mm256_set_m128(high, low);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void storeFirst(float* p, V v, int count) {
        if (count >= 8) {
            store(p, v);
            return;
        }
        Lanes4::storeFirst(p, _mm256_castps256_ps128(v), count < 4 ? count : 4);
        if (count > 4) {
            Lanes4::storeFirst(p + 4, _mm256_extractf128_ps(v, 1), count - 4);
        }
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V loadQuadrupled(const float* p) {
        // The two floats as one unaligned 64-bit load (p need not be 8-byte aligned).
        const __m128 v = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
        return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(v),
                                        _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    }
    template <int kQuarter> [[gnu::always_inline]] LUMIVOX_AVX2 static V spreadQuarter(V v) {
        constexpr int a = 2 * kQuarter, b = 2 * kQuarter + 1;
        return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(a, a, a, a, b, b, b, b));
    }
    // The ten-band multiband's pair lanes (lane j a band's channel j % 2).
    [[gnu::always_inline]] LUMIVOX_AVX2 static V previousPair(V v) {
        return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 1, 0, 1, 2, 3, 4, 5));
    }
    /// Up to four lanes divide as one four-lane vector.
    [[gnu::always_inline]] LUMIVOX_AVX2 static V divFirst(V a, V b, int count) {
        if (count <= 4) {
            return _mm256_zextps128_ps256(Lanes4::divFirst(_mm256_castps256_ps128(a),
                                                           _mm256_castps256_ps128(b), count));
        }
        const V q = div(a, b);
        return count >= 8 ? q : both(q, maskFromLanes([&](int j) { return j < count; }));
        }
    // Pairs of lanes (interleaved stereo frames).
    [[gnu::always_inline]] LUMIVOX_AVX2 static V loadPairs(const float* p) {
        double pair;
        std::memcpy(&pair, p, sizeof pair);
        return _mm256_castpd_ps(_mm256_set1_pd(pair));
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V spreadLastPair(V v) {
        return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(6, 7, 6, 7, 6, 7, 6, 7));
    }
};

// Free operations that take each lane type's own vector (float for Lanes1),
// for the clipper engines' loops.

/// The mask of the lanes where `a` and `b` hold the same bits (a NaN equal
/// to itself, +0 and −0 apart).
[[gnu::always_inline]] inline float sameBits(float a, float b) {
    return Lanes1::maskOf(std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b));
}
[[gnu::always_inline]] inline __m128 sameBits(__m128 a, __m128 b) {
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b)));
}
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 sameBits(__m256 a, __m256 b) {
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_castps_si256(a), _mm256_castps_si256(b)));
}

/// a + b lane by lane with `a` as the instruction's first operand, so that
/// where both are NaN the result is a's NaN: the compiler may swap the
/// operands of a float or vector sum (and so which NaN it keeps), not those
/// of the scalar builtin or of an instruction of its own.
[[gnu::always_inline]] inline float addInOrder(float a, float b) {
    return _mm_cvtss_f32(_mm_add_ss(_mm_set_ss(a), _mm_set_ss(b)));
}
[[gnu::always_inline]] inline __m128 addInOrder(__m128 a, __m128 b) {
    asm("addps %1, %0" : "+x"(a) : "xm"(b));
    return a;
}
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 addInOrder(__m256 a, __m256 b) {
    __m256 r;
    asm("vaddps %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b));
    return r;
}

/// Each group of four lanes as the first pair of its lanes in `a` followed
/// by the first pair of its lanes in `b`, for loops whose four lanes are two
/// pairs of channels (one lane, the first of its group, gives `a`).
[[gnu::always_inline]] inline float lowPairsOf(float a, float /*b*/) {
    return a;
}
[[gnu::always_inline]] inline __m128 lowPairsOf(__m128 a, __m128 b) {
    return _mm_movelh_ps(a, b);
}
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 lowPairsOf(__m256 a, __m256 b) {
    return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0));
}
/// Each group of four lanes as its second pair twice: the second pair's
/// lanes in the first pair's place too (one lane has no second pair: `v`).
[[gnu::always_inline]] inline float highPairOf(float v) {
    return v;
}
[[gnu::always_inline]] inline __m128 highPairOf(__m128 v) {
    return _mm_movehl_ps(v, v);
}
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 highPairOf(__m256 v) {
    return _mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 2, 3, 2));
}

/// The whole numbers of `j` (Lanes1::I, Lanes4::I or Lanes8::I) to p[0 ..
/// lanes), p needing no alignment.
[[gnu::always_inline]] inline void storeWhole(std::int32_t* p, int j) {
    *p = j;
}
[[gnu::always_inline]] inline void storeWhole(std::int32_t* p, __m128i j) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), j);
}
[[gnu::always_inline]] LUMIVOX_AVX2 inline void storeWhole(std::int32_t* p, __m256i j) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), j);
}

/// Σ std::min(v[i], level)² over the `count` values v (a multiple of eight,
/// 16-byte aligned), eight 16-bit lanes at a time: the plain sum's whole
/// number wherever that fits in 32 bits. 16-bit integer lanes are none of
/// the lane types' lanes: the routine keeps its own SSE2 instructions.
inline std::int32_t squaresUnder(const std::int16_t* v, int count, std::int16_t level) {
    const __m128i l = _mm_set1_epi16(level);
    __m128i acc = _mm_setzero_si128();
    for (int i = 0; i < count; i += 8) {
        const __m128i m = _mm_min_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(v + i)), l);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(m, m));
    }
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// A short table read at whole-number positions and sums kept in lane order
// (the bass clipper's softening and its sums of squares), for each lane type.

/// j clamped to [0, last] lane by lane (an index truncated from a position:
/// a NaN's integer indefinite value is among the negatives), for Lanes1::I,
/// Lanes4::I and Lanes8::I.
[[gnu::always_inline]] inline int indexWithin(int j, int last) {
    return j < 0 ? 0 : j > last ? last : j;
}
/// SSE2 has no 32-bit minimum or maximum: the bounds by masks.
[[gnu::always_inline]] inline __m128i indexWithin(__m128i j, int last) {
    const __m128i top = _mm_set1_epi32(last);
    j = _mm_andnot_si128(_mm_cmplt_epi32(j, _mm_setzero_si128()), j);
    const __m128i over = _mm_cmpgt_epi32(j, top);
    return _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, j));
}
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256i indexWithin(__m256i j, int last) {
    return _mm256_min_epi32(_mm256_max_epi32(j, _mm256_setzero_si256()), _mm256_set1_epi32(last));
}

/// A table of `count` floats (at most kShortTableMost) read at each lane's
/// index k in [0, count − 2] as entries k and k + 1 (a curve's steps and
/// the next ones, to interpolate between). ShortPairTable<L>::of(table,
/// count) takes the table; pairs(k, at, next) reads it. The one and four
/// lanes read it where it lies; the eight lanes hold it in registers
/// (ShortPairTable<Lanes8>).
constexpr int kShortTableMost = 40;
template <class L> struct ShortPairTable;

template <> struct ShortPairTable<Lanes1> {
    const float* table = nullptr;
    [[gnu::always_inline]] static ShortPairTable of(const float* t, int /*count*/) { return {t}; }
    [[gnu::always_inline]] void pairs(int k, float& at, float& next) const {
        at = table[k];
        next = table[k + 1];
    }
};

/// Each lane's two entries in one 64-bit read.
template <> struct ShortPairTable<Lanes4> {
    const float* table = nullptr;
    [[gnu::always_inline]] static ShortPairTable of(const float* t, int /*count*/) { return {t}; }
    [[gnu::always_inline]] void pairs(__m128i k, __m128& at, __m128& next) const {
        alignas(16) std::int32_t j[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(j), k);
        auto two = [&](int l) __attribute__((always_inline)) {
            return _mm_castsi128_ps(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + j[l])));
        };
        const __m128 q01 = _mm_unpacklo_ps(two(0), two(1)); // k0 k1 | k0+1 k1+1
        const __m128 q23 = _mm_unpacklo_ps(two(2), two(3));
        at = _mm_movelh_ps(q01, q23);
        next = _mm_movehl_ps(q23, q01);
    }
};

/// Entries 8q .. 8q + 7 in at[q] and 8q + 1 .. 8q + 8 in next[q] (0 past
/// the table), so that entries k and k + 1 of eight indices come out of
/// permutes and blends: the values a gather would read, without its cost.
template <> struct ShortPairTable<Lanes8> {
    static constexpr int kParts = kShortTableMost / 8;
    __m256 at[kParts];
    __m256 next[kParts];
    [[gnu::always_inline]] LUMIVOX_AVX2 static ShortPairTable of(const float* t, int count) {
        ShortPairTable r;
        auto part = [&](int from) __attribute__((always_inline)) LUMIVOX_AVX2 {
            const int left = count - from;
            return left <= 0 ? _mm256_setzero_ps() : Lanes8::loadFirst(t + from, left);
        };
        for (int q = 0; q < kParts; ++q) {
            r.at[q] = part(8 * q);
            r.next[q] = part(8 * q + 1);
        }
        return r;
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 void pairs(__m256i k, __m256& a, __m256& n) const {
        __m256 above[kParts - 1]; // the lanes with k > 8q + 7
        for (int q = 0; q < kParts - 1; ++q) {
            above[q] = _mm256_castsi256_ps(_mm256_cmpgt_epi32(k, _mm256_set1_epi32(8 * q + 7)));
        }
        a = _mm256_permutevar8x32_ps(at[0], k);
        n = _mm256_permutevar8x32_ps(next[0], k);
        for (int q = 1; q < kParts; ++q) {
            a = _mm256_blendv_ps(a, _mm256_permutevar8x32_ps(at[q], k), above[q - 1]);
            n = _mm256_blendv_ps(n, _mm256_permutevar8x32_ps(next[q], k), above[q - 1]);
        }
    }
};

/// Four sums whose additions run lane after lane: add(a, b, c, d) adds, for
/// lane j = 0, 1, ... in turn, lane j of a to the first sum, of b to the
/// second, of c to the third and of d to the fourth, each the plain
/// sum += x (four series side by side, each summed in sample order), the
/// sum's NaN kept where both are NaN (addInOrder), so that every width
/// keeps the same one. LaneOrderSums<L>::of(four) starts from four[0 .. 3];
/// to(four) puts them back.
template <class L> struct LaneOrderSums;

template <> struct LaneOrderSums<Lanes1> {
    float s[4];
    [[gnu::always_inline]] static LaneOrderSums of(const float* four) {
        return {{four[0], four[1], four[2], four[3]}};
    }
    [[gnu::always_inline]] void add(float a, float b, float c, float d) {
        s[0] = addInOrder(s[0], a);
        s[1] = addInOrder(s[1], b);
        s[2] = addInOrder(s[2], c);
        s[3] = addInOrder(s[3], d);
    }
    [[gnu::always_inline]] void to(float* four) const {
        for (int j = 0; j < 4; ++j) {
            four[j] = s[j];
        }
    }
};

/// The sums are the lanes of one vector: the four inputs are transposed so
/// that each vector holds one lane of all four, and the sums take one
/// addition per lane.
template <> struct LaneOrderSums<Lanes4> {
    __m128 acc;
    [[gnu::always_inline]] static LaneOrderSums of(const float* four) {
        return {_mm_loadu_ps(four)};
    }
    [[gnu::always_inline]] void add(__m128 a, __m128 b, __m128 c, __m128 d) {
        const __m128 lo0 = _mm_unpacklo_ps(a, b), lo1 = _mm_unpacklo_ps(c, d);
        const __m128 hi0 = _mm_unpackhi_ps(a, b), hi1 = _mm_unpackhi_ps(c, d);
        acc = addInOrder(acc, _mm_movelh_ps(lo0, lo1));
        acc = addInOrder(acc, _mm_movehl_ps(lo1, lo0));
        acc = addInOrder(acc, _mm_movelh_ps(hi0, hi1));
        acc = addInOrder(acc, _mm_movehl_ps(hi1, hi0));
    }
    [[gnu::always_inline]] void to(float* four) const { _mm_storeu_ps(four, acc); }
};

/// As the four lanes, each half transposed on its own.
template <> struct LaneOrderSums<Lanes8> {
    __m128 acc;
    [[gnu::always_inline]] LUMIVOX_AVX2 static LaneOrderSums of(const float* four) {
        return {_mm_loadu_ps(four)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 void add(__m256 a, __m256 b, __m256 c, __m256 d) {
        // Per half: lanes 0, 1 (lo) and 2, 3 (hi) of its four.
        const __m256 lo0 = _mm256_unpacklo_ps(a, b), lo1 = _mm256_unpacklo_ps(c, d);
        const __m256 hi0 = _mm256_unpackhi_ps(a, b), hi1 = _mm256_unpackhi_ps(c, d);
        const __m256d l0 = _mm256_castps_pd(lo0), l1 = _mm256_castps_pd(lo1);
        const __m256d h0 = _mm256_castps_pd(hi0), h1 = _mm256_castps_pd(hi1);
        // Per half: one lane of all four, in the order of the sums.
        const __m256 at[4] = {_mm256_castpd_ps(_mm256_unpacklo_pd(l0, l1)),
                              _mm256_castpd_ps(_mm256_unpackhi_pd(l0, l1)),
                              _mm256_castpd_ps(_mm256_unpacklo_pd(h0, h1)),
                              _mm256_castpd_ps(_mm256_unpackhi_pd(h0, h1))};
        for (int j = 0; j < 4; ++j) {
            acc = kept(acc, _mm256_castps256_ps128(at[j]));
        }
        for (int j = 0; j < 4; ++j) {
            acc = kept(acc, _mm256_extractf128_ps(at[j], 1));
        }
    }
    /// addInOrder() of four lanes in the VEX form, as the AVX2 code around
    /// it is encoded (the legacy form there would cost a state transition).
    [[gnu::always_inline]] LUMIVOX_AVX2 static __m128 kept(__m128 a, __m128 b) {
        __m128 r;
        asm("vaddps %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b));
        return r;
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 void to(float* four) const { _mm_storeu_ps(four, acc); }
};
// The highs engine's lane moves: a running maximum across the lanes, the
// lanes of two vectors side by side taken from a lane on, and packed pairs
// split and joined in each width's own lane order. Free operations on each
// lane type's own vector (float for Lanes1).

/// Lane j holds the higherOf of lanes 0 .. j, in steps of one, two and four
/// lanes: a step by s gives lane j >= s higherOf(lane j, lane j - s) and
/// leaves the lanes below s as they are. Of lanes that compare (no NaN) it
/// is the largest; ties and NaNs resolve as those steps resolve them.
[[gnu::always_inline]] inline float runningHigher(float v) {
    return v;
}
[[gnu::always_inline]] inline __m128 runningHigher(__m128 v) {
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 0)));
    return _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 1, 0)));
}
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 runningHigher(__m256 v) {
    v = _mm256_max_ps(v, _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)));
    v = _mm256_max_ps(v, _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 1, 0, 1, 2, 3, 4, 5)));
    return _mm256_max_ps(v, _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3)));
}

/// Lane j holds lane j + kFrom of `a` followed by `b` (0 <= kFrom <= the
/// lane count): the lanes kFrom positions down, b's first lanes entering at
/// the top.
template <int kFrom> [[gnu::always_inline]] inline float following(float a, float b) {
    static_assert(kFrom >= 0 && kFrom <= 1);
    return kFrom == 0 ? a : b;
}
template <int kFrom> [[gnu::always_inline]] inline __m128 following(__m128 a, __m128 b) {
    static_assert(kFrom >= 0 && kFrom <= 4);
    if constexpr (kFrom == 0) {
        return a;
    } else if constexpr (kFrom == 2) {
        return _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2));
    } else if constexpr (kFrom == 4) {
        return b;
    } else {
        // a2 a3 b0 b0, from which one and three both take two lanes.
        const __m128 late = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 2));
        if constexpr (kFrom == 1) {
            return _mm_shuffle_ps(a, late, _MM_SHUFFLE(2, 1, 2, 1));
        } else {
            return _mm_shuffle_ps(late, b, _MM_SHUFFLE(2, 1, 2, 1));
        }
    }
}
template <int kFrom>
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 following(__m256 a, __m256 b) {
    static_assert(kFrom >= 0 && kFrom <= 8);
    if constexpr (kFrom == 0) {
        return a;
    } else if constexpr (kFrom == 8) {
        return b;
    } else {
        // a's upper half and b's lower one, then each half's byte align.
        const __m256 middle = _mm256_permute2f128_ps(a, b, 0x21);
        if constexpr (kFrom == 4) {
            return middle;
        } else if constexpr (kFrom < 4) {
            return _mm256_castsi256_ps(
                _mm256_alignr_epi8(_mm256_castps_si256(middle), _mm256_castps_si256(a), 4 * kFrom));
        } else {
            return _mm256_castsi256_ps(_mm256_alignr_epi8(
                _mm256_castps_si256(b), _mm256_castps_si256(middle), 4 * (kFrom - 4)));
        }
    }
}

/// The first and second floats of as many packed pairs from `in` as the
/// vector has lanes, in an order of the width's own (the eight lanes take
/// pairs 0 1 4 5 2 3 6 7): cheaper than the ordered deinterleave where each
/// lane is worked on alone. joinPairs puts them back: `low` and `high` hold
/// the pairs' floats where splitPairs read them (`first` and `second` a
/// lane's factor twice, each pair's two floats that factor).
[[gnu::always_inline]] inline void splitPairs(const float* in, float& first, float& second) {
    first = in[0];
    second = in[1];
}
[[gnu::always_inline]] inline void joinPairs(float first, float second, float& low, float& high) {
    low = first;
    high = second;
}
[[gnu::always_inline]] inline void splitPairs(const float* in, __m128& first, __m128& second) {
    const __m128 lo = _mm_loadu_ps(in), hi = _mm_loadu_ps(in + 4);
    first = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    second = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}
[[gnu::always_inline]] inline void joinPairs(__m128 first, __m128 second, __m128& low,
                                             __m128& high) {
    low = _mm_unpacklo_ps(first, second);
    high = _mm_unpackhi_ps(first, second);
}
[[gnu::always_inline]] LUMIVOX_AVX2 inline void splitPairs(const float* in, __m256& first,
                                                           __m256& second) {
    const __m256 lo = _mm256_loadu_ps(in), hi = _mm256_loadu_ps(in + 8);
    first = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    second = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}
[[gnu::always_inline]] LUMIVOX_AVX2 inline void joinPairs(__m256 first, __m256 second, __m256& low,
                                                          __m256& high) {
    low = _mm256_unpacklo_ps(first, second);
    high = _mm256_unpackhi_ps(first, second);
}

// Sums kept in four partial sums, a value at position i going to partial
// i mod 4 (the clip primitives' sums), for each lane type.

/// Four partial sums, partial j taking the values at positions 4k + j in
/// position order, each addition the partial's own (addInOrder: where both
/// are NaN the partial's NaN stays), so that every width gives each partial
/// the same float. QuadSums<L>::of(four) starts from four[0 .. 3]; add(i, v)
/// adds the kLanes values of v at positions i .. i + kLanes − 1 (i a
/// multiple of four for the four and eight lanes); to(four) puts them back.
template <class L> struct QuadSums;

template <> struct QuadSums<Lanes1> {
    float s[4];
    [[gnu::always_inline]] static QuadSums of(const float* four) {
        return {{four[0], four[1], four[2], four[3]}};
    }
    [[gnu::always_inline]] void add(int i, float v) { s[i & 3] = addInOrder(s[i & 3], v); }
    [[gnu::always_inline]] void to(float* four) const {
        for (int j = 0; j < 4; ++j) {
            four[j] = s[j];
        }
    }
};

template <> struct QuadSums<Lanes4> {
    __m128 acc;
    [[gnu::always_inline]] static QuadSums of(const float* four) { return {_mm_loadu_ps(four)}; }
    [[gnu::always_inline]] void add(int /*i*/, __m128 v) { acc = addInOrder(acc, v); }
    [[gnu::always_inline]] void to(float* four) const { _mm_storeu_ps(four, acc); }
};

/// The low half's four values, then the high half's, into one vector of
/// four partials.
template <> struct QuadSums<Lanes8> {
    __m128 acc;
    [[gnu::always_inline]] LUMIVOX_AVX2 static QuadSums of(const float* four) {
        return {_mm_loadu_ps(four)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 void add(int /*i*/, __m256 v) {
        acc = kept(acc, _mm256_castps256_ps128(v));
        acc = kept(acc, _mm256_extractf128_ps(v, 1));
    }
    /// addInOrder() of four lanes in the VEX form, as the AVX2 code around
    /// it is encoded (the legacy form there would cost a state transition).
    [[gnu::always_inline]] LUMIVOX_AVX2 static __m128 kept(__m128 a, __m128 b) {
        __m128 r;
        asm("vaddps %2, %1, %0" : "=x"(r) : "x"(a), "xm"(b));
        return r;
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 void to(float* four) const { _mm_storeu_ps(four, acc); }
};

/// The four partials joined as (p0 + p1) + (p2 + p3), each addition with
/// its operands in the order the sums have always been joined in: where both
/// are NaN, p1's and p3's NaN, then the first pair's.
[[gnu::always_inline]] inline float joinedQuad(const float* four) {
    return addInOrder(addInOrder(four[0], four[1]), addInOrder(four[2], four[3]));
}

// Double lanes: as many doubles as a float lane type has lanes, for loops
// that widen their floats to doubles, compute there and narrow back (a
// float sine taken in double precision, phase steps and sums the plain code
// takes in doubles). Doubles1 is one double, Doubles4 two SSE2 vectors of
// two and Doubles8 two AVX2 vectors of four (its functions carry the AVX2
// target); lane j of a vector is lane j of the floats it was widened from.
// Each operation is the scalar double one lane by lane, without fused
// multiply-adds. DoublesOf<L> names the double lanes of float lanes L. A
// mask lane is all ones or all zeros (for Doubles1 the double with those
// bits).

struct Doubles1 {
    using V = double;
    [[gnu::always_inline]] static std::uint64_t bits(V v) {
        return std::bit_cast<std::uint64_t>(v);
    }
    [[gnu::always_inline]] static V ofBits(std::uint64_t b) { return std::bit_cast<V>(b); }
    [[gnu::always_inline]] static V maskOf(bool b) { return ofBits(b ? ~0ull : 0ull); }
    [[gnu::always_inline]] static V all(double v) { return v; }
    [[gnu::always_inline]] static void store(double* p, V v) { *p = v; }
    /// The float exactly as a double.
    [[gnu::always_inline]] static V widen(float v) { return static_cast<double>(v); }
    /// The double rounded to float in the current rounding mode (to nearest).
    [[gnu::always_inline]] static float narrow(V v) { return static_cast<float>(v); }
    [[gnu::always_inline]] static V add(V a, V b) { return a + b; }
    [[gnu::always_inline]] static V sub(V a, V b) { return a - b; }
    [[gnu::always_inline]] static V mul(V a, V b) { return a * b; }
    [[gnu::always_inline]] static V div(V a, V b) { return a / b; }
    [[gnu::always_inline]] static V atLeast(V a, V b) { return maskOf(a >= b); }
    [[gnu::always_inline]] static V both(V a, V b) { return ofBits(bits(a) & bits(b)); }
    [[gnu::always_inline]] static V either(V a, V b) { return ofBits(bits(a) | bits(b)); }
    [[gnu::always_inline]] static V exclusive(V a, V b) { return ofBits(bits(a) ^ bits(b)); }
    /// Where `mask` is set `a`, else `b`.
    [[gnu::always_inline]] static V select(V mask, V a, V b) {
        return ofBits((bits(mask) & bits(a)) | (~bits(mask) & bits(b)));
    }
    /// Truncated toward zero to a whole number, as the vector conversion
    /// gives it (the integer indefinite value where it does not fit).
    [[gnu::always_inline]] static int truncate(V v) { return _mm_cvttsd_si32(_mm_set_sd(v)); }
};

struct Doubles4 {
    /// Lanes 0, 1 in `low` and 2, 3 in `high`.
    struct V {
        __m128d low, high;
    };
    [[gnu::always_inline]] static V all(double v) { return {_mm_set1_pd(v), _mm_set1_pd(v)}; }
    [[gnu::always_inline]] static void store(double* p, V v) {
        _mm_storeu_pd(p, v.low);
        _mm_storeu_pd(p + 2, v.high);
    }
    [[gnu::always_inline]] static V widen(__m128 v) {
        return {_mm_cvtps_pd(v), _mm_cvtps_pd(_mm_movehl_ps(v, v))};
    }
    [[gnu::always_inline]] static __m128 narrow(V v) {
        return _mm_movelh_ps(_mm_cvtpd_ps(v.low), _mm_cvtpd_ps(v.high));
    }
    [[gnu::always_inline]] static V add(V a, V b) {
        return {_mm_add_pd(a.low, b.low), _mm_add_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] static V sub(V a, V b) {
        return {_mm_sub_pd(a.low, b.low), _mm_sub_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] static V mul(V a, V b) {
        return {_mm_mul_pd(a.low, b.low), _mm_mul_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] static V div(V a, V b) {
        return {_mm_div_pd(a.low, b.low), _mm_div_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] static V atLeast(V a, V b) {
        return {_mm_cmpge_pd(a.low, b.low), _mm_cmpge_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] static V both(V a, V b) {
        return {_mm_and_pd(a.low, b.low), _mm_and_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] static V either(V a, V b) {
        return {_mm_or_pd(a.low, b.low), _mm_or_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] static V exclusive(V a, V b) {
        return {_mm_xor_pd(a.low, b.low), _mm_xor_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] static V select(V mask, V a, V b) {
        return {_mm_or_pd(_mm_and_pd(mask.low, a.low), _mm_andnot_pd(mask.low, b.low)),
                _mm_or_pd(_mm_and_pd(mask.high, a.high), _mm_andnot_pd(mask.high, b.high))};
    }
    [[gnu::always_inline]] static __m128i truncate(V v) {
        return _mm_unpacklo_epi64(_mm_cvttpd_epi32(v.low), _mm_cvttpd_epi32(v.high));
    }
};

/// Only for functions that carry the AVX2 target themselves (LUMIVOX_AVX2).
struct Doubles8 {
    /// Lanes 0 .. 3 in `low` and 4 .. 7 in `high`.
    struct V {
        __m256d low, high;
    };
    [[gnu::always_inline]] LUMIVOX_AVX2 static V all(double v) {
        return {_mm256_set1_pd(v), _mm256_set1_pd(v)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static void store(double* p, V v) {
        _mm256_storeu_pd(p, v.low);
        _mm256_storeu_pd(p + 4, v.high);
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V widen(__m256 v) {
        return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)),
                _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static __m256 narrow(V v) {
        return _mm256_set_m128(_mm256_cvtpd_ps(v.high), _mm256_cvtpd_ps(v.low));
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V add(V a, V b) {
        return {_mm256_add_pd(a.low, b.low), _mm256_add_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V sub(V a, V b) {
        return {_mm256_sub_pd(a.low, b.low), _mm256_sub_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V mul(V a, V b) {
        return {_mm256_mul_pd(a.low, b.low), _mm256_mul_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V div(V a, V b) {
        return {_mm256_div_pd(a.low, b.low), _mm256_div_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V atLeast(V a, V b) {
        return {_mm256_cmp_pd(a.low, b.low, _CMP_GE_OS), _mm256_cmp_pd(a.high, b.high, _CMP_GE_OS)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V both(V a, V b) {
        return {_mm256_and_pd(a.low, b.low), _mm256_and_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V either(V a, V b) {
        return {_mm256_or_pd(a.low, b.low), _mm256_or_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V exclusive(V a, V b) {
        return {_mm256_xor_pd(a.low, b.low), _mm256_xor_pd(a.high, b.high)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static V select(V mask, V a, V b) {
        return {_mm256_blendv_pd(b.low, a.low, mask.low),
                _mm256_blendv_pd(b.high, a.high, mask.high)};
    }
    [[gnu::always_inline]] LUMIVOX_AVX2 static __m256i truncate(V v) {
        return _mm256_set_m128i(_mm256_cvttpd_epi32(v.high), _mm256_cvttpd_epi32(v.low));
    }
};

template <class L> struct DoublesFor;
template <> struct DoublesFor<Lanes1> { using type = Doubles1; };
template <> struct DoublesFor<Lanes4> { using type = Doubles4; };
template <> struct DoublesFor<Lanes8> { using type = Doubles8; };
/// The double lanes as many as L's float lanes.
template <class L> using DoublesOf = typename DoublesFor<L>::type;
// Serial sums of the plain path.

/// addInOrder of two floats as one scalar instruction on the registers as
/// they are: the scalar builtin first clears the upper lanes of `a`, a round
/// trip that made a chain of sums, each waiting on the last, take over twice
/// as long. Its encoding is the SSE one: for code without the AVX2 target.
[[gnu::always_inline]] inline float chainedAddInOrder(float a, float b) {
    asm("addss %1, %0" : "+x"(a) : "xm"(b));
    return a;
}

/// Lane j holds the highest of lanes j .. kLanes − 1 of `v` (a suffix scan,
/// for a walk from the top lane down), for lanes that are not NaN; where the
/// highest is a zero its sign may be either.
[[gnu::always_inline]] inline float suffixHighest(float v) {
    return v;
}
[[gnu::always_inline]] inline __m128 suffixHighest(__m128 v) {
    const __m128 m = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 2, 1)));
    return _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(3, 3, 3, 2)));
}
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 suffixHighest(__m256 v) {
    // Each step takes the lane 1, 2 and then 4 above, the top lane itself
    // where there is none.
    __m256 m =
        _mm256_max_ps(v, _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7)));
    m = _mm256_max_ps(m, _mm256_permutevar8x32_ps(m, _mm256_setr_epi32(2, 3, 4, 5, 6, 7, 7, 7)));
    return _mm256_max_ps(m, _mm256_permutevar8x32_ps(m, _mm256_setr_epi32(4, 5, 6, 7, 7, 7, 7, 7)));
}

} // namespace lanes
