#include "dsp/SharedFilters.h"

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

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

/// The candidates of bins k .. k + 3 (all below `bins`, the tables filled up
/// to `bins`), four bins a register: each candidate's exponent (`exponents`,
/// four floats per harmonic), each bin's set of candidates that reach its
/// bar (`weighed`) and its weight, every value as the plain loop gives it.
/// The interpolated tables are read lane by lane into registers; the
/// fundamental's step is 1, which lands on bin k itself. std::min(v, u) is
/// minps(u, v), and a level beyond the highest is maxps(level, highest), a
/// level that is not a number passing neither.
void candidatesSse2(const Harmonics& h, const float* logReference, const float* logFrame,
                    const float* binWeights, int k, float* exponents, unsigned* weighed,
                    float* binWeight) {
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 fk = _mm_cvtepi32_ps(_mm_setr_epi32(k, k + 1, k + 2, k + 3));
    const __m128 w = binWeights ? _mm_loadu_ps(binWeights + k) : one;
    // Indices stay below the tables' 2,056 entries: each fits 16 bits.
    auto lookup = [](const float* table, __m128i i) {
        return _mm_setr_ps(table[_mm_extract_epi16(i, 0)], table[_mm_extract_epi16(i, 2)],
                           table[_mm_extract_epi16(i, 4)], table[_mm_extract_epi16(i, 6)]);
    };
    auto interpolated = [&](const float* table, __m128i i, __m128 f) {
        const __m128 t0 = lookup(table, i);
        const __m128 mixed = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, f), t0),
                                        _mm_mul_ps(f, lookup(table + 1, i)));
        const __m128 onBin = _mm_cmpeq_ps(f, zero);
        return _mm_or_ps(_mm_and_ps(onBin, t0), _mm_andnot_ps(onBin, mixed));
    };
    __m128 highest = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    __m128 levels[kHarmonics];
    for (int j = 0; j < kHarmonics; ++j) {
        __m128 v;
        if (j == 0) {
            v = _mm_loadu_ps(logReference + k);
            if (!h.even) {
                v = _mm_min_ps(_mm_loadu_ps(logFrame + k), v);
            }
        } else {
            const __m128 p = _mm_mul_ps(fk, _mm_set1_ps(h.steps[j]));
            const __m128i i = _mm_cvttps_epi32(p);
            const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(i));
            v = interpolated(logReference, i, f);
            if (!h.even) {
                v = _mm_min_ps(interpolated(logFrame, i, f), v);
            }
        }
        levels[j] = _mm_add_ps(_mm_set1_ps(h.logWeights[j]), v);
        _mm_storeu_ps(exponents + 4 * j, v);
        highest = _mm_max_ps(levels[j], highest);
    }
    alignas(16) float top[4], bars[4];
    _mm_store_ps(top, highest);
    _mm_storeu_ps(binWeight, w);
    for (int lane = 0; lane < 4; ++lane) {
        bars[lane] = candidateBar(h, top[lane], binWeight[lane]);
        weighed[lane] = 0;
    }
    // !(level < bar) is cmpnltps(level, bar): a level that is not a number
    // is weighed.
    const __m128 bar = _mm_load_ps(bars);
    for (int j = 0; j < kHarmonics; ++j) {
        const unsigned reached =
            static_cast<unsigned>(_mm_movemask_ps(_mm_cmpnlt_ps(levels[j], bar)));
        for (int lane = 0; lane < 4; ++lane) {
            weighed[lane] |= ((reached >> lane) & 1u) << j;
        }
    }
}

} // namespace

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
    const bool unitExponent = exponent == 1.0f;

    float energyBefore = 1.0f;
    auto keepGain = [&](int k, float ratio, float mag) {
        // pow(v, 1) is v for every v.
        const float g = unitExponent ? ratio : std::pow(ratio, exponent);
        gainsOut[k] = g;
        if (!even) {
            energyBefore += mag * mag * g;
        }
    };
    const bool vector = vectorPaths();
    const __m128 one = _mm_set1_ps(1.0f), floor = _mm_set1_ps(0.01f);
    for (int k = 0; k < bins;) {
        if (vector && k + 4 <= bins) {
            float exponents[4 * kHarmonics], w[4];
            unsigned weighed[4];
            candidatesSse2(h, logReference_, logFrame_, binWeights, k, exponents, weighed, w);
            alignas(16) float m[4], ratios[4], mags[4];
            for (int lane = 0; lane < 4; ++lane) {
                m[lane] = largestCandidate(h, exponents + lane, 4, weighed[lane], w[lane]);
            }
            // The four bins' magnitudes and ratios (std::min(v, 1) is minps(1, v)).
            const __m128 a = _mm_loadu_ps(x + 2 * k), b = _mm_loadu_ps(x + 2 * k + 4);
            const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 mag = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im)));
            _mm_store_ps(mags, mag);
            _mm_store_ps(ratios, _mm_min_ps(one, _mm_div_ps(_mm_add_ps(_mm_load_ps(m), floor),
                                                            _mm_add_ps(mag, floor))));
            for (int lane = 0; lane < 4; ++lane, ++k) {
                keepGain(k, ratios[lane], mags[lane]);
            }
            continue;
        }
        const float fk = static_cast<float>(k);
        const float w = binWeights ? binWeights[k] : 1.0f;
        float exponents[kHarmonics];
        float levels[kHarmonics];
        float highest = -std::numeric_limits<float>::infinity();
        for (int j = 0; j < kHarmonics; ++j) {
            const float p = fk * h.steps[j];
            float v = interpolate(logReference_, p);
            if (!even) {
                v = std::min(v, interpolate(logFrame_, p));
            }
            exponents[j] = v;
            levels[j] = h.logWeights[j] + v;
            highest = levels[j] > highest ? levels[j] : highest;
        }
        const float bar = candidateBar(h, highest, w);
        unsigned weighed = 0;
        for (int j = 0; j < kHarmonics; ++j) {
            weighed |= static_cast<unsigned>(!(levels[j] < bar)) << j;
        }
        const float m = largestCandidate(h, exponents, 1, weighed, w);
        const float mag = magnitude(x, k);
        keepGain(k, std::min((m + 0.01f) / (mag + 0.01f), 1.0f), mag);
        ++k;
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
    std::fill(x + 2 * bins, x + 2 * half + 2, 0.0f);
}
