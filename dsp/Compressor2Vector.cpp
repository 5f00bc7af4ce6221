#include "dsp/Compressor2Vector.h"

#include "dsp/LaneOps.h"
#include "dsp/VectorPaths.h"
#include "platform/Lanes.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#define LANES_LOOPS_HEADER "dsp/Compressor2VectorLoops.h"
#include "dsp/LaneLoops.h"

namespace compressor2 {

void encodeMidSideScalar(float* left, float* right, int frames, float sideFactor) {
    base::encodeMidSide<Lanes1>(0, frames, left, right, sideFactor);
}

void encodeMidSide(float* left, float* right, int frames, float sideFactor) {
    acrossWidths(frames, wide::encodeMidSide<Lanes8>, base::encodeMidSide<Lanes4>,
                 base::encodeMidSide<Lanes1>, left, right, sideFactor);
}

void mixSideDetectorScalar(float* side, const float* mid, int count, float mix, float sideFactor) {
    base::mixSideDetector<Lanes1>(0, count, side, mid, mix, sideFactor);
}

void mixSideDetector(float* side, const float* mid, int count, float mix, float sideFactor) {
    acrossWidths(count, wide::mixSideDetector<Lanes8>, base::mixSideDetector<Lanes4>,
                 base::mixSideDetector<Lanes1>, side, mid, mix, sideFactor);
}

void decodeMidSideScalar(float* mid, float* side, int frames, float f) {
    base::decodeMidSide<Lanes1>(0, frames, mid, side, f);
}

void decodeMidSide(float* mid, float* side, int frames, float f) {
    acrossWidths(frames, wide::decodeMidSide<Lanes8>, base::decodeMidSide<Lanes4>,
                 base::decodeMidSide<Lanes1>, mid, side, f);
}

} // namespace compressor2

namespace compressor2 {

void rampLimitPlain(const RampLimit& r) {
    const int R = std::max(r.rampLength, 1);
    const int last = r.rampFloats - 4;
    const int N = r.frames;
    float f = 1.0f;
    int p = R;
    for (int g0 = (N & ~3) - 4; g0 >= 0; g0 -= 4) {
        float m = 0.0f;
        for (int j = 0; j < 4; ++j) {
            m = std::max(m, std::fabs(r.signal[g0 + j] * r.window[g0 + j]));
        }
        const int pp = std::min(p, last);
        if (((1.0f - f) * r.rampDown[pp] + f) * m > r.limit) {
            f = r.limit / m;
            for (int j = 0; j < 4; ++j) {
                r.gain[g0 + j] = f;
            }
            p = 0;
        } else {
            for (int j = 0; j < 4; ++j) {
                r.gain[g0 + j] = (1.0f - f) * r.rampDown[pp + j] + f;
            }
            p += 4;
        }
    }
    f = 1.0f;
    p = R;
    for (int g0 = 0; g0 + 4 <= N; g0 += 4) {
        const int pp = std::min(p, last);
        float gain[4], m = 0.0f;
        for (int j = 0; j < 4; ++j) {
            gain[j] = (1.0f - f) * r.rampUp[pp + j] + f;
            m = std::max(m, std::fabs(r.signal[g0 + j] * r.window[g0 + j]));
        }
        if (gain[3] * m > r.limit) {
            f = r.limit / m;
            p = 0;
        } else {
            p += 4;
        }
        for (int j = 0; j < 4; ++j) {
            const float v = std::min(gain[j], r.gain[g0 + j]);
            r.gain[g0 + j] = v;
            r.samples[g0 + j] *= v;
        }
    }
}

namespace {

// The ramp limiter keeps its own SSE2 form: each group of four decides on its
// own peak, a horizontal reduction across the vector, and the next group's
// ramp position depends on that decision, so it has one width only and no
// loop body that a wider lane type could run.

/// The group's largest windowed magnitude. A NaN lane counts as 0, as in the
/// plain form's running maximum that starts at 0.
inline float groupPeak(const float* signal, const float* window) {
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 a = _mm_and_ps(_mm_mul_ps(_mm_loadu_ps(signal), _mm_loadu_ps(window)), absMask);
    a = _mm_max_ps(a, _mm_setzero_ps());
    a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 3, 2)));
    a = _mm_max_ps(a, _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(a);
}

} // namespace

void rampLimitSse2(const RampLimit& r) {
    const int R = std::max(r.rampLength, 1);
    const int last = r.rampFloats - 4;
    const int N = r.frames;
    float f = 1.0f;
    int p = R;
    for (int g0 = (N & ~3) - 4; g0 >= 0; g0 -= 4) {
        const float m = groupPeak(r.signal + g0, r.window + g0);
        const int pp = std::min(p, last);
        const __m128 vf = _mm_set1_ps(f);
        const __m128 gains = _mm_add_ps(
            _mm_mul_ps(_mm_set1_ps(1.0f - f), _mm_loadu_ps(r.rampDown + pp)), vf);
        if (_mm_cvtss_f32(gains) * m > r.limit) {
            f = r.limit / m;
            _mm_storeu_ps(r.gain + g0, _mm_set1_ps(f));
            p = 0;
        } else {
            _mm_storeu_ps(r.gain + g0, gains);
            p += 4;
        }
    }
    f = 1.0f;
    p = R;
    for (int g0 = 0; g0 + 4 <= N; g0 += 4) {
        const int pp = std::min(p, last);
        const __m128 gains = _mm_add_ps(
            _mm_mul_ps(_mm_set1_ps(1.0f - f), _mm_loadu_ps(r.rampUp + pp)), _mm_set1_ps(f));
        const float m = groupPeak(r.signal + g0, r.window + g0);
        const float lastLane = _mm_cvtss_f32(_mm_shuffle_ps(gains, gains, _MM_SHUFFLE(3, 3, 3, 3)));
        if (lastLane * m > r.limit) {
            f = r.limit / m;
            p = 0;
        } else {
            p += 4;
        }
        // min(lane, backward) with the plain form's choice when they compare equal.
        const __m128 v = _mm_min_ps(_mm_loadu_ps(r.gain + g0), gains);
        _mm_storeu_ps(r.gain + g0, v);
        _mm_storeu_ps(r.samples + g0, _mm_mul_ps(_mm_loadu_ps(r.samples + g0), v));
    }
}

void rampLimit(const RampLimit& r) {
    if (vectorPaths()) {
        rampLimitSse2(r);
    } else {
        rampLimitPlain(r);
    }
}

} // namespace compressor2

namespace compressor2 {

void linkPairScalar(float* g0, float* g1, int count, float link, float option) {
    base::linkPair<Lanes1>(0, count, g0, g1, link, option);
}

// The law's five divisions a position, and the compensation's two, are what
// the loop waits on, and a 256-bit division costs what a 128-bit one does here.
void linkPair(float* g0, float* g1, int count, float link, float option) {
    acrossWidths(count, wide::linkPair<Lanes8>, base::linkPair<Lanes4>, base::linkPair<Lanes1>,
                 g0, g1, link, option);
}

void limitPairScalar(float* g0, float* g1, int count, float t, float option) {
    base::limitPair<Lanes1>(0, count, g0, g1, t, option);
}

void limitPair(float* g0, float* g1, int count, float t, float option) {
    acrossWidths(count, wide::limitPair<Lanes8>, base::limitPair<Lanes4>, base::limitPair<Lanes1>,
                 g0, g1, t, option);
}

} // namespace compressor2

namespace compressor2 {

namespace {

inline float normOf(float sum) { return sum != 0.0f ? 1.0f / sum : 0.0f; }

} // namespace

void lookaheadNormsScalar(const float* window, int h, const float* weights, int n, int from,
                          int to, float* norm) {
    for (int i = from; i < to; ++i) {
        float sum = 0.0f;
        for (int k = std::max(-h, -i); k <= h && i + k < n; ++k) {
            sum += window[k + h] * weights[i + k];
        }
        norm[i] = normOf(sum);
    }
}

int lookaheadNormsSse2(const float* window, int h, const float* weights, int n, int from,
                       float* norm) {
    return base::lookaheadNorms<Lanes4>(std::max(from, h), n, window, h, weights, norm);
}

void lookaheadNorms(const float* window, int h, const float* weights, int n, float* norm) {
    if (n <= 0 || h < 0) {
        return;
    }
    if (!vectorPaths() || 2 * h + 4 > n) {
        lookaheadNormsScalar(window, h, weights, n, 0, n, norm);
        return;
    }
    // The ends, where the window reaches past the block, take the plain form's
    // clamped sums.
    lookaheadNormsScalar(window, h, weights, n, 0, h, norm);
    int done = h;
    if (avx2Paths()) {
        done = wide::lookaheadNorms<Lanes8>(done, n, window, h, weights, norm);
    }
    done = base::lookaheadNorms<Lanes4>(done, n, window, h, weights, norm);
    lookaheadNormsScalar(window, h, weights, n, done, n, norm);
}

} // namespace compressor2

namespace compressor2 {

void extraSlotCapsScalar(const float* b, const float* g, int count, float floor, float ratio,
                         float* cap) {
    base::extraSlotCaps<Lanes1>(0, count, b, g, floor, ratio, cap);
}

void extraSlotCaps(const float* b, const float* g, int count, float floor, float ratio,
                   float* cap) {
    acrossWidths(count, wide::extraSlotCaps<Lanes8>, base::extraSlotCaps<Lanes4>,
                 base::extraSlotCaps<Lanes1>, b, g, floor, ratio, cap);
}

} // namespace compressor2

namespace compressor2 {

void extraSlotsScalar(ExtraSlotRun& run, int length) {
    float* g0 = run.gains;
    float* gA = run.gainA;
    const float* gB = run.gainB;
    float a = run.stateA, b = run.stateB;
    const float o = run.option, r = run.rate, th = run.threshold;
    // Only the two states run from sample to sample. The cap each sample
    // puts on them and, without the owner's drive, the ratio written back
    // depend on no state, so they are formed in runs apart from the states'
    // loop, where their divisions need not wait on one another.
    constexpr int kRun = 64;
    float caps[kRun];
    for (int i0 = 0; i0 < length; i0 += kRun) {
        const int m = std::min(kRun, length - i0);
        extraSlotCaps(gB + i0, g0 + i0, m, run.floor, run.ratio, caps);
        for (int j = 0; j < m; ++j) {
            const int i = i0 + j;
            const float P = gA[i] * th, Q = gB[i] * th;
            if (P >= g0[i]) {
                a = std::min(a + r, 1.0f);
            }
            if (Q >= g0[i]) {
                b = std::min(b + r, 1.0f);
            }
            const float u = caps[j];
            a = std::min(a, u);
            b = std::min(b, u);
            const float X = (1.0f - o) * Q + o * P;
            const float w = o * a + (1.0f - o) * b;
            const float G = std::min((1.0f - w) * X + w * g0[i], g0[i]);
            // Without the owner's drive the slot keeps the ratio to the
            // main gain, formed below.
            (run.ownerDrive ? g0 : gA)[i] = G;
            if (i == run.hop) {
                run.heldA = a;
                run.heldB = b;
                run.held = true;
            }
        }
        if (!run.ownerDrive) {
            for (int i = i0; i < i0 + m; ++i) {
                gA[i] = gA[i] / g0[i];
            }
        }
    }
    run.stateA = a;
    run.stateB = b;
}

namespace {

// The vector form works through the positions in runs. Per run and channel
// a pass a vector of positions at a time forms what each state's step reads
// (the mask of a rise and the bound: the cap, or the smaller of 1 and the
// cap after a rise, since min(min(s + r, 1), cap) is min(s + r, min(1, cap))
// for every float, NaN and zeros of both signs included); the states then
// step through the run as the lanes of a few vectors, two lanes per
// channel, which is all that runs from position to position; and a last pass
// a vector of positions at a time mixes the gains from the states. The
// vectors step side by side, so the ten runs of a five-band multiband's two
// channels share one pass: three AVX2 vectors, or five SSE2 ones.
constexpr int kExtraRun = 64;
constexpr int kExtraLanes = 20;
/// A row's floats: the lanes rounded up to whole AVX2 vectors.
constexpr int kExtraRow = 24;
using ExtraLanes = float[kExtraRun][kExtraRow];

/// The rise masks and bounds of run `j`'s two states (lanes 2j and 2j + 1)
/// at the `m` positions from `from`.
void extraSlotSteps(const ExtraSlotRun& run, int j, int from, int m, ExtraLanes& rise,
                    ExtraLanes& bound) {
    acrossWidths(m, wide::extraSlotSteps<Lanes8>, base::extraSlotSteps<Lanes4>,
                 base::extraSlotSteps<Lanes1>, run.gains + from, run.gainA + from,
                 run.gainB + from, run.floor, run.ratio, run.threshold, &rise[0][0], &bound[0][0],
                 kExtraRow, 2 * j);
}

/// Run `j`'s mixed gains at the `m` positions from `from`.
void extraSlotMix(ExtraSlotRun& run, int j, int from, int m, const ExtraLanes& states) {
    const int c = 2 * j;
    acrossWidths(m, wide::extraSlotMix<Lanes8>, base::extraSlotMix<Lanes4>,
                 base::extraSlotMix<Lanes1>, run.gains + from, run.gainA + from,
                 run.gainB + from, run.option, run.threshold, run.ownerDrive, &states[0][0],
                 kExtraRow, c);
    const int hop = run.hop - from;
    if (hop >= 0 && hop < m) {
        run.heldA = states[hop][c];
        run.heldB = states[hop][c + 1];
        run.held = true;
    }
}

/// The states' steps over `m` positions in `vectors` vectors of L lanes.
template <class L>
void stepStates(const ExtraLanes& rise, const ExtraLanes& bound, ExtraLanes& states, int m,
                float* carried, const float* rates, int vectors) {
    const float* r = &rise[0][0];
    const float* b = &bound[0][0];
    float* s = &states[0][0];
    switch (vectors) {
    case 1: base::extraSlotStates<L, 1>(r, b, s, kExtraRow, m, carried, rates); break;
    case 2: base::extraSlotStates<L, 2>(r, b, s, kExtraRow, m, carried, rates); break;
    case 3: base::extraSlotStates<L, 3>(r, b, s, kExtraRow, m, carried, rates); break;
    case 4: base::extraSlotStates<L, 4>(r, b, s, kExtraRow, m, carried, rates); break;
    default: base::extraSlotStates<L, 5>(r, b, s, kExtraRow, m, carried, rates); break;
    }
}

void stepStatesAvx2(const ExtraLanes& rise, const ExtraLanes& bound, ExtraLanes& states, int m,
                    float* carried, const float* rates, int vectors) {
    const float* r = &rise[0][0];
    const float* b = &bound[0][0];
    float* s = &states[0][0];
    switch (vectors) {
    case 1: wide::extraSlotStates<Lanes8, 1>(r, b, s, kExtraRow, m, carried, rates); break;
    case 2: wide::extraSlotStates<Lanes8, 2>(r, b, s, kExtraRow, m, carried, rates); break;
    default: wide::extraSlotStates<Lanes8, 3>(r, b, s, kExtraRow, m, carried, rates); break;
    }
}

} // namespace

void extraSlotsVector(ExtraSlotRun* runs, int count, int length) {
    count = std::clamp(count, 0, kExtraLanes / 2);
    if (count == 0 || length <= 0) {
        return;
    }
    const bool avx2 = avx2Paths();
    const int width = avx2 ? Lanes8::kLanes : Lanes4::kLanes;
    const int vectors = (2 * count + width - 1) / width;
    const int used = 2 * count, padded = width * vectors;
    // The three tables a row apart beyond their size, so that no row of one
    // lies a whole number of 4 KiB pages from the same row of another (the
    // processor would take a load of one for a store to the other).
    struct Tables {
        ExtraLanes rise;
        float gapA[kExtraRow];
        ExtraLanes bound;
        float gapB[kExtraRow];
        ExtraLanes states;
    };
    alignas(32) Tables tables;
    ExtraLanes& rise = tables.rise;
    ExtraLanes& bound = tables.bound;
    ExtraLanes& states = tables.states;
    alignas(32) float carried[kExtraRow] = {}, rates[kExtraRow] = {};
    for (int j = 0; j < count; ++j) {
        carried[2 * j] = runs[j].stateA;
        carried[2 * j + 1] = runs[j].stateB;
        rates[2 * j] = rates[2 * j + 1] = runs[j].rate;
    }
    // The lanes past the last channel step on zeros (no run writes them).
    // They all lie in the last vector, which is zeroed whole, a vector's
    // stores a row where a store per lane took a call per row: its lanes of
    // channels are written by every run before the states' step reads them.
    if (used < padded) {
        const auto zeroLastVector = [&](auto lanes) {
            constexpr int w = decltype(lanes)::value;
            for (int i = 0; i < kExtraRun; ++i) {
                std::fill_n(&rise[i][padded - w], w, 0.0f);
                std::fill_n(&bound[i][padded - w], w, 0.0f);
            }
        };
        if (avx2) {
            zeroLastVector(std::integral_constant<int, Lanes8::kLanes>{});
        } else {
            zeroLastVector(std::integral_constant<int, Lanes4::kLanes>{});
        }
    }
    for (int from = 0; from < length; from += kExtraRun) {
        const int m = std::min(kExtraRun, length - from);
        for (int j = 0; j < count; ++j) {
            extraSlotSteps(runs[j], j, from, m, rise, bound);
        }
        if (avx2) {
            stepStatesAvx2(rise, bound, states, m, carried, rates, vectors);
        } else {
            stepStates<Lanes4>(rise, bound, states, m, carried, rates, vectors);
        }
        for (int j = 0; j < count; ++j) {
            extraSlotMix(runs[j], j, from, m, states);
        }
    }
    for (int j = 0; j < count; ++j) {
        runs[j].stateA = carried[2 * j];
        runs[j].stateB = carried[2 * j + 1];
    }
}

void extraSlots(ExtraSlotRun* runs, int count, int length) {
    if (!vectorPaths()) {
        for (int j = 0; j < count; ++j) {
            extraSlotsScalar(runs[j], length);
        }
        return;
    }
    for (int first = 0; first < count; first += kExtraLanes / 2) {
        extraSlotsVector(runs + first, std::min(kExtraLanes / 2, count - first), length);
    }
}

} // namespace compressor2

namespace compressor2 {

void movingAverage(const float* in, float* out, int n, int w) {
    double sum = 0.0;
    for (int i = 0; i < w; ++i) {
        sum += in[i];
    }
    for (int i = 0; i < n; ++i) {
        if (i + w < n) {
            sum += in[i + w];
        }
        if (i - w - 1 >= 0) {
            sum -= in[i - w - 1];
        }
        const int lo = std::max(0, i - w), hi = std::min(n - 1, i + w);
        out[i] = static_cast<float>(sum / static_cast<double>(hi - lo + 1));
    }
}

namespace {

// The moving averages keep their own SSE2 and AVX2 forms: their lanes are
// curves, not positions (each curve's sum in doubles, as the plain form's),
// in pairs with SSE2 and twelve to three vectors with AVX2, where the double
// lanes of platform/Lanes.h come four and eight to a group: ten curves would
// take four 256-bit divisions a position in place of three.

/// The sums of up to ten curves (V pairs; a pair whose second curve is
/// missing carries its first twice and writes it once).
template <int V>
void movingAveragePairs(const float* const* in, float* const* out, int count, int n, int w) {
    const float* a[V];
    const float* b[V];
    float* oa[V];
    float* ob[V];
    for (int v = 0; v < V; ++v) {
        a[v] = in[2 * v];
        b[v] = 2 * v + 1 < count ? in[2 * v + 1] : in[2 * v];
        oa[v] = out[2 * v];
        ob[v] = 2 * v + 1 < count ? out[2 * v + 1] : nullptr;
    }
    auto pair = [](const float* x, const float* y, int i) {
        return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(x + i), _mm_load_ss(y + i)));
    };
    __m128d s[V];
    for (int v = 0; v < V; ++v) {
        s[v] = _mm_setzero_pd();
    }
    for (int i = 0; i < w; ++i) {
        for (int v = 0; v < V; ++v) {
            s[v] = _mm_add_pd(s[v], pair(a[v], b[v], i));
        }
    }
    for (int i = 0; i < n; ++i) {
        const bool adds = i + w < n, takes = i - w - 1 >= 0;
        const int lo = std::max(0, i - w), hi = std::min(n - 1, i + w);
        const __m128d count2 = _mm_set1_pd(static_cast<double>(hi - lo + 1));
        for (int v = 0; v < V; ++v) {
            if (adds) {
                s[v] = _mm_add_pd(s[v], pair(a[v], b[v], i + w));
            }
            if (takes) {
                s[v] = _mm_sub_pd(s[v], pair(a[v], b[v], i - w - 1));
            }
            const __m128 mean = _mm_cvtpd_ps(_mm_div_pd(s[v], count2));
            _mm_store_ss(oa[v] + i, mean);
            if (ob[v]) {
                _mm_store_ss(ob[v] + i, _mm_shuffle_ps(mean, mean, _MM_SHUFFLE(1, 1, 1, 1)));
            }
        }
    }
}

/// s + x with s as the first operand, which is the one whose NaN an
/// addition of two NaNs keeps: the compiler may otherwise swap the operands
/// of an addition, which changes no number but can change which NaN comes
/// out.
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256d addAfter(__m256d s, __m256d x) {
    __m256d r;
    asm("vaddpd %2, %1, %0" : "=x"(r) : "x"(s), "x"(x));
    return r;
}

/// Position i of a group of four curves as the lanes of a double vector.
[[gnu::always_inline]] LUMIVOX_AVX2 inline __m256d quadAt(const float* const* p, int i) {
    return _mm256_cvtps_pd(_mm_set_ps(p[3][i], p[2][i], p[1][i], p[0][i]));
}

/// One position of movingAverageQuads.
template <int V>
[[gnu::always_inline]] LUMIVOX_AVX2 inline void quadPosition(__m256d* s, const float* const (*p)[4],
                                                             float* const (*q)[4], int i, int n,
                                                             int w) {
    const bool adds = i + w < n, takes = i - w - 1 >= 0;
    const int lo = std::max(0, i - w), hi = std::min(n - 1, i + w);
    const __m256d count4 = _mm256_set1_pd(static_cast<double>(hi - lo + 1));
    for (int v = 0; v < V; ++v) {
        if (adds) {
            s[v] = addAfter(s[v], quadAt(p[v], i + w));
        }
        if (takes) {
            s[v] = _mm256_sub_pd(s[v], quadAt(p[v], i - w - 1));
        }
        alignas(16) float mean[4];
        _mm_store_ps(mean, _mm256_cvtpd_ps(_mm256_div_pd(s[v], count4)));
        q[v][0][i] = mean[0];
        for (int l = 1; l < 4; ++l) {
            if (q[v][l]) {
                q[v][l][i] = mean[l];
            }
        }
    }
}

/// The sums of up to twelve curves, four to a 256-bit vector of doubles
/// (only where avx2Paths() holds). A group short of four carries its first
/// curve in the missing lanes and writes none of them. Each lane is one
/// curve's sum, added and divided in the scalar form's order. Where a
/// position both adds and takes off, four positions at a time are read and
/// written as rows of four floats per curve, turned to and from lanes per
/// position.
template <int V>
LUMIVOX_AVX2 void movingAverageQuads(const float* const* in, float* const* out, int count, int n,
                                     int w) {
    const float* p[V][4];
    float* q[V][4];
    for (int v = 0; v < V; ++v) {
        for (int l = 0; l < 4; ++l) {
            const int c = 4 * v + l;
            p[v][l] = c < count ? in[c] : in[4 * v];
            q[v][l] = c < count ? out[c] : nullptr;
        }
    }
    __m256d s[V];
    for (int v = 0; v < V; ++v) {
        s[v] = _mm256_setzero_pd();
    }
    for (int i = 0; i < w; ++i) {
        for (int v = 0; v < V; ++v) {
            s[v] = addAfter(s[v], quadAt(p[v], i));
        }
    }
    // Positions below `takes` take nothing off; from `adds` on they add nothing.
    const int takes = std::min(n, w + 1), adds = n - w;
    int i = 0;
    for (; i < takes; ++i) {
        quadPosition<V>(s, p, q, i, n, w);
    }
    const __m256d full = _mm256_set1_pd(static_cast<double>(2 * w + 1));
    for (; i + 4 <= adds; i += 4) {
        for (int v = 0; v < V; ++v) {
            __m128 x0 = _mm_loadu_ps(p[v][0] + i + w), x1 = _mm_loadu_ps(p[v][1] + i + w);
            __m128 x2 = _mm_loadu_ps(p[v][2] + i + w), x3 = _mm_loadu_ps(p[v][3] + i + w);
            __m128 y0 = _mm_loadu_ps(p[v][0] + i - w - 1), y1 = _mm_loadu_ps(p[v][1] + i - w - 1);
            __m128 y2 = _mm_loadu_ps(p[v][2] + i - w - 1), y3 = _mm_loadu_ps(p[v][3] + i - w - 1);
            _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
            _MM_TRANSPOSE4_PS(y0, y1, y2, y3);
            const __m128 x[4] = {x0, x1, x2, x3}, y[4] = {y0, y1, y2, y3};
            __m128 m[4];
            for (int k = 0; k < 4; ++k) {
                s[v] = addAfter(s[v], _mm256_cvtps_pd(x[k]));
                s[v] = _mm256_sub_pd(s[v], _mm256_cvtps_pd(y[k]));
                m[k] = _mm256_cvtpd_ps(_mm256_div_pd(s[v], full));
            }
            _MM_TRANSPOSE4_PS(m[0], m[1], m[2], m[3]);
            for (int l = 0; l < 4; ++l) {
                if (q[v][l]) {
                    _mm_storeu_ps(q[v][l] + i, m[l]);
                }
            }
        }
    }
    for (; i < n; ++i) {
        quadPosition<V>(s, p, q, i, n, w);
    }
}

} // namespace

void movingAveragesSse2(const float* const* in, float* const* out, int count, int n, int w) {
    if (avx2Paths()) {
        // Twelve curves at a time in three vectors: a 256-bit division
        // costs what a 128-bit one does, so ten curves take three divisions
        // a position where pairs took five.
        for (int first = 0; first < count; first += 12) {
            const int m = std::min(12, count - first);
            switch ((m + 3) / 4) {
            case 1: movingAverageQuads<1>(in + first, out + first, m, n, w); break;
            case 2: movingAverageQuads<2>(in + first, out + first, m, n, w); break;
            default: movingAverageQuads<3>(in + first, out + first, m, n, w); break;
            }
        }
        return;
    }
    // Ten curves at a time: the ten curves of a five-band multiband's two
    // channels share one pass, where a pass of eight and one of two took
    // the second's whole chain from position to position for one pair.
    for (int first = 0; first < count; first += 10) {
        const int m = std::min(10, count - first);
        switch ((m + 1) / 2) {
        case 1: movingAveragePairs<1>(in + first, out + first, m, n, w); break;
        case 2: movingAveragePairs<2>(in + first, out + first, m, n, w); break;
        case 3: movingAveragePairs<3>(in + first, out + first, m, n, w); break;
        case 4: movingAveragePairs<4>(in + first, out + first, m, n, w); break;
        default: movingAveragePairs<5>(in + first, out + first, m, n, w); break;
        }
    }
}

void movingAverages(const float* const* in, float* const* out, int count, int n, int w) {
    if (vectorPaths()) {
        movingAveragesSse2(in, out, count, n, w);
        return;
    }
    for (int j = 0; j < count; ++j) {
        movingAverage(in[j], out[j], n, w);
    }
}

} // namespace compressor2

namespace compressor2 {

namespace {

/// Lane j's sums from position `k` on: the paired steps up to `both`, then
/// each half's own tail.
void measuredSumsFrom(const MeasuredSums& m, int j, int k, float& s1, float& s2) {
    const float* c = m.control[j];
    const float* d = m.detector[j];
    const int both = std::min(m.split - m.from, m.to - m.split);
    k = base::measuredPairs<Lanes1>(k, both, m.control + j, m.detector + j, m.from, m.split, s1,
                                    s2);
    for (int i = m.from + std::max(both, 0); i < m.split; ++i) {
        const float v = c[i] * d[i];
        s1 += v * v;
    }
    for (int i = m.split + std::max(both, 0); i < m.to; ++i) {
        const float v = c[i] * d[i];
        s2 += v * v;
    }
}

/// The paired steps of eight lanes eight positions at a time (only where
/// avx2Paths() holds); returns how many steps it took.
LUMIVOX_AVX2 int measuredSumsAvx2(const MeasuredSums& m, float* first, float* second) {
    const int both = std::min(m.split - m.from, m.to - m.split);
    Lanes8::V s1 = Lanes8::zero(), s2 = Lanes8::zero();
    const int done =
        wide::measuredPairs<Lanes8>(0, both, m.control, m.detector, m.from, m.split, s1, s2);
    Lanes8::store(first, s1);
    Lanes8::store(second, s2);
    return done;
}

} // namespace

void measuredSums(const MeasuredSums& m, int count, float* first, float* second) {
    int j = 0;
    if (avx2Paths()) {
        // Eight lanes at a time, and fewer from two on as eight, the last
        // lane repeated into the lanes left over (their sums are dropped):
        // a lane alone adds one square after the other, so the eight side
        // by side take about the time of one. A single lane stays alone.
        for (; count - j >= 2; j += 8) {
            const int lanes = std::min(8, count - j);
            const float* control[8];
            const float* detector[8];
            for (int l = 0; l < 8; ++l) {
                const int from = j + std::min(l, lanes - 1);
                control[l] = m.control[from];
                detector[l] = m.detector[from];
            }
            MeasuredSums eight = m;
            eight.control = control;
            eight.detector = detector;
            float s1[8], s2[8];
            const int done = measuredSumsAvx2(eight, s1, s2);
            for (int l = 0; l < lanes; ++l) {
                first[j + l] = s1[l];
                second[j + l] = s2[l];
                measuredSumsFrom(m, j + l, done, first[j + l], second[j + l]);
            }
        }
    }
    for (; j < count; ++j) {
        first[j] = second[j] = 0.0f;
        measuredSumsFrom(m, j, 0, first[j], second[j]);
    }
}

} // namespace compressor2

namespace compressor2 {

namespace {

/// The head, then the tail, each by `pass`.
template <class Pass> void analysisParts(const AnalysisWindowing& a, int frames, Pass pass) {
    const int head = std::clamp(a.head, 0, std::max(frames, 0));
    pass(0, head, true);
    pass(head, frames, false);
}

} // namespace

void analysisWindowingScalar(const AnalysisWindowing& a, int frames) {
    analysisParts(a, frames, [&a](int from, int to, bool head) {
        base::analysisWindowing<Lanes1>(from, to, &a, head);
    });
}

void analysisWindowing(const AnalysisWindowing& a, int frames) {
    analysisParts(a, frames, [&a](int from, int to, bool head) {
        acrossWidthsFrom(from, to, wide::analysisWindowing<Lanes8>,
                         base::analysisWindowing<Lanes4>, base::analysisWindowing<Lanes1>, &a,
                         head);
    });
}

void applyGains(float* x, const float* g, int count, float f) {
    acrossWidths(count, wide::applyGains<Lanes8>, base::applyGains<Lanes4>,
                 base::applyGains<Lanes1>, x, g, f);
}

} // namespace compressor2
