#pragma once
// The per-sample and per-bin primitives of the single-channel clipper engine
// (dsp/Clip1Ch.h) and of the clippers built on it: clamps of a signal to a
// scaled envelope, the three clip laws, magnitude limits of a packed spectrum
// against a reference spectrum or a ceiling curve, the band sum and the band
// magnitude sums, the floor lift's band percentile, the peak window's pick,
// the limit fitting's threshold search and the overlap-add of an unscaled
// inverse transform.
//
// The envelope clamps, the fold-back and hard laws, the bin powers and
// magnitudes, the louder-bin pick and the band sum are each one loop body
// (dsp/ClipPrimitivesLoops.h) for the plain path and every vector width, so
// every path gives the same floats: their bounds are taken as the minimum
// and maximum instructions take them, a sample that is not a number meeting
// the bound and a bound equal to the sample (+0 against −0) kept. The other
// operations exist twice: a vector path (`...Sse2`, four floats per step)
// and a plain path; the busiest have an eight-lane form of the vector path
// as well (`...Avx2`, run where avx2Paths() holds), which gives the
// four-lane form's results. The operations that divide or take magnitudes
// use the hardware reciprocal and reciprocal-square-root estimates (about 12
// bits) on the vector path and exact arithmetic on the plain path, so their
// results agree to about 1e-3 relative. `clipper::chosen::` picks the path
// by the process-wide vector flags (dsp/VectorPaths.h) on every call.
//
// Packed spectra are in the CCS layout: N + 2 floats, bin k at [2k, 2k + 1].
// Buffers need no particular alignment. Everything here is for any
// thread, works in place on the caller's buffers and never allocates.

#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace clipper {

// --- clamps ---

/// signal[i] = max(min(signal[i], e[i]·scale·upper), −e[i]·scale·lower) for i < count.
void clampToEnvelope(int count, float* signal, const float* envelope, float scale, float upper,
                     float lower);

/// out[i] = clamp of in[i] as clampToEnvelope; `in` is kept.
void clampToEnvelopeCopy(int count, const float* in, const float* envelope, float* out, float scale,
                         float upper, float lower);

/// A 4-times oversampled signal: samples 4i .. 4i + 3 are limited to
/// [−e[i]·scale·lower, e[i]·scale·upper] for i < count.
void clampOversampled4(int count, float* x, const float* envelope, float scale, float upper,
                       float lower);

// --- clip laws ---

/// Fold-back: a sample above t = r·scale is reflected about t but not below
/// f = r·foldFloor, a sample below −t about −t but not above −f. With
/// foldFloor = scale this is a hard clip at ±t.
void foldBackClip(int count, float* x, const float* r, float scale, float foldFloor);

/// Hard clip to [−t·lower, t·upper] (t = r·scale); residue[i] = what was removed.
void hardClipResidue(float* x, const float* r, int count, float* residue, float scale, float upper,
                     float lower);

/// Soft law: the overshoot d beyond the hard clip is pulled back by up to
/// q/(1 − q)·d, q = min(|d| / (residue + 1), softness), never across zero;
/// residue[i] becomes what this pass removed.
void softClipResidue(float* x, const float* r, int count, float* residue, float scale, float upper,
                     float lower, float softness);

// --- oversampled clip laws (window value w[n / 2] or w[n / 4] per sample) ---

/// 2N samples limited to [−w[n/2]·t·down, w[n/2]·t·up].
void clampOversampled2(int n, float* x, const float* w, float t, float up, float down);
/// Fold-back on 2N samples with T = w[n/2]·t, F = w[n/2]·b.
void foldBackClipOversampled2(int n, float* x, const float* w, float t, float b);
/// Fold-back on 4N samples with T = w[n/4]·t, F = w[n/4]·b.
void foldBackClipOversampled4(int n, float* x, const float* w, float t, float b);
/// Hard law with residue on samples first .. end − 1 of a 4N signal. With
/// `from` set the samples are read as from[i]·scale (an unscaled inverse
/// transform's samples, so that its scaling and the law take one pass) and
/// the clipped ones written to x.
void hardClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, const float* from = nullptr,
                                 float scale = 1.0f);
/// Soft law with residue on samples first .. end − 1 of a 4N signal, ratio limit k.
/// The vector path and the four-at-a-time part of the plain path use
/// reciprocal estimates refined by one Newton step; a plain tail divides exactly.
/// `from` and `scale` as for the hard law.
void softClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, float k,
                                 const float* from = nullptr, float scale = 1.0f);
/// The hard and soft laws with residue on all 4N samples of a 4N signal held
/// as its four phases (sample 4q + r at [r·N + q]): read from `from` times
/// `scale` and written to x in that order, the residue held in that order
/// too. The floats of the laws above on the interleaved samples. With
/// `frame` set, phase 0 is n·frame[q] + (−1)^q·nyquist, formed as it is read,
/// and `from` holds phases 1 to 3 only (x may be the frame).
void hardClipResiduePhases4(int n, float* x, const float* w, float* residue, float t, float up,
                            float down, const float* from, float scale,
                            const float* frame = nullptr, float nyquist = 0.0f);
void softClipResiduePhases4(int n, float* x, const float* w, float* residue, float t, float up,
                            float down, float k, const float* from, float scale,
                            const float* frame = nullptr, float nyquist = 0.0f);

/// lowSum += Σ|X_k| for k < lowEnd; highSum += Σ|X_k| for highStart <= k < binCount.
/// The vector path takes bins in pairs (lowEnd rounded up, highStart and
/// binCount rounded down to even) with magnitude estimates.
void sumLowHighMagnitudes(int lowEnd, int highStart, int binCount, const float* spectrum,
                          float& lowSum, float& highSum);
void sumLowHighMagnitudesSse2(int lowEnd, int highStart, int binCount, const float* spectrum,
                              float& lowSum, float& highSum);

// --- spectral limits ---

/// Bins k < count/2 of `spectrum` (count = N: the Nyquist bin is the
/// caller's) scaled by min(factor·|R_k| / |X_k|, 1); a zero bin stays zero,
/// a zero reference bin silences its bin.
void limitSpectrumToReference(int count, float* spectrum, const float* reference, float factor);

/// Bins k = 0 .. count/2 (Nyquist included) scaled by min(factor·C_k / |X_k|, 1);
/// the curve holds one value per spectrum float, C_k at float 2k (both floats
/// of a bin carry the same value).
void limitSpectrumToCurve(int count, float* spectrum, const float* curve, float factor);

// --- bin powers and magnitudes (exact on either path) ---

/// power[k] = |bin k|² of the packed spectrum `s`, for `count` bins.
void binPowers(const float* s, int count, float* power);
/// mag[k] = |bin k| of the packed spectrum `s`, for `count` bins.
void binMagnitudes(const float* s, int count, float* mag);
/// Bin k of the packed spectrum `x` becomes bin k of `other` where
/// |other_k|² > |x_k|² (a tie or a power that is not a number keeps x's
/// bin), for `count` bins.
void keepLouderBins(float* x, const float* other, int count);

// --- running sums ---

/// level[k] = Σ power[j] over |j − k| ≤ width within bins 0 .. half, as a
/// running sum from bin 0 up (the bin entering added, then the bin leaving
/// subtracted).
void runningSums(const float* power, int half, int width, float* level);

// --- sums ---

/// s = low + upperBass + mid + treble; out[i] = extra[i] + s; extra[i] = s.
void sumBands(int count, float* out, const float* low, const float* upperBass, const float* mid,
              const float* treble, float* extra);

/// For bins first <= k < end: a1 += |T|, a2 += |C|, a3 += |M|,
/// a4 += max(|C| − |T|, 0), a5 += max(|M| − |T|, 0). The vector path needs
/// even first and end.
void sumBandMagnitudes(int first, int end, const float* t, const float* c, const float* m,
                       float& a1, float& a2, float& a3, float& a4, float& a5);
void sumBandMagnitudesLanes(int first, int end, const float* t, const float* c, const float* m,
                            float& a1, float& a2, float& a3, float& a4, float& a5);

/// trunc(x) limited to 0 .. top, for indexes taken from signal values: a
/// value that is not a number (or negative) gives 0, so a bad sample can
/// never index outside a table or histogram.
inline int bucketOf(float x, int top) {
    if (!(x >= 0.0f))
        return 0;
    return x < static_cast<float>(top) ? static_cast<int>(x) : top;
}

/// max(start, x[0], …, x[n − 1]); a value that is not a number is passed over.
float peakFrom(float start, const float* x, int n);
float peakFromSse2(float start, const float* x, int n);

/// ++counts[bucketOf(x[i]·scale + 0.5, top)] for i < n (a histogram of n
/// values in buckets 0 .. top).
void countBuckets(const float* x, int n, float scale, int top, int* counts);
void countBucketsSse2(const float* x, int n, float scale, int top, int* counts);

/// The floor lift's percentile step on one band of n values: `peak` =
/// peakFrom(1, x, n), and the smallest bucket i at which the histogram of
/// countBuckets(x, n, 32 / peak, 32, ·), summed from bucket 0, reaches
/// `need`; −1 when no bucket does. The vector path counts in four partial
/// histograms and stops summing them at the answer; the counts are whole, so
/// it gives the plain answer exactly.
int bandPercentileBucket(const float* x, int n, float need, float& peak);
int bandPercentileBucketSse2(const float* x, int n, float need, float& peak);

/// The floor lift's energy gate: clamp(0.0002 · mean − 1, 0, 1) of the mean
/// of v[0 .. count − 1] (count ≥ 1), summed in order. The vector path sums
/// in lanes first, with Σ|v| beside, and where the lanes' mean lies so far
/// past either end of the ramp that no rounding of the in-order sum can
/// bring it back (well beyond that sum's error bound), it returns that end
/// (0 or 1, as the in-order gate does); elsewhere, and for sums that are
/// not finite, it takes the in-order sum. Both give the same float.
float floorLiftGate(const float* v, int count);
float floorLiftGateSse2(const float* v, int count);

/// level[k] = 1 where `ratio` times the largest of level[k .. count − 1]
/// reaches level[k], else weight[k], for levels that are 0 or above (no value
/// that is not a number: the largest of them is then the same in any order).
void markUnderPeaks(float* level, const float* weight, int count, float ratio);
void markUnderPeaksLanes(float* level, const float* weight, int count, float ratio);

/// The low-band pass's presence sums of samples from .. to − 1 in four
/// lanes: lane j takes the samples i with i & 3 = j in order, squares[j] +=
/// v², weighted[j] += w[i]²·v² with v = x[i]·scale (an inverse's scale
/// folded in; the samples are those of scaling first). The vector widths
/// (chosen::laneSquareSums, from a multiple of four) give the plain sums bit
/// for bit.
void laneSquareSums(const float* x, const float* w, int from, int to, float* weighted,
                    float* squares, float scale = 1.0f);

/// The extremes of y[i]·scale / (0.9·w[i] + 0.1) over n samples, each
/// starting at 1 (the bass crest of the low-band pass; the scale is an
/// inverse's, taken before the quotient). The vector paths take the
/// quotients four or eight at a time and give the plain extremes bit for bit.
void crestExtremes(const float* y, const float* w, int n, float& high, float& low,
                   float scale = 1.0f);

/// The ceiling builder's density of the band above 5 kHz, bins k0 ..
/// half − 1 of the magnitudes `mag` (k0 < half): with the peak p of those
/// bins and the c of them under p / 16 (the quiet ones, summing to s), for p
/// and c above 0 the larger of clamp(16 · (count − c) / count − 1, 0, 1) and
/// min(64 · s / (p · c) − 1, 1), else 1; s summed in bin order. With an
/// eighth of the bins or more above the quiet floor the first term is 1, and
/// s is not taken.
float highBandDensity(const float* mag, int k0, int half);

/// The ceiling builder's high-to-low ratio: with el = 1 + Σ mag[k]² over k <
/// kA and eh = 1 + Σ mag[k]² over kB ≤ k < half, each summed in bin order,
/// min(max(√eh − √el, 0) / √el, 1). That is 0 wherever eh ≤ el: where sums in
/// lanes put eh that far below el that no order of the additions could bring
/// it up to el, it is 0 without the in-order sums.
float highToLowRatio(const float* mag, int kA, int kB, int half);

/// Σ x[i] and Σ x[i]² over n samples, summed in four lanes (the passes'
/// energy and level sums; one path, as the order of additions is free).
float sumOf(const float* x, int n);
float sumOfSquares(const float* x, int n);

/// The scale step of an inverse transform folded into the sweep that
/// follows it: band[i] = src[i]·scale, then rest[i] −= band[i], over n
/// samples (`src` may be `band`). The floats are those of scaling in place
/// and subtracting after; the second form also returns sumOfSquares(band, n)
/// in its lanes and order.
void scaleAndSplit(const float* src, float scale, float* band, float* rest, int n);
float scaleAndSplitSquares(const float* src, float scale, float* band, float* rest, int n);

/// chosen::clampToEnvelope of x (n samples) in place, returning
/// sumOfSquares of the clamped samples in its lanes and order, from the
/// same sweep.
float clampToEnvelopeSquares(int n, float* x, const float* envelope, float scale, float upper,
                             float lower);

/// The flat thresholds c[f] of `count` (1 or 2) limit fittings of one band
/// x (n samples, threshold window w) at levels g[f]: each the seven-step
/// halving search from (1 + g)/2 in steps of (1 − g)/2 · 2^−m, m = 1 .. 7,
/// that lowers c where the clipped energy E(c) = 1 + Σ min(32768·c·w[i],
/// |x[i]|)² is above target[f] and raises it where below. Each E(c) is
/// summed in four lanes (lane j the samples with i & 3 = j, in order, then
/// (lane 0 + lane 1) + (lane 2 + lane 3) added to 1, then the tail), whatever
/// else shares the sweep. One sweep takes two steps (it sums the energies at
/// the thresholds the next step may move to) and, with two fittings, both
/// fittings' levels; with the AVX2 forms on, two levels share a 256-bit
/// register. The floats are the same on every path.
void flatClipThresholds(const float* x, const float* w, int n, const float* g, const float* target,
                        int count, float* c);

/// The end of a limit fitting of the band x (n samples, threshold window w)
/// with flat threshold c, on its sample-wise limit `out`: every run that
/// starts where out[i] is above w[i]·32768·c and goes on while out or |x| is
/// above that first value (lim) and is longer than 48 samples gets the flat
/// limit w·t whose cut Σ max(x − w·t, 0) over the run matches the amount
/// the sample-wise limit removes there, Σ max(x − out, 0) in order; t from a
/// seven-step search from 32768·c (an eighth of it, then 2048·c down to
/// 64·c), each cut summed in four lanes from the run's start (lane j the
/// samples from + 4k + j, then (lane 0 + lane 1) + (lane 2 + lane 3) and the
/// tail), one sweep taking two steps. Then out = max(out, w·32768·c).
void flattenLimitRuns(const float* x, const float* w, int n, float* out, float c);

/// overlapAddWithEdgeWindows (dsp/FrameHelpers.h) of the samples src[i]·scale:
/// each sample is scaled before its window product or sum, so `dst` gets
/// what the overlap-add of a scaled copy gives, bit for bit (the inverse
/// transforms' 1/N folded into the overlap-add). Four or, with the AVX2
/// forms on, eight values a step; every step is a single rounding either way.
void overlapAddScaled(const float* src, float scale, float* dst, int length, int edge,
                      bool addHead, bool windowTail, const float* window);
/// copyWithEdgeWindows (dsp/FrameHelpers.h) of the samples src[i]·scale, in
/// the same way: each sample scaled before its window product, bit for bit
/// the windowed copy of a scaled copy.
void copyScaledWithEdgeWindows(const float* src, float scale, float* dst, int length, int edge,
                               bool windowHead, bool windowTail, const float* window);

// --- eight-lane forms (LUMIVOX_AVX2; callers check avx2Paths()) ---

/// As the four-lane form, on the same values and with the same results.
int bandPercentileBucketAvx2(const float* x, int n, float need, float& peak);

/// The peak window of the spectral limit with peaks over `count` bins: among
/// the marked bins (mark above 0.5), the largest weighted reference
/// r = ref·w (the first of equals, and above 0 only) with the weighted
/// magnitude a = mag·w there, and the largest excess r − a (0 when none is
/// above it), w = window[m]·fade.
struct PeakPick {
    float best = 0.0f, atBest = 0.0f, excess = 0.0f;

    /// Bins m = from .. count − 1 one at a time, after those already taken.
    void take(const float* marks, const float* window, const float* mag, const float* ref,
              int from, int count, float fade);
    /// take over the window of `count` bins from bin `first` of ref, walking
    /// only its marked bins: `bins` lists marked bins in ascending order
    /// (listMarkedBins), from the window's first on, and `mags` their
    /// magnitudes; the walk stops at the first past the window or after n.
    /// The result is take's, bit for bit.
    void takeListed(const std::int32_t* bins, const float* mags, int n, int first, int count,
                    const float* window, const float* ref, float fade) {
        for (int q = 0; q < n && bins[q] - first < count; ++q)
            takeBin(window[bins[q] - first], mags[q], ref[bins[q]], fade);
    }

private:
    /// A marked bin of window weight w, magnitude mag and reference ref,
    /// after those already taken.
    void takeBin(float w, float mag, float ref, float fade) {
        const float wt = w * fade;
        const float a = mag * wt, r = ref * wt;
        excess = std::max(excess, r - a);
        if (r > best) {
            best = r;
            atBest = a;
        }
    }
};

/// x[i] = from[i]·scale for `begin` ≤ i < n, where `from` is not null (and
/// may be x); across the vector widths, each product the plain one.
void settleScaled(float* x, const float* from, float scale, int n, int begin = 0);

/// True when x[i] == from[i]·scale for every 0 ≤ i < n: a step that read the
/// samples from[i]·scale into x changed none of them.
bool isScaledCopy(const float* x, const float* from, float scale, int n);

/// Lists in `bins` the bins from ≤ k < to whose mark is above 0.5 (not one
/// that is not a number), in ascending order; returns how many.
int listMarkedBins(const float* marks, int from, int to, std::int32_t* bins);

/// Copies the spectrum of an n-point transform (n + 2 floats) from `from` to
/// `to` with the imaginary parts of bins 0 and n/2 zero, as a forward
/// transform of real samples leaves them: a copy that can stand in for one.
inline void copyAsForward(const float* from, float* to, int n) {
    std::copy(from, from + n + 2, to);
    to[1] = to[n + 1] = 0.0f;
}

/// Runs `limit` on the `floats` floats of a spectrum s, their state before
/// it kept in `before`: true where it changed any of them (bit for bit), so
/// that a spectrum the limit left alone need not be transformed back.
template <class Limit>
bool limitChanges(float* s, int floats, float* before, Limit&& limit) {
    std::copy(s, s + floats, before);
    limit();
    return std::memcmp(s, before, sizeof(float) * static_cast<std::size_t>(floats)) != 0;
}

/// The same operations, each taking its vector or plain path by the
/// process-wide flag. Counts that the vector path does not cover in whole
/// groups are finished with the plain path, so every element is treated.
/// The clamp and the laws take an inverse's unscaled samples (`from`,
/// `fromScale`, read as from[i]·fromScale in place of x[i]; `from` may be x):
/// the floats of scaling x first and then clipping it. Given `changed`, the
/// clamp and the hard and soft laws set it where they moved a sample (a
/// stored float that is not the one read, as isScaledCopy tells) and leave
/// it as it was otherwise.
namespace chosen {
void clampToEnvelope(int count, float* signal, const float* envelope, float scale, float upper,
                     float lower, const float* from = nullptr, float fromScale = 1.0f,
                     bool* changed = nullptr);
void clampToEnvelopeCopy(int count, const float* in, const float* envelope, float* out, float scale,
                         float upper, float lower);
void clampOversampled4(int count, float* x, const float* envelope, float scale, float upper,
                       float lower);
void foldBackClip(int count, float* x, const float* r, float scale, float foldFloor,
                  const float* from = nullptr, float fromScale = 1.0f);
void hardClipResidue(float* x, const float* r, int count, float* residue, float scale, float upper,
                     float lower, const float* from = nullptr, float fromScale = 1.0f,
                     bool* changed = nullptr);
void softClipResidue(float* x, const float* r, int count, float* residue, float scale, float upper,
                     float lower, float softness, const float* from = nullptr,
                     float fromScale = 1.0f, bool* changed = nullptr);
void limitSpectrumToReference(int count, float* spectrum, const float* reference, float factor);
/// With mostlyUnder, for a spectrum that mostly sits under its curve: whole
/// vectors of bins under it are left as they are, without their quotients
/// (a bin just under its curve may then keep a gain of 1 where the quotient
/// would have given one step below it).
void limitSpectrumToCurve(int count, float* spectrum, const float* curve, float factor,
                          bool mostlyUnder = false);
void binPowers(const float* s, int count, float* power);
void binMagnitudes(const float* s, int count, float* mag);
void keepLouderBins(float* x, const float* other, int count);
/// runningSums of `rows` rows, each row's sums the plain floats: on the
/// vector paths four or eight rows at a time side by side, one row a lane
/// (`lanes` holds 8 · (half + 1) floats; the plain path does not touch it).
void runningSums(const float* const* powers, int rows, int half, int width,
                 float* const* levels, float* lanes);
void clampOversampled2(int n, float* x, const float* w, float t, float up, float down);
void foldBackClipOversampled2(int n, float* x, const float* w, float t, float b);
void foldBackClipOversampled4(int n, float* x, const float* w, float t, float b);
void hardClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, const float* from = nullptr,
                                 float scale = 1.0f);
void softClipResidueOversampled4(float* x, const float* w, float* residue, int first, int end,
                                 float t, float up, float down, float k,
                                 const float* from = nullptr, float scale = 1.0f);
void hardClipResiduePhases4(int n, float* x, const float* w, float* residue, float t, float up,
                            float down, const float* from, float scale,
                            const float* frame = nullptr, float nyquist = 0.0f);
void softClipResiduePhases4(int n, float* x, const float* w, float* residue, float t, float up,
                            float down, float k, const float* from, float scale,
                            const float* frame = nullptr, float nyquist = 0.0f);
void sumLowHighMagnitudes(int lowEnd, int highStart, int binCount, const float* spectrum,
                          float& lowSum, float& highSum);
void sumBands(int count, float* out, const float* low, const float* upperBass, const float* mid,
              const float* treble, float* extra);
void sumBandMagnitudes(int first, int end, const float* t, const float* c, const float* m,
                       float& a1, float& a2, float& a3, float& a4, float& a5);
float peakFrom(float start, const float* x, int n);
void countBuckets(const float* x, int n, float scale, int top, int* counts);
int bandPercentileBucket(const float* x, int n, float need, float& peak);
float floorLiftGate(const float* v, int count);
void markUnderPeaks(float* level, const float* weight, int count, float ratio);
void laneSquareSums(const float* x, const float* w, int from, int to, float* weighted,
                    float* squares, float scale = 1.0f);
void crestExtremes(const float* y, const float* w, int n, float& high, float& low,
                   float scale = 1.0f);
} // namespace chosen

} // namespace clipper
