#pragma once
// Programme material the clipper benchmarks share.

#include "DspBenchSupport.h"

#include <cmath>
#include <vector>

namespace clipbench {

/// Music-like programme (noise with tones and a bass line) driven well over
/// full scale, so every clipping stage works.
inline std::vector<float> drivenProgramme(int frames, int channel) {
    std::vector<float> v(static_cast<std::size_t>(frames));
    const auto noise = dspbench::noise(v.size(), 1.0f);
    float lp = 0.0f;
    for (int i = 0; i < frames; ++i) {
        const double t = i / dspbench::kRate;
        lp = 0.9f * lp + 0.1f * noise[(i + 977 * channel) % frames];
        v[i] = static_cast<float>(60000.0 * (0.6 * std::sin(2.0 * M_PI * 55.0 * t) +
                                             0.3 * std::sin(2.0 * M_PI * 1320.0 * t)) +
                                  150000.0 * lp + 8000.0 * noise[i]);
    }
    return v;
}

} // namespace clipbench
