#include "dsp/SmartDeesser.h"

#include "dsp/Emphasis.h"
#include "dsp/FftBuffers.h"
#include "dsp/LaneOps.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>
#include <immintrin.h>

namespace {

/// An engine as the de-esser runs it: the final single-band AGC's wrapper
/// configuration (no level-dependent slowing, channels apart, no soft knee,
/// gains scaled by 0.01), the de-esser's rise and fall speeds, and a
/// peak-removal ratio of 1.5 on the left (the right keeps its reset 2.0).
Agc* makeEngine() {
    Agc* agc = new Agc;
    if (!agc) {
        return nullptr;
    }
    agc->reset();
    agc->speedLevelRef = 0.0f;
    agc->linkMix = 1.0f;
    agc->softLimit = 0;
    agc->refScaled = 1;
    agc->speedA = 0.002429144f;
    agc->speedB = 0.008588077f;
    agc->levelWeight[0] = 1.5f;
    return agc;
}

} // namespace

SmartDeesser::SmartDeesser(const DeesserSlopeSettings* s)
    : deemphasisAgc(makeEngine()), fullAgc(makeEngine()), settings(s) {}

SmartDeesser::~SmartDeesser() {
    delete deemphasisAgc;
    delete fullAgc;
    deemphasisAgc = fullAgc = nullptr;
}

void SmartDeesser::reset() { Audio::reset(); }

namespace {

/// The ratio step of values [0, count), four at a time: every value as the
/// plain loop computes it. The ratio a value takes is the last quotient
/// |g2| / |g1| at or before it where |g1| exceeds 1, else the one carried in
/// (`r`, the last value's on return); the lanes find it in two steps of a
/// scan. The smallest factor: std::min keeps `smallest` against a NaN
/// factor, as minps(f, m) does with m never NaN, and no factor is -0 (the
/// ratios are not), so the lanes' minima combine in any order. Returns the
/// values done, a multiple of four.
int applyRatiosSse2(const float* e, const float* g1, const float* g2, float* samples, int count,
                    float slope, float& r, float& smallest) {
    const __m128 sign = _mm_set1_ps(-0.0f), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 t = _mm_set1_ps(1.0f - slope);
    __m128 carried = _mm_set1_ps(r), least = _mm_set1_ps(smallest);
    const int done = count & ~3;
    for (int k = 0; k < done; k += 4) {
        const __m128 a = _mm_andnot_ps(sign, _mm_loadu_ps(g1 + k));
        __m128 loud = _mm_cmpgt_ps(a, one);
        __m128 ratio = _mm_div_ps(_mm_andnot_ps(sign, _mm_loadu_ps(g2 + k)), a);
        // A quiet lane takes the ratio of lane i − 1, then of lane i − 2,
        // where that one is known; a lane with no loud lane at or before it
        // takes the carried ratio.
        auto up = [](__m128 v, int lanes) {
            const __m128i i = _mm_castps_si128(v);
            return _mm_castsi128_ps(lanes == 1 ? _mm_slli_si128(i, 4) : _mm_slli_si128(i, 8));
        };
        // Where every lane is loud (nearly always in programme) each keeps
        // its own quotient and the scan has nothing to do.
        if (_mm_movemask_ps(loud) != 15) {
            for (int lanes : {1, 2}) {
                ratio = _mm_or_ps(_mm_and_ps(loud, ratio), _mm_andnot_ps(loud, up(ratio, lanes)));
                loud = _mm_or_ps(loud, up(loud, lanes));
            }
            ratio = _mm_or_ps(_mm_and_ps(loud, ratio), _mm_andnot_ps(loud, carried));
        }
        carried = _mm_shuffle_ps(ratio, ratio, _MM_SHUFFLE(3, 3, 3, 3));
        // SmartDeesser::highBandFactor in lanes.
        const __m128 above = _mm_cmpge_ps(ratio, t);
        const __m128 raised = _mm_min_ps(one, _mm_add_ps(_mm_mul_ps(two, _mm_sub_ps(ratio, t)), t));
        const __m128 f = _mm_or_ps(_mm_and_ps(above, raised), _mm_andnot_ps(above, ratio));
        least = _mm_min_ps(f, least);
        const __m128 x = _mm_loadu_ps(e + k);
        _mm_storeu_ps(samples + k, _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(samples + k), x), f)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, least);
    for (float v : lanes) smallest = std::min(smallest, v);
    r = _mm_cvtss_f32(carried);
    return done;
}

/// A ratio from which on every ratio's high-band factor is exactly 1 (the
/// factor grows with the ratio from the knee up), or NaN where the slope
/// gives none that is checked: above the knee the factor 2 (r − t) + t
/// reaches 1 at (1 + t) / 2, taken a little higher against the rounding
/// and checked as the factor rounds.
float releaseRatio(float slope) {
    const float t = 1.0f - slope;
    if (!(std::fabs(t) < 1e30f)) return std::numeric_limits<float>::quiet_NaN();
    const float r = t > 1.0f ? t : (1.0f + t) * 0.5f * 1.00001f;
    return r >= t && SmartDeesser::highBandFactor(r, slope) == 1.0f
               ? r
               : std::numeric_limits<float>::quiet_NaN();
}

/// applyRatiosSse2 eight values at a time; the scan takes three steps.
LUMIVOX_AVX2 int applyRatiosAvx2(const float* e, const float* g1, const float* g2, float* samples,
                                 int count, float slope, float& r, float& smallest) {
    const __m256 sign = _mm256_set1_ps(-0.0f), one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
    const __m256 t = _mm256_set1_ps(1.0f - slope);
    __m256 carried = _mm256_set1_ps(r), least = _mm256_set1_ps(smallest);
    // Lane i of a step by s lanes reads lane i − s; the lanes below s read
    // themselves, which changes nothing.
    const __m256i by1 = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    const __m256i by2 = _mm256_setr_epi32(0, 1, 0, 1, 2, 3, 4, 5);
    const __m256i by4 = _mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i last = _mm256_set1_epi32(7);
    // Where every value of a group is loud and |g2| >= sure x |g1| (finite),
    // each ratio is at least `release`, where the factor is 1: the group
    // takes factor 1 without its quotients, and carries `release` (the
    // factor is all that the carried ratio goes into).
    const float release = releaseRatio(slope);
    const bool skips = release == release;
    const __m256 sure = _mm256_set1_ps(release * 1.0001f), released = _mm256_set1_ps(release);
    const __m256 infinite = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    const int done = count & ~7;
    for (int k = 0; k < done; k += 8) {
        const __m256 a = _mm256_andnot_ps(sign, _mm256_loadu_ps(g1 + k));
        const __m256 b = _mm256_andnot_ps(sign, _mm256_loadu_ps(g2 + k));
        __m256 loud = _mm256_cmp_ps(a, one, _CMP_GT_OQ);
        __m256 f;
        const __m256 high = _mm256_and_ps(_mm256_cmp_ps(a, infinite, _CMP_LT_OQ),
                                          _mm256_cmp_ps(b, _mm256_mul_ps(sure, a), _CMP_GE_OQ));
        if (skips && _mm256_movemask_ps(_mm256_and_ps(loud, high)) == 0xFF) {
            f = one;
            carried = released;
        } else {
            __m256 ratio = _mm256_div_ps(b, a);
            if (_mm256_movemask_ps(loud) != 0xFF) {
                for (const __m256i by : {by1, by2, by4}) {
                    ratio = laneops::laneSelect(loud, ratio, _mm256_permutevar8x32_ps(ratio, by));
                    loud = _mm256_or_ps(loud, _mm256_permutevar8x32_ps(loud, by));
                }
                ratio = laneops::laneSelect(loud, ratio, carried);
            }
            carried = _mm256_permutevar8x32_ps(ratio, last);
            const __m256 above = _mm256_cmp_ps(ratio, t, _CMP_GE_OQ);
            const __m256 raised =
                _mm256_min_ps(one, _mm256_add_ps(_mm256_mul_ps(two, _mm256_sub_ps(ratio, t)), t));
            f = laneops::laneSelect(above, raised, ratio);
        }
        least = _mm256_min_ps(f, least);
        const __m256 x = _mm256_loadu_ps(e + k);
        _mm256_storeu_ps(samples + k,
                         _mm256_add_ps(x, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(samples + k), x), f)));
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, least);
    for (float v : lanes) smallest = std::min(smallest, v);
    r = _mm256_cvtss_f32(carried);
    return done;
}

} // namespace

void SmartDeesser::process(FftBuffers& fft, const OverlapFrame& frame, float* spectrumWork,
                           float* samples, EmphasisP* deEmphasis) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    const int n = frame.length;
    if (!deemphasisAgc || !fullAgc || !deEmphasis || !settings || !samples || !spectrumWork ||
        n < 1 || n > Agc::kMaxFrames || 2 * n > ScratchPool::kBufferFloats || !(limit < kOffLimit)) {
        skippedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    bindFftBuffers(fft);
    // The limit with the instance's drive taken out.
    const float target = std::max(limit / (drive + 1.0f), kMinimumTarget);
    for (Agc* agc : {deemphasisAgc, fullAgc}) {
        agc->levelScale[0] = agc->levelScale[1] = target;
    }
    float* e = claim_ss(frame.pool);
    float* g1 = e ? claim_ss(frame.pool) : nullptr;
    float* g2 = g1 ? claim_ss(frame.pool) : nullptr;
    if (!g2) {
        // Never run on missing buffers: the block passes unchanged.
        if (g1) release_ss(frame.pool, g1);
        if (e) release_ss(frame.pool, e);
        skippedBlocks.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Nothing here reads the de-emphasised copy's spectrum.
    deEmphasis->process(fft, frame, spectrumWork, samples, e, nullptr, false);
    deemphasisAgc->process(fft, frame, e, samples, g1, n, false, 0.0f);
    fullAgc->process(fft, frame, samples, samples, g2, n, false, 0.0f);

    // The ratio carries across values where the de-emphasised copy is quiet
    // (|G1| at most 1), so quiet passages keep r = 1 and pass unchanged.
    const float slope = settings->slope;
    float r = 1.0f;
    float smallest = 1.0f;
    const int done = avx2Paths()     ? applyRatiosAvx2(e, g1, g2, samples, 2 * n, slope, r, smallest)
                     : vectorPaths() ? applyRatiosSse2(e, g1, g2, samples, 2 * n, slope, r, smallest)
                                     : 0;
    for (int k = done; k < 2 * n; ++k) {
        const float a = std::fabs(g1[k]);
        if (a > 1.0f) {
            r = std::fabs(g2[k]) / a;
        }
        const float f = highBandFactor(r, slope);
        smallest = std::min(smallest, f);
        samples[k] = e[k] + (samples[k] - e[k]) * f;
    }
    release_ss(frame.pool, g2);
    release_ss(frame.pool, g1);
    release_ss(frame.pool, e);

    display.gain.set(std::min(display.gain.get(), smallest));
    fullAgc->publish(display.engine);
    // The de-esser meter: the full block's level over the target, in percent
    // (the display update scales this engine's band level by 0.01), and the
    // full-band gain.
    const float relative[2] = {100.0f * fullAgc->blockLevel[0] / target,
                               100.0f * fullAgc->blockLevel[1] / target};
    display.engine.publishBand(relative, fullAgc->appliedGain);
}
