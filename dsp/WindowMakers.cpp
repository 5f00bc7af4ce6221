#include "dsp/WindowMakers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kFloor = 1e-13f;

/// Raised-cosine value, floored so that a flank never reaches exact zero.
float raisedCosine(float x) {
    return std::max(0.5f - 0.5f * std::cos(x), kFloor);
}

} // namespace

void makeRaisedCosineWindow(float* w, int length, int fade) {
    const int L = length;
    const int F = fade;
    for (int k = 0; k < F; ++k) {
        w[k] = raisedCosine(kPi * static_cast<float>(2 * k + 1) / static_cast<float>(2 * F));
    }
    for (int k = F; k < L - F; ++k) {
        w[k] = 1.0f;
    }
    // The falling flank is written last, so it wins where the flanks overlap.
    for (int k = std::max(L - F, 0); k < L; ++k) {
        w[k] =
            raisedCosine(kPi * static_cast<float>(2 * (L - 1 - k) + 1) / static_cast<float>(2 * F));
    }
}

void makeCrossfadeWindow(float* w, int length, int crossfade, bool variant) {
    const int L = length;
    if (variant) {
        for (int k = 0; k < L; ++k) {
            const float c =
                raisedCosine(kPi * static_cast<float>(2 * k + 1) / static_cast<float>(L));
            w[k] = c * c;
        }
        return;
    }
    const int h = crossfade / 2;
    const int e = 2 * h;
    const int Q = 4 * h;
    // The 1.71 power steepens the flank; the normalisation below makes the two
    // halves of a flank meet symmetrically about 0.5 (f(h - 1) + f(h) = 1).
    auto shaped = [Q](int j) {
        const float c =
            0.5f - 0.5f * std::cos(kPi * static_cast<float>(2 * j + 1) / static_cast<float>(Q));
        return std::pow(c, 1.71f);
    };
    if (crossfade >= 2) {
        const float norm = 1.0f / (std::max(shaped(h), kFloor) + std::max(shaped(h - 1), kFloor));
        auto f = [&](int j) { return std::max(shaped(j), kFloor) * norm; };
        for (int k = 0; k < h; ++k) {
            w[k] = f(k);
        }
        for (int k = std::max(L - h, 0); k < L; ++k) {
            w[k] = f(k + Q - L);
        }
        // The inner half of each flank complements the outer half of the other
        // flank, which is what makes two overlapped windows sum to exactly 1.
        for (int j = 0; j < h; ++j) {
            w[e - 1 - j] = 1.0f - w[L - 1 - j];
            w[L - e + j] = 1.0f - w[j];
        }
    }
    for (int k = e; k < L - e; ++k) {
        w[k] = 1.0f;
    }
}
