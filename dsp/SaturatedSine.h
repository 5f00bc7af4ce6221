#pragma once
// The sine of a saturation whose argument is clamped to ±π/2.

#include <cmath>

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

/// sine() of four values within ±π/2, lane by lane. Four values at the
/// bounds (a clipped run) take the bounds' sines without a call; otherwise
/// each lane takes std::sin, and the four results are gathered from
/// registers, not read back from memory as one vector.
inline __m128 sine(__m128 z) {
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

} // namespace saturation
