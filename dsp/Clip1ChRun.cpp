// The clipper engine's block entry with its band-split merge and density
// weighting, the merge of clipped spectra, and the sub-frame limit of a
// signal against a reference.
#include "dsp/Clip1Ch.h"

#include "dsp/ClipPrimitives.h"
#include "dsp/FrameHelpers.h"
#include "dsp/ReferenceLimit.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>

// Names the loop header for the include below, so it has to be defined first. The base:: and
// wide:: lane loops used in this file come from there.
#define LANES_LOOPS_HEADER "dsp/Clip1ChRunLoops.h"
#include "dsp/LaneLoops.h"

namespace {

// A spectrum here is packed as real, imaginary pairs: bin k sits at floats 2k and 2k + 1, so n
// samples take n + 2 floats for bins 0 .. n/2.
inline float magnitude(const float* s, int k) {
    return std::sqrt(s[2 * k] * s[2 * k] + s[2 * k + 1] * s[2 * k + 1]);
}

/// Floats of the work buffer a sub-frame's spectrum takes in the limit to a
/// reference (at most 258, rounded up to keep the next array on 64 bytes).
constexpr int kSubFrameSpectrumFloats = 272;

// The next multiple of 8, leaving multiples as they are: 9 gives 16, 8 gives 8. The result can
// pass the last bin, so callers bound it or their loops.
inline int roundUp8(int v) {
    return (v + 7) & ~7;
}

inline int truncBin(double v) {
    return static_cast<int>(std::trunc(v));
}

/// sqrt((1 + Σx²) / energy), 0 when the quotient is 0.
float levelRatio(const float* x, int n, float energy) {
    const float q = (1.0f + clipper::sumOfSquares(x, n)) / energy;
    // The comparison is false for a NaN too, so a quotient that is not a number also gives 0.
    return q > 0.0f ? std::sqrt(q) : 0.0f;
}

/// m[k] = |bin k| + 1e-8 for the first `count` bins of the packed spectrum s,
/// in one pass.
void offsetMagnitudes(const float* s, int count, float* m) {
    // Each lane loop returns the first bin it did not do, which lets a narrower one go on from
    // there: with 129 bins, eight lanes stop at 128 and the single lane takes the last.
    acrossWidths(count, wide::offsetMagnitudeLanes<Lanes8>, base::offsetMagnitudeLanes<Lanes4>,
                 base::offsetMagnitudeLanes<Lanes1>, s, m);
}

/// row[2k] = row[2k + 1] = the largest of m[k − 1], m[k] and m[k + 1] (those
/// of bins 0 .. half), taken in that order as std::max takes them; the end
/// bins have one neighbour.
void neighbourPeaks(const float* m, int half, float* row) {
    auto plain = [&](int k) {
        float v = m[k];
        if (k > 0)
            v = std::max(v, m[k - 1]);
        if (k < half)
            v = std::max(v, m[k + 1]);
        row[2 * k] = row[2 * k + 1] = v;
    };
    plain(0);
    // The lane loops read m[k - 1] and m[k + 1] without a check, so bins 0 and half go through
    // plain instead. The shifted pointers make loop index 0 stand for bin 1. With half = 0 the
    // single bin is already done.
    if (half >= 1) {
        // The inner bins 1 .. half − 1 from bin 1 on.
        acrossWidths(half - 1, wide::neighbourPeakLanes<Lanes8>, base::neighbourPeakLanes<Lanes4>,
                     base::neighbourPeakLanes<Lanes1>, m + 1, row + 2);
        plain(half);
    }
}

/// Weight of the three density factors at frequency f for the sub-frame ceilings.
float densityWeight(float f, float dL, float dM, float dH) {
    // Flat at dL, dM and dH with straight crossfades between, which meet the flat parts at their
    // edges. At 375 both dL and dM count half, and at 5000 both dM and dH do.
    if (f < 250.0f)
        return dL;
    if (f < 500.0f)
        return dL * (2.0f - 0.004f * f) + dM * (0.004f * f - 1.0f);
    if (f < 4000.0f)
        return dM;
    if (f < 6000.0f)
        return dM * (3.0000002f - 0.0005f * f) + dH * (0.0005f * f - 2.0000002f);
    return dH;
}

} // namespace

// --- merge of clipped spectra ---

void Clip1Ch::mergeClippedSpectra(float* high, float* low, float* mid, float* out, int n,
                                  float scale) {
    const int h = n / 2;
    const float fs = sampleRate;
    // For n = 1024 at 48000 this gives k4500 = 96, k800 = 19 and kLow = 19: bins 0 .. 18 come from
    // low, 19 .. 95 from low or mid, the rest from high. Below n = 128 kLow equals k4500, which
    // leaves mid no bins.
    const int k4500 = std::min(h, truncBin(static_cast<double>(n) * 4500.0 / fs));
    const int k800 = n < 128 ? k4500 : std::min(h, truncBin(800.0 * n / fs + 2.0));
    const int kLow = std::min(k800, k4500);
    // On entry out holds the spectrum the bands are compared with, and C is the same memory. The
    // selection loop overwrites it, so the three pullBack calls must be finished before that loop
    // starts.
    const float* C = out;

    // Blends T towards C where T lost magnitude, and the more so the fewer bins hold the loss. D
    // is the largest loss and S is 1 plus their sum: a loss of 99 in one bin gives D / S = 0.99,
    // the same loss spread evenly over ten bins 0.099.
    auto pullBack = [&](float* T, int from, int to) {
        auto mags = [&](int k, float& c, float& t) {
            c = magnitude(C, k) + 1e-8f;
            t = magnitude(T, k) + 1e-8f;
            if (k == 0) {
                c *= 0.5f;
                t *= 0.5f;
            }
        };
        float D = 0.0f, S = 1.0f, Tm = 0.0f;
        for (int k = from; k < to; ++k) {
            float c, t;
            mags(k, c, t);
            D = std::max(D, c - t);
            S += std::max(c - t, 0.0f);
            Tm = std::max(Tm, t);
        }
        // At least 1, as D divides in the weight below; a range without any loss would otherwise
        // divide by 0.
        D = std::max(D, 1.0f);
        Tm = std::max(Tm, 1.0f);
        const float A = 0.5f * mergeConcentrationFull;
        const float divisor = std::max(1.0f - mergeConcentrationStart, 0.01f) * A;
        const float inv = divisor < 1e-9f ? 1e9f : 1.0f / divisor;
        // Maps the concentration D / S to 0 .. 1. With mergeConcentrationFull = 1 and
        // mergeConcentrationStart = 0.5, A is 0.5, so g is 0 up to 0.25 and reaches 1 at 0.5.
        const float g = std::clamp((D / S - A * mergeConcentrationStart) * inv, 0.0f, 1.0f);
        if (from >= to)
            return;
        // The floor is no lower than T's largest magnitude in the range, so with a mergeThreshold
        // of 0 or more a bin is blended only where C rises above that peak, not merely above T's
        // own bin.
        const float floor = std::max(Tm, static_cast<float>(h) * scale);
        const float e = mergeThreshold;
        for (int k = from; k < to; ++k) {
            float c, t;
            mags(k, c, t);
            // With D = 100, c 60 above the floor, e = 0.5 and g = 1, w is 0.6 * 1.5 - 0.5 = 0.4.
            // The quotient cannot pass 1, as D is at least c - t in each bin and the floor is not
            // below t, so w stays within 1.
            const float w =
                std::max(std::max(c - std::max(t, floor), 0.0f) / D * (1.0f + e) - e, 0.0f) * g;
            if (w > 0.0f) {
                T[2 * k] = (1.0f - w) * T[2 * k] + w * C[2 * k];
                T[2 * k + 1] = (1.0f - w) * T[2 * k + 1] + w * C[2 * k + 1];
            }
        }
    };
    pullBack(low, 0, k4500);
    pullBack(mid, kLow, k4500);
    // high is measured over the whole spectrum though it is used from k4500 up: its low bins still
    // count in D, S and the floor.
    pullBack(high, 0, h + 1);

    for (int k = 0; k <= h; ++k) {
        // Has to be read before out is overwritten, as the reduction peak below is this magnitude
        // less the merged one.
        const float m = magnitude(out, k);
        const float* src = high;
        if (k < kLow) {
            src = low;
        } else if (k < k4500) {
            src = magnitude(low, k) < magnitude(mid, k) ? low : mid;
        }
        out[2 * k] = src[2 * k];
        out[2 * k + 1] = src[2 * k + 1];
        if (k < kBinFloats) {
            peakInputSpectrum[k] = std::max(peakInputSpectrum[k], m);
            peakReductionSpectrum[k] = std::max(peakReductionSpectrum[k], m - magnitude(out, k));
        }
    }
    // Release order makes the peak writes above visible to a reader that sees the flag through an
    // acquire load.
    peakSpectraUpdated.store(true, std::memory_order_release);
}

void Clip1Ch::mergeSubFrames(float* work, int subOrder, int L, int n, int hop,
                             const float* fullBand, const float* lowBand, const float* midBand,
                             const float* frame, float* accumulator, const float* window) {
    const float* w = thresholdWindow;
    // A spectrum of the longest L, 2048, takes 2050 floats from work, so one starting at 2112
    // stays clear of it.
    float* frameWork = work + 2112;
    if (hop <= 0 || L > 2048 || n < L)
        return;
    // hop is also passed on as the crossfade length, which agrees because the caller gives L / 2.
    // With n = 4096 and L = 2048, t is 0, 1024 and 2048; the first sub-frame has no head fade and
    // the last no tail fade, since nothing overlaps them there.
    for (int t = 0; t <= n - L; t += hop) {
        const bool head = t > 0, tail = t < n - L;
        ::copyWithEdgeWindows(work, w + t, L, hop, head, tail, window);
        // The mean of the windowed threshold, scaled to sample units. It must be taken now,
        // because the next forward writes its spectrum over work.
        const float level = clipper::sumOf(work, L) * ceilingLevel * 32768.0f / L * ceilingProduct;
        // Each windowed sub-frame is made where its forward takes it from.
        auto windowedSpectrum = [&](float* out, const float* src) {
            windowedForward(out, src + t, L, hop, head, tail, window, subOrder);
        };
        windowedSpectrum(work, fullBand);
        windowedSpectrum(fullProduct, lowBand);
        windowedSpectrum(productWork, midBand);
        windowedSpectrum(frameWork, frame);
        mergeClippedSpectra(work, fullProduct, productWork, frameWork, L, level);
        float scale;
        const float* u = inverseUnscaled(frameWork, subOrder, scale);
        clipper::overlapAddScaled(u, scale, accumulator + t, L, hop, head, tail, window);
    }
}

// --- density weighting ---

void Clip1Ch::applyDensityFactors(int shortCrossfade, int mediumCrossfade) {
    const float dL = bassDensityFactor, dM = midDensityFactor, dH = trebleDensityFactor;
    // Exact ones leave the ceilings untouched. Otherwise the factors are multiplied in place, so a
    // second call on the same ceilings would weight them twice.
    if (dL == 1.0f && dM == 1.0f && dH == 1.0f)
        return;
    const int n = fftSize, half = halfSize;
    const float fs = sampleRate;
    float* weights = groupGains; // 288 floats: at most 129 or 257 weights are needed

    // Weights the ceiling rows of one frame length. Bins below kS get their own weight and the
    // rest, up to L / 2 inclusive, get dH. The array of weights is shared and refilled by each
    // call. A block shorter than L leaves the rows as they are.
    auto weightRows = [&](float* rows, int rowFloats, int maxRows, int L, int crossfade, int kTop) {
        const int hop = L - crossfade;
        if (n < L || hop <= 0)
            return;
        const int kS = std::min(kTop, L / 2);
        for (int k = 0; k < kS; ++k)
            weights[k] = densityWeight(static_cast<float>(k) * fs / L, dL, dM, dH);
        int r = 0;
        for (int t = 0; t <= n - L && r < maxRows; t += hop, ++r) {
            float* row = rows + r * rowFloats;
            for (int k = 0; k < kS; ++k) {
                row[2 * k] *= weights[k];
                row[2 * k + 1] *= weights[k];
            }
            for (int k = kS; k <= L / 2; ++k) {
                row[2 * k] *= dH;
                row[2 * k + 1] *= dH;
            }
        }
    };
    const int L = shortFrameLength;
    if (L >= 16 && L <= 256)
        weightRows(shortCeilingRows, kShortRowFloats, kShortRows, L, shortCrossfade,
                   roundUp8(std::min(L / 2, static_cast<int>(std::lround(6000.0f * L / fs)))));
    // 6144000 is 6000 * 1024, so this is the bin of 6000 Hz in a frame of 1024: 128 at 48000.
    weightRows(mediumCeilingRows, kMediumRowFloats, kMediumRows, 1024, mediumCrossfade,
               roundUp8(std::min(static_cast<int>(std::lround(6144000.0f / fs)), 512)));

    auto binOf = [&](float f) { return std::min(static_cast<int>(std::lround(f * n / fs)), half); };
    const int k250 = binOf(250.0f), k500 = binOf(500.0f);
    // Rounded up and then held to half, the four edges keep their order, so the loops below abut
    // and scale each bin from 0 to half once.
    const int k4000 = std::min(roundUp8(binOf(4000.0f)), half);
    const int k6000 = std::min(roundUp8(binOf(6000.0f)), half);
    float* c = spectralCeiling;
    auto scale = [c](int k, float g) {
        c[2 * k] *= g;
        c[2 * k + 1] *= g;
    };
    for (int k = 0; k < k250; ++k)
        scale(k, dL);
    {
        const float s = 1.0f / (k500 - k250 + 1);
        // Starts half a step inside the ramp. With k250 = 21 and k500 = 43, s is 1/23 and a runs
        // from about 0.98 to 0.07 over 22 bins.
        float a = 1.0f - s / 2.0f;
        for (int k = k250; k < k500; ++k, a -= s)
            scale(k, dL * a + dM * (1.0f - a));
    }
    for (int k = k500; k < k4000; ++k)
        scale(k, dM);
    {
        // The | 1 keeps the divisor from being 0 when both edges fall on the same bin, as they do
        // once both are held to half.
        const float s = 1.0f / ((k6000 - k4000) | 1);
        float a = 1.0f - s / 2.0f;
        for (int k = k4000; k < k6000; ++k, a -= s)
            scale(k, dM * a + dH * (1.0f - a));
    }
    for (int k = k6000; k <= half; ++k)
        scale(k, dH);
}

// --- block entry ---

bool Clip1Ch::process(float* work, const float* inputA, const float* inputB, float* output,
                      bool oversample) {
    // smoothOvershootGain moves on one slot per call, so starting at 0 gives the same call of each
    // block the state its predecessor left.
    slotIndex = 0;
    secondStage = false;
    const int n = fftSize;
    const bool arraysLent = fullBandSpectrum && midBandSpectrum && lowBandSpectrum && roundInput &&
                            roundLowPassed && roundFirstResult && inputSpectrum && snapshotBuffer;
    int mc = 0, sc = 0, P = 0, E = 0;
    float e = 1.0f;
    if (!arraysLent) {
        ++refusedRuns;
        std::copy(inputA, inputA + n, output);
        return false;
    }
    // The second stage's band clip starts from the block's spectrum, which
    // the references transform as well: the other frame buffer keeps it
    // when nothing changes the frame in between.
    const bool bandSplitRoute =
        bandSplitEnable && !plainMode && !(compositeMode && highBandSplit && multibandFirst);
    float* const blockSpectrum =
        highBandSplit && !multibandFirst && !bandSplitRoute && !compositeMode ? frameSignalAlt
                                                                               : nullptr;
    if (!buildReferences(work, inputA, inputB, mc, sc, P, E, e, blockSpectrum)) {
        std::copy(inputA, inputA + n, output);
        return false;
    }
    const int half = halfSize, order = fftOrder;
    const float fs = sampleRate;
    const float* w = thresholdWindow;
    float* const buffers[2] = {frameSignal, frameSignalAlt};
    float* frame = frameSignal;

    // The common ending: the level is measured on the copied output against the energy e, and
    // secondStage is cleared again for whatever runs after this block.
    auto finish = [&](const float* result) {
        std::copy(result, result + n, output);
        outputLevel = levelRatio(output, n, e);
        secondStage = false;
        return false;
    };

    if (highBandSplit && multibandFirst)
        clipBands(work, frame, oversample);

    // Band-split route: three bands clamped apart and merged by spectrum.
    if (bandSplitRoute) {
        if (bandSplitDifference)
            std::copy(frame, frame + n, passInputCopy);
        // The three work arrays take bands here: bassWork the whole frame, lowPassWork what is
        // left after the fade above 4500 Hz, and lowSpectrumCopy that same band with its bins
        // below 800 Hz faded down.
        std::copy(frame, frame + n, bassWork);
        float* spec = fullBandSpectrum;
        forward(frame, spec, order);
        const int k1 = std::min(truncBin(4500.0 * n / fs) + 1, half);
        const int k2 = std::min(truncBin(5500.0 * n / fs) + 1, half);
        for (int k = k1; k < k2; ++k) {
            // For n = 4096 at 48000, k1 is 385 and k2 is 470, so g falls from 85/86 to 1/86 and
            // neither end repeats the full or the zero gain beside it.
            const float g = 1.0f - static_cast<float>(k - k1 + 1) / (k2 - k1 + 1);
            spec[2 * k] *= g;
            spec[2 * k + 1] *= g;
        }
        std::fill(spec + 2 * k2, spec + n + 2, 0.0f);
        inverse(spec, lowPassWork, order);
        // The third band is cut from the spectrum already low-passed in spec, so this must follow
        // the inverse above. With k3 = 68 the gain rises from 1/69 at bin 0 to 68/69.
        const int k3 = std::max(std::min(truncBin(800.0 * n / fs), half), 0);
        for (int k = 0; k < k3; ++k) {
            const float g = static_cast<float>(k + 1) / (k3 + 1);
            spec[2 * k] *= g;
            spec[2 * k + 1] *= g;
        }
        inverse(spec, lowSpectrumCopy, order);
        const float level = ceilingLevel * 32768.0f;
        for (float* band : {bassWork, lowPassWork, lowSpectrumCopy})
            clipper::chosen::clampToEnvelope(n, band, w, level, clipUpperFactor, clipLowerFactor);
        // A block no longer than a sub-frame is merged as one spectrum. An order of 12 with
        // subFrameOrder 11 goes to the other branch, with L = 2048 at half overlap. The 31 keeps a
        // large unsigned setting within int.
        if (order <= static_cast<int>(std::min<std::uint32_t>(subFrameOrder, 31))) {
            const float mergeLevel =
                thresholdWindowTotal() * 32768.0f * ceilingLevel / n * ceilingProduct;
            // mergeTarget gets the frame before clamping, the spectrum the clamped bands are
            // compared with, and receives the merge. The next forward reuses fullBandSpectrum,
            // which the band split no longer needs.
            forward(frame, mergeTarget, order);
            forward(bassWork, fullBandSpectrum, order);
            forward(lowPassWork, lowBandSpectrum, order);
            forward(lowSpectrumCopy, midBandSpectrum, order);
            mergeClippedSpectra(fullBandSpectrum, lowBandSpectrum, midBandSpectrum, mergeTarget, n,
                                mergeLevel);
            inverse(mergeTarget, frame, order);
        } else {
            const int subOrder = static_cast<int>(std::min<std::uint32_t>(subFrameOrder, 12));
            const int L = 1 << subOrder;
            mergeSubFrames(work, subOrder, L, n, L / 2, bassWork, lowPassWork, lowSpectrumCopy,
                           frame, frameSignalAlt, subFrameWindow);
            std::copy(frameSignalAlt, frameSignalAlt + n, frame);
        }
        if (bandSplitOutput || bandSplitDifference) {
            std::copy(frame, frame + n, output);
            outputLevel = levelRatio(output, n, e);
            if (bandSplitDifference)
                for (int i = 0; i < n; ++i)
                    output[i] -= passInputCopy[i];
            // The one path that returns true: output already holds the merged frame, or its
            // difference from the frame before the split, and the second stage is skipped.
            return true;
        }
    }

    // Second stage.
    if (highBandSplit && !multibandFirst)
        clipBands(work, frame, oversample, blockSpectrum);
    // Set only after the bands are clipped: limitFitTarget uses the gain smoother only while this
    // is true.
    secondStage = true;
    if (bassOnly)
        return finish(frame);
    if (plainMode) {
        // The final-clipper stage's plain limit: bass and the rest clamped apart.
        forward(frame, work, order);
        bandFilterToTime(work, bassWork, 0.0f, 0.0f, 125.0f, 300.0f);
        for (int i = 0; i < n; ++i) {
            // a is the remainder after the bass, so a sample neither clamp touches adds up to
            // itself again. With w = 1, a = 35000 and b = 10000 give 40000.
            const float b = bassWork[i], a = frame[i] - b;
            frame[i] = std::clamp(a, -30000.0f * w[i], 30000.0f * w[i]) +
                       std::clamp(b, -24000.0f * w[i], 24000.0f * w[i]);
        }
    }
    // Leaves without writing output or outputLevel; the result stays in frameSignal.
    if (compositeMode) {
        secondStage = false;
        return false;
    }
    applyDensityFactors(sc, mc);

    // Round geometry (bin indexes held inside the spectrum).
    int g = (n / 64 + 7) & ~7;
    // Blocks under 64 samples round to 0, and g divides in the fade below.
    if (g == 0)
        g = 1;
    const int kA = std::clamp(truncBin(4800.0 * n / fs), 0, n - g);
    int kB = truncBin(2400.0 * n / fs);
    if (kB >= n)
        kB = n - 1;
    const int kA8 = roundUp8(kA), kB8 = roundUp8(kB);
    // Low-passes x in place through its spectrum. For n = 4096 at 48000, g is 64 and kA8 is 416:
    // bins 416 .. 479 fade out and those from 480 are cleared.
    auto roundLowPass = [&](float* x) {
        forward(x, order);
        for (int j = 0; j < g && kA8 + j <= half; ++j) {
            const float v = 1.0f - (j + 0.5f) / g;
            x[2 * (kA8 + j)] *= v;
            x[2 * (kA8 + j) + 1] *= v;
        }
        if (kA8 + g <= half)
            std::fill(x + 2 * (kA8 + g), x + n + 2, 0.0f);
        inverse(x, order);
    };
    // Joins two spectra into second: first below kB8, a crossfade up to kA8, second above. With
    // kB8 = 208 and kA8 = 416 the span is 209, and t runs from 0.5/209 to 207.5/209.
    auto roundJoin = [&](const float* first, float* second) {
        const int top = std::min(kB8, half + 1);
        std::copy(first, first + 2 * top, second);
        const float span = static_cast<float>((kA8 - kB8) | 1);
        for (int k = kB8, j = 0; k < kA8 && k <= half; ++k, ++j) {
            const float t = (j + 0.5f) / span;
            second[2 * k] = first[2 * k] * (1.0f - t) + second[2 * k] * t;
            second[2 * k + 1] = first[2 * k + 1] * (1.0f - t) + second[2 * k + 1] * t;
        }
    };

    int R = refineRounds;
    // thirdRound adds a round only when refineRounds is exactly 2.
    if (R == 2 && thirdRound)
        R = 3;
    float c = 0.0f;
    for (int r = 0; r < R; ++r) {
        // Kept because the low-pass works in place: the second run of passes starts from this
        // copy, and later rounds blend with it.
        std::copy(frame, frame + n, roundInput);
        roundLowPass(frame);
        const int j = runClipPasses(work, false, sc, mc, 3, 0, 0, true, 0.0f);
        // Saved at once, as the second run works in the same two buffers.
        std::copy(buffers[j], buffers[j] + n, roundFirstResult);
        std::copy(roundInput, roundInput + n, frame);
        runClipPasses(work, oversample, sc, mc, 3, 1, 0, true, 0.0f);
        float* bj = buffers[j];
        if (r == 0) {
            std::copy(bj, bj + n, roundLowPassed);
            roundLowPass(roundLowPassed);
            const float ea = 1.0f + clipper::sumOfSquares(roundLowPassed, n);
            const float eb = 1.0f + clipper::sumOfSquares(roundFirstResult, n);
            // The blend share c follows the level of the low-passed second result against the
            // first. A ratio of 1 gives -0.25, held to 0; 0.95 gives about 0.68; below about 0.933
            // it is 1. Set in round 0, it serves the later rounds and the final passes.
            c = std::clamp(14.75f - 15.0f * std::pow(std::sqrt(ea) / std::sqrt(eb), 1.25f), 0.0f,
                           1.0f);
        }
        forward(bj, order);
        forward(roundFirstResult, order);
        roundJoin(roundFirstResult, bj);
        if (r == 0) {
            if (bj == frame)
                inverse(frame, order);
            else
                inverse(bj, frame, order);
        } else {
            inverse(bj, order);
            for (int i = 0; i < n; ++i)
                frame[i] = bj[i] * c + roundInput[i] * (1.0f - c);
        }
    }

    const int b = runClipPasses(work, oversample, sc, mc, P, E, P, false, c);
    return finish(buffers[b]);
}

// --- limit to a reference ---

void Clean1Ch::limitToReference(float* work, int subOrder, int L, int crossfade, bool singleStep,
                                float* signal, const float* reference, float* referenceSpectrum,
                                bool buildCeilings, int firstBin, int lastBin, float factor,
                                float wholeFactor, float secondFactor, float floor) {
    const int n = fftSize, order = fftOrder;
    const int hop = L - crossfade;
    // Sub-frames must fit the rows and the window; a block shorter than one does nothing.
    if (n < L || hop <= 0 || L < 2 || L > 256 || (1 << subOrder) != L)
        return;
    const int half = L / 2;
    auto rowOf = [&](int r) { return shortCeilingRows + r * kShortRowFloats; };
    // Both sweeps visit the same sub-frames with the same r, so a row or a changed flag from the
    // first belongs to the same samples in the second. The row bound keeps r inside both arrays.
    auto eachSubFrame = [&](auto&& body) {
        int r = 0;
        for (int t = 0; t <= n - L && r < kShortRows; t += hop, ++r)
            body(t, r, t > 0, t < n - L);
    };
    auto clampDc = [&](float* s, const float* row) {
        const float m = 2.0f * std::fabs(row[0]);
        s[0] = std::clamp(s[0], -m, m);
    };

    // The ceiling row of sub-frame r from the reference's sub-frame at t.
    auto buildRow = [&](int t, int r, bool head, bool tail) {
        windowedForward(work, reference + t, L, crossfade, head, tail, limitWindow, subOrder);
        float* row = rowOf(r);
        // Each magnitude once: a bin's ceiling takes its neighbours' too.
        float* m = rowMagnitudes;
        offsetMagnitudes(work, half + 1, m);
        if (singleStep) {
            for (int k = 0; k <= half; ++k)
                row[2 * k] = row[2 * k + 1] = m[k];
        } else {
            neighbourPeaks(m, half, row);
            const float raise[4] = {2.0f, 1.75f, 1.5f, 1.25f};
            // The lowest bins get more room: a peak of 100 in each gives ceilings of 200, 175, 150
            // and 125.
            for (int k = 0; k < 4 && k <= half; ++k)
                row[2 * k] = row[2 * k + 1] = row[2 * k] * raise[k];
        }
    };

    // The limit of the sub-frame of `src` at t to row r, overlap-added into
    // `dst`; true when it changed the sub-frame's spectrum. A sub-frame the
    // limit leaves alone is overlap-added as the windowed samples its
    // forward took, without the inverse, which would give them back to its
    // rounding: most sub-frames of a signal that keeps under its reference.
    float* const unlimited = work + kSubFrameSpectrumFloats;
    auto limitSubFrame = [&](const float* src, float* dst, bool soft, float f, int t, int r,
                             bool head, bool tail) {
        const float* row = rowOf(r);
        windowedForward(work, src + t, L, crossfade, head, tail, limitWindow, subOrder);
        const bool limited = clipper::limitChanges(work, L + 2, unlimited, [&] {
            if (!soft || lastBin < 0) {
                // The curve limit's effect on bin 0 is undone here, so only clampDc below holds
                // it, to twice its ceiling.
                const float dc = work[0];
                clipper::chosen::limitSpectrumToCurve(L, work, row, f, true);
                work[0] = dc;
            } else if (firstBin >= 0 && firstBin <= lastBin) {
                for (int k = firstBin; k <= std::min(lastBin, half); ++k) {
                    const float a = magnitude(work, k) + 1e-8f;
                    // The floor bounds how much magnitude a bin can lose. With a = 100 and a
                    // scaled ceiling of 40, a floor of 30 gives a gain of 0.7, while a floor of 80
                    // lets the ceiling decide at 0.4.
                    const float gain = std::max(std::max(a - floor, 0.0f) / a,
                                                std::min(row[2 * k] * f / a, 1.0f));
                    work[2 * k] *= gain;
                    work[2 * k + 1] *= gain;
                }
            }
            clampDc(work, row);
        });
        if (!limited) {
            ::copyWithEdgeWindows(unlimited, src + t, L, crossfade, head, tail, limitWindow);
            ::overlapAddWithEdgeWindows(unlimited, dst + t, L, crossfade, head, tail, limitWindow);
            return false;
        }
        float scale;
        const float* u = inverseUnscaled(work, subOrder, scale);
        clipper::overlapAddScaled(u, scale, dst + t, L, crossfade, head, tail, limitWindow);
        return true;
    };

    // Each sub-frame's first limit follows the build of its row, which it
    // alone reads until the second limit: the row is still in cache, and
    // the floats are those of building every row first.
    float* limited = frameSignalAlt;
    // Starts all false, so rows past the last sub-frame count as unchanged when holds looks at
    // neighbours.
    bool changed[kShortRows] = {};
    eachSubFrame([&](int t, int r, bool head, bool tail) {
        if (buildCeilings)
            buildRow(t, r, head, tail);
        // Written to a separate array because neighbouring sub-frames overlap and must still read
        // the unlimited signal.
        changed[r] = limitSubFrame(signal, limited, true, factor, t, r, head, tail);
    });
    if (singleStep) {
        std::copy(limited, limited + n, signal);
        return;
    }
    forward(limited, order);
    forward(reference, referenceSpectrum, order);
    const bool wholeChanged = clipper::limitChanges(limited, n + 2, work, [&] {
        ::limitSpectrumToReference(n / 2 + 1, limited, referenceSpectrum, wholeFactor);
    });
    inverse(limited, order);
    // Where neither the first limit of a sub-frame and of those it overlaps
    // nor the whole-block limit changed anything, its samples are the
    // signal's to rounding, under the rows the first limit held them to:
    // under the higher second factor its limit changes nothing either.
    const int reachRows = (L + hop - 1) / hop;
    // A first limit confined to a bin range did not hold the other bins to their rows, so nothing
    // can be skipped then. The 1 percent margin covers the rounding of the transforms.
    const bool rowsHold = lastBin < 0 && !wholeChanged && secondFactor > 1.01f * factor;
    auto holds = [&](int r) {
        if (!rowsHold)
            return false;
        for (int q = std::max(r - reachRows + 1, 0); q < std::min(r + reachRows, kShortRows); ++q)
            if (changed[q])
                return false;
        return true;
    };
    eachSubFrame([&](int t, int r, bool head, bool tail) {
        if (holds(r)) {
            ::copyWithEdgeWindows(unlimited, limited + t, L, crossfade, head, tail, limitWindow);
            ::overlapAddWithEdgeWindows(unlimited, signal + t, L, crossfade, head, tail,
                                        limitWindow);
        } else {
            // With soft off, the whole curve applies here whatever firstBin and lastBin say.
            limitSubFrame(limited, signal, false, secondFactor, t, r, head, tail);
        }
    });
}
