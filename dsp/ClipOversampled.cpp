// Clip laws for 2- and 4-times oversampled signals, where one threshold-window
// value serves two or four consecutive samples, and the low/high magnitude
// sums of the clip loop's pre-pass limit.
#include "dsp/ClipPrimitives.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace clipper {

namespace {

inline __m128 absPs(__m128 v) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

inline __m128 negPs(__m128 v) {
    return _mm_xor_ps(v, _mm_set1_ps(-0.0f));
}

/// 1/v from the hardware estimate refined by one Newton step.
inline __m128 reciprocal(__m128 v) {
    const __m128 r = _mm_rcp_ps(v);
    return _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(v, r)));
}

inline float reciprocal(float v) {
    return _mm_cvtss_f32(reciprocal(_mm_set1_ps(v)));
}

/// Window value of sample n at `shift` (1: 2x, 2: 4x).
inline float windowAt(const float* w, int n, int shift) {
    return w[n >> shift];
}

inline float foldBack(float x, float t, float f) {
    const float y = std::min(std::max(2.0f * t - x, f), x);
    return std::max(std::min(-f, -2.0f * t - y), y);
}

inline __m128 foldBack(__m128 v, __m128 t, __m128 f) {
    const __m128 t2 = _mm_add_ps(t, t);
    const __m128 y = _mm_min_ps(_mm_max_ps(_mm_sub_ps(t2, v), f), v);
    return _mm_max_ps(_mm_min_ps(negPs(f), _mm_sub_ps(negPs(t2), y)), y);
}

/// The soft law on one sample with the quotients q and 1/(1 − q) given by `div`.
template <class Div>
inline void softSample(float& x, float& residue, float t, float up, float down, float k, Div div) {
    const float y0 = std::min(std::max(x, -(t * down)), t * up);
    const float d = x - y0;
    const float q = std::min(std::fabs(d) * div(residue + 1.0f), k);
    const float a = std::fabs(y0);
    const float e = std::min(std::max((div(1.0f - q) - 1.0f) * d, -a), a);
    x = y0 - e;
    residue = std::fabs(d + e);
}

/// softSample on samples first .. end − 1 of a 4N signal, each read as
/// from[i]·scale where `from` is set.
template <class Div>
inline void softSamples(float* x, const float* w, float* residue, int first, int end, float t,
                        float up, float down, float k, const float* from, float scale, Div div) {
    for (int i = first; i < end; ++i) {
        if (from)
            x[i] = from[i] * scale;
        softSample(x[i], residue[i], windowAt(w, i, 2) * t, up, down, k, div);
    }
}

/// The first sample from `first` on at a multiple of four (at most `end`).
inline int wholeFour(int first, int end) {
    return std::min((first + 3) & ~3, std::max(first, end));
}

inline __m128 softVector(__m128 v, __m128 t, __m128 up, __m128 down, __m128 k, float* residue) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 y0 = _mm_min_ps(_mm_max_ps(v, negPs(_mm_mul_ps(t, down))), _mm_mul_ps(t, up));
    const __m128 d = _mm_sub_ps(v, y0);
    const __m128 q =
        _mm_min_ps(_mm_mul_ps(absPs(d), reciprocal(_mm_add_ps(_mm_loadu_ps(residue), one))), k);
    const __m128 a = absPs(y0);
    __m128 e = _mm_mul_ps(_mm_sub_ps(reciprocal(_mm_sub_ps(one, q)), one), d);
    e = _mm_min_ps(_mm_max_ps(e, negPs(a)), a);
    _mm_storeu_ps(residue, absPs(_mm_add_ps(d, e)));
    return _mm_sub_ps(y0, e);
}

inline float magnitude(const float* s, int k) {
    return std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]);
}

} // namespace

// --- 2x ---

void clampOversampled2(int n, float* x, const float* w, float t, float up, float down) {
    for (int i = 0; i < 2 * n; ++i) {
        const float v = windowAt(w, i, 1) * t;
        x[i] = std::min(std::max(x[i], -(v * down)), v * up);
    }
}

void clampOversampled2Sse2(int n, float* x, const float* w, float t, float up, float down) {
    const __m128 s = _mm_set1_ps(t), u = _mm_set1_ps(up), l = _mm_set1_ps(down);
    for (int i = 0; i + 2 <= n; i += 2) {
        // (w[i], w[i], w[i + 1], w[i + 1]) serves samples 2i .. 2i + 3.
        const __m128 wv = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(w + i)));
        const __m128 v = _mm_mul_ps(_mm_unpacklo_ps(wv, wv), s);
        float* p = x + 2 * i;
        _mm_storeu_ps(
            p, _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), negPs(_mm_mul_ps(v, l))), _mm_mul_ps(v, u)));
    }
}

void foldBackClipOversampled2(int n, float* x, const float* w, float t, float b) {
    for (int i = 0; i < 2 * n; ++i) {
        const float v = windowAt(w, i, 1);
        x[i] = foldBack(x[i], v * t, v * b);
    }
}

void foldBackClipOversampled2Sse2(int n, float* x, const float* w, float t, float b) {
    const __m128 s = _mm_set1_ps(t), f = _mm_set1_ps(b);
    for (int i = 0; i + 2 <= n; i += 2) {
        const __m128 wv = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(w + i)));
        const __m128 v = _mm_unpacklo_ps(wv, wv);
        float* p = x + 2 * i;
        _mm_storeu_ps(p, foldBack(_mm_loadu_ps(p), _mm_mul_ps(v, s), _mm_mul_ps(v, f)));
    }
}

// --- 4x ---

void foldBackClipOversampled4(int n, float* x, const float* w, float t, float b) {
    for (int i = 0; i < 4 * n; ++i) {
        const float v = windowAt(w, i, 2);
        x[i] = foldBack(x[i], v * t, v * b);
    }
}

void foldBackClipOversampled4Sse2(int n, float* x, const float* w, float t, float b) {
    const __m128 s = _mm_set1_ps(t), f = _mm_set1_ps(b);
    for (int i = 0; i + 2 <= n; i += 2) {
        for (int j = 0; j < 2; ++j) {
            const __m128 v = _mm_set1_ps(w[i + j]);
            float* p = x + 4 * (i + j);
            _mm_storeu_ps(p, foldBack(_mm_loadu_ps(p), _mm_mul_ps(v, s), _mm_mul_ps(v, f)));
        }
    }
}

void hardClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, const float* from, float scale) {
    for (int i = first; i < end; ++i) {
        const float v = windowAt(w, i, 2) * t;
        const float a = from ? from[i] * scale : x[i];
        const float y = std::min(std::max(a, -(v * down)), v * up);
        residue[i] = std::fabs(a - y);
        x[i] = y;
    }
}

void hardClipResidueOversampled4Sse2(float* x, const float* w, float* residue, int first, int end,
                                     float t, float up, float down, const float* from,
                                     float scale) {
    const __m128 s = _mm_set1_ps(t), u = _mm_set1_ps(up), l = _mm_set1_ps(down);
    const __m128 g = _mm_set1_ps(scale);
    int i = first;
    for (; i < end && (i & 3) != 0; ++i)
        hardClipResidueOversampled4(x, w, residue, i, i + 1, t, up, down, from, scale);
    for (; i + 4 <= end; i += 4) {
        const __m128 v = _mm_mul_ps(_mm_set1_ps(w[i >> 2]), s);
        const __m128 a = from ? _mm_mul_ps(_mm_loadu_ps(from + i), g) : _mm_loadu_ps(x + i);
        const __m128 y = _mm_min_ps(_mm_max_ps(a, negPs(_mm_mul_ps(v, l))), _mm_mul_ps(v, u));
        _mm_storeu_ps(residue + i, absPs(_mm_sub_ps(a, y)));
        _mm_storeu_ps(x + i, y);
    }
    hardClipResidueOversampled4(x, w, residue, i, end, t, up, down, from, scale);
}

void softClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, float k, const float* from,
                                 float scale) {
    const auto estimate = [](float v) { return reciprocal(v); };
    const auto exact = [](float v) { return 1.0f / v; };
    // Up to the last three samples with the refined estimate, as the vector
    // path, those exactly.
    const int estimated = std::max(first, end - 3);
    softSamples(x, w, residue, first, estimated, t, up, down, k, from, scale, estimate);
    softSamples(x, w, residue, estimated, end, t, up, down, k, from, scale, exact);
}

void softClipResidueOversampled4Sse2(float* x, const float* w, float* residue, int first, int end,
                                     float t, float up, float down, float k, const float* from,
                                     float scale) {
    const __m128 s = _mm_set1_ps(t), u = _mm_set1_ps(up), l = _mm_set1_ps(down);
    const __m128 kk = _mm_set1_ps(k), g = _mm_set1_ps(scale);
    const auto estimate = [](float v) { return reciprocal(v); };
    int i = wholeFour(first, end);
    softSamples(x, w, residue, first, i, t, up, down, k, from, scale, estimate);
    for (; i + 4 <= end; i += 4) {
        const __m128 v = _mm_mul_ps(_mm_set1_ps(w[i >> 2]), s);
        const __m128 a = from ? _mm_mul_ps(_mm_loadu_ps(from + i), g) : _mm_loadu_ps(x + i);
        _mm_storeu_ps(x + i, softVector(a, v, u, l, kk, residue + i));
    }
    softClipResidueOversampled4(x, w, residue, i, end, t, up, down, k, from, scale);
}

// --- 4x, eight samples a step ---
// The four-lane steps above on two groups at once: the same instructions on
// the same operands (the 256-bit estimates are the 128-bit ones), so the
// same floats.

namespace {

LUMIVOX_AVX2 inline __m256 absPs8(__m256 v) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
}

LUMIVOX_AVX2 inline __m256 negPs8(__m256 v) {
    return _mm256_xor_ps(v, _mm256_set1_ps(-0.0f));
}

LUMIVOX_AVX2 inline __m256 reciprocal8(__m256 v) {
    const __m256 r = _mm256_rcp_ps(v);
    return _mm256_mul_ps(r, _mm256_sub_ps(_mm256_set1_ps(2.0f), _mm256_mul_ps(v, r)));
}

/// Samples i .. i + 7 as a law reads them: from[i]·scale where `from` is
/// set, else x[i].
LUMIVOX_AVX2 inline __m256 samples8(const float* x, const float* from, __m256 scale, int i) {
    return from ? _mm256_mul_ps(_mm256_loadu_ps(from + i), scale) : _mm256_loadu_ps(x + i);
}

/// a limited to [−v·down, v·up].
LUMIVOX_AVX2 inline __m256 clamp8(__m256 a, __m256 v, __m256 up, __m256 down) {
    return _mm256_min_ps(_mm256_max_ps(a, negPs8(_mm256_mul_ps(v, down))), _mm256_mul_ps(v, up));
}

/// The window values of samples i .. i + 7 (i a multiple of four) times t.
LUMIVOX_AVX2 inline __m256 windowPairTimes(const float* w, int i, __m256 t) {
    const __m256 pair = _mm256_set_m128(_mm_set1_ps(w[(i >> 2) + 1]), _mm_set1_ps(w[i >> 2]));
    return _mm256_mul_ps(pair, t);
}

} // namespace

LUMIVOX_AVX2 void hardClipResidueOversampled4Avx2(float* x, const float* w, float* residue,
                                                  int first, int end, float t, float up,
                                                  float down, const float* from, float scale) {
    int i = first;
    for (; i < end && (i & 3) != 0; ++i)
        hardClipResidueOversampled4(x, w, residue, i, i + 1, t, up, down, from, scale);
    const __m256 s = _mm256_set1_ps(t), u = _mm256_set1_ps(up), l = _mm256_set1_ps(down);
    const __m256 g = _mm256_set1_ps(scale);
    for (; i + 8 <= end; i += 8) {
        const __m256 a = samples8(x, from, g, i);
        const __m256 y = clamp8(a, windowPairTimes(w, i, s), u, l);
        _mm256_storeu_ps(residue + i, absPs8(_mm256_sub_ps(a, y)));
        _mm256_storeu_ps(x + i, y);
    }
    hardClipResidueOversampled4Sse2(x, w, residue, i, end, t, up, down, from, scale);
}

LUMIVOX_AVX2 void softClipResidueOversampled4Avx2(float* x, const float* w, float* residue,
                                                  int first, int end, float t, float up,
                                                  float down, float k, const float* from,
                                                  float scale) {
    const auto estimate = [](float v) { return reciprocal(v); };
    int i = wholeFour(first, end);
    softSamples(x, w, residue, first, i, t, up, down, k, from, scale, estimate);
    const __m256 s = _mm256_set1_ps(t), u = _mm256_set1_ps(up), l = _mm256_set1_ps(down);
    const __m256 kk = _mm256_set1_ps(k), one = _mm256_set1_ps(1.0f);
    const __m256 g = _mm256_set1_ps(scale);
    for (; i + 8 <= end; i += 8) {
        const __m256 v = samples8(x, from, g, i);
        const __m256 y0 = clamp8(v, windowPairTimes(w, i, s), u, l);
        const __m256 d = _mm256_sub_ps(v, y0);
        const __m256 q = _mm256_min_ps(
            _mm256_mul_ps(absPs8(d), reciprocal8(_mm256_add_ps(_mm256_loadu_ps(residue + i), one))),
            kk);
        const __m256 a = absPs8(y0);
        __m256 e = _mm256_mul_ps(_mm256_sub_ps(reciprocal8(_mm256_sub_ps(one, q)), one), d);
        e = _mm256_min_ps(_mm256_max_ps(e, negPs8(a)), a);
        _mm256_storeu_ps(residue + i, absPs8(_mm256_add_ps(d, e)));
        _mm256_storeu_ps(x + i, _mm256_sub_ps(y0, e));
    }
    softClipResidueOversampled4Sse2(x, w, residue, i, end, t, up, down, k, from, scale);
}

// --- magnitude sums ---

void sumLowHighMagnitudes(int lowEnd, int highStart, int binCount, const float* s, float& lowSum,
                          float& highSum) {
    for (int k = 0; k < lowEnd; ++k)
        lowSum += magnitude(s, k);
    for (int k = std::max(highStart, 0); k < binCount; ++k)
        highSum += magnitude(s, k);
}

void sumLowHighMagnitudesSse2(int lowEnd, int highStart, int binCount, const float* s,
                              float& lowSum, float& highSum) {
    auto pairSum = [s](int from, int to) {
        __m128 acc = _mm_setzero_ps();
        for (int k = from; k + 2 <= to; k += 2) {
            const __m128 v = _mm_loadu_ps(s + 2 * k);
            const __m128 sq = _mm_mul_ps(v, v);
            const __m128 p = _mm_add_ps(sq, _mm_shuffle_ps(sq, sq, _MM_SHUFFLE(2, 3, 0, 1)));
            // sqrt(p) as p·rsqrt(p); a zero bin gives 0 (masked).
            const __m128 m =
                _mm_and_ps(_mm_mul_ps(p, _mm_rsqrt_ps(p)), _mm_cmpgt_ps(p, _mm_setzero_ps()));
            acc = _mm_add_ps(acc, m);
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, acc);
        return 0.5f * ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
    };
    lowSum += pairSum(0, (lowEnd + 1) & ~1);
    highSum += pairSum(std::max(highStart, 0) & ~1, binCount & ~1);
}

namespace chosen {

void clampOversampled2(int n, float* x, const float* w, float t, float up, float down) {
    int done = 0;
    if (vectorPaths()) {
        done = n & ~1;
        clampOversampled2Sse2(done, x, w, t, up, down);
    }
    clipper::clampOversampled2(n - done, x + 2 * done, w + done, t, up, down);
}

void foldBackClipOversampled2(int n, float* x, const float* w, float t, float b) {
    int done = 0;
    if (vectorPaths()) {
        done = n & ~1;
        foldBackClipOversampled2Sse2(done, x, w, t, b);
    }
    clipper::foldBackClipOversampled2(n - done, x + 2 * done, w + done, t, b);
}

void foldBackClipOversampled4(int n, float* x, const float* w, float t, float b) {
    int done = 0;
    if (vectorPaths()) {
        done = n & ~1;
        foldBackClipOversampled4Sse2(done, x, w, t, b);
    }
    clipper::foldBackClipOversampled4(n - done, x + 4 * done, w + done, t, b);
}

void hardClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, const float* from, float scale) {
    if (avx2Paths())
        hardClipResidueOversampled4Avx2(x, w, residue, first, end, t, up, down, from, scale);
    else if (vectorPaths())
        hardClipResidueOversampled4Sse2(x, w, residue, first, end, t, up, down, from, scale);
    else
        clipper::hardClipResidueOversampled4(x, w, residue, first, end, t, up, down, from, scale);
}

void softClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, float k, const float* from,
                                 float scale) {
    if (avx2Paths())
        softClipResidueOversampled4Avx2(x, w, residue, first, end, t, up, down, k, from, scale);
    else if (vectorPaths())
        softClipResidueOversampled4Sse2(x, w, residue, first, end, t, up, down, k, from, scale);
    else
        clipper::softClipResidueOversampled4(x, w, residue, first, end, t, up, down, k, from,
                                             scale);
}

void sumLowHighMagnitudes(int lowEnd, int highStart, int binCount, const float* s, float& lowSum,
                          float& highSum) {
    if (vectorPaths())
        sumLowHighMagnitudesSse2(lowEnd, highStart, binCount, s, lowSum, highSum);
    else
        clipper::sumLowHighMagnitudes(lowEnd, highStart, binCount, s, lowSum, highSum);
}

} // namespace chosen

} // namespace clipper
