// The Immersive Bass channel of the bass harmonics block.
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/Virezizudedu.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>

namespace {

inline float power(const float* bins, int k) {
    return bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1];
}

inline float magnitude(const float* bins, int k) { return std::sqrt(power(bins, k)); }

inline void scaleBin(float* bins, int k, float g) {
    bins[2 * k] *= g;
    bins[2 * k + 1] *= g;
}

} // namespace

void Virezizudedu::immersiveChannel(const Derived& q, const OverlapFrame& frame, float* x,
                                    float* w, float* fundamentals, float* state, bool cleanup,
                                    int c) {
    const VirezizudeduSettings& s = *settings;
    const int n = frame.length;
    const int half = n / 2;
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    const float slope = q.P - 1.0f;

    // Adaptive input low-pass on X. The inverse mean magnitude of the band
    // (weighted down over the ramp) judges which bins stand out.
    float weightSum = 0.0f, magnitudeSum = 1.0f;
    for (int k = 0; k < q.i1 && k <= half; ++k) {
        magnitudeSum += magnitude(w, k);
        weightSum += 1.0f;
    }
    float ramp = q.r + 2.0f;
    for (int k = q.i1; k <= half; ++k) {
        const float weight = std::clamp(ramp, 0.0f, 1.0f);
        magnitudeSum += weight * magnitude(w, k);
        weightSum += weight;
        ramp = std::max(ramp + slope, 0.0f);
    }
    const float inverseMean = std::max(weightSum, 1.0f) / magnitudeSum;

    // Upper bins: loud bins slow the fall of g, which h caps.
    float g = q.r, h = 2.0f * q.r;
    for (int k = q.i1; k <= half; ++k) {
        const float before = power(w, k == 0 ? 0 : k - 1);
        const float current = power(w, k);
        scaleBin(w, k, std::min(g, h));
        const float u =
            std::min(std::min(1.0f, h) * 0.5f * std::sqrt(std::min(before, current)) * inverseMean,
                     1.0f);
        g = g * ((1.0f - u) * q.Q + u);
        h = h * q.Q;
    }
    // Lower walk: how far the band's edge has already fallen.
    float edge = q.r;
    if (q.c0 < q.i1) {
        for (int k = q.i1 - 1; k >= q.c0; --k) {
            const float t = std::min(edge * 0.5f * magnitude(w, k) * inverseMean, 1.0f);
            edge = std::min(edge + (t - 1.0f) * slope, 1.0f);
        }
    }
    if (q.i1 >= 1) {
        const float phi = 1.0f - edge > 0.25f ? 4.0f / 3.0f : 1.0f / edge;
        const float step = phi * slope;
        // Lower bins, downward from the cut-off.
        float g2 = q.r, h2 = q.r - 2.0f;
        for (int k = std::min(q.i1, half); k >= 1; --k) {
            const float m = std::sqrt(std::min(power(w, k - 1), power(w, k)));
            g2 = std::min(g2 + (std::min(g2 * 0.5f * m * inverseMean, 1.0f) - 1.0f) * step, 1.0f);
            h2 = std::min(h2 - slope, 1.0f);
            scaleBin(w, k - 1, std::max(g2, h2));
        }
    }
    platform::fftInverseInPlace(spec, w, fftWork);

    // Harmonics: the rectified band carries its even harmonics.
    if (cleanup) {
        platform::fftForward(spec, w, fundamentals, fftWork);
    }
    for (int i = 0; i < n; ++i) {
        w[i] = std::fabs(w[i]);
    }
    if (cleanup) {
        filters.process(FftBuffers{fftStereo, fftWork}, frame, x, fundamentals, w, nullptr, 1,
                        s.cleanup, nullptr, state, true, s.cleanupAmount, s.cleanupOffsetDb - 9.0f,
                        s.cleanupFilterBypass ? 1.0f : 0.0f);
    }
    platform::fftForwardInPlace(spec, w, fftWork);
    const int highpassEnd = std::min(static_cast<int>(std::floor(q.k0)), half);
    const float exponent = s.outputHighpassSlope / 6.0f;
    for (int k = 0; k <= highpassEnd; ++k) {
        scaleBin(w, k, std::pow(static_cast<float>(k) / q.k0, exponent));
    }
    Virezizudedu::ramp(w, q.i2 + 1, half, q.f1, q.s1);

    // Mixing: X − i·γ·Y per bin, γ weighted by how much louder the input is.
    platform::fftForwardInPlace(spec, x, fftWork);
    const float amplification = std::max(s.maxAmplification - 1.0f, 0.0f);
    const float twice = 2.0f * s.strength;
    float ein = 0.0f, eout = 0.0f;
    for (int k = 0; k <= half; ++k) {
        const float xr = x[2 * k], xi = x[2 * k + 1];
        const float yr = w[2 * k], yi = w[2 * k + 1];
        const float mx = std::sqrt(xr * xr + xi * xi);
        const float my = std::sqrt(yr * yr + yi * yi);
        const float rho = amplification * (mx + 1.0f) / (my + 1.0f);
        const float weight = std::max(s.minAmplification, std::min(rho, 1.0f));
        const float gamma = twice * weight;
        const float zr = xr + gamma * yi;
        const float zi = xi - gamma * yr;
        const float mz = std::sqrt(zr * zr + zi * zi);
        const float kappa = std::min((mx + 1.0f + gamma * my) / (mz + 1.0f), 4.0f);
        x[2 * k] = kappa * zr;
        x[2 * k + 1] = kappa * zi;
        ein += mx * mx;
        eout += kappa * mz * kappa * mz;
    }
    platform::fftInverseInPlace(spec, x, fftWork);

    // The added level, floored at 0 right after the display has read it.
    const float v = (std::sqrt(eout) - std::sqrt(ein)) / static_cast<float>(n) / 65536.0f;
    const float scale = n == 4096 ? 24.0f : 18.0f;
    display.valueA[c].set(std::max(display.valueB[c].get(), v) * scale / std::max(meterGain, 0.01f));
    display.valueB[c].set(-1.0f);
}
