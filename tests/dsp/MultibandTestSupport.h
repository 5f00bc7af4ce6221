#pragma once
// Signals and frame running for the multiband block tests.

#include "FrameTestSupport.h"
#include "Multiband2Records.h"

#include <cmath>
#include <random>
#include <vector>

namespace mbtest {

/// Pink noise (−3 dB per octave, a sum of first-order sections) of RMS about
/// `rms`, repeatable by `seed`.
inline std::vector<float> pinkNoise(int n, unsigned seed, float rms = 3000.0f) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 1.0f);
    std::vector<float> v(n);
    float b[6] = {};
    double power = 0.0;
    for (int i = 0; i < n; ++i) {
        const float w = d(rng);
        b[0] = 0.99886f * b[0] + w * 0.0555179f;
        b[1] = 0.99332f * b[1] + w * 0.0750759f;
        b[2] = 0.96900f * b[2] + w * 0.1538520f;
        b[3] = 0.86650f * b[3] + w * 0.3104856f;
        b[4] = 0.55000f * b[4] + w * 0.5329522f;
        b[5] = -0.7616f * b[5] - w * 0.0168980f;
        v[i] = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + w * 0.5362f;
        power += static_cast<double>(v[i]) * v[i];
    }
    const float scale = rms / static_cast<float>(std::sqrt(power / n) + 1e-12);
    for (float& x : v)
        x *= scale;
    return v;
}

/// A sum of sines (frequency in Hz, amplitude) at `rate`.
inline std::vector<float>
sines(int n, float rate, std::initializer_list<std::pair<float, float>> parts, float phase = 0.0f) {
    std::vector<float> v(n, 0.0f);
    for (auto [f, a] : parts)
        for (int i = 0; i < n; ++i)
            v[i] += a * static_cast<float>(std::sin(2.0 * M_PI * f * i / rate + phase));
    return v;
}

/// Largest |a − b| over the samples from `from` on.
inline float maxDifference(const std::vector<float>& a, const std::vector<float>& b, int from = 0) {
    float m = 0.0f;
    for (std::size_t i = from; i < a.size() && i < b.size(); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

/// Root mean square from `from` on.
inline float rms(const std::vector<float>& a, int from = 0) {
    double s = 0.0;
    for (std::size_t i = from; i < a.size(); ++i)
        s += static_cast<double>(a[i]) * a[i];
    return static_cast<float>(std::sqrt(s / std::max<std::size_t>(1, a.size() - from)));
}

} // namespace mbtest
