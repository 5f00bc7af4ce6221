/*
 * Turns five settings into one phase per FFT bin, kept as a cosine, a sine and a wrapped, scaled
 * phase. The constructor fills the tables once; afterwards the owner sets rate and transform size,
 * then calls updateCoefficients, which rebuilds them only if an input differs from its cached
 * copy. Bins are computed in ascending order because the smoothing and the wobble both carry a
 * running value from one bin to the next.
 */
#include "dsp/PhaseRotation.h"

#include <algorithm>
#include <cmath>

PhaseRotation::PhaseRotation(const PhaseRotationSettings* settings) : settings_(settings) {
    sampleRate = 44100.0f;
    setFftGeometry(12);
    for (int k = 0; k < kMaxBins; ++k) {
        phaseTable[k] = 0.0f;
        cosTable[k] = 1.0f;
        sinTable[k] = 0.0f;
    }
    updateCoefficients();
}

void PhaseRotation::updateCoefficients() {
    static const PhaseRotationSettings kDefaults{};
    const PhaseRotationSettings& s = settings_ ? *settings_ : kDefaults;
    const float f1 = std::max(s.startFrequency, 1.0f);
    const float f2 = std::max(s.startSpeed, 1.0f);
    const float beta = s.rotations;
    const float alpha = s.smoothness;
    const float rate = sampleRate == 0.0f ? 44100.0f : sampleRate;
    const int n = fftSize;
    if (rate == cachedRate_ && n == cachedLength_ && f1 == cachedStart_ && f2 == cachedSpeed_ &&
        alpha == cachedSmoothness_ && beta == cachedRotations_) {
        return;
    }
    cachedRate_ = rate;
    cachedLength_ = n;
    cachedStart_ = f1;
    cachedSpeed_ = f2;
    cachedSmoothness_ = alpha;
    cachedRotations_ = beta;
    if (n >= 2) {
        // A shorter transform rewrites only its own n/2 entries; those above keep their earlier
        // values.
        const int bins = std::min(n / 2, kMaxBins);
        const bool wobble = fftOrder >= 11;
        const float binHz = (rate * 0.5f) / static_cast<float>(n / 2);
        const float scale = static_cast<float>(n) / 4096.0f;
        constexpr float kPi = 3.14159265358979f;
        float smoothed = f1;
        float u = 0.0f;
        for (int k = 0; k < bins; ++k) {
            const float f = static_cast<float>(k) * binHz;
            // With smoothness between 0 and 1 the smoothed frequency stays at or above f1, so the
            // divisor is at most -f2 and never zero. With the defaults, 2100 Hz gives 4 x (2 - 1)
            // = 4 half turns, two of the four full turns.
            smoothed = alpha * smoothed + (1.0f - alpha) * std::max(f, f1);
            // Equals 2β(s − F1)/(s − F1 + F2): 0 at the start, half-way at s − F1 = F2.
            float phi = beta * (2.0f + 2.0f * f2 / (f1 - f2 - smoothed));
            if (wobble) {
                const float d = std::max(f - 200.0f, 0.0f);
                // The wobble's step shrinks with frequency: at 4,096 points it is 0.05 cycles per
                // bin up to 200 Hz and 0.01 at 1800 Hz.
                u += 40.96f / ((0.0005f * d + 0.2f) * static_cast<float>(n));
                phi += std::sin(2.0f * kPi * u) * std::min(8.75e-5f * d, 1.0f);
            }
            cosTable[k] = std::cos(kPi * phi);
            sinTable[k] = std::sin(kPi * phi);
            float p = scale * phi;
            if (!std::isfinite(p)) {
                p = 0.0f;
            }
            p = std::remainder(p, 2.0f); // [−1, 1], as adding or subtracting 2 repeatedly
            phaseTable[k] = p;
        }
    }
    bandLimit = std::min(n / 2, static_cast<int>(10000.0f * static_cast<float>(n) / rate));
    changed = 1;
}
