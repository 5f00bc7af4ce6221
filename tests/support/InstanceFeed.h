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

/// `frames` of a 1 kHz sine or, with `noise`, of white noise (a fixed seed),
/// either of RMS `dbfs` in the instance's sample scale (full scale 32,768).
inline std::vector<float> levelSignal(int frames, double dbfs, bool noise, float rate) {
    const float rms = static_cast<float>(32768.0 * std::pow(10.0, dbfs / 20.0));
    std::vector<float> x(static_cast<std::size_t>(std::max(frames, 0)));
    unsigned seed = 7;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (noise) {
            seed = seed * 1664525u + 1013904223u;
            x[i] = rms * 1.7320508f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        } else {
            x[i] = rms * 1.4142136f * std::sin(6.2831853f * 1000.0f * static_cast<float>(i) / rate);
        }
    }
    return x;
}

/// Largest magnitude of `x` over [from, to).
inline float peak(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float p = 0.0f;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

} // namespace testsupport
