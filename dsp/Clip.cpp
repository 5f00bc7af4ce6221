// The clipper block: engine set-up per block, the engine runs on the calling
// thread and the helper, the joint stereo pass, the output guard, the meters,
// and the shared clipping entry of the plain variant.
#include "dsp/Clip.h"

#include "dsp/ClipPrimitives.h"
#include "dsp/FftBuffers.h"
#include "dsp/FrameHelpers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "dsp/WindowMakers.h"

#define LANES_LOOPS_HEADER "dsp/ClipLoops.h"
#include "dsp/LaneLoops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kPlane = Clip::kPlaneFloats;

// The block's choices that no page sets: the clipper always runs this way.
constexpr bool kRefineFlagA = false, kRefineFlagB = false, kRefineFlagC = false,
               kRefineFlagD = false;    ///< no refinement rounds beyond the block's own choice
constexpr bool kSecondaryLight = false; ///< the third call runs the engines' full set-up
constexpr bool kNeutralEngines = false; ///< the engines keep their tone and density words
constexpr float kCeilingProductFactor = 1.0f;         ///< the merge level is the ceiling level
constexpr std::uint32_t kExtraPassesComposite = 6;    ///< extra passes under the composite stage
constexpr std::uint32_t kExtraPassesCompositeAlt = 6; ///< the same, the alternative count
constexpr bool kCompositeAltPasses = false;           ///< which of the two counts applies
constexpr std::int32_t kDistortionAnalysis = 3;       ///< passes that split off the treble
constexpr std::uint32_t kSubFrameOrder = 8;           ///< largest order merged in one piece

/// Zeroes samples whose magnitude reaches 400,000,000 (and NaN).
void dropOverflow(float* x, int n) {
    acrossWidths(n, wide::dropAtOrAbove<Lanes8>, base::dropAtOrAbove<Lanes4>,
                 base::dropAtOrAbove<Lanes1>, x, 4.0e8f);
}

/// True when every one of the n samples is finite (a value that is not a
/// number fails the comparison with infinity as it fails std::isfinite).
bool allFinite(const float* x, int n) {
    return acrossWidths(n, wide::untilNotFinite<Lanes8>, base::untilNotFinite<Lanes4>,
                        base::untilNotFinite<Lanes1>, x) == n;
}

/// Scratch claims of one call, all given back by release().
class ScratchClaims {
public:
    explicit ScratchClaims(ScratchPool* pool) : pool_(pool) {}
    ~ScratchClaims() { releaseAll(); }
    float* claim() {
        float* b = claim_ss(pool_);
        if (b && count_ < Clip::kMostScratch) {
            held_[count_++] = b;
            most_ = std::max(most_, count_);
            return b;
        }
        if (b)
            release_ss(pool_, b);
        return nullptr;
    }
    /// Gives back the claims made after the first `keep`.
    void releaseAfter(int keep) {
        while (count_ > keep)
            release_ss(pool_, held_[--count_]);
    }
    void releaseAll() { releaseAfter(0); }
    int count() const { return count_; }
    int most() const { return most_; }

private:
    ScratchPool* pool_;
    float* held_[Clip::kMostScratch] = {};
    int count_ = 0;
    int most_ = 0;
};

} // namespace

void Clip::guardOutput(const float* in, float* out, int n) {
    // A sample inside the band kept, one outside it (or not a number) +0, as
    // outputSample gives them.
    acrossWidths(n, wide::keepInside<Lanes8>, base::keepInside<Lanes4>, base::keepInside<Lanes1>, in,
                 out, -400000.0f, 400000.0f);
}

Clip::Clip(ClipSettings* settings, std::int32_t code, bool withComposite, bool plainOnly)
    : jobCode(code), settings_(settings ? settings : &defaults_) {
    defaults_.setDefaults();
    for (int i = 0; i < 2; ++i)
        emphasisFilters[i] = new Emphasis<false, false>(&emphasisResponses[i]);
    if (withComposite) {
        compositeEngine = new Clip2Ch;
        if (compositeEngine)
            compositeEngine->helperJobId = code + 1;
    }
    if (plainOnly) {
        plainEngine = new Clean1Ch;
    } else {
        for (Clip1Ch*& e : engines)
            e = new Clip1Ch;
    }
    std::memset(sideLeft_, 0, sizeof sideLeft_);
    std::memset(sideRight_, 0, sizeof sideRight_);
    Clip::reset();
}

Clip::~Clip() {
    delete compositeEngine;
    for (Clip1Ch* e : engines)
        delete e;
    delete plainEngine;
    for (Emphasis<false, false>* f : emphasisFilters)
        delete f;
}

void Clip::reset() {
    Audio::reset();
    useHelperThreads = true;
    keepDc = false;
    sideGainScale = 0.0f;
    meterMin[0] = meterMin[1] = 1.0f;
    meterMax[0] = meterMax[1] = 0.0f;
    meterReads = 0;
    meterLevels[0] = meterLevels[1] = 1.0f;
    metersEnabled = true;
    stereoLink = false;
    sideLimitLevel = 1.0f;
    refineAllowed = extendedRefine = unityUpperChannel2 = false;
    clipUpperFactor = clipLowerFactor = 1.0f;
    cutoffEnabled = false;
    cutoffHz = 0.0f;
    compositeRan = false;
    clipMode = 0;
    engineLevels[0] = engineLevels[1] = 1.0f;
    resetMeters[0] = resetMeters[1] = true;
}

// --- engine set-up ---

void Clip::configureEngine(Clip1Ch& e, const ClipSettings& s, int ch, const OverlapFrame& frame,
                           bool composite, bool plainMode, bool light, int steps, int rounds,
                           int crossfadeShift, const float* snapshotWeights) {
    e.channelIndex = ch;
    e.configureFrame(frame);
    e.clipMode = clipMode;
    // The record's words of the engine's names as they stand; those the
    // block adjusts are rewritten below. The mid-only choice is the
    // engine's own outside the composite stage's clip mode 0.
    const bool midOnly = e.compositeMidOnly;
    static_cast<ClipWords&>(e) = s;
    // The composite path keeps room for the side signal in the engines'
    // levels, unless it takes the engines' work over at full level.
    const bool fullLevels = forms.compositeFullLevels && clipMode == 0;
    const float levelScale = composite && !fullLevels ? 1.0f - sideGainScale : 1.0f;
    e.levelFloor = s.levelFloor * levelScale;
    e.levelCeiling = s.levelCeiling * levelScale;
    e.limitBoostCeiling = s.limitBoostCeiling * levelScale;
    e.upperBassThresholdScale = s.upperBassThresholdScale * levelScale;
    e.compositeMode = composite && !plainMode;
    e.compositeMidOnly =
        composite && clipMode == 0 ? forms.compositeFullLevels || s.compositeMidOnly : midOnly;
    e.keepDc = keepDc && !plainMode;
    std::int32_t extra = s.extraPassesNormal;
    if (composite)
        extra = static_cast<std::int32_t>(kCompositeAltPasses ? kExtraPassesCompositeAlt
                                                              : kExtraPassesComposite);
    e.extraPasses = plainMode ? 0 : extra;
    const bool unity = ch >= 1 && unityUpperChannel2;
    e.clipUpperFactor = plainMode ? 0.98f : (unity ? 1.0f : clipUpperFactor);
    e.clipLowerFactor = plainMode ? 0.98f : (unity ? 1.0f : clipLowerFactor);
    e.densityTarget = s.highBandSplit ? std::max(1.0f, s.densityTarget) : 1.0f;
    if (light || plainMode)
        e.densityTarget = 1.0f;
    e.passSpreadAbove3k = s.passSpreadAbove3k && !plainMode;
    // The bass stages and the passes of each band.
    e.preClipEnabled = s.preClipEnabled;
    e.preClipLowHz = s.preClipLowHz;
    e.preClipHighHz = s.preClipHighHz;
    e.preClipLevel = s.preClipLevel;
    e.preClipPasses = s.preClipPasses;
    e.preClipQuadratic = s.preClipQuadratic;
    e.postClipEnabled = s.postClipEnabled;
    e.postClipLowHz = s.postClipLowHz;
    e.postClipHighHz = s.postClipHighHz;
    e.postClipLevel = s.postClipLevel;
    e.postClipPasses = s.postClipPasses;
    e.distortionAnalysis = kDistortionAnalysis;
    // The sub-frame merge and the block entry's routes.
    e.subFrameOrder = kSubFrameOrder;
    e.ceilingProduct = Clip1Ch::ceilingLevel * kCeilingProductFactor;
    e.bandSplitEnable = s.bandSplitEnable && !light;
    e.thirdRound = extendedRefine && !plainMode;
    e.refineRounds = plainMode ? 0 : rounds;
    e.shortFrameOrder = crossfadeShift;
    e.shortFrameLength = 1 << crossfadeShift;
    e.mediumFramePasses = s.shortFrames ? 20 : 2;
    e.plainMode = plainMode;
    e.cutoffEnabled = cutoffEnabled;
    e.cutoffHz = static_cast<std::int32_t>(std::clamp(cutoffHz, -2.0e9f, 2.0e9f));
    // The clip loop's pre-passes.
    e.sweepPrePasses = light ? 0 : steps;
    e.earlyPrePasses = 0;
    e.sweepStartPass = 0;
    if (e.blendLowRamp) {
        e.earlyPrePasses = std::min(e.sweepPrePasses, s.earlyPrePasses);
        e.sweepStartPass = std::min(e.earlyPrePasses + e.sweepPrePasses, s.sweepStartPass);
        e.earlyPrePasses = std::min(e.earlyPrePasses, e.sweepStartPass);
    }
    e.sweepClip = s.sweepClip && !forms.fixedTrebleFade;
    e.softSaturationLevel = s.softSaturationLevel < 3.91f ? s.softSaturationLevel : 0.0f;
    e.snapshotPass = s.snapshotPass && !light && snapshotWeights != nullptr;
    e.snapshotWeights = snapshotWeights;
    if (light) {
        e.toneLowGain = e.toneHighGain = 0.0f;
        e.measureHfDensity = e.measureHfRatio = e.densityWeighting = false;
        e.floorLiftDrive = 0.0f;
        e.eqCurveEnabled = false;
        e.shortLimitHeadroom = e.mediumLimitHeadroom = 0.0f;
        e.floorLiftShort = e.floorLiftLong = e.floorLiftDepth = 0.0f;
    }
    e.useGainSmoother = light;
    if (plainMode) {
        e.shortCrossfadeOverride = e.raiseTwoTimesPasses = true;
        e.toneLowGain = e.toneMidGain = e.toneHighGain = 0.0f;
        e.measureHfDensity = e.measureHfRatio = e.highBandSplit = false;
        e.harmonicMaskGain = 0.0f;
        e.shortLimitHeadroom = e.mediumLimitHeadroom = 0.0f;
        e.floorLiftShort = e.floorLiftLong = e.floorLiftDepth = 0.0f;
        e.foldDepth = 0.0f;
        e.adaptiveMidThreshold = e.eqCurveEnabled = e.lowOrderFrames = false;
    }
    if (kNeutralEngines) {
        e.densityTarget = 1.0f;
        e.adaptiveMidThreshold = true;
        e.eqCurveEnabled = false;
        e.toneLowGain = e.toneMidGain = e.toneHighGain = 0.0f;
        e.shortLimitHeadroom = e.mediumLimitHeadroom = 0.0f;
        e.floorLiftShort = e.floorLiftLong = e.floorLiftDepth = 0.0f;
        e.measureHfDensity = e.measureHfRatio = true;
        e.densityWeighting = false;
    }
    capEngine(e);
}

void Clip::capEngine(Clip1Ch& e) const {
    if (clipMode >= 3) {
        e.extraPasses = std::min(e.extraPasses, clipMode == 3 ? 3 : 2);
        e.sweepPrePasses = std::min(e.sweepPrePasses, 3);
        e.earlyPrePasses = 0;
        e.sweepStartPass = std::min(e.sweepStartPass, e.sweepPrePasses);
        e.bassClipPasses = std::min(e.bassClipPasses, 1);
        e.preClipPasses = std::min(e.preClipPasses, 1);
        e.postClipPasses = std::min(e.postClipPasses, 1);
        e.fullBandPasses = std::min(e.fullBandPasses, 1);
        e.midClipPasses = std::min(e.midClipPasses, 1);
        e.oversampleDistortion = false;
        e.raiseTwoTimesPasses = true;
    } else if (clipMode == 2) {
        e.extraPasses = std::min(e.extraPasses, 6);
    } else if (clipMode == 1) {
        e.extraPasses = std::min(e.extraPasses, 10);
    }
}

void Clip::lendArrays(float* const* b, int engineCount) {
    for (int ch = 0; ch < engineCount; ++ch) {
        Clip1Ch& e = *engines[ch];
        const int o = ch * kPlane;
        float** const slots[kLentArrays] = {
            &e.bandSignal,       &e.limitCurve,      &e.limitCurveA,     &e.limitCurveB,
            &e.passInputCopy,    &e.preClipCopy,     &e.lowBandWork,     &e.fullProduct,
            &e.lowProduct,       &e.midClipped,      &e.harmonicMask,    &e.scratchSpectrum,
            &e.fullBandSpectrum, &e.midBandSpectrum, &e.lowBandSpectrum, &e.roundInput,
            &e.roundFirstResult, &e.inputSpectrum,   &e.snapshotBuffer};
        for (int i = 0; i < kLentArrays; ++i)
            *slots[i] = b[i] + o;
        // The rounds run after the band-split route: its full-band spectrum is free by then.
        e.roundLowPassed = e.fullBandSpectrum;
        e.eqGains = eqBinGains_;
    }
}

void Clip::refreshEqGains(const OverlapFrame& frame, bool secondary, int thread) {
    const int n = fftSize;
    if (n > 4096)
        return;
    // The curve's cache slot knows whether the curve, the size or the rate
    // changed since this block last asked.
    const int slot = secondary ? 35 : 28 + std::clamp(thread, 0, 6);
    const bool sizeChanged = eqRate_ != frame.sampleRate || eqSize_ != n;
    eqRate_ = frame.sampleRate;
    eqSize_ = n;
    if (settings_->curve.computeBinGains(n, eqBinGains_, true, slot, sizeChanged,
                                         frame.sampleRate) == 0)
        return;
    for (int k = 0; k <= n / 2; ++k)
        eqBinGains_[k] = std::max(std::pow(10.0f, 0.05f * eqBinGains_[k]) - 1.0f, 0.0f);
    for (Clip1Ch* e : engines)
        if (e)
            e->eqGainsChanged = true;
}

// --- the block ---

bool Clip::process(FftBuffers& fft, chain::HelperJobs& jobs, const OverlapFrame& frame, float* work,
                   float* inputA, float* inputB, float* output, bool oversample, int channels,
                   bool composite, Mpx* compositeArg, bool plainMode, bool secondary,
                   int emphasisIndex) {
    calls_.fetch_add(1, std::memory_order_relaxed);
    // One reading of the record per block: the synchronisation may write it meanwhile.
    const ClipSettings& s = *settings_;
    compositeRan = false;
    scratchHeld = 0;
    channels = std::clamp(channels, 1, 2);
    const int n = frame.length;
    auto passThrough = [&]() {
        ++passThroughBlocks;
        for (int c = 0; c < channels; ++c)
            if (output != inputA)
                std::copy(inputA + c * kPlane, inputA + c * kPlane + n, output + c * kPlane);
        return false;
    };
    if (!engines[0] || !engines[1] || !work || frame.order < 1 ||
        frame.order > Clean1Ch::kMaxOrder || n != (1 << frame.order) || frame.windows == nullptr)
        return passThrough();
    // A sample that is not finite would spread over every frame the engines
    // transform: such a block is passed on as it is, counted.
    for (const float* x : {inputA, inputB})
        for (int c = 0; c < channels; ++c)
            if (!allFinite(x + c * kPlane, n)) {
                ++refusedInputs;
                return passThrough();
            }

    // 1./2. Sub-frame size and treble fade edges.
    const int crossfadeShift = s.shortFrames ? 7 : 8;
    const bool fixed = forms.fixedTrebleFade;
    const float F = forms.trebleFadeBaseHz;
    const float fade[5] = {fixed ? 5800.0f : F, fixed ? 5400.0f : 10000.0f - F,
                           fixed ? 7000.0f : 1300.0f + F, fixed ? 7000.0f : 13700.0f - F,
                           fixed ? 0.0f : 650.0f};

    // 3./5. Transforms and geometry.
    bindFftBuffers(fft);
    setFftGeometry(frame.order);
    sampleRate = frame.sampleRate;
    for (Clip1Ch* e : engines)
        e->bindFftBuffers(fft);

    // 4. The emphasis response the engines blend their snapshot pass with.
    const float* snapshotWeights = designEmphasis(fft, frame, emphasisIndex);

    // 6. Pre-pass count and refinement rounds.
    const int steps = extendedRefine ? s.sweepPrePasses : (s.sweepPrePasses + 1) / 2;
    const bool fa = kRefineFlagA, fb = kRefineFlagB, fc = kRefineFlagC;
    int m = 0;
    if (fa && fb)
        m = 2;
    else if (fa && !fb && !fc)
        m = 1;
    else if ((fa && !fb && fc) || (!fa && fc && refineAllowed))
        m = extendedRefine && kRefineFlagD ? 2 : 1;
    const int rounds = steps <= 0 ? m : 0;

    // 7. Equaliser gains per bin.
    refreshEqGains(frame, secondary, jobs.slot[0].threadIndex);

    // 8. Scratch for the inputs, the output and the lent buffer.
    ScratchClaims scratch(frame.pool);
    float* inA = scratch.claim();
    float* inB = scratch.claim();
    float* out = scratch.claim();
    float* lent = scratch.claim();
    if (!lent)
        return passThrough();

    // 9. Engines.
    const int engineCount = composite ? 2 : channels;
    const bool light = secondary && kSecondaryLight;
    for (int ch = 0; ch < engineCount; ++ch) {
        Clip1Ch& e = *engines[ch];
        configureEngine(e, s, ch, frame, composite, plainMode, light, steps, rounds, crossfadeShift,
                        snapshotWeights);
        e.trebleFadeStartHz = fade[0];
        e.trebleFadeStartSweepHz = fade[1];
        e.trebleFadeEndHz = fade[2];
        e.trebleFadeEndSweepHz = fade[3];
        e.trebleFadeOffsetHz = fade[4];
    }

    // 10. The engines' owner arrays.
    float* lentArrays[kLentArrays];
    for (float*& b : lentArrays)
        if (!(b = scratch.claim())) {
            scratchHeld = scratch.most();
            return passThrough();
        }
    lendArrays(lentArrays, engineCount);

    // 13. Inputs. In the composite path the output starts as the input, so
    // that a run that stops before writing passes it on; otherwise every
    // engine run writes its whole channel (a failed helper's is copied below).
    for (int ch = 0; ch < engineCount; ++ch) {
        const int src = std::min(ch, channels - 1) * kPlane;
        std::copy(inputA + src, inputA + src + n, inA + ch * kPlane);
        std::copy(inputB + src, inputB + src + n, inB + ch * kPlane);
        if (composite)
            std::copy(inputA + src, inputA + src + n, out + ch * kPlane);
    }

    // 14. Engine runs; at full levels the composite stage does the engines'
    // work itself.
    call_ = CallState{work, inA, inB, out, oversample};
    engineEnded_[0] = engineEnded_[1] = false;
    const bool compositeAlone = composite && forms.compositeFullLevels && clipMode == 0;
    if (!compositeAlone) {
        const bool helped =
            engineCount > 1 && useHelperThreads && jobCode >= 0 && jobs.handOut(jobCode);
        processChannel(0);
        if (helped) {
            if (!jobs.awaitDone()) {
                ++helperFailures;
                std::copy(inA + kPlane, inA + kPlane + n, out + kPlane);
            }
        } else {
            for (int ch = 1; ch < engineCount; ++ch)
                processChannel(ch);
        }
    }

    // 15. The composite stage, unless an engine's band-split route ended the run.
    if (composite) {
        if (compositeEngine && !engineEnded_[0] && !engineEnded_[1]) {
            Clip2Ch& c = *compositeEngine;
            c.bindFftBuffers(fft);
            c.setFftGeometry(frame.order);
            c.sampleRate = frame.sampleRate;
            c.frameDescriptor = &frame;
            c.helperSlot = &jobs;
            c.useHelperThread = useHelperThreads && jobCode >= 0 && engineCount > 1;
            c.engineLeft = engines[0];
            c.engineRight = engines[1];
            // Unless it works alone, the engines ran their analysis and band
            // pass on this block.
            c.runChannelAnalysis = compositeAlone;
            c.channelThresholds = c.compositeThresholds = nullptr; // the frame's own
            c.processClipBlock(work, inA, inB, out, oversample, compositeArg);
        }
        compositeRan = true;
        for (int ch = 0; ch < engineCount; ++ch)
            engines[ch]->finalPassBoost = kCompositeAltPasses;
    } else {
        for (Clip1Ch* e : engines)
            e->finalPassBoost = false;
    }

    // 16. The lent arrays go back.
    scratch.releaseAfter(4);

    // 17. Joint stereo pass.
    if (channels == 2 && stereoLink && !composite) {
        if (float* stereoWork = scratch.claim())
            jointStereoPass(frame, work, stereoWork, crossfadeShift);
    }
    scratchHeld = scratch.most();

    // 18. Guarded output.
    for (int c = 0; c < channels; ++c)
        guardOutput(out + c * kPlane, output + c * kPlane, n);

    // 19./20. Meters.
    if (metersEnabled)
        publishMeters(engineCount);
    compositeMode = compositeRan;
    compositeNotClipped = false;
    compositeOutputGain = 1.0f;
    return compositeRan;
}

void Clip::publishMeters(int engineCount) {
    // A pair the meter update took starts again from this block's values.
    if (display)
        for (int ch = 0; ch < 2; ++ch)
            if (display->taken[ch].exchange(0))
                resetMeters[ch] = true;
    for (int ch = 0; ch < std::min(engineCount, 2); ++ch) {
        const Clip1Ch& e = *engines[ch];
        engineLevels[ch] = e.outputLevel;
        if (resetMeters[ch]) {
            meterMin[ch] = e.lastBassLevel;
            meterMax[ch] = e.lastLimitLevel;
        } else {
            meterMin[ch] = std::min(meterMin[ch], e.lastBassLevel);
            meterMax[ch] = std::max(meterMax[ch], e.lastLimitLevel);
        }
        resetMeters[ch] = false;
        ++meterBlocks;
        ++meterReads;
    }
    meterLevels[0] = engineLevels[0];
    meterLevels[1] = engineLevels[1];
    if (display)
        for (int ch = 0; ch < 2; ++ch) {
            display->loudness[ch].set(meterLevels[ch]);
            display->bassClipA[ch].set(meterMin[ch]);
            display->bassClipB[ch].set(meterMax[ch]);
        }
}

const float* Clip::designEmphasis(const FftBuffers& fft, const OverlapFrame& frame, int index) {
    Emphasis<false, false>* f = emphasisFilters[index & 1];
    EmphasisSettings& record = emphasisResponses[index & 1];
    if (!f || !f->binGains || frame.order > 12)
        return nullptr;
    f->bindFftBuffers(fft);
    if (f->fftOrder != frame.order)
        f->setFftGeometry(frame.order);
    f->sampleRate = frame.sampleRate;
    // The bass and treble curves, the bass one squared, in place of the
    // analytic emphasis: a weight that rises from 0 at DC to 1 at 300 Hz.
    f->curveMode = 1;
    f->trebleCurve = f->bassCurve = f->bassCurveSquared = 1;
    record.eqOn = extraEqOn ? 1 : 0;
    record.type = emphasisKey;
    f->designResponse(nullptr);
    return f->binGains;
}

void Clip::runPendingJob() {
    if (compositeEngine)
        compositeEngine->runJob();
}

void Clip::processChannel(int ch) {
    if (ch < 0 || ch > 1 || !engines[ch] || !call_.inputA)
        return;
    const int o = ch * kPlane;
    engineEnded_[ch] = engines[ch]->process(call_.work + o, call_.inputA + o, call_.inputB + o,
                                            call_.output + o, call_.oversample);
}

// --- joint stereo pass ---

void Clip::buildLimitWindow(Clean1Ch& e, int length, int crossfade) {
    makeCrossfadeWindow(e.limitWindow, length, crossfade, false);
    for (int i = 0; i < length; ++i)
        e.limitWindow[i] = e.limitWindow[i] > 0.0f ? std::sqrt(e.limitWindow[i]) : 0.0f;
}

void Clip::copyLimitWindow() {
    if (engines[0] && engines[1])
        std::copy(std::begin(engines[0]->limitWindow), std::end(engines[0]->limitWindow),
                  engines[1]->limitWindow);
}

void Clip::jointStereoPass(const OverlapFrame& frame, float* work, float* stereoWork,
                           int crossfadeShift) {
    const int n = fftSize, order = fftOrder;
    const int length = 1 << crossfadeShift, half = length / 2;
    const float* w = frame.windows->outputWindow();
    const float* v = frame.windows->sideWeightWindow();
    if (!w || !v)
        return;
    Clip1Ch& e0 = *engines[0];
    if (length != windowLength_ || half != windowHalf_) {
        windowLength_ = length;
        windowHalf_ = half;
        buildLimitWindow(e0, length, half);
        copyLimitWindow();
    }
    float* out = call_.output;
    std::copy(out, out + n, stereoWork);
    std::copy(out + kPlane, out + kPlane + n, stereoWork + kPlane);
    std::copy(out, out + n, sideLeft_);
    std::copy(out + kPlane, out + kPlane + n, sideRight_);
    const float A = sideLimitLevel;
    float P = 0.0f;
    float* sides[2] = {sideLeft_, sideRight_};
    for (int r = 0; r <= 6; ++r) {
        for (int ch = 0; ch < 2; ++ch)
            std::copy(stereoWork + ch * kPlane, stereoWork + ch * kPlane + n,
                      engines[ch]->frameSideSignal);
        for (float* s : sides) {
            e0.upsampleFourTimes(s, order);
        }
        float ratio = 0.0f;
        for (int k = 0; k < 4 * n; ++k) {
            float& L = sideLeft_[k];
            float& R = sideRight_[k];
            const int j = k >> 2;
            const float q = std::min(std::fabs(L + R) * v[j] / 8192.0f, 2.0f) * A;
            const float d = std::fabs(L - R) * v[j] / 8192.0f * A * 0.98039216f;
            const float y =
                0.990099f * q < 0.35f ? 0.7001057f * q + 0.34412062f : std::sqrt(0.990099f * q);
            const float s = std::max(1.7f - 1.0854499f * y, 0.0f);
            if (s > 0.0f)
                ratio = std::max(ratio, d / s);
            else if (d > 0.0f)
                ratio = std::max(ratio, 1e30f);
            if (r == 6)
                continue;
            if (d > s) {
                float f = s / d;
                if (r >= 3)
                    f = std::pow(f, static_cast<float>(r - 1));
                const float mid = 0.5f * (L + R), side = 0.5f * (L - R) * f;
                L = mid + side;
                R = mid - side;
            }
            const float t = 8192.0f * w[j];
            L = std::clamp(L, -t, t);
            R = std::clamp(R, -t, t);
        }
        P = ratio;
        for (float* s : sides) {
            e0.forwardFourTimesLow(s, order);
            e0.inverse(s, order);
        }
        for (int ch = 0; ch < 2; ++ch)
            engines[ch]->limitToReference(
                work, crossfadeShift, length, half, false, sides[ch], engines[ch]->frameSideSignal,
                engines[ch]->frameSideSignal, r == 0, -1, -1, 1.0f, 1.0f, 1.0f, -1.0f);
    }
    if (0.985f * P > 1.0f) {
        const float g = 1.0152284f / P;
        for (int i = 0; i < n; ++i) {
            const float L = sideLeft_[i], R = sideRight_[i];
            out[i] = ((L + R) + (L - R) * g) / 2.0f;
            out[kPlane + i] = ((L + R) - (L - R) * g) / 2.0f;
        }
    }
}

// --- shared clipping entry ---

void Clip::clipSignal(FftBuffers& fft, chain::HelperJobs& jobs, int order, float* work,
                      float* signal, const float* reference, bool singleStep, int divisor,
                      int channels, int firstBin, int lastBin, bool spectralMode, float factor,
                      float wholeFactor, float secondFactor, float maxReduction) {
    (void)jobs;
    calls_.fetch_add(1, std::memory_order_relaxed);
    Clean1Ch* e = plainEngine ? plainEngine : engines[0];
    if (!e || !signal || !reference || !work || order < 1 || order > Clean1Ch::kMaxOrder)
        return;
    channels = std::clamp(channels, 0, 2);
    const int n = 1 << order;
    if (fftOrder != order) {
        setFftGeometry(order);
        e->setFftGeometry(order);
        for (Clip1Ch* c : engines)
            if (c)
                c->setFftGeometry(order);
    }
    bindFftBuffers(fft);
    e->bindFftBuffers(fft);

    if (order >= 10) {
        // Sub-frames of 256 (the only size every caller asks for; a divisor
        // of 2 or 4 halves them).
        const int d = divisor == 2 || divisor == 4 ? divisor : 1;
        const int length = 256 / d, crossfade = 128 / d;
        const int subOrder = d == 1 ? 8 : d == 2 ? 7 : 6;
        if (length != windowLength_ || crossfade != windowHalf_) {
            windowLength_ = length;
            windowHalf_ = crossfade;
            buildLimitWindow(*e, length, crossfade);
            if (!plainEngine)
                copyLimitWindow();
        }
        for (int ch = 0; ch < channels; ++ch) {
            float* x = signal + ch * kPlane;
            // The whole-block step puts the reference's spectrum into the
            // engine's buffer, so the caller's reference stays intact. The
            // transform of a reference off the 64-byte alignment of that
            // buffer would take FFTW's unaligned plan, whose values differ in
            // the last bits: such a reference is transformed from a copy.
            const float* ref = reference + ch * kPlane;
            float* spectrum = e->frameSignal;
            if (reinterpret_cast<std::uintptr_t>(ref) % 64 != 0) {
                std::copy(ref, ref + n, spectrum);
                ref = spectrum;
            }
            e->limitToReference(work, subOrder, length, crossfade, singleStep, x, ref, spectrum,
                                true, firstBin, lastBin, factor, wholeFactor, secondFactor,
                                maxReduction);
            dropOverflow(x, n);
        }
        return;
    }
    if (!spectralMode)
        return;
    const int half = n / 2;
    const int k0 = firstBin < 0 ? 0 : static_cast<int>(firstBin / 256.0 * n);
    const int k1 = lastBin < 0 ? half : static_cast<int>(lastBin / 256.0 * n);
    const float r = std::max(maxReduction, 0.0f);
    for (int ch = 0; ch < channels; ++ch) {
        float* x = signal + ch * kPlane;
        e->forward(x, order);
        e->forward(reference + ch * kPlane, work, order);
        for (int k = std::max(k0, 0); k < std::min(k1, half + 1); ++k) {
            const float a = std::hypot(x[2 * k], x[2 * k + 1]) + 1e-8f;
            const float b = std::hypot(work[2 * k], work[2 * k + 1]) + 1e-8f;
            const float g = std::max(std::max(a - r, 0.0f) / a, std::min(factor * b / a, 1.0f));
            x[2 * k] *= g;
            x[2 * k + 1] *= g;
        }
        e->inverse(x, order);
        dropOverflow(x, n);
    }
}
