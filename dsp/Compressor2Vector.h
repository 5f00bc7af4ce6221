#pragma once
// The second-generation compressor's loops that have vector forms beside
// their scalar form. The plain names pick the widths from the process-wide
// vector flags (read once per call) and finish the tail of a vector run with
// the scalar form; the Scalar names are the plain path alone, and the Sse2
// names the four-lane forms themselves (whole groups of four only).
// Every form here gives the same floats as its scalar form.

namespace compressor2 {

/// Left/right to mid/side in place: mid = (l + r) x 0.5 replaces left,
/// side = (l - r) x (0.5 x sideFactor) replaces right.
void encodeMidSide(float* left, float* right, int frames, float sideFactor);
void encodeMidSideScalar(float* left, float* right, int frames, float sideFactor);

/// Side detector mixing: side = side x (1 - mix) + mid x (sideFactor x mix).
void mixSideDetector(float* side, const float* mid, int count, float mix, float sideFactor);
void mixSideDetectorScalar(float* side, const float* mid, int count, float mix, float sideFactor);

/// Mid/side back to left/right in place: left = mid + side x f,
/// right = mid - side x f.
void decodeMidSide(float* mid, float* side, int frames, float f);
void decodeMidSideScalar(float* mid, float* side, int frames, float f);

} // namespace compressor2

namespace compressor2 {

/// The ramp limiter's two passes, deciding per group of four samples.
struct RampLimit {
    const float* signal;    ///< what the limiter looks at (the samples or a filtered copy)
    const float* window;    ///< the synthesis window the peaks are weighed with
    const float* rampUp;    ///< 0, 1/R, 2/R, ... then 1.0
    const float* rampDown;  ///< the same ramp read backwards within a group
    int rampLength;         ///< R, at least 1
    int rampFloats;         ///< the ramps' length; positions are clamped to leave a group
    int frames;             ///< whole groups of four are limited; the rest is left alone
    float limit;            ///< L
    float* gain;            ///< the limiter gain, written
    float* samples;         ///< multiplied by the gain in place
};

/// Backward pass (floor and ramp restart where a group's windowed peak
/// times its first gain exceeds the limit), then the forward pass, whose
/// gain is the smaller of its own and the backward one.
void rampLimit(const RampLimit& r);
void rampLimitPlain(const RampLimit& r);
void rampLimitSse2(const RampLimit& r);

} // namespace compressor2

namespace compressor2 {

/// Two-channel linking at every sample below `count`: each gain becomes
/// 1 / max(link / g + (1 - link) / min(g0, g1), 1 / g); then, unless
/// `option` is exactly 0, both are scaled by k = q / ((1 - q)(1 - option) - 1) + 2
/// with q the ratio of the summed gains after and before.
void linkPair(float* g0, float* g1, int count, float link, float option);
void linkPairScalar(float* g0, float* g1, int count, float link, float option);

/// Two-channel tolerance: g0 = min(g1 x t, g0) and g1 = min(g0 x t, g1) from
/// the values before, then the same compensation as linkPair.
void limitPair(float* g0, float* g1, int count, float t, float option);
void limitPairScalar(float* g0, float* g1, int count, float t, float option);

} // namespace compressor2

namespace compressor2 {

/// The look-ahead window's normalisers: norm[i] = 1 / (the sum over k from
/// -h to h with 0 <= i + k < n of window[k + h] x weights[i + k], taken in
/// increasing k), or 0 for a sum of 0, for i below n. The vector form sums
/// four positions at a time in its lanes, in the same order, wherever the
/// whole window lies inside the block; the scalar form takes the positions
/// near the ends, so both paths give the same floats.
void lookaheadNorms(const float* window, int h, const float* weights, int n, float* norm);
/// The scalar form over the positions [from, to).
void lookaheadNormsScalar(const float* window, int h, const float* weights, int n, int from,
                          int to, float* norm);
/// The vector form over the groups of four positions from `from` (at least
/// h) while a group's last position plus h stays below n; returns the
/// position after the last group.
int lookaheadNormsSse2(const float* window, int h, const float* weights, int n, int from,
                       float* norm);

} // namespace compressor2

namespace compressor2 {

/// The extra slots' caps for `count` samples: cap[i] = max(min(b[i] x floor
/// / g[i], 1) x ratio - 1, 0) / (ratio - 1), with b the second extra slot's
/// gains and g the main gains (a NaN quotient stays NaN).
void extraSlotCaps(const float* b, const float* g, int count, float floor, float ratio,
                   float* cap);
void extraSlotCapsScalar(const float* b, const float* g, int count, float floor, float ratio,
                         float* cap);

} // namespace compressor2

namespace compressor2 {

/// One channel's extra slots over a run of positions: the two states follow
/// the positions one after the other, each raised by `rate` (to at most 1)
/// where its slot's gain times `threshold` reaches the main gain and then
/// held to the cap; the states mix the slots' gains toward the main gain.
struct ExtraSlotRun {
    float* gains;        ///< the main gains; the mixed gain with the owner's drive
    float* gainA;        ///< the first extra slot's gains; else their ratio to the main gains
    const float* gainB;  ///< the second extra slot's gains
    float floor, ratio;  ///< the caps' (extraSlotCaps)
    float threshold, option, rate;
    bool ownerDrive;
    float stateA, stateB; ///< the states, carried on from call to call
    int hop;              ///< the position whose states are kept (none when outside the run)
    bool held = false;    ///< whether a call reached the hop, whose states follow
    float heldA = 0.0f, heldB = 0.0f;
};

/// `count` channels' extra slots over `length` positions each: cap[i] from
/// extraSlotCaps, then at each position
///     a = min(a + rate, 1) where gainA x threshold >= gains (b likewise),
///     a = min(a, cap), b = min(b, cap),
///     G = min((1 - w) X + w gains, gains) with X = (1 - option) Q + option P,
///         w = option a + (1 - option) b, P and Q the slots' gains x threshold,
/// and G written to the main gains with the owner's drive, else G / gains to
/// the first slot's. The scalar form runs one channel; the vector form runs
/// the states of up to ten channels as the lanes of up to five SSE2
/// vectors (two states of a channel side by side), and everything else four
/// positions at a time (eight with AVX2), with the scalar form's floats.
void extraSlots(ExtraSlotRun* runs, int count, int length);

/// The measured slot's sums of squares of control x detector over
/// [from, split) and [split, to), one pair a lane: lane j reads control[j]
/// and detector[j]. Each lane adds its two halves' terms in turn from their
/// starts for as many positions as the shorter half has, then the rest of
/// each half, so that neither sum waits on the other's additions.
struct MeasuredSums {
    const float* const* control;
    const float* const* detector;
    int from, split, to;
};
/// The sums of `count` lanes into first[j] and second[j]: with AVX2, eight
/// lanes at a time side by side (a remainder of two lanes or more as eight
/// too), the same floats as one lane alone.
void measuredSums(const MeasuredSums& m, int count, float* first, float* second);
void extraSlotsScalar(ExtraSlotRun& run, int length);
void extraSlotsVector(ExtraSlotRun* runs, int count, int length);

} // namespace compressor2

namespace compressor2 {

/// The gain smoothing's moving average: out[i] is the sum of in[lo..hi]
/// over its count, lo = max(0, i - w), hi = min(n - 1, i + w), with the sum
/// carried from position to position in double precision (the first w
/// values, then each position adds in[i + w] while it lies below n and takes
/// off in[i - w - 1] once that is at least 0). For 0 < w < n. The scalar
/// form takes one curve; the vector form carries the sums of `count`
/// curves in pairs, as the two lanes of SSE2 double vectors (with AVX2,
/// four curves to a 256-bit vector, twelve to a pass), with the scalar
/// form's floats.
void movingAverage(const float* in, float* out, int n, int w);
void movingAverages(const float* const* in, float* const* out, int count, int n, int w);
void movingAveragesSse2(const float* const* in, float* const* out, int count, int n, int w);

} // namespace compressor2

namespace compressor2 {

/// The analysis's level and windows over one frame (Compressor2::analyzeChannel):
/// at each position the sample scaled by `level` (written back when
/// `scaleSamples`), the detector's input (`filtered`, or the scaled sample
/// without it) windowed into the detector and the history. Below `head` the
/// windowed input adds the history's value `hop` positions on; with a fade
/// window that sum is kept in the history and faded into the detector.
struct AnalysisWindowing {
    float* samples;
    const float* filtered;   ///< may be `detector` itself
    float level;
    bool scaleSamples;
    const float* windowSum;
    const float* fadeWindow; ///< null: no fade, the history keeps only the tail
    const float* tailWindow; ///< the detector's window from `head` on
    float* history;
    float* detector;
    int hop;
    int head;
};

/// Positions [0, frames) of `a`.
void analysisWindowing(const AnalysisWindowing& a, int frames);
void analysisWindowingScalar(const AnalysisWindowing& a, int frames);

/// x[i] = x[i] x g[i] x f for i below `count`.
void applyGains(float* x, const float* g, int count, float f);

} // namespace compressor2
