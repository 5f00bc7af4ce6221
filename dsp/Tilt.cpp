/*
 * Runs samples through up to two leaky-integrator sections, with coefficients that
 * updateCoefficients() derives from the atomic settings. That call also picks the path: a float
 * form running section two alone, or a double form for the rest. Each path has its own memory,
 * bounded only in updateCoefficients(), so that call must recur between blocks.
 */
#include "dsp/Tilt.h"

#include "platform/LastActivity.h"

#include <algorithm>
#include <cmath>

Tilt::Tilt() {
    setFftGeometry(13);
    reset();
    updateCoefficients();
}

void Tilt::reset() {
    Audio::reset();
    rc = 5.0f;
    rc2 = 5.0f;
    combinedRc = 5.0f;
    useRcForRc2 = true;
    fadeSpeed = 0.5f;
    a1 = 1.0;
    b1 = 0.0;
    for (auto& s : state)
        s[0] = s[1] = 0.0;
    floatState[0] = floatState[1] = 0.0f;
}

float Tilt::processSample(int channel, float x) {
    // Memory exists for channels 0 and 1; a further channel passes unchanged
    // rather than disturb channel 1's correction with its own signal.
    if (channel > 1) {
        return x;
    }
    const int c = channel <= 0 ? 0 : 1;
    if (singlePrecision) {
        float& m = floatState[c];
        const float y = x + a2f * m;
        m = a2f * m + b2f * x;
        return y;
    }
    if (std::isnan(x) || x < -4e9f || x > 4e9f) {
        setLastErrorText("TILT: GOT NAN INPUT.");
        return 0.0f;
    }
    double y = section(x, a1, b1, state[0][c]);
    if (cascade)
        y = section(y, a1, b1, state[1][c]);
    y = section(y, a2, b2, state[2][c]);
    if (cascade)
        y = section(y, a2, b2, state[3][c]);
    return static_cast<float>(y);
}

namespace {

/// A memory that ran away (or a NaN) is cleared; others are kept in bounds.
template <typename T> void sanitise(T& v) {
    // A NaN fails both comparisons and so lands in the clearing branch.
    if (v > T(-4e27) && v < T(4e27))
        v = std::max(v, T(-3.9e27));
    else
        v = T(0);
}

/// Coefficient c = 1 / (1 + fs tau) of a section with time constant tau.
double sectionCoefficient(double tau, double fs) {
    // For tau = 0.01 s at 48000 Hz this is 1 / 481, about 0.0021.
    return 1.0 - tau / (1.0 / fs + tau);
}

} // namespace

void Tilt::updateCoefficients() {
    for (auto& s : state) {
        sanitise(s[0]);
        sanitise(s[1]);
    }
    sanitise(floatState[0]);
    sanitise(floatState[1]);

    const float r = rc.load(std::memory_order_relaxed);
    const float A = useRcForRc2.load(std::memory_order_relaxed) ? r : rc2.load(std::memory_order_relaxed);
    const float B = r;
    const float fade = fadeSpeed.load(std::memory_order_relaxed);
    cascade = fade > 0.99f;
    const double fs = sampleRate > 0.0f ? sampleRate : 48000.0;

    const float iA = std::fabs(A) < kNone ? 1.0f / A : 0.0f;
    const float iB = std::fabs(B) < kNone ? 1.0f / B : 0.0f;
    const float K = iA < iB ? 1.0f : -1.0f;
    // Equal constants hit the 1e-5 floor and give about -100000, which counts as off, leaving
    // section two alone; A = 0.1 with B = 0.2 gives -1 / (10 - 5) = -0.2.
    combinedRc = std::min(K / std::max(std::fabs(iA - iB), 1e-5f), 5.0f);

    const bool oneOff = std::fabs(combinedRc) > kNone;
    if (oneOff) {
        a1 = b1 = 0.0;
    } else {
        // Two passes run in cascade, so each gets twice the time constant and about half the
        // correction.
        const double tau = std::fabs(combinedRc) * (cascade ? 2.0 : 1.0);
        const double c = sectionCoefficient(tau, fs);
        b1 = combinedRc < 0.0f ? -c : c;
        a1 = 1.0 - fade * c;
    }
    const bool twoOff = std::fabs(A) > kNone;
    if (twoOff) {
        a2 = b2 = 0.0;
        a2f = b2f = 0.0f;
    } else {
        const double tau = std::fabs(A) * (cascade ? 2.0 : 1.0);
        const double c = sectionCoefficient(tau, fs);
        b2 = A < 0.0f ? -c : c;
        // For positive A, constant input u settles the memory at u / fade, so a fade of 0.5 bounds
        // one pass's DC gain near 3.
        a2 = 1.0 - fade * c;
        a2f = static_cast<float>(a2);
        b2f = static_cast<float>(b2);
    }
    // The float path has no cascaded pass, hence the condition on cascade.
    singlePrecision = oneOff && (twoOff || !cascade);
}
