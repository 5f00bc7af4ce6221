#include "dsp/SharedFilters.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

/// The harmonics a bin's candidates come from: the fundamental and nine more.
constexpr int kHarmonics = 10;

/// How far below the highest log level a candidate may fall and still be
/// weighed: far wider than the rounding of exp and of the products.
constexpr float kMargin = 1e-3f;

/// The admitted harmonics of a call: each one's weight, its log and the
/// step 1/n that takes a bin to its fractional source bin.
struct Harmonics {
    float weights[kHarmonics];
    float logWeights[kHarmonics];
    float steps[kHarmonics];
    float smallestWeight;
    bool even;
};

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

/// The log level below which a bin's candidate cannot be its largest, or
/// −∞ when the products could underflow to 0 (a bin weight `w` near the
/// smallest float) and every candidate is weighed.
inline float candidateBar(const Harmonics& h, float highest, float w) {
    const float scale = h.even ? h.smallestWeight : w * h.smallestWeight;
    return scale >= 1e-30f ? highest - kMargin : -std::numeric_limits<float>::infinity();
}

/// The largest candidate of one bin, from its candidates' exponents
/// (`stride` floats apart, in harmonic order) and the set of those that
/// reach the bar (bit j for harmonic j): only those take an exponential,
/// in harmonic order.
inline float largestCandidate(const Harmonics& h, const float* exponents, int stride,
                              unsigned weighed, float w) {
    float m = 0.0f;
    for (; weighed != 0; weighed &= weighed - 1) {
        const int j = __builtin_ctz(weighed);
        const float e = std::exp(exponents[j * stride]);
        const float c = h.even ? h.weights[j] * e : w * h.weights[j] * e;
        m = std::max(m, c);
    }
    return m;
}

} // namespace

#define LANES_LOOPS_HEADER "dsp/SharedFiltersLoops.h"
#include "dsp/LaneLoops.h"

void SharedFilters::process(const FftBuffers& fft, const OverlapFrame& frame, const float* addend,
                            const float* reference, float* samples, float* sum, int harmonicMode_,
                            const float* harmonicGains, const float* binWeights, float* gainsOut,
                            bool evenHarmonics, float exponent, float gainOffset, float direct) {
    float scale = 1.0f;
    const float* t = processUnscaled(fft, frame, addend, reference, samples, sum, harmonicMode_,
                                     harmonicGains, binWeights, gainsOut, evenHarmonics, exponent,
                                     gainOffset, direct, scale);
    if (t != samples || scale != 1.0f) {
        for (int k = 0; k < fftSize; ++k) {
            samples[k] = t[k] * scale;
        }
    }
}

const float* SharedFilters::processUnscaled(const FftBuffers& fft, const OverlapFrame& frame,
                                            const float* addend, const float* reference,
                                            float* samples, float* sum, int harmonicMode_,
                                            const float* harmonicGains, const float* binWeights,
                                            float* gainsOut, bool evenHarmonics, float exponent,
                                            float gainOffset, float direct, float& scale) {
    bindFftBuffers(fft);
    setFrameGeometry(frame);
    scale = 1.0f;
    const int n = frame.length;
    if (sum && addend) {
        for (int i = 0; i < n; ++i) {
            sum[i] = samples[i] + addend[i];
        }
    }
    if (!(exponent > 0.0f)) {
        return samples;
    }
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    if (!spec || n > 2 * (kBins - 8)) {
        return samples;
    }
    platform::fftForwardInPlace(spec, samples, fftWork);
    if (harmonicMode_ == 0) {
        ratioMode(samples, reference, binWeights, exponent);
    } else {
        harmonicMode(samples, reference, harmonicGains, binWeights, gainsOut, evenHarmonics,
                     exponent, gainOffset, direct != 0.0f, static_cast<int>(frame.hop));
    }
    scale = platform::fftInverseScale(spec);
    return platform::fftInverseUnscaled(spec, samples, fftWork);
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
    Harmonics h;
    h.even = even;
    h.weights[0] = 1.0f;
    for (int j = 1; j < kHarmonics; ++j) {
        const int n = even ? 2 * j : 2 * j + 1;
        h.weights[j] = std::pow(10.0f, (harmonicGains[n] + gainOffset) * 0.05f);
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
    // the highest by more than the margin cannot be the largest, so its
    // exponential is never taken.
    h.smallestWeight = 1.0f;
    for (int j = 0; j < kHarmonics; ++j) {
        h.logWeights[j] = std::log(h.weights[j]);
        h.steps[j] = 1.0f / static_cast<float>(j == 0 ? 1 : even ? 2 * j : 2 * j + 1);
        h.smallestWeight = std::min(h.smallestWeight, h.weights[j]);
    }
    float energyBefore = 1.0f;
    acrossWidths(bins, wide::harmonicGains<Lanes8>, base::harmonicGains<Lanes4>,
                 base::harmonicGains<Lanes1>, &h, logReference_, logFrame_, binWeights, x, gainsOut,
                 exponent, &energyBefore);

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
    std::fill(x + 2 * bins, x + 2 * half + 2, 0.0f);
}
