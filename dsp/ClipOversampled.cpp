// Clip laws for 2- and 4-times oversampled signals, where one threshold-window
// value serves two or four consecutive samples, and the low/high magnitude
// sums of the clip loop's pre-pass limit. The laws' loops are those of
// dsp/ClipPrimitivesLoops.h, at every width.
#include "dsp/ClipPrimitives.h"

#define LANES_LOOPS_HEADER "dsp/ClipPrimitivesLoops.h"
#include "dsp/LaneLoops.h"

#include <algorithm>
#include <cmath>

namespace clipper {

namespace {

/// The first sample from `first` on at a multiple of four (at most `end`).
inline int wholeFour(int first, int end) {
    return std::min((first + 3) & ~3, std::max(first, end));
}

inline float magnitude(const float* s, int k) {
    return std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]);
}

} // namespace

// --- 2x ---

void clampOversampled2(int n, float* x, const float* w, float t, float up, float down) {
    base::clampOversampled2<Lanes1>(0, 2 * n, x, w, t, up, down);
}

void foldBackClipOversampled2(int n, float* x, const float* w, float t, float b) {
    base::foldBackOversampled<Lanes1, 1>(0, 2 * n, x, w, t, b);
}

// --- 4x ---

void foldBackClipOversampled4(int n, float* x, const float* w, float t, float b) {
    base::foldBackOversampled<Lanes1, 2>(0, 4 * n, x, w, t, b);
}

void hardClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, const float* from, float scale) {
    base::hardClipOversampled4<Lanes1>(first, end, x, w, residue, t, up, down, from, scale);
}

void softClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, float k, const float* from,
                                 float scale) {
    // Up to the last three samples with the refined estimate, as the vector
    // path, those exactly.
    const int estimated = std::max(first, end - 3);
    base::softClipOversampled4<Lanes1, false>(first, estimated, x, w, residue, t, up, down, k, from,
                                              scale);
    base::softClipOversampled4<Lanes1, true>(estimated, end, x, w, residue, t, up, down, k, from,
                                             scale);
}

void hardClipResiduePhases4(int n, float* x, const float* w, float* residue, float t, float up,
                            float down, const float* from, float scale, const float* frame,
                            float nyquist) {
    base::hardClipPhases4<Lanes1>(0, n, n, x, w, residue, t, up, down, from, scale, frame,
                                  nyquist);
}

void softClipResiduePhases4(int n, float* x, const float* w, float* residue, float t, float up,
                            float down, float k, const float* from, float scale, const float* frame,
                            float nyquist) {
    // The last three samples (phases 1 to 3 of the last position) exactly,
    // as softClipResidueOversampled4 takes them.
    const int last = std::max(n - 1, 0);
    base::softClipPhases4<Lanes1, false>(0, last, n, x, w, residue, t, up, down, k, from, scale,
                                         frame, nyquist);
    base::softClipPhases4<Lanes1, true>(last, n, n, x, w, residue, t, up, down, k, from, scale,
                                        frame, nyquist);
}

// --- magnitude sums ---

void sumLowHighMagnitudes(int lowEnd, int highStart, int binCount, const float* s, float& lowSum,
                          float& highSum) {
    for (int k = 0; k < lowEnd; ++k)
        lowSum += magnitude(s, k);
    for (int k = std::max(highStart, 0); k < binCount; ++k)
        highSum += magnitude(s, k);
}

namespace {

/// Half the sum of the magnitudes of bins [from, to) (whole pairs of bins),
/// a bin in two neighbouring lanes of exactly four: each lane's square
/// plus its neighbour's, sqrt(p) as p · rootReciprocalEstimate(p) (a zero
/// bin giving 0, masked), summed lane by lane and the lanes joined in a
/// fixed order. Four lanes only: another width would round the sums
/// otherwise.
template <class L>
float magnitudePairSum(const float* s, int from, int to) {
    static_assert(L::kLanes == 4, "the sums' rounding is that of four lanes");
    using V = typename L::V;
    const V zero = L::zero();
    V acc = zero;
    for (int k = from; k + 2 <= to; k += 2) {
        const V v = L::load(s + 2 * k);
        const V sq = L::mul(v, v);
        const V p = L::add(sq, L::swapNeighbours(sq));
        acc = L::add(acc, L::both(L::mul(p, L::rootReciprocalEstimate(p)), L::greater(p, zero)));
    }
    alignas(16) float lanes[4];
    L::toLanes(acc, lanes);
    return 0.5f * ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3]));
}

} // namespace

void sumLowHighMagnitudesSse2(int lowEnd, int highStart, int binCount, const float* s,
                              float& lowSum, float& highSum) {
    lowSum += magnitudePairSum<Lanes4>(s, 0, (lowEnd + 1) & ~1);
    highSum += magnitudePairSum<Lanes4>(s, std::max(highStart, 0) & ~1, binCount & ~1);
}

namespace chosen {

// The vector paths take whole groups of four samples from 0 (the twice
// oversampled laws) or from the first multiple of four (the four-times ones),
// the folds of the four-times signal whole pairs of window values; the plain
// path the rest.

void clampOversampled2(int n, float* x, const float* w, float t, float up, float down) {
    acrossWidths(2 * n, wide::clampOversampled2<Lanes8>, base::clampOversampled2<Lanes4>,
                 base::clampOversampled2<Lanes1>, x, w, t, up, down);
}

void foldBackClipOversampled2(int n, float* x, const float* w, float t, float b) {
    acrossWidths(2 * n, wide::foldBackOversampled<Lanes8, 1>, base::foldBackOversampled<Lanes4, 1>,
                 base::foldBackOversampled<Lanes1, 1>, x, w, t, b);
}

void foldBackClipOversampled4(int n, float* x, const float* w, float t, float b) {
    const int pairs = acrossWidths(4 * (n & ~1), wide::foldBackOversampled<Lanes8, 2>,
                                   base::foldBackOversampled<Lanes4, 2>,
                                   base::foldBackOversampled<Lanes1, 2>, x, w, t, b);
    base::foldBackOversampled<Lanes1, 2>(pairs, 4 * n, x, w, t, b);
}

void hardClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, const float* from, float scale) {
    // The plain path up to the first multiple of four.
    const int i = base::hardClipOversampled4<Lanes1>(first, wholeFour(first, end), x, w, residue,
                                                     t, up, down, from, scale);
    acrossWidthsFrom(i, end, wide::hardClipOversampled4<Lanes8>, base::hardClipOversampled4<Lanes4>,
                     base::hardClipOversampled4<Lanes1>, x, w, residue, t, up, down, from, scale);
}

void softClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, float k, const float* from,
                                 float scale) {
    if (!vectorPaths()) {
        clipper::softClipResidueOversampled4(x, w, residue, first, end, t, up, down, k, from,
                                             scale);
        return;
    }
    // The refined estimate up to the last group of four, the samples past it
    // exactly.
    const int i = base::softClipOversampled4<Lanes1, false>(first, wholeFour(first, end), x, w,
                                                            residue, t, up, down, k, from, scale);
    acrossWidthsFrom(i, end, wide::softClipOversampled4<Lanes8, false>,
                     base::softClipOversampled4<Lanes4, false>,
                     base::softClipOversampled4<Lanes1, true>, x, w, residue, t, up, down, k, from,
                     scale);
}

void hardClipResiduePhases4(int n, float* x, const float* w, float* residue, float t, float up,
                            float down, const float* from, float scale, const float* frame,
                            float nyquist) {
    acrossWidths(n, wide::hardClipPhases4<Lanes8>, base::hardClipPhases4<Lanes4>,
                 base::hardClipPhases4<Lanes1>, n, x, w, residue, t, up, down, from, scale, frame,
                 nyquist);
}

void softClipResiduePhases4(int n, float* x, const float* w, float* residue, float t, float up,
                            float down, float k, const float* from, float scale, const float* frame,
                            float nyquist) {
    if (!vectorPaths()) {
        clipper::softClipResiduePhases4(n, x, w, residue, t, up, down, k, from, scale, frame,
                                        nyquist);
        return;
    }
    // The refined estimate on every sample, as the vector path of
    // softClipResidueOversampled4 takes a whole signal.
    acrossWidths(n, wide::softClipPhases4<Lanes8, false>, base::softClipPhases4<Lanes4, false>,
                 base::softClipPhases4<Lanes1, false>, n, x, w, residue, t, up, down, k, from,
                 scale, frame, nyquist);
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
