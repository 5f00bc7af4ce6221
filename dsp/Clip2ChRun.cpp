// The multi-pass clip run of the composite path: numbered passes over the
// block in the single-channel engines' two signal slots, each a composite
// clip (a clip law at 4x, the 8x pass or the RF-mask pass) followed by the
// engines' spectral shaping; pre-passes below 0 run at the run's low/high
// balance with extra shaping of the low band.
#include "dsp/Clip2Ch.h"

#include "dsp/Clip1Ch.h"
#include "dsp/ClipPrimitives.h"
#include "dsp/OverlapFrame.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Distance in floats from the left to the right channel in the buffers that hold both,
// referenceSpectra and passInputCopy.
constexpr int kPlane = Audio::kPlaneFloats;

// Next multiple of 8, which a multiple keeps: 8 stays 8, 9 gives 16.
int roundUp8(int x) { return (x + 7) & ~7; }

/// sqrt(x) as x·r·(3 − x·r²)/2 from the estimate r of 1/sqrt(x); 0 for 0.
float refinedRoot(float x) {
    // For 0 the estimate r would be infinite and 0 · r NaN, which would spoil the whole sum a
    // silent bin is added to.
    if (x <= 0.0f)
        return 0.0f;
    const float r = 1.0f / std::sqrt(x);
    return x * r * (3.0f - x * r * r) * 0.5f;
}

} // namespace

// ---------------------------------------------------------------------------
// Band-magnitude sums

void sumBandMagnitudePair(int count, int bandStart, int bandEnd, const float* a, const float* b,
                          float& totalOut, float& bandOut) {
    // Bins lie as interleaved real and imaginary parts, bin k at floats 2k and 2k + 1.
    auto magnitude = [](const float* s, int k) {
        return refinedRoot(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]);
    };
    // Both sums add to what the caller left in the outputs. runPasses starts them at 1, so its
    // quotient of the two has no zero divisor.
    for (int k = 0; k < count; ++k)
        totalOut += magnitude(a, k) + magnitude(b, k);
    for (int k = std::max(bandStart, 0); k < bandEnd; ++k)
        bandOut += magnitude(a, k) + magnitude(b, k);
}

void sumBandMagnitudePairSse2(int count, int bandStart, int bandEnd, const float* a,
                              const float* b, float& totalOut, float& bandOut) {
    // Bins in pairs: the total over 2·ceil(count/2) bins, the band from
    // 2·floor(bandStart/2) up to 2·floor(bandEnd/2) − 1.
    float low = 0.0f, high = 0.0f, lowB = 0.0f, highB = 0.0f;
    // Odd bounds move to whole pairs of bins: a count of 5 sums bins 0 to 5, a band from 5 to 9
    // sums bins 4 to 7. The results can therefore differ slightly from those of the plain path.
    clipper::sumLowHighMagnitudesSse2((count + 1) & ~1, std::max(bandStart, 0) & ~1, bandEnd & ~1,
                                      a, low, high);
    clipper::sumLowHighMagnitudesSse2((count + 1) & ~1, std::max(bandStart, 0) & ~1, bandEnd & ~1,
                                      b, lowB, highB);
    totalOut += low + lowB;
    bandOut += high + highB;
}

// ---------------------------------------------------------------------------
// Pass factors

void Clip2Ch::buildPassFactors(int P) {
    // The table depends on P alone, so it is rebuilt only when the number of passes changes.
    if (P == passFactorsKey)
        return;
    passFactorsKey = P;
    // Passes the rows below do not name keep the factor 1, as do all passes when P is below 3 or
    // above 22.
    std::fill(std::begin(passFactors), std::end(passFactors), 1.0f);
    auto set = [&](int from, std::initializer_list<float> values) {
        int i = from;
        for (float v : values) {
            // Values that fall outside the table are dropped; runPasses likewise reads it only
            // below kPassFactors.
            if (i >= 0 && i < kPassFactors)
                passFactors[i] = v;
            ++i;
        }
    };
    // Each row ends on the last pass, P − 1, with its largest factor. P = 5 gives passes 2, 3 and
    // 4 the factors 1.75, 3 and 5; P = 9 starts at pass 3 and ends with 4 at pass 8; P = 22 fills
    // passes 14 to 21. A new row has to keep its start and length matched in this way.
    switch (P) {
    case 3:
        set(2, {4.5f});
        break;
    case 4:
        set(2, {3.0f, 4.5f});
        break;
    case 5:
        set(2, {1.75f, 3.0f, 5.0f});
        break;
    case 6:
        set(2, {1.75f, 2.5f, 4.0f, 6.0f});
        break;
    case 7:
        set(2, {1.75f, 2.5f, 3.5f, 4.0f, 5.0f});
        break;
    case 8:
    case 9:
        set(P - 6, {1.75f, 2.25f, 2.75f, 3.25f, 3.75f, 4.0f});
        break;
    default:
        if (P >= 10 && P <= 22)
            set(P - 8, {1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 3.25f, 3.75f, 4.0f});
        break;
    }
}

// ---------------------------------------------------------------------------
// Pieces of a pass

void Clip2Ch::forwardInPlace(float* x, int lane) {
    // The transform overwrites its input, and a spectrum takes halfSize + 1 bins, two floats more
    // than the fftSize samples, so x needs room for fftSize + 2 floats. The count goes to the row
    // of the given lane.
    platform::fftForwardInPlace(platform::fftSpec(fftOrder), x, nullptr);
    ++transforms[lane][fftOrder];
}

void Clip2Ch::inverseInPlace(float* x, int lane) {
    platform::fftInverseInPlace(platform::fftSpec(fftOrder), x, nullptr);
    ++transforms[lane][fftOrder];
}

// Clamps only the part of the slot above the crossover at 5 to 6 kHz: that part is split off,
// limited to the threshold times the segment gains, and added back to the untouched remainder.
// With a sample of 10 whose high part is 4 and a limit of 3, the remainder 6 stays and the result
// is 9.
void Clip2Ch::highBandClip(const ChannelPair& slot) {
    const int n = fftSize;
    // The slot has to stay in the time domain for the subtraction below, so the transforms work on
    // copies.
    std::memcpy(workA, slot.left, sizeof(float) * static_cast<std::size_t>(n));
    std::memcpy(workB, slot.right, sizeof(float) * static_cast<std::size_t>(n));
    forwardInPlace(workA);
    forwardInPlace(workB);
    const float* src[2] = {workA, workB};
    float* const dst[2] = {arrays.highPart.left, arrays.highPart.right};
    bandpassPair(src, dst, 5000.0f, 6000.0f, -1.0f, -1.0f);
    float* x[2] = {slot.left, slot.right};
    const float* gains[2] = {arrays.segmentGains.left, arrays.segmentGains.right};
    const float* t = channelThresholds;
    const int M = n / 25 - 2;
    for (int c = 0; c < 2; ++c) {
        float* h = dst[c];
        const float* g = gains[c];
        for (int i = 0; i < n; ++i)
            x[c][i] -= h[i];
        for (int i = 0; i < std::min(12, n); ++i)
            h[i] = std::clamp(h[i], -g[0] * t[i], g[0] * t[i]);
        for (int k = 1; k < M && k + 1 < Clip1Ch::kSegments; ++k)
            for (int j = 0; j < 25; ++j) {
                const int i = 25 * k + 12 + j;
                if (i >= n)
                    break;
                // The gain glides over 25 samples from one segment to the next. For k = 1, sample
                // 37 takes g[1] whole, sample 61 takes 0.04 · g[1] + 0.96 · g[2], and sample 62,
                // the first of k = 2, takes g[2], so no step arises between segments.
                const float v = (1.0f - 0.04f * j) * g[k] + 0.04f * j * g[k + 1];
                h[i] = std::clamp(h[i], -v * t[i], v * t[i]);
            }
        for (int i = 0; i < n; ++i)
            x[c][i] += h[i];
    }
}

// Runs the band below a moving crossover through the engines' finalClip and puts the result back
// under the untouched upper spectrum. The slot is in the time domain on entry and on return.
void Clip2Ch::lowCrossoverClip(const ChannelPair& slot, float t) {
    const int n = fftSize, H = halfSize;
    const float fs = std::max(sampleRate, 1.0f);
    const float fc = crossoverEdges[0].startHz + t * crossoverEdges[0].sweepHz;
    // Crossover bin and ramp width, both multiples of 8. With n = 4096, fs = 192000 and fc = 2000
    // Hz, bin 42 becomes kc = 48 and the 10 bins of 500 Hz become w = 16.
    const int kc = roundUp8(static_cast<int>(fc * n / fs));
    const int w = std::max(roundUp8(static_cast<int>(n * 500.0f / fs)), 8);
    // Both ramps must fit between bin 0 and the top of the spectrum; otherwise the slot is left as
    // it was.
    if (!(kc < H && kc - 2 * w > 0))
        return;
    float* X = arrays.fullBand.left; // scratch for both channels
    Clip1Ch* engines[2] = {engineLeft, engineRight};
    float* x[2] = {slot.left, slot.right};
    for (int c = 0; c < 2; ++c) {
        float* S = x[c];
        forwardInPlace(S);
        // The low band for the clip: whole below kc − w, fading over w bins, zero from kc on. In
        // the example above that is whole below bin 32, fading from 32 to 47.
        std::memcpy(X, S, sizeof(float) * static_cast<std::size_t>(2 * (kc - w)));
        for (int m = 0; m < w; ++m) {
            // The ramp touches neither end value: for w = 8 it runs from 8/9 down to 1/9,
            // continuing the 1 before it and the 0 after it.
            const float g = 1.0f - static_cast<float>(m + 1) / static_cast<float>(w + 1);
            const int k = kc - w + m;
            X[2 * k] = S[2 * k] * g;
            X[2 * k + 1] = S[2 * k + 1] * g;
        }
        // Up to n + 2, so that the topmost bin is cleared too; X may still hold another signal
        // there.
        std::fill(X + 2 * kc, X + n + 2, 0.0f);
        inverseInPlace(X);
        engines[c]->finalClip(X, channelThresholds, false, lowCrossoverDrive * 32768.0f);
        forwardInPlace(X);
        // The clipped band is taken back one ramp width lower than it was cut, whole below kc − 2w
        // and cross-faded up to kc − w. Only bins that entered the clip at full level are used, so
        // the fade of X leaves no dip at the crossover; everything from kc − w up, products of the
        // clip included, stays that of S.
        std::memcpy(S, X, sizeof(float) * static_cast<std::size_t>(2 * (kc - 2 * w)));
        for (int m = 0; m < w; ++m) {
            const float g = 1.0f - static_cast<float>(m + 1) / static_cast<float>(w + 1);
            const int k = kc - 2 * w + m;
            S[2 * k] = (1.0f - g) * S[2 * k] + g * X[2 * k];
            S[2 * k + 1] = (1.0f - g) * S[2 * k + 1] + g * X[2 * k + 1];
        }
        inverseInPlace(S);
    }
}

// Chooses the frequency edges for one pre-pass and has both channels blended toward the reference
// spectra runPasses took before its passes. idx counts the pre-passes from 0, while p runs from
// −pre to −1.
void Clip2Ch::restorePrePass(const ChannelPair& slot, int p, int pre, float t) {
    const int idx = pre + p;
    const int mode = rampMode == 3 ? 1 : 0;
    float lower, upper;
    if (rampMode == 0) {
        lower = 2400.0f;
        upper = 4800.0f;
    } else if (t > 1.0f) {
        lower = 24000.0f;
        upper = 48000.0f;
    } else {
        lower = crossoverEdges[0].startHz + t * crossoverEdges[0].sweepHz;
        // The last pre-pass has an upper edge of its own; the others share entry 1.
        const CrossoverEdge& e = crossoverEdges[p == -1 ? 2 : 1];
        upper = e.startHz + t * e.sweepHz;
    }
    float A = 0.0f;
    // The bass edge climbs from 30 Hz to prePassBassEdge over the first qualityEnd pre-passes:
    // with an edge of 130 Hz and qualityEnd = 3 it is 30, 80 and 130 Hz. An edge below 30 Hz is
    // used unchanged, and qualityEnd = 1 is taken apart because it would divide by zero. Later
    // pre-passes get 0.
    if (qualityEnd >= 1 && idx < qualityEnd) {
        const float a = prePassBassEdge;
        const float v = rampMode == 0 || qualityEnd == 1
                            ? 0.0f
                            : 1.0f - static_cast<float>(idx) / static_cast<float>(qualityEnd - 1);
        A = std::max(a - v * std::max(a - 30.0f, 0.0f), 0.0f);
    }
    const bool flag = idx == qualityEnd - 1;
    // The channels' restorations are independent: the right one is the
    // helper's job while this thread does the left.
    jobRestoreArgs = RestoreArgs{slot.right, mode, flag, lower, upper, A};
    const RestoreArgs left{slot.left, mode, flag, lower, upper, A};
    rightOnHelper(kJobPrePassRestore, slot.right, [&] { restoreChannel(0, left, 0); });
}

void Clip2Ch::restoreChannel(int channel, const RestoreArgs& a, int lane) {
    Clip1Ch* e = channel == 0 ? engineLeft : engineRight;
    if (!e || !a.signal)
        return;
    // The blend works on spectra, while the signal arrives and leaves in the time domain, hence
    // the transform on either side. Both count under the caller's lane.
    forwardInPlace(a.signal, lane);
    e->blendTowardReference(a.mode, referenceSpectra + channel * kPlane, a.signal, a.keepBass,
                            a.lowerHz, a.upperHz, a.bassHz, 1.5f * a.bassHz);
    inverseInPlace(a.signal, lane);
}

// The right channel's half of spectralStep, fed wholly from the job fields set there. It works in
// workB because the left half uses workA at the same time.
void Clip2Ch::runSpectralStepJob() {
    if (!engineRight)
        return;
    if (jobTransformFirst && jobTransformBuffer)
        engineRight->forward(jobTransformBuffer, fftOrder);
    jobResult = engineRight->limitPassToCeilings(workB, jobInts[0], jobInts[1], jobInts[2],
                                                 jobInts[3], jobInts[4], jobInts[5], jobByte,
                                                 jobFlag96, jobValue);
}

// Lets both engines shape the slot's spectrum, either one after the other here or with the right
// channel on the helper, and returns the slot, 0 or 1, that holds the result.
int Clip2Ch::spectralStep(float* work, int p, int s, int P, int longOverlap, int shortOverlap,
                          int shortTimePasses, bool spectrumFlag, bool transformFirst,
                          bool iterationRun, float weightLeft, float weightRight) {
    const ChannelPair slot = s == 0 ? arrays.workSignal : arrays.altSignal;
    // In turn, the engines can share the one work buffer.
    if (!splitWanted()) {
        if (transformFirst) {
            engineLeft->forward(slot.left, fftOrder);
            engineRight->forward(slot.right, fftOrder);
        }
        engineLeft->limitPassToCeilings(work, p, s, P, longOverlap, shortOverlap, shortTimePasses,
                                        spectrumFlag, iterationRun, weightLeft);
        return engineRight->limitPassToCeilings(work, p, s, P, longOverlap, shortOverlap,
                                                shortTimePasses, spectrumFlag, iterationRun,
                                                weightRight);
    }
    // All fields have to be set before postJob, since the helper may start reading them at once.
    jobCode = kJobSpectralStep;
    jobInts[0] = p;
    jobInts[1] = s;
    jobInts[2] = P;
    jobInts[3] = longOverlap;
    jobInts[4] = shortOverlap;
    jobInts[5] = shortTimePasses;
    jobByte = spectrumFlag;
    jobValue = weightRight;
    jobTransformFirst = transformFirst;
    jobTransformBuffer = slot.right;
    jobFlag96 = iterationRun;
    // The right channel as handed out, in case the helper does not answer.
    const std::size_t keep = sizeof(float) * static_cast<std::size_t>(fftSize + 2);
    // Two floats more than the samples, because the slot may hold a spectrum here.
    std::memcpy(halfKeep_, slot.right, keep);
    const bool handed = postJob();
    if (transformFirst)
        engineLeft->forward(slot.left, fftOrder);
    const int result = engineLeft->limitPassToCeilings(workA, p, s, P, longOverlap, shortOverlap,
                                                       shortTimePasses, spectrumFlag,
                                                       iterationRun, weightLeft);
    // The job was not taken, so the right half runs on this thread from the same fields.
    if (!handed) {
        runJobCode(jobCode);
    } else if (!awaitJob()) {
        // The right channel passes this step: its input, back in the time
        // domain, in the slot the left channel's result is in.
        lostHalves_.fetch_add(1, std::memory_order_relaxed);
        float* dst = result == 0 ? engineRight->frameSignal : engineRight->frameSignalAlt;
        std::memcpy(dst, halfKeep_, keep);
        // The kept copy is a spectrum only when the pass had already transformed it; with
        // transformFirst it was saved before the transform and is still a time signal.
        if (spectrumFlag && !transformFirst)
            engineRight->inverse(dst, fftOrder);
        return result;
    }
    // jobResult is read only here, after the job ran on this thread or the helper reported it
    // done.
    if (jobResult != result) {
        // The engines chose their slots alike; should they not, the right
        // channel's result moves to the left's slot.
        float* from = jobResult == 0 ? engineRight->frameSignal : engineRight->frameSignalAlt;
        float* to = result == 0 ? engineRight->frameSignal : engineRight->frameSignalAlt;
        std::memcpy(to, from, sizeof(float) * static_cast<std::size_t>(fftSize));
    }
    return result;
}

// Replaces part of pass 0's result by the signal kept before its clip, bin by bin: weight 1 takes
// the kept signal alone, weight 0 the result alone. The kept copies are left as spectra, and the
// next run writes them anew.
void Clip2Ch::mixPassZero(const ChannelPair& slot) {
    if (!passZeroMix)
        return;
    float* copies[2] = {arrays.passZeroCopy.left, arrays.passZeroCopy.right};
    float* x[2] = {slot.left, slot.right};
    for (int c = 0; c < 2; ++c) {
        forwardInPlace(x[c]);
        forwardInPlace(copies[c]);
        for (int k = 0; k <= halfSize; ++k) {
            const float w = passZeroMix[k];
            x[c][2 * k] = w * copies[c][2 * k] + (1.0f - w) * x[c][2 * k];
            x[c][2 * k + 1] = w * copies[c][2 * k + 1] + (1.0f - w) * x[c][2 * k + 1];
        }
        inverseInPlace(x[c]);
    }
}

// ---------------------------------------------------------------------------
// The run

int Clip2Ch::runPasses(float* work, bool allowMaskPasses, int shortOverlap, int longOverlap,
                       int P, float weightLeft, float weightRight, int firstLimiterPass,
                       int shortTimePasses, bool measureA, bool measureB, bool iterationRun,
                       bool mpxFlag) {
    const int n = fftSize, H = halfSize;
    const float fs = std::max(sampleRate, 1.0f);
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(n);
    ++runsRun;

    // 1. The mask curve, resampled to 16 values per base sample.
    const float* curve = useHelperThread ? maskCurveSplit : maskCurveSingle;
    // Resampled only when entry 10 of the curve or the choice between the two curves differs from
    // the last time.
    if (curve && (curve[10] != maskCurveKey || useHelperThread != maskCurveThreadKey)) {
        maskCurveKey = curve[10];
        maskCurveThreadKey = useHelperThread;
        const int L = frameDescriptor ? frameDescriptor->length : 0;
        for (int i = 0; i < 16 * L; ++i) {
            // Base value b sits at the middle of its sixteen, i = 16b + 8. i = 8 gives curve[0], i
            // = 16 the mean of curve[0] and curve[1], i = 24 gives curve[1]; the first and last
            // eight values hold the end values.
            const float x = static_cast<float>(i + 8) * 0.0625f;
            const int j = static_cast<int>(x);
            const float f = x - static_cast<float>(j);
            maskState[i] = (1.0f - f) * curve[std::max(j - 1, 0)] + f * curve[std::min(j, L - 1)];
        }
    }

    // 2. The mask stage's centre fraction.
    const float q = qualityLevel <= 2 ? 1.0f : qualityLevel == 3 ? 0.75f : 0.55f;
    const float O = frameDescriptor ? static_cast<float>(frameDescriptor->overlap) : 0.0f;
    // Moves from 1 toward the capped q in proportion to the overlap: an overlap of half of H with
    // a capped q of 0.55 gives 1 − 0.45 · 0.5 = 0.775.
    blockFraction =
        1.0f + (std::min(q, kCurveCap) - 1.0f) * std::min(O / static_cast<float>(H), 1.0f);

    // 3. The reference spectra of the pre-passes' restoration.
    if (qualityIterations > 0) {
        // Has to come before the warm-up and the passes, which overwrite the slot.
        std::memcpy(referenceSpectra, arrays.workSignal.left, bytes);
        std::memcpy(referenceSpectra + kPlane, arrays.workSignal.right, bytes);
        forwardInPlace(referenceSpectra);
        forwardInPlace(referenceSpectra + kPlane);
    }

    // 4./5. Pass factors and the low/high balance.
    buildPassFactors(P);
    float B = 1.0f;
    if (qualityIterations > 0) {
        // The second slot serves as scratch for these spectra; the passes start from the first
        // one, so nothing is lost.
        std::memcpy(arrays.altSignal.left, arrays.workSignal.left, bytes);
        std::memcpy(arrays.altSignal.right, arrays.workSignal.right, bytes);
        forwardInPlace(arrays.altSignal.left);
        forwardInPlace(arrays.altSignal.right);
        const int k2 = std::min(static_cast<int>(n * 2000.0f / fs + 0.5f), H);
        const int k5 = std::min(static_cast<int>(n * 5000.0f / fs + 0.5f), H);
        float low = 1.0f, high = 1.0f;
        (vectorPaths() ? sumBandMagnitudePairSse2 : sumBandMagnitudePair)(
            k2, k5, H, arrays.altSignal.left, arrays.altSignal.right, low, high);
        // Never below 1, so the balance can only raise the pre-passes' clip level: a scale of 2
        // with low 300 and high 200 gives 3, with low 100 and high 400 the 0.5 becomes 1.
        B = std::max(balanceScale * low / high, 1.0f);
    }

    // 6. The first mask pass.
    const int fmp = std::min(P / 2, P / 6 + 2);
    // At least 2: P = 3 gives min(1, 2) = 1 and so 2, P = 12 gives min(6, 4) = 4.
    firstMaskPass = fmp >= 2 ? fmp : 2;
    const bool skipWarmUp = qualityLevel >= 3;
    if (skipWarmUp)
        firstMaskPass = P - 1;

    // 7. Warm-up: the 8x passes prime the state the composite passes keep
    // from pass to pass; the pair itself is put back.
    if (mpxFlag && !skipWarmUp && passInputCopy) {
        std::memcpy(passInputCopy, arrays.workSignal.left, bytes);
        std::memcpy(passInputCopy + kPlane, arrays.workSignal.right, bytes);
        const int W = qualityLevel == 2 ? std::min(kWarmUpPasses, 3) : kWarmUpPasses;
        // With W = 3 the two ramps run 0, 0.5, 1 and 1, 1.67, 2.33. The input is put back after
        // each pass, so every one of them starts from the same signal.
        for (int k = 1; k <= W; ++k) {
            partialClip = true;
            runCompositePass8x(false, arrays.workSignal, channelThresholds, k, mpxFlag, 16384.0f,
                               static_cast<float>(k - 1) / static_cast<float>(std::max(W - 1, 1)),
                               1.0f + 2.0f * static_cast<float>(k - 1) / static_cast<float>(W),
                               true);
            std::memcpy(arrays.workSignal.left, passInputCopy, bytes);
            std::memcpy(arrays.workSignal.right, passInputCopy + kPlane, bytes);
        }
    }

    // The passes.
    const int pre = qualityIterations + qualityStart;
    int s = 0;
    int lawCount = 0, composite8Count = 0, limiterCount = 0, passNumber = 0;
    // Pass 0 restarts a counter at 1, so the main passes are numbered without the pre-passes
    // before them.
    auto count = [](int& c, int p) { c = p == 0 ? 1 : c + 1; };
    const int u = std::max(qualityIterations - 1, 1);
    for (int p = -pre; p < P; ++p) {
        const ChannelPair slot = s == 0 ? arrays.workSignal : arrays.altSignal;
        partialClip = p >= 0 && rfMaskOn;
        engineLeft->spreadCeilingForPass(p);
        engineRight->spreadCeilingForPass(p);
        float G = p < 0 ? B : 1.0f;
        // Works on the time signal, so it has to precede the clip and the spectral step of the
        // pass.
        if (p > 0 && p < highClipPasses && compositeOn)
            highBandClip(slot);
        const float F = p >= 2 && rfMaskOn && p < kPassFactors ? passFactors[p] : 1.0f;
        // The left engine's level decides for both channels.
        if (p == 0 && engineLeft->softSaturationLevel != 0.0f) {
            const float level = engineLeft->softSaturationLevel * 32768.0f;
            engineLeft->softLimitToCeiling(slot.left, channelThresholds, level);
            engineRight->softLimitToCeiling(slot.right, channelThresholds, level);
        }
        // Kept after the soft limiting and before the clip, so mixPassZero brings back a signal
        // that has already been soft limited.
        if (p == 0 && keepPassZero) {
            std::memcpy(arrays.passZeroCopy.left, slot.left, bytes);
            std::memcpy(arrays.passZeroCopy.right, slot.right, bytes);
        }

        // 8. Pre-pass shaping: the ramp value and the level.
        float t = 0.0f;
        if (p < 0) {
            if (rampMode == 0) {
                G = B;
            } else {
                // Falls to 0 at the last pre-pass. With qualityIterations = 3 and qualityStart =
                // 2, the five pre-passes get 2, 1.5, 1, 0.5 and 0; the first two lie above 1 and
                // run at the plain balance B.
                t = static_cast<float>(-p - 1) / static_cast<float>(u);
                if (t > 1.0f) {
                    G = B;
                } else {
                    // The level comes down to B along the ramp: a depth of 0.5 and B = 2 give 3 at
                    // t = 1 and 2 at t = 0.
                    G = (rampDepth * t + 1.0f) * B;
                    if (lowCrossoverOn && (qualityEnd < 1 || pre + p >= qualityEnd))
                        lowCrossoverClip(slot, t);
                }
            }
        }

        // 9. The clip of the pass.
        const float r = static_cast<float>(std::max(p - 1, 0)) /
                        static_cast<float>(std::max(P - 2, 1));
        // With mask passes allowed, the clip law serves only the early passes: P = 12,
        // firstMaskPass = 4 and rfMaskPasses = 3 leave it passes 0 to 2.
        const bool lawClip = !allowMaskPasses ||
                             (rfMaskOn && (p < 0 || p < P - rfMaskPasses) && p < firstMaskPass - 1);
        bool spectrumHeld = false;
        if (lawClip) {
            count(lawCount, p);
            count(passNumber, p);
            lawClipPass(slot, channelThresholds, compositeThresholds, qualityLevel > 2 && p < 0,
                        lawCount, (qualityLevel < 3 || p >= 0) && mpxFlag, G * 32768.0f,
                        G * 32768.0f, r, F);
        } else {
            // While either measurement is on, no pass goes to the 8x clip; all that the law does
            // not take run as mask passes.
            const int firstLimiter = !measureA && !measureB ? firstLimiterPass : 0;
            if (p >= 0 && p < firstLimiter) {
                count(composite8Count, p);
                count(passNumber, p);
                runCompositePass8x(true, slot, channelThresholds, composite8Count, mpxFlag,
                                   G * 16384.0f, r, F, false);
                // With the work split, the forward transforms are left to spectralStep, where each
                // thread does its own channel's.
                spectrumHeld = !splitWanted();
            } else {
                count(limiterCount, p);
                count(passNumber, p);
                spectrumHeld = runMaskPass(slot, limiterCount, passNumber, P, p >= 0 && measureA,
                                           p >= 0 && measureB, mpxFlag, G * 8192.0f, r, F,
                                           G * 32768.0f, true);
            }
        }

        // 10. The engines' spectral step on the slot's spectrum.
        const bool transformFirst = allowMaskPasses && !spectrumHeld;
        // The step may leave its result in the other slot; the next pass reads from there.
        s = spectralStep(work, p, s, P, longOverlap, shortOverlap, shortTimePasses,
                         allowMaskPasses, transformFirst, iterationRun, weightLeft, weightRight);
        const ChannelPair result = s == 0 ? arrays.workSignal : arrays.altSignal;

        // 11. Pass 0 mixed per frequency with the signal before its clip.
        if (p == 0 && keepPassZero)
            mixPassZero(result);
        // 12. The pre-passes act only above their lower edge.
        if (p < 0)
            restorePrePass(result, p, pre, t);
    }
    // The caller finds the final signal in workSignal for 0 and in altSignal otherwise.
    return s;
}
