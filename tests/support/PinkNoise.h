#pragma once
// Pink-ish test noise: white noise through three leaky integrators (about
// -3 dB per octave from 20 Hz to 20 kHz at 48 kHz), scaled by `scale`.
// Header only, so the benchmarks can use it without linking the test helpers.

#include <cstddef>
#include <random>
#include <vector>

namespace testsupport {

inline std::vector<float> pinkNoise(unsigned seed, std::size_t count, float scale) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(count);
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    for (float& x : v) {
        const float w = u(rng);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        x = scale * (b0 + b1 + b2 + w * 0.1848f);
    }
    return v;
}

} // namespace testsupport
