#pragma once
// Table reads and value guards shared by the second-generation compressor's
// gain cores. Each keeps a read inside its table where a level, a release
// position or a step argument could otherwise run past it.

#include <bit>
#include <cstdint>

namespace compressor2guards {

/// A stored float is kept when strictly between -4e27 and 4e27 (NaN is not).
inline bool inStoredRange(float v) { return v > -4e27f && v < 4e27f; }

/// A factor that is NaN acts as 1.0.
inline float sanitizeFactor(float v) { return v == v ? v : 1.0f; }

/// Whether a release (band-coupling) factor can scale a release at all:
/// finite and above 0. A core runs any other factor as 1.0 and counts it.
inline bool usableReleaseFactor(float v) {
    return v > 0.0f && v < 3.4028235e38f;
}

/// a when a < b, else b: a NaN in either operand gives the second one (the
/// order the vector minimum instructions use, on which the cores' operand
/// orders rely).
[[gnu::always_inline]] inline float lowerOf(float a, float b) {
    return a < b ? a : b;
}
/// a when a > b, else b: a NaN in either operand gives the second one.
[[gnu::always_inline]] inline float higherOf(float a, float b) {
    return a > b ? a : b;
}

/// Linear interpolation in `table` at a position already inside it.
[[gnu::always_inline]] inline float interpolate(const float* table, float position) {
    const int k = static_cast<int>(position);
    const float f = position - static_cast<float>(k);
    return table[k] * (1.0f - f) + table[k + 1] * f;
}

/// A release-factor row (258 entries) read at the release position r, held
/// to 0...256; a NaN position reads at 256.
[[gnu::always_inline]] inline float releaseFactorAt(const float* row, float r) {
    float t = r < 256.0f ? r : 256.0f;
    t = t > 0.0f ? t : 0.0f;
    return interpolate(row, t);
}

/// A curve-table position held to 0...`last` (the table has `last` + 2
/// entries); a level the idle drift moved below the floor, or a level of 0,
/// would otherwise read past the table's end. NaN reads the end.
[[gnu::always_inline]] inline float clampCurvePosition(float q, float last) {
    q = q < last ? q : last;
    return q > 0.0f ? q : 0.0f;
}

/// A step table of 2,048 entries plus a guard entry, read on its logarithmic
/// scale at z >= 1: 64 linear segments per octave from the bit pattern of z.
/// From the last segment on (z of about 4.26e9 and more, NaN included) the
/// read holds the table's flat end instead of wrapping to its start.
[[gnu::always_inline]] inline float logStepAt(const float* table, float z) {
    const std::uint32_t b = std::bit_cast<std::uint32_t>(z) - 0x3F800000u;
    const std::uint32_t n = b >> 17;
    if (n >= 2047u) {
        return table[2047];
    }
    const float f = static_cast<float>(b & 0x1FFFFu) * 7.6293945e-6f;
    return (1.0f - f) * table[n] + f * table[n + 1];
}

} // namespace compressor2guards
