#pragma once
// The sine of a saturation whose argument is clamped to ±π/2.

#include <cmath>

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

} // namespace saturation
