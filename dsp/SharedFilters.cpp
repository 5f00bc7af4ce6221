#include "dsp/SharedFilters.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

inline float magnitude(const float* bins, int k) {
    const float re = bins[2 * k];
    const float im = bins[2 * k + 1];
    return std::sqrt(re * re + im * im);
}

inline void scaleBin(float* bins, int k, float g) {
    bins[2 * k] *= g;
    bins[2 * k + 1] *= g;
}

/// Linear interpolation of a log-magnitude table at the fractional bin p.
inline float interpolate(const float* table, float p) {
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    return f == 0.0f ? table[i] : (1.0f - f) * table[i] + f * table[i + 1];
}

} // namespace

void SharedFilters::process(const FftBuffers& fft, const OverlapFrame& frame, const float* addend,
                            const float* reference, float* samples, float* sum, int harmonicMode_,
                            const float* harmonicGains, const float* binWeights, float* gainsOut,
                            bool evenHarmonics, float exponent, float gainOffset, float direct) {
    bindFftBuffers(fft);
    setFrameGeometry(frame);
    const int n = frame.length;
    if (sum && addend) {
        for (int i = 0; i < n; ++i) {
            sum[i] = samples[i] + addend[i];
        }
    }
    if (!(exponent > 0.0f)) {
        return;
    }
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    if (!spec || n > 2 * (kBins - 8)) {
        return;
    }
    platform::fftForwardInPlace(spec, samples, fftWork);
    if (harmonicMode_ == 0) {
        ratioMode(samples, reference, binWeights, exponent);
    } else {
        harmonicMode(samples, reference, harmonicGains, binWeights, gainsOut, evenHarmonics,
                     exponent, gainOffset, direct != 0.0f, static_cast<int>(frame.hop));
    }
    platform::fftInverseInPlace(spec, samples, fftWork);
}

void SharedFilters::ratioMode(float* x, const float* reference, const float* binWeights,
                              float exponent) {
    const int half = halfSize;
    if (2 * half < 2) {
        return;
    }
    for (int k = 0; k < half; ++k) {
        const float w = binWeights ? binWeights[k] : 1.0f;
        const float g =
            std::min((magnitude(reference, k) * w + 0.01f) / (magnitude(x, k) + 0.01f), 1.0f);
        scaleBin(x, k, std::sqrt(g) * exponent + (1.0f - exponent));
    }
}

void SharedFilters::harmonicMode(float* x, const float* reference, const float* harmonicGains,
                                 const float* binWeights, float* gainsOut, bool even,
                                 float exponent, float gainOffset, bool direct, int hop) {
    const int n = fftSize;
    const int half = halfSize;
    const float rate = sampleRate;

    // Weights of the admitted harmonics; the fundamental (n = 1) counts fully.
    constexpr int kHarmonics = 10;
    int numbers[kHarmonics];
    float weights[kHarmonics];
    numbers[0] = 1;
    weights[0] = 1.0f;
    for (int j = 1; j < kHarmonics; ++j) {
        const int h = even ? 2 * j : 2 * j + 1;
        numbers[j] = h;
        weights[j] = std::pow(10.0f, (harmonicGains[h] + gainOffset) * 0.05f);
    }

    // The analysed band ends near 3.2 kHz, its fade starts at 2.6 kHz.
    const int k26 = std::min(half, static_cast<int>(static_cast<float>(n) * 2600.0f / rate));
    const int k32 = static_cast<int>(static_cast<float>(n) * 3200.0f / rate);
    const int bins = half > k32 ? k32 + 1 : half;
    if (bins <= 0) {
        for (int k = 0; k <= half; ++k) {
            scaleBin(x, k, 0.0f);
        }
        return;
    }
    // One bin beyond the band, so an interpolation never reads past the table.
    for (int k = 0; k <= bins && k <= half; ++k) {
        logReference_[k] = std::log(magnitude(reference, k) + 1.000001f);
        logFrame_[k] = std::log(magnitude(x, k) + 1.000001f);
    }

    // A bin's level m is the largest of its candidates, each a weight times
    // the exponential of an interpolated log magnitude. Compared in the log
    // domain (log weight plus the exponent), a candidate that falls short of
    // the highest by more than a margin far wider than the rounding of exp
    // and of the products cannot be the largest, so its exponential is never
    // taken. Products that could underflow to 0 (a bin weight near the
    // smallest float) are all taken.
    float logWeights[kHarmonics];
    float steps[kHarmonics];
    float smallestWeight = 1.0f;
    for (int j = 0; j < kHarmonics; ++j) {
        logWeights[j] = std::log(weights[j]);
        steps[j] = 1.0f / static_cast<float>(numbers[j]);
        smallestWeight = std::min(smallestWeight, weights[j]);
    }
    constexpr float kMargin = 1e-3f;
    const bool unitExponent = exponent == 1.0f;

    float energyBefore = 1.0f;
    for (int k = 0; k < bins; ++k) {
        const float fk = static_cast<float>(k);
        const float w = binWeights ? binWeights[k] : 1.0f;
        float exponents[kHarmonics];
        float levels[kHarmonics];
        float highest = -std::numeric_limits<float>::infinity();
        for (int j = 0; j < kHarmonics; ++j) {
            const float p = fk * steps[j];
            float v = interpolate(logReference_, p);
            if (!even) {
                v = std::min(v, interpolate(logFrame_, p));
            }
            exponents[j] = v;
            levels[j] = logWeights[j] + v;
            highest = levels[j] > highest ? levels[j] : highest;
        }
        const float scale = even ? smallestWeight : w * smallestWeight;
        const float bar =
            scale >= 1e-30f ? highest - kMargin : -std::numeric_limits<float>::infinity();
        // The candidates to weigh, listed without a branch each: which of
        // them pass changes from bin to bin.
        int weighed[kHarmonics];
        int count = 0;
        for (int j = 0; j < kHarmonics; ++j) {
            weighed[count] = j;
            count += !(levels[j] < bar);
        }
        float m = 0.0f;
        for (int at = 0; at < count; ++at) {
            const int j = weighed[at];
            const float c = even ? weights[j] * std::exp(exponents[j])
                                 : w * weights[j] * std::exp(exponents[j]);
            m = std::max(m, c);
        }
        const float mag = magnitude(x, k);
        const float ratio = std::min((m + 0.01f) / (mag + 0.01f), 1.0f);
        // pow(v, 1) is v for every v.
        const float g = unitExponent ? ratio : std::pow(ratio, exponent);
        gainsOut[k] = g;
        if (!even) {
            energyBefore += mag * mag * g;
        }
    }

    float s = 1.0f;
    if (direct) {
        for (int k = 0; k < bins; ++k) {
            scaleBin(x, k, gainsOut[k]);
        }
    } else {
        const float v = 2.0f * static_cast<float>(hop) / static_cast<float>(n);
        // Spread each gain towards lower bins.
        float next = 0.0f;
        for (int k = bins - 1; k >= 0; --k) {
            spread_[k] = std::max(gainsOut[k] * logFrame_[k], 0.1f * v * next);
            next = spread_[k];
        }
        // The gain rises by at most u per bin, in either direction.
        const float u = (even ? 0.25f : 0.1f) / v;
        float previous = 1.0f;
        for (int k = 0; k < bins; ++k) {
            smoothed_[k] = std::min(previous + u, std::min(spread_[k] / logFrame_[k], 1.0f));
            previous = smoothed_[k];
        }
        for (int k = bins - 2; k >= 0; --k) {
            smoothed_[k] = std::min(smoothed_[k], smoothed_[k + 1] + u);
        }
        for (int k = 0; k < bins; ++k) {
            scaleBin(x, k, smoothed_[k]);
        }
        if (!even) {
            // The odd variant keeps the energy the direct gains would leave.
            float energyAfter = 1.0f;
            for (int k = 0; k < bins; ++k) {
                const float mag = magnitude(x, k);
                energyAfter += mag * mag;
            }
            s = energyBefore / energyAfter;
            for (int k = 0; k < bins; ++k) {
                scaleBin(x, k, s);
            }
        }
    }

    if (k26 < bins) {
        const float fadeScale = even ? 1.0f : s;
        const int span = bins - k26;
        for (int j = 0; j < span; ++j) {
            const float t = 1.0f - static_cast<float>(j + 1) / static_cast<float>(span + 1);
            scaleBin(x, k26 + j, fadeScale * t);
        }
    }
    for (int k = bins; k <= half; ++k) {
        x[2 * k] = 0.0f;
        x[2 * k + 1] = 0.0f;
    }
}
