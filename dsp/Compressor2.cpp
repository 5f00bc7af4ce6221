/*
 * Prepares a compressor for each block and derives its coefficients and tables from the settings.
 * prepareBlock takes the block's geometry and windows, asks weightingChanged whether the detector
 * weighting moved, and compares settings and owner-written inputs with cached copies. On a
 * difference, recompute rebuilds the detector rate, look-ahead window, thresholds and limits,
 * calling buildCurveTables, prepareSlots and preparePowerTable in an order where later steps read
 * earlier results. Scratch buffers are claimed last, all or none, and go back through
 * releaseScratch. Carried levels and states live apart from the tables and return to start values
 * in reset.
 */
#include "dsp/Compressor2.h"

#include "dsp/Compressor2Vector.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr float kDbPerNeper = 8.685889f; // 20 / ln 10

float dbToGain(float db) { return std::pow(10.0f, 0.05f * db); }

// Built on the first call and kept for the life of the program, so pointers into it stay valid
// across blocks and instances. The constructor already calls it, which means prepareBlock finds
// the plane filled.
const std::array<float, Audio::kPlaneFloats>& onesPlane() {
    static const std::array<float, Audio::kPlaneFloats> ones = [] {
        std::array<float, Audio::kPlaneFloats> a{};
        a.fill(1.0f);
        return a;
    }();
    return ones;
}

// Piecewise-linear detector weighting shapes (a x f + c per segment, lower
// bound included): the low-frequency cut and the presence shelf of the
// loudness weighting.
struct Segment {
    // `to` is the exclusive upper bound, so a table must list its segments in rising order for
    // shape() to find the right one.
    float to, a, c;
};
constexpr Segment kLowShape[] = {
    {10.0f, 0.005f, 0.175f},             {20.0f, 0.0075000017f, 0.14999998f},
    {30.0f, 0.01f, 0.100000024f},        {40.0f, 0.012999997f, 0.01000011f},
    {50.0f, 0.0101000015f, 0.12599993f}, {60.0f, 0.0093f, 0.16600001f},
    {80.0f, 0.0035000027f, 0.5139998f},  {100.0f, 0.0033499987f, 0.52600014f},
    {200.0f, 0.0010500002f, 0.756f},     {300.0f, 0.0003399998f, 0.89800006f},
};
// Used from 500 Hz, where the first line gives 0.0667 + 0.9333 = 1.0, so the shelf joins the
// unweighted range without a step. The last line ends at 1.5849 at 5000 Hz, the constant used from
// there on.
constexpr Segment kPresenceShape[] = {
    {800.0f, 0.00013333333f, 0.93333334f}, {1000.0f, 0.0002f, 0.88f},
    {1400.0f, 0.00045000002f, 0.63f},      {2000.0f, 0.00023333334f, 0.9333333f},
    {3000.0f, 0.00011000001f, 1.1999999f}, {5000.0f, 2.7450002e-5f, 1.44765f},
};

// Takes the first segment whose bound lies above f. A frequency below the first range is read from
// the first line, and one at or past the last bound gets `above`.
float shape(const Segment* begin, const Segment* end, float f, float above) {
    for (const Segment* s = begin; s != end; ++s) {
        if (f < s->to) {
            return s->a * f + s->c;
        }
    }
    return above;
}

// Copies the bytes instead of casting the pointer, which the language's aliasing rules would not
// allow. The table builders use it to step evenly through exponent and mantissa.
float floatFromBits(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// The detection modes by what they share.

/// The power-domain modes (the RMS modes 5 and 6, the symmetrical modes 9
/// and 10): the follower steps the level's square.
constexpr bool powerDomainMode(std::uint32_t mode) {
    return mode == 5 || mode == 6 || mode == 9 || mode == 10;
}
/// The averaging modes that may run their detector at the reduced rate.
constexpr bool reducibleAveragingMode(std::uint32_t mode) {
    return mode == 1 || mode == 4 || mode == 8;
}
/// The modes with a look-ahead window and the power table (the RMS modes
/// and mode 9).
constexpr bool lookaheadMode(std::uint32_t mode) { return mode == 5 || mode == 6 || mode == 9; }
/// The modes that may follow the release table (8, 9 and 10).
constexpr bool releaseTableMode(std::uint32_t mode) { return mode == 8 || mode == 9 || mode == 10; }

constexpr float kAttackShapeFactors[6] = {1.0f, 0.75f, 0.6f, 0.707f, -0.25f, 0.25f};

} // namespace

const float* Compressor2::defaultReleaseControl() { return onesPlane().data(); }

// Keeps the settings pointer without copying the record, so the record must outlive the compressor
// and have `common` set before prepareBlock runs. Tables start at neutral values: 1.0 for factors,
// 0 for decibels and slopes.
Compressor2::Compressor2(Compressor2Settings* settingsRecord, std::uint8_t instance, int points)
    : instanceIndex(instance), settings(settingsRecord) {
    // At least one curve point is needed because the curve builder divides by the count; the upper
    // bound keeps the curves inside their arrays.
    curvePoints = std::clamp(points, 1, kMaxCurvePoints);
    curvePointsF = static_cast<float>(curvePoints);
    std::fill(std::begin(channelGain), std::end(channelGain), 1.0f);
    std::fill(std::begin(analysisHistory), std::end(analysisHistory), 0.0f);
    std::fill(std::begin(hopWeight), std::end(hopWeight), 1.0f);
    std::fill(std::begin(lookaheadWindow), std::end(lookaheadWindow), 0.0f);
    std::fill(std::begin(lookaheadNorm), std::end(lookaheadNorm), 1.0f);
    std::fill(std::begin(binGainDb), std::end(binGainDb), 0.0f);
    std::fill(std::begin(binWeight), std::end(binWeight), 1.0f);
    std::fill(std::begin(powerTable), std::end(powerTable), 1.0f);
    std::fill(std::begin(detectorCurve), std::end(detectorCurve), 1.0f);
    std::fill(std::begin(staticCurve), std::end(staticCurve), 1.0f);
    std::fill(std::begin(gainCurve), std::end(gainCurve), 1.0f);
    std::fill(std::begin(slopeCurve), std::end(slopeCurve), 0.0f);
    for (int b = 0; b < kSlots; ++b) {
        std::fill(std::begin(releaseFactorTable[b]), std::end(releaseFactorTable[b]), 1.0f);
        std::fill(std::begin(bandLogTable[b]), std::end(bandLogTable[b]), 1.0f);
        releaseBalance[b] = 1.0f;
        // A decay base is a power of a positive number and so never negative; -1 therefore matches
        // nothing, and the first block that needs the release factor table fills it.
        cachedReleaseBase[b] = -1.0f;
        std::fill(std::begin(cachedLogKey[b]), std::end(cachedLogKey[b]), 0.0f);
    }
    std::fill(std::begin(rampUp), std::end(rampUp), 1.0f);
    std::fill(std::begin(rampDown), std::end(rampDown), 1.0f);
    std::fill(std::begin(controlSignalReduced), std::end(controlSignalReduced), 1.0f);
    stepWeights = stepWeightsFull;
    controlSignalRated = onesPlane().data();
    reset();
}

Compressor2::~Compressor2() = default;

// Returns carried levels, meters, histograms and owner-written inputs to their start values, while
// curves, window tables and cache keys stay as they are. Every slot is reset, including slots the
// current settings do not use, because a later change of the slot count may bring them in.
void Compressor2::reset() {
    Audio::reset();
    detectorExponent = 0.0f;
    firstBlock = true;
    const BandChannelState start{};
    for (int b = 0; b < kSlots; ++b) {
        for (int c = 0; c < kChannels; ++c) {
            levelAtHop[b][c] = 4096.0f;
            // The state at the hop position and the state to resume from begin equal.
            hopState[b][c] = start;
            resumeState[b][c] = start;
            releaseEnableAtHop[b][c] = 1.0f;
            bandLevel[b][c] = 4096.0f;
        }
    }
    for (int c = 0; c < kChannels; ++c) {
        gainMeter[c] = minGainMeter[c] = gateMeter[c] = 1.0f;
        meterReset[c] = releaseMeterReset[c] = false;
        releaseMeter[c] = 0.0f;
        extraGainRatio[c] = extraStateA[c] = extraStateB[c] = 1.0f;
        lookaheadGainRatio[c] = linkedGain[c] = 1.0f;
        curveLevel[c] = pendingCurveLevel[c] = 0.0f;
        gainHistogramCount[c] = 0;
    }
    std::memset(gainHistogram, 0, sizeof gainHistogram);
    std::fill(std::begin(stepWeightsFull), std::end(stepWeightsFull), 1.0f);
    std::fill(std::begin(stepWeightsReduced), std::end(stepWeightsReduced), 1.0f);
    inputScale = inputScaleNorm = 1.0f;
    thresholdOffsetDb = 0.0f;
    extraTiming = false;
    ownerDrive = 1.0f;
    bypassGate = chainBypassGate = false;
    highpassHz = 0.0f;
    reducedRate = false;
    rateFactor = 1;
    rateShift = 0;
    rateFactorInv = 1.0f;
}

// Skips null pointers and clears each one it returns, so it also serves a partly successful claim,
// and a second call does nothing. It must run while scratchPool still names the pool the buffers
// came from; prepareBlock replaces that pointer.
void Compressor2::releaseScratch() {
    float** order[] = {&bandGainBuffer[0], &bandGainBuffer[1],   &altGainBuffer,
                       &secondGainBuffer,  &secondCurve,         &secondCurveSmoothed,
                       &detectorBufferAlt, &scratchSpare,        &detectorBuffer};
    for (float** p : order) {
        if (*p) {
            release_ss(scratchPool, *p);
            *p = nullptr;
        }
    }
}

// Claims all nine buffers or none: the loop goes on after a failure, and whatever was obtained is
// then handed back. The pointers are overwritten without a look at their old value, so the
// previous block's buffers must have been released first.
bool Compressor2::claimScratch() {
    float** order[] = {&detectorBuffer, &scratchSpare,        &detectorBufferAlt,
                       &secondCurve,    &secondCurveSmoothed, &secondGainBuffer,
                       &altGainBuffer,  &bandGainBuffer[0],   &bandGainBuffer[1]};
    bool all = true;
    for (float** p : order) {
        *p = scratchPool ? claim_ss(scratchPool) : nullptr;
        all = all && *p;
    }
    if (!all) {
        releaseScratch();
    }
    return all;
}

// Besides answering, it stores the new key and rebuilds binWeight when something differs. It reads
// sampleRate, fftSize and halfSize, so prepareBlock has to set the geometry before calling it.
bool Compressor2::weightingChanged() {
    CompressorCommonSettings& k = *settings->common;
    // Flag A switches both weightings on, while B adds only the presence part and C only the low
    // part.
    presenceWeighting = k.weightingFlagB ? true : k.weightingFlagA != 0;
    lowWeighting = k.weightingFlagC ? true : k.weightingFlagA != 0;
    curveWeighting = k.weightingFlagD != 0;
    WeightingCache& w = weightingCache;
    const std::int32_t v0 = k.weightingCurve.curveVersion;
    const std::int32_t v1 = k.weightingCurve.externalVersion;
    // The curve's version numbers count only while the curve is in use; editing a curve that is
    // switched off causes no rebuild.
    if (w.rate == sampleRate && w.low == lowWeighting && w.presence == presenceWeighting &&
        w.curve == curveWeighting &&
        (!curveWeighting || (w.version[0] == v0 && w.version[1] == v1)) && w.fftSize == fftSize) {
        return false;
    }
    w.rate = sampleRate;
    w.low = lowWeighting;
    w.presence = presenceWeighting;
    w.curve = curveWeighting;
    w.version[0] = v0;
    w.version[1] = v1;
    w.fftSize = fftSize;

    const Compressor2Settings& s = *settings;
    const int i = instanceIndex ? 1 : 0;
    // Each combination of role and instance gets a slot number of its own, with every instance
    // above 0 treated as 1. With gainsOnly and extraTiming set, instance 1 gets 162 + 1 = 163.
    int slot;
    if (s.gainsOnly) {
        slot = extraTiming ? 162 + i : 164 + i;
    } else if (s.useOwnerDrive) {
        slot = s.useControlsLevel ? 168 + i : 166 + i;
    } else if (!kSecondPass) {
        slot = kWeightingVariant ? 172 + i : (i ? 21 : 14);
    } else {
        slot = i ? 171 : 170;
    }
    // The force request is used up by this rebuild and applies to a single call.
    const bool force = forceRecompute;
    forceRecompute = false;
    k.weightingCurve.computeBinGains(fftSize, binGainDb, false, slot, force, sampleRate);
    // Bins run from 0 to half inclusive, so the bound is kMaxBins - 1 to stay inside binWeight.
    const int half = std::min(halfSize, kMaxBins - 1);
    for (int b = 0; b <= half; ++b) {
        // Bin centre in Hz. At 48000 Hz with an FFT size of 4096, bin 10 lies at 117.2 Hz, where
        // the low shape gives 0.00105 x 117.2 + 0.756 = 0.879.
        const float f = static_cast<float>(b) * sampleRate / static_cast<float>(fftSize);
        float g = 1.0f;
        if (lowWeighting) {
            g = shape(std::begin(kLowShape), std::end(kLowShape), f, 1.0f);
        }
        // Replaces g instead of multiplying it. Nothing is lost, since the low shape is already
        // 1.0 from 300 Hz upward.
        if (presenceWeighting && f >= 500.0f) {
            g = shape(std::begin(kPresenceShape), std::end(kPresenceShape), f, 1.5849f);
        }
        if (curveWeighting) {
            g *= dbToGain(binGainDb[b]);
        }
        binWeight[b] = g;
    }
    return true;
}

// Must run before the block is processed. False means that the pool was absent or exhausted and no
// scratch buffer is held; the caches and the curve levels have moved on by then all the same.
bool Compressor2::prepareBlock(const FftBuffers* fft, const OverlapFrame& frame) {
    if (fft) {
        // With a null `fft` the work pointers of an earlier call stay in place.
        fftWork = fft->work;
    }
    if (fft && fft->data) {
        // The work areas follow the stereo data in the same allocation, channel 1 directly behind
        // channel 0.
        fftWorkBuffer[0] = fft->data + FftBuffers::kStereoFloats;
        fftWorkBuffer[1] = fftWorkBuffer[0] + FftBuffers::kChannelFloats;
    }
    const float* ones = onesPlane().data();
    // Without window tables every window falls back to the plane of ones, so the pointers can be
    // read without a null check.
    const OverlapWindows* w = frame.windows;
    windowSum = w ? w->compressorWindowSum() : ones;
    synthesisWindow = w ? w->compressorRampWindow() : ones;
    analysisWindow = w ? w->compressorTailWindow() : ones;
    fadeWindow = w ? w->compressorFadeWindow() : ones;
    hopWindow = applyWindow = controlSignal = ones;
    windowParamA = windowParamB = 1.0f;
    GeometryCache& g = geometryCache;
    // Compares the frame's own values, before they are clamped below.
    const bool geometryChanged = g.frames != frame.length || g.overlap != frame.overlap ||
                                 g.rate != frame.sampleRate || g.order != frame.order;
    g.frames = frame.length;
    g.overlap = frame.overlap;
    g.rate = frame.sampleRate;
    g.order = frame.order;
    // Limiting the overlap to the frame length keeps the hop position, frames minus overlap, from
    // going negative.
    frames = std::clamp(frame.length, 0, 4096);
    blockOverlap = std::clamp(frame.overlap, 0, frames);
    sampleRate = frame.sampleRate;
    setFftGeometry(frame.order);
    const bool flag = frame.wideOverlap;

    // Called outside the comparison below because it also refreshes binWeight; behind a
    // short-circuiting test that refresh could be skipped.
    bool changed = weightingChanged();
    // Gathers the values that are set on the object itself rather than in the settings record, so
    // that a change to one of them also triggers a recompute.
    const InputCache inputs{detectorExponent, ownerDrive,        inputScale,
                            inputScaleNorm,   thresholdOffsetDb, extraTiming,
                            bypassGate,       chainBypassGate,   cpuSavingLevel};
    if (!changed) {
        // The records are compared as raw bytes over the size of the cached arrays. A difference
        // in padding would cost an unneeded recompute, but no changed byte in that range goes
        // unnoticed.
        changed = flag != cachedBlockFlag ||
                  std::memcmp(cachedSettings, settings, sizeof cachedSettings) != 0 ||
                  std::memcmp(cachedControls, settings->common, sizeof cachedControls) != 0 ||
                  !(inputs == cachedInputs) ||
                  (reducedRate && frames > 0 && controlSignal[frames - 1] != cachedControlValue);
    }
    cachedBlockFlag = flag;
    blockFlag = flag;

    for (int c = 0; c < kChannels; ++c) {
        secondCurveActive[c] = useAltGain[c] = false;
        // The level left pending by the previous block becomes the current one, and collecting
        // starts again from 0.
        curveLevel[c] = pendingCurveLevel[c];
        pendingCurveLevel[c] = 0.0f;
    }
    if (geometryChanged || changed) {
        std::memcpy(cachedSettings, settings, sizeof cachedSettings);
        std::memcpy(cachedControls, settings->common, sizeof cachedControls);
        cachedInputs = inputs;
        recompute();
    }

    std::fill(std::begin(releaseLimitCoeff), std::end(releaseLimitCoeff), 1.0f);
    // The working copies are restored from their bases on every block, whether or not recompute
    // ran, so a change made to them lasts until the next prepareBlock at most.
    std::copy(std::begin(attackCoefBase), std::end(attackCoefBase), attackCoef);
    std::copy(std::begin(errorBlendFloorBase), std::end(errorBlendFloorBase), errorBlendFloor);
    std::copy(std::begin(releaseRampStepBase), std::end(releaseRampStepBase), releaseRampStep);
    // Remembered because releaseScratch must return the buffers to this same pool.
    scratchPool = frame.pool;
    return claimScratch();
}

// The order matters. The detector rate comes first because the time constants depend on it; the
// curve tables come before the detector ceiling and the power table, which read slopeCurve;
// threshold must be final before the start levels and prepareSlots use it.
void Compressor2::recompute() {
    const Compressor2Settings& s = *settings;
    const CompressorCommonSettings& k = *s.common;

    mode = static_cast<std::uint32_t>(k.mode);
    const bool powerDomain = powerDomainMode(mode);
    const bool reducibleAveraging = reducibleAveragingMode(mode);
    const bool withLookahead = lookaheadMode(mode);
    // Modes 8 to 10 use the release table unless keepFullRate is set together with gainsOnly or
    // useOwnerDrive.
    releaseTableOn = releaseTableMode(mode) &&
                     ((!s.gainsOnly && !s.useOwnerDrive) || !s.keepFullRate);
    lookahead = std::max(s.lookaheadSetting, 0);

    // Detector rate.
    reducedRate = mode == 7 || (s.allowReducedRate && (reducibleAveraging || withLookahead)) ||
                  (s.lookaheadSetting > 0 && s.useOwnerDrive && !s.keepFullRate);
    // The reduced detector takes one step per 16 samples: at 48000 Hz effectiveRate becomes 3000.
    // Coefficients per detector step must use effectiveRate, and positions in samples are shifted
    // by rateShift.
    rateShift = reducedRate ? 4 : 0;
    rateFactor = 1 << rateShift;
    rateFactorInv = 1.0f / static_cast<float>(rateFactor);
    const float effectiveRate = sampleRate * rateFactorInv;
    stepWeights = reducedRate ? stepWeightsReduced : stepWeightsFull;
    controlSignalRated = reducedRate ? controlSignalReduced : controlSignal;
    // Each reduced value is the mean of the 16 samples it stands for. The row's last sample serves
    // as the mark by which a change is noticed, here and in prepareBlock.
    if (reducedRate && frames > 0 && controlSignal[frames - 1] != cachedControlValue) {
        cachedControlValue = controlSignal[frames - 1];
        for (int j = 0; j * rateFactor < frames && j < kReducedFloats; ++j) {
            float sum = 0.0f;
            for (int i = j * rateFactor; i < (j + 1) * rateFactor; ++i) {
                sum += controlSignal[i];
            }
            controlSignalReduced[j] = rateFactorInv * sum;
        }
    }

    // Hop weights.
    const int n = frames >> rateShift;
    const int v = blockOverlap >> rateShift;
    bool hopWeightsChanged = false;
    if (cachedHop[0] != n || cachedHop[1] != blockOverlap || cachedHop[2] != rateShift) {
        cachedHop[0] = n;
        cachedHop[1] = blockOverlap;
        cachedHop[2] = rateShift;
        hopChanged = hopWeightsChanged = true;
        // Weights are 1.0 before the edge and come from hopWindow after it. With n = 4096 and v =
        // 1024 the edge is 3072. With wide overlap the larger of v and n - v counts, so v = 3072
        // also gives 3072 instead of 1024. The shift turns a detector step back into a sample
        // position.
        const int edge = blockFlag ? std::max(v, n - v) : n - v;
        for (int i = 0; i < n; ++i) {
            hopWeight[i] = i < edge ? 1.0f : hopWindow[i << rateShift];
        }
    }

    // Ratios and the look-ahead window.
    float ratioA, ratioB;
    // With a level-dependent ratio and no second ratio, the curve starts at ratio 1 at the
    // threshold and moves toward the set ratio as the level rises.
    if (s.ratioByLevel && !s.secondRatio) {
        ratioA = 1.0f;
        ratioB = k.ratio;
    } else {
        ratioA = k.ratio;
        ratioB = s.secondRatioValue;
    }
    const float ratio = s.ratioByLevel ? ratioB : ratioA;
    int h = 0;
    lookaheadSpan = 0.0f;
    if (withLookahead && lookahead >= 1 && !(s.useOwnerDrive && s.keepFullRate)) {
        // Look-ahead in samples, limited to the FFT size and then widened by half. A setting of 10
        // at 48000 Hz gives 240 x 1.5 = 360: half width 359 and span 360 at full rate, or 367 >> 4
        // = 22 and 368 / 16 = 23 at the reduced rate.
        const float t = std::min(static_cast<float>(fftSize),
                                 static_cast<float>(lookahead) * 0.0005f * sampleRate) *
                        1.5f;
        const int T = static_cast<int>(t);
        h = std::clamp(((rateFactor >> 1) + T - 1) >> rateShift, 0, 2112);
        lookaheadSpan = static_cast<float>((rateFactor >> 1) + T) / static_cast<float>(rateFactor);
    }
    lookaheadHalfWidth = h;
    lookaheadOn = h > 0;
    bool windowChanged = false;
    if (h != cachedHalfWidth) {
        cachedHalfWidth = h;
        hopChanged = windowChanged = true;
        // Fills 2h + 1 squared-sine weights, 1.0 in the centre and reaching 0 at a distance of
        // lookaheadSpan. In the example above the outermost entries, at 359 of 360, are therefore
        // still just above 0.
        for (int j = -h; j <= h; ++j) {
            const float a =
                static_cast<float>(j) * 0.5f / lookaheadSpan * 3.1415927f + 1.5707964f;
            const float sn = std::sin(a);
            lookaheadWindow[j + h] = sn * sn;
        }
    }
    // The norms depend on both the window and the hop weights, so a change to either one requires
    // them anew.
    if (h >= 1 && n >= 1 && (windowChanged || hopWeightsChanged)) {
        compressor2::lookaheadNorms(lookaheadWindow, h, hopWeight, n, lookaheadNorm);
    }

    // Output gain and ratio terms.
    const float levelDb = kDbPerNeper * std::log(std::max(0.01f, s.levelScale * k.levelScale));
    // Compression slope: the share of each decibel above the threshold that is taken away. Ratio 4
    // gives 0.75, and ratios below 1 count as 1, which gives 0.
    const float sr = 1.0f - 1.0f / std::max(ratio, 1.0f);
    const float mix2 = s.altCurve ? 0.0f : k.detectorMix * k.detectorMix;
    // The reciprocal of a level in decibels. With both level scales at 1, levelDb is 0 and only
    // half the gain range remains: a range of 6 dB gives 1 / dbToGain(3) = 0.708.
    outputGain = 1.0f / dbToGain(0.5f * (std::sqrt(sr) * sr * levelDb * mix2 + k.gainRangeDb) +
                                 levelDb / std::max(ratio, 1.0f));
    detectorGainMix = s.altCurve ? 1.0f : k.detectorMix;
    // Per-step increment that adds up to 1 over holdSeconds. It is 0, so nothing accumulates,
    // without a gain range or with a hold above 99.999 s.
    holdRate = (k.gainRangeDb != 0.0f && s.holdSeconds <= 99.999f)
                   ? 1.0f / (s.holdSeconds * effectiveRate)
                   : 0.0f;
    // The settings are factors per second: the root taken here yields the per-step factor whose
    // product over one second of detector steps is the setting again. decayB starts from the
    // reciprocal.
    decayA = std::pow(s.decayASetting, 1.0f / effectiveRate);
    decayB = std::pow(1.0f / s.decayBSetting, 1.0f / effectiveRate);
    const float e1 = 1.0f - 1.0f / std::max(1.0f, ratioA);
    float exponentA = 1.0f, exponentB = 1.0f;
    if (!s.altCurve) {
        curveSlope = e1;
    } else {
        // In the alternative curve a ratio of 1000 or more counts as infinite, giving a slope of
        // exactly 1.
        curveSlope = ratioA < 1000.0f ? e1 : 1.0f;
        exponentA = curveSlope + 1.0f;
        exponentB =
            (ratioB < 1000.0f ? 1.0f - 1.0f / std::max(std::max(ratioA, ratioB), 1.0f) : 1.0f) +
            1.0f;
    }

    // Extra band terms.
    if (s.extraBandOn || extraTiming) {
        const float p = k.attackTime * k.attackTimeScale / std::max(s.attackDivisor, 1.0f) * 0.25f;
        const float q =
            k.releaseTime * k.releaseTimeScale / std::max(1.0f, releaseDivisor(s)) * 0.4f;
        const float a = 2.06f * std::log(p / q);
        const float b = 2.06f * std::log(kExtraAttack * 0.25f / q);
        // q cancels in a - b, leaving 2.06 x ln of the attack time, after its divisor, over
        // kExtraAttack. An attack four times as long gives 2.86 dB, times a slope of 0.75 about
        // 2.1 dB; a shorter one gives a gain of 1.
        extraBandGain = dbToGain(curveSlope * std::max(a - b, 0.0f));
        if (s.extraBandOn) {
            const float d = std::max(0.0f, a - std::max(b, -6.0f)) * curveSlope;
            extraThreshold = dbToGain(s.extraThresholdDb + d + thresholdOffsetDb);
            extraFloor = dbToGain(d + s.extraFloorDb);
            // The common term d cancels in the quotient, so this is the distance from extraFloorDb
            // to extraCeilDb as a factor, held at 1.1 or more.
            extraRatio = std::max(1.1f, dbToGain(d + s.extraCeilDb) / extraFloor);
            const float hi = std::max(extraFloor, extraThreshold);
            const float lo = std::min(extraFloor, extraThreshold);
            const float u = 0.05f / effectiveRate;
            extraRate = std::max(2.0f * u, std::pow(u, hi / lo - 1.0f));
            extraOption = kExtraOption;
        }
    }
    extraBandOn = s.extraBandOn;
    outputCeiling = dbToGain(outputCeilingDb(s));

    const float drive = std::min(dbToGain(k.driveDb), 4.0f);
    buildCurveTables(ratioA, ratioB, drive, exponentA, exponentB);

    // Ramp of the peak limiter.
    {
        int L = std::clamp(static_cast<int>(s.lookaheadMs * 0.001f * sampleRate), 0, 1920);
        // Rounded up to a multiple of 8: 1 ms at 44100 Hz is 44 samples and becomes 48. The limit
        // of 1920 is itself such a multiple, so rounding cannot exceed it.
        L = (L + 7) & ~7;
        if (L != rampLength || fftSize != cachedRampFftSize) {
            rampLength = L;
            cachedRampFftSize = fftSize;
            const int total = std::min(L + fftSize + 32, kRampFloats);
            for (int i = 0; i < total; ++i) {
                // For L = 0 the division is never reached, and the whole ramp is 1.0.
                rampUp[i] = i < L ? static_cast<float>(i) / static_cast<float>(L) : 1.0f;
            }
            // The same ramp with each group of four reversed: entries 0 to 3 hold rampUp[3], [2],
            // [1], [0]. A four-wide read thus gets the values in falling order.
            for (int g0 = 0; g0 < L + fftSize + 29 && g0 + 3 < total; g0 += 4) {
                for (int j = 0; j < 4; ++j) {
                    rampDown[g0 + j] = rampUp[g0 + 3 - j];
                }
            }
        }
    }

    // Scalar parameters.
    detectorKind = s.detectorKindSetting;
    // Counted in detector steps rather than samples when the rate is reduced.
    hopPosition = (frames - blockOverlap) >> rateShift;
    attackLimitTerm = s.attackLimitTermSetting;
    releaseBoostGain = s.releaseBoostGainSetting;
    detectorScale = s.detectorScaleSetting;
    detectorScaleSq = detectorScale * detectorScale;
    releaseBoostSmoothing = s.releaseBoostSmoothingSetting;
    releaseBoostSmoothingSq = releaseBoostSmoothing * releaseBoostSmoothing;
    // Modes 0, 7 and 10 ignore the setting. A gain of 1.0 makes both negativeErrorScale and
    // negativeVelocityScale below exactly 0.
    overshootGain = (mode == 0 || mode == 7 || mode == 10) ? 1.0f : s.overshootGainSetting;
    overshootLimit = mode == 10 ? 0.0f : s.overshootLimitSetting;

    const float vScale = s.levelScale * k.levelScale;
    const float base = std::max(0.1f, s.thresholdScale / std::max(0.01f, vScale)) * inputScale;
    if (s.gainsOnly) {
        // On a curve of slope s, moving the threshold this way divides the gain at a given level
        // by gainsOnlyLevel. With 0.5 and s = 0.75 the threshold rises by 2.52, and 2.52 to the
        // power 0.75 is 2. The bound of 0.1 keeps the exponent finite for a ratio of 1.
        threshold = base / std::pow(s.gainsOnlyLevel, 1.0f / std::max(0.1f, curveSlope));
        thresholdCap = base;
        if (extraTiming) {
            // extraBandGain was computed earlier in this pass, since extraTiming alone is enough
            // to enter that branch.
            threshold *= s.extraGainFactor * extraBandGain;
            thresholdCap *= s.extraGainFactor * extraBandGain;
        }
        gateTerm = 0.1f;
    } else {
        const float o = s.useOwnerDrive ? 0.3838f * ownerDrive : 1.0f;
        const float c = s.useControlsLevel ? k.controlLevel : 1.0f;
        const float d = c * vScale >= 0.01f ? c * vScale : 0.01f;
        float T = k.threshold;
        if (!s.unityOutputLimit) {
            // Lowers the threshold by half the gain range: 6 dB divides it by 1.413, which is 3
            // dB.
            T /= std::pow(10.0f, 0.025f * k.gainRangeDb);
        }
        T *= std::pow(s.detectorBase, detectorExponent);
        threshold = std::max(0.1f, o * T / d) * inputScale;
        gateTerm = std::max(0.1f, o * k.detectorLimit / d) * inputScaleNorm;
        thresholdCap = base;
    }
    const float modeScale = mode == 6 ? 1.2222222f : mode == 1 ? 1.3f : 1.0f;
    // All three limits get the same factor, so their proportions do not depend on the mode.
    threshold *= modeScale;
    gateTerm *= modeScale;
    thresholdCap *= modeScale;
    // Written as a negated comparison so that a scale that is not a number also ends at the fixed
    // cap. It comes after the mode factor and overrides it.
    if (!(s.thresholdScale < 130072.0f)) {
        thresholdCap = 130072.0f;
    }
    detectorCeiling = inputScaleNorm * k.detectorLimit;
    if (detectorKind == 2 && k.saturatingDetector) {
        detectorCeiling /= s.ratioByLevel ? slopeCurve[std::min(32, curvePoints)] : curveSlope;
        if (!s.altCurve) {
            detectorCeiling /= 1.0f - 0.5f * k.detectorMix;
        }
    }
    {
        // Turns the limit into an excess over 1: 6 dB gives 1.995 - 1 = 0.995, or 2.98 in the
        // power-domain modes, which compare squared levels. With the release table the excess
        // grows exponentially, and the exponent stops at 32 so that it cannot overflow.
        float ga = dbToGain(s.attackLimitDb);
        if (powerDomain) {
            ga *= ga;
        }
        float a = ga - 1.0f;
        if (releaseTableOn) {
            a *= std::exp2(std::min(32.0f, (powerDomain ? 1.4142135f : 2.0f) * a));
        }
        attackLimitGain = a;
    }
    curveOptions = s.curveOptionsSetting;
    // The flag makes the first pass compute the value even if the setting happens to equal the
    // cached one.
    if (!releaseLimitSeen || s.releaseLimitDb != cachedReleaseLimitDb) {
        releaseLimitSeen = true;
        cachedReleaseLimitDb = s.releaseLimitDb;
        float gr = std::pow(10.0f, (releaseTableOn ? 0.06666667f : 0.05f) * s.releaseLimitDb);
        if (powerDomain) {
            gr *= gr;
        }
        float a = gr - 1.0f;
        if (releaseTableOn) {
            float p = std::pow(a, std::pow(0.1f, a) * 0.3f + 0.6f);
            if (p > 0.0f) {
                p *= 1.0f -
                     0.08670521f * std::max(0.0f, 1.73f - std::fabs(std::log(0.8333333f * p)));
            }
            a = a > 11.819861f
                    ? 1.0f - 0.8f / std::sqrt(a)
                    : a * std::exp2(-std::min(32.0f, a / p * (powerDomain ? 1.4142135f : 2.0f)));
        }
        releaseLimitGain = a;
    }
    // Either bypass sets a gate threshold of 0 with a scale of 1.
    if (bypassGate || chainBypassGate) {
        gateThreshold = 0.0f;
        gateScale = 1.0f;
    } else {
        const float c = (s.useOwnerDrive && !s.useControlsLevel) ? k.controlLevel : 1.0f;
        gateThreshold = s.gateThresholdSetting * c;
        const float span = c * k.gateTop - gateThreshold;
        // Reciprocal of the distance between gate threshold and gate top: 100 and 300 give 0.005.
        // A span below 1, including a negative one, gives 1 instead of a huge or negative scale.
        gateScale = span >= 1.0f ? 1.0f / span : 1.0f;
    }
    releaseIndexSlope = 1.0f - s.releaseIndexMix;
    peakFactor = std::clamp(s.peakFactorSetting * 0.70710677f, 0.0f, 2.5f);
    negativeErrorScale = 1.0f - 1.0f / std::max(0.1f, overshootGain);
    negativeVelocityScale = 1.0f - overshootGain;
    // Needs the final threshold. With owner drive all slots start above or at it, a startLevel of
    // 4 giving twice the threshold; without owner drive the flag stays set.
    if (firstBlock && s.useOwnerDrive) {
        firstBlock = false;
        const float start = std::sqrt(std::max(1.0f, s.startLevel)) * threshold;
        for (auto& slot : levelAtHop) {
            slot[0] = slot[1] = start;
        }
    }
    subBandMode =
        s.subBandSpread > 1.001f && (s.subBandSpreadUp > 0.0f || s.subBandSpreadDown > 0.0f);
    // One slot without spreading, otherwise five, or three when saving CPU. The reduced rate is
    // already cheaper, so there cpuSavingLevel must exceed 2 instead of 0.
    subBandCount = !subBandMode ? 1 : (cpuSavingLevel > (reducedRate ? 2 : 0) ? 3 : 5);
    extraBandCount = s.extraBandOn ? 2 : 0;
    // When the number of slots changes, all others take over the level of slot 0, so that a slot
    // coming into use does not start from an old level.
    if (subBandCount + extraBandCount != cachedSlotCount) {
        cachedSlotCount = subBandCount + extraBandCount;
        for (int b = 1; b < kSlots; ++b) {
            levelAtHop[b][0] = levelAtHop[0][0];
            levelAtHop[b][1] = levelAtHop[0][1];
        }
    }
    // Reciprocal of the steeper slope: ratio 4 gives 1.333. The inner bound limits it to 1000 for
    // ratios near 1.
    const float idleFactor =
        1.0f / std::max(0.001f, 1.0f - 1.0f / std::max(std::max(ratioA, ratioB), 1.0f));
    // The drift setting is in decibels per second; this is the relative change per detector step,
    // scaled by idleFactor.
    idleDriftStep = (dbToGain(s.idleDriftDb / effectiveRate) - 1.0f) * idleFactor;
    idleDriftRate = s.idleDriftRateSetting / effectiveRate * idleFactor;
    idleDriftOn = idleDriftStep > 0.0f && idleDriftRate > 0.0f;
    idleBlendRise = 1.0f / (std::max(0.001f, s.idleBlendSeconds) * effectiveRate);

    prepareSlots(drive, idleFactor, exponentA, powerDomain, effectiveRate);
    preparePowerTable(ratioA, ratioB, withLookahead);
}

// Fills the curves from the threshold end, index N with gain 1, down to index 0. With a constant
// slope e the products reduce to (i/N) to the power e: reading i/N as threshold over level, ratio
// 4 at twice the threshold gives 0.5 to the power 0.75 = 0.595, or -4.5 dB.
void Compressor2::buildCurveTables(float ratioA, float ratioB, float drive, float exponentA,
                                   float exponentB) {
    const Compressor2Settings& s = *settings;
    const CurveCache key{drive,     ratioA,          std::max(ratioA, ratioB), s.kneeDb,
                         exponentA, detectorGainMix, s.ratioByLevel,           s.altCurve};
    // The point count is missing from the key because it is fixed at construction.
    if (key == curveCache) {
        return;
    }
    curveCache = key;
    const int N = curvePoints;
    const float Nf = curvePointsF;
    // Two end entries are needed: the knee extrapolates from i + 1 and i + 2, and the
    // interpolation further down reads entry N + 1 at position N.
    gainCurve[N] = gainCurve[N + 1] = 1.0f;
    slopeCurve[N] = slopeCurve[N + 1] = curveSlope;
    const float eB = (ratioA < 1000.0f && ratioB < 1000.0f)
                         ? 1.0f - 1.0f / std::max(1.0f, std::max(ratioA, ratioB))
                         : 1.0f;
    if (!s.ratioByLevel) {
        for (int i = N - 1; i >= 0; --i) {
            // Estimates the next gain by extending the last two in a straight line; the bound of
            // 0.01 keeps the logarithm finite.
            const float g = std::max(0.01f, 2.0f * gainCurve[i + 1] - gainCurve[i + 2]);
            // Share of the knee already passed, measured in gain reduction. With a knee of 6 dB
            // and an estimate of -3 dB, r is 0.5, and the slope lies halfway between the two
            // ratios' slopes.
            float r = -kDbPerNeper * std::log(g) / std::max(s.kneeDb, 0.1f);
            r = r > 0.0f ? std::min(r, 1.0f) : 0.0f; // NaN gives 0
            const float e = (1.0f - r) * curveSlope + r * eB;
            slopeCurve[i] = e;
            gainCurve[i] = (std::pow(static_cast<float>(i) / Nf, e) /
                            std::pow(static_cast<float>(i + 1) / Nf, e)) *
                           gainCurve[i + 1];
        }
    } else {
        for (int i = N; i >= 1; --i) {
            const float u = static_cast<float>(i - 1) / Nf;
            // Here the slope follows the position alone. From ratio 1 to ratio 4 it is 0 at the
            // threshold and 0.375 at u = 0.5.
            const float e = u * curveSlope + (1.0f - u) * eB;
            slopeCurve[i - 1] = e;
            gainCurve[i - 1] =
                (std::pow(u, e) / std::pow(static_cast<float>(i) / Nf, e)) * gainCurve[i];
        }
    }
    const float lnDrive = std::log(drive);
    // Covers positions up to 4, the largest drive, plus one entry for interpolation.
    for (int j = 0; j <= 4 * N + 1; ++j) {
        const float x = static_cast<float>(j) / Nf;
        float y;
        if (x > drive) {
            y = 1.0f;
        } else if (x > 1.0f / drive) {
            // Soft transition, logarithmic in x, that meets its neighbours at both ends: 1/drive
            // at x = 1/drive and 1 at x = drive. For drive 2, x = 1 gives 0.75. With drive 1 this
            // branch cannot be reached, so the zero logarithm is never a divisor.
            y = (std::log(x) * 0.5f / lnDrive + 0.5f) * (1.0f - 1.0f / drive) + 1.0f / drive;
        } else {
            y = x;
        }
        const float pos = std::clamp(y * Nf, 0.0f, Nf);
        // Limiting kk to N keeps the read of kk + 1 within the end entries set above.
        const int kk = std::min(static_cast<int>(pos), N);
        const float phi = pos - static_cast<float>(kk);
        float d = (1.0f - phi) * gainCurve[kk] + phi * gainCurve[kk + 1];
        // The curve may reach 0 at its loud end; the small substitute keeps the entry positive.
        if (d == 0.0f) {
            d = 0.0001f;
        }
        detectorCurve[j] = d;
        if (!s.altCurve) {
            // exponentA is 1 without the alternative curve, which makes this a copy of the
            // detector curve.
            staticCurve[j] = std::pow(d, exponentA);
        } else {
            // The added 1e-5 keeps the divisor c - exponentA from becoming 0 when both exponents
            // are equal.
            const float c = 1e-5f + exponentB;
            const float z = detectorGainMix * slopeCurve[std::min(j, N)] + 1.0f;
            const float t = (c - z) / (c - exponentA);
            staticCurve[j] = std::pow(d, (1.0f - t) * exponentB + z * t);
        }
    }
    // Checks the whole array, including entries past the filled range that still hold their start
    // value. An entry that is not a number fails the comparison and gives false.
    detectorCurveBounded = std::all_of(std::begin(detectorCurve), std::end(detectorCurve),
                                       [](float d) { return d > 0.0f && d < 1e30f; });
}

// Sub-band slots come first, followed by up to two extra slots with the fixed attack kExtraAttack;
// the second of these also has the fixed release. For each slot it derives times, thresholds and
// per-step rates from the threshold and detector rate that recompute has just set.
void Compressor2::prepareSlots(float drive, float idleFactor, float exponentA, bool powerDomain,
                               float effectiveRate) {
    Compressor2Settings& s = *settings;
    const CompressorCommonSettings& k = *s.common;
    const int n = subBandCount;
    const float c = static_cast<float>(n - 1) * 0.5f;
    const float pe = 0.25f * exponentA;
    const float sr = 1.0f / drive;
    const float er = std::max(1.0f, effectiveRate);
    // An index above the six-entry factor table reads its last entry.
    const float F = kAttackShapeFactors[std::min<int>(s.attackShapeIndex, 5)];
    float i0 = 1.0f / std::max(0.001f, s.idleLevelDiv) * idleFactor;
    if (s.altCurve) {
        i0 = std::sqrt(i0);
    }
    if (s.ratioByLevel) {
        i0 = std::pow(0.5f * i0, 1.225f) * 4.0f;
    }
    const float pPrime = k.attackTime * k.attackTimeScale / std::max(s.attackDivisor, 1.0f);
    const float qPrime = k.releaseTime * k.releaseTimeScale /
                         (std::max(k.timeDivisor, 0.01f) * std::max(releaseDivisor(s), 1.0f));
    const float lg = !s.altCurve ? 8.685889f : (kQuadLogScale ? 34.743557f : 8.685889f);
    const float hh = !s.altCurve ? 36.0f : 9.0f;
    const int slots = std::min(subBandCount + extraBandCount, kSlots);
    for (int b = 0; b < slots; ++b) {
        float lambda = threshold, alpha, rho, gamma = 0.025f * k.gainRangeDb;
        if (b < n && subBandMode) {
            // Position of the slot from -1 to 1: five slots give -1, -0.5, 0, 0.5 and 1. Sub-band
            // mode implies three or five slots, so n - 1 is not 0.
            const float u = (static_cast<float>(b) - c) * 2.0f / static_cast<float>(n - 1);
            const float spread =
                (s.subBandSpread - 1.0f) * (u >= 0.0f ? s.subBandSpreadUp : s.subBandSpreadDown) +
                1.0f;
            // A spread of 2 halves the attack and release times of the top slot and doubles those
            // of the bottom one; the middle slot keeps its times.
            const float sp = std::pow(spread, -u);
            if (u > 0.0f) {
                lambda = threshold * dbToGain(u * s.subBandGainUpDb);
            } else if (u < 0.0f) {
                lambda = threshold * dbToGain(-u * s.subBandGainDownDb);
            }
            alpha = pPrime * pe * sp;
            rho = qPrime * sp;
            if (s.unityOutputLimit) {
                gamma *= sp;
            }
        } else if (b < n) {
            alpha = extraTiming ? kExtraAttack * pe : pPrime * pe;
            rho = extraTiming ? kExtraRelease : qPrime;
        } else {
            alpha = kExtraAttack * pe;
            rho = (b == n + 1 || extraTiming) ? kExtraRelease : qPrime;
        }
        float gw = std::pow(10.0f, gamma);
        // Windows narrower than 1.001, and values that are not numbers, count as no window.
        if (!(gw >= 1.001f)) {
            gw = 1.0f;
        }
        gainWindow[b] = gw;
        gainWindowInverse[b] = 1.0f / gw;
        const float rhoK = rho * exponentA;
        const float w = 0.4f * rhoK;
        idleLevel[b] = lambda * i0;
        levelFloor[b] = lambda * sr;
        levelFloorSq[b] = levelFloor[b] * levelFloor[b];
        curveIndexScale[b] = curvePointsF * lambda;
        detectorOffset[b] = kDetectorOffset * lambda;
        releaseCurveGain[b] =
            std::pow(std::pow(10.0f, std::log(std::max(s.releaseCurveSetting, 1e-7f)) * lg / w * hh),
                     1.0f / effectiveRate) -
            1.0f;
        // Release share per step: rhoK = 100 at 48000 steps per second gives about 0.00036. The
        // cap of 0.999 keeps 1 - rate positive for the powers taken of it below.
        releaseRate2[b] = std::min(0.999f, std::pow(10.0f, 749.99994f / (rhoK * er)) - 1.0f);
        gateSmoothing[b] = (lookahead >= 1 && s.lookaheadGateOff)
                               ? 0.0f
                               : std::pow(1.0f - releaseRate2[b], s.gateSmoothingExponent);

        const float z = s.attackShapeOn
                            ? 10.0f * std::sqrt(std::max(0.001f, alpha) / std::max(0.001f, w))
                            : 1.0f;
        // Measures how far the shaping applies: near 0 for short times, and full once w x alpha
        // reaches 90000. A1 moves with it from 1 toward z.
        const float y = std::min(1.0f, 0.0033333334f * std::sqrt(w * alpha));
        const float cap = s.attackCapOn ? std::max(100.0f / z, 1.0f) : 1.0f;
        float A1 = 1.0f + (std::max(z, 1.0f) - 1.0f) * y;
        if (releaseTableOn && powerDomain && s.altCurve) {
            A1 = std::max(A1, std::pow(10.0f, 4.7202997f / std::log(12.5f * k.attackTimeScale)));
        }
        float A2 =
            y * (reducedRate ? std::sqrt(static_cast<float>(rateFactor)) : 1.0f) * (cap - 1.0f) +
            1.0f;
        if (s.attackCapOn && powerDomain) {
            const float r = std::max(0.0f, 40.0f - rho);
            A2 = A2 +
                 (80.0f / std::max(1.0f, 40.0f - r) - 2.0f) /
                     (2.0f * std::max(0.0f, 0.1f * r - 3.0f) + 1.0f) +
                 1.0f;
        }
        // Writes into the caller's settings record, for slot 0 only, so the record must be
        // writable while a block is being prepared.
        if (b == 0) {
            s.principalAttackTerm = A1;
            s.principalReleaseTerm = A2;
        }
        errorBlendFloorBase[b] = 1.0f;
        releaseRampStepBase[b] = 1.0f;
        if (s.transientSetting > 0.0f && (s.attackShapeIndex != 0 || !s.useOwnerDrive)) {
            const float t = k.attackTimeScale / 12.0f + k.releaseTimeScale * 0.26666668f;
            float vv = s.transientSetting;
            // Beyond 1.3 t the setting counts only by its square root: with t = 1, a value of 5.2
            // acts like 2.6.
            if (vv > 1.3f * t) {
                vv = std::sqrt(vv / (1.3f * t)) * 1.3f * t;
            }
            const float ebf = std::min(1.0f, 0.35f * t / vv);
            errorBlendFloorBase[b] = ebf * ebf;
            releaseRampStepBase[b] = 999.99994f / (s.transientSetting * effectiveRate) *
                                     (powerDomain ? 1.0f / 3.0f : 0.5f);
        }

        const float y1 = alpha == 0.0f ? 0.0f : std::min(1.0f, 0.1f * std::sqrt(alpha));
        const float y2 = std::min(1.0f, 0.1f * std::sqrt(w));
        float P1 = (1.0f - y1 + A1 * y1 * F * s.attackWeight) * 2.5f;
        float P2 =
            (1.0f - y2 + F * y2 * s.releaseWeight * ((A2 - 1.0f) * rateFactorInv + 1.0f)) * 2.5f;
        if (powerDomain) {
            P2 *= P2;
        }
        // An attack time of 0 makes the power infinite, and the cap turns that into 0.999.
        attackCoefBase[b] = std::min(0.999f, std::pow(10.0f, 300.0f / (alpha * er)) - 1.0f);
        const float q1 = attackCoefBase[b] * attackCoefBase[b] * P1;
        const float q2 = releaseRate2[b] * releaseRate2[b] * P2;
        // Keeps the balance of attack to release within limits. The scale works on both factors,
        // so a quotient of 8000 gives sc = 2, P1 halved and P2 doubled, and the quotient lands on
        // 2000. The test below does the same for the opposite imbalance, at 25; both cannot apply
        // to one slot. The tests for 0 protect the divisions.
        if (q2 != 0.0f && q1 / q2 > 2000.0f) {
            const float sc = std::sqrt(q1 / q2 / 2000.0f);
            P1 /= sc;
            P2 *= sc;
        }
        if (q1 != 0.0f && q2 / q1 > 25.0f) {
            const float sc = std::sqrt(q2 / q1 / 25.0f);
            P1 *= sc;
            P2 /= sc;
        }
        attackRate[b] = P1 * attackCoefBase[b];
        attackRateInv[b] = 1.0f / attackRate[b];
        attackVelocityDecay[b] =
            kAttackVelocityDecay ? std::pow(1.0f - attackCoefBase[b], P1) : 0.0f;
        releaseIndexOffset[b] = lambda * s.releaseIndexMix;
        releaseRate[b] = P2 * releaseRate2[b];
        releaseDecayBase[b] = std::pow(1.0f - releaseRate2[b], P2);
        // Filled for any mix that is not 0: the cores that read it run for a
        // negative one too.
        if (s.releaseIndexMix != 0.0f && releaseDecayBase[b] != cachedReleaseBase[b]) {
            cachedReleaseBase[b] = releaseDecayBase[b];
            float f = 1.0f;
            // Entry i holds the decay base to the power i, built up by repeated multiplication.
            for (int i = 0; i < kReleaseTableEntries; ++i) {
                releaseFactorTable[b][i] = f;
                f *= releaseDecayBase[b];
            }
        }
        const float pp = std::clamp(
            s.peakFactorSetting * 13.0f / std::max(rho, 1.0f) * 2.5f - 1.5f, 0.0f, 50.0f);
        peakRelease[b] = std::sqrt(releaseRate2[b]) /
                         (std::sqrt(1.0f + std::max(s.peakFactorSetting - 1.0f, 0.0f) * 0.05f * pp) *
                              10.0f * pp +
                          1.0f);
        // The log table is skipped outside the RMS and symmetrical modes or
        // without the release table, except in mode 10, whose core reads it
        // whatever the release-table flag says.
        if ((powerDomain && releaseTableOn) || mode == 10) {
            // Variant D's first segment has no step of its own: every
            // argument in it asks for more than the fastest release.
            const bool floorless = s.mixesReleaseIndex() && s.attackUnlimited();
            const float key[7] = {s.releaseIndexMix,      attackVelocityDecay[b],
                                  releaseDecayBase[b],    releaseCurveGain[b],
                                  releaseRate2[b],        releaseRate[b],
                                  floorless ? 1.0f : 0.0f};
            // The key contains every per-slot value that the table and releaseBalance are computed
            // from, so both can be kept while it matches.
            if (std::memcmp(key, cachedLogKey[b], sizeof key) != 0) {
                std::memcpy(cachedLogKey[b], key, sizeof key);
                const float scale = powerDomain ? 0.5002267f : 1.0004534f;
                for (int i = 0; i < kLogTableEntries; ++i) {
                    const float vv = std::max(
                        static_cast<float>(std::min(i, 448)) / 64.0f - 1.0f, -0.9999999f);
                    // Adds i/64 to the exponent and mantissa bits of 1.0, giving 64 even steps per
                    // doubling: i = 64 yields 2 and yy = 1, i = 96 yields 3 and yy = 2. From i =
                    // 448 on, yy stays at 127.
                    float yy = floatFromBits(static_cast<std::uint32_t>((vv + 1.0f) * 8388608.0f) +
                                             0x3F800000u) -
                               1.0f;
                    // Entry 0 stands for an argument of 1.0, whose logarithm
                    // would be minus infinity: the other cores take the
                    // smallest step there instead.
                    if (!(yy > 0.0f)) {
                        yy = 1.1920929e-7f; // 2^-23
                    }
                    const float l = std::log(yy) * scale;
                    // Without a release index mix the step size is folded into the table: negative
                    // logarithms are divided by the release share and positive ones by the attack
                    // share. With a mix the plain logarithm is stored.
                    bandLogTable[b][i] = s.releaseIndexMix != 0.0f
                                             ? l
                                             : std::min(l, 0.0f) / (1.0f - releaseDecayBase[b]) +
                                                   std::max(0.0f, l) /
                                                       (1.0f - attackVelocityDecay[b]);
                }
                if (floorless) {
                    bandLogTable[b][0] = kFloorlessLogStep;
                }
                // Repeats the last value so that interpolating from the top entry can read its
                // neighbour.
                bandLogTable[b][kLogTableEntries] = bandLogTable[b][kLogTableEntries - 1];
                releaseBalance[b] = releaseCurveGain[b] / (releaseRate[b] * releaseRate2[b]);
            }
        }
        releaseLimitCoeff[b] = 1.0f;
    }
}

// Needed only for detector kind 2 with look-ahead; otherwise the old contents stay. It runs after
// the curve tables because the exponent comes from slopeCurve or curveSlope.
void Compressor2::preparePowerTable(float ratioA, float ratioB, bool withLookahead) {
    const Compressor2Settings& s = *settings;
    if (!(detectorKind == 2 && withLookahead && lookahead >= 1)) {
        return;
    }
    const float m = s.altCurve ? 0.0f : s.common->detectorMix;
    if (cachedPower[0] == ratioA && cachedPower[1] == ratioB && cachedPower[2] == m) {
        return;
    }
    cachedPower[0] = ratioA;
    cachedPower[1] = ratioB;
    cachedPower[2] = m;
    const float e = s.ratioByLevel ? slopeCurve[std::min(32, curvePoints)] : curveSlope;
    const float p = std::pow(1.0f - 0.5f * m, e);
    for (int i = 0; i < kPowerTableEntries; ++i) {
        // 16 even steps per doubling of 1 + y: i = 8 gives y = 0.5, i = 16 gives 1 and i = 24
        // gives 2. The stored value is y to the power -e x p, so entry 16 is 1. The bound of
        // 0.0001 serves entry 0, where y is 0.
        const float y = floatFromBits(0x3F800000u + (static_cast<std::uint32_t>(i) << 19)) - 1.0f;
        powerTable[i] = std::pow(std::pow(1.0f / std::max(y, 0.0001f), e), p);
    }
    powerTable[kPowerTableEntries] = powerTable[kPowerTableEntries - 1];
    // The same power law evaluated at y = 2 to the power 32, written directly through the
    // exponent.
    powerTableLow = std::pow(std::exp2(-32.0f * e), p);
    powerTableTiny = std::pow(std::pow(2.1913472e-10f, e), p);
}
