// The clipper engine's object, set-up, transforms, band filters and the clip
// routines every pass shares.
#include "dsp/Clip1Ch.h"

#include "dsp/ClipPrimitives.h"
#include "dsp/FrameHelpers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/VectorPaths.h"
#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/Clip1ChLoops.h"
#include "dsp/LaneLoops.h"

namespace {

template <std::size_t n> void fill(float (&a)[n], float v) {
    std::fill(a, a + n, v);
}

/// The split window is the threshold window to this power, held to at most
/// kSplitLift times the window (which it reaches near the frame's ends).
constexpr double kSplitExponent = 0.7;
constexpr double kSplitLift = 16.0;
/// The least value of the upper bass's clamp envelope (prepareSplitWeights).
constexpr float kSplitClampFloor = 1.0f / 16.0f;

} // namespace

// --- Clean1Ch ---

// The engines come from new, whose storage for them comes zeroed from the
// system: the buffers that start at zero are left alone, so an engine that
// never runs takes no memory for them.
static_assert(sizeof(Clean1Ch) >= platform::kZeroedMappedFrom);

Clean1Ch::Clean1Ch() {
    std::fill(std::begin(shortCeilingRows), std::end(shortCeilingRows), -1.0f);
    Clean1Ch::reset();
}

void Clean1Ch::reset() {
    Audio::reset();
    passLevel = 4.0f;
    useGainSmoother = false;
    passIndex = -1;
}

// --- Clip1Ch object ---

Clip1Ch::Clip1Ch() {
    for (ReleaseHold* h : {&releaseA, &releaseB}) {
        h->position = 0;
        std::fill(h->cascade, h->cascade + 4, 0.0f);
    }
    // The work buffers, the spectral ceiling, the side signal, the residue,
    // the merge target and the peak window start at zero as new gave them.
    fill(mediumCeilingRows, -1.0f);
    fill(peakWeights, -1.0f);
    fill(peakMarks, -1.0f);
    fill(peakInputSpectrum, -1.0f);
    fill(peakReductionSpectrum, -1.0f);
    fill(segmentLevel, 0.0f);
    fill(segmentEnergy, 0.0f);
    // Neutral curves until the first ceiling build writes them.
    fill(toneCurveFrame, 1.0f);
    fill(eqWeightFrame, 1.0f);
    Clip1Ch::reset();
}

void Clip1Ch::reset() {
    Clean1Ch::reset();
    // The configuration defaults: a default-built configuration block, the
    // references and the state below excepted. The shared words take the
    // table's defaults.
    static_cast<ClipWords&>(*this) = ClipWords{};
    static_cast<Clip1ChOwnWords&>(*this) = Clip1ChOwnWords{};
    descriptor = nullptr;
    thresholdWindow = overlapWindowA = weightWindow = overlapWindowB = nullptr;
    splitWeightStamp = {};
    inverseSquaresStamp = {};
    channelIndex = -1;
    clipMode = 0;
    keepDc = false;
    levelFloor = 0.71f;
    clipUpperFactor = 1.0f;
    clipLowerFactor = 1.0f;
    secondStage = false;
    preClipEnabled = false;
    preClipLowHz = 0.0f;
    preClipHighHz = 59.0f;
    preClipLevel = 1.0f;
    preClipPasses = 1;
    postClipEnabled = false;
    postClipLowHz = 100.0f;
    postClipHighHz = 300.0f;
    postClipLevel = 0.88f;
    postClipPasses = 1;
    compositeMode = false;
    trebleFadeStartHz = 5800.0f;
    trebleFadeStartSweepHz = 5400.0f;
    trebleFadeEndHz = 7000.0f;
    trebleFadeEndSweepHz = 7000.0f;
    trebleFadeOffsetHz = 0.0f;
    distortionAnalysis = 3;
    extraPasses = 6;
    eqGainsChanged = true;
    cutoffEnabled = false;
    cutoffHz = 0;
    subFrameOrder = 8;
    finalPassBoost = false;
    mediumFramePasses = 20;
    peakWindowWidth = -1;
    ceilingProduct = 1.0f;
    refineRounds = 0;
    thirdRound = false;
    outputLevel = 1.0f;

    passCounter = 0;
    lastBassLevel = 1.0f;
    lastLimitLevel = 0.0f;
    foldBackDisabled = true;
    bandDegenerate = false;
    bassDensityFactor = midDensityFactor = trebleDensityFactor = 1.0f;
    midDensityHold = 1.0f;

    for (ReleaseHold* h : {&releaseA, &releaseB}) {
        std::fill(h->ring, h->ring + kReleaseRing + 5, 0.0f);
        std::fill(h->peak, h->peak + kGroups, 0.0f);
        std::fill(h->carry, h->carry + kGroups, 0.0f);
    }
    fill(levelRing, 0.0f);
    levelRingIndex = 0;
    crestLow = crestHigh = 1.0f;
    fill(slotDepth, 0.0f);
    fill(slotGain, 1.0f);
    slotIndex = 0;
    tableBaseAttack = tableBaseRelease = -1.0f;
    std::fill(std::begin(ratioHistogram), std::end(ratioHistogram), 0);

    shortWindowCache = WindowCacheKey{};
    toneCurveCache = ToneCurveKey{};
    harmonicDecayBase = -1.0f;
    harmonicDecayBins = -1;
    mediumWindowCache[0] = mediumWindowCache[1] = -1;
}

bool Clip1Ch::setOrder(int order) {
    if (order < 1 || order > kMaxOrder)
        return false;
    setFftGeometry(order);
    return true;
}

bool Clip1Ch::configureFrame(const OverlapFrame& frame) {
    if (frame.order < 1 || frame.order > kMaxOrder || frame.windows == nullptr ||
        frame.windows->outputWindow() == nullptr) {
        descriptor = nullptr;
        return false;
    }
    descriptor = &frame;
    setFftGeometry(frame.order);
    sampleRate = frame.sampleRate;
    thresholdWindow = frame.windows->outputWindow();
    overlapWindowA = frame.windows->crossfadeWindow();
    weightWindow = frame.windows->tailFadeWindow();
    overlapWindowB = frame.windows->heavyOverlapWindow();
    return true;
}

float Clip1Ch::thresholdWindowTotal() const {
    // The frame's windows keep the sum from the rebuild that wrote the
    // window, over the length it was written for.
    const int n = fftSize;
    const OverlapWindows* windows = descriptor != nullptr ? descriptor->windows : nullptr;
    if (windows != nullptr && windows->outputWindow() == thresholdWindow &&
        windows->outputLaneLength == n)
        return windows->outputLaneSum;
    return clipper::sumOf(thresholdWindow, n);
}

bool Clip1Ch::canRun() const {
    return descriptor != nullptr && thresholdWindow != nullptr && overlapWindowA != nullptr &&
           weightWindow != nullptr && overlapWindowB != nullptr && bandSignal != nullptr &&
           limitCurve != nullptr && limitCurveA != nullptr && limitCurveB != nullptr &&
           passInputCopy != nullptr && preClipCopy != nullptr && lowBandWork != nullptr &&
           fullProduct != nullptr && lowProduct != nullptr && midClipped != nullptr &&
           harmonicMask != nullptr && scratchSpectrum != nullptr && fftOrder >= 1 &&
           fftOrder <= kMaxOrder && sampleRate > 0.0f && platform::fftSpec(fftOrder) != nullptr;
}

// --- transforms ---

void Clean1Ch::forward(float* data, int order) {
    ++transforms[order];
    platform::fftForwardInPlace(platform::fftSpec(order), data, fftWork);
}

void Clean1Ch::forward(const float* in, float* out, int order) {
    ++transforms[order];
    platform::fftForward(platform::fftSpec(order), in, out, fftWork);
}

float* Clean1Ch::forwardInput(float* data, int order) {
    float* staging = platform::fftForwardStaging(platform::fftSpec(order));
    return staging != nullptr ? staging : data;
}

void Clean1Ch::forwardStaged(const float* staged, float* data, int order) {
    if (staged == data) {
        forward(data, order);
        return;
    }
    // The in-place forward runs this plan on its copy, which is aligned as
    // the staging array is.
    forward(staged, data, order);
}

void Clean1Ch::forwardCopy(const float* in, float* out, int order) {
    // Both 64-byte aligned: the out-of-place plan sees the arrays the
    // in-place forward's copy would give it.
    const auto aligned64 = [](const float* p) {
        return reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
    };
    if (in != out && aligned64(in) && aligned64(out) &&
        platform::fftForwardInPlaceCopies(platform::fftSpec(order))) {
        forward(in, out, order);
        return;
    }
    if (in != out)
        std::copy(in, in + (std::size_t{1} << order), out);
    forward(out, order);
}

void Clean1Ch::windowedForward(float* out, const float* src, int length, int edge, bool windowHead,
                               bool windowTail, const float* window, int order) {
    float* in = forwardInput(out, order);
    ::copyWithEdgeWindows(in, src, length, edge, windowHead, windowTail, window);
    forwardStaged(in, out, order);
}

void Clean1Ch::inverse(float* data, int order) {
    ++transforms[order];
    platform::fftInverseInPlace(platform::fftSpec(order), data, fftWork);
}

void Clean1Ch::inverse(const float* in, float* out, int order) {
    ++transforms[order];
    platform::fftInverse(platform::fftSpec(order), in, out, fftWork);
}

const float* Clean1Ch::inverseUnscaled(float* data, int order, float& scale) {
    ++transforms[order];
    const platform::FftSpec* spec = platform::fftSpec(order);
    scale = platform::fftInverseScale(spec);
    return platform::fftInverseUnscaled(spec, data, fftWork);
}

namespace {

/// The loop width of the four-times transforms, as the vector flags allow.
int fourTimesLanes() {
    return vectorPaths() ? (avx2Paths() ? 8 : 4) : 1;
}

} // namespace

const float* Clean1Ch::upsampleFourTimesUnscaled(float* data, int order, float& scale,
                                                 const float* known) {
    const platform::FftSpec* spec = platform::fftSpec(order);
    if (const float* t =
            platform::fftUpsampleFourTimesUnscaled(spec, data, fourTimesLanes(), known)) {
        transforms[order] += known != nullptr ? 3 : 4;
        scale = platform::fftInverseScale(platform::fftSpec(order + 2));
        return t;
    }
    const int n = 1 << order;
    if (known != nullptr)
        std::copy(known, known + n + 2, data);
    else
        forward(data, order);
    if (vectorPaths())
        zeroPadSpectrumSse2(n, 4, data);
    else
        zeroPadSpectrum(n, 4, data);
    return inverseUnscaled(data, order + 2, scale);
}

const float* Clean1Ch::upsampleFourTimesPhasesUnscaled(const float* data, int order, float& scale,
                                                       const float* known, float* nyquist) {
    const float* t = platform::fftUpsampleFourTimesPhasesUnscaled(platform::fftSpec(order), data,
                                                                 fourTimesLanes(), known, nyquist);
    if (t != nullptr) {
        transforms[order] += known != nullptr ? 3 : 4;
        scale = platform::fftInverseScale(platform::fftSpec(order + 2));
    }
    return t;
}

void Clean1Ch::forwardFourTimesLowPhases(float* data, int order) {
    if (platform::fftForwardFourTimesLowPhases(platform::fftSpec(order), data, data,
                                               fourTimesLanes())) {
        transforms[order] += 4;
        return;
    }
    // The samples into their own order in the work buffer for the 4N-point forward.
    const int n = 1 << order;
    if (fftWork == nullptr || static_cast<std::size_t>(4 * n) > platform::fftWorkSize())
        return;
    for (int q = 0; q < n; ++q)
        for (int r = 0; r < 4; ++r)
            fftWork[4 * q + r] = data[r * n + q];
    forward(fftWork, data, order + 2);
}

void Clean1Ch::upsampleFourTimes(float* data, int order, const float* known) {
    float scale;
    const float* t = upsampleFourTimesUnscaled(data, order, scale, known);
    clipper::settleScaled(data, t, scale, 4 << order);
}

void Clean1Ch::forwardFourTimesLow(float* data, int order) {
    if (platform::fftForwardFourTimesLow(platform::fftSpec(order), data, data, fourTimesLanes())) {
        transforms[order] += 4;
        return;
    }
    forward(data, order + 2);
}

// --- band filters ---

int Clip1Ch::bandBin(float hz) const {
    const int half = halfSize;
    if (hz < 0.0f)
        return half;
    const double b = std::trunc(static_cast<double>(fftSize) * hz / sampleRate);
    if (!(b > 0.0))
        return 0;
    return b >= half ? half : static_cast<int>(b);
}

void Clip1Ch::bandFilterToTime(const float* in, float* out, float f1, float f2, float f3,
                               float f4) {
    // The in-place inverse's last step: its samples scaled, back into `out`.
    float scale;
    const float* t = bandFilterUnscaled(in, out, f1, f2, f3, f4, scale);
    clipper::settleScaled(out, t, scale, fftSize);
}

const float* Clip1Ch::bandFilterUnscaled(const float* in, float* out, float f1, float f2,
                                         float f3, float f4, float& scale) {
    bandFilterSpectrum(in, out, f1, f2, f3, f4);
    return inverseUnscaled(out, fftOrder, scale);
}

namespace {

/// Bins [from, to) of a packed spectrum set to 0 (none where to <= from).
void zeroBins(float* s, int from, int to) {
    if (to > from)
        std::memset(s + 2 * from, 0, sizeof(float) * 2 * static_cast<std::size_t>(to - from));
}

/// Bins [from, to) of `in` into `out` times (k − from)/span rising, or
/// times 1 − (k − from)/span falling (`out` may be `in`).
void rampUp(const float* in, float* out, int from, int to, int span) {
    acrossWidthsFrom(from, to, wide::bandRampLanes<Lanes8, true>, base::bandRampLanes<Lanes4, true>,
                     base::bandRampLanes<Lanes1, true>, from, static_cast<float>(span), in, out);
}

void rampDown(const float* in, float* out, int from, int to, int span) {
    acrossWidthsFrom(from, to, wide::bandRampLanes<Lanes8, false>,
                     base::bandRampLanes<Lanes4, false>, base::bandRampLanes<Lanes1, false>, from,
                     static_cast<float>(span), in, out);
}

} // namespace

void Clip1Ch::bandFilterSpectrum(const float* in, float* out, float f1, float f2, float f3,
                                 float f4, int zeroFrom) {
    const int half = halfSize;
    const int b1 = bandBin(f1), b2 = bandBin(f2), b3 = bandBin(f3), b4 = bandBin(f4);
    // Each step reads the input, so where ranges overlap the later step
    // wins; the bins from zeroFrom on are 0 whatever the steps before give
    // them, so the steps stop there.
    const int top = std::clamp(zeroFrom, 0, half + 1);
    zeroBins(out, 0, std::min(b1, top));
    rampUp(in, out, b1, std::min(b2, top), b2 - b1 + 1);
    const int copyTo = std::min(b3, top);
    if (copyTo > b2)
        std::memmove(out + 2 * b2, in + 2 * b2,
                     sizeof(float) * 2 * static_cast<std::size_t>(copyTo - b2));
    rampDown(in, out, b3, std::min(b4, top), b4 - b3 + 1);
    zeroBins(out, std::min(b4, top), half + 1);
}

bool Clip1Ch::bandFilterInPlace(float* s, float f1, float f2, float f3, float f4) {
    const int half = halfSize;
    const int b1 = bandBin(f1), b3 = bandBin(f3), b4 = bandBin(f4);
    int b2 = bandBin(f2);
    if (b1 == 0 && b2 == 1)
        b2 = 2;
    zeroBins(s, 0, b1);
    rampUp(s, s, b1, b2, b2 - b1 + 1);
    rampDown(s, s, b3, b4, b4 - b3 + 1);
    zeroBins(s, b4, half + 1);
    return b2 == 0 && b4 == 1;
}

// --- clip routines ---

void Clip1Ch::sumClip(float* x, const float* r, float scale) {
    const int n = fftSize;
    float s = 0.0f, rs = 0.0f;
    for (int i = 0; i < n; ++i) {
        s += x[i];
        rs += r[i];
    }
    const float limit = scale * rs;
    float g = 0.0f;
    if (s > clipUpperFactor * limit) {
        g = clipUpperFactor * limit / s;
    } else if (s < -(clipLowerFactor * limit)) {
        g = -(clipLowerFactor * limit) / s;
    }
    if (g != 0.0f) {
        for (int i = 0; i < n; ++i)
            x[i] *= g;
    }
}

void Clip1Ch::clipStep(float* x, const float* r, int pass, bool noFold, bool sumMode, float scale,
                       float foldFloor, float softness, const float* from, float fromScale,
                       bool* changed) {
    const int n = fftSize;
    bool compare = changed != nullptr;
    if (useGainSmoother && secondStage) {
        clipper::settleScaled(x, from, fromScale, n);
        smoothOvershootGain(x, r, 1, scale);
    } else if (sumMode) {
        clipper::settleScaled(x, from, fromScale, n);
        sumClip(x, r, scale);
    } else if (!foldBackDisabled && !noFold && clipUpperFactor == 1.0f && clipLowerFactor == 1.0f) {
        clipper::chosen::foldBackClip(n, x, r, scale, foldFloor, from, fromScale);
    } else if (pass != 1) {
        clipper::chosen::softClipResidue(x, r, n, clipResidue, scale, clipUpperFactor,
                                         clipLowerFactor, std::min(softness + 0.5f, 0.875f), from,
                                         fromScale, changed);
        compare = false;
    } else {
        clipper::chosen::hardClipResidue(x, r, n, clipResidue, scale, clipUpperFactor,
                                         clipLowerFactor, from, fromScale, changed);
        compare = false;
    }
    if (compare && from != nullptr && from != x && !clipper::isScaledCopy(x, from, fromScale, n))
        *changed = true;
}

void Clip1Ch::finalClip(float* x, const float* r, bool sumMode, float scale, const float* from,
                        float fromScale) {
    if (useGainSmoother && secondStage) {
        clipper::settleScaled(x, from, fromScale, fftSize);
        smoothOvershootGain(x, r, 1, scale);
    } else if (sumMode) {
        clipper::settleScaled(x, from, fromScale, fftSize);
        sumClip(x, r, scale);
    } else {
        clipper::chosen::clampToEnvelope(fftSize, x, r, scale, clipUpperFactor, clipLowerFactor,
                                         from, fromScale);
    }
}

void Clip1Ch::spectralCeilingOn(float* z) {
    float scale;
    const float* t = spectralCeilingUnscaled(z, scale);
    clipper::settleScaled(z, t, scale, fftSize);
}

const float* Clip1Ch::spectralCeilingUnscaled(float* z, float& scale, const float* staged,
                                              float* keep) {
    const int n = fftSize;
    forwardStaged(staged != nullptr ? staged : z, z, fftOrder);
    // Samples staged apart from z outlive their forward: where the ceiling
    // leaves the spectrum as it was, they are what its inverse would give
    // back to rounding, and go back into z in its place (there, not left in
    // the staging array, a clip after them can still tell whether it
    // changed them).
    const bool stagedApart = staged != nullptr && staged != z;
    auto limit = [&] {
        const float dc = z[0];
        clipper::chosen::limitSpectrumToCurve(n, z, spectralCeiling, 1.0f);
        if (!keepDc)
            z[0] = dc;
    };
    bool limited = true;
    if (stagedApart)
        limited = clipper::limitChanges(z, n + 2, harmonicMask, limit);
    else
        limit();
    if (keep != nullptr) {
        clipper::copyAsForward(z, keep, n);
    }
    if (!limited) {
        std::copy(staged, staged + n, z);
        scale = 1.0f;
        return z;
    }
    return inverseUnscaled(z, fftOrder, scale);
}

void Clip1Ch::clampAt(float* z, float level, const float* from, float fromScale,
                      const float* envelope, bool* changed) {
    clipper::chosen::clampToEnvelope(fftSize, z, envelope != nullptr ? envelope : thresholdWindow,
                                     level, clipUpperFactor, clipLowerFactor, from, fromScale,
                                     changed);
}

// Where a step that reads z in place (from null) writes elsewhere, it reads
// z's own samples, times 1.
float* Clip1Ch::forwardInputReading(float* z, const float*& from, float& fromScale) {
    float* in = forwardInput(z, fftOrder);
    if (in != z && from == nullptr) {
        from = z;
        fromScale = 1.0f;
    }
    return in;
}

float* Clip1Ch::clampForForward(float* z, float level, const float* from, float fromScale,
                                const float* envelope, bool* changed) {
    float* in = forwardInputReading(z, from, fromScale);
    clampAt(in, level, from, fromScale, envelope, changed);
    return in;
}

float* Clip1Ch::clipStepForForward(float* x, const float* r, int pass, bool noFold, bool sumMode,
                                   float scale, float foldFloor, float softness, const float* from,
                                   float fromScale, bool* changed) {
    float* in = forwardInputReading(x, from, fromScale);
    clipStep(in, r, pass, noFold, sumMode, scale, foldFloor, softness, from, fromScale, changed);
    return in;
}

void Clip1Ch::clipSubBand(float* x, float* band, int passes, float lowHz, float highHz, float level,
                          bool quadratic) {
    const int n = fftSize;
    bool dcOnly = false;
    if (quadratic) {
        lowPassQuadratic(x, band, lowHz, highHz);
        for (int i = 0; i < n; ++i)
            x[i] -= band[i];
    } else {
        forward(x, band, fftOrder);
        dcOnly = bandFilterInPlace(band, 0.0f, 0.0f, lowHz, highHz);
        inverseEach(band, fftOrder, [&](int i, float v) {
            band[i] = v;
            x[i] -= v;
        });
    }
    const float t = level * 32768.0f;
    const float* unscaled = nullptr;
    float scale = 1.0f;
    for (int i = 0; i < passes; ++i) {
        clipStep(band, thresholdWindow, i + 1, true, dcOnly, t, 0.0f,
                 static_cast<float>(i) / static_cast<float>(std::max(passes - 1, 1)), unscaled,
                 scale);
        unscaled = spectralCeilingUnscaled(band, scale);
    }
    finalClip(band, thresholdWindow, dcOnly, t, unscaled, scale);
    for (int i = 0; i < n; ++i)
        x[i] += band[i];
}

void Clip1Ch::prepareSplitWeights() {
    const float* w = thresholdWindow;
    const int n = fftSize;
    if (splitWeightStamp.matches(w, n))
        return;
    splitWeightStamp.take(w, n);
    // The frames come under the threshold window w, whose overlap-add is 1.
    // A band filtered from such a frame spreads out of w's shape by the
    // filter's length, most where the filter's ramp crosses a tone, and
    // wraps round the frame's ends, where w falls to 0: a clamp against
    // w·level then cuts a steady band that is well inside its level, and
    // the cut repeats with every frame. Filtered under w^0.7 (flatter over
    // most of the frame) and weighted back by w^0.3, a band keeps w's shape
    // closely enough that only a band really over its level is clamped. A
    // flatter split window leaks more of a tone into the bins beside it than
    // the frame's spectrum holds there, which the spectral ceilings then
    // cut: 0.7 weighs the two (bass tones from 60 to 450 Hz). The lift
    // stays at most 16 near the ends, where w is nearly 0.
    // Even so the split band wraps round the frame's ends, where w is within
    // 1e-7 of 0 and any of it is over w·level: each frame's clamp there cut
    // a little, which the spectral ceiling after it spread over the whole
    // frame (lines near -73 dB beside a 100 Hz tone at 44.1 kHz, where the
    // tone sits a third of a bin above the upper-bass ramp's first bin). The
    // upper bass's clamp envelope is therefore w held at no less than 1/16
    // (-24 dB of its level): the ends carry next to nothing after the
    // synthesis window, and the band's peaks inside the frame still meet
    // w·level. The upper bass is split off the frame's own spectrum (under
    // the flatter window its spectral ceiling modulated a loud, clipped bass
    // tone at the frame rate; clipBands, step 4), and its ramp, a few bins
    // wide, spreads a tone on it furthest past w: with frames overlapping by
    // a quarter, a 100 Hz tone well inside its level still met a floor of
    // 1/32 near the ends (lines near -61 dB at 44.1 kHz); 1/16 clears it.
    // The mid and treble splits keep the flatter window.
    for (int i = 0; i < n; ++i) {
        const double wi = w[i];
        const double flat =
            wi > 0.0 ? std::min(std::pow(wi, kSplitExponent), kSplitLift * wi) : 0.0;
        const bool usable = flat > 0.0;
        splitWeightIn[i] = usable ? static_cast<float>(flat / wi) : 1.0f;
        splitWeightOut[i] = usable ? static_cast<float>(wi / flat) : 1.0f;
        splitClampWindow[i] = std::max(w[i], kSplitClampFloor);
    }
}

void Clip1Ch::splitBandInto(float* a, float* b, float rampStartHz, float rampEndHz, bool flat,
                            const float* known) {
    float* hp = scratchSpectrum;
    const int n = fftSize;
    if (flat) {
        float* in = forwardInput(hp, fftOrder);
        acrossWidths(n, wide::weightedInto<Lanes8>, base::weightedInto<Lanes4>,
                     base::weightedInto<Lanes1>, a, splitWeightIn, in);
        forwardStaged(in, hp, fftOrder);
    } else if (known != nullptr) {
        std::copy(known, known + fftSize + 2, hp);
    } else {
        forward(a, hp, fftOrder);
    }
    const int kEnd = bandBin(rampEndHz);
    if (kEnd < 2) {
        rampStartHz = 0.0f;
        rampEndHz = 0.0f;
    }
    bandFilterInPlace(hp, rampStartHz, rampEndHz, -1.0f, -1.0f);
    float scale;
    const float* t = inverseUnscaled(hp, fftOrder, scale);
    if (flat)
        acrossWidths(n, wide::moveBandLanes<Lanes8, true>, base::moveBandLanes<Lanes4, true>,
                     base::moveBandLanes<Lanes1, true>, t, scale, splitWeightOut, a, b);
    else
        acrossWidths(n, wide::moveBandLanes<Lanes8, false>, base::moveBandLanes<Lanes4, false>,
                     base::moveBandLanes<Lanes1, false>, t, scale, splitWeightOut, a, b);
}

void Clip1Ch::lowPassQuadratic(const float* in, float* out, float rampStartHz, float rampEndHz) {
    forward(in, out, fftOrder);
    const int k1 = bandBin(rampStartHz), k2 = bandBin(rampEndHz);
    if (k1 < k2) {
        for (int k = k1; k < k2; ++k) {
            const float v = 1.0f - static_cast<float>(k - k1) / static_cast<float>(k2 - k1 + 1);
            out[2 * k] *= v * v;
            out[2 * k + 1] *= v * v;
        }
    }
    for (int k = k2; k <= halfSize; ++k)
        out[2 * k] = out[2 * k + 1] = 0.0f;
    inverse(out, fftOrder);
}

// --- owner arrays ---

Clip1ChArrays::Clip1ChArrays()
    : data_(static_cast<float*>(
          platform::alignedAllocZeroed(sizeof(float) * kArrayFloats * (kArrays + 1)))) {
    if (data_) {
        float* eq = data_ + kArrays * kArrayFloats;
        std::fill(eq, eq + kArrayFloats, 0.0f); // gains over 1: none
    }
}

Clip1ChArrays::~Clip1ChArrays() {
    platform::alignedFree(data_);
}

void Clip1ChArrays::lendTo(Clip1Ch& e) const {
    if (!data_)
        return;
    float* const p = data_;
    float** const slots[] = {
        &e.bandSignal,       &e.limitCurve,       &e.limitCurveA,     &e.limitCurveB,
        &e.passInputCopy,    &e.preClipCopy,      &e.lowBandWork,     &e.fullProduct,
        &e.lowProduct,       &e.midClipped,       &e.harmonicMask,    &e.scratchSpectrum,
        &e.fullBandSpectrum, &e.midBandSpectrum,  &e.lowBandSpectrum, &e.roundInput,
        &e.roundLowPassed,   &e.roundFirstResult, &e.inputSpectrum,   &e.snapshotBuffer};
    static_assert(std::size(slots) == kArrays);
    for (int i = 0; i < kArrays; ++i)
        *slots[i] = p + i * kArrayFloats;
    e.eqGains = p + kArrays * kArrayFloats;
}
