#pragma once
// The sine of a saturation whose argument is clamped to ±π/2.
//
// std::sin is the reference: every form here gives its float bit for bit.
// The system's sinf takes a float's sine in double precision: the argument
// less the nearest multiple n of π/2 (within ±π/2 n is −1, 0 or 1), then a
// short polynomial of the sine (n even) or of the cosine (n odd, negated
// for n = −1), rounded once to float; below 2^−12 the argument itself.
// Within ±π/2 that is a dozen double operations and no branch, which a
// vector register does two lanes at a time (four with AVX2). The vector
// forms run only when the libm in use is the one they were checked against
// over every float of the clamp's range (vectorSineExact()); otherwise the
// lanes take std::sin.
// The forms keep their own SSE2 and AVX2 instructions: their lanes are
// doubles, with float conversions on the way in and out, which the float
// lane types of platform/Lanes.h do not have.

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/VectorPaths.h"

#include <emmintrin.h>

namespace saturation {

/// π/2 as a float, the clamp's bounds.
constexpr float kHalfPi = 1.5707964f;

/// The sines of the bounds, taken once at start-up.
inline const float kSineTop = std::sin(kHalfPi);
inline const float kSineBottom = std::sin(-kHalfPi);

/// sin(z) for z within ±π/2, as std::sin gives it: a clipped sample sits at
/// either bound, whose sine is known.
inline float sine(float z) {
    return z == kHalfPi ? kSineTop : z == -kHalfPi ? kSineBottom : std::sin(z);
}

namespace detail {

/// Set by checkVectorSines() (see vectorSineExact()); false until then.
extern std::atomic<bool> vectorSineChecked;

/// The constants of the libm's float sine: 2/π · 2^24 (the quadrant is the
/// product rounded at bit 24), π/2, and the sine and cosine polynomials
/// (the cosine's constant term is 1).
constexpr std::uint64_t kQuadrantScale = 0x41645f306dc9c883ull;
constexpr std::uint64_t kHalfPiDouble = 0x3ff921fb54442d18ull;
constexpr std::uint64_t kSine1 = 0xbfc555545995a603ull;
constexpr std::uint64_t kSine2 = 0x3f81107605230bc4ull;
constexpr std::uint64_t kSine3 = 0xbf2994eb3774cf24ull;
constexpr std::uint64_t kCosine1 = 0xbfdffffffd0c621cull;
constexpr std::uint64_t kCosine2 = 0x3fa55553e1068f19ull;
constexpr std::uint64_t kCosine3 = 0xbf56c087e89a359dull;
constexpr std::uint64_t kCosine4 = 0x3ef99343027bf8c3ull;
/// Below 2^−12 (these top bits of the float, sign left out) the sine is
/// the argument.
constexpr int kTinyTop = 0x398;

[[gnu::always_inline]] inline __m128d broadcast(std::uint64_t bits) {
    return _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(bits)));
}

/// The quadrant bounds on z · 2/π · 2^24: the libm's n, (truncated product
/// + 2^23) >> 24, is 1 from 2^23 up and −1 from −(2^23 + 1) down.
constexpr double kQuadrantUp = 8388608.0;
constexpr double kQuadrantDown = -8388609.0;

/// The sine polynomial of reduced arguments r into `p`, lane by lane: V
/// is a vector of doubles, two lanes here, four in the AVX2 form (taken by
/// reference, so that no function of the baseline build passes an AVX
/// register by value).
template <class V>
[[gnu::always_inline]] inline void sinePolynomial(const V& r, V& p) {
    const V r2 = r * r;
    const V r3 = r2 * r;
    const V high = r2 * std::bit_cast<double>(kSine3) + std::bit_cast<double>(kSine2);
    const V low = r3 * std::bit_cast<double>(kSine1) + r;
    p = high * (r2 * r3) + low;
}

/// The cosine polynomial of reduced arguments r into `p`, as
/// sinePolynomial() takes them.
template <class V>
[[gnu::always_inline]] inline void cosinePolynomial(const V& r, V& p) {
    const V r2 = r * r;
    const V r4 = r2 * r2;
    const V c1 = r2 * std::bit_cast<double>(kCosine1) + 1.0;
    const V c2 = r2 * std::bit_cast<double>(kCosine4) + std::bit_cast<double>(kCosine3);
    const V c = r4 * std::bit_cast<double>(kCosine2) + c1;
    p = c2 * (r2 * r4) + c;
}

/// The polynomial `f` of r (sinePolynomial or cosinePolynomial) as a value.
template <class V, void (*f)(const V&, V&)>
[[gnu::always_inline]] inline V polynomial(V r) {
    V p;
    f(r, p);
    return p;
}

/// The lanes (as doubles) whose quadrant n is odd, and of those the ones
/// where it is −1, as masks.
[[gnu::always_inline]] inline void quadrants(__m128d x, __m128d& odd, __m128d& below) {
    const __m128d t = _mm_mul_pd(x, broadcast(kQuadrantScale));
    below = _mm_cmple_pd(t, _mm_set1_pd(kQuadrantDown));
    odd = _mm_or_pd(_mm_cmpge_pd(t, _mm_set1_pd(kQuadrantUp)), below);
}

/// The libm's double result for two arguments x, given their quadrant
/// masks: the cosine of x ∓ π/2 (negated for n = −1) where n is odd, else
/// the sine of x less 0. `all` says every lane is odd.
[[gnu::always_inline]] inline __m128d reduced(__m128d x, __m128d odd, __m128d below, bool all) {
    const __m128d sign = _mm_and_pd(below, _mm_set1_pd(-0.0));
    const __m128d r = _mm_sub_pd(x, _mm_or_pd(_mm_and_pd(odd, broadcast(kHalfPiDouble)), sign));
    const __m128d cosine = _mm_xor_pd(polynomial<__m128d, cosinePolynomial>(r), sign);
    if (all) {
        return cosine;
    }
    return _mm_or_pd(_mm_and_pd(odd, cosine),
                     _mm_andnot_pd(odd, polynomial<__m128d, sinePolynomial>(r)));
}

} // namespace detail

/// True when the vector sines below give std::sin's bits for every float
/// within ±π/2: the C library is the one they were checked against (every
/// float of the range, with either of its sinf forms) and agrees with them
/// on a spread of arguments (checkVectorSines()). False until that check has
/// run: the lanes take std::sin meanwhile, which gives the same bits, only
/// slower. Any thread.
inline bool vectorSineExact() { return detail::vectorSineChecked.load(std::memory_order_relaxed); }

/// Checks the vector sines against the C library's (a few milliseconds) and
/// lets vectorSineExact() answer; a later call checks again and sets the same
/// answer. A program runs it once as it starts, before its first block, on a
/// helper beside the rest of its start. Any thread; not for audio threads.
void checkVectorSines();

/// The libm's sine of four floats within ±π/2 (a lane outside gives
/// nothing meaningful), two lanes a register; exact only where
/// vectorSineExact() holds. Four lanes in one quadrant (the usual case: a
/// saturation's angles move slowly) take one polynomial.
[[gnu::always_inline]] inline __m128 sineSse2(__m128 z) {
    using namespace detail;
    const __m128d low = _mm_cvtps_pd(z), high = _mm_cvtps_pd(_mm_movehl_ps(z, z));
    __m128d oddLow, belowLow, oddHigh, belowHigh;
    quadrants(low, oddLow, belowLow);
    quadrants(high, oddHigh, belowHigh);
    const int odd = _mm_movemask_pd(oddLow) | _mm_movemask_pd(oddHigh) << 2;
    __m128 shaped;
    if (odd == 0) {
        shaped = _mm_movelh_ps(_mm_cvtpd_ps(polynomial<__m128d, sinePolynomial>(low)),
                               _mm_cvtpd_ps(polynomial<__m128d, sinePolynomial>(high)));
    } else {
        shaped = _mm_movelh_ps(_mm_cvtpd_ps(reduced(low, oddLow, belowLow, odd == 0xF)),
                               _mm_cvtpd_ps(reduced(high, oddHigh, belowHigh, odd == 0xF)));
    }
    // Below 2^-12 the argument itself (its own bits, a subnormal too).
    const __m128i top = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(z), 20), _mm_set1_epi32(0x7ff));
    const __m128 tiny = _mm_castsi128_ps(_mm_cmplt_epi32(top, _mm_set1_epi32(kTinyTop)));
    return _mm_or_ps(_mm_and_ps(tiny, z), _mm_andnot_ps(tiny, shaped));
}

/// True when all four lanes lie within ±π/2 (a NaN does not).
[[gnu::always_inline]] inline bool withinClamp(__m128 z) {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), z);
    return _mm_movemask_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(kHalfPi))) == 0xF;
}

/// sine() of four values within ±π/2, lane by lane: the vector sine where
/// it is exact; otherwise four values at the bounds (a clipped run) take
/// the bounds' sines without a call, and other lanes take std::sin, the
/// four results gathered from registers, not read back from memory as one
/// vector. A lane that is not a number takes std::sin too.
inline __m128 sine(__m128 z) {
    if (vectorSineExact() && withinClamp(z)) {
        return sineSse2(z);
    }
    const __m128 sign = _mm_set1_ps(-0.0f);
    if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_andnot_ps(sign, z), _mm_set1_ps(kHalfPi))) == 0xF) {
        const __m128 below = _mm_cmplt_ps(z, _mm_setzero_ps());
        return _mm_or_ps(_mm_and_ps(below, _mm_set1_ps(kSineBottom)),
                         _mm_andnot_ps(below, _mm_set1_ps(kSineTop)));
    }
    const float a = std::sin(_mm_cvtss_f32(z));
    const float b = std::sin(_mm_cvtss_f32(_mm_shuffle_ps(z, z, _MM_SHUFFLE(1, 1, 1, 1))));
    const float c = std::sin(_mm_cvtss_f32(_mm_shuffle_ps(z, z, _MM_SHUFFLE(2, 2, 2, 2))));
    const float d = std::sin(_mm_cvtss_f32(_mm_shuffle_ps(z, z, _MM_SHUFFLE(3, 3, 3, 3))));
    return _mm_setr_ps(a, b, c, d);
}

/// sine() of z[0, count) in place, each value as sine() gives it: four at
/// a time through the vector sine where it is exact (its AVX2 form, eight
/// at a time where they share a quadrant, where avx2Paths()), a group with
/// a lane beyond ±π/2 or not a number and the last count % 4 through
/// sine(). For the vector paths; allocates nothing.
void sines(float* z, int count);

} // namespace saturation
