// The clipper engine's ceiling builder (the per-bin magnitude a clipped
// frame may keep, for the whole frame and its sub-frames) and the
// noise-floor lift of a ceiling.
#include "dsp/Clip1Ch.h"

#include "dsp/ClipPrimitives.h"
#include "dsp/FrameHelpers.h"
#include "dsp/VectorPaths.h"
#include "dsp/WindowMakers.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

float sqrtOrZero(float v) {
    return v > 0.0f ? std::sqrt(v) : 0.0f;
}

/// Odd-harmonic allowance weights, offsets −n .. n.
constexpr float kThird[7] = {1.0f / 12, 1.0f / 6, 1.0f / 3, 1.0f / 3,
                             1.0f / 3,  1.0f / 6, 1.0f / 12};
constexpr float kFifth[11] = {1 / 60.f,  3 / 60.f, 7 / 60.f, 9 / 60.f, 10 / 60.f, 10 / 60.f,
                              10 / 60.f, 9 / 60.f, 7 / 60.f, 3 / 60.f, 1 / 60.f};
constexpr float kSeventh[15] = {1 / 90.f,  2 / 90.f,  4 / 90.f,  6 / 90.f,  9 / 90.f,
                                10 / 90.f, 10 / 90.f, 10 / 90.f, 10 / 90.f, 10 / 90.f,
                                9 / 90.f,  6 / 90.f,  4 / 90.f,  2 / 90.f,  1 / 90.f};
constexpr float kNinth[19] = {1 / 120.f,  2 / 120.f,  3.5f / 120, 5.5f / 120, 7.5f / 120,
                              9 / 120.f,  10 / 120.f, 10 / 120.f, 10 / 120.f, 10 / 120.f,
                              10 / 120.f, 10 / 120.f, 10 / 120.f, 9 / 120.f,  7.5f / 120,
                              5.5f / 120, 3.5f / 120, 2 / 120.f,  1 / 120.f};

/// Spreads `value` onto the 3rd, 5th, 7th and 9th harmonic of bin `h` of
/// `mask` (bins 0 .. last; harmonics beyond the last bin are dropped).
void spreadHarmonics(float* mask, int last, int h, float value) {
    const float* tables[4] = {kThird, kFifth, kSeventh, kNinth};
    for (int t = 0; t < 4; ++t) {
        const int order = 3 + 2 * t;
        for (int j = -order; j <= order; ++j) {
            const int idx = order * h + j;
            if (idx < 0 || idx > last)
                continue;
            mask[idx] = std::max(mask[idx], value * tables[t][j + order]);
        }
    }
}

/// Three-band tone weight of frequency f: 1 + a·low + b·mid + c·high.
float tone(float f, float low, float mid, float high) {
    float a = 0.0f, b = 0.0f, c = 0.0f;
    if (f < 150.0f) {
        a = 1.0f;
    } else if (f < 350.0f) {
        a = 1.75f - 0.005f * f;
        b = 0.005f * f - 0.75f;
    } else if (f < 3000.0f) {
        b = 1.0f;
    } else if (f < 5000.0f) {
        b = 2.5f - 0.0005f * f;
        c = 0.0005f * f - 1.5f;
    } else {
        c = 1.0f;
    }
    return 1.0f + a * low + b * mid + c * high;
}

/// Octave spread of an interleaved ceiling of `half` + 1 bins: each bin may
/// rise towards the ceiling about an octave below it.
void spreadOctave(float* c, int half, float a, float b, float gain, float ceiling) {
    for (int k = half; k >= 2; --k) {
        float w;
        if (b != a) {
            w = std::clamp(1.0f + (a - static_cast<float>(k)) / (b - a), 0.0f, 1.0f);
        } else {
            w = static_cast<float>(k) <= a ? 1.0f : 0.0f;
        }
        const float old = c[2 * k];
        const float v =
            std::min(old + w * gain * (0.5f * c[k] + 0.25f * (c[k - 2] + c[k + 2])), ceiling * old);
        c[2 * k] = c[2 * k + 1] = v;
    }
}

/// Square root of a crossfade window, in place.
void rootCrossfadeWindow(float* w, int length, int crossfade) {
    if (length <= 0)
        return;
    makeCrossfadeWindow(w, length, crossfade, false);
    for (int i = 0; i < length; ++i)
        w[i] = sqrtOrZero(w[i]);
}

bool isPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

/// v[k] = √v[k] where v[k] > 0, else 0, for `count` values (the square
/// root is exact on either path).
void rootsOrZero(float* v, int count) {
    int k = 0;
    if (vectorPaths()) {
        const __m128 zero = _mm_setzero_ps();
        for (; k + 4 <= count; k += 4) {
            const __m128 x = _mm_loadu_ps(v + k);
            _mm_storeu_ps(v + k, _mm_and_ps(_mm_sqrt_ps(x), _mm_cmpgt_ps(x, zero)));
        }
    }
    for (; k < count; ++k)
        v[k] = sqrtOrZero(v[k]);
}

/// A sub-frame's weighted magnitudes: √power · level · ((tone − 1)·w + 1) + 10⁻⁸
/// for `count` bins (the square root is exact on either path).
void weightedMagnitudes(const float* power, const float* level, const float* tone, float w,
                        int count, float* mag) {
    int k = 0;
    if (vectorPaths()) {
        const __m128 wv = _mm_set1_ps(w), one = _mm_set1_ps(1.0f), tiny = _mm_set1_ps(1e-8f);
        for (; k + 4 <= count; k += 4) {
            const __m128 toneFactor =
                _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(tone + k), one), wv), one);
            const __m128 m =
                _mm_mul_ps(_mm_sqrt_ps(_mm_loadu_ps(power + k)), _mm_loadu_ps(level + k));
            _mm_storeu_ps(mag + k, _mm_add_ps(_mm_mul_ps(m, toneFactor), tiny));
        }
    }
    for (; k < count; ++k)
        mag[k] = std::sqrt(power[k]) * level[k] * ((tone[k] - 1.0f) * w + 1.0f) + 1e-8f;
}

/// The frame ceiling without a harmonic allowance four bins at a time, with
/// the plain form's operations in its order: bins 0 .. `count` − 1 while
/// four remain, written to both floats of each; returns the first bin left.
int frameCeilingSse2(float fs, int n, float u, float q, const float* tone, const float* eq,
                     const float* mag, int count, float* ceil) {
    const __m128 rate = _mm_set1_ps(fs), perBin = _mm_set1_ps(1000.0f * static_cast<float>(n));
    const __m128 uv = _mm_set1_ps(u), qv = _mm_set1_ps(q), zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), tiny = _mm_set1_ps(1e-8f);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        // Bin numbers are small integers: exact as floats.
        const __m128 next = _mm_cvtepi32_ps(_mm_setr_epi32(k + 1, k + 2, k + 3, k + 4));
        const __m128 v = _mm_sub_ps(two, _mm_div_ps(_mm_mul_ps(next, rate), perBin));
        // std::clamp(v, 0, 1), a value that is not a number kept.
        const __m128 lf = _mm_min_ps(one, _mm_max_ps(zero, v));
        const __m128 m = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, lf), uv), lf), qv);
        const __m128 base =
            _mm_mul_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(m, _mm_loadu_ps(tone + k)), one), m),
                       _mm_loadu_ps(eq + k));
        const __m128 c = _mm_add_ps(_mm_mul_ps(base, _mm_loadu_ps(mag + k)), tiny);
        _mm_storeu_ps(ceil + 2 * k, _mm_unpacklo_ps(c, c));
        _mm_storeu_ps(ceil + 2 * k + 4, _mm_unpackhi_ps(c, c));
    }
    return k;
}

/// The walk of the valley fill along its floors: segment `segment` runs
/// from floor `segment` to the next one over `length` bins, each segment one
/// bin longer than the one before.
struct FloorWalk {
    const float* floors;
    int bands;
    int length;
    int segment = 0, position = 0, filled = 0;

    float from() const { return floors[std::min(segment, bands - 1)]; }
    float to() const { return floors[std::min(segment + 1, bands - 1)]; }
    float level(float strength) const {
        const float t = static_cast<float>(position) / static_cast<float>(length);
        return strength * ((1.0f - t) * from() + t * to());
    }
    void step() {
        ++filled;
        if (++position >= length) {
            position = 0;
            ++segment;
            ++length;
        }
    }
};

/// One bin of the valley fill: the ceiling value `v[k]` raised towards
/// `level` (and towards its neighbours under it, by distance), by at most
/// the ramp's share of it and of the boost.
struct ValleyFill {
    const float* v;
    float strength, rampStep, boost;
    bool wide; ///< three neighbours a side (else one)

    float ramp(int filled) const {
        return std::min(rampStep * static_cast<float>(filled + 1), 1.0f);
    }
    float at(int k, float level, float r) const {
        const float ck = v[k];
        float cand = std::min(level, ck);
        if (wide) {
            cand = std::max(cand, 0.9238795f * std::min(std::max(v[k - 1], v[k + 1]), level));
            cand = std::max(cand, 0.70710677f * std::min(std::max(v[k - 2], v[k + 2]), level));
            cand = std::max(cand, 0.38268343f * std::min(std::max(v[k - 3], v[k + 3]), level));
        } else {
            cand = std::max(cand, 0.70710677f * std::min(std::max(v[k - 1], v[k + 1]), level));
        }
        return std::min(std::max(r * cand, ck), (1.0f + r * boost) * ck);
    }
};

// std::min(a, b) and std::max(a, b) keep a unless b is strictly smaller or
// larger; minps and maxps return their second operand unless the first is:
// with the operands swapped they agree for every input, zeros of either sign
// and values that are not numbers included.
inline __m128 minOf(__m128 a, __m128 b) {
    return _mm_min_ps(b, a);
}
inline __m128 maxOf(__m128 a, __m128 b) {
    return _mm_max_ps(b, a);
}

/// The end of a segment's run in a vector form of the valley fill: the
/// walk past the j bins the vector steps filled, the rest of the run's bins
/// (from bin k) on the plain form, and the next segment where the run ended
/// this one. Returns the first bin after the run. Inlined, so that the
/// walk stays in registers from bin to bin.
[[gnu::always_inline]] inline int finishRun(const ValleyFill& f, FloorWalk& walk, int k, int j, int run, float* c) {
    walk.position += j;
    walk.filled += j;
    for (; j < run; ++j, ++k) {
        const float level = walk.level(f.strength);
        c[2 * k] = c[2 * k + 1] = f.at(k, level, f.ramp(walk.filled));
        walk.step();
    }
    if (walk.position >= walk.length) {
        // The vector steps ended the segment.
        walk.position = 0;
        ++walk.segment;
        ++walk.length;
    }
    return k;
}

/// The valley fill four bins at a time from bin `k` up to `last`, with the
/// plain form's operations in its order: a segment's bins share their floors
/// and step their position by one, so each run of four within a segment is
/// one vector step (the rest of a segment takes the plain form). Writes both
/// floats of each bin.
void fillValleysSse2(const ValleyFill& f, FloorWalk& walk, int k, int last, float* c) {
    const __m128 strength = _mm_set1_ps(f.strength), one = _mm_set1_ps(1.0f);
    const __m128 rampStep = _mm_set1_ps(f.rampStep), boost = _mm_set1_ps(f.boost);
    const __m128 steps = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    while (k <= last) {
        const int run = std::min(walk.length - walk.position, last - k + 1);
        const __m128 length = _mm_set1_ps(static_cast<float>(walk.length));
        const __m128 from = _mm_set1_ps(walk.from()), to = _mm_set1_ps(walk.to());
        int j = 0;
        for (; j + 4 <= run; j += 4, k += 4) {
            // Positions and counts are small integers: exact as floats.
            const __m128 position =
                _mm_add_ps(_mm_set1_ps(static_cast<float>(walk.position + j)), steps);
            const __m128 count =
                _mm_add_ps(_mm_set1_ps(static_cast<float>(walk.filled + j + 1)), steps);
            const __m128 t = _mm_div_ps(position, length);
            const __m128 level = _mm_mul_ps(
                strength, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, t), from), _mm_mul_ps(t, to)));
            const __m128 r = minOf(_mm_mul_ps(rampStep, count), one);
            const float* v = f.v + k;
            const __m128 ck = _mm_loadu_ps(v);
            auto neighbours = [&](int d, float weight) {
                const __m128 m = minOf(maxOf(_mm_loadu_ps(v - d), _mm_loadu_ps(v + d)), level);
                return _mm_mul_ps(_mm_set1_ps(weight), m);
            };
            __m128 cand = minOf(level, ck);
            if (f.wide) {
                cand = maxOf(cand, neighbours(1, 0.9238795f));
                cand = maxOf(cand, neighbours(2, 0.70710677f));
                cand = maxOf(cand, neighbours(3, 0.38268343f));
            } else {
                cand = maxOf(cand, neighbours(1, 0.70710677f));
            }
            const __m128 out = minOf(maxOf(_mm_mul_ps(r, cand), ck),
                                     _mm_mul_ps(_mm_add_ps(one, _mm_mul_ps(r, boost)), ck));
            _mm_storeu_ps(c + 2 * k, _mm_unpacklo_ps(out, out));
            _mm_storeu_ps(c + 2 * k + 4, _mm_unpackhi_ps(out, out));
        }
        k = finishRun(f, walk, k, j, run, c);
    }
}

inline LUMIVOX_AVX2 __m256 minOf8(__m256 a, __m256 b) {
    return _mm256_min_ps(b, a);
}
inline LUMIVOX_AVX2 __m256 maxOf8(__m256 a, __m256 b) {
    return _mm256_max_ps(b, a);
}

/// fillValleysSse2 eight bins a step: the same operations in each lane, and
/// the last bins of a segment's run in one more step whose stores leave
/// the lanes past the run unwritten (their loads reach at most ten values
/// past `last`, within the slack of the lift's values).
LUMIVOX_AVX2 void fillValleysAvx2(const ValleyFill& f, FloorWalk& walk, int k, int last, float* c) {
    const __m256 strength = _mm256_set1_ps(f.strength), one = _mm256_set1_ps(1.0f);
    const __m256 rampStep = _mm256_set1_ps(f.rampStep), boost = _mm256_set1_ps(f.boost);
    const __m256 steps = _mm256_setr_ps(0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
    const __m256 w1 = _mm256_set1_ps(0.9238795f), w2 = _mm256_set1_ps(0.70710677f);
    const __m256 w3 = _mm256_set1_ps(0.38268343f);
    const __m256i floatLanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    while (k <= last) {
        const int run = std::min(walk.length - walk.position, last - k + 1);
        const __m256 length = _mm256_set1_ps(static_cast<float>(walk.length));
        const __m256 from = _mm256_set1_ps(walk.from()), to = _mm256_set1_ps(walk.to());
        for (int j = 0; j < run; j += 8) {
            // Positions and counts are small integers: exact as floats.
            const __m256 position =
                _mm256_add_ps(_mm256_set1_ps(static_cast<float>(walk.position + j)), steps);
            const __m256 count =
                _mm256_add_ps(_mm256_set1_ps(static_cast<float>(walk.filled + j + 1)), steps);
            const __m256 t = _mm256_div_ps(position, length);
            const __m256 level =
                _mm256_mul_ps(strength, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, t), from),
                                                      _mm256_mul_ps(t, to)));
            const __m256 r = minOf8(_mm256_mul_ps(rampStep, count), one);
            const float* v = f.v + k + j;
            const __m256 ck = _mm256_loadu_ps(v);
            auto neighbours = [&](int d, __m256 weight) LUMIVOX_AVX2 {
                const __m256 m =
                    minOf8(maxOf8(_mm256_loadu_ps(v - d), _mm256_loadu_ps(v + d)), level);
                return _mm256_mul_ps(weight, m);
            };
            __m256 cand = minOf8(level, ck);
            if (f.wide) {
                cand = maxOf8(cand, neighbours(1, w1));
                cand = maxOf8(cand, neighbours(2, w2));
                cand = maxOf8(cand, neighbours(3, w3));
            } else {
                cand = maxOf8(cand, neighbours(1, w2));
            }
            const __m256 out =
                minOf8(maxOf8(_mm256_mul_ps(r, cand), ck),
                       _mm256_mul_ps(_mm256_add_ps(one, _mm256_mul_ps(r, boost)), ck));
            // Both floats of each bin: the unpacks pair within the halves.
            const __m256 low = _mm256_unpacklo_ps(out, out), high = _mm256_unpackhi_ps(out, out);
            float* at = c + 2 * (k + j);
            if (run - j >= 8) {
                _mm256_storeu_ps(at, _mm256_permute2f128_ps(low, high, 0x20));
                _mm256_storeu_ps(at + 8, _mm256_permute2f128_ps(low, high, 0x31));
            } else {
                const __m256i floats = _mm256_set1_epi32(2 * (run - j));
                _mm256_maskstore_ps(at, _mm256_cmpgt_epi32(floats, floatLanes),
                                    _mm256_permute2f128_ps(low, high, 0x20));
                _mm256_maskstore_ps(
                    at + 8,
                    _mm256_cmpgt_epi32(_mm256_sub_epi32(floats, _mm256_set1_epi32(8)), floatLanes),
                    _mm256_permute2f128_ps(low, high, 0x31));
            }
        }
        k = finishRun(f, walk, k + run, run, run, c);
    }
}

/// The upward and downward spreads of a sub-frame ceiling row: each bin may
/// rise towards the bins below it by k / length · g (from its raised value,
/// upwards) and is capped from the top down by its magnitude and what the
/// bins above it carry. Rows hold both floats of each bin.
struct SubFrameSpread {
    int half, top, length;
    float g;

    /// Row `out` from the half + 1 magnitudes `mag`.
    void oneRow(const float* mag, float* out) const {
        auto set = [&](int k, float v) { out[2 * k] = out[2 * k + 1] = v; };
        auto at = [&](int k) { return out[2 * k]; };
        // d. Upward spread.
        // The length is a power of two: k / length is exact as a product.
        const float perBin = 1.0f / static_cast<float>(length);
        float up = 0.0f;
        for (int k = 0; k <= half; ++k) {
            const float raised = std::max(mag[k], up);
            set(k, raised);
            up = static_cast<float>(k) * perBin * g * raised;
        }
        set(half, 0.0f);
        // e. Downward spread from the top (or the cutoff).
        if (top > 0) {
            float ramp = static_cast<float>(top) / length;
            float carry = (static_cast<float>(half + 1) / length) * mag[top];
            for (int k = top; k >= 1; --k) {
                const float dd = std::max(carry * g, mag[k - 1]);
                ramp -= 1.0f / length;
                set(k - 1, std::min(at(k - 1), dd));
                carry = dd * ramp;
            }
        }
    }

    /// The rows outs[0 .. count − 1] from mags[0 .. 4·kGroups − 1], four
    /// side by side in a group, one row a lane, with oneRow's operations in
    /// its order in every lane (the factors shared by the lanes formed as
    /// oneRow forms them; maxOf and minOf agree with std::max and std::min).
    /// The spreads are serial along the bins: the groups' chains run in the
    /// same loops, so that one group's steps fill the waits of the other's.
    /// `lanes` holds 8 · (half + 1) · kGroups floats.
    template <int kGroups>
    void rowsSse2(const float* const* mags, float* const* outs, int count, float* lanes) const {
        const int bins = half + 1;
        float* m[kGroups]; // the magnitudes, bin by bin, one row a lane
        float* r[kGroups]; // the row values, likewise
        for (int q = 0; q < kGroups; ++q) {
            m[q] = lanes + 8 * bins * q;
            r[q] = m[q] + 4 * bins;
            clipper::toLanes(mags + 4 * q, bins, m[q]);
        }
        // d. Upward spread.
        const float perBin = 1.0f / static_cast<float>(length);
        __m128 up[kGroups];
        for (__m128& u : up)
            u = _mm_setzero_ps();
        int k = 0;
        for (; k <= half; ++k) {
            const __m128 step = _mm_set1_ps(static_cast<float>(k) * perBin * g);
            for (int q = 0; q < kGroups; ++q) {
                const __m128 raised = maxOf(_mm_loadu_ps(m[q] + 4 * k), up[q]);
                _mm_storeu_ps(r[q] + 4 * k, raised);
                up[q] = _mm_mul_ps(step, raised);
            }
        }
        for (int q = 0; q < kGroups; ++q)
            _mm_storeu_ps(r[q] + 4 * half, _mm_setzero_ps());
        // e. Downward spread.
        if (top > 0) {
            const __m128 gv = _mm_set1_ps(g);
            float ramp = static_cast<float>(top) / length;
            __m128 carry[kGroups];
            for (int q = 0; q < kGroups; ++q)
                carry[q] = _mm_mul_ps(_mm_set1_ps(static_cast<float>(half + 1) / length),
                                      _mm_loadu_ps(m[q] + 4 * top));
            for (k = top; k >= 1; --k) {
                ramp -= 1.0f / length;
                const __m128 rampv = _mm_set1_ps(ramp);
                for (int q = 0; q < kGroups; ++q) {
                    const __m128 dd =
                        maxOf(_mm_mul_ps(carry[q], gv), _mm_loadu_ps(m[q] + 4 * (k - 1)));
                    _mm_storeu_ps(r[q] + 4 * (k - 1), minOf(_mm_loadu_ps(r[q] + 4 * (k - 1)), dd));
                    carry[q] = _mm_mul_ps(dd, rampv);
                }
            }
        }
        // Back to the rows, both floats of each bin.
        for (int q = 0; q < kGroups && 4 * q < count; ++q) {
            float* const* groupOuts = outs + 4 * q;
            const int rows = std::min(count - 4 * q, 4);
            const float* rq = r[q];
            k = 0;
            for (; k + 4 <= bins; k += 4) {
                __m128 v[4] = {_mm_loadu_ps(rq + 4 * k), _mm_loadu_ps(rq + 4 * k + 4),
                               _mm_loadu_ps(rq + 4 * k + 8), _mm_loadu_ps(rq + 4 * k + 12)};
                _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
                for (int j = 0; j < rows; ++j) {
                    _mm_storeu_ps(groupOuts[j] + 2 * k, _mm_unpacklo_ps(v[j], v[j]));
                    _mm_storeu_ps(groupOuts[j] + 2 * k + 4, _mm_unpackhi_ps(v[j], v[j]));
                }
            }
            for (; k < bins; ++k)
                for (int j = 0; j < rows; ++j)
                    groupOuts[j][2 * k] = groupOuts[j][2 * k + 1] = rq[4 * k + j];
        }
    }
};

} // namespace

bool Clip1Ch::buildReferences(float* spectrum, const float* block, const float* sideBlock,
                              int& mediumCrossfade, int& shortCrossfade, int& passCount,
                              int& twoTimesPasses, float& blockEnergy, float* blockSpectrum) {
    if (!canRun()) {
        ++refusedRuns;
        return false;
    }
    const int n = fftSize, half = halfSize, order = fftOrder;
    const float fs = sampleRate;

    // 1. Density factors, frame copies and the side block's energy.
    bassDensityFactor = midDensityFactor = trebleDensityFactor = densityTarget;
    // The sum stays in a register: the copies could alias the caller's float.
    float energy = 0.1f;
    for (int i = 0; i < n; ++i) {
        frameSignal[i] = block[i];
        frameSideSignal[i] = sideBlock[i];
        energy += sideBlock[i] * sideBlock[i];
    }
    blockEnergy = energy;
    sideIsBlock = blockSpectrum != nullptr &&
                  std::memcmp(block, sideBlock, sizeof(float) * static_cast<std::size_t>(n)) == 0;

    // 2. Crossfades and pass counts.
    const int shortLength = shortFrameLength;
    // Sub-frames must be a power of two the engine's window and rows hold.
    const bool shortValid = isPowerOfTwo(shortLength) && shortLength >= 16 && shortLength <= 256 &&
                            (1 << shortFrameOrder) == shortLength;
    shortCrossfade = shortLength / 2;
    if (shortCrossfadeOverride) {
        if (order == 10 || order == 12)
            shortCrossfade = 64;
        if (order == 11)
            shortCrossfade = 32;
    }
    mediumCrossfade = 512;
    passCount = std::max(extraPasses, 0) + 2;
    twoTimesPasses = 0;
    if (extraPasses > 5) {
        foldBackDisabled = true;
    } else {
        foldBackDisabled = false;
        if (passCount <= 4) {
            twoTimesPasses = passCount - 1;
        } else if (passCount == 5) {
            twoTimesPasses = 3;
        } else {
            twoTimesPasses = 4;
        }
    }

    // 3. Sub-frame windows.
    const std::int64_t subOrder = subFrameOrder;
    if (shortWindowCache.length != shortLength || shortWindowCache.crossfade != shortCrossfade ||
        shortWindowCache.subOrder != subOrder) {
        shortWindowCache = {shortLength, shortCrossfade, subOrder};
        if (shortValid)
            rootCrossfadeWindow(shortWindow, shortLength, shortCrossfade);
        // M = min(2^order, 4,096); an order of 31 or more gives no window.
        const int m = subOrder >= 31 ? 0 : (subOrder >= 12 ? 4096 : 1 << subOrder);
        rootCrossfadeWindow(subFrameWindow, m, m / 2);
        std::fill(subFrameWindow + m, subFrameWindow + 4096, 0.0f);
    }
    if (mediumWindowCache[0] != 1024 || mediumWindowCache[1] != 512) {
        mediumWindowCache[0] = 1024;
        mediumWindowCache[1] = 512;
        rootCrossfadeWindow(mediumWindow, 1024, 512);
    }

    // 4. Tone curves, rebuilt whenever the gains, rate, order or sub-frame
    // length they follow differ from the last build's.
    const bool subFrames = order > (lowOrderFrames ? 9 : 10);
    const float h1 = densityWeighting && subFrames ? toneHighGain + highBoost : toneHighGain;
    const float h3 = densityWeighting ? toneHighGain + 0.5f * highBoost : toneHighGain;
    const ToneCurveKey toneKey{
        n, shortValid ? shortLength : -1, fs, toneLowGain, toneMidGain, toneHighGain, h1, h3};
    if (!(toneKey == toneCurveCache)) {
        toneCurveCache = toneKey;
        for (int k = 0; k <= half; ++k)
            toneCurveFrame[k] = tone(k * fs / n, toneLowGain, toneMidGain, h1);
        if (shortValid)
            for (int k = 0; k <= shortLength / 2; ++k)
                toneCurveShort[k] =
                    tone(k * fs / shortLength, toneLowGain, toneMidGain, toneHighGain);
        for (int k = 0; k <= 512; ++k)
            toneCurveMedium[k] = tone(k * fs / 1024.0f, toneLowGain, toneMidGain, h3);
    }

    // 5. EQ weights (refreshed every block; the flag the owner raises is served here).
    eqGainsChanged = false;
    auto gainAt = [&](int k) {
        return eqGains && eqCurveEnabled ? eqGains[std::min(k, half)] : 0.0f;
    };
    if (eqGains && eqCurveEnabled) {
        for (int k = 0; k <= half; ++k)
            eqWeightFrame[k] = 1.0f + eqGains[k];
    } else {
        std::fill(eqWeightFrame, eqWeightFrame + half + 1, 1.0f);
    }
    if (shortValid)
        for (int k = 0; k <= shortLength / 2; ++k)
            eqWeightShort[k] = 1.0f + gainAt(k * (n / shortLength));
    for (int k = 0; k <= 512; ++k)
        eqWeightMedium[k] = 1.0f + gainAt(k * std::max(n / 1024, 0));

    // 6. The frame's spectrum and magnitudes.
    forward(frameSignal, spectrum, order);
    if (blockSpectrum != nullptr)
        std::copy(spectrum, spectrum + n + 2, blockSpectrum);
    float* mag = mixWork;
    clipper::chosen::binMagnitudes(spectrum, half + 1, mag);

    // 7. Tonal reduction: tonal peaks get less room than noise-like bins.
    if (eqCurveEnabled && tonalReduction > 0.0f) {
        const float s = tonalReduction;
        const int w = std::max(static_cast<int>(250.0f * n / fs), 2);
        const int h = std::min(w / 5, 2);
        float* ratio = tonalityRatio;
        std::fill(ratio, ratio + half + 1, 0.0f);
        if (w < half - w) {
            float sLoc = 0.0f, sTot = 0.0f;
            for (int j = w - h; j <= w + h; ++j)
                sLoc += mag[j];
            for (int j = 0; j <= 2 * w; ++j)
                sTot += mag[j];
            for (int k = w; k < half - w; ++k) {
                if (k > w) {
                    sLoc += mag[k + h] - mag[k - h - 1];
                    sTot += mag[k + w] - mag[k - w - 1];
                }
                ratio[k] = sLoc / std::max(sTot - sLoc, 1.0f);
            }
        }
        float peak = 0.0f;
        for (int k = static_cast<int>(300.0f * n / fs);
             k < std::min(static_cast<int>(5000.0f * n / fs), half + 1); ++k)
            peak = std::max(peak, ratio[k]);
        const float step = 0.5f * fs / (200.0f * n);
        float prev = 1.0f;
        for (int k = 0; k <= half; ++k) {
            const float v = std::clamp(std::min(tonalOffset - s * ratio[k], prev), -1.0f, 1.0f);
            eqWeightFrame[k] = std::max(0.0f, v);
            prev = std::min(v + step, 1.0f);
        }
        for (int k = half; k >= 0; --k) {
            const float v = std::clamp(
                std::min(tonalOffset - std::min(peak, 2.0f) * s * ratio[k], prev), -1.0f, 1.0f);
            eqWeightFrame[k] = std::max(eqWeightFrame[k], v) * gainAt(k) + 1.0f;
            prev = std::min(v + step, 1.0f);
        }
    }

    // 8. HF density: how much of the band above 5 kHz is more than a quiet floor.
    float d = 1.0f;
    if (measureHfDensity && !bassOnly) {
        const int k0 = (static_cast<int>(half * 5000.0f / std::max(fs, 5000.0f)) + 7) & ~7;
        if (half > k0) {
            float peak = 0.0f;
            for (int k = k0; k < half; ++k)
                peak = std::max(peak, mag[k]);
            int c = 0;
            float sum = 0.0f;
            // Without a branch: adding 0 to the (non-negative) sum keeps it.
            for (int k = k0; k < half; ++k) {
                const bool quiet = mag[k] < peak / 16.0f;
                c += quiet ? 1 : 0;
                sum += quiet ? mag[k] : 0.0f;
            }
            const int count = half - k0;
            if (peak > 0.0f && c > 0)
                d = std::max(std::clamp(16.0f * (count - c) / count - 1.0f, 0.0f, 1.0f),
                             std::min(64.0f * sum / (peak * c) - 1.0f, 1.0f));
        }
    }

    // 9. Drives.
    const float g = (densityFloor + (1.0f - densityFloor) * d) * floorLiftDrive;
    const float u = densityWeighting ? std::max(d, densityFloorWeight / (highBoost + 1.0f)) : 0.0f;

    // 10. High-to-low energy ratio.
    float q = 1.0f;
    if (measureHfRatio) {
        const float rate = std::max(fs, 1.0f);
        const int kA = std::min(half - 1, static_cast<int>(4000.0f * half / rate));
        const int kB = std::min(half - 1, static_cast<int>(5000.0f * half / rate));
        float el = 1.0f, eh = 1.0f;
        for (int k = 0; k < kA; ++k)
            el += mag[k] * mag[k];
        for (int k = kB; k < half; ++k)
            eh += mag[k] * mag[k];
        q = std::min(std::max(std::sqrt(eh) - std::sqrt(el), 0.0f) / std::sqrt(el), 1.0f);
    }

    // 11. Frame ceiling.
    float* ceil = spectralCeiling;
    auto baseAt = [&](int k) {
        const float lf = std::clamp(2.0f - (k + 1) * fs / (1000.0f * n), 0.0f, 1.0f);
        const float m = ((1.0f - lf) * u + lf) * q;
        return (m * toneCurveFrame[k] + 1.0f - m) * eqWeightFrame[k];
    };
    if (harmonicMaskGain <= 0.0f) {
        int k = 0;
        if (vectorPaths())
            k = frameCeilingSse2(fs, n, u, q, toneCurveFrame, eqWeightFrame, mag, half + 1, ceil);
        for (; k <= half; ++k)
            ceil[2 * k] = ceil[2 * k + 1] = baseAt(k) * mag[k] + 1e-8f;
    } else {
        float* mask = harmonicMask;
        std::fill(mask, mask + half + 1, 0.0f);
        const int kMax =
            std::min(n / 4 - 10,
                     static_cast<int>(std::min(600.0f * n / fs, 2.0f * harmonicBaseHz * n / fs)));
        const float fb = harmonicBaseHz * n / fs;
        const float b0 = n <= 2048 ? 0.0001f : 0.005f;
        const float gain = n / 8192.0f * harmonicMaskGain;
        // The per-bin decay depends on the frame size alone: kept between blocks.
        if (harmonicDecayBase != b0 || harmonicDecayBins != half) {
            harmonicDecayBase = b0;
            harmonicDecayBins = half;
            for (int k = 0; k <= half; ++k)
                harmonicDecay[k] = std::max(std::pow(b0, 0.5f / std::max(k, 1)), 0.70710677f);
        }
        float env = 0.0f, prevMag = 0.0f;
        for (int k = 0; k <= half; ++k) {
            if (k < kMax)
                spreadHarmonics(mask, half, std::max(k, 1), mag[k]);
            const float fade =
                fb > 0.0f ? std::clamp(2.0f - k / fb, 0.0f, 1.0f) : (k == 0 ? 1.0f : 0.0f);
            const float decayed = harmonicDecay[k] * env * std::sqrt(fade);
            env = std::max((prevMag + mag[k]) * gain, decayed);
            prevMag = mag[k];
            ceil[2 * k] = ceil[2 * k + 1] =
                baseAt(k) * std::max(std::min(1.5f * mask[k], decayed), mag[k]) + 1e-8f;
        }
    }

    // 12. Octave spread.
    if (octaveSpread && half >= 2)
        spreadOctave(ceil, half, octaveSpreadFullHz * n / fs, octaveSpreadEndHz * n / fs,
                     octaveSpreadGain, octaveSpreadCeiling);

    // 13. Cutoff.
    if (cutoffEnabled) {
        const auto c = static_cast<std::int64_t>(
            std::trunc(static_cast<double>(std::int64_t{cutoffHz} * n) / fs));
        if (2 * c + 2 <= n + 1)
            for (std::int64_t k = std::max<std::int64_t>(c + 1, 0); k <= half; ++k)
                ceil[2 * k] = ceil[2 * k + 1] = 0.0f;
    }

    // 14. Noise-floor lift of the frame ceiling.
    liftCeilingFloor(n / 32, half, 8, ceil, 0.05f, g);

    // 15./16. Sub-frame ceilings from the side block.
    // The spectrum buffer serves as the sub-frames' work space.
    if (subFrames && shortValid && n >= shortLength)
        buildSubFrameRows(spectrum, false, shortCrossfade, g, q);
    if (order >= 12 && !plainMode && n >= 1024)
        buildSubFrameRows(spectrum, true, 512, g, q);

    // 17. Copies for the owner.
    lastMediumCrossfade = mediumCrossfade;
    lastShortCrossfade = shortCrossfade;
    lastPassCount = passCount;
    lastTwoTimesPasses = twoTimesPasses;
    lastBlockEnergy = blockEnergy;
    return true;
}

void Clip1Ch::buildSubFrameRows(float* work, bool medium, int crossfade, float g, float q) {
    const int n = fftSize;
    const float fs = sampleRate;
    const int length = medium ? 1024 : shortFrameLength;
    const int half = length / 2;
    const int hop = length - crossfade;
    const int subOrder = medium ? 10 : shortFrameOrder;
    const float* window = medium ? mediumWindow : shortWindow;
    const float* eqW = medium ? eqWeightMedium : eqWeightShort;
    const float* toneW = medium ? toneCurveMedium : toneCurveShort;
    const float w2 = !medium && plainMode ? 2.0f : q;
    float* rows = medium ? mediumCeilingRows : shortCeilingRows;
    const int rowFloats = medium ? kMediumRowFloats : kShortRowFloats;
    const int maxRows = medium ? kMediumRows : kShortRows;
    const float fh = harmonicBaseHz;
    const int extra = n > length ? 1 : 0;
    const int harmonicTop =
        std::min(half, static_cast<int>((fh + std::min(fh, std::max(0.0f, 40.0f - fh / 10.0f))) *
                                        length / fs) +
                           extra);
    const int fadeBin = static_cast<int>(fh * length / fs) + extra;
    if (hop <= 0 || n < length)
        return;
    const int rowCount = std::min(maxRows, (n - length) / hop + 1);
    // The downward spread starts at the top (or the cutoff).
    int top = half;
    if (cutoffEnabled)
        top = std::min(half, static_cast<int>(cutoffHz * static_cast<float>(length) / fs));

    // a./b. The windowed sub-frame of the side block at p and its spectrum;
    // c. (first half) its magnitudes into mag in plain mode, else its bin
    // powers into power.
    const bool plainMagnitudes = !medium && plainMode;
    auto spectrumAt = [&](int p, float* mag, float* power) {
        clipper::chosen::copyWithEdgeWindows(work, frameSideSignal + p, length, crossfade, p > 0,
                                             p < n - length, window);
        forward(work, subOrder);
        if (plainMagnitudes) {
            clipper::chosen::binMagnitudes(work, half + 1, mag);
            for (int k = 0; k <= half; ++k)
                mag[k] = mag[k] * w2 + 1e-8f;
        } else {
            clipper::chosen::binPowers(work, half + 1, power);
        }
    };
    const int width =
        half / std::max(static_cast<int>(fs / (std::max(localLevelDivisor, 1.0f) + 0.5f)), 1);
    // c. (second half) The weighted magnitudes from the powers and the
    // neighbourhood levels.
    auto weighMagnitudes = [&](const float* power, float* level, float* mag) {
        rootsOrZero(level, half + 1);
        clipper::chosen::markUnderPeaks(level, eqW, half + 1, peakLevelRatio);
        weightedMagnitudes(power, level, toneW, w2, half + 1, mag);
    };

    // f.-h. The rest of row `out`, after its spreads.
    auto finishRow = [&](float* out) {
        auto set = [&](int k, float v) { out[2 * k] = out[2 * k + 1] = v; };
        auto at = [&](int k) { return out[2 * k]; };
        // f. Harmonic allowance.
        if (harmonicMaskGain > 0.0f) {
            float* mask = harmonicMask;
            std::fill(mask, mask + half + 1, 0.0f);
            float env = 0.0f, prevRow = 0.0f;
            const int last = std::min(half, harmonicTop);
            const bool capped = medium || subOrder >= 10;
            for (int k = 0; k <= last; ++k) {
                const float r = at(k);
                spreadHarmonics(mask, half, std::max(k, 1), r);
                const float fade =
                    fadeBin > 0 ? std::clamp(2.0f - static_cast<float>(k) / fadeBin, 0.0f, 1.0f)
                                : (k == 0 ? 1.0f : 0.0f);
                const float decayed = std::pow(0.00005f, 0.5f / std::max(4 * k, 1)) * env * fade;
                const float fresh = (g * prevRow + r) * harmonicMaskGain;
                env = capped ? std::min(std::max(fresh, decayed),
                                        (harmonicEnvelopeHeadroom + 1.0f) * fresh)
                             : fresh;
                prevRow = r;
                set(k, std::max(0.5f * std::min(1.5f * mask[k], decayed), r) + 1e-8f);
            }
            float t = g * prevRow;
            for (int k = last + 1; k <= std::min(last + 7, half); ++k) {
                t *= 0.5f * g;
                set(k, std::max(at(k), t) + 1e-8f);
            }
        }
        // g. Octave spread.
        if (octaveSpread && length >= 4)
            spreadOctave(out, half, octaveSpreadFullHz * length / fs,
                         octaveSpreadEndHz * length / fs, octaveSpreadGain, octaveSpreadCeiling);
        // h. Noise-floor lift.
        if (medium) {
            liftCeilingFloor(16, 512, 8, out, 0.05f, g);
        } else if (subOrder == 10) {
            liftCeilingFloor(length / 64, half, 8, out, 0.05f, g);
        } else if (subOrder == 8) {
            liftCeilingFloor(length / 32, half, 2, out, 0.1f, g);
        }
    };

    // The rows go in groups: up to eight in the vector form, four side by
    // side in a group of lanes (d. and e. are serial along the bins, so each
    // row takes a lane), one at a time in the plain form. Every row's steps
    // keep their order.
    const SubFrameSpread spread{half, top, length, g};
    const int groupSize = vectorPaths() ? 8 : 1;
    for (int first = 0; first < rowCount; first += groupSize) {
        const int count = std::min(groupSize, rowCount - first);
        const float* mags[8];
        const float* powers[8];
        float* levels[8];
        float* outs[8];
        for (int j = 0; j < count; ++j) {
            float* mag = frameMagnitudes + j * kSubFrameBins;
            float* power = subFramePower + j * kSubFrameBins;
            spectrumAt((first + j) * hop, mag, power);
            mags[j] = mag;
            powers[j] = power;
            levels[j] = localLevel + j * kSubFrameBins;
            outs[j] = rows + (first + j) * rowFloats;
        }
        if (!plainMagnitudes) {
            // Neighbourhood energies as running sums over the bin powers.
            clipper::chosen::runningSums(powers, count, half, width, levels, spreadLanes);
            for (int j = 0; j < count; ++j)
                weighMagnitudes(powers[j], levels[j], frameMagnitudes + j * kSubFrameBins);
        }
        if (groupSize == 1) {
            spread.oneRow(mags[0], outs[0]);
        } else {
            // Lanes without a row of their own repeat the first (their results are dropped).
            for (int j = count; j < 8; ++j)
                mags[j] = mags[0];
            if (count > 4)
                spread.rowsSse2<2>(mags, outs, count, spreadLanes);
            else
                spread.rowsSse2<1>(mags, outs, count, spreadLanes);
        }
        for (int j = 0; j < count; ++j)
            finishRow(outs[j]);
    }
}

void Clip1Ch::liftCeilingFloor(int firstBand, int binCount, int neighbourMode, float* c,
                               float rampStep, float drive) {
    // 1. Strength and boost by size.
    float s, boost;
    if (binCount == 128) {
        s = 12.0f * floorLiftShort;
        boost = sqrtOrZero(floorLiftShort);
    } else if (binCount == 512) {
        s = 8.0f * floorLiftShort;
        boost = sqrtOrZero(0.5f * floorLiftShort);
    } else if (binCount >= 2048) {
        s = floorLiftLong;
        boost = sqrtOrZero(0.5f * floorLiftLong);
    } else {
        return;
    }
    s *= drive;
    if (s == 0.0f)
        return;
    // The ceiling as it was on entry, one value per bin (the fill below
    // reads its neighbours from here while it writes the ceiling).
    float* v = liftValues;
    int copied = 0;
    if (vectorPaths())
        for (; copied + 4 <= binCount + 1; copied += 4) {
            const __m128 a = _mm_loadu_ps(c + 2 * copied), b = _mm_loadu_ps(c + 2 * copied + 4);
            _mm_storeu_ps(v + copied, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    for (int k = copied; k <= binCount; ++k)
        v[k] = c[2 * k + 1];

    // 2. Only where the band above about 4 kHz carries enough energy.
    const int k4 = (static_cast<int>(binCount * 8000.0f / std::max(sampleRate, 8000.0f)) + 7) & ~7;
    if (k4 < binCount)
        s *= clipper::chosen::floorLiftGate(v + k4, binCount - k4);
    if (s < 0.01f)
        return;

    // 3. A floor per band: the 20th percentile, lowered for tonal bands.
    constexpr int kMaxBands = 512;
    float* floors = bandFloor;
    std::int32_t* hist = floorHistogram;
    int bands = 0;
    for (int centre = firstBand; centre <= binCount && bands < kMaxBands; ++bands) {
        const int lo = 3 * centre / 4, hi = std::min(4 * centre / 3, binCount);
        // The 20th percentile of the band's values, in 32 steps of its peak.
        float peak;
        const int i =
            clipper::chosen::bandPercentileBucket(v + lo, hi - lo + 1,
                                                  0.2f * static_cast<float>(hi - lo), peak);
        const float p = i >= 0 ? peak * static_cast<float>(i) / 32.0f : 0.0f;
        floors[bands] = std::max(p - 0.2f * floorLiftDepth * std::max(peak - 8.0f * p, 0.0f), 0.0f);
        centre += firstBand / 4 + bands + 1;
    }
    if (bands == 0)
        return;

    // 4. Clean-up of the floors.
    float fMax = 0.0f;
    for (int b = 0; b < bands; ++b)
        fMax = std::max(fMax, floors[b]);
    if (fMax > 0.0f) {
        std::fill(hist, hist + 33, 0);
        int significant = 0;
        for (int b = 0; b < bands; ++b)
            if (floors[b] > 1.0f) {
                ++significant;
                ++hist[clipper::bucketOf(floors[b] * 32.0f / fMax + 0.5f, 32)];
            }
        float med = 0.0f, running = 0.0f;
        for (int i = 0; i <= 32; ++i) {
            running += hist[i];
            if (running >= 0.5f * significant) {
                med = fMax * static_cast<float>(i) / 32.0f;
                break;
            }
        }
        // Going down in frequency the floors do not rise, except up to the median.
        int seen = 0;
        float cap = 0.0f;
        for (int b = bands - 1; b >= 0; --b) {
            if (b <= 3 && b + 1 < bands)
                floors[b] = std::min(floors[b], 1.25f * floors[b + 1]);
            if (seen >= 2) {
                floors[b] = std::min(floors[b], cap);
                cap = std::max(floors[b], med);
            } else if (floors[b] > 1.0f && ++seen == 2) {
                cap = std::max(floors[b], med);
            }
        }
        const float low[3] = {0.25f, 0.5f, 0.75f};
        for (int b = 0; b < std::min(bands, 3); ++b)
            floors[b] *= low[b];
        for (int b = 1; b + 1 < bands; ++b)
            floors[b] = std::min(floors[b], std::max(floors[b - 1], floors[b + 1]));
    }

    // 5. Valley fill towards the interpolated floor.
    const int reach = neighbourMode == 8 ? 8 : 2;
    const int first = std::max(firstBand, reach);
    const int last = binCount - reach;
    FloorWalk walk{floors, bands, firstBand / 4 + 1};
    const ValleyFill fill{v, s, rampStep, boost, neighbourMode == 8};
    if (avx2Paths()) {
        fillValleysAvx2(fill, walk, first, last, c);
        return;
    }
    if (vectorPaths()) {
        fillValleysSse2(fill, walk, first, last, c);
        return;
    }
    for (int k = first; k <= last; ++k) {
        const float level = walk.level(fill.strength);
        c[2 * k] = fill.at(k, level, fill.ramp(walk.filled));
        walk.step();
    }
    for (int k = first; k <= last; ++k)
        c[2 * k + 1] = c[2 * k];
}
