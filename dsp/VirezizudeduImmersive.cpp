// The Immersive Bass channel of the bass harmonics block.
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/Virezizudedu.h"
#include "platform/Fft.h"

#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

#define LANES_LOOPS_HEADER "dsp/VirezizudeduImmersiveLoops.h"
#include "dsp/LaneLoops.h"

namespace {

inline float power(const float* bins, int k) {
    return bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1];
}

inline float magnitude(const float* bins, int k) { return std::sqrt(power(bins, k)); }

constexpr float kLargest = std::numeric_limits<float>::max();

/// The highest bin in [from, to] whose power is infinite or not a number, or
/// from − 1 when there is none. The vector forms judge a vector of bins at a
/// time, each power as power() makes it; the plain step stops at the first
/// bin that fails.
int lastUnboundedPower(const float* bins, int from, int to) {
    const int bounded =
        acrossWidths(to - from + 1, wide::boundedPowersDown<Lanes8>,
                     base::boundedPowersDown<Lanes4>, base::boundedPowersDown<Lanes1>, bins, to);
    return to - bounded >= from ? to - bounded : from - 1;
}

inline void scaleBin(float* bins, int k, float g) {
    bins[2 * k] *= g;
    bins[2 * k + 1] *= g;
}

} // namespace

void Virezizudedu::adaptiveLowpass(const Derived& q, float* w, int half) {
    const float slope = q.P - 1.0f;

    // Adaptive input low-pass on X. The inverse mean magnitude of the band
    // (weighted down over the ramp) judges which bins stand out.
    float weightSum = 0.0f, magnitudeSum = 1.0f;
    for (int k = 0; k < q.i1 && k <= half; ++k) {
        magnitudeSum += magnitude(w, k);
        weightSum += 1.0f;
    }
    // Both walks over the upper bins settle early: the ramp's weight reaches
    // 0 and stays there, after which each bin adds +0 to the sums, and h
    // falls to nothing within a few hundred bins, after which every bin is
    // scaled by one factor. That holds while no bin's power is infinite or
    // not a number, so each walk stops there when every bin above is finite
    // and the rest is done directly.
    const int lastUnbounded = lastUnboundedPower(w, std::max(q.i1 - 1, 0), half);
    float ramp = q.r + 2.0f;
    for (int k = q.i1; k <= half; ++k) {
        if (ramp == 0.0f && slope <= 0.0f && k > lastUnbounded) {
            break;
        }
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
        // Once h · 0.5 rounds to 0, u is 0 for every finite bin; then g and h
        // only fall by Q, and the factor min(g, h) stays what it is when h
        // is 0 (or stuck at the smallest step, with g stuck too).
        if (std::min(1.0f, h) * 0.5f == 0.0f && g >= 0.0f &&
            (h == 0.0f || (g * q.Q == g && h * q.Q == h)) && k > lastUnbounded &&
            before <= kLargest && std::isfinite(inverseMean)) {
            const float rest = std::min(g, h);
            for (int j = 2 * k; j < 2 * (half + 1); ++j) {
                w[j] *= rest;
            }
            break;
        }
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
}

void Virezizudedu::immersiveChannel(const Derived& q, const OverlapFrame& frame, float* x,
                                    float* w, float* fundamentals, float* state, bool cleanup,
                                    int c) {
    const VirezizudeduSettings& s = *settings;
    const int n = frame.length;
    const int half = n / 2;
    const platform::FftSpec* spec = platform::fftSpec(frame.order);

    adaptiveLowpass(q, w, half);

    // Harmonics: the rectified band carries its even harmonics. Without the
    // clean-up (which transforms the band itself) the inverse is scaled in
    // the rectifier's pass; past the frame's length the band is kept as it
    // is, for the transform that follows.
    if (cleanup) {
        platform::fftInverseInPlace(spec, w, fftWork);
        platform::fftForward(spec, w, fundamentals, fftWork);
        for (int i = 0; i < n; ++i) {
            w[i] = std::fabs(w[i]);
        }
    } else {
        const float* t = platform::fftInverseUnscaled(spec, w, fftWork);
        const float g = platform::fftInverseScale(spec);
        for (int i = 0; i < n; ++i) {
            w[i] = std::fabs(t[i] * g);
        }
        for (int i = n; i < fftSize; ++i) {
            w[i] = t[i] * g;
        }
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
    acrossWidths(half + 1, wide::mixBins<Lanes8>, base::mixBins<Lanes4>, base::mixBins<Lanes1>, x,
                 w, amplification, twice, s.minAmplification, &ein, &eout);
    platform::fftInverseInPlace(spec, x, fftWork);

    // The added level, floored at 0 right after the display has read it.
    const float v = (std::sqrt(eout) - std::sqrt(ein)) / static_cast<float>(n) / 65536.0f;
    const float scale = n == 4096 ? 24.0f : 18.0f;
    display.valueA[c].set(std::max(display.valueB[c].get(), v) * scale / std::max(meterGain, 0.01f));
    display.valueB[c].set(-1.0f);
}
