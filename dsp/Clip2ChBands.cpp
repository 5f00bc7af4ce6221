// The band engine of the composite path: the stereo block split into bass,
// the band above it, a 500 Hz to 6 kHz mid band and a high band, each clipped
// in passes (per channel or as the multiplex), recombined so that the
// clipping products of the sum are charged to the high band and the bass.
#include "dsp/Clip2Ch.h"

#include "dsp/Clip1Ch.h"
#include "dsp/ClipPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Clips a stereo block band by band and leaves the result in the caller's pair. runBandEngine
// leads: it cuts bands from the clipped signal or from the input spectra, clips them separately,
// and uses trial sums to find what the high band adds once the whole is clipped. The bands sit in
// buffers owned by the two channel engines, and some of these buffers serve several steps under
// different names, so the steps depend on their order. Right-channel work can go to a helper,
// whose arguments are stored in members before the hand-over. The functions above runBandEngine
// supply its ceilings, filters and per-channel steps.
constexpr float kFull = 32768.0f;

// Spectra are interleaved, real part at 2k and imaginary part at 2k + 1. Bin n/2 therefore ends at
// index n + 1, and a buffer that holds a spectrum needs n + 2 floats.
float magnitude(const float* s, int k) {
    return std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]);
}

} // namespace

// Gives the fraction by which the late passes lower their second level. With 6 passes, i = 0 to 2
// give 0, i = 3 gives 0.033 and i = 5 gives 0.1, so the last pass gets 90 % of the drive.
float Clip2Ch::passRatioCut(int i, int passes) {
    // Three passes would make the divisor 0, and i = 2 would then yield 0 / 0.
    if (passes == 3)
        return 0.0f;
    return 0.1f * std::max(static_cast<float>(i - 2) / static_cast<float>(passes - 3), 0.0f);
}

// Falls from 1 as the high-band iterations proceed. Below quality level 3 the five iterations get
// 1, 0.75, 0.5, 0.25 and 0; from level 3 on the three iterations get 1, 0.67 and 0.33, so the ramp
// ends above 0 there.
float Clip2Ch::highBandRamp(int i, int qualityLevel) {
    return 1.0f - static_cast<float>(i) / (qualityLevel < 3 ? 4.0f : 3.0f);
}

// Removes small values and keeps large ones whole. With c = 1000, an input of 800 gives 0, 1500
// gives 1000, 2000 gives 2000 and 2500 stays 2500. The slope of 2 between c and 2c makes the
// pieces meet without a jump, and the sign is kept.
float Clip2Ch::bassKnee(float x, float c) {
    const float a = std::fabs(x);
    if (a <= c)
        return 0.0f;
    if (a <= 2.0f * c)
        return std::copysign(2.0f * (a - c), x);
    return x;
}

// ---------------------------------------------------------------------------
// Band filters on one channel, through that channel's engine

void Clip2Ch::lowpassInto(Clip1Ch& e, const float* x, float* out, float c, float d) {
    // out holds the spectrum before it holds the filtered signal, so it must be a different buffer
    // from x and have room for n + 2 floats.
    e.forward(x, out, fftOrder);
    e.bandFilterInPlace(out, 0.0f, 0.0f, c, d);
    e.inverse(out, fftOrder);
}

// Filters x through the engine's scratchSpectrum, so anything kept there is lost. When removed is
// given, the part taken from x is added to it, which keeps x + removed the same as before the
// call. That is how a band can be cleaned at its lower edge without losing signal.
void Clip2Ch::highpassInPlace(Clip1Ch& e, float* x, float a, float b, float* removed) {
    float* s = e.scratchSpectrum;
    e.forward(x, s, fftOrder);
    e.bandFilterInPlace(s, a, b, -1.0f, -1.0f);
    e.inverse(s, fftOrder);
    for (int i = 0; i < fftSize; ++i) {
        // Must come before x[i] is overwritten, because the removed part is the difference between
        // the old and the new sample.
        if (removed)
            removed[i] += x[i] - s[i];
        x[i] = s[i];
    }
}

// Holds a pair's spectrum against the engines' spectral ceilings over bins 0 to n/2. Callers
// follow it with another clip, since changing a spectrum can lift sample peaks again.
void Clip2Ch::limitPairToMask(const ChannelPair& pair) {
    const float* ref[2] = {arrays.maskGains.left, arrays.maskGains.right};
    spectralLimitPass(pair, ref, nullptr, fftSize / 2 + 1, !replaceDc);
}

// ---------------------------------------------------------------------------
// Helper steps

void Clip2Ch::clipLowBand(float* left, float* right, const ChannelPair& store, float passHz,
                          float stopHz, float drive, int passes, bool squaredRamp) {
    // Takes the low band out of both channels, clips it alone and puts it back, so the signal
    // above the band is not touched by the clipping. store receives the band and must not overlap
    // left or right.
    Clip1Ch* engines[2] = {engineLeft, engineRight};
    float* x[2] = {left, right};
    float* s[2] = {store.left, store.right};
    for (int c = 0; c < 2; ++c) {
        if (squaredRamp)
            engines[c]->lowPassQuadratic(x[c], s[c], passHz, stopHz);
        else
            lowpassInto(*engines[c], x[c], s[c], passHz, stopHz);
        // Subtracting the filtered copy leaves the exact complement, so without clipping the
        // addition at the end would restore the input apart from rounding.
        for (int i = 0; i < fftSize; ++i)
            x[c][i] -= s[c][i];
    }
    const float D = drive * kFull;
    for (int i = 0; i < passes; ++i) {
        const float r = passRatioCut(i, passes);
        // The progress value runs from 0 in the first pass to 1 in the last: 0, 0.5, 1 for three
        // passes. With a single pass the divisor is held at 1 and the value is 0.
        lawClipPass(store, channelThresholds, compositeThresholds, compositeStereoFlag, i + 1,
                    false, D, (1.0f - r) * D,
                    static_cast<float>(i) / static_cast<float>(std::max(passes - 1, 1)), r);
        limitPairToMask(store);
    }
    // Runs even when passes is 0. After the loop it clips once more because the last mask limiting
    // may have raised peaks.
    finalClipPass(store, channelThresholds, compositeThresholds, compositeStereoFlag, D);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < fftSize; ++i)
            x[c][i] += s[c][i];
}

// Clips one channel's high band repeatedly and after each clip blends its spectrum toward the one
// it had on entry, kept in spectrumStore. The store must therefore stay untouched until the loop
// ends. Because it uses one engine and one channel, left and right can run at the same time; the
// paired loop in runBandEngine follows the same steps.
void Clip2Ch::shapeHighBand(float* signal, float* spectrumStore, Clip1Ch& e, bool maskPassesOn) {
    const int I = qualityLevel < 3 ? 5 : 3;
    // 31129.6 is 95 % of full scale, so the high band gets a slightly lower ceiling when the mask
    // passes are on.
    const float L = maskPassesOn ? 31129.6f : kFull;
    e.forward(signal, spectrumStore, fftOrder);
    for (int i = 0; i < I; ++i) {
        const float t = highBandRamp(i, qualityLevel);
        // The ceiling comes down with the ramp. With rampDepth 0.5 the first iteration clips at
        // 1.5 times finalDrive * L, and t = 0.5 gives 1.25 times.
        e.finalClip(signal, channelThresholds, false, finalDrive * L * (1.0f + t * rampDepth));
        e.forward(signal, fftOrder);
        // Both crossover edges move with the same t as the ceiling, from start + offset + sweep
        // toward start + offset.
        const float lo = crossoverEdges[0].startHz + crossoverOffsetHz + t * crossoverEdges[0].sweepHz;
        const float hi = crossoverEdges[1].startHz + crossoverOffsetHz + t * crossoverEdges[1].sweepHz;
        e.blendTowardReference(rampMode == 3 ? 1 : 0, spectrumStore, signal, false, lo, hi, 0.0f,
                               0.0f);
        e.inverse(signal, fftOrder);
    }
}

// Prepares the low part of the clipping products for one channel and hands it, with the high
// products, to that channel's engine for mixing. Here lowPart is the engine's own mixWork. All
// other buffers belong to the same channel too, which is what lets the two channels run in
// parallel.
void Clip2Ch::bassStep(float* work, int channel, float* signal, float* lowPart, int iterations,
                       float* highA, float* highB) {
    Clip1Ch& E = channel == 0 ? *engineLeft : *engineRight;
    const int n = fftSize;
    if (!bassSplitMode) {
        E.forward(lowPart, fftOrder);
        // Without bassSplitMode the products are filtered again, scaled by bassGain and, if
        // bassClip is set, passed through the knee so that small products disappear.
        E.bandFilterInPlace(lowPart, 0.0f, 0.0f, bassCutHz, 200.0f);
        E.inverse(lowPart, fftOrder);
        if (bassGain != 1.0f)
            for (int i = 0; i < n; ++i)
                lowPart[i] *= bassGain;
        if (bassClip != 0.0f) {
            const float c = bassClip * kFull;
            for (int i = 0; i < n; ++i)
                lowPart[i] = bassKnee(lowPart[i], c);
            // The knee bends the waveform and so creates new harmonics; this second low-pass at
            // 200 to 300 Hz removes those above the bass.
            E.forward(lowPart, fftOrder);
            E.bandFilterInPlace(lowPart, 0.0f, 0.0f, 200.0f, 300.0f);
            E.inverse(lowPart, fftOrder);
        }
    } else {
        // In this branch signal and work serve as scratch: first for the bass of the signal, then
        // for the lowest part of the products. The energies e1, e2 and e3 must be taken in this
        // order, since each copy replaces what signal held.
        lowpassInto(E, signal, work, 200.0f, 250.0f);
        std::memcpy(signal, work, sizeof(float) * static_cast<std::size_t>(n));
        // The added 1 keeps the ratios finite when the block is silent.
        const float e1 = clipper::sumOfSquares(signal, n) + 1.0f;
        const float e2 = clipper::sumOfSquares(lowPart, n) + 1.0f;
        lowpassInto(E, lowPart, work, 0.0f, 200.0f);
        std::memcpy(signal, work, sizeof(float) * static_cast<std::size_t>(n));
        const float e3 = clipper::sumOfSquares(signal, n) + 1.0f;
        const float a = std::sqrt(e2 / e1);
        // q compares the level of the lowest part with the level the products have beyond it, and
        // is limited to 1. The floor of 1 on the divisor covers products that lie entirely in the
        // lowest part.
        const float q = std::min(std::sqrt(e3) / std::max(std::sqrt(e2) - std::sqrt(e3), 1.0f), 1.0f);
        const float lo = 0.05f * (1.0f + q), hi = 0.1f * (1.0f + q);
        // Products pass unchanged while their level a, relative to the bass, is below the limit,
        // and are scaled down to it above. With q = 0 and a = 0.2, lo = 0.05 gives g1 = 0.25 and
        // hi = 0.1 gives g2 = 0.5; with q = 1 both limits double, to g1 = 0.5 and g2 = 1.
        const float g1 = lo / std::max(lo, a), g2 = hi / std::max(hi, a);
        for (int i = 0; i < n; ++i)
            lowPart[i] = g1 * (lowPart[i] - signal[i]) + g2 * signal[i];
    }
    // With a ramp mode set, the target is trebleWork, the same buffer as arrays.highPart, so the
    // high band must still be in it. In mode 0 the excess itself is used and overwritten instead.
    float* X = rampMode == 0 ? highB : E.trebleWork;
    if (iterations > 0)
        E.limitDistortion(work, highA, highB, X, signal);
    E.mixBands(work, signal, X);
}

// ---------------------------------------------------------------------------
// The band engine

void Clip2Ch::runBandEngine(const ChannelPair& pair, bool maskPassesOn) {
    // The steps run on shared engine buffers. workA and workB hold the input spectra from step 2
    // until bassStep takes workA as scratch, so bands cut from the input must be made before then.
    const int n = fftSize, H = halfSize;
    const float fs = std::max(sampleRate, 1.0f);
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(n);
    Clip1Ch* engines[2] = {engineLeft, engineRight};
    // Runs f for left, then right, on the calling thread. Lambdas that add both channels into one
    // total, as in step 9, rely on this being sequential.
    auto both = [&](auto&& f) {
        for (int c = 0; c < 2; ++c)
            f(c, *engines[c]);
    };
    auto ch = [](const ChannelPair& p, int c) { return c == 0 ? p.left : p.right; };
    const ChannelPair full = arrays.fullBand, low = arrays.lowBand, mid = arrays.midBand,
                      high = arrays.highPart;
    // The band engine's own arrays in the engines.
    const ChannelPair mainCopy{engineLeft->limitCurveA, engineRight->limitCurveA};
    const ChannelPair mergeWork{engineLeft->limitCurveB, engineRight->limitCurveB};
    const ChannelPair lowerSum{engineLeft->midClipped, engineRight->midClipped};
    // mixWork has several uses in turn: store for the first low band, trial sum in step 9,
    // reference spectra in step 11, full sum in step 14 and low products in step 15. A value kept
    // here does not survive into the next of these.
    const ChannelPair totalSum{engineLeft->mixWork, engineRight->mixWork};
    const ChannelPair withoutBass{engineLeft->productWork, engineRight->productWork};
    const ChannelPair excessHigh{engineLeft->fullProduct, engineRight->fullProduct};
    const ChannelPair excessBass{engineLeft->lowProduct, engineRight->lowProduct};
    // Widens the band edges for short transforms, whose bins are coarser: order 13 gives 0 Hz,
    // order 12 gives 30 Hz, order 11 gives 60 Hz, and order 8 or less stops at 150 Hz.
    const float level = std::clamp((13.0f - static_cast<float>(fftOrder)) * 30.0f, 0.0f, 150.0f);

    // 1. Difference copy and the first low band.
    if (returnDifference)
        both([&](int c, Clip1Ch&) { std::memcpy(ch(arrays.bandSplitInput, c), ch(pair, c), bytes); });
    if (lowBandOn)
        clipLowBand(pair.left, pair.right, totalSum, lowBandPassHz, lowBandStopHz, lowBandDrive,
                    lowBandPasses, lowBandSquaredRamp);

    // 2. Input spectra and the threshold curves: both are the frame's
    // threshold window (the engines keep no curve of their own), the right
    // one with the half-edge blend when the passes clip the composite.
    std::memcpy(workA, pair.left, bytes);
    std::memcpy(workB, pair.right, bytes);
    forwardInPlace(workA);
    forwardInPlace(workB);
    float* curveL = arrays.thresholdCurve.left;
    float* curveR = arrays.thresholdCurve.right;
    for (int i = 0; i < n; ++i)
        curveL[i] = curveR[i] = channelThresholds[i];
    // The flag is true when the channels are clipped separately, and both curves are then
    // identical.
    if (!compositeStereoFlag) {
        std::memcpy(curveR, curveL, bytes);
        blendCurveEdges(curveR);
    }
    both([&](int c, Clip1Ch&) { std::memcpy(ch(full, c), ch(pair, c), bytes); });

    // 3.-4. Main passes on the full band.
    if (restoreHighSpectrum)
        both([&](int c, Clip1Ch&) { std::memcpy(ch(mainCopy, c), ch(full, c), bytes); });
    for (int i = 0; i < mainPasses; ++i) {
        lawClipPass(full, curveL, curveR, compositeStereoFlag, i + 1, false, kFull,
                    kFull * (1.0f - passRatioCut(i, mainPasses)),
                    static_cast<float>(i) / static_cast<float>(std::max(mainPasses - 1, 1)), 1.0f);
        limitPairToMask(full);
    }
    finalClipPass(full, curveL, curveR, compositeStereoFlag, kFull);

    // 5. Where clipping lowered a bin below the unclipped high part's, the bin returns.
    if (restoreHighSpectrum) {
        both([&](int c, Clip1Ch& e) {
            float* m = ch(mergeWork, c);
            float* f = ch(full, c);
            lowpassInto(e, f, m, bassSplitHz, bassSplitEndHz);
            e.splitBandInto(ch(mainCopy, c), m, bassSplitHz, bassSplitEndHz);
            e.forward(m, fftOrder);
            e.forward(f, fftOrder);
            // The bin is taken over as a complex pair, so its phase comes back with its magnitude.
            // Bins that clipping raised or left equal stay as they are.
            for (int k = 0; k <= H; ++k)
                if (magnitude(f, k) < magnitude(m, k)) {
                    f[2 * k] = m[2 * k];
                    f[2 * k + 1] = m[2 * k + 1];
                }
            e.inverse(f, fftOrder);
        });
    }

    // 6.-7. The band above the bass split, clipped at the composite drive.
    both([&](int c, Clip1Ch& e) {
        // Cleared first because splitBandInto is also used on destinations that already hold a
        // band, as in steps 10 and 11. The lower edge is kept from going negative: a split at 150
        // Hz starts at 100, one at 30 Hz starts at 0.
        std::fill(ch(low, c), ch(low, c) + n, 0.0f);
        e.splitBandInto(ch(full, c), ch(low, c), std::max(bassSplitHz - 50.0f, 0.0f), bassSplitHz);
    });
    const float cd = compositeDrive * kFull;
    for (int i = 0; i < std::min(mainPasses, 2); ++i) {
        lawClipPass(low, channelThresholds, compositeThresholds, compositeStereoFlag, i + 1, false,
                    cd, cd, static_cast<float>(i), 1.0f);
        limitPairToMask(low);
    }
    finalClipPass(low, channelThresholds, compositeThresholds, compositeStereoFlag, cd);
    // What clipping produced below the split moves into full, so full + low keeps its sum.
    both([&](int c, Clip1Ch& e) { highpassInPlace(e, ch(low, c), bassSplitHz, bassSplitEndHz, ch(full, c)); });

    // 8. The mid band of the input.
    {
        const float* src[2] = {workA, workB};
        float* const dst[2] = {mid.left, mid.right};
        bandpassPair(src, dst, 500.0f + level, 800.0f, 5000.0f, 6000.0f);
    }

    // 9. Mid adaptation.
    float m = midLimitMax;
    // The measurement also runs with adaptation off when the density hold is above 1; m then stays
    // at midLimitMax.
    if (midAdaptive || engineLeft->midDensityHold > 1.0f) {
        double sum[2] = {0.0, 0.0}, thr = 0.0;
        float peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                sum[c] += std::fabs(ch(full, c)[i]);
                peak = std::max(peak, std::fabs(ch(full, c)[i]));
            }
        for (int i = 0; i < n; ++i)
            thr += channelThresholds[i];
        const float headroom = std::clamp(1.0f - peak / kFull, 0.0f, 1.0f);
        // The room left for the mid band: full scale minus the mean level of the louder channel,
        // weighted by the thresholds. With all thresholds at 1 and a mean magnitude of 8192, d is
        // 24576.
        const float d = kFull - static_cast<float>(std::max(sum[0], sum[1]) / std::max(thr, 1e-9));
        both([&](int c, Clip1Ch& e) {
            float* a = ch(arrays.iterationStart, c);
            float* t = ch(totalSum, c);
            for (int i = 0; i < n; ++i)
                t[i] = ch(full, c)[i] + ch(mid, c)[i];
            std::memcpy(a, ch(mid, c), bytes);
            e.finalClip(a, channelThresholds, false, d);
            e.finalClip(t, channelThresholds, false, d);
        });
        // The bins for 1 to 3 kHz, rounded up to multiples of 8 and held to n/2. For n = 4096 at
        // 48 kHz, 85 becomes 88 and 256 stays, so bins 88 to 255 are summed.
        const int k0 = std::min((static_cast<int>(std::lround(1000.0 * n / fs)) + 7) & ~7, H);
        const int k1 = std::min((static_cast<int>(std::lround(3000.0 * n / fs)) + 7) & ~7, H);
        // Starting at 1 keeps the divisions by U defined for a silent band.
        float U = 1.0f, C = 1.0f, T = 1.0f;
        both([&](int c, Clip1Ch& e) {
            float* u = ch(mid, c);
            float* a = ch(arrays.iterationStart, c);
            float* t = ch(totalSum, c);
            std::memcpy(ch(mergeWork, c), u, bytes);
            float* us = ch(mergeWork, c);
            e.forward(us, fftOrder);
            e.forward(a, fftOrder);
            e.forward(t, fftOrder);
            for (int k = k0; k < k1; ++k) {
                U += magnitude(us, k);
                C += magnitude(a, k);
                T += magnitude(t, k);
            }
        });
        const float G1 = std::max(C - U, 0.0f), G2 = std::max(T - U, 0.0f);
        const float x = std::max(1.0f - T / U, 0.0f);
        const float y = x > 0.0f ? std::max(1.0f - C / U, 0.0f) / x : 0.0f;
        const float z = G1 > 0.0f ? y * G2 / G1 : 0.0f;
        const float factor = std::clamp(1.6f - 0.4f * z, 0.0f, 1.0f);
        const float s = engineLeft->midDensityHold;
        engineLeft->midDensityHold = engineRight->midDensityHold = (s - 1.0f) * factor + 1.0f;
        const float previous = midGain;
        midGain = std::clamp(2.0f - 0.4f * z, 0.5f, 1.0f);
        const float p = std::clamp(2.0f - z / 6.0f, 0.5f, 1.0f);
        if (midAdaptive)
            m = std::min(std::max(std::max(p, previous) * midLimitMax, headroom), midLimitMax);
    }

    // 10. The mid band with the top of the band below it.
    both([&](int c, Clip1Ch& e) { e.splitBandInto(ch(low, c), ch(mid, c), 400.0f - level, 500.0f + level); });
    if (midPasses > 0) {
        // midPasses counts the clips: 1 means a single clip without mask limiting, 3 means three
        // clips with a limiting between them. The step thus ends on a clip.
        finalClipPass(mid, channelThresholds, compositeThresholds, compositeStereoFlag, m * kFull);
        for (int i = 1; i < midPasses; ++i) {
            limitPairToMask(mid);
            finalClipPass(mid, channelThresholds, compositeThresholds, compositeStereoFlag, m * kFull);
        }
    }

    // 11. The high band.
    if (highBandStageOn) {
        const float* src[2] = {workA, workB};
        float* const dst[2] = {high.left, high.right};
        // workA and workB are still the input spectra here.
        bandpassPair(src, dst, 5000.0f, 6000.0f, -1.0f, -1.0f);
        both([&](int c, Clip1Ch& e) { e.splitBandInto(ch(mid, c), ch(high, c), 3600.0f, 5000.0f); });
        const float L = maskPassesOn ? 31129.6f : kFull;
        if ((rampMode == 1 || rampMode == 3) && splitWanted()) {
            // Set before the hand-over because the helper's half needs the same choice of ceiling
            // as the left half.
            jobByte = maskPassesOn;
            rightOnHelper(kJobHighBand, high.right, [&] {
                shapeHighBand(high.left, engineLeft->mixWork, *engineLeft, maskPassesOn);
            });
        } else if (rampMode != 0) {
            // Used when no split is wanted, and for mode 2, which clips the composite and so needs
            // both channels in one pass.
            const int I = qualityLevel < 3 ? 5 : 3;
            both([&](int c, Clip1Ch& e) { e.forward(ch(high, c), e.mixWork, fftOrder); });
            for (int i = 0; i < I; ++i) {
                const float t = highBandRamp(i, qualityLevel);
                finalClipPass(high, channelThresholds, compositeThresholds, rampMode != 2,
                              finalDrive * L * (1.0f + t * rampDepth));
                const float lo = crossoverEdges[0].startHz + crossoverOffsetHz + t * crossoverEdges[0].sweepHz;
                const float hi = crossoverEdges[1].startHz + crossoverOffsetHz + t * crossoverEdges[1].sweepHz;
                both([&](int c, Clip1Ch& e) {
                    float* x = ch(high, c);
                    e.forward(x, fftOrder);
                    e.blendTowardReference(rampMode == 3 ? 1 : 0, e.mixWork, x, false, lo, hi, 0.0f, 0.0f);
                    e.inverse(x, fftOrder);
                });
            }
        }
        finalClipPass(high, channelThresholds, compositeThresholds, qualityLevel > 2, finalDrive * L);
        const int b0 = static_cast<int>((500.0f + level) * n / fs);
        const int b1 = static_cast<int>(1000.0f * n / fs);
        both([&](int c, Clip1Ch& e) {
            float* x = ch(high, c);
            e.forward(x, fftOrder);
            const float dc = x[0];
            clipper::limitSpectrumToCurve(n, x, ch(arrays.maskGains, c), 1.0f);
            x[0] = dc;
            for (int k = 0; k < std::min(b0, H + 1); ++k)
                x[2 * k] = x[2 * k + 1] = 0.0f;
            // Fades in from b0 to b1. For n = 4096, 48 kHz and level 30, b0 = 45 and b1 = 85, so
            // the gain climbs from 0 at bin 45 to 39/41, about 0.95, at bin 84.
            for (int k = 0; k < b1 - b0 && b0 + k <= H; ++k) {
                const float g = static_cast<float>(k) / static_cast<float>(b1 - b0 + 1);
                x[2 * (b0 + k)] *= g;
                x[2 * (b0 + k) + 1] *= g;
            }
            e.inverse(x, fftOrder);
        });
        finalClipPass(high, channelThresholds, compositeThresholds, qualityLevel > 2, finalDrive * L);
    } else {
        // The later sums read the high band in any case, so it must be silent, not left over from
        // another block.
        both([&](int c, Clip1Ch&) { std::fill(ch(high, c), ch(high, c) + n, 0.0f); });
    }

    // 12. The bass split.
    both([&](int c, Clip1Ch& e) {
        float* l = ch(low, c);
        float* f = ch(full, c);
        // Joins the two lower bands and divides them again at 100 to 200 Hz. From here full holds
        // just the bass, low the rest up to the mid band, and their sum is unchanged.
        for (int i = 0; i < n; ++i)
            l[i] += f[i];
        lowpassInto(e, l, f, 100.0f, 200.0f);
        for (int i = 0; i < n; ++i)
            l[i] -= f[i];
    });

    // 13. High-band energy.
    {
        double e1 = 0.00001, e2 = 0.00001;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                const double s = ch(full, c)[i] + ch(low, c)[i] + ch(mid, c)[i];
                e1 += s * s;
                e2 += static_cast<double>(ch(high, c)[i]) * ch(high, c)[i];
            }
        // Energy ratios of 0.1 or less give f = 0 and reset the treble factor to 1; 0.35 or more
        // leaves it alone. At 0.2, f is 0.4 and a factor of 2 becomes 1.4. The small starting
        // energies avoid 0 / 0.
        const float f = std::clamp(static_cast<float>(4.0 * e2 / e1) - 0.4f, 0.0f, 1.0f);
        both([&](int, Clip1Ch& e) { e.trebleDensityFactor = (e.trebleDensityFactor - 1.0f) * f + 1.0f; });
    }

    // 14. Trial sums.
    both([&](int c, Clip1Ch&) {
        for (int i = 0; i < n; ++i) {
            const float rest = ch(mid, c)[i] + ch(low, c)[i] + ch(high, c)[i];
            ch(totalSum, c)[i] = rest + ch(full, c)[i];
            ch(withoutBass, c)[i] = rest;
        }
    });
    for (const ChannelPair& p : {totalSum, withoutBass}) {
        if (safety16x)
            safetyClip16xPass(p, channelThresholds);
        else
            finalClipPass(p, channelThresholds, compositeThresholds, qualityLevel > 2, kFull);
    }

    // 15. The clipping products of the sum, charged to the high band and the bass.
    auto sumInto = [&](const ChannelPair& dst, bool withFull) {
        both([&](int c, Clip1Ch&) {
            for (int i = 0; i < n; ++i)
                ch(dst, c)[i] = ch(mid, c)[i] + ch(low, c)[i] + (withFull ? ch(full, c)[i] : 0.0f);
        });
        finalClipPass(dst, channelThresholds, compositeThresholds, compositeStereoFlag, kFull);
    };
    // Clips the same sum without the high band. Subtracting it from the clipped full sum leaves
    // what the high band contributed, clipping products included. lowerSum is then refilled
    // without the bass, so the first difference has to be finished before the second sum.
    sumInto(lowerSum, true);
    both([&](int c, Clip1Ch&) {
        for (int i = 0; i < n; ++i)
            ch(excessHigh, c)[i] = ch(totalSum, c)[i] - ch(lowerSum, c)[i];
    });
    sumInto(lowerSum, false);
    both([&](int c, Clip1Ch& e) {
        for (int i = 0; i < n; ++i)
            ch(withoutBass, c)[i] -= ch(lowerSum, c)[i];
        // Both low-pass copies must be taken before the high-pass below overwrites excessHigh.
        lowpassInto(e, ch(excessHigh, c), ch(excessBass, c), 125.0f, 275.0f);
        lowpassInto(e, ch(excessHigh, c), ch(totalSum, c), 200.0f, 250.0f);
        highpassInPlace(e, ch(excessHigh, c), 1200.0f, 3600.0f, nullptr);
        highpassInPlace(e, ch(withoutBass, c), 1200.0f, 3600.0f, nullptr);
    });

    // 16. Output and the bass step.
    both([&](int c, Clip1Ch&) {
        // The high band is missing from this sum; bassStep gets it through its own arguments and
        // the engine's buffers.
        for (int i = 0; i < n; ++i)
            ch(pair, c)[i] = ch(low, c)[i] + ch(full, c)[i] + ch(mid, c)[i];
    });
    finalClipPass(pair, channelThresholds, compositeThresholds,
                  compositeStereoFlag || qualityLevel > 2, cd);
    // Stored before the hand-over, so the right half finds the counterparts of the arguments the
    // left call passes directly.
    jobBassArgs = BassArgs{pair.right, totalSum.right, highClipPasses, withoutBass.right,
                           excessHigh.right};
    rightOnHelper(kJobBassStep, pair.right, [&] {
        bassStep(workA, 0, pair.left, totalSum.left, highClipPasses, withoutBass.left,
                 excessHigh.left);
    });

    // 17. The last low band and the difference.
    if (lowBand2On)
        clipLowBand(pair.left, pair.right, low, lowBand2PassHz, lowBand2StopHz, lowBand2Drive,
                    lowBand2Passes, false);
    // Comes last, so the difference covers every step, including the two low-band clips.
    if (returnDifference)
        both([&](int c, Clip1Ch&) {
            for (int i = 0; i < n; ++i)
                ch(pair, c)[i] -= ch(arrays.bandSplitInput, c)[i];
        });
}
