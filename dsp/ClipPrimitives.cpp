#include "dsp/ClipPrimitives.h"

#include "dsp/FrameHelpers.h"

#define LANES_LOOPS_HEADER "dsp/ClipPrimitivesLoops.h"
#include "dsp/LaneLoops.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

// The loops of dsp/ClipPrimitivesLoops.h serve the plain path and every
// width (the spectrum limits and the band magnitude sums both vector widths,
// the plain path keeping its own bin loop; the running sums four or eight
// rows side by side, one row a lane); their sums keep four partial sums at
// every width (lanes::QuadSums), joined in one fixed order. The
// vector forms below keep their own instructions:
// - the sum, the gate, the limit fitting's energies and its excesses, whose
//   template forms ran slower (the reason stands at each);
// - the peak, the bucket counts, the percentile, the peak pick and the
//   limit fitting's scans, which move values across lanes (shifts, index
//   masks, the first set lane) or count into integer histograms, operations
//   the lane types do not have.

namespace clipper {

namespace {

inline float horizontalSum(__m128 v) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

/// The partials of sumOfSquares joined as (p0 + p1) + (p2 + p3) with p1 and
/// p3 the first operands: where two are NaN, p1's or p3's, then the first
/// pair's, as these sums have always been joined (the other sums:
/// lanes::joinedQuad).
inline float sumJoined(const float* four) {
    return lanes::addInOrder(lanes::addInOrder(four[1], four[0]),
                             lanes::addInOrder(four[3], four[2]));
}

inline float binMagnitude(const float* s, int k) {
    return std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]);
}

} // namespace

// --- clamps ---

void clampToEnvelope(int count, float* x, const float* e, float scale, float upper, float lower) {
    base::clampEnvelope<Lanes1, false>(0, count, x, e, x, scale, upper, lower, nullptr, 1.0f,
                                       nullptr);
}

void clampToEnvelopeCopy(int count, const float* in, const float* e, float* out, float scale,
                         float upper, float lower) {
    base::clampEnvelope<Lanes1, false>(0, count, in, e, out, scale, upper, lower, nullptr, 1.0f,
                                       nullptr);
}

void clampOversampled4(int count, float* x, const float* e, float scale, float upper, float lower) {
    base::clampOversampled4<Lanes1>(0, 4 * count, x, e, scale, upper, lower);
}

// --- clip laws ---

void foldBackClip(int count, float* x, const float* r, float scale, float foldFloor) {
    base::foldBack<Lanes1>(0, count, x, r, scale, foldFloor, nullptr, 1.0f);
}

void hardClipResidue(float* x, const float* r, int count, float* residue, float scale, float upper,
                     float lower) {
    base::hardClip<Lanes1, false>(0, count, x, r, residue, scale, upper, lower, nullptr, 1.0f,
                                  nullptr);
}

void softClipResidue(float* x, const float* r, int count, float* residue, float scale, float upper,
                     float lower, float softness) {
    base::softClip<Lanes1, false>(0, count, x, r, residue, scale, upper, lower, softness, nullptr,
                                  1.0f, nullptr);
}

// --- spectral limits ---

void limitSpectrumToReference(int count, float* s, const float* ref, float factor) {
    for (int k = 0; k < count / 2; ++k) {
        const float g =
            std::min((binMagnitude(ref, k) + 1e-8f) * factor / (binMagnitude(s, k) + 1e-8f), 1.0f);
        s[2 * k] *= g;
        s[2 * k + 1] *= g;
    }
}

void limitSpectrumToCurve(int count, float* s, const float* curve, float factor) {
    for (int k = 0; k <= count / 2; ++k) {
        const float g = std::min(curve[2 * k] * factor / (binMagnitude(s, k) + 1e-8f), 1.0f);
        s[2 * k] *= g;
        s[2 * k + 1] *= g;
    }
}

// --- bin powers and magnitudes ---

void binPowers(const float* s, int count, float* power) {
    base::powersOfBins<Lanes1, false>(0, count, s, power);
}

void binMagnitudes(const float* s, int count, float* mag) {
    base::powersOfBins<Lanes1, true>(0, count, s, mag);
}

void keepLouderBins(float* x, const float* other, int count) {
    base::louderBins<Lanes1>(0, count, x, other);
}

// --- running sums ---

void runningSums(const float* power, int half, int width, float* level) {
    base::rowRunningSums<Lanes1>(&power, half, width, 1, &level, nullptr);
}

// --- sums ---

void sumBands(int count, float* out, const float* low, const float* ub, const float* mid,
              const float* treble, float* extra) {
    base::sumFourBands<Lanes1>(0, count, out, low, ub, mid, treble, extra);
}

void sumBandMagnitudes(int first, int end, const float* t, const float* c, const float* m,
                       float& a1, float& a2, float& a3, float& a4, float& a5) {
    for (int k = first; k < end; ++k) {
        const float mt = binMagnitude(t, k), mc = binMagnitude(c, k), mm = binMagnitude(m, k);
        a1 += mt;
        a2 += mc;
        a3 += mm;
        a4 += std::max(mc - mt, 0.0f);
        a5 += std::max(mm - mt, 0.0f);
    }
}

void sumBandMagnitudesLanes(int first, int end, const float* t, const float* c, const float* m,
                            float& a1, float& a2, float& a3, float& a4, float& a5) {
    // The floats of bins first .. end − 1, eight where the AVX2 paths run.
    float four[20] = {};
    const int to = 2 * (end - first);
    int i = 0;
    if (avx2Paths())
        i = wide::bandMagnitudeSums<Lanes8>(i, to, t + 2 * first, c + 2 * first, m + 2 * first,
                                            four);
    base::bandMagnitudeSums<Lanes4>(i, to, t + 2 * first, c + 2 * first, m + 2 * first, four);
    // Every bin stands in two lanes.
    a1 += 0.5f * lanes::joinedQuad(four);
    a2 += 0.5f * lanes::joinedQuad(four + 4);
    a3 += 0.5f * lanes::joinedQuad(four + 8);
    a4 += 0.5f * lanes::joinedQuad(four + 12);
    a5 += 0.5f * lanes::joinedQuad(four + 16);
}

// Hand-written: the template form (four partials at every width) ran 3 %
// slower at the AVX2 width and 37 % at four lanes on 512 samples, a loop this
// short paying for the calls of the widths.
float sumOf(const float* x, int n) {
    __m128 acc = _mm_setzero_ps();
    int i = 0;
    for (; i + 4 <= n; i += 4)
        acc = _mm_add_ps(acc, _mm_loadu_ps(x + i));
    float s = horizontalSum(acc);
    for (; i < n; ++i)
        s += x[i];
    return s;
}

float sumOfSquares(const float* x, int n) {
    float four[4] = {};
    const int whole = n & ~3;
    acrossWidths(whole, wide::squareSums<Lanes8>, base::squareSums<Lanes4>,
                 base::squareSums<Lanes1>, x, four);
    float s = sumJoined(four);
    for (int i = whole; i < n; ++i)
        s += x[i] * x[i];
    return s;
}

float highBandDensity(const float* mag, int k0, int half) {
    // A largest value is the same in any order (a NaN passed over).
    const float peak = chosen::peakFrom(0.0f, mag + k0, half - k0);
    const float quietBelow = peak / 16.0f;
    int c = 0;
    acrossWidthsFrom(k0, half, wide::countUnderLanes<Lanes8>, base::countUnderLanes<Lanes4>,
                     base::countUnderLanes<Lanes1>, mag, quietBelow, &c);
    if (!(peak > 0.0f) || c == 0)
        return 1.0f;
    const int count = half - k0;
    // The second term is at most 1, or not a number, which std::max passes over.
    const float spread = std::clamp(16.0f * (count - c) / count - 1.0f, 0.0f, 1.0f);
    if (spread >= 1.0f)
        return spread;
    float sum = 0.0f;
    // Without a branch: adding 0 to the (non-negative) sum keeps it.
    for (int k = k0; k < half; ++k)
        sum += mag[k] < quietBelow ? mag[k] : 0.0f;
    return std::max(spread, std::min(64.0f * sum / (peak * c) - 1.0f, 1.0f));
}

float highToLowRatio(const float* mag, int kA, int kB, int half) {
    // Sums of non-negative terms in any order lie within about count · 2⁻²⁴
    // of their exact sum; the margin is over eight times as wide, and sums
    // near the float range take the in-order path.
    const int lowCount = std::max(kA, 0), highCount = std::max(half - kB, 0);
    const float laneLow = 1.0f + sumOfSquares(mag, lowCount);
    const float laneHigh = 1.0f + sumOfSquares(mag + kB, highCount);
    const float margin = 1e-6f * static_cast<float>(lowCount + highCount + 2);
    if (laneLow < 1e37f && laneHigh < 1e37f && laneHigh < laneLow * (1.0f - margin))
        return 0.0f;
    float el = 1.0f, eh = 1.0f;
    for (int k = 0; k < kA; ++k)
        el += mag[k] * mag[k];
    for (int k = kB; k < half; ++k)
        eh += mag[k] * mag[k];
    return std::min(std::max(std::sqrt(eh) - std::sqrt(el), 0.0f) / std::sqrt(el), 1.0f);
}

void scaleAndSplit(const float* src, float scale, float* band, float* rest, int n) {
    float four[4] = {};
    acrossWidths(n, wide::scaledSplitRun<Lanes8, false>, base::scaledSplitRun<Lanes4, false>,
                 base::scaledSplitRun<Lanes1, false>, src, scale, band, rest, four);
}

float clampToEnvelopeSquares(int n, float* x, const float* e, float scale, float upper,
                             float lower) {
    // Whole groups of four in the partials, the rest after them, as
    // sumOfSquares sums them.
    float four[4] = {};
    const int whole = n & ~3;
    acrossWidths(whole, wide::clampEnvelopeSquares<Lanes8>, base::clampEnvelopeSquares<Lanes4>,
                 base::clampEnvelopeSquares<Lanes1>, x, e, scale, upper, lower, four);
    float s = sumJoined(four);
    base::clampEnvelope<Lanes1, false>(whole, n, x, e, x, scale, upper, lower, nullptr, 1.0f,
                                       nullptr);
    for (int i = whole; i < n; ++i)
        s += x[i] * x[i];
    return s;
}

float scaleAndSplitSquares(const float* src, float scale, float* band, float* rest, int n) {
    // The squares of whole groups of four in the partials, the rest after
    // them, as sumOfSquares sums them.
    float four[4] = {};
    const int whole = n & ~3;
    acrossWidths(whole, wide::scaledSplitRun<Lanes8, true>, base::scaledSplitRun<Lanes4, true>,
                 base::scaledSplitRun<Lanes1, true>, src, scale, band, rest, four);
    float s = lanes::joinedQuad(four);
    for (int i = whole; i < n; ++i) {
        const float v = src[i] * scale;
        band[i] = v;
        rest[i] -= v;
        s += v * v;
    }
    return s;
}

namespace {

/// One run [from, to) of overlapAddScaled: a copy, a windowed copy, or the
/// windowed values added.
enum class Run { Copy, Window, Add };

template <Run kKind>
void runScaled(const float* src, float scale, float* dst, const float* window, int from, int to) {
    constexpr bool kWindow = kKind != Run::Copy, kAdd = kKind == Run::Add;
    acrossWidthsFrom(from, to, wide::scaledRun<Lanes8, kWindow, kAdd>,
                     base::scaledRun<Lanes4, kWindow, kAdd>, base::scaledRun<Lanes1, kWindow, kAdd>,
                     src, scale, dst, window);
}

} // namespace

void settleScaled(float* x, const float* from, float scale, int n, int begin) {
    if (from)
        runScaled<Run::Copy>(from, scale, x, nullptr, begin, n);
}

bool isScaledCopy(const float* x, const float* from, float scale, int n) {
    // No early exit: the loop runs at the compiler's vector width.
    bool differ = false;
    for (int i = 0; i < n; ++i)
        differ |= x[i] != from[i] * scale;
    return !differ;
}

namespace {

/// The runs of the edge-windowed copy and overlap-add (dsp/FrameHelpers.h)
/// on the samples src[i]·scale, in their order: the head as `kHead` where
/// `headRun` asks for it (a plain copy otherwise), the middle, then the
/// tail, which wins where it overlaps the head.
template <Run kHead>
void edgeRunsScaled(const float* src, float scale, float* dst, int length, int edge, bool headRun,
                    bool windowTail, const float* window) {
    const int head = edge < length ? edge : length;
    if (headRun)
        runScaled<kHead>(src, scale, dst, window, 0, head);
    else
        runScaled<Run::Copy>(src, scale, dst, window, 0, head);
    runScaled<Run::Copy>(src, scale, dst, window, edge, length - edge);
    if (edge > 0) {
        const int from = length - edge < 0 ? 0 : length - edge;
        if (windowTail)
            runScaled<Run::Window>(src, scale, dst, window, from, length);
        else
            runScaled<Run::Copy>(src, scale, dst, window, from, length);
    }
}

} // namespace

void overlapAddScaled(const float* src, float scale, float* dst, int length, int edge,
                      bool addHead, bool windowTail, const float* window) {
    edgeRunsScaled<Run::Add>(src, scale, dst, length, edge, addHead, windowTail, window);
}

void copyScaledWithEdgeWindows(const float* src, float scale, float* dst, int length, int edge,
                               bool windowHead, bool windowTail, const float* window) {
    edgeRunsScaled<Run::Window>(src, scale, dst, length, edge, windowHead, windowTail, window);
}

void laneSquareSums(const float* x, const float* w, int from, int to, float* weighted,
                    float* squares, float scale) {
    base::laneSquares<Lanes1>(from, to, x, w, scale, weighted, squares);
}

void crestExtremes(const float* y, const float* w, int n, float& high, float& low, float scale) {
    high = low = 1.0f;
    for (int i = 0; i < n; ++i) {
        const float z = y[i] * scale / (0.9f * w[i] + 0.1f);
        high = std::max(high, z);
        low = std::min(low, z);
    }
}

int listMarkedBins(const float* marks, int from, int to, std::int32_t* bins) {
    int n = 0;
    acrossWidthsFrom(from, to, wide::markedBinsOf<Lanes8>, base::markedBinsOf<Lanes4>,
                     base::markedBinsOf<Lanes1>, marks, bins, &n);
    return n;
}

void PeakPick::take(const float* marks, const float* window, const float* mag, const float* ref,
                    int from, int count, float fade) {
    for (int m = from; m < count; ++m)
        if (marks[m] > 0.5f)
            takeBin(window[m], mag[m], ref[m], fade);
}

// --- eight-lane forms ---
// The percentile eight values a step, then the four-lane form on what is
// left where it has one: the same instructions on the same operands, so the
// same results.

namespace {

/// The percentile buckets of the eight values x for the scale s, as int32 lanes.
LUMIVOX_AVX2 inline __m256i bucketsOf8(__m256 x, __m256 s) {
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(x, s), _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(
        _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(32.0f)));
}

/// All ones in the lanes below `count` (none where count ≤ 0), zeros above:
/// the mask of a masked load of the first `count` of eight floats.
LUMIVOX_AVX2 inline __m256i lanesBelow(int count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

/// bucketsOf8 of the first `count` of eight values at x (no value past them
/// is read), with a bucket of 127, under no limit, in each lane after them.
LUMIVOX_AVX2 inline __m256i bucketsOfFirst(const float* x, int count, __m256 s) {
    const __m256i inside = lanesBelow(count);
    return _mm256_blendv_epi8(_mm256_set1_epi32(127),
                              bucketsOf8(_mm256_maskload_ps(x, inside), s), inside);
}

/// The sum of the 32 unsigned bytes of `counts`.
LUMIVOX_AVX2 inline int byteTotal(__m256i counts) {
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i both =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return _mm_cvtsi128_si32(both) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(both, both));
}

} // namespace

// Hand-written: the buckets are packed to bytes and counted by byte
// comparisons and sums of absolute differences, integer lanes the lane types
// do not have.
LUMIVOX_AVX2 int bandPercentileBucketAvx2(const float* x, int n, float need, float& peak) {
    // As the four-lane form, eight values a step and 32 buckets to a vector.
    // The peak is a largest value, the same in any order. The buckets are
    // packed within the register's halves, so a vector holds its 32 values'
    // buckets out of order, which the counts do not see.
    {
        __m256 p = _mm256_set1_ps(1.0f), q = p;
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            p = _mm256_max_ps(_mm256_loadu_ps(x + i), p);
            q = _mm256_max_ps(_mm256_loadu_ps(x + i + 8), q);
        }
        // The last values by masked loads: a lane past the band reads 0,
        // under the peak's start of 1.
        for (; i < n; i += 8)
            p = _mm256_max_ps(_mm256_maskload_ps(x + i, lanesBelow(n - i)), p);
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, _mm256_max_ps(q, p));
        float r = 1.0f;
        for (float v : lanes)
            r = std::max(r, v);
        peak = r;
    }
    constexpr int kMaxBytes = 255 * 32;
    if (n > kMaxBytes)
        return bandPercentileBucketSse2(x, n, need, peak);
    alignas(32) std::int8_t buckets[kMaxBytes];
    const __m256 s = _mm256_set1_ps(32.0f / peak);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i low = _mm256_packs_epi32(bucketsOf8(_mm256_loadu_ps(x + i), s),
                                               bucketsOf8(_mm256_loadu_ps(x + i + 8), s));
        const __m256i high = _mm256_packs_epi32(bucketsOf8(_mm256_loadu_ps(x + i + 16), s),
                                                bucketsOf8(_mm256_loadu_ps(x + i + 24), s));
        _mm256_store_si256(reinterpret_cast<__m256i*>(buckets + i), _mm256_packs_epi16(low, high));
    }
    const int chunks = (n + 31) / 32;
    if (i < n) {
        // A part-filled last vector: its values by masked loads.
        const int left = n - i;
        const __m256i low = _mm256_packs_epi32(bucketsOfFirst(x + i, left, s),
                                               bucketsOfFirst(x + i + 8, left - 8, s));
        const __m256i high = _mm256_packs_epi32(bucketsOfFirst(x + i + 16, left - 16, s),
                                                bucketsOfFirst(x + i + 24, left - 24, s));
        _mm256_store_si256(reinterpret_cast<__m256i*>(buckets + i), _mm256_packs_epi16(low, high));
    }
    // A count is whole and far below 2^24: it reaches `need` exactly when it
    // reaches the least whole number not below it (none for a need that is
    // not a number, or past every count).
    const int needCount = !(need > 0.0f)   ? (need <= 0.0f ? 0 : std::numeric_limits<int>::max())
                          : need >= 1.0e9f ? std::numeric_limits<int>::max()
                                           : static_cast<int>(std::ceil(need));
    if (chunks <= 2) {
        // A short band's counts bucket by bucket, as the bits of one or two
        // comparisons: fewer steps a bucket than summing byte counts.
        const __m256i first = _mm256_load_si256(reinterpret_cast<const __m256i*>(buckets));
        const __m256i second =
            chunks == 2 ? _mm256_load_si256(reinterpret_cast<const __m256i*>(buckets + 32))
                        : _mm256_set1_epi8(127);
        for (int t = 0; t <= 32; ++t) {
            const __m256i over = _mm256_set1_epi8(static_cast<char>(t + 1));
            const auto below = [&](__m256i b) LUMIVOX_AVX2 {
                return __builtin_popcount(
                    static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(over, b))));
            };
            if (below(first) + below(second) >= needCount)
                return t;
        }
        return -1;
    }
    for (int t = 0; t <= 32; t += 2) {
        const __m256i over0 = _mm256_set1_epi8(static_cast<char>(t + 1));
        const __m256i over1 = _mm256_set1_epi8(static_cast<char>(t + 2));
        __m256i count0 = _mm256_setzero_si256(), count1 = count0;
        for (int k = 0; k < chunks; ++k) {
            const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i*>(buckets + 32 * k));
            count0 = _mm256_sub_epi8(count0, _mm256_cmpgt_epi8(over0, b));
            count1 = _mm256_sub_epi8(count1, _mm256_cmpgt_epi8(over1, b));
        }
        if (byteTotal(count0) >= needCount)
            return t;
        if (t < 32 && byteTotal(count1) >= needCount)
            return t + 1;
    }
    return -1;
}

// --- choice by the process-wide flag ---

float peakFrom(float start, const float* x, int n) {
    float p = start;
    for (int i = 0; i < n; ++i)
        p = std::max(p, x[i]);
    return p;
}

// Hand-written: a lane-template form, one loop body at every width, would
// take the values at the AVX2 width in other lanes than this form does, and
// from a start of 0 or below a peak of zero may then take the other sign.
float peakFromSse2(float start, const float* x, int n) {
    // max is exact, so the lanes may take the values in any order; maxps
    // keeps its second operand when the first is not a number, as std::max
    // keeps the running peak.
    // Two running peaks eight values a step keep the steps from waiting on
    // each other.
    __m128 p = _mm_set1_ps(start), q = p;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        p = _mm_max_ps(_mm_loadu_ps(x + i), p);
        q = _mm_max_ps(_mm_loadu_ps(x + i + 4), q);
    }
    for (; i + 4 <= n; i += 4)
        p = _mm_max_ps(_mm_loadu_ps(x + i), p);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, _mm_max_ps(q, p));
    float r = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < n; ++i)
        r = std::max(r, x[i]);
    return r;
}

void countBuckets(const float* x, int n, float scale, int top, int* counts) {
    for (int i = 0; i < n; ++i)
        ++counts[bucketOf(x[i] * scale + 0.5f, top)];
}

// Hand-written: the buckets are 32-bit integer lanes indexing histograms,
// which the lane types do not have.
void countBucketsSse2(const float* x, int n, float scale, int top, int* counts) {
    // The same products and sums as the plain path; below 0 and not a number
    // give 0 (maxps keeps its second operand then), from top up top.
    const __m128 s = _mm_set1_ps(scale), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
    const __m128 limit = _mm_set1_ps(static_cast<float>(top));
    int i = 0;
    alignas(16) std::int32_t b[4];
    auto bucketsOf = [&](int at) {
        __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(x + at), s), half);
        v = _mm_min_ps(_mm_max_ps(v, zero), limit);
        _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm_cvttps_epi32(v));
    };
    constexpr int kSplitTop = 64;
    if (top <= kSplitTop && n >= 32) {
        // Neighbouring values mostly share a bucket: one histogram per lane
        // keeps each increment from waiting on the one before. Only the
        // buckets in use are cleared, so that short runs gain too.
        std::int32_t lanes[4][kSplitTop + 1];
        for (auto& lane : lanes)
            std::fill(lane, lane + top + 1, 0);
        for (; i + 4 <= n; i += 4) {
            bucketsOf(i);
            ++lanes[0][b[0]];
            ++lanes[1][b[1]];
            ++lanes[2][b[2]];
            ++lanes[3][b[3]];
        }
        for (int t = 0; t <= top; ++t)
            counts[t] += (lanes[0][t] + lanes[1][t]) + (lanes[2][t] + lanes[3][t]);
    }
    for (; i + 4 <= n; i += 4) {
        bucketsOf(i);
        ++counts[b[0]];
        ++counts[b[1]];
        ++counts[b[2]];
        ++counts[b[3]];
    }
    countBuckets(x + i, n - i, scale, top, counts);
}

int bandPercentileBucket(const float* x, int n, float need, float& peak) {
    peak = peakFrom(1.0f, x, n);
    std::int32_t counts[33] = {};
    countBuckets(x, n, 32.0f / peak, 32, counts);
    // The counts are whole and far below 2^24: their running total is exact
    // in either type, so it is kept as an integer.
    std::int32_t running = 0;
    for (int i = 0; i <= 32; ++i) {
        running += counts[i];
        if (static_cast<float>(running) >= need)
            return i;
    }
    return -1;
}

namespace {

/// bandPercentileBucketSse2 by a histogram, for bands of any length: four
/// partial histograms (value i in histogram i % 4), as countBucketsSse2 keeps
/// them, cleared a vector at a time and summed only up to the answer
/// (hand-written: integer bucket lanes, as countBucketsSse2).
int percentileByHistogram(const float* x, int n, float need, float peak) {
    alignas(16) std::int32_t lanes[4][36];
    const __m128i zero = _mm_setzero_si128();
    for (auto& lane : lanes)
        for (int t = 0; t < 36; t += 4)
            _mm_store_si128(reinterpret_cast<__m128i*>(lane + t), zero);
    const __m128 s = _mm_set1_ps(32.0f / peak), half = _mm_set1_ps(0.5f);
    const __m128 fzero = _mm_setzero_ps(), limit = _mm_set1_ps(32.0f);
    alignas(16) std::int32_t b[4];
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(x + i), s), half);
        v = _mm_min_ps(_mm_max_ps(v, fzero), limit);
        _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm_cvttps_epi32(v));
        ++lanes[0][b[0]];
        ++lanes[1][b[1]];
        ++lanes[2][b[2]];
        ++lanes[3][b[3]];
    }
    for (; i < n; ++i)
        ++lanes[0][bucketOf(x[i] * (32.0f / peak) + 0.5f, 32)];
    std::int32_t running = 0;
    for (int t = 0; t <= 32; ++t) {
        running += (lanes[0][t] + lanes[1][t]) + (lanes[2][t] + lanes[3][t]);
        if (static_cast<float>(running) >= need)
            return t;
    }
    return -1;
}

} // namespace

// Hand-written, as bandPercentileBucketAvx2: byte buckets and byte counts.
int bandPercentileBucketSse2(const float* x, int n, float need, float& peak) {
    peak = peakFromSse2(1.0f, x, n);
    // The bands' answers lie in the low buckets, and a band is short: its
    // buckets are taken once as bytes, sixteen to a vector, and the running
    // count up to bucket t is counted by comparison, bucket by bucket from 0
    // until it reaches the need. Each byte lane counts one value in sixteen
    // and is summed as an unsigned byte, so the counts stay exact up to
    // kMaxBytes values; longer bands take the histogram.
    constexpr int kMaxBytes = 255 * 16;
    if (n > kMaxBytes)
        return percentileByHistogram(x, n, need, peak);
    alignas(16) std::int8_t buckets[kMaxBytes];
    const __m128 s = _mm_set1_ps(32.0f / peak), half = _mm_set1_ps(0.5f);
    const __m128 fzero = _mm_setzero_ps(), limit = _mm_set1_ps(32.0f);
    auto bucketsOf = [&](int at) {
        const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(x + at), s), half);
        return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, fzero), limit));
    };
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i low = _mm_packs_epi32(bucketsOf(i), bucketsOf(i + 4));
        const __m128i high = _mm_packs_epi32(bucketsOf(i + 8), bucketsOf(i + 12));
        _mm_store_si128(reinterpret_cast<__m128i*>(buckets + i), _mm_packs_epi16(low, high));
    }
    // The plain bucket of the last values is the vector one (both clamp a
    // value that is not a number, or negative, to 0); a bucket of 127 pads
    // the last vector and is under no limit.
    const int chunks = (n + 15) / 16;
    for (; i < n; ++i)
        buckets[i] = static_cast<std::int8_t>(bucketOf(x[i] * (32.0f / peak) + 0.5f, 32));
    for (; i < 16 * chunks; ++i)
        buckets[i] = 127;
    const __m128i zero = _mm_setzero_si128();
    // The counts of buckets up to t and up to t + 1 in one sweep.
    for (int t = 0; t <= 32; t += 2) {
        const __m128i over0 = _mm_set1_epi8(static_cast<char>(t + 1));
        const __m128i over1 = _mm_set1_epi8(static_cast<char>(t + 2));
        __m128i count0 = zero, count1 = zero;
        for (int k = 0; k < chunks; ++k) {
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(buckets + 16 * k));
            count0 = _mm_sub_epi8(count0, _mm_cmpgt_epi8(over0, b));
            count1 = _mm_sub_epi8(count1, _mm_cmpgt_epi8(over1, b));
        }
        auto total = [](__m128i counts) {
            const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
            return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
        };
        if (static_cast<float>(total(count0)) >= need)
            return t;
        if (t < 32 && static_cast<float>(total(count1)) >= need)
            return t + 1;
    }
    return -1;
}

float floorLiftGate(const float* v, int count) {
    float sum = 0.0f;
    for (int k = 0; k < count; ++k)
        sum += v[k];
    return std::clamp(0.0002f * (sum / static_cast<float>(count)) - 1.0f, 0.0f, 1.0f);
}

// Hand-written: the template form (both sums two vectors a step at every
// width, the widths' lanes joined after) ran 17 to 21 % slower at the AVX2
// width on 496 and 512 values and 2.4 to 7 times slower on 8 to 128, its
// calls and join outweighing the shorter loop.
float floorLiftGateSse2(const float* v, int count) {
    const __m128 signBits = _mm_set1_ps(-0.0f);
    __m128 sum0 = _mm_setzero_ps(), sum1 = sum0, abs0 = sum0, abs1 = sum0;
    int k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m128 a = _mm_loadu_ps(v + k), b = _mm_loadu_ps(v + k + 4);
        sum0 = _mm_add_ps(sum0, a);
        sum1 = _mm_add_ps(sum1, b);
        abs0 = _mm_add_ps(abs0, _mm_andnot_ps(signBits, a));
        abs1 = _mm_add_ps(abs1, _mm_andnot_ps(signBits, b));
    }
    float sum = horizontalSum(_mm_add_ps(sum0, sum1));
    float spread = horizontalSum(_mm_add_ps(abs0, abs1));
    for (; k < count; ++k) {
        sum += v[k];
        spread += std::fabs(v[k]);
    }
    if (std::isfinite(sum) && std::isfinite(spread)) {
        // Either sum of `count` floats lies within about count · 2⁻²⁴ · Σ|v|
        // of the exact sum, so they lie within twice that of each other; the margin is
        // over eight times as wide. The ramp
        // runs from a mean of 5,000 to 10,000: past 4,950 and 10,100 by the
        // margin, the in-order gate is at its end whatever its roundings.
        const float c = static_cast<float>(count);
        const float margin = 1e-6f * c * spread;
        if (sum - margin >= 10100.0f * c)
            return 1.0f;
        if (sum + margin <= 4950.0f * c)
            return 0.0f;
    }
    return floorLiftGate(v, count);
}

namespace {

/// One step of the downward walk of markUnderPeaks: the largest level so far
/// in `hold`.
inline void markUnderPeak(float* level, const float* weight, int k, float ratio, float& hold) {
    // Both values loaded first, so that the choice takes no branch.
    const float l = level[k], w = weight[k];
    hold = std::max(hold, l);
    level[k] = ratio * hold >= l ? 1.0f : w;
}

} // namespace

void markUnderPeaks(float* level, const float* weight, int count, float ratio) {
    float hold = 0.0f;
    for (int k = count - 1; k >= 0; --k)
        markUnderPeak(level, weight, k, ratio, hold);
}

void markUnderPeaksLanes(float* level, const float* weight, int count, float ratio) {
    // The top levels one at a time until whole vectors remain down to level 0.
    const int width = avx2Paths() ? 8 : 4;
    float hold = 0.0f;
    int k = count - 1;
    for (; k >= 0 && (k + 1) % width != 0; --k)
        markUnderPeak(level, weight, k, ratio, hold);
    if (width == 8)
        wide::underPeaksDown<Lanes8>(level, weight, k, ratio, hold);
    else
        base::underPeaksDown<Lanes4>(level, weight, k, ratio, hold);
}

namespace {

/// 1 + Σ min(level[c]·w[i], |x[i]|)² over n samples for the kLevels levels
/// in one sweep, four lanes a level. Each level's sum takes its four lanes
/// and its tail in the same order as a sweep of its own would, so any set of
/// levels gives each level the same float.
template <int kLevels>
void clippedEnergiesSse2(const float* x, const float* w, int n, const float* level, float* energy) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 l[kLevels], a[kLevels];
    for (int c = 0; c < kLevels; ++c) {
        l[c] = _mm_set1_ps(level[c]);
        a[c] = _mm_setzero_ps();
    }
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 wi = _mm_loadu_ps(w + i), xi = _mm_andnot_ps(sign, _mm_loadu_ps(x + i));
        for (int c = 0; c < kLevels; ++c) {
            const __m128 v = _mm_min_ps(_mm_mul_ps(l[c], wi), xi);
            a[c] = _mm_add_ps(a[c], _mm_mul_ps(v, v));
        }
    }
    for (int c = 0; c < kLevels; ++c) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, a[c]);
        float s = 1.0f + ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
        for (int j = i; j < n; ++j) {
            const float v = std::min(level[c] * w[j], std::fabs(x[j]));
            s += v * v;
        }
        energy[c] = s;
    }
}

/// clippedEnergiesSse2 for 2·kPairs levels, two levels to a 256-bit register:
/// hand-written, as the template form (four partials a level, eight samples
/// a step) ran 14 to 42 % slower on six levels at the AVX2 width;
/// its low half takes level 2p and its high half level 2p + 1 over the same
/// four samples, so each half runs the four lanes of its level as the
/// four-lane sweep does (the same operations on the same operands in the
/// same order) while the chains of additions that bound the sweep are halved.
template <int kPairs>
LUMIVOX_AVX2 void clippedEnergyPairsAvx2(const float* x, const float* w, int n, const float* level,
                                         float* energy) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    __m256 l[kPairs], a[kPairs];
    for (int p = 0; p < kPairs; ++p) {
        l[p] = _mm256_setr_m128(_mm_set1_ps(level[2 * p]), _mm_set1_ps(level[2 * p + 1]));
        a[p] = _mm256_setzero_ps();
    }
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256 wi = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(w + i));
        const __m256 xi =
            _mm256_andnot_ps(sign, _mm256_broadcast_ps(reinterpret_cast<const __m128*>(x + i)));
        for (int p = 0; p < kPairs; ++p) {
            const __m256 v = _mm256_min_ps(_mm256_mul_ps(l[p], wi), xi);
            a[p] = _mm256_add_ps(a[p], _mm256_mul_ps(v, v));
        }
    }
    for (int c = 0; c < 2 * kPairs; ++c) {
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, a[c / 2]);
        const float* q = lanes + 4 * (c % 2);
        float s = 1.0f + ((q[0] + q[1]) + (q[2] + q[3]));
        for (int j = i; j < n; ++j) {
            const float v = std::min(level[c] * w[j], std::fabs(x[j]));
            s += v * v;
        }
        energy[c] = s;
    }
}

/// The clipped energies of `count` (1 to 6) levels in one sweep: pairs of
/// levels in the eight-lane form where it runs, else the four-lane form.
void clippedEnergies(const float* x, const float* w, int n, const float* level, int count,
                     float* energy) {
    if (avx2Paths()) {
        // An odd count repeats its last level in the spare half.
        float padded[6], sums[6];
        std::copy(level, level + count, padded);
        if (count % 2 != 0)
            padded[count] = level[count - 1];
        switch ((count + 1) / 2) {
        case 1:
            clippedEnergyPairsAvx2<1>(x, w, n, padded, sums);
            break;
        case 2:
            clippedEnergyPairsAvx2<2>(x, w, n, padded, sums);
            break;
        default:
            clippedEnergyPairsAvx2<3>(x, w, n, padded, sums);
            break;
        }
        std::copy(sums, sums + count, energy);
        return;
    }
    switch (count) {
    case 1:
        clippedEnergiesSse2<1>(x, w, n, level, energy);
        break;
    case 2:
        clippedEnergiesSse2<2>(x, w, n, level, energy);
        break;
    case 3:
        clippedEnergiesSse2<3>(x, w, n, level, energy);
        break;
    default:
        clippedEnergiesSse2<6>(x, w, n, level, energy);
        break;
    }
}

} // namespace

void flatClipThresholds(const float* x, const float* w, int n, const float* g, const float* target,
                        int count, float* c) {
    float h[2];
    for (int f = 0; f < count; ++f) {
        c[f] = 0.5f * g[f] + 0.5f;
        h[f] = 0.5f - 0.5f * g[f];
    }
    auto move = [&](int f, float cc, float s, float step) {
        return s > target[f] ? cc - step * h[f] : (s < target[f] ? cc + step * h[f] : cc);
    };
    for (int m = 1; m <= 7; m += 2) { // step factors 0.5 .. 0.0078125
        const float step = 1.0f / static_cast<float>(1 << m);
        // The levels fitting by fitting: staying [f], down [count + f], up [2·count + f].
        float level[6], s[6];
        for (int f = 0; f < count; ++f) {
            level[f] = 32768.0f * c[f];
            level[count + f] = 32768.0f * (c[f] - step * h[f]);
            level[2 * count + f] = 32768.0f * (c[f] + step * h[f]);
        }
        clippedEnergies(x, w, n, level, m < 7 ? 3 * count : count, s);
        for (int f = 0; f < count; ++f) {
            const float down = c[f] - step * h[f], up = c[f] + step * h[f];
            const float next = move(f, c[f], s[f], step);
            if (m == 7) {
                c[f] = next;
                continue;
            }
            const float sNext =
                next == down ? s[count + f] : (next == up ? s[2 * count + f] : s[f]);
            c[f] = move(f, next, sNext, 1.0f / static_cast<float>(1 << (m + 1)));
        }
    }
}

namespace {

/// The first index from `i` on (n when none) whose limit out[i] is not at
/// or under w[i]·t (a value that is not a number counts as above).
int firstAbove(const float* out, const float* w, float t, int i, int n) {
    // Four lanes at both vector widths: a scan that mostly ends within a few
    // samples gains less from eight than the call into the AVX2 form costs.
    if (vectorPaths())
        i = base::firstAboveLimit<Lanes4>(i, n, out, w, t);
    return base::firstAboveLimit<Lanes1>(i, n, out, w, t);
}

/// The first index from `j` on (n when none) where neither out[j] nor
/// |x[j]| is above `lim` (a value that is not a number is not above).
int runEnd(const float* out, const float* x, float lim, int j, int n) {
    // Four lanes at both vector widths, as firstAbove.
    if (vectorPaths())
        j = base::firstNotAbove<Lanes4>(j, n, out, x, lim);
    return base::firstNotAbove<Lanes1>(j, n, out, x, lim);
}

/// excess[c] = Σ max(x[j] − w[j]·t[c], 0) over j = from .. to − 1 for the
/// `count` (1 to 3) thresholds t[c], each summed four lanes at a time in the
/// same order; one sweep takes them all. Hand-written: the template form
/// ran 10 to 34 % slower on three thresholds at four lanes.
void positiveExcesses(const float* x, const float* w, int from, int to, const float* t, int count,
                      float* excess) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 t0 = _mm_set1_ps(t[0]), t1 = _mm_set1_ps(t[count > 1 ? 1 : 0]),
                 t2 = _mm_set1_ps(t[count > 2 ? 2 : 0]);
    __m128 a0 = zero, a1 = zero, a2 = zero;
    int j = from;
    for (; j + 4 <= to; j += 4) {
        const __m128 xj = _mm_loadu_ps(x + j), wj = _mm_loadu_ps(w + j);
        a0 = _mm_add_ps(a0, _mm_max_ps(_mm_sub_ps(xj, _mm_mul_ps(wj, t0)), zero));
        a1 = _mm_add_ps(a1, _mm_max_ps(_mm_sub_ps(xj, _mm_mul_ps(wj, t1)), zero));
        a2 = _mm_add_ps(a2, _mm_max_ps(_mm_sub_ps(xj, _mm_mul_ps(wj, t2)), zero));
    }
    const __m128 sums[3] = {a0, a1, a2};
    for (int c = 0; c < count; ++c) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, sums[c]);
        float s = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        for (int k = j; k < to; ++k)
            s += std::max(x[k] - w[k] * t[c], 0.0f);
        excess[c] = s;
    }
}

/// positiveExcesses of the three thresholds t over [from, to) into excess,
/// and the amount Σ std::max(x[j] − out[j], 0) summed in order over the
/// same samples, returned: one sweep for both.
float excessesAndRemoved(const float* x, const float* w, const float* out, int from, int to,
                         const float* t, float* excess) {
    alignas(16) float lanes[12];
    float removed = 0.0f;
    const int j =
        base::excessesAndRemovedLanes<Lanes4>(from, to, x, w, out, t, lanes, removed);
    for (int k = j; k < to; ++k)
        removed += std::max(x[k] - out[k], 0.0f);
    for (int c = 0; c < 3; ++c) {
        const float* q = lanes + 4 * c;
        float s = (q[0] + q[1]) + (q[2] + q[3]);
        for (int k = j; k < to; ++k)
            s += std::max(x[k] - w[k] * t[c], 0.0f);
        excess[c] = s;
    }
    return removed;
}

} // namespace

void flattenLimitRuns(const float* x, const float* w, int n, float* out, float c) {
    const float t0 = 32768.0f * c;
    // Long runs above the threshold get a flat limit removing the same amount.
    int i = 0;
    while ((i = firstAbove(out, w, t0, i, n)) < n) {
        const int end = runEnd(out, x, w[i] * t0, i + 1, n);
        if (end - i > 48) {
            // The amount removed, Σ max(x − out, 0), is summed in the first
            // step's sweep.
            float removed = 0.0f;
            // A search on the amount cut, in steps 2048c .. 64c after a first
            // eighth. Each sweep also cuts at the thresholds the next step
            // may move to (up, down, or staying when the cut meets the
            // amount removed), so two steps take one sweep.
            auto next = [&](float t, float s, float up, float down) {
                return s > removed ? up : (s < removed ? down : t);
            };
            float t = t0;
            for (int m = 12; m >= 6; m -= 2) { // m = 12: the first eighth
                const float up = m == 12 ? 1.125f * t0 : t + static_cast<float>(1 << m) * c;
                const float down = m == 12 ? 0.875f * t0 : t - static_cast<float>(1 << m) * c;
                const float level[3] = {t, up, down};
                float s[3];
                if (m == 12)
                    removed = excessesAndRemoved(x, w, out, i, end, level, s);
                else
                    positiveExcesses(x, w, i, end, level, m > 6 ? 3 : 1, s);
                const float moved = next(t, s[0], up, down);
                if (m == 6) {
                    t = moved;
                    break;
                }
                const float sMoved = moved == up ? s[1] : (moved == down ? s[2] : s[0]);
                const float step = static_cast<float>(1 << (m - 1)) * c;
                t = next(moved, sMoved, moved + step, moved - step);
            }
            for (int j = i; j < end; ++j)
                out[j] = w[j] * t;
        }
        i = end + 1;
    }
    // Never below the flat threshold.
    for (int k = 0; k < n; ++k)
        out[k] = std::max(out[k], w[k] * t0);
}

namespace chosen {

float peakFrom(float start, const float* x, int n) {
    return vectorPaths() ? peakFromSse2(start, x, n) : clipper::peakFrom(start, x, n);
}

void laneSquareSums(const float* x, const float* w, int from, int to, float* weighted,
                    float* squares, float scale) {
    if (from % 4 == 0)
        acrossWidths(to - from, wide::laneSquares<Lanes8>, base::laneSquares<Lanes4>,
                     base::laneSquares<Lanes1>, x + from, w + from, scale, weighted, squares);
    else
        clipper::laneSquareSums(x, w, from, to, weighted, squares, scale);
}

void crestExtremes(const float* y, const float* w, int n, float& high, float& low, float scale) {
    // Each lane keeps its running extremes from 1 (the narrower widths and
    // the plain path going on in the first lanes), and no quotient that is
    // not a number enters one, so the lanes' extremes joined in any order are
    // the run's: only a minimum of zero may carry another sign than the
    // order of the samples gives it, which the plain loop settles.
    float highs[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float lows[8] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    acrossWidths(n, wide::crestLanes<Lanes8>, base::crestLanes<Lanes4>, base::crestLanes<Lanes1>, y,
                 w, scale, highs, lows);
    const int used = avx2Paths() ? 8 : 4;
    high = lanes::highestOf(highs, used);
    low = lanes::lowestOf(lows, used);
    if (low == 0.0f && vectorPaths())
        clipper::crestExtremes(y, w, n, high, low, scale);
}

void countBuckets(const float* x, int n, float scale, int top, int* counts) {
    if (vectorPaths())
        countBucketsSse2(x, n, scale, top, counts);
    else
        clipper::countBuckets(x, n, scale, top, counts);
}

int bandPercentileBucket(const float* x, int n, float need, float& peak) {
    if (avx2Paths())
        return bandPercentileBucketAvx2(x, n, need, peak);
    return vectorPaths() ? bandPercentileBucketSse2(x, n, need, peak)
                         : clipper::bandPercentileBucket(x, n, need, peak);
}

float floorLiftGate(const float* v, int count) {
    return vectorPaths() ? floorLiftGateSse2(v, count) : clipper::floorLiftGate(v, count);
}

void markUnderPeaks(float* level, const float* weight, int count, float ratio) {
    if (vectorPaths())
        markUnderPeaksLanes(level, weight, count, ratio);
    else
        clipper::markUnderPeaks(level, weight, count, ratio);
}

void clampToEnvelope(int count, float* x, const float* e, float scale, float upper, float lower,
                     const float* from, float fromScale, bool* changed) {
    // The loops note what they moved only where the caller asks.
    withBool(changed != nullptr, [&](auto note) {
        constexpr bool kNote = decltype(note)::value;
        acrossWidths(count, wide::clampEnvelope<Lanes8, kNote>, base::clampEnvelope<Lanes4, kNote>,
                     base::clampEnvelope<Lanes1, kNote>, x, e, x, scale, upper, lower, from,
                     fromScale, changed);
    });
}

void clampToEnvelopeCopy(int count, const float* in, const float* e, float* out, float scale,
                         float upper, float lower) {
    acrossWidths(count, wide::clampEnvelope<Lanes8, false>, base::clampEnvelope<Lanes4, false>,
                 base::clampEnvelope<Lanes1, false>, in, e, out, scale, upper, lower, nullptr, 1.0f,
                 nullptr);
}

void clampOversampled4(int count, float* x, const float* e, float scale, float upper, float lower) {
    // The vector paths take whole groups of four envelope values.
    const int groups = acrossWidths(4 * (count & ~3), wide::clampOversampled4<Lanes8>,
                                    base::clampOversampled4<Lanes4>,
                                    base::clampOversampled4<Lanes1>, x, e, scale, upper, lower);
    base::clampOversampled4<Lanes1>(groups, 4 * count, x, e, scale, upper, lower);
}

void foldBackClip(int count, float* x, const float* r, float scale, float foldFloor,
                  const float* from, float fromScale) {
    acrossWidths(count, wide::foldBack<Lanes8>, base::foldBack<Lanes4>, base::foldBack<Lanes1>, x,
                 r, scale, foldFloor, from, fromScale);
}

void hardClipResidue(float* x, const float* r, int count, float* residue, float scale, float upper,
                     float lower, const float* from, float fromScale, bool* changed) {
    withBool(changed != nullptr, [&](auto note) {
        constexpr bool kNote = decltype(note)::value;
        acrossWidths(count, wide::hardClip<Lanes8, kNote>, base::hardClip<Lanes4, kNote>,
                     base::hardClip<Lanes1, kNote>, x, r, residue, scale, upper, lower, from,
                     fromScale, changed);
    });
}

void softClipResidue(float* x, const float* r, int count, float* residue, float scale, float upper,
                     float lower, float softness, const float* from, float fromScale,
                     bool* changed) {
    withBool(changed != nullptr, [&](auto note) {
        constexpr bool kNote = decltype(note)::value;
        acrossWidths(count, wide::softClip<Lanes8, kNote>, base::softClip<Lanes4, kNote>,
                     base::softClip<Lanes1, kNote>, x, r, residue, scale, upper, lower, softness,
                     from, fromScale, changed);
    });
}

void limitSpectrumToReference(int count, float* s, const float* ref, float factor) {
    // The vector paths take the floats of whole pairs of bins below count/2.
    int doneBins = 0;
    if (vectorPaths()) {
        const int floats = 4 * (count / 4);
        int i = 0;
        if (avx2Paths())
            i = wide::referenceLimit<Lanes8>(i, floats, s, ref, factor);
        base::referenceLimit<Lanes4>(i, floats, s, ref, factor);
        doneBins = floats / 2;
    }
    // Bins doneBins .. count/2 − 1 on the plain path.
    const int rest = count / 2 - doneBins;
    if (rest > 0)
        clipper::limitSpectrumToReference(2 * rest, s + 2 * doneBins, ref + 2 * doneBins, factor);
}

void limitSpectrumToCurve(int count, float* s, const float* curve, float factor,
                          bool mostlyUnder) {
    // The vector paths take the floats of whole pairs of the count/2 + 1
    // bins, the plain path the bin past them.
    const int floats = vectorPaths() ? 4 * ((count / 2 + 1) / 2) : 0;
    for (int k = floats / 2; k <= count / 2; ++k) {
        const float g = std::min(curve[2 * k] * factor / (binMagnitude(s, k) + 1e-8f), 1.0f);
        s[2 * k] *= g;
        s[2 * k + 1] *= g;
    }
    if (floats > 0) {
        withBool(factor != 1.0f, [&](auto scaled) {
            withBool(mostlyUnder, [&](auto skipUnder) {
                constexpr bool kScaled = decltype(scaled)::value;
                constexpr bool kSkip = decltype(skipUnder)::value;
                int i = 0;
                if (avx2Paths())
                    i = wide::curveLimit<Lanes8, kScaled, kSkip>(i, floats, s, curve, factor);
                base::curveLimit<Lanes4, kScaled, kSkip>(i, floats, s, curve, factor);
            });
        });
    }
}

void runningSums(const float* const* powers, int rows, int half, int width,
                 float* const* levels, float* lanes) {
    if (!vectorPaths()) {
        for (int j = 0; j < rows; ++j)
            clipper::runningSums(powers[j], half, width, levels[j]);
        return;
    }
    // Groups of eight rows at the AVX2 width where more than four are left,
    // else of four.
    for (int first = 0; first < rows;) {
        const int left = rows - first;
        const int group = avx2Paths() && left > 4 ? 8 : 4;
        const int count = std::min(left, group);
        // Lanes without a row of their own repeat the first (their sums are dropped).
        const float* some[8];
        for (int j = 0; j < group; ++j)
            some[j] = powers[first + (j < count ? j : 0)];
        if (group == 8)
            wide::rowRunningSums<Lanes8>(some, half, width, count, levels + first, lanes);
        else
            base::rowRunningSums<Lanes4>(some, half, width, count, levels + first, lanes);
        first += count;
    }
}

void binPowers(const float* s, int count, float* power) {
    acrossWidths(count, wide::powersOfBins<Lanes8, false>, base::powersOfBins<Lanes4, false>,
                 base::powersOfBins<Lanes1, false>, s, power);
}

void binMagnitudes(const float* s, int count, float* mag) {
    acrossWidths(count, wide::powersOfBins<Lanes8, true>, base::powersOfBins<Lanes4, true>,
                 base::powersOfBins<Lanes1, true>, s, mag);
}

void keepLouderBins(float* x, const float* other, int count) {
    acrossWidths(count, wide::louderBins<Lanes8>, base::louderBins<Lanes4>, base::louderBins<Lanes1>,
                 x, other);
}

void sumBands(int count, float* out, const float* low, const float* ub, const float* mid,
              const float* treble, float* extra) {
    acrossWidths(count, wide::sumFourBands<Lanes8>, base::sumFourBands<Lanes4>,
                 base::sumFourBands<Lanes1>, out, low, ub, mid, treble, extra);
}

void sumBandMagnitudes(int first, int end, const float* t, const float* c, const float* m,
                       float& a1, float& a2, float& a3, float& a4, float& a5) {
    if (vectorPaths() && (first % 2) == 0) {
        const int evenEnd = first + ((std::max(end - first, 0)) & ~1);
        sumBandMagnitudesLanes(first, evenEnd, t, c, m, a1, a2, a3, a4, a5);
        first = evenEnd;
    }
    clipper::sumBandMagnitudes(first, end, t, c, m, a1, a2, a3, a4, a5);
}

} // namespace chosen

} // namespace clipper
