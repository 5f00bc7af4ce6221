#pragma once
// The sine of a saturation whose argument is clamped to ±π/2.
//
// std::sin is the reference: every form here gives its float bit for bit.
// The system's sinf takes a float's sine in double precision: the argument
// less the nearest multiple n of π/2 (within ±π/2 n is −1, 0 or 1), then a
// short polynomial of the sine (n even) or of the cosine (n odd, negated
// for n = −1), rounded once to float; below 2^−12 the argument itself.
// Within ±π/2 that is a dozen double operations and no branch, which the
// double lanes of platform/Lanes.h take a vector of floats at a time
// (dsp/SaturatedSineLoops.h). The vector forms run only when the libm in use
// is the one they were checked against over every float of the clamp's range
// (vectorSineExact()); otherwise every value takes std::sin.

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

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
/// Below this magnitude the sine is the argument.
constexpr float kTiny = 0x1p-12f;

/// The quadrant bounds on z · 2/π · 2^24: the libm's n, (truncated product
/// + 2^23) >> 24, is 1 from 2^23 up and −1 from −(2^23 + 1) down.
constexpr double kQuadrantUp = 8388608.0;
constexpr double kQuadrantDown = -8388609.0;

/// The smallest positive float whose product with 2/π · 2^24 reaches
/// `bound`: from there up the libm's quadrant is odd. The product of a
/// float and a double rounds monotonically, so one border splits the floats.
constexpr float firstReaching(double bound) {
    const double scale = std::bit_cast<double>(kQuadrantScale);
    std::uint32_t bits = std::bit_cast<std::uint32_t>(0.7853982f);
    while (static_cast<double>(std::bit_cast<float>(bits - 1)) * scale >= bound) {
        --bits;
    }
    while (static_cast<double>(std::bit_cast<float>(bits)) * scale < bound) {
        ++bits;
    }
    return std::bit_cast<float>(bits);
}

/// The floats from which the quadrant is 1 (upwards) and −1 (downwards),
/// so that lanes are sorted by float compares before any widening.
constexpr float kOddUp = firstReaching(kQuadrantUp);
constexpr float kOddDown = -firstReaching(-kQuadrantDown);

} // namespace detail

/// True when the vector sines of sines() give std::sin's bits for every float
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

/// sine() of z[0, count) in place, each value as sine() gives it: a vector
/// at a time through the vector sine where it is exact (eight values where
/// avx2Paths(), four where vectorPaths()), a vector with a lane beyond ±π/2
/// or not a number, the plain path and the last values through sine().
/// Allocates nothing.
void sines(float* z, int count);

} // namespace saturation
