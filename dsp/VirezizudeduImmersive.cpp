// The Immersive Bass channel of the bass harmonics block.
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/Virezizudedu.h"
#include "platform/Fft.h"

#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

namespace {

inline float power(const float* bins, int k) {
    return bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1];
}

inline float magnitude(const float* bins, int k) { return std::sqrt(power(bins, k)); }

constexpr float kLargest = std::numeric_limits<float>::max();

/// The highest bin in [from, to] whose power is infinite or not a number, or
/// from − 1 when there is none. The vector form judges four bins at a time,
/// each power as power() makes it, and looks into a group only when one of
/// its bins fails.
int lastUnboundedPower(const float* bins, int from, int to) {
    int k = to;
    if (vectorPaths()) {
        const __m128 largest = _mm_set1_ps(kLargest);
        for (; k - 3 >= from; k -= 4) {
            const __m128 a = _mm_loadu_ps(bins + 2 * (k - 3)), b = _mm_loadu_ps(bins + 2 * (k - 1));
            const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 p = _mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im));
            if (_mm_movemask_ps(_mm_cmple_ps(p, largest)) != 0xF) {
                break;
            }
        }
    }
    for (; k >= from; --k) {
        if (!(power(bins, k) <= kLargest)) {
            return k;
        }
    }
    return from - 1;
}

inline void scaleBin(float* bins, int k, float g) {
    bins[2 * k] *= g;
    bins[2 * k + 1] *= g;
}

/// The mix of one bin: X − i·γ·Y with its magnitude corrected. Returns the
/// bin's input and output powers in `in` and `out`.
inline void mixBin(float* x, const float* y, int k, float amplification, float twice,
                   float minAmplification, float& in, float& out) {
    const float xr = x[2 * k], xi = x[2 * k + 1];
    const float yr = y[2 * k], yi = y[2 * k + 1];
    const float mx = std::sqrt(xr * xr + xi * xi);
    const float my = std::sqrt(yr * yr + yi * yi);
    const float rho = amplification * (mx + 1.0f) / (my + 1.0f);
    const float weight = std::max(minAmplification, std::min(rho, 1.0f));
    const float gamma = twice * weight;
    const float zr = xr + gamma * yi;
    const float zi = xi - gamma * yr;
    const float mz = std::sqrt(zr * zr + zi * zi);
    const float kappa = std::min((mx + 1.0f + gamma * my) / (mz + 1.0f), 4.0f);
    x[2 * k] = kappa * zr;
    x[2 * k + 1] = kappa * zi;
    in = mx * mx;
    out = kappa * mz * kappa * mz;
}

/// mixBin over bins [0, count) four at a time, the same operations in the
/// same order (std::min(a, b) is _mm_min_ps(b, a), std::max likewise); the
/// powers are added to `in` and `out` bin after bin, as the plain loop does.
void mixBinsSse2(float* x, const float* y, int count, float amplification, float twice,
                 float minAmplification, float& in, float& out) {
    const __m128 one = _mm_set1_ps(1.0f), four = _mm_set1_ps(4.0f);
    const __m128 amp = _mm_set1_ps(amplification), tw = _mm_set1_ps(twice);
    const __m128 least = _mm_set1_ps(minAmplification);
    const __m128 zero = _mm_setzero_ps(), largest = _mm_set1_ps(kLargest);
    const __m128 sign = _mm_set1_ps(-0.0f);
    for (int k = 0; k + 4 <= count; k += 4) {
        // Four bins as real and imaginary lanes.
        const __m128 x01 = _mm_loadu_ps(x + 2 * k), x23 = _mm_loadu_ps(x + 2 * k + 4);
        const __m128 y01 = _mm_loadu_ps(y + 2 * k), y23 = _mm_loadu_ps(y + 2 * k + 4);
        const __m128 xr = _mm_shuffle_ps(x01, x23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 xi = _mm_shuffle_ps(x01, x23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 yr = _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 yi = _mm_shuffle_ps(y01, y23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 px = _mm_add_ps(_mm_mul_ps(xr, xr), _mm_mul_ps(xi, xi));
        const __m128 mx = _mm_sqrt_ps(px);
        const __m128 mx1 = _mm_add_ps(mx, one);
        alignas(16) float powerIn[4], powerOut[4];
        // Past the output low-pass the harmonics are ±0: then my is 0, ρ is
        // amp · (mx + 1) / 1, z is x up to the signs of zeros (so |z| is mx)
        // and κ is (mx + 1) / (mx + 1) = 1, as long as mx and γ are finite.
        const __m128 silent = _mm_and_ps(_mm_cmpeq_ps(y01, zero), _mm_cmpeq_ps(y23, zero));
        if (_mm_movemask_ps(silent) == 0xF && _mm_movemask_ps(_mm_cmple_ps(px, largest)) == 0xF) {
            const __m128 weight = _mm_max_ps(_mm_min_ps(one, _mm_mul_ps(amp, mx1)), least);
            const __m128 gamma = _mm_mul_ps(tw, weight);
            if (_mm_movemask_ps(_mm_cmple_ps(_mm_andnot_ps(sign, gamma), largest)) == 0xF) {
                const __m128 zr = _mm_add_ps(xr, _mm_mul_ps(gamma, yi));
                const __m128 zi = _mm_sub_ps(xi, _mm_mul_ps(gamma, yr));
                _mm_storeu_ps(x + 2 * k, _mm_unpacklo_ps(zr, zi));
                _mm_storeu_ps(x + 2 * k + 4, _mm_unpackhi_ps(zr, zi));
                const __m128 power = _mm_mul_ps(mx, mx);
                _mm_store_ps(powerIn, power);
                _mm_store_ps(powerOut, power);
                for (int j = 0; j < 4; ++j) {
                    in += powerIn[j];
                    out += powerOut[j];
                }
                continue;
            }
        }
        const __m128 my = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(yr, yr), _mm_mul_ps(yi, yi)));
        const __m128 rho = _mm_div_ps(_mm_mul_ps(amp, mx1), _mm_add_ps(my, one));
        const __m128 weight = _mm_max_ps(_mm_min_ps(one, rho), least);
        const __m128 gamma = _mm_mul_ps(tw, weight);
        const __m128 zr = _mm_add_ps(xr, _mm_mul_ps(gamma, yi));
        const __m128 zi = _mm_sub_ps(xi, _mm_mul_ps(gamma, yr));
        const __m128 mz = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(zr, zr), _mm_mul_ps(zi, zi)));
        const __m128 kappa = _mm_min_ps(
            four, _mm_div_ps(_mm_add_ps(mx1, _mm_mul_ps(gamma, my)), _mm_add_ps(mz, one)));
        const __m128 outR = _mm_mul_ps(kappa, zr), outI = _mm_mul_ps(kappa, zi);
        _mm_storeu_ps(x + 2 * k, _mm_unpacklo_ps(outR, outI));
        _mm_storeu_ps(x + 2 * k + 4, _mm_unpackhi_ps(outR, outI));
        _mm_store_ps(powerIn, _mm_mul_ps(mx, mx));
        _mm_store_ps(powerOut, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(kappa, mz), kappa), mz));
        for (int j = 0; j < 4; ++j) {
            in += powerIn[j];
            out += powerOut[j];
        }
    }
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
    int k = 0;
    if (vectorPaths()) {
        k = (half + 1) & ~3;
        mixBinsSse2(x, w, k, amplification, twice, s.minAmplification, ein, eout);
    }
    for (; k <= half; ++k) {
        float in = 0.0f, out = 0.0f;
        mixBin(x, w, k, amplification, twice, s.minAmplification, in, out);
        ein += in;
        eout += out;
    }
    platform::fftInverseInPlace(spec, x, fftWork);

    // The added level, floored at 0 right after the display has read it.
    const float v = (std::sqrt(eout) - std::sqrt(ein)) / static_cast<float>(n) / 65536.0f;
    const float scale = n == 4096 ? 24.0f : 18.0f;
    display.valueA[c].set(std::max(display.valueB[c].get(), v) * scale / std::max(meterGain, 0.01f));
    display.valueB[c].set(-1.0f);
}
