#include "dsp/BassClipper.h"

#include "dsp/Clip.h"
#include "dsp/FftBuffers.h"
#include "dsp/HelperJobs.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ReferenceLimit.h"
#include "dsp/SaturatedSine.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>
#include <immintrin.h>

namespace {

using saturation::kHalfPi;

/// Gains 1 up to the corner, then falling by `perOctave` per octave.
void slopeTable(float* gains, int half, float corner, float perOctave) {
    const int flat = std::min(half, static_cast<int>(std::floor(corner)));
    const float base = std::max(perOctave, 1e-6f);
    for (int k = 0; k <= half; ++k) {
        gains[k] = k <= flat ? 1.0f : std::pow(base, std::log2(static_cast<float>(k) / corner));
    }
}

float clipSample(int shape, float b, float l, float window, float level, float deform) {
    switch (shape) {
    case 1: {
        const float u = std::clamp(b / l * (2.0f / 3.0f), -1.0f, 1.0f);
        return l * 1.5f * (u - u * u * u / 3.0f);
    }
    case 2:
        return l * saturation::sine(std::clamp(b / l, -kHalfPi, kHalfPi));
    case 3: {
        const float d = std::max(0.1f, deform);
        const float q = window * (1.0f / d + 1.0f) * level;
        return q * b / (q / d + std::fabs(b));
    }
    default: // 0, and any shape the settings do not define: hard
        return std::clamp(b, -l, l);
    }
}

/// The band b = t · g and its shape y over samples [0, count), four at a
/// time, every value as clipSample gives it (std::clamp(v, lo, hi) is
/// min(hi, max(lo, v)) with v winning a NaN, as minps and maxps give it with
/// v second). `t` may be `b`. Starts at sample `from` (a multiple of four);
/// returns the samples done, a multiple of four.
int shapeSse2(int shape, const float* t, float g, float* b, const float* window, float* y,
              int from, int count, float level, float deform) {
    const __m128 sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f), lv = _mm_set1_ps(level);
    const __m128 minusOne = _mm_set1_ps(-1.0f), twoThirds = _mm_set1_ps(2.0f / 3.0f);
    const __m128 oneHalf = _mm_set1_ps(1.5f), three = _mm_set1_ps(3.0f);
    const __m128 hi = _mm_set1_ps(kHalfPi), lo = _mm_set1_ps(-kHalfPi);
    const float d = std::max(0.1f, deform);
    const __m128 dv = _mm_set1_ps(d), spread = _mm_set1_ps(1.0f / d + 1.0f);
    const __m128 scale = _mm_set1_ps(g);
    const int done = count & ~3;
    for (int i = from; i < done; i += 4) {
        const __m128 w = _mm_loadu_ps(window + i), v = _mm_mul_ps(_mm_loadu_ps(t + i), scale);
        _mm_storeu_ps(b + i, v);
        const __m128 l = _mm_mul_ps(w, lv);
        __m128 out;
        switch (shape) {
        case 1: {
            const __m128 u =
                _mm_min_ps(one, _mm_max_ps(minusOne, _mm_mul_ps(_mm_div_ps(v, l), twoThirds)));
            const __m128 cube = _mm_div_ps(_mm_mul_ps(_mm_mul_ps(u, u), u), three);
            out = _mm_mul_ps(_mm_mul_ps(l, oneHalf), _mm_sub_ps(u, cube));
            break;
        }
        case 2:
            out = _mm_mul_ps(l, saturation::sine(_mm_min_ps(hi, _mm_max_ps(lo, _mm_div_ps(v, l)))));
            break;
        case 3: {
            const __m128 q = _mm_mul_ps(_mm_mul_ps(w, spread), lv);
            out = _mm_div_ps(_mm_mul_ps(q, v),
                             _mm_add_ps(_mm_div_ps(q, dv), _mm_andnot_ps(sign, v)));
            break;
        }
        default:
            out = _mm_min_ps(l, _mm_max_ps(_mm_xor_ps(l, sign), v));
            break;
        }
        _mm_storeu_ps(y + i, out);
    }
    return done;
}


/// plain loop gives it (std::min(v, 1) is minps(1, v)); the table is read
/// lane by lane. Starts at sample `from` (a multiple of four); returns the
/// samples done, a multiple of four.
int softenSse2(const float* b, float* y, int from, int count, bool exact, const float* table) {
    const __m128 sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f), steps = _mm_set1_ps(32.0f);
    const __m128i last = _mm_set1_epi32(32), zero = _mm_setzero_si128();
    const int done = count & ~3;
    alignas(16) std::int32_t index[4];
    alignas(16) float low[4], high[4];
    for (int i = from; i < done; i += 4) {
        const __m128 v = _mm_loadu_ps(b + i);
        __m128 d = _mm_sub_ps(_mm_loadu_ps(y + i), v);
        const __m128 r = _mm_min_ps(one, _mm_div_ps(_mm_add_ps(_mm_andnot_ps(sign, d), one),
                                                    _mm_add_ps(_mm_andnot_ps(sign, v), one)));
        if (exact) {
            d = _mm_mul_ps(d, r);
        } else {
            const __m128 p = _mm_mul_ps(steps, r);
            __m128i k = _mm_cvttps_epi32(p);
            k = _mm_andnot_si128(_mm_cmplt_epi32(k, zero), k);
            const __m128i over = _mm_cmpgt_epi32(k, last);
            k = _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, k));
            const __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(k));
            _mm_store_si128(reinterpret_cast<__m128i*>(index), k);
            for (int j = 0; j < 4; ++j) {
                low[j] = table[index[j]];
                high[j] = table[index[j] + 1];
            }
            const __m128 t0 = _mm_load_ps(low);
            d = _mm_mul_ps(d, _mm_add_ps(t0, _mm_mul_ps(f, _mm_sub_ps(_mm_load_ps(high), t0))));
        }
        _mm_storeu_ps(y + i, _mm_add_ps(v, d));
    }
    return done;
}

/// shapeSse2() eight samples at a time for the shapes without a sine;
/// returns the samples done, a multiple of eight (none for the sine shape,
/// which the SSE2 form takes).
LUMIVOX_AVX2 int shapeAvx2(int shape, const float* t, float g, float* b, const float* window,
                           float* y, int count, float level, float deform) {
    if (shape == 2) {
        return 0;
    }
    const __m256 sign = _mm256_set1_ps(-0.0f), one = _mm256_set1_ps(1.0f);
    const __m256 lv = _mm256_set1_ps(level), minusOne = _mm256_set1_ps(-1.0f);
    const __m256 twoThirds = _mm256_set1_ps(2.0f / 3.0f), oneHalf = _mm256_set1_ps(1.5f);
    const __m256 three = _mm256_set1_ps(3.0f);
    const float d = std::max(0.1f, deform);
    const __m256 dv = _mm256_set1_ps(d), spread = _mm256_set1_ps(1.0f / d + 1.0f);
    const __m256 scale = _mm256_set1_ps(g);
    const int done = count & ~7;
    for (int i = 0; i < done; i += 8) {
        const __m256 w = _mm256_loadu_ps(window + i);
        const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(t + i), scale);
        _mm256_storeu_ps(b + i, v);
        const __m256 l = _mm256_mul_ps(w, lv);
        __m256 out;
        switch (shape) {
        case 1: {
            const __m256 u = _mm256_min_ps(
                one, _mm256_max_ps(minusOne, _mm256_mul_ps(_mm256_div_ps(v, l), twoThirds)));
            const __m256 cube = _mm256_div_ps(_mm256_mul_ps(_mm256_mul_ps(u, u), u), three);
            out = _mm256_mul_ps(_mm256_mul_ps(l, oneHalf), _mm256_sub_ps(u, cube));
            break;
        }
        case 3: {
            const __m256 q = _mm256_mul_ps(_mm256_mul_ps(w, spread), lv);
            out = _mm256_div_ps(_mm256_mul_ps(q, v),
                                _mm256_add_ps(_mm256_div_ps(q, dv), _mm256_andnot_ps(sign, v)));
            break;
        }
        default:
            out = _mm256_min_ps(l, _mm256_max_ps(_mm256_xor_ps(l, sign), v));
            break;
        }
        _mm256_storeu_ps(y + i, out);
    }
    return done;
}

/// softenSse2() eight samples at a time, the table read with gathers;
/// returns the samples done, a multiple of eight.
LUMIVOX_AVX2 int softenAvx2(const float* b, float* y, int count, bool exact, const float* table) {
    const __m256 sign = _mm256_set1_ps(-0.0f), one = _mm256_set1_ps(1.0f);
    const __m256 steps = _mm256_set1_ps(32.0f);
    const __m256i last = _mm256_set1_epi32(32), zero = _mm256_setzero_si256();
    const int done = count & ~7;
    for (int i = 0; i < done; i += 8) {
        const __m256 v = _mm256_loadu_ps(b + i);
        __m256 d = _mm256_sub_ps(_mm256_loadu_ps(y + i), v);
        const __m256 r = _mm256_min_ps(
            one, _mm256_div_ps(_mm256_add_ps(_mm256_andnot_ps(sign, d), one),
                               _mm256_add_ps(_mm256_andnot_ps(sign, v), one)));
        if (exact) {
            d = _mm256_mul_ps(d, r);
        } else {
            const __m256 p = _mm256_mul_ps(steps, r);
            // A negative index (a NaN's among them) is 0, one past the table's end 32.
            const __m256i k =
                _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(p), zero), last);
            const __m256 f = _mm256_sub_ps(p, _mm256_cvtepi32_ps(k));
            const __m256 t0 = _mm256_i32gather_ps(table, k, 4);
            const __m256 t1 = _mm256_i32gather_ps(table + 1, k, 4);
            d = _mm256_mul_ps(d, _mm256_add_ps(t0, _mm256_mul_ps(f, _mm256_sub_ps(t1, t0))));
        }
        _mm256_storeu_ps(y + i, _mm256_add_ps(v, d));
    }
    return done;
}

} // namespace

BassClipper::BassClipper(const BassClipperSettings* s) : settings(s) { BassClipper::reset(); }

void BassClipper::reset() {
    Audio::reset();
    for (int c = 0; c < 2; ++c) {
        bandLevel[c] = 0.0f;
        clippedLevel[c] = 0.0f;
        display.gain[c].set(1.0f);
    }
    key_ = TableKey{};
    softKey_ = -1.0f;
}

void BassClipper::rebuildTables(int n, float rate) {
    const BassClipperSettings& s = *settings;
    TableKey k;
    k.inputHz = s.inputLowpassHz;
    k.outputHz = s.outputLowpassHz;
    k.inputSlope = s.inputLowpassSlope;
    k.outputSlope = s.outputLowpassSlope;
    k.drive = s.drive;
    k.rate = rate;
    k.n = n;
    if (k.inputHz == key_.inputHz && k.outputHz == key_.outputHz &&
        k.inputSlope == key_.inputSlope && k.outputSlope == key_.outputSlope &&
        k.drive == key_.drive && k.rate == key_.rate && k.n == key_.n) {
        return;
    }
    key_ = k;
    const int half = n / 2;
    const float r1 = std::max(1.0f, rate);
    const float c1 = std::max(0.1f, s.inputLowpassHz * static_cast<float>(n) / r1);
    const float c2 = std::max(0.1f, s.outputLowpassHz * static_cast<float>(n) / r1);
    slopeTable(inputGain, half, c1, std::pow(2.0f, -s.inputLowpassSlope / 6.0f));
    slopeTable(outputGain, half, c2, std::pow(2.0f, -s.outputLowpassSlope / 6.0f));
    for (int i = 0; i <= half; ++i) {
        complementGain[i] = 1.0f - inputGain[i] * outputGain[i];
        inputGain[i] *= s.drive;
    }
}

void BassClipper::scaleSpectrum(float* bins, const float* gains) const {
    if (vectorPaths()) {
        scaleBins(bins, half_ + 1, gains);
        return;
    }
    for (int k = 0; k <= half_; ++k) {
        bins[2 * k] *= gains[k];
        bins[2 * k + 1] *= gains[k];
    }
}

void BassClipper::filterInto(const float* src, float* dst, const float* gains) {
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    platform::fftForward(spec, src, dst, fftWork);
    scaleSpectrum(dst, gains);
    platform::fftInverseInPlace(spec, dst, fftWork);
}

const float* BassClipper::filterUnscaled(const float* src, float* bins, const float* gains) {
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    platform::fftForward(spec, src, bins, fftWork);
    scaleSpectrum(bins, gains);
    return platform::fftInverseUnscaled(spec, bins, fftWork);
}

const float* BassClipper::fillValleys(const float* b, float* c, float* d, float level) {
    bool upperOpen = false, lowerOpen = false;
    int upperLast = 0, lowerLast = 0;
    const bool vector = vectorPaths();
    const __m128 lv = _mm_set1_ps(level), sign = _mm_set1_ps(-0.0f);
    for (int i = 0; i < n_; ++i) {
        if (vector && (i & 3) == 0 && i + 4 <= n_) {
            // Four samples where the output reaches neither level only close
            // what is open (the same comparisons as below, four at a time);
            // any other group goes sample by sample.
            const __m128 t = _mm_mul_ps(_mm_loadu_ps(window_ + i), lv);
            const __m128 minusT = _mm_xor_ps(t, sign);
            const __m128 out = _mm_loadu_ps(d + i), in = _mm_loadu_ps(b + i);
            const __m128 reached = _mm_or_ps(_mm_cmpge_ps(out, t), _mm_cmple_ps(out, minusT));
            if (_mm_movemask_ps(reached) == 0) {
                upperOpen = upperOpen && _mm_movemask_ps(_mm_cmplt_ps(in, t)) == 0;
                lowerOpen = lowerOpen && _mm_movemask_ps(_mm_cmpgt_ps(in, minusT)) == 0;
                i += 3;
                continue;
            }
        }
        const float t = window_[i] * level;
        if (b[i] < t) {
            upperOpen = false;
        }
        if (d[i] >= t) {
            if (upperOpen && upperLast < i - 1) {
                for (int j = upperLast + 1; j < i; ++j) {
                    const float m = std::max(d[j], c[j]);
                    c[j] += 4.0f * (m - d[j]);
                    d[j] = m;
                }
            }
            upperOpen = true;
            upperLast = i;
        }
        if (b[i] > -t) {
            lowerOpen = false;
        }
        if (d[i] <= -t) {
            if (lowerOpen && lowerLast < i - 1) {
                for (int j = lowerLast + 1; j < i; ++j) {
                    const float m = std::min(d[j], c[j]);
                    c[j] += 4.0f * (m - d[j]);
                    d[j] = m;
                }
            }
            lowerOpen = true;
            lowerLast = i;
        }
    }
    return filterUnscaled(c, d, outputGain);
}

void BassClipper::process(FftBuffers& fft, chain::HelperJobs& jobs, const OverlapFrame& frame,
                          float* filterRing, float* samples, int channels,
                          std::uint8_t* channelOrderToggle, Clip* clip) {
    bindFftBuffers(fft);
    setFrameGeometry(frame);
    ScratchPool* pool = frame.pool;
    const BassClipperSettings* sp = settings;
    const platform::FftSpec* spec = platform::fftSpec(frame.order);
    const bool limit = clip && sp && sp->cleanupAmount > 0.0f;
    float* reference = limit ? claim_ss(pool) : nullptr;
    float* band = claim_ss(pool);
    float* clipped = claim_ss(pool);
    float* filtered = claim_ss(pool);
    float* spectrum = claim_ss(pool);
    float* aux = claim_ss(pool);
    const bool runs = sp && spec && frame.windows && frame.length <= 4096 && band && clipped &&
                      filtered && spectrum && aux && (!limit || reference);
    if (!runs) {
        passThroughCount.fetch_add(1, std::memory_order_relaxed);
    }
    if (runs) {
        const BassClipperSettings& s = *sp;
        n_ = frame.length;
        half_ = n_ / 2;
        window_ = frame.windows->outputWindow();
        rebuildTables(n_, frame.sampleRate);
        const float level = std::max(1.0f, s.threshold * 32768.0f);
        const float softness = s.overshootSoftness;
        if (softness > 0.0f && softness != softKey_) {
            softKey_ = softness;
            for (int k = 0; k < 32; ++k)
                softTable[k] = std::pow(static_cast<float>(k) / 32.0f, softness);
            softTable[32] = 1.0f;
            softTable[33] = std::pow(1.03125f, softness);
        }
        const bool post = s.postClipper && (softness > 0.0f || s.shape == 3);
        const bool after = post && s.postClipAfterHarmonics && s.cleanupAmount > 0.0f;
        const float postLevel = s.postClipperLevel * level;

        // The channels in this call's order; a frame holds two at most.
        int order[2];
        int count = 0;
        forEachPlane(samples, channels, channelOrderToggle, [&](float*, int c) {
            if (count < 2) {
                order[count++] = c;
            }
        });

        // First every channel's driven band (S keeps its spectrum for the
        // clean-up) and its shape.
        const bool vector = vectorPaths();
        const bool avx2 = avx2Paths();
        // The band's inverse is scaled in the shape's pass.
        const float g = platform::fftInverseScale(spec);
        for (int at = 0; at < count; ++at) {
            const int o = order[at] * kPlaneFloats;
            float* b = band + o;
            float* y = clipped + o;
            platform::fftForward(spec, samples + o, spectrum + o, fftWork);
            scaleSpectrum(spectrum + o, inputGain);
            std::copy(spectrum + o, spectrum + o + fftSize + 2, b);
            const float* t = platform::fftInverseUnscaled(spec, b, fftWork);
            int i = 0;
            if (vector) {
                i = avx2 ? shapeAvx2(s.shape, t, g, b, window_, y, n_, level, s.deformFactor) : 0;
                i = shapeSse2(s.shape, t, g, b, window_, y, i, n_, level, s.deformFactor);
            }
            for (; i < n_; ++i) {
                b[i] = t[i] * g;
                y[i] = clipSample(s.shape, b[i], window_[i] * level, window_[i], level,
                                  s.deformFactor);
            }
            // The transforms behind the shape read all 2^order samples: past
            // a short frame's length the window is zero, so the band clips to
            // zero there (and nothing is read that an earlier block left).
            std::fill(y + n_, y + fftSize, 0.0f);
        }
        // The sums of squares of the bands and their shapes, each in sample
        // order: the additions of one sum wait on one another, so the two
        // channels' sums go side by side (a lone channel's twice over).
        float sumBand[2] = {0.0f, 0.0f}, sumClipped[2] = {0.0f, 0.0f};
        if (count > 0) {
            const int first = order[0] * kPlaneFloats;
            const int second = order[count - 1] * kPlaneFloats;
            const float *b0 = band + first, *y0 = clipped + first;
            const float *b1 = band + second, *y1 = clipped + second;
            float band0 = 0.0f, clipped0 = 0.0f, band1 = 0.0f, clipped1 = 0.0f;
            for (int i = 0; i < n_; ++i) {
                band0 += b0[i] * b0[i];
                clipped0 += y0[i] * y0[i];
                band1 += b1[i] * b1[i];
                clipped1 += y1[i] * y1[i];
            }
            sumBand[0] = band0;
            sumClipped[0] = clipped0;
            sumBand[1] = band1;
            sumClipped[1] = clipped1;
        }

        for (int at = 0; at < count; ++at) {
            const int c = order[at];
            const int o = c * kPlaneFloats;
            float* x = samples + o;
            float* b = band + o;
            float* y = clipped + o;
            float* y2 = filtered + o;
            float* S = spectrum + o;
            float* A = aux + o;
            float* V = reference ? reference + o : nullptr;

            if (softness > 0.0f) {
                const bool exact = softness >= 0.95f && softness <= 1.05f;
                int i = 0;
                if (vector) {
                    i = avx2 ? softenAvx2(b, y, n_, exact, softTable) : 0;
                    i = softenSse2(b, y, i, n_, exact, softTable);
                }
                for (; i < n_; ++i) {
                    float d = y[i] - b[i];
                    const float r = std::min((std::fabs(d) + 1.0f) / (std::fabs(b[i]) + 1.0f), 1.0f);
                    if (exact) {
                        d *= r;
                    } else {
                        // A band that is not a number gives r NaN: index 0,
                        // never a read outside the table.
                        const float p = 32.0f * r;
                        const int k = std::clamp(static_cast<int>(p), 0, 32);
                        const float f = p - static_cast<float>(k);
                        d *= softTable[k] + f * (softTable[k + 1] - softTable[k]);
                    }
                    y[i] = b[i] + d;
                }
            }

            // The frame without the bass band, scaled back into x; A keeps
            // the samples past the frame's length, which the post clip's
            // transforms read.
            {
                const float* complement = filterUnscaled(x, A, complementGain);
                for (int i = 0; i < n_; ++i) {
                    x[i] = complement[i] * g;
                }
                for (int i = n_; i < fftSize; ++i) {
                    A[i] = complement[i] * g;
                }
            }

            if (post && !after) {
                for (int i = 0; i < n_; ++i) {
                    const float t = window_[i] * postLevel;
                    y[i] = std::clamp(y[i], -t, t);
                }
            }
            if (after && V) {
                for (int i = 0; i < n_; ++i) {
                    const float t = window_[i] * postLevel;
                    A[i] = std::clamp(y[i], -t, t);
                }
                const float* limited = filterUnscaled(A, V, outputGain);
                for (int i = 0; i < n_; ++i)
                    V[i] = limited[i] * g + x[i];
                for (int i = n_; i < fftSize; ++i)
                    V[i] = limited[i] * g;
            }
            // The band's output low-pass (its valleys filled), unscaled.
            const float* lowpassed;
            if (s.reduceValleys && !after) {
                filterInto(y, y2, outputGain);
                lowpassed = fillValleys(b, y, y2, post ? postLevel : level);
            } else {
                lowpassed = filterUnscaled(y, y2, outputGain);
            }
            // Scaled into y2 (the clean-up transforms all N samples), with
            // the clean-up's sum y2 + x, the final limit's reference, taken
            // on the way.
            if (V && !after) {
                for (int i = 0; i < n_; ++i) {
                    y2[i] = lowpassed[i] * g;
                    V[i] = y2[i] + x[i];
                }
            } else {
                for (int i = 0; i < n_; ++i)
                    y2[i] = lowpassed[i] * g;
            }
            for (int i = n_; i < fftSize; ++i)
                y2[i] = lowpassed[i] * g;
            if (V && !after) {
                // The final limit's reference past the frame: the band's
                // output there, as the post clip behind the clean-up has it.
                std::copy(y2 + n_, y2 + fftSize, V + n_);
            }
            if (!after) {
                // The clean-up's inverse is scaled where it is added.
                float scale = 1.0f;
                const float* u = sharedFilters.processUnscaled(
                    fft, frame, nullptr, S, y2, nullptr, s.configurableLevels, s.cleanup,
                    outputGain, A, false, s.cleanupAmount, s.cleanupOffsetDb,
                    s.cleanupFilterBypass ? 1.0f : 0.0f, scale);
                for (int i = 0; i < n_; ++i)
                    x[i] += u[i] * scale;
            } else {
                sharedFilters.process(fft, frame, nullptr, S, y2, nullptr, s.configurableLevels,
                                      s.cleanup, outputGain, A, false, s.cleanupAmount,
                                      s.cleanupOffsetDb, s.cleanupFilterBypass ? 1.0f : 0.0f);
                // The post clip behind the clean-up; y and S serve as work space.
                for (int i = 0; i < n_; ++i) {
                    const float t = window_[i] * postLevel;
                    A[i] = std::clamp(y2[i], -t, t);
                    y[i] = A[i] - y2[i];
                }
                const float* u = filterUnscaled(y, S, outputGain);
                for (int i = 0; i < n_; ++i)
                    y2[i] += u[i] * g;
                if (s.reduceValleys) {
                    u = fillValleys(b, A, y2, postLevel);
                    for (int i = 0; i < n_; ++i)
                        x[i] += u[i] * g;
                } else {
                    for (int i = 0; i < n_; ++i)
                        x[i] += y2[i];
                }
            }

            const float inv = 1.0f / static_cast<float>(n_);
            const float bandSum = sumBand[at], clippedSum = sumClipped[at];
            bandLevel[c] = std::max(bandLevel[c], std::sqrt(bandSum * inv) / 65536.0f);
            clippedLevel[c] = std::max(clippedLevel[c], std::sqrt(clippedSum * inv) / 65536.0f);
            // A silent band has no reduction to show.
            display.gain[c].set(bandSum > 0.0f ? std::sqrt(clippedSum / bandSum) : 1.0f);
        }
    }
    if (aux)
        release_ss(pool, aux);
    if (spectrum)
        release_ss(pool, spectrum);
    if (band)
        release_ss(pool, band);
    if (clipped)
        release_ss(pool, clipped);
    if (filtered)
        release_ss(pool, filtered);
    if (reference) {
        if (runs) {
            clip->clipSignal(fft, jobs, frame.order, filterRing, samples, reference, false, 1,
                             channels, -1, -1, true, 1.5f, 1.0f, 2.0f, -1.0f);
        }
        release_ss(pool, reference);
    }
}
