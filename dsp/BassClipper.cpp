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

#define LANES_LOOPS_HEADER "dsp/BassClipperLoops.h"
#include "dsp/LaneLoops.h"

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

/// One sample of the softening: what the clipping removed from the band,
/// y − b, scaled by the table at its relative size (or by that size itself
/// when `exact`).
inline void softenSample(const float* b, float* y, int i, bool exact, const float* table) {
    float d = y[i] - b[i];
    const float r = std::min((std::fabs(d) + 1.0f) / (std::fabs(b[i]) + 1.0f), 1.0f);
    if (exact) {
        d *= r;
    } else {
        // A band that is not a number gives r NaN: index 0, never a read
        // outside the table.
        const float p = 32.0f * r;
        const int k = std::clamp(static_cast<int>(p), 0, 32);
        const float f = p - static_cast<float>(k);
        d *= table[k] + f * (table[k + 1] - table[k]);
    }
    y[i] = b[i] + d;
}

/// softenSample() on samples i .. i + 3, every value as the plain form
/// gives it (std::min(v, 1) is minps(1, v)); the table is read lane by lane.
inline void softenFourSse2(const float* b, float* y, int i, bool exact, const float* table) {
    const __m128 sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f), steps = _mm_set1_ps(32.0f);
    const __m128i last = _mm_set1_epi32(32), zero = _mm_setzero_si128();
    const __m128 v = _mm_loadu_ps(b + i);
    __m128 d = _mm_sub_ps(_mm_loadu_ps(y + i), v);
    const __m128 r = _mm_min_ps(one, _mm_div_ps(_mm_add_ps(_mm_andnot_ps(sign, d), one),
                                                _mm_add_ps(_mm_andnot_ps(sign, v), one)));
    if (exact) {
        d = _mm_mul_ps(d, r);
    } else {
        alignas(16) std::int32_t index[4];
        alignas(16) float low[4], high[4];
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

/// The sums of squares of the two channels' bands and shapes, in the order
/// the call takes the channels (a lone channel's twice over).
struct BandSums {
    float band[2] = {0.0f, 0.0f};
    float clipped[2] = {0.0f, 0.0f};
};

/// The sums as one vector: band and shape of the first channel, then of the
/// second.
inline __m128 loadSums(const BandSums& s) {
    return _mm_setr_ps(s.band[0], s.clipped[0], s.band[1], s.clipped[1]);
}

inline void storeSums(__m128 v, BandSums& s) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    s.band[0] = lanes[0];
    s.clipped[0] = lanes[1];
    s.band[1] = lanes[2];
    s.clipped[1] = lanes[3];
}

/// The four samples' squares of b0, y0, b1 and y1 added to the sums in
/// sample order: each lane of `acc` is one sum, so the four sums take one
/// addition per sample, each the plain sum += x * x.
inline __m128 addSquaresSse2(__m128 acc, __m128 b0, __m128 y0, __m128 b1, __m128 y1) {
    const __m128 sb0 = _mm_mul_ps(b0, b0), sy0 = _mm_mul_ps(y0, y0);
    const __m128 sb1 = _mm_mul_ps(b1, b1), sy1 = _mm_mul_ps(y1, y1);
    const __m128 lo0 = _mm_unpacklo_ps(sb0, sy0), lo1 = _mm_unpacklo_ps(sb1, sy1);
    const __m128 hi0 = _mm_unpackhi_ps(sb0, sy0), hi1 = _mm_unpackhi_ps(sb1, sy1);
    acc = _mm_add_ps(acc, _mm_movelh_ps(lo0, lo1));
    acc = _mm_add_ps(acc, _mm_movehl_ps(lo1, lo0));
    acc = _mm_add_ps(acc, _mm_movelh_ps(hi0, hi1));
    return _mm_add_ps(acc, _mm_movehl_ps(hi1, hi0));
}

/// The two channels' bands b0, b1 and shapes y0, y1 (a lone channel: the
/// same arrays twice) over samples [from, count): each sample's squares go
/// into the sums, every sum in sample order, and then, with `soften`, the
/// shapes are softened there. A sum's additions wait on one another; the
/// softening runs in their shadow. Four samples at a time from `from` (a
/// multiple of four); returns the samples done, a multiple of four.
int sumAndSoftenSse2(BandSums& sums, const float* b0, float* y0, const float* b1, float* y1,
                     int from, int count, bool soften, bool exact, const float* table) {
    __m128 acc = loadSums(sums);
    const int done = count & ~3;
    for (int i = from; i < done; i += 4) {
        acc = addSquaresSse2(acc, _mm_loadu_ps(b0 + i), _mm_loadu_ps(y0 + i), _mm_loadu_ps(b1 + i),
                             _mm_loadu_ps(y1 + i));
        if (soften) {
            softenFourSse2(b0, y0, i, exact, table);
            if (y1 != y0) {
                softenFourSse2(b1, y1, i, exact, table);
            }
        }
    }
    storeSums(acc, sums);
    return std::max(done, from);
}

/// The softening table's 34 entries in registers: entries 8q .. 8q + 7 in
/// at[q] (at[4]: 32, 33 and zeros) and entries 8q + 1 .. 8q + 8 in next[q],
/// so that entries k and k + 1 of eight indices k in [0, 32] come out of
/// permutes and blends: the values a gather would read, without its cost.
struct SoftTableAvx2 {
    __m256 at[5];
    __m256 next[5];
};

[[gnu::always_inline]] LUMIVOX_AVX2 inline SoftTableAvx2 softTableAvx2(const float* table) {
    SoftTableAvx2 t;
    for (int q = 0; q < 4; ++q) {
        t.at[q] = _mm256_loadu_ps(table + 8 * q);
        t.next[q] = _mm256_loadu_ps(table + 8 * q + 1);
    }
    t.at[4] = _mm256_setr_ps(table[32], table[33], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    t.next[4] = _mm256_setr_ps(table[33], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return t;
}

/// Entry k of `v` per lane; above[q] marks the lanes with k > 8q + 7.
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256 pickAvx2(const __m256 (&v)[5], __m256i k,
                                                           const __m256 (&above)[4]) {
    __m256 r = _mm256_permutevar8x32_ps(v[0], k);
    for (int q = 1; q < 5; ++q) {
        r = _mm256_blendv_ps(r, _mm256_permutevar8x32_ps(v[q], k), above[q - 1]);
    }
    return r;
}

/// softenFourSse2() on samples i .. i + 7.
[[gnu::always_inline]] LUMIVOX_AVX2 inline void softenEightAvx2(const float* b, float* y, int i,
                                                                bool exact, bool squares,
                                                                const SoftTableAvx2& table) {
    const __m256 sign = _mm256_set1_ps(-0.0f), one = _mm256_set1_ps(1.0f);
    const __m256 v = _mm256_loadu_ps(b + i);
    __m256 d = _mm256_sub_ps(_mm256_loadu_ps(y + i), v);
    const __m256 r =
        _mm256_min_ps(one, _mm256_div_ps(_mm256_add_ps(_mm256_andnot_ps(sign, d), one),
                                         _mm256_add_ps(_mm256_andnot_ps(sign, v), one)));
    if (exact) {
        d = _mm256_mul_ps(d, r);
    } else {
        const __m256 p = _mm256_mul_ps(_mm256_set1_ps(32.0f), r);
        // A negative index (a NaN's among them) is 0, one past the table's end 32.
        const __m256i k =
            _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(p), _mm256_setzero_si256()),
                             _mm256_set1_epi32(32));
        const __m256 kf = _mm256_cvtepi32_ps(k);
        const __m256 f = _mm256_sub_ps(p, kf);
        __m256 t0, t1;
        if (squares) {
            // k² and (k + 1)² are exact, and so is their 1,024th.
            const __m256 unit = _mm256_set1_ps(1.0f / 1024.0f), next = _mm256_add_ps(kf, one);
            t0 = _mm256_mul_ps(_mm256_mul_ps(kf, kf), unit);
            t1 = _mm256_mul_ps(_mm256_mul_ps(next, next), unit);
        } else {
            __m256 above[4];
            for (int q = 0; q < 4; ++q) {
                above[q] = _mm256_castsi256_ps(_mm256_cmpgt_epi32(k, _mm256_set1_epi32(8 * q + 7)));
            }
            t0 = pickAvx2(table.at, k, above);
            t1 = pickAvx2(table.next, k, above);
        }
        d = _mm256_mul_ps(d, _mm256_add_ps(t0, _mm256_mul_ps(f, _mm256_sub_ps(t1, t0))));
    }
    _mm256_storeu_ps(y + i, _mm256_add_ps(v, d));
}

/// addSquaresSse2() on eight samples.
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m128 addSquaresAvx2(__m128 acc, __m256 b0, __m256 y0,
                                                                 __m256 b1, __m256 y1) {
    const __m256 sb0 = _mm256_mul_ps(b0, b0), sy0 = _mm256_mul_ps(y0, y0);
    const __m256 sb1 = _mm256_mul_ps(b1, b1), sy1 = _mm256_mul_ps(y1, y1);
    // Per half: samples 0, 1 (lo) and 2, 3 (hi) of its four.
    const __m256 lo0 = _mm256_unpacklo_ps(sb0, sy0), lo1 = _mm256_unpacklo_ps(sb1, sy1);
    const __m256 hi0 = _mm256_unpackhi_ps(sb0, sy0), hi1 = _mm256_unpackhi_ps(sb1, sy1);
    // Per half: one sample's four squares, in the order of the sums.
    __m256 at[4];
    at[0] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(lo0), _mm256_castps_pd(lo1)));
    at[1] = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(lo0), _mm256_castps_pd(lo1)));
    at[2] = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(hi0), _mm256_castps_pd(hi1)));
    at[3] = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(hi0), _mm256_castps_pd(hi1)));
    for (int j = 0; j < 4; ++j) {
        acc = _mm_add_ps(acc, _mm256_castps256_ps128(at[j]));
    }
    for (int j = 0; j < 4; ++j) {
        acc = _mm_add_ps(acc, _mm256_extractf128_ps(at[j], 1));
    }
    return acc;
}

/// sumAndSoftenSse2() eight samples at a time from sample 0; returns the
/// samples done, a multiple of eight.
LUMIVOX_AVX2 int sumAndSoftenAvx2(BandSums& sums, const float* b0, float* y0, const float* b1,
                                  float* y1, int count, bool soften, bool exact, bool squares,
                                  const float* table) {
    __m128 acc = loadSums(sums);
    // The table is read only where it is used: it is unset before the
    // first softening.
    const SoftTableAvx2 t = soften && !exact && !squares ? softTableAvx2(table) : SoftTableAvx2{};
    const int done = count & ~7;
    for (int i = 0; i < done; i += 8) {
        acc = addSquaresAvx2(acc, _mm256_loadu_ps(b0 + i), _mm256_loadu_ps(y0 + i),
                             _mm256_loadu_ps(b1 + i), _mm256_loadu_ps(y1 + i));
        if (soften) {
            softenEightAvx2(b0, y0, i, exact, squares, t);
            if (y1 != y0) {
                softenEightAvx2(b1, y1, i, exact, squares, t);
            }
        }
    }
    storeSums(acc, sums);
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

void BassClipper::rebuildBandWindows(const OverlapFrame& frame) {
    const float* a = frame.windows->outputWindow();
    const float* v = frame.windows->synthesis();
    WindowKey k;
    k.windows = frame.windows;
    k.n = n_;
    k.overlap = frame.overlap;
    k.a = a[n_ / 4];
    k.v = v[n_ / 4];
    if (k.windows == windowKey_.windows && k.n == windowKey_.n && k.overlap == windowKey_.overlap &&
        k.a == windowKey_.a && k.v == windowKey_.v) {
        return;
    }
    windowKey_ = k;
    for (int i = 0; i < n_; ++i) {
        const double ai = a[i], vi = v[i];
        // Where either window is zero the frame holds nothing the overlap-add
        // keeps: the band works on zeros there.
        const bool open = ai > 0.0 && vi > 0.0;
        bandWindow[i] = open ? static_cast<float>(std::sqrt(ai * vi)) : 0.0f;
        toBandWindow[i] = open ? static_cast<float>(std::sqrt(vi / ai)) : 0.0f;
        fromBandWindow[i] = open ? static_cast<float>(std::sqrt(ai / vi)) : 0.0f;
    }
}

void BassClipper::weigh(float* x, const float* w) const {
    for (int i = 0; i < n_; ++i)
        x[i] *= w[i];
}

void BassClipper::scaleSpectrum(float* bins, const float* gains) const {
    scaleBins(bins, half_ + 1, gains);
}

const float* BassClipper::filterUnscaled(const float* src, float* bins, const float* gains) {
    const platform::FftSpec* spec = platform::fftSpec(fftOrder);
    platform::fftForward(spec, src, bins, fftWork);
    scaleSpectrum(bins, gains);
    return platform::fftInverseUnscaled(spec, bins, fftWork);
}

const float* BassClipper::fillValleys(const float* b, float* c, float* d, float level,
                                      const float* raw, float g) {
    bool upperOpen = false, lowerOpen = false;
    bool raised = false;
    int upperLast = 0, lowerLast = 0;
    const bool vector = vectorPaths();
    const bool avx2 = avx2Paths();
    // A sample of d is formed from raw when the scan reaches it: the fills
    // only go back over samples the scan has passed.
    for (int i = 0; i < n_; ++i) {
        // Groups of samples where the output reaches neither level only
        // close what is open (the same comparisons as below, a vector at a
        // time); any other group goes sample by sample.
        if (avx2 && (i & 7) == 0) {
            i = wide::skipQuiet<Lanes8>(i, n_, window_, b, d, raw, g, level, upperOpen, lowerOpen);
        }
        if (vector && (i & 3) == 0) {
            i = base::skipQuiet<Lanes4>(i, n_, window_, b, d, raw, g, level, upperOpen, lowerOpen);
        }
        if (i >= n_) {
            break;
        }
        if (raw) {
            d[i] = raw[i] * g;
        }
        const float t = window_[i] * level;
        if (b[i] < t) {
            upperOpen = false;
        }
        if (d[i] >= t) {
            if (upperOpen && upperLast < i - 1) {
                raised = true;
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
                raised = true;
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
    // With `c` as it was (not one of its bits touched: a fill can turn a -0
    // into a +0), filtering it again gives `raw` bit for bit; `raw` in the
    // inverse scratch is still there, as the scan runs no transform.
    if (!raised && raw != nullptr && raw != d)
        return raw;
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
        rebuildBandWindows(frame);
        window_ = bandWindow;
        rebuildTables(n_, frame.sampleRate);
        const float level = std::max(1.0f, s.threshold * 32768.0f);
        const float softness = s.overshootSoftness;
        if (softness > 0.0f && softness != softKey_) {
            softKey_ = softness;
            for (int k = 0; k < 32; ++k)
                softTable[k] = std::pow(static_cast<float>(k) / 32.0f, softness);
            softTable[32] = 1.0f;
            softTable[33] = std::pow(1.03125f, softness);
            // A softness of 2 (the default) makes the entries k² / 1,024,
            // which the AVX2 form computes instead of reading.
            squareTable_ = true;
            for (int k = 0; k < 34; ++k)
                squareTable_ = squareTable_ && softTable[k] == static_cast<float>(k * k) / 1024.0f;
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
        // The band's windows in place of the analysis window.
        for (int at = 0; at < count; ++at)
            weigh(samples + order[at] * kPlaneFloats, toBandWindow);

        // First every channel's driven band (S keeps its spectrum for the
        // clean-up) and its shape.
        const bool vector = vectorPaths();
        const bool avx2 = avx2Paths();
        // Only the clean-up reads the band's spectrum (S) after its inverse:
        // without it the spectrum is formed where the inverse runs.
        const bool keepSpectrum = s.cleanupAmount > 0.0f;
        // The band's inverse is scaled in the shape's pass.
        const float g = platform::fftInverseScale(spec);
        for (int at = 0; at < count; ++at) {
            const int o = order[at] * kPlaneFloats;
            float* b = band + o;
            float* y = clipped + o;
            // The frame's spectrum stays in A for the complement below, which
            // filters the same samples (nothing writes either before it).
            float* A = aux + o;
            platform::fftForward(spec, samples + o, A, fftWork);
            if (keepSpectrum) {
                std::copy(A, A + fftSize + 2, spectrum + o);
                scaleSpectrum(spectrum + o, inputGain);
                std::copy(spectrum + o, spectrum + o + fftSize + 2, b);
            } else {
                std::copy(A, A + fftSize + 2, b);
                scaleSpectrum(b, inputGain);
            }
            const float* t = platform::fftInverseUnscaled(spec, b, fftWork);
            int i = 0;
            if (s.shape != 2) {
                i = acrossWidths(n_, wide::shapeBand<Lanes8>, base::shapeBand<Lanes4>,
                                 base::shapeBand<Lanes1>, s.shape, t, g, b, window_, y, level,
                                 s.deformFactor);
            } else if (vector) {
                // The angles, their sines in one call (eight at a time where
                // the AVX2 paths run), then the shape.
                acrossWidths(n_, wide::sineAngles<Lanes8>, base::sineAngles<Lanes4>,
                             base::sineAngles<Lanes1>, t, g, b, window_, y, level);
                saturation::sines(y, n_);
                i = acrossWidths(n_, wide::sineLevels<Lanes8>, base::sineLevels<Lanes4>,
                                 base::sineLevels<Lanes1>, window_, y, level);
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
        // channels' sums go side by side (a lone channel's twice over), and
        // the shapes are softened in the same pass (no channel's later steps
        // touch the other channel's band or shape).
        BandSums sums;
        if (count > 0) {
            const int first = order[0] * kPlaneFloats;
            const int second = order[count - 1] * kPlaneFloats;
            const float *b0 = band + first, *b1 = band + second;
            float *y0 = clipped + first, *y1 = clipped + second;
            const bool soften = softness > 0.0f;
            const bool exact = softness >= 0.95f && softness <= 1.05f;
            int i = 0;
            if (vector) {
                i = avx2 ? sumAndSoftenAvx2(sums, b0, y0, b1, y1, n_, soften, exact, squareTable_,
                                            softTable)
                         : 0;
                i = sumAndSoftenSse2(sums, b0, y0, b1, y1, i, n_, soften, exact, softTable);
            }
            for (; i < n_; ++i) {
                sums.band[0] += b0[i] * b0[i];
                sums.clipped[0] += y0[i] * y0[i];
                sums.band[1] += b1[i] * b1[i];
                sums.clipped[1] += y1[i] * y1[i];
                if (soften) {
                    softenSample(b0, y0, i, exact, softTable);
                    if (y1 != y0) {
                        softenSample(b1, y1, i, exact, softTable);
                    }
                }
            }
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

            // The frame without the bass band (from its spectrum in A),
            // scaled back into x; A keeps the samples past the frame's
            // length, which the post clip's transforms read.
            {
                scaleSpectrum(A, complementGain);
                const float* complement = platform::fftInverseUnscaled(spec, A, fftWork);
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
                // The low-pass's samples are scaled as the scan reaches them.
                const float* raw = filterUnscaled(y, y2, outputGain);
                lowpassed = fillValleys(b, y, y2, post ? postLevel : level, raw, g);
            } else {
                lowpassed = filterUnscaled(y, y2, outputGain);
            }
            if (!keepSpectrum) {
                // Without the clean-up the band's output is added as it is
                // scaled: the clean-up would hand it back unchanged, at
                // scale 1, and nothing else reads it.
                for (int i = 0; i < n_; ++i)
                    x[i] += lowpassed[i] * g;
            } else {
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
                        u = fillValleys(b, A, y2, postLevel, nullptr, 1.0f);
                        for (int i = 0; i < n_; ++i)
                            x[i] += u[i] * g;
                    } else {
                        for (int i = 0; i < n_; ++i)
                            x[i] += y2[i];
                    }
                }
            }

            // Back to the analysis window, the final limit's reference with it.
            weigh(x, fromBandWindow);
            if (V)
                weigh(V, fromBandWindow);

            const float inv = 1.0f / static_cast<float>(n_);
            const float bandSum = sums.band[at], clippedSum = sums.clipped[at];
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
