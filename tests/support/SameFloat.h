#pragma once
// Float comparison for tests that hold two forms of a loop (plain and vector)
// to the same results.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

/// The same bits, or both not a number (the forms may leave a NaN's sign
/// bit apart).
inline bool sameFloatOrBothNaN(float a, float b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

/// The same length and the same bits throughout.
inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace testsupport
