#pragma once
// Feeding audio through a whole processing instance's per-sample entry, the
// way the sound-card side does: interleaved stereo in calls of 1,024 frames.

#include "engine/Common.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace testsupport {

/// Runs the interleaved stereo `block` through `c` in place, in calls of at
/// most 1,024 frames; the first call carries the reconfigure flag when
/// `first` is set.
inline void feedInterleaved(Common& c, std::vector<float>& block, bool first, float rate) {
    const std::size_t frames = block.size() / 2;
    for (std::size_t f = 0; f < frames; f += 1024) {
        const int n = static_cast<int>(std::min<std::size_t>(1024, frames - f));
        c.processInterleaved(block.data() + 2 * f, first, n, nullptr, rate);
        first = false;
    }
}

/// Runs `left` and `right` (one value per frame) through `c` in place.
inline void feedStereo(Common& c, std::vector<float>& left, std::vector<float>& right, bool first,
                       float rate) {
    std::vector<float> block(2 * left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        block[2 * i] = left[i];
        block[2 * i + 1] = right[i];
    }
    feedInterleaved(c, block, first, rate);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = block[2 * i];
        right[i] = block[2 * i + 1];
    }
}

/// Largest magnitude of `x` over [from, to).
inline float peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float p = 0.0f;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

} // namespace testsupport
