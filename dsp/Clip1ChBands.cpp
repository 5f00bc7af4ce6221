// The clipper engine's multiband clipping pass, with its treble restore
// blend, the distortion limit and the final band mix.
#include "dsp/Clip1Ch.h"

#include "dsp/ClipPrimitives.h"
#include "dsp/FrameHelpers.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/Clip1ChBandsLoops.h"
#include "dsp/LaneLoops.h"

namespace {

float binPower(const float* s, int k) {
    return s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1];
}

float binMagnitude(const float* s, int k) {
    return std::sqrt(binPower(s, k));
}

/// Full-scale threshold of a 4-times oversampled signal (the inverse divides by 4N).
constexpr float kOversampledFullScale = 8192.0f;
/// Treble threshold base with the oversample flag: 0.95 of full scale.
constexpr float kOversampledTrebleBase = 31129.6f;

/// The highest level q = 128·b (b = 0 .. 512) at which 50 values, each taken
/// at its 128-step bin, keep an energy Σ min(bin level, q)² within `target2`
/// (0 when none does). The kept energy never falls as q rises, so between two
/// consecutive sorted bins it has a closed form. This form also settles a
/// target that is not a number.
float clipLevelBySorting(const int* values, double target2) {
    constexpr int kValues = 50;
    int bins[kValues];
    std::copy(values, values + kValues, bins);
    std::sort(bins, bins + kValues);
    auto kept = [&](int k, double below, int level) { // k values at or under `level`
        const double q = 128.0 * level;
        return below + q * q * (kValues - k);
    };
    int best = -1;
    double below = 0.0; // Σ (128·bin)² of the values under the current interval
    for (int k = 0; k <= kValues; ++k) {
        // Levels lo .. hi have exactly k values at or under them.
        const int lo = k == 0 ? 0 : bins[k - 1];
        const int hi = k < kValues ? bins[k] - 1 : 512;
        if (k > 0)
            below += (128.0 * bins[k - 1]) * (128.0 * bins[k - 1]);
        if (lo > hi)
            continue;
        if (kept(k, below, lo) > target2)
            break;
        int level = hi;
        if (k < kValues) {
            const double room = (target2 - below) / (kValues - k);
            level = std::min(
                hi,
                clipper::bucketOf(static_cast<float>(std::sqrt(std::max(room, 0.0)) / 128.0), 512));
            while (level < hi && kept(k, below, level + 1) <= target2)
                ++level;
            while (level > lo && kept(k, below, level) > target2)
                --level;
        }
        best = level;
        if (level < hi)
            break;
    }
    return best < 0 ? 0.0f : 128.0f * static_cast<float>(best);
}

/// Σ min(bin, level)² over the 56 bins (the last six 0): at most 50·512², so
/// exact in 32 bits; 16,384 times it is the kept energy at q = 128·level,
/// exact in double, as the closed form's sums are.
std::int32_t keptSquares(const std::int16_t* bins, int level) {
    std::int32_t sum = 0;
    for (int i = 0; i < 56; ++i) {
        const std::int32_t m = std::min<std::int32_t>(bins[i], level);
        sum += m * m;
    }
    return sum;
}

/// The highest level q = 128·b (b = 0 .. 512) at which the 50 values
/// |ww[i]·b[i]|, each taken at its 128-step bin trunc(v/128 + 0.75), keep an
/// energy Σ min(bin level, q)² within `target2` (0 when none does). The kept
/// energy never falls as q rises: a bisection over the levels finds the same
/// level as the sorted closed form, without sorting. It searches only
/// between two levels known to fit and not to: every level from the
/// largest bin on keeps the whole energy, and no level keeps more than
/// 50 times its square.
float clipLevelForEnergy(const float* ww, const float* b, double target2) {
    constexpr int kValues = 50;
    alignas(16) std::int16_t bins[56] = {};
    int values[kValues];
    int largest = 0;
    for (int i = 0; i < kValues; ++i) {
        values[i] = clipper::bucketOf(std::fabs(ww[i] * b[i]) / 128.0f + 0.75f, 512);
        bins[i] = static_cast<std::int16_t>(values[i]);
        largest = std::max(largest, values[i]);
    }
    if (!(target2 >= 0.0))
        return clipLevelBySorting(values, target2);
    const bool vector = vectorPaths();
    auto fits = [&](int level) {
        const std::int32_t s = vector
                                   ? lanes::squaresUnder(bins, 56, static_cast<std::int16_t>(level))
                                   : keptSquares(bins, level);
        return 16384.0 * static_cast<double>(s) <= target2;
    };
    if (fits(largest)) // as fits(512)
        return 65536.0f;
    // fits(lo): 16,384 times 50·lo² is within the target, exactly in double.
    constexpr double kMostPerLevel = 16384.0 * kValues;
    int lo = static_cast<int>(std::min(std::sqrt(target2 / kMostPerLevel),
                                       static_cast<double>(largest - 1)));
    while (lo > 0 && kMostPerLevel * lo * lo > target2)
        --lo;
    // fits(lo), not fits(lo + span): each step halves the span from one
    // end or the other, choosing by value (which end follows the
    // programme, seldom foreseen).
    int span = largest - lo;
    while (span > 1) {
        const int half = span / 2;
        lo = fits(lo + half) ? lo + half : lo;
        span -= half;
    }
    return 128.0f * static_cast<float>(lo);
}

} // namespace

void Clip1Ch::clamp4At(float* z, float level, const float* known) {
    const int n = fftSize;
    upsampleFourTimes(z, fftOrder, known);
    clipper::chosen::clampOversampled4(n, z, thresholdWindow, level, clipUpperFactor,
                                       clipLowerFactor);
    // Its callers read only the bins of the frame's own rate.
    forwardFourTimesLow(z, fftOrder);
}

bool Clip1Ch::clipBands(float* s, float* y, bool oversample, const float* known) {
    if (!canRun()) {
        ++refusedRuns;
        return false;
    }
    const int n = fftSize, half = halfSize, order = fftOrder;
    const float fs = sampleRate;
    const float* w = thresholdWindow;
    const float lowEdge = static_cast<float>(std::min(std::max((13 - order) * 30, 0), 150));
    float* x = bassWork;        // the low band, later the deep bass
    float* h = lowPassWork;     // the upper bass, later the rest of the bass
    float* t = lowSpectrumCopy; // the mid band
    float* v = trebleWork;      // the treble band
    float* m = mixWork;         // treble reference, band mix, low product
    float* d2 = productWork;    // product of the treble on the upper bands
    float* d1 = fullProduct;    // product of the treble on all bands
    float* ld = lowProduct;     // low-passed product
    const float* e = limitCurve;
    auto add3 = [&](float* out, const float* a, const float* b, const float* c) {
        for (int i = 0; i < n; ++i)
            out[i] = a[i] + b[i] + c[i];
    };

    // 1. Entry. The band splits of steps 4, 6 and 7 work under the flatter
    // split window.
    prepareSplitWeights();
    if (outputDifference)
        std::copy(y, y + n, passInputCopy);
    if (preClipEnabled)
        clipSubBand(y, m, preClipPasses, preClipLowHz, preClipHighHz, preClipLevel,
                    preClipQuadratic);
    const float* const blockKnown = known;
    if (known != nullptr && !preClipEnabled)
        std::copy(known, known + n + 2, s);
    else
        forward(y, s, order);
    clipLowBand(s, lowEdge);
    // The restore below splits this copy of the low band: its spectrum is
    // the one the band's limit fitting took, while the arrays of both
    // forwards lie on the same alignment.
    const auto aligned64 = [](const float* p) {
        return reinterpret_cast<std::uintptr_t>(p) % 64 == 0;
    };
    const float* const lowBandKnown =
        aligned64(preClipCopy) && aligned64(scratchSpectrum) ? fittedBandSpectrum : nullptr;
    fittedBandSpectrum = nullptr;
    if (restoreUpperSpectrum)
        std::copy(x, x + n, preClipCopy);

    // 2. Low-band clip passes: one hard pass, then soft passes (the sum law
    // for a band that collapsed onto the DC bin).
    // Each ceiling's inverse leaves its samples unscaled for the clip after
    // it, which scales them as it reads them.
    const int passes = fullBandPasses + (bassOnly && !useGainSmoother ? 1 : 0);
    const float* unscaled = nullptr;
    float scale = 1.0f;
    for (int i = 0; i < passes; ++i) {
        const float* in = clipStepForForward(
            x, e, i + 1, true, bandDegenerate, 32768.0f, 0.0f,
            static_cast<float>(i) / static_cast<float>(std::max(passes - 1, 1)), unscaled, scale);
        unscaled = spectralCeilingUnscaled(x, scale, in);
    }
    if (!useGainSmoother && !bassOnly)
        finalClip(x, e, bandDegenerate, 32768.0f, unscaled, scale);
    else
        clipper::settleScaled(x, unscaled, scale, n);

    // 3. Above the bass crossover, the unclipped spectrum comes back wherever
    // clipping lowered it. The bins are compared one by one, so this split
    // stays on the frame's own spectrum: under the split window the
    // unclipped bass would leak into the bins beside the crossover.
    // The restored band's spectrum, where step 3 made its samples from one:
    // the upper bass split takes it in place of a forward of those samples.
    const float* restoredKnown = nullptr;
    if (restoreUpperSpectrum) {
        float* b = lowBandWork;
        forward(x, b, order);
        // The clipped band's spectrum is wanted again below: m holds a copy.
        std::copy(b, b + n + 2, m);
        bandFilterInPlace(b, 0.0f, 0.0f, bassSplitStartHz, bassSplitEndHz);
        inverse(b, order);
        splitBandInto(preClipCopy, b, bassSplitStartHz, bassSplitEndHz, false, lowBandKnown);
        std::copy(m, m + n + 2, x);
        forward(b, order);
        clipper::chosen::keepLouderBins(x, b, half + 1);
        // m is free again: its copy went back to x above.
        clipper::copyAsForward(x, m, n);
        restoredKnown = m;
        inverse(x, order);
    }

    // 4. Upper bass. Its split is taken off the frame's own spectrum, not
    // under the flatter split window: the low band is clipped flat on a loud
    // bass tone, and the band above the ramp carries the clip's harmonics,
    // which its spectral ceiling cuts. Split under the flatter window, the
    // share of them the ceiling cut changed from frame to frame with the
    // tone's phase in the frame (40 to 50 dB under the band): a 100 Hz tone
    // at 44.1 kHz (a third of a bin above the ramp's first bin) came out
    // with a line 89 dB down at four times the frame rate above it and THD+N
    // of -87 dB from this stage alone (-112 dB split plainly; at 48 kHz
    // -96 dB and -109 dB). What the plain split spreads past the window is
    // left alone by the clamp envelope's floor (prepareSplitWeights).
    splitBandInto(x, h, std::max(bassSplitStartHz - 50.0f, 0.0f), bassSplitStartHz, false,
                  restoredKnown);
    const int upperPasses = useGainSmoother
                                ? std::min(passes, 1)
                                : (bassOnly ? std::min(3, passes) : std::min(2, passes));
    const float upperLevel = upperBassThresholdScale * 32768.0f;
    unscaled = nullptr;
    // Where the band's last clamp follows, m keeps the last ceiling's
    // spectrum (no clip step of this band reads m without the smoother): a
    // clamp that changes nothing leaves the samples made of it, and the
    // band's forward below takes it.
    const bool clampFollows = !useGainSmoother && !bassOnly;
    float* const upperKept = clampFollows ? m : nullptr;
    bool upperSpectrumKept = false;
    for (int i = 0; i < upperPasses; ++i) {
        // The clip tells as it writes whether it moved any of the last
        // ceiling's samples.
        bool moved = false;
        const float* in = clipStepForForward(h, splitClampWindow, i + 1, true, false, upperLevel,
                                             0.0f, static_cast<float>(i), unscaled, scale,
                                             unscaled != nullptr ? &moved : nullptr);
        // A clip that left the last ceiling's samples as they were leaves
        // them under that ceiling already: taking it again would move them
        // by rounding only, so its transforms are not run and the samples
        // stay where the last inverse left them.
        if (unscaled != nullptr && in != unscaled && !moved)
            continue;
        unscaled = spectralCeilingUnscaled(h, scale, in, upperKept);
        upperSpectrumKept = upperKept != nullptr;
    }
    // The band's samples are summed into x from where its forward takes them.
    const float* upperIn = h;
    bool upperMoved = false;
    if (clampFollows)
        upperIn = clampForForward(h, upperLevel, unscaled, scale, splitClampWindow,
                                  upperSpectrumKept ? &upperMoved : nullptr);
    else
        clipper::settleScaled(h, unscaled, scale, n);
    acrossWidths(n, wide::addInto<Lanes8>, base::addInto<Lanes4>, base::addInto<Lanes1>, x,
                 upperIn);
    if (upperSpectrumKept && upperIn != unscaled && !upperMoved)
        std::copy(m, m + n + 2, h);
    else
        forwardStaged(upperIn, h, order);
    bandFilterInPlace(h, bassSplitStartHz, bassSplitEndHz, -1.0f, -1.0f);
    {
        float g;
        const float* u = inverseUnscaled(h, order, g);
        acrossWidths(n, wide::takeBandLanes<Lanes8, false>, base::takeBandLanes<Lanes4, false>,
                     base::takeBandLanes<Lanes1, false>, u, g, h, x, nullptr, nullptr);
    }

    // 5. Mid band source and mid threshold.
    if (bassOnly || useGainSmoother) {
        bandFilterToTime(s, t, lowEdge + 500.0f, 800.0f, -1.0f, -1.0f);
        add3(y, x, h, t);
        if (bassOnly)
            return true;
    } else {
        bandFilterToTime(s, t, lowEdge + 500.0f, 800.0f, 5000.0f, 6000.0f);
        float tau = midThresholdScale;
        if (adaptiveMidThreshold || densityTarget > 1.0f) {
            // How much intermodulation the bass causes in the 1-3 kHz band.
            const int kLo = std::min(static_cast<int>(n * 1000.0f / fs + 0.5f), half);
            const int kHi = std::min(static_cast<int>(n * 3000.0f / fs + 0.5f), half);
            float sumAbs = 0.0f, peak = 0.0f;
            for (int i = 0; i < n; ++i) {
                sumAbs += std::fabs(x[i]);
                peak = std::max(peak, std::fabs(x[i]));
            }
            const float sumW = thresholdWindowTotal();
            const float headroom = std::clamp(1.0f - peak / 32768.0f, 0.0f, 1.0f);
            const float midLevel = 32768.0f - (sumW > 0.0f ? sumAbs / sumW : 0.0f);
            for (int i = 0; i < n; ++i)
                m[i] = x[i] + t[i];
            float* c = midClipped;
            clipper::chosen::clampToEnvelopeCopy(n, t, w, c, midLevel, clipUpperFactor,
                                                 clipLowerFactor);
            clipper::chosen::clampToEnvelope(n, m, w, midLevel, clipUpperFactor, clipLowerFactor);
            forward(t, v, order);
            forward(c, d1, order);
            forward(m, d2, order);
            float sumT = 1.0f, sumC = 1.0f, sumM = 1.0f, dC = 1.0f, dM = 1.0f;
            clipper::chosen::sumBandMagnitudes((kLo + 7) & ~7, (kHi + 7) & ~7, v, d1, d2, sumT,
                                               sumC, sumM, dC, dM);
            const float lC = std::max(1.0f - sumC / sumT, 0.0f);
            const float lM = std::max(1.0f - sumM / sumT, 0.0f);
            const float q = (dM / dC) * (lM > 0.0f ? lC / lM : 0.0f);
            const float s1 = std::clamp(1.6f - 0.4f * q, 0.0f, 1.0f);
            midDensityFactor = 1.0f + (midDensityFactor - 1.0f) * s1;
            const float s2 = std::clamp(2.0f - 0.4f * q, 0.5f, 1.0f);
            const float s3 = std::clamp(2.0f - q / 6.0f, 0.5f, 1.0f);
            const float previousHold = midDensityHold;
            midDensityHold = s2;
            if (adaptiveMidThreshold)
                tau = std::min(std::max(std::max(s3, previousHold) * midThresholdScale, headroom),
                               midThresholdScale);
        }

        // 6. Mid band.
        splitBandInto(h, t, 400.0f - lowEdge, lowEdge + 500.0f, true);
        unscaled = nullptr;
        for (int i = 0; i < midClipPasses; ++i) {
            // Each clamp but the last goes on to the next ceiling's forward.
            if (i + 1 < midClipPasses) {
                const float* in = clampForForward(t, tau * 32768.0f, unscaled, scale);
                unscaled = spectralCeilingUnscaled(t, scale, in);
            } else {
                clampAt(t, tau * 32768.0f, unscaled, scale);
            }
        }
        if (compositeMode && compositeMidOnly)
            return true;

        // 7. Treble.
        bandFilterToTime(s, v, 5000.0f, 6000.0f, -1.0f, -1.0f);
        splitBandInto(t, v, 3600.0f, 5000.0f, true);
        const bool fourTimes = oversample && !raiseTwoTimesPasses;
        const float finalLevel =
            (oversample ? kOversampledTrebleBase : 32768.0f) * trebleThresholdScale;
        // The four-times clamps take the treble's spectrum from m where its
        // samples were just made from one (m's reference is done with by then).
        const float* known = nullptr;
        auto inverseKeeping = [&](float* z) {
            std::copy(z, z + n + 2, m);
            m[1] = m[n + 1] = 0.0f;
            known = m;
            inverse(z, order);
        };
        // The sweep's clamps read each inverse's samples where it left them,
        // unscaled: the clamp that follows is the only pass that reads them.
        const float* vUnscaled = nullptr;
        float vScale = 1.0f;
        if (trebleRestoreMode != 0) {
            forward(v, m, order);
            const int steps = clipMode < 3 ? 5 : 3;
            const float divisor = clipMode < 3 ? 4.0f : 3.0f;
            const float base = oversample ? kOversampledTrebleBase : 32768.0f;
            for (int j = 0; j < steps; ++j) {
                const float sweep = 1.0f - static_cast<float>(j) / divisor;
                const float fa =
                    trebleFadeStartHz + sweep * trebleFadeStartSweepHz + trebleFadeOffsetHz;
                const float fb =
                    trebleFadeEndHz + sweep * trebleFadeEndSweepHz + trebleFadeOffsetHz;
                const float* in = clampForForward(
                    v, trebleThresholdScale * base * (1.0f + sweep * trebleStartBoost), vUnscaled,
                    vScale);
                vUnscaled = nullptr;
                forwardStaged(in, v, order);
                blendTowardReference(trebleRestoreMode == 3 ? 1 : 0, m, v, false, fa, fb, 0.0f,
                                     0.0f);
                if (fourTimes && j == steps - 1)
                    inverseKeeping(v);
                else
                    vUnscaled = inverseUnscaled(v, order, vScale);
            }
        }
        if (fourTimes) {
            clamp4At(v, kOversampledFullScale * trebleThresholdScale, known);
            known = nullptr;
        } else {
            forwardStaged(clampForForward(v, finalLevel, vUnscaled, vScale), v, order);
        }
        if (clipMode <= 2) {
            const float dc = v[0];
            clipper::chosen::limitSpectrumToCurve(n, v, spectralCeiling, 1.0f);
            v[0] = dc;
        }
        bandFilterInPlace(v, lowEdge + 500.0f, 1000.0f, -1.0f, -1.0f);
        if (clipMode <= 2 && fourTimes)
            inverseKeeping(v);
        else
            inverse(v, order);
        if (clipMode <= 2) {
            if (fourTimes) {
                clamp4At(v, kOversampledFullScale * trebleThresholdScale, known);
                inverse(v, order);
            } else {
                clampAt(v, finalLevel);
            }
        }

        // 8. Bass regroup and treble density.
        acrossWidths(n, wide::addInto<Lanes8>, base::addInto<Lanes4>, base::addInto<Lanes1>, h, x);
        forward(h, x, order);
        bandFilterInPlace(x, 0.0f, 0.0f, 100.0f, 200.0f);
        // The treble density moves a factor other than 1 only: a factor of 1
        // stays 1 whatever the bands' energies (unless their ratio is not a
        // number, as only bands that are not numbers or overflow give), and
        // the bands' sum in m and the energies are left unmade.
        const bool densityMoves = trebleDensityFactor != 1.0f;
        {
            float g;
            const float* u = inverseUnscaled(x, order, g);
            if (densityMoves)
                acrossWidths(n, wide::takeBandLanes<Lanes8, true>,
                             base::takeBandLanes<Lanes4, true>, base::takeBandLanes<Lanes1, true>,
                             u, g, x, h, t, m);
            else
                acrossWidths(n, wide::takeBandLanes<Lanes8, false>,
                             base::takeBandLanes<Lanes4, false>, base::takeBandLanes<Lanes1, false>,
                             u, g, x, h, nullptr, nullptr);
        }
        if (densityMoves) {
            const float eB = 1e-5f + clipper::sumOfSquares(m, n);
            const float eV = 1e-5f + clipper::sumOfSquares(v, n);
            const float s4 = std::clamp(4.0f * eV / eB - 0.4f, 0.0f, 1.0f);
            trebleDensityFactor = 1.0f + (trebleDensityFactor - 1.0f) * s4;
        }

        // 9. Distortion products of the treble and the final mix.
        auto clampSym = [&](float z, int i) {
            const float lim = 32768.0f * w[i];
            return std::min(std::max(z, -lim), lim);
        };
        if (!oversample) {
            for (int i = 0; i < n; ++i) {
                const float a = x[i] + h[i] + t[i];
                d1[i] = clampSym(a + v[i], i) - clampSym(a, i);
                const float a2 = h[i] + t[i];
                d2[i] = clampSym(a2 + v[i], i) - clampSym(a2, i);
            }
        } else {
            acrossWidths(n, wide::trebleSumLanes<Lanes8>, base::trebleSumLanes<Lanes4>,
                         base::trebleSumLanes<Lanes1>, x, h, t, v, d2, m);
            if (oversampleDistortion) {
                clamp4At(m, kOversampledFullScale);
                inverse(m, order);
                clamp4At(d2, kOversampledFullScale);
                inverse(d2, order);
            } else {
                clampAt(m, 32768.0f);
                clampAt(d2, 32768.0f);
            }
            acrossWidths(n, wide::trebleProductLanes<Lanes8>, base::trebleProductLanes<Lanes4>,
                         base::trebleProductLanes<Lanes1>, x, h, t, w, m, d1, d2);
        }
        // Both low products and the product's own band filter the same
        // spectrum of the treble product: it is made once and copied (d1's
        // samples are not read again before its filter).
        float* low = m; // the low product L
        forward(d1, ld, order);
        std::copy(ld, ld + n + 2, low);
        std::copy(ld, ld + n + 2, d1);
        bandFilterInPlace(ld, 0.0f, 0.0f, 125.0f, 275.0f);
        inverse(ld, order);
        auto filterInPlace = [&](float* z, float f1, float f2, float f3, float f4) {
            forward(z, order);
            bandFilterInPlace(z, f1, f2, f3, f4);
            inverse(z, order);
        };
        auto filterSpectrum = [&](float* z, float f1, float f2, float f3, float f4) {
            bandFilterInPlace(z, f1, f2, f3, f4);
            inverse(z, order);
        };
        if (lowProductAutoLevel) {
            bandFilterInPlace(low, 0.0f, 0.0f, 200.0f, 250.0f);
            inverse(low, order);
            filterSpectrum(d1, 1200.0f, 3600.0f, -1.0f, -1.0f);
            filterInPlace(d2, 1200.0f, 3600.0f, -1.0f, -1.0f);
            for (int i = 0; i < n; ++i)
                y[i] = clampSym(x[i] + h[i] + t[i], i);
            filterInPlace(y, 0.0f, 0.0f, 200.0f, 250.0f);
            const float eY = 1.0f + clipper::sumOfSquares(y, n);
            const float eL = 1.0f + clipper::sumOfSquares(low, n);
            forward(low, y, order);
            bandFilterInPlace(y, 0.0f, 0.0f, 0.0f, 200.0f);
            inverse(y, order);
            const float eP = 1.0f + clipper::sumOfSquares(y, n);
            const float rEl = std::sqrt(eL), rEp = std::sqrt(eP);
            const float rho = std::min(rEp / std::max(rEl - rEp, 1.0f), 1.0f);
            const float r = rEl / std::sqrt(eY);
            const float gA = (0.05f + 0.05f * rho) / std::max(0.05f + 0.05f * rho, r);
            const float gB = (0.1f + 0.1f * rho) / std::max(r, 0.1f + 0.1f * rho);
            for (int i = 0; i < n; ++i)
                low[i] = (low[i] - y[i]) * gA + y[i] * gB;
        } else {
            bandFilterInPlace(low, 0.0f, 0.0f, lowProductLowPassHz, 200.0f);
            inverse(low, order);
            filterSpectrum(d1, 1200.0f, 3600.0f, -1.0f, -1.0f);
            filterInPlace(d2, 1200.0f, 3600.0f, -1.0f, -1.0f);
            if (lowProductGain != 1.0f)
                for (int i = 0; i < n; ++i)
                    low[i] *= lowProductGain;
            if (lowProductCoring != 0.0f) {
                const float c = lowProductCoring * 32768.0f;
                for (int i = 0; i < n; ++i) {
                    const float a = std::fabs(low[i]);
                    if (a <= c) {
                        low[i] = 0.0f;
                    } else if (a < 2.0f * c) {
                        low[i] = std::copysign(2.0f * (a - c), low[i]);
                    }
                }
                filterInPlace(low, 0.0f, 0.0f, 200.0f, 300.0f);
            }
        }
        float* z = trebleRestoreMode == 0 ? d1 : v;
        // The side block's spectrum is the block's when the two are one.
        if (distortionAnalysis > 0)
            limitDistortion(s, d2, d1, z, frameSideSignal, sideIsBlock ? blockKnown : nullptr);
        mixBands(s, y, z);
    }

    // 10. Post-stage and difference output.
    if (postClipEnabled)
        clipSubBand(y, h, postClipPasses, postClipLowHz, postClipHighHz, postClipLevel, false);
    if (outputDifference)
        for (int i = 0; i < n; ++i)
            y[i] -= passInputCopy[i];
    return true;
}

void Clip1Ch::blendTowardReference(int mode, float* r, float* x, bool update, float fa, float fb,
                                   float f7, float f8) {
    const int n = fftSize, half = halfSize;
    const float fs = sampleRate;
    auto put = [&](int k, float a, float b) {
        x[2 * k] = a;
        x[2 * k + 1] = b;
    };
    if (mode == 0) {
        auto roundedBin = [&](float f) {
            const int b = std::max(static_cast<int>(f * n / fs), 0);
            return std::min((b + 4) & ~7, half);
        };
        auto plainBin = [&](float f) {
            return std::min(half, std::max(static_cast<int>(f * n / fs), 0));
        };
        const int kA = roundedBin(fa), kB = roundedBin(fb);
        // Bins wholly of the reference are copied as one run.
        auto copyBins = [&](int from, int to) {
            if (to > from)
                std::copy(r + 2 * from, r + 2 * to, x + 2 * from);
        };
        if (!blendLowRamp) {
            copyBins(0, kA);
        } else {
            const int k7 = plainBin(f7), k8 = plainBin(f8);
            for (int k = k7; k < k8; ++k) {
                const float t = static_cast<float>(k - k7) / static_cast<float>(k8 - k7 + 1);
                put(k, r[2 * k] * t + x[2 * k] * (1.0f - t),
                    r[2 * k + 1] * t + x[2 * k + 1] * (1.0f - t));
            }
            if (update)
                std::copy(x, x + 2 * k8, r);
            copyBins(k8, kA);
        }
        if (kB >= kA)
            acrossWidthsFrom(kA, kB + 1, wide::blendRampLanes<Lanes8>, base::blendRampLanes<Lanes4>,
                             base::blendRampLanes<Lanes1>, kA, static_cast<float>(kB - kA + 1), r,
                             x);
        return;
    }

    // Band-energy restore: per group of bins, how much the reference carries
    // above about 5.5 kHz against the loudest group of the clipped band.
    const int down = std::max(12 - fftOrder, 0);
    const int s = std::max(16 >> down, 1);
    const int groups = half / s;
    float* gg = groupGains;
    gg[groups + 1] = 0.0f;
    const float decay = std::pow(0.99002498f, static_cast<float>(s));
    // The expansion amount belongs to the frame length in hand.
    const float s2 = 1.0f - 6.0f * static_cast<float>(n) / 32768.0f;
    float peak = 0.0f;
    for (int g = 0; g <= groups; ++g) {
        const int k0 = s * g;
        const int hw = std::max(((k0 >> 3) + 32) >> down, 2);
        const int reach = std::min(hw, half - k0);
        const float wf = std::max(static_cast<float>(k0) / half - 11000.0f / fs, 0.0f);
        float er = 0.0f, ex = 0.0f;
        if (wf > 0.0f) {
            const float shape = static_cast<float>(hw) / static_cast<float>(hw - (s >> 1));
            for (int k = k0 - std::min(k0, hw); k <= k0 + reach; ++k) {
                const float tri = std::min(
                    (1.0f - static_cast<float>(std::abs(k - k0)) / static_cast<float>(hw)) * shape,
                    1.0f);
                er += tri * binPower(r, k);
                ex += tri * binPower(x, k);
            }
            er *= wf;
            ex *= wf;
        }
        gg[g] = er;
        peak = std::max(peak, ex);
    }
    float env = 0.0f;
    for (int g = 0; g <= groups; ++g) {
        // With no clipped energy at all there is nothing to restore (c = 0).
        const float c = peak > 0.0f ? std::clamp(4.0f * gg[g] / peak - 1.0f, 0.0f, 1.0f) : 0.0f;
        env = std::max(env * decay, std::sqrt(c));
        gg[g] = env;
    }
    for (int g = groups + 1; g >= 0; --g) {
        env = std::max(env * decay, gg[g]);
        gg[g] = std::max((s2 + 1.0f) * env - s2, 0.0f);
    }
    for (int k = 0; k <= half; ++k) {
        const int t = std::max(k - (s >> 1), 0);
        const float frac = static_cast<float>(t % s) / static_cast<float>(s);
        const int g = k / s;
        const float gain = (1.0f - frac) * gg[g] + frac * gg[g + 1];
        put(k, x[2 * k] * gain + r[2 * k] * (1.0f - gain),
            x[2 * k + 1] * gain + r[2 * k + 1] * (1.0f - gain));
    }
}

void Clip1Ch::limitDistortion(float* s, const float* a, const float* b, float* z,
                              const float* src, const float* srcSpectrum) {
    const int n = fftSize;
    const float* w = thresholdWindow;
    const int nb = std::min(n / 25, kSegments);
    float* e1 = segmentEnergyA;
    float* e2 = segmentEnergyB;
    float* g = segmentRatio;
    float* f = segmentFloor;
    float* lim = trebleSegmentLimits;
    if (nb < 2)
        return;

    // 1./2. Bass spread: 0.125 for a broad bass spectrum, 0 for one strong line.
    if (srcSpectrum != nullptr)
        std::copy(srcSpectrum, srcSpectrum + n + 2, s);
    else
        forward(src, s, fftOrder);
    float c0 = 0.0f;
    const int nBass = static_cast<int>(n * 160.0f / sampleRate);
    if (bassSpreadOffset > 0.0f && nBass >= 4) {
        float sum = 0.1f, peak = 0.1f;
        for (int k = 0; k <= nBass + 1; ++k)
            sum += binMagnitude(s, k);
        for (int k = 0; k <= nBass; ++k)
            peak = std::max(peak, binMagnitude(s, k));
        c0 = std::clamp(bassSpreadOffset - (nBass + 2) * peak / ((nBass + 1) * sum), 0.0f, 0.125f);
    }

    // 3. Segment energies of the two products, the window undone.
    // Every sample lies in two segments: its three squares are taken once.
    // The window's inverse squares are kept from frame to frame while the
    // window stays (its quotients are exact, so a table made on one path
    // serves every path).
    float* sq = windowInverseSquares;
    const int used = 25 * nb;
    if (!inverseSquaresStamp.matches(w, n)) {
        acrossWidths(used, wide::inverseSquares<Lanes8>, base::inverseSquares<Lanes4>,
                     base::inverseSquares<Lanes1>, w, sq);
        inverseSquaresStamp.take(w, n);
    }
    float pA = 0.0f;
    acrossWidths(nb - 1, wide::segmentEnergyLanes<Lanes8>, base::segmentEnergyLanes<Lanes4>,
                 base::segmentEnergyLanes<Lanes1>, a, b, sq, e1, e2, pA);

    // 4. Ratios of product B to product A over three segments.
    for (int j : {0, 1, nb - 3, nb - 2, nb - 1})
        if (j >= 0)
            g[j] = 1.0f;
    float minB = 1e14f, minG = 2.0f;
    if (nb >= 6) {
        // Each segment's ratio is taken once and serves the three windows it is in.
        float before = e2[1] / e1[1], at = e2[2] / e1[2];
        for (int j = 0; j <= nb - 6; ++j) {
            const float after = e2[j + 3] / e1[j + 3];
            g[j + 2] = std::max(std::max(before, at), after);
            before = at;
            at = after;
            if (e1[j + 2] > 0.5f * pA) {
                minB = std::min(minB, std::max(std::max(e2[j + 1], e2[j + 2]), e2[j + 3]));
                minG = std::min(minG, g[j + 2]);
            }
        }
    }

    // 5. The 20th percentile of the ratios: p is the last bin whose running
    // count stays within the allowance (0 when the first bin's does not).
    // The running count never falls, so whole blocks of bins that keep it
    // within are passed at once, and the block that takes it over is
    // walked bin by bin. Only the bins counted are cleared for the next
    // block.
    std::int32_t ratioBins[kSegments];
    for (int j = 0; j <= nb - 2; ++j) {
        ratioBins[j] = clipper::bucketOf(g[j] * 1024.0f + 0.5f, 1024);
        ++ratioHistogram[ratioBins[j]]; // bin 1,024 is never read
    }
    const int allowed = (nb - 1) / 5;
    constexpr int kBlock = 16;
    int cumulative = 0, bin = 0;
    for (; bin < 1024; bin += kBlock) {
        int count = 0;
        for (int i = 0; i < kBlock; ++i)
            count += ratioHistogram[bin + i];
        if (cumulative + count > allowed)
            break;
        cumulative += count;
    }
    for (; bin < 1024 && cumulative + ratioHistogram[bin] <= allowed; ++bin)
        cumulative += ratioHistogram[bin];
    const int p = std::max(bin - 1, 0);
    for (int j = 0; j <= nb - 2; ++j)
        ratioHistogram[ratioBins[j]] = 0;
    const float pct = 3.0f * static_cast<float>(p + 1) / 1024.0f - 2.0f;

    // 6. Spread: segments whose energy differs from their neighbours' keep more.
    // The spreads go into f, which step 7 fills afresh. The segments with all
    // 32 neighbours counted (16 on each side within 1 .. nb − 2) take one
    // lane each, the others one lane each as well, over the energies with
    // guards on both sides, counting only the neighbours they have.
    float* spread = f;
    float padded[kSegments + 40] = {};
    std::copy(e1, e1 + nb, padded + 16);
    auto edgeSpreads = [&](int from, int to) {
        acrossWidthsFrom(from, to, wide::segmentSpreadEdgeLanes<Lanes8>,
                         base::segmentSpreadEdgeLanes<Lanes4>, base::segmentSpreadEdgeLanes<Lanes1>,
                         padded, nb - 2, spread);
    };
    const int wholeFrom = 17, wholeTo = std::max(nb - 17, wholeFrom);
    edgeSpreads(0, std::min(wholeFrom, nb - 1));
    acrossWidthsFrom(wholeFrom, wholeTo, wide::segmentSpreadLanes<Lanes8>,
                     base::segmentSpreadLanes<Lanes4>, base::segmentSpreadLanes<Lanes1>, e1,
                     spread);
    edgeSpreads(wholeTo, nb - 1);
    for (int j = 0; j <= nb - 2; ++j)
        g[j] = std::min(
            std::max(std::max(std::max(1.05f, 1.0125f + 0.0125f * spread[j] / e1[j]) * minG, pct),
                     g[j]),
            1.0f);

    // 7. Floor: valleys between the peaks of the ratio.
    for (int j = 0; j < nb; ++j)
        f[j] = 1.0f;
    int first = -1, last = -1;
    if (nb >= 6) {
        for (int i = 2; i <= nb - 4; ++i) {
            const bool rising = i == 2 || g[i] >= g[i - 1];
            const bool falling = g[i] > g[i + 1] || i == nb - 4 || (i == 2 && g[2] >= g[3]);
            if (!rising || !falling)
                continue;
            auto valley = [&](int start, int step, auto inside) {
                float mn = g[i];
                int at = -1;
                for (int j = start; inside(j); j += step) {
                    if (g[j] < mn) {
                        mn = g[j];
                        at = j;
                    } else if (g[j] > mn + 0.2f * (g[i] - mn)) {
                        break;
                    }
                }
                return at;
            };
            const int r = valley(i + 2, 1, [&](int j) { return j < nb - 1; });
            const int l = i > 2 ? valley(i - 2, -1, [&](int j) { return j > 0; }) : -1;
            if (i == 2 && r - l < 20)
                first = r;
            if (i == nb - 4 && r - l < 20)
                last = l;
            if (l >= 0 && r >= 0 && l + 1 < r)
                for (int k = l + 1; k < r; ++k)
                    f[k] = std::min(f[k], g[l] + (k - l) * (g[r] - g[l]) / (r - l));
            if (first >= 1 && first + 2 < nb && f[first + 1] < 1.0f && f[first + 2] < 1.0f) {
                const float d = std::fabs(f[first + 1] - f[first + 2]);
                for (int mm = 1; first - mm >= 0; ++mm)
                    f[first - mm] = std::min(f[first - mm], std::min(f[first + 1] + mm * d, 1.0f));
            }
            if (last >= 2 && last + 1 < nb - 1 && f[last - 1] < 1.0f && f[last - 2] < 1.0f) {
                const float d = std::fabs(f[last - 1] - f[last - 2]);
                for (int mm = 1; last + mm - 1 <= nb - 2; ++mm)
                    f[last + mm - 1] =
                        std::min(f[last + mm - 1], std::min(f[last - 1] + mm * d, 1.0f));
            }
        }
    }

    // 8. Scale.
    const float k = 1.0f + std::clamp(c0 + distortionLimitBias, 0.0f, 1.0f);
    for (int j = 0; j <= nb - 2; ++j)
        f[j] = std::min(f[j] * k, 1.0f);

    // 9. Per-segment clip level: the highest at which the segment keeps its energy in target².
    const float* ww = weightWindow;
    for (int j = 0; j <= nb - 2; ++j) {
        const float target = std::max(f[j] * e1[j], minB);
        if (target > 0.95f * e1[j]) {
            lim[j] = 65536.0f;
            continue;
        }
        lim[j] = clipLevelForEnergy(ww + 25 * j, b + 25 * j, double(target) * target);
    }

    // 10. The treble contribution, cross-faded from segment level to segment level.
    auto limitAt = [&](int i, float level) {
        const float t = w[i] * level;
        z[i] = std::min(std::max(z[i], -t), t);
    };
    for (int i = 0; i < std::min(12, n); ++i)
        limitAt(i, lim[0]);
    acrossWidths(nb - 3, wide::crossfadeHoldLanes<Lanes8>, base::crossfadeHoldLanes<Lanes4>,
                 base::crossfadeHoldLanes<Lanes1>, w, lim, z);
}

void Clip1Ch::mixBands(float* s, float* y, float* z) {
    const int n = fftSize, half = halfSize;
    const float* x = bassWork;
    const float* h = lowPassWork;
    const float* t = lowSpectrumCopy;
    float* ld = lowProduct;
    // 1. The low product may reach a fraction of the bass-and-mid signal.
    // 2. Y = L + X + H + T + Z, mixWork = X + H + T + Z. Both in one sweep.
    acrossWidths(n, wide::lowProductAndMixLanes<Lanes8>, base::lowProductAndMixLanes<Lanes4>,
                 base::lowProductAndMixLanes<Lanes1>, x, h, t, lowProductLimit, ld, z, y, mixWork);
    // 3. Treble-to-low ratio of the analysis spectrum.
    float q = 1.0f;
    if (measureHfRatio) {
        const float rate = std::max(sampleRate, 1.0f);
        const int k1 = std::min(static_cast<int>(4000.0f * half / rate), half - 1);
        const int k2 = std::min(static_cast<int>(5000.0f * half / rate), half - 1);
        float el = 1.0f, eh = 1.0f;
        for (int k = 0; k < k1; ++k)
            el += binPower(s, k);
        for (int k = k2; k < half; ++k)
            eh += binPower(s, k);
        q = std::min(std::max(std::sqrt(eh) - std::sqrt(el), 0.0f) / std::sqrt(el), 1.0f);
    }
    // 4./5. Weighted magnitudes of the band sum.
    forward(mixWork, s, fftOrder);
    acrossWidths(half + 1, wide::peakWeightLanes<Lanes8>, base::peakWeightLanes<Lanes4>,
                 base::peakWeightLanes<Lanes1>, s, eqWeightFrame, toneCurveFrame, q,
                 plainPeakWeights, peakWeights);
    // 6. A bin stays marked when it stands above the decaying envelope of its
    // neighbours on both sides.
    const float decay = std::max(1.0f - 0.01f * peakMaskSlope * sampleRate / n, 0.0f);
    // Both walks choose by value, not by branch: which way a bin goes
    // follows the programme and is seldom foreseen. The envelope takes the
    // larger value; where the two are equal either serves (it is only
    // compared), and no weight that is not a number enters it.
    // Each walk's envelope waits on its last value only: the two walks go
    // side by side, the rising one from bin 0 and the falling one from bin
    // half, so that the processor runs both chains at once. Until they meet
    // each writes bins the other has not reached (1 where it keeps a mark);
    // past that each clears the marks the other left, as the walks one after
    // the other would have. Both keep the floats of those walks: the rising
    // one keeps a mark where v >= env and takes std::max(env, v), the
    // falling one clears a mark where env > v and takes the higher of the
    // two as the instruction gives it (env where env > v, else v).
    float up = 0.0f, down = 0.0f; // the rising and the falling walk's envelopes
    auto rise = [&](int k) {      // the mask of a kept mark
        const float v = peakWeights[k];
        const float kept = Lanes1::atLeast(v, up);
        up = Lanes1::laneMax(up, v) * decay;
        return kept;
    };
    auto fall = [&](int k) { // the mask of a cleared mark
        const float v = peakWeights[k];
        const float cleared = Lanes1::greater(down, v);
        down = Lanes1::higherOf(down, v) * decay;
        return cleared;
    };
    // Two bins a step: as the factor is above 0, rounding the product keeps
    // the order of the values, so max(a, b)·d is max(a·d, b·d), and the
    // envelope two bins on is max((env·d)·d, (v0·d)·d, v1·d), its chain two
    // products and one maximum (the bin between takes max(env·d, v0·d) off
    // the chain). An envelope of +0 in place of −0 is compared alike. The
    // maxima go in the walks' own order, so that a weight that is not a
    // number enters or leaves the envelope as it would one bin at a time.
    const bool paired = decay > 0.0f;
    auto rise2 = [&](int k, float& kept0, float& kept1) {
        const float v0 = peakWeights[k], v1 = peakWeights[k + 1];
        kept0 = Lanes1::atLeast(v0, up);
        const float a = up * decay, u0 = v0 * decay;
        kept1 = Lanes1::atLeast(v1, Lanes1::laneMax(a, u0));
        up = Lanes1::laneMax(Lanes1::laneMax(a * decay, u0 * decay), v1 * decay);
    };
    auto fall2 = [&](int j, float& cleared0, float& cleared1) {
        const float v0 = peakWeights[j], v1 = peakWeights[j - 1];
        cleared0 = Lanes1::greater(down, v0);
        const float a = down * decay, u0 = v0 * decay;
        cleared1 = Lanes1::greater(Lanes1::higherOf(a, u0), v1);
        down = Lanes1::higherOf(Lanes1::higherOf(a * decay, u0 * decay), v1 * decay);
    };
    int k = 0, j = half;
    for (; paired && k + 1 < j - 1; k += 2, j -= 2) {
        float kept0, kept1, cleared0, cleared1;
        rise2(k, kept0, kept1);
        fall2(j, cleared0, cleared1);
        peakMarks[k] = Lanes1::both(kept0, 1.0f);
        peakMarks[k + 1] = Lanes1::both(kept1, 1.0f);
        peakMarks[j] = Lanes1::unless(cleared0, 1.0f);
        peakMarks[j - 1] = Lanes1::unless(cleared1, 1.0f);
    }
    for (; k < j; ++k, --j) {
        peakMarks[k] = Lanes1::both(rise(k), 1.0f);
        peakMarks[j] = Lanes1::unless(fall(j), 1.0f);
    }
    if (k == j) { // the middle bin of an odd count
        const float kept = Lanes1::both(rise(k), 1.0f);
        peakMarks[k] = Lanes1::unless(fall(j), kept);
        ++k;
        --j;
    }
    for (; paired && k + 1 <= half; k += 2, j -= 2) {
        float kept0, kept1, cleared0, cleared1;
        rise2(k, kept0, kept1);
        fall2(j, cleared0, cleared1);
        peakMarks[k] = Lanes1::both(kept0, peakMarks[k]);
        peakMarks[k + 1] = Lanes1::both(kept1, peakMarks[k + 1]);
        peakMarks[j] = Lanes1::unless(cleared0, peakMarks[j]);
        peakMarks[j - 1] = Lanes1::unless(cleared1, peakMarks[j - 1]);
    }
    for (; k <= half; ++k, --j) {
        peakMarks[k] = Lanes1::both(rise(k), peakMarks[k]);
        peakMarks[j] = Lanes1::unless(fall(j), peakMarks[j]);
    }
}
