// The clipper engine's clip loop: the peak-weighted spectral ceiling, the
// 4-times oversampled clip dispatcher, the per-pass ceiling spread, the soft
// saturation pass, the per-pass spectral and sub-frame limits and the loop
// that alternates clipping and limiting over the two frame buffers.
#include "dsp/Clip1Ch.h"

#include "dsp/ClipPrimitives.h"
#include "dsp/FrameHelpers.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>

#define LANES_LOOPS_HEADER "dsp/Clip1ChLoops.h"
#include "dsp/LaneLoops.h"

namespace {

/// 1/v from the hardware estimate (about 12 bits), as the per-bin loops use it.
inline float reciprocalEstimate(float v) {
    return lanes::Lanes1::reciprocalEstimate(v);
}

inline int roundUp8(int v) {
    return (v + 7) & ~7;
}

/// The treble split's ramp across a segment of 25 samples: sample m takes
/// the segment's limit times ramp[m] and the next one's (times 0.04) times
/// steps[m].
struct TrebleRamp {
    float ramp[25];
    float steps[25];
};
const TrebleRamp kTrebleRamp = [] {
    TrebleRamp r{};
    for (int m = 0; m < 25; ++m) {
        r.ramp[m] = 1.0f - 0.04f * m;
        r.steps[m] = static_cast<float>(m);
    }
    return r;
}();

void zeroPad(int n, int factor, float* spectrum) {
    if (vectorPaths())
        zeroPadSpectrumSse2(n, factor, spectrum);
    else
        zeroPadSpectrum(n, factor, spectrum);
}

} // namespace

void Clip1Ch::limitSpectrumWithPeaks(float* x, const float* curve, const float* ref, int count,
                                     bool restoreDc, float factor) {
    const float dc = x[0];
    clipper::chosen::limitSpectrumToCurve(count, x, curve, factor);
    if (restoreDc)
        x[0] = dc;
    if (ref == nullptr || useGainSmoother || scratchSpectrum == nullptr || !(sampleRate > 0.0f))
        return;
    const float fs = sampleRate;
    const int w = std::min(static_cast<int>(std::trunc(200.0f * fftSize / fs + 0.5f)),
                           static_cast<int>(std::trunc(peakWidthMax)));
    if (w < 1)
        return;
    const int W = std::min(w, 64);
    const int step = w > 64 ? 32 : std::max(w >> 1, 1);
    const float c = static_cast<float>(count);
    const int kStart = std::max(W, static_cast<int>(std::trunc(150.0f * c / fs)));
    const int k350 = std::max(W, static_cast<int>(std::trunc(350.0f * c / fs)));
    const int lim = count / 2 - W - step;
    const int k3500 = std::min(static_cast<int>(std::trunc(3500.0f * c / fs)), lim);
    const int kEnd = std::min(lim, static_cast<int>(std::trunc(4500.0f * c / fs)));
    if (W != peakWindowWidth) {
        peakWindowWidth = W;
        for (int m = 0; m <= 2 * W; ++m)
            peakWindow[m] = std::sin(
                1.57f * std::min(static_cast<float>(W + 1 - std::abs(m - W)) * 1.25f / W, 1.0f));
    }
    if (kStart >= kEnd)
        return;
    // A bin's magnitude as the vector paths give it.
    auto magnitudeAt = [x](int k) {
        float m;
        base::magnitudeLanes<Lanes1>(0, 1, x + 2 * k, &m);
        return m;
    };
    // A step that is a power of two (the usual 8) divides exactly as a
    // product with its reciprocal, which keeps the long division out of the
    // chain from one window to the next.
    const bool stepIsPowerOfTwo = (step & (step - 1)) == 0;
    const float perStep = 1.0f / static_cast<float>(step);
    auto perBin = [&](float change) { return stepIsPowerOfTwo ? change * perStep : change / step; };
    // The picks' windows reach from bin kStart + step − W − 1 to bin
    // kEnd + step + W − 2. A pick takes only the marked bins of its window,
    // few in a frame (peaks above their neighbours' slopes): it walks their
    // list, from the first not below its window.
    const int marked =
        clipper::listMarkedBins(peakMarks, kStart + step - W - 1, kEnd + step + W - 1, markedBins);
    // The picks read the magnitudes of the listed bins only, as they are
    // before the loop limits any bin, those from bin kEnd + W on as 0; the
    // loop reads the magnitude of the bin it limits, which it has not changed.
    float* markedMag = scratchSpectrum;
    for (int q = 0; q < marked; ++q)
        markedMag[q] = markedBins[q] < kEnd + W ? magnitudeAt(markedBins[q]) : 0.0f;
    int next = 0;
    float g = 1.0f, e = 0.0f, dg = 0.0f, de = 0.0f;
    int counter = step;
    for (int k = kStart; k < kEnd; ++k) {
        if (counter >= step) {
            const int b = k + step - W - 1;
            while (next < marked && markedBins[next] < b)
                ++next;
            // Settled (g 1, e 0) at a window with no marked bin: it and the
            // windows after it up to the first that reaches the next marked
            // bin change no bin and leave g 1 and e 0, as each would set them.
            if (g == 1.0f && e == 0.0f && (next == marked || markedBins[next] > b + 2 * W)) {
                e = 0.0f;
                const int reaching = next < marked ? markedBins[next] - W - step + 1 : kEnd;
                // The loop's step lands k on that window, counter still full.
                k += (reaching - k + step - 1) / step * step - 1;
                continue;
            }
            float fade = 1.0f;
            if (k < k350)
                fade = (step + k - kStart) * reciprocalEstimate(static_cast<float>(k350 - kStart));
            else if (k > k3500)
                fade = (1 - step + kEnd - k) * reciprocalEstimate(static_cast<float>(kEnd - k3500));
            clipper::PeakPick pick;
            pick.takeListed(markedBins + next, markedMag + next, marked - next, b, 2 * W + 1,
                            peakWindow, ref, fade);
            const float gNew = pick.best > 0.0f ? pick.atBest * reciprocalEstimate(pick.best) : 1.0f;
            const float eNew = pick.excess;
            dg = perBin(gNew - g);
            de = perBin(eNew - e);
            counter = 0;
        }
        g += dg;
        e += de;
        if (g < 1.0f) {
            const float rk = ref[k];
            const float mk = rk > 0.0f ? magnitudeAt(k) : 0.0f;
            if (rk > 0.0f && mk * reciprocalEstimate(rk) > 1.01f * g) {
                const float allowance = std::max(std::min(e, rk - rk * g), 0.0f);
                const float gain = std::min((rk - allowance) * reciprocalEstimate(mk), 1.0f);
                x[2 * k] *= gain;
                x[2 * k + 1] *= gain;
            }
        }
        ++counter;
    }
}

void Clip1Ch::clipStepOversampled4(int mode, float* x, const float* w, int pass, bool force,
                                   float t, float b, float progress, const float* from,
                                   float fromScale) {
    const int n = fftSize;
    // The scaled samples into x, for the steps that do not read `from` themselves.
    auto settle = [&] {
        clipper::settleScaled(x, from, fromScale, 4 * n);
        from = nullptr;
    };
    if (useGainSmoother && mode == 3 && secondStage) {
        settle();
        smoothOvershootGain(x, w, 4, t);
        return;
    }
    if (!foldBackDisabled && !force && clipUpperFactor == 1.0f && clipLowerFactor == 1.0f) {
        settle();
        if (useGainSmoother && secondStage)
            smoothOvershootGain(x, w, 4, t);
        else
            clipper::chosen::foldBackClipOversampled4(n, x, w, t, b);
        return;
    }
    const int first = mode == 2 ? 2 * n : 0;
    const int end = mode == 1 ? 2 * n : 4 * n;
    if (first != 0 || end != 4 * n)
        settle();
    if (pass == 1)
        clipper::chosen::hardClipResidueOversampled4(x, w, clipResidue, first, end, t,
                                                     clipUpperFactor, clipLowerFactor, from,
                                                     fromScale);
    else
        clipper::chosen::softClipResidueOversampled4(x, w, clipResidue, first, end, t,
                                                     clipUpperFactor, clipLowerFactor,
                                                     std::min(progress + 0.5f, 0.875f), from,
                                                     fromScale);
}

bool Clip1Ch::clipStepTakesPhases() const {
    // The gain smoother and the fold-back of clipStepOversampled4 read
    // neighbouring samples or scale first.
    if (useGainSmoother && secondStage)
        return false;
    return foldBackDisabled || clipUpperFactor != 1.0f || clipLowerFactor != 1.0f;
}

void Clip1Ch::clipStepPhases4(float* x, const float* w, int pass, float t, float progress,
                              const float* phases, float scale, const float* frame,
                              float nyquist) {
    const int n = fftSize;
    if (pass == 1)
        clipper::chosen::hardClipResiduePhases4(n, x, w, clipResidue, t, clipUpperFactor,
                                                clipLowerFactor, phases, scale, frame, nyquist);
    else
        clipper::chosen::softClipResiduePhases4(n, x, w, clipResidue, t, clipUpperFactor,
                                                clipLowerFactor, std::min(progress + 0.5f, 0.875f),
                                                phases, scale, frame, nyquist);
}

void Clip1Ch::spreadCeilingForPass(int i) {
    const int n = fftSize, half = halfSize;
    float* c = spectralCeiling;
    auto squaredPerOrder = [&](float g) {
        for (int limit : {12, 11, 10, 9})
            if (fftOrder < limit)
                g *= g;
        return g;
    };
    auto set = [c](int k, float v) { c[2 * k] = c[2 * k + 1] = v; };
    if (passSpreadAbove3k && (i == 2 || i == 4)) {
        const float g = squaredPerOrder(i / 8.0f);
        const int k0 = (static_cast<int>(n * 3000.0f / sampleRate) + 4) & ~7;
        if (k0 < half) {
            const float d = 2.0f * g / half;
            float carry = 0.0f, t = 0.0f;
            for (int k = k0; k < half; ++k) {
                set(k, std::max(c[2 * k], carry - 1.0f));
                carry = std::min(g, t) * c[2 * k];
                t += d;
            }
            for (int k = half - 1; k >= k0; --k) {
                set(k, std::max(c[2 * k], carry));
                carry *= std::min(g, t);
                t -= d;
            }
        }
    }
    if (i >= 11 && i <= 13) {
        const float g = squaredPerOrder(static_cast<float>((i - 3) * (i - 3)) * 0.0025f);
        const float d = 2.0f * g / half;
        float carry = 0.0f, t = 0.0f;
        for (int k = 0; k < half; ++k) {
            set(k, std::max(c[2 * k], carry));
            carry = std::min(g, t) * c[2 * k];
            t += d;
        }
        for (int k = half - 1; k >= 0; --k) {
            set(k, std::max(c[2 * k], carry));
            carry *= std::min(g, t);
            t -= d;
        }
    }
}

void Clip1Ch::softLimitToCeiling(float* x, const float* w, float level) {
    const int n = fftSize;
    // The saturated samples go where the forward takes them from.
    float* in = forwardInput(x, fftOrder);
    for (int i = 0; i < n; ++i) {
        const float t = 2.0f * level * w[i] * (x[i] < 0.0f ? clipLowerFactor : clipUpperFactor);
        const float d = t + std::fabs(x[i]);
        in[i] = d != 0.0f ? t * x[i] / d : 0.0f;
    }
    forwardStaged(in, x, fftOrder);
    const float dc = x[0];
    clipper::chosen::limitSpectrumToCurve(n, x, spectralCeiling, 1.0f);
    if (!keepDc)
        x[0] = dc;
    inverse(x, fftOrder);
}

namespace {

/// The last passes' raise of the spectral limit.
float finalBoostOf(bool finalPassBoost, int i, int P) {
    if (i >= 0 && finalPassBoost) {
        if (i == P - 2)
            return 1.05f;
        if (i == P - 1)
            return 1.2f;
    }
    return 1.0f;
}

} // namespace

void Clip1Ch::limitPassSpectrum(float* b, int i, int P, bool spectrumIn, bool noMask,
                                const float* staged) {
    if (!spectrumIn)
        forwardStaged(staged != nullptr ? staged : b, b, fftOrder);
    const float* peaks = i >= 0 && highBandSplit && !noMask ? peakWeights : nullptr;
    const float f = (i < 14 ? 1.0f : 1.0f + 0.005f * (i - 14)) * finalBoostOf(finalPassBoost, i, P);
    limitSpectrumWithPeaks(b, spectralCeiling, peaks, fftSize, !keepDc, f);
}

bool Clip1Ch::passLimitsSubFrames(int i, int stageLimit) const {
    if (i >= stageLimit || fftOrder <= (lowOrderFrames ? 9 : 10))
        return false;
    return !(i < stageLimit - 1 && plainMode);
}

int Clip1Ch::limitPassToCeilings(float* work, int i, int current, int P, int mc, int sc,
                                 int stageLimit, bool spectrumIn, bool noMask, float extraGain,
                                 const float* staged) {
    const int n = fftSize, order = fftOrder;
    float* const buffers[2] = {frameSignal, frameSignalAlt};
    const float boost = finalBoostOf(finalPassBoost, i, P);
    const bool subFrameLimits = passLimitsSubFrames(i, stageLimit);
    // Where the first sub-frame limit follows, it reads the pass's samples
    // unscaled where the inverse left them (its own transforms leave the
    // inverse scratch alone) and scales them as it copies its frames; the
    // current buffer then gets only the samples past the frames' reach.
    const float* pending = nullptr;
    float pendingScale = 1.0f;
    if (i < P) {
        float* b = buffers[current];
        limitPassSpectrum(b, i, P, spectrumIn, noMask, staged);
        if (subFrameLimits && shortFrameLength <= n && shortFrameLength > sc &&
            !platform::fftInverseUnscaledMayUseScratch(platform::fftSpec(shortFrameOrder), work))
            pending = inverseUnscaled(b, order, pendingScale);
        else
            inverse(b, order);
        if (pending == b) {
            clipper::settleScaled(b, pending, pendingScale, n);
            pending = nullptr;
        }
    }
    if (!subFrameLimits)
        return current;
    const float passGain = i < 12 ? 1.0f : 1.0f + 0.01f * (i - 12);
    // The end of what a sub-frame limit of `length` at hop length − edge
    // writes (its frames start at sample 0).
    auto reach = [n](int length, int edge, int maxRows) {
        const int hop = length - edge;
        if (hop <= 0 || n < length || maxRows <= 0)
            return 0;
        const int frames = std::min((n - length) / hop + 1, maxRows);
        return (frames - 1) * hop + length;
    };
    // One sub-frame limit: frames of `length` at hop length − edge from the
    // current buffer, overlap-added into the other one.
    auto subFrames = [&](int length, int subOrder, int edge, const float* window, const float* rows,
                         int rowFloats, int maxRows, float gain) {
        const int target = 1 - current;
        const float* src = buffers[current];
        float* dst = buffers[target];
        const int hop = length - edge;
        if (hop <= 0 || n < length)
            return current;
        int j = 0;
        for (int p = 0; p <= n - length && j < maxRows; p += hop, ++j) {
            float* in = forwardInput(work, subOrder);
            if (pending != nullptr)
                clipper::copyScaledWithEdgeWindows(pending + p, pendingScale, in, length, edge,
                                                   p > 0, p < n - length, window);
            else
                ::copyWithEdgeWindows(in, src + p, length, edge, p > 0, p < n - length, window);
            forwardStaged(in, work, subOrder);
            clipper::chosen::limitSpectrumToCurve(length, work, rows + j * rowFloats, gain,
                                                  true);
            float scale;
            const float* t = inverseUnscaled(work, subOrder, scale);
            clipper::overlapAddScaled(t, scale, dst + p, length, edge, p > 0, p < n - length,
                                      window);
        }
        return target;
    };
    const float gs = passGain * (extraGain + 1.0f) * boost * (shortLimitHeadroom + 1.0f);
    const bool medium = order >= 12 && i >= 0 && !plainMode && i < mediumFramePasses;
    if (pending != nullptr) {
        // The samples past the frames' reach stay as they are, read as the
        // next limit's target or the next pass's: the buffer gets them as the
        // scaled inverse would have left them.
        const int kept = std::min(reach(shortFrameLength, sc, kShortRows),
                                  medium ? reach(1024, mc, kMediumRows) : n);
        clipper::settleScaled(buffers[current], pending, pendingScale, n, kept);
    }
    current = subFrames(shortFrameLength, shortFrameOrder, sc, shortWindow, shortCeilingRows,
                        kShortRowFloats, kShortRows, gs);
    pending = nullptr;
    if (medium) {
        const float gm =
            passGain * (0.5f * extraGain + 1.0f) * boost * (mediumLimitHeadroom + 1.0f);
        return subFrames(1024, 10, mc, mediumWindow, mediumCeilingRows, kMediumRowFloats,
                         kMediumRows, gm);
    }
    return current;
}

int Clip1Ch::runClipPasses(float* work, bool oversample, int sc, int mc, int passes,
                           int twoTimesPasses, int stageLimit, bool noMask, float extraGain) {
    const int n = fftSize, half = halfSize, order = fftOrder;
    const float fs = sampleRate;
    const float* w = thresholdWindow;
    float* const buffers[2] = {frameSignal, frameSignalAlt};
    const float up = clipUpperFactor, down = clipLowerFactor;
    const bool smoother = useGainSmoother && secondStage;

    // 1. The pre-pass limit: high where the frame's energy sits below 2 kHz.
    // While `inputHeld` is set, B is still the frame this spectrum was taken
    // of: the first pass's four-times upsampling takes it.
    float preLimit = 1.1f;
    const float* inputHeld = nullptr;
    if (sweepPrePasses > 0 && inputSpectrum != nullptr) {
        forward(frameSignal, inputSpectrum, order);
        inputHeld = inputSpectrum;
        if (!fixedPreLimit) {
            const int kLo = std::min(half, static_cast<int>(std::trunc(2000.0f * n / fs + 0.5f)));
            const int kHi = std::min(half, static_cast<int>(std::trunc(5000.0f * n / fs + 0.5f)));
            float a = 1.0f, b = 1.0f;
            clipper::chosen::sumLowHighMagnitudes(kLo, kHi, half, inputSpectrum, a, b);
            preLimit = std::max(preLimitScale * a / b, 1.0f);
        }
    }

    // 2. Pass counts.
    const int P = useGainSmoother ? 3 : passes;
    const int s = snapshotPass ? 1 : 0;
    const int pre = s + sweepPrePasses + earlyPrePasses;
    if (P <= -pre)
        return 0;
    int current = 0;
    int c1 = 0, c4 = 0;
    // While `kept` is set, `work` holds the spectrum B's samples were made
    // from (its bins 0 and N/2 real, as a forward of the samples leaves them):
    // the pass's next forward of B takes it from there.
    bool kept = false;
    auto keepThenInverse = [&](float* b) {
        clipper::copyAsForward(b, work, n);
        kept = true;
        inverse(b, order);
    };
    auto forwardInPlace = [&](float* b) {
        if (kept)
            std::copy(work, work + n + 2, b);
        else
            forward(b, order);
    };

    for (int i = -pre; i < P; ++i) {
        float* B = buffers[current];
        spreadCeilingForPass(i);
        const float limit = i < 0 ? preLimit : 1.0f;

        // c. Treble split: the part above 5-6 kHz is held to the distortion
        // limit's per-segment levels.
        if (i > 0 && i < distortionAnalysis && highBandSplit && !useGainSmoother) {
            if (!kept)
                forward(B, work, order);
            kept = false;
            inputHeld = nullptr;
            bandFilterToTime(work, trebleWork, 5000.0f, 6000.0f, -1.0f, -1.0f);
            float* tw = trebleWork;
            const float* T = trebleSegmentLimits;
            // B loses the treble and takes it back held: the first 12
            // samples to T[0], then from sample 37 on segments of 25, each
            // ramped from its limit to the next; the rest comes back as it
            // left.
            const int head = std::min(12, n);
            const int segments = std::max(std::min(n / 25 - 3, kSegments - 2), 0);
            const int tail = segments > 0 ? 37 + 25 * segments : n;
            acrossWidths(head, wide::holdTrebleLanes<Lanes8, false>,
                         base::holdTrebleLanes<Lanes4, false>, base::holdTrebleLanes<Lanes1, false>,
                         B, tw, w, T[0], 0.0f, kTrebleRamp.ramp, kTrebleRamp.steps);
            acrossWidthsFrom(head, segments > 0 ? 37 : n, wide::restoreTrebleLanes<Lanes8>,
                             base::restoreTrebleLanes<Lanes4>, base::restoreTrebleLanes<Lanes1>, B,
                             tw);
            for (int j = 0; j < segments; ++j) {
                const int k = 37 + 25 * j;
                acrossWidths(25, wide::holdTrebleLanes<Lanes8, true>,
                             base::holdTrebleLanes<Lanes4, true>, base::holdTrebleLanes<Lanes1, true>,
                             B + k, tw + k, w + k, T[j + 1], T[j + 2] * 0.04f, kTrebleRamp.ramp,
                             kTrebleRamp.steps);
            }
            acrossWidthsFrom(tail, n, wide::restoreTrebleLanes<Lanes8>,
                             base::restoreTrebleLanes<Lanes4>, base::restoreTrebleLanes<Lanes1>, B,
                             tw);
        }

        // d. Soft saturation and the snapshot.
        if (softSaturationLevel != 0.0f && i == -s) {
            softLimitToCeiling(B, w, limit * 32768.0f * softSaturationLevel);
            kept = false;
            inputHeld = nullptr;
        }
        if (i == -1 && snapshotPass && snapshotBuffer != nullptr) {
            std::copy(B, B + n + 1, snapshotBuffer);
            snapshotBuffer[n + 1] = 0.0f;
        }

        // e. Fold depth and progress.
        const float r =
            static_cast<float>(foldDepth / std::pow(1.5, static_cast<double>(P - std::max(i, 0))));
        const float q =
            static_cast<float>(std::max(i - 1, 0)) / static_cast<float>(std::max(P - 2, 1));

        // f. Pre-pass sweep: a raised threshold and a progressive low cut.
        float x = -1.0f;
        float factor = limit;
        if (i < -s) {
            if (trebleRestoreMode == 0) {
                x = 0.0f;
            } else {
                x = static_cast<float>(-i - 1) /
                    static_cast<float>(std::max(sweepPrePasses - 1, 1));
                if (x <= 1.0f)
                    factor = (trebleStartBoost * x + 1.0f) * limit;
            }
            if (trebleRestoreMode != 0 && x <= 1.0f && sweepClip &&
                (sweepStartPass <= 0 || i + pre >= sweepStartPass)) {
                const int C = roundUp8(static_cast<int>(
                    std::trunc((trebleFadeStartHz + trebleFadeStartSweepHz * x) * n / fs)));
                const int W =
                    std::max(roundUp8(static_cast<int>(std::trunc(500.0f * n / fs + 1.0f))), 8);
                if (C < half && C - 2 * W > 0) {
                    forwardInPlace(B);
                    kept = false;
                    inputHeld = nullptr;
                    std::copy(B, B + 2 * (C - W), bassWork);
                    std::fill(bassWork + 2 * (C - W), bassWork + n + 2, 0.0f);
                    inverse(bassWork, order);
                    const float scale = sweepSmootherScale * 32768.0f;
                    if (smoother)
                        smoothOvershootGain(bassWork, w, 1, scale);
                    else
                        clipper::chosen::clampToEnvelope(n, bassWork, w, scale, up, down);
                    forward(bassWork, order);
                    std::copy(bassWork, bassWork + 2 * (C - 2 * W), B);
                    for (int j = 0; j < W; ++j) {
                        const int k = C - 2 * W + j;
                        const float t = 1.0f - static_cast<float>(j + 1) / (W + 1);
                        B[2 * k] = B[2 * k] * (1.0f - t) + bassWork[2 * k] * t;
                        B[2 * k + 1] = B[2 * k + 1] * (1.0f - t) + bassWork[2 * k + 1] * t;
                    }
                    keepThenInverse(B);
                }
            }
        }

        // g. The clip, at 1x, 2x or 4x. The spectrum B's samples came from,
        // if one is in hand, for the four-times upsampling.
        const float* known = kept ? work : inputHeld;
        inputHeld = nullptr;
        const bool gentle = (i < 4 && P - i > 6) || r < 0.0025f;
        const float full = factor * 32768.0f;
        // Where the clip step's samples go on to the pass's forward of B
        // (step h), it writes them where that forward takes them from.
        const float* staged = nullptr;
        if (!oversample) {
            if (foldBackDisabled || !gentle) {
                c1 = i == 0 ? 1 : c1 + 1;
                float* in = forwardInput(B, order);
                clipStep(in, w, c1, false, false, full, (1.0f - r) * full, q,
                         in != B ? B : nullptr, 1.0f);
                staged = in;
            } else if (smoother) {
                smoothOvershootGain(B, w, 1, full);
            } else {
                clipper::chosen::clampToEnvelope(n, B, w, full, up, down);
            }
        } else if (i >= 0 && i < twoTimesPasses) {
            forwardInPlace(B);
            zeroPad(n, 2, B);
            inverse(B, order + 1);
            const float s2 = factor * 16384.0f;
            if (smoother)
                smoothOvershootGain(B, w, 2, s2);
            else if (gentle)
                clipper::chosen::clampOversampled2(n, B, w, s2, up, down);
            else
                clipper::chosen::foldBackClipOversampled2(n, B, w, s2, (1.0f - r) * s2);
            forward(B, order + 1);
        } else {
            const float s4 = factor * 8192.0f;
            // The pass's limits read only the bins of the frame's own rate.
            if (foldBackDisabled || !gentle) {
                // The clip step scales the inverse's samples as it reads them;
                // a law that takes them one by one reads them as the phases
                // the transforms make and leaves them so for the forward.
                c4 = i == 0 ? 1 : c4 + 1;
                float scale;
                // Phase 0 is the frame itself (scaled, with bin N/2 once
                // more): the law forms it from B as it reads it.
                float nyquist = 0.0f;
                const float* phases =
                    clipStepTakesPhases()
                        ? upsampleFourTimesPhasesUnscaled(B, order, scale, known, &nyquist)
                        : nullptr;
                if (phases != nullptr) {
                    clipStepPhases4(B, w, c4, s4, q, phases, scale, B, nyquist);
                    // A pre-pass, above the clip level, often clips nothing
                    // (its residue is all zero): its samples are then the
                    // frame's at four times its rate, whose forward is the
                    // spectrum in hand, to rounding. The main passes nearly
                    // always clip something, and do not look.
                    if (i < 0 && known != nullptr &&
                        clipper::chosen::peakFrom(0.0f, clipResidue, 4 * n) == 0.0f)
                        clipper::copyAsForward(known, B, n);
                    else
                        forwardFourTimesLowPhases(B, order);
                } else {
                    const float* unscaled = upsampleFourTimesUnscaled(B, order, scale, known);
                    clipStepOversampled4(3, B, w, c4, false, s4, (1.0f - r) * s4, q, unscaled,
                                         scale);
                    forwardFourTimesLow(B, order);
                }
            } else {
                upsampleFourTimes(B, order, known);
                if (smoother)
                    smoothOvershootGain(B, w, 4, s4);
                else
                    clipper::chosen::clampOversampled4(n, B, w, s4, up, down);
                forwardFourTimesLow(B, order);
            }
        }

        kept = false;

        // h. The pass's spectral and sub-frame limits. Where no sub-frame
        // limit follows, the limited spectrum goes on: to a blend that
        // transforms the frame next, in B, or else in `work` to the next
        // pass's forward of B.
        const bool blendSnapshot =
            i == -1 && snapshotPass && snapshotBuffer != nullptr && snapshotWeights != nullptr;
        const bool restoreTreble = i < -s && inputSpectrum != nullptr;
        bool spectrumInB = false;
        if (!passLimitsSubFrames(i, stageLimit)) {
            limitPassSpectrum(B, i, P, oversample, noMask, staged);
            if (blendSnapshot || restoreTreble) {
                B[1] = B[n + 1] = 0.0f;
                spectrumInB = true;
            } else {
                keepThenInverse(B);
            }
        } else {
            current = limitPassToCeilings(work, i, current, P, mc, sc, stageLimit, oversample,
                                          noMask, extraGain, staged);
            B = buffers[current];
        }

        // i. Snapshot blend.
        if (blendSnapshot) {
            if (!spectrumInB)
                forward(B, order);
            forward(snapshotBuffer, order);
            const float* v = snapshotWeights;
            for (int k = 0; k <= half; ++k) {
                B[2 * k] = B[2 * k] * (1.0f - v[k]) + snapshotBuffer[2 * k] * v[k];
                B[2 * k + 1] = B[2 * k + 1] * (1.0f - v[k]) + snapshotBuffer[2 * k + 1] * v[k];
            }
            keepThenInverse(B);
        }

        // j. Treble restore of the sweep's pre-passes.
        if (restoreTreble) {
            float fadeStart = 2400.0f, fadeEnd = 4800.0f;
            if (trebleRestoreMode != 0) {
                if (x > 1.0f) {
                    fadeStart = 24000.0f;
                    fadeEnd = 48000.0f;
                } else {
                    fadeStart = trebleFadeStartHz + trebleFadeStartSweepHz * x;
                    fadeEnd = i == -1 - s ? lastFadeEndHz + lastFadeEndSweepHz * x
                                          : trebleFadeEndHz + trebleFadeEndSweepHz * x;
                }
            }
            bool apply = false;
            float lowEdge = 0.0f, lowTop = 0.0f;
            if (sweepStartPass > 0 && i + pre < sweepStartPass) {
                apply = i + pre == sweepStartPass - 1;
                float y = sweepStartPass == 1 ? 0.0f
                                              : 1.0f - static_cast<float>(i + pre) /
                                                           static_cast<float>(sweepStartPass - 1);
                if (trebleRestoreMode == 0)
                    y = 0.0f;
                const float V = restoreLowEdgeHz;
                lowEdge = std::max(V - std::max(V - 30.0f, 0.0f) * y, 0.0f);
                lowTop = 1.5f * lowEdge;
            }
            if (!spectrumInB)
                forward(B, order);
            blendTowardReference(trebleRestoreMode == 3 ? 1 : 0, inputSpectrum, B, apply, fadeStart,
                                 fadeEnd, lowEdge, lowTop);
            keepThenInverse(B);
        }
    }
    return current;
}
