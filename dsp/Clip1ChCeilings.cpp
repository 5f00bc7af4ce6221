// The clipper engine's ceiling builder (the per-bin magnitude a clipped
// frame may keep, for the whole frame and its sub-frames) and the
// noise-floor lift of a ceiling.
#include "dsp/Clip1Ch.h"

#include "dsp/ClipPrimitives.h"
#include "dsp/FrameHelpers.h"
#include "dsp/VectorPaths.h"
#include "dsp/WindowMakers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/Clip1ChCeilingsLoops.h"
#include "dsp/LaneLoops.h"

namespace {

float sqrtOrZero(float v) {
    return v > 0.0f ? std::sqrt(v) : 0.0f;
}

/// Odd-harmonic allowance weights, offsets −n .. n.
constexpr float kThird[7] = {1.0f / 12, 1.0f / 6, 1.0f / 3, 1.0f / 3,
                             1.0f / 3,  1.0f / 6, 1.0f / 12};
constexpr float kFifth[11] = {1 / 60.f,  3 / 60.f, 7 / 60.f, 9 / 60.f, 10 / 60.f, 10 / 60.f,
                              10 / 60.f, 9 / 60.f, 7 / 60.f, 3 / 60.f, 1 / 60.f};
constexpr float kSeventh[15] = {1 / 90.f,  2 / 90.f,  4 / 90.f,  6 / 90.f,  9 / 90.f,
                                10 / 90.f, 10 / 90.f, 10 / 90.f, 10 / 90.f, 10 / 90.f,
                                9 / 90.f,  6 / 90.f,  4 / 90.f,  2 / 90.f,  1 / 90.f};
constexpr float kNinth[19] = {1 / 120.f,  2 / 120.f,  3.5f / 120, 5.5f / 120, 7.5f / 120,
                              9 / 120.f,  10 / 120.f, 10 / 120.f, 10 / 120.f, 10 / 120.f,
                              10 / 120.f, 10 / 120.f, 10 / 120.f, 9 / 120.f,  7.5f / 120,
                              5.5f / 120, 3.5f / 120, 2 / 120.f,  1 / 120.f};

/// Spreads `value` onto the 3rd, 5th, 7th and 9th harmonic of bin `h` of
/// `mask` (bins 0 .. last; harmonics beyond the last bin are dropped).
void spreadHarmonics(float* mask, int last, int h, float value) {
    const float* tables[4] = {kThird, kFifth, kSeventh, kNinth};
    for (int t = 0; t < 4; ++t) {
        const int order = 3 + 2 * t;
        for (int j = -order; j <= order; ++j) {
            const int idx = order * h + j;
            if (idx < 0 || idx > last)
                continue;
            mask[idx] = std::max(mask[idx], value * tables[t][j + order]);
        }
    }
}

/// Three-band tone weight of frequency f: 1 + a·low + b·mid + c·high.
float tone(float f, float low, float mid, float high) {
    float a = 0.0f, b = 0.0f, c = 0.0f;
    if (f < 150.0f) {
        a = 1.0f;
    } else if (f < 350.0f) {
        a = 1.75f - 0.005f * f;
        b = 0.005f * f - 0.75f;
    } else if (f < 3000.0f) {
        b = 1.0f;
    } else if (f < 5000.0f) {
        b = 2.5f - 0.0005f * f;
        c = 0.0005f * f - 1.5f;
    } else {
        c = 1.0f;
    }
    return 1.0f + a * low + b * mid + c * high;
}

/// The first bin from which on the octave spread's weight is 0 (as
/// octaveRaiseLanes takes it: 1 + (a − k)/(b − a) at most 0, or with a = b
/// k past a), at least 2; `bins` where some bin up to there may carry a
/// weight, or a falling ramp's weight never ends.
int firstUnweightedBin(float a, float b, int bins) {
    if (!(b >= a))
        return bins;
    const float span = b - a;
    auto unweighted = [&](int k) {
        const float bin = static_cast<float>(k);
        return b != a ? 1.0f + (a - bin) / span <= 0.0f : !(a >= bin);
    };
    // The weight does not rise with the bin: search for where it ends.
    int lo = 2, hi = bins;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (unweighted(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

/// Octave spread of an interleaved ceiling of `half` + 1 bins: each bin may
/// rise towards the ceiling about an octave below it. `unweighted` is
/// firstUnweightedBin(a, b, half + 1).
void spreadOctave(float* c, int half, float a, float b, float gain, float ceiling, int unweighted) {
    // A bin of weight 0 gets old + 0·around, then the lower of ceiling·old
    // and that: where its value and the values it reads an octave down are
    // finite and +0 or above (not −0, which may come back as +0), a finite
    // gain and a ceiling factor of at least 1 leave it as it was. Those bins
    // (from `end` up) read floats end − 2 on: where all of those are such,
    // the spread stops at `end`.
    int end = half + 1;
    if (unweighted <= half && std::isfinite(gain) && ceiling >= 1.0f && std::isfinite(ceiling)) {
        const int floats = 2 * half + 2;
        if (acrossWidthsFrom(unweighted - 2, floats, wide::untilNegativeOrNotFinite<Lanes8>,
                             base::untilNegativeOrNotFinite<Lanes4>,
                             base::untilNegativeOrNotFinite<Lanes1>, c) == floats)
            end = unweighted;
    }
    // Bin k (from the end down to 2) reads floats k − 2 .. k + 2 and writes
    // floats 2k and 2k + 1: it reads only values the bins above it left as
    // they were. So a run of bins takes its values from the ceiling as it
    // stands and writes them afterwards, the runs from the top down.
    constexpr int kRun = 512;
    float raised[kRun];
    for (int top = end; top > 2;) {
        const int from = std::max(2, top - kRun);
        acrossWidthsFrom(from, top, wide::octaveRaiseLanes<Lanes8>,
                         base::octaveRaiseLanes<Lanes4>, base::octaveRaiseLanes<Lanes1>, c, a, b,
                         gain, ceiling, raised, from);
        acrossWidthsFrom(from, top, wide::bothFloatsLanes<Lanes8>, base::bothFloatsLanes<Lanes4>,
                         base::bothFloatsLanes<Lanes1>, raised, from, c);
        top = from;
    }
}

/// Square root of a crossfade window, in place.
void rootCrossfadeWindow(float* w, int length, int crossfade) {
    if (length <= 0)
        return;
    makeCrossfadeWindow(w, length, crossfade, false);
    for (int i = 0; i < length; ++i)
        w[i] = sqrtOrZero(w[i]);
}

bool isPowerOfTwo(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

/// v[k] = √v[k] where v[k] > 0, else 0, for `count` values.
void rootsOrZero(float* v, int count) {
    acrossWidths(count, wide::rootsOrZeroLanes<Lanes8>, base::rootsOrZeroLanes<Lanes4>,
                 base::rootsOrZeroLanes<Lanes1>, v);
}

/// A sub-frame's weighted magnitudes: √power · level · ((tone − 1)·w + 1) + 10⁻⁸
/// for `count` bins.
void weightedMagnitudes(const float* power, const float* level, const float* tone, float w,
                        int count, float* mag) {
    acrossWidths(count, wide::weightedMagnitudeLanes<Lanes8>, base::weightedMagnitudeLanes<Lanes4>,
                 base::weightedMagnitudeLanes<Lanes1>, power, level, tone, w, mag);
}

/// The walk of the valley fill along its floors: segment `segment` runs
/// from floor `segment` to the next one over `length` bins, each segment one
/// bin longer than the one before.
struct FloorWalk {
    const float* floors;
    int bands;
    int length;
    int segment = 0, position = 0, filled = 0;

    float from() const { return floors[std::min(segment, bands - 1)]; }
    float to() const { return floors[std::min(segment + 1, bands - 1)]; }
    /// Past `run` bins, which end the segment at most.
    void advance(int run) {
        filled += run;
        position += run;
        if (position >= length) {
            position = 0;
            ++segment;
            ++length;
        }
    }
};

/// The valley fill: each ceiling value `v[k]` raised towards the walk's
/// level (and towards its neighbours under it, by distance), by at most the
/// ramp's share of it and of the boost, bins `first` ... `last`, both floats
/// of each. A segment's bins share their floors and step their position by
/// one, so each segment's run is one loop across the widths.
struct ValleyFill {
    const float* v;
    float strength, rampStep, boost;
    bool threeASide; ///< three neighbours a side (else one)

    void fill(FloorWalk& walk, int first, int last, float* c) const {
        for (int k = first; k <= last;) {
            const int run = std::min(walk.length - walk.position, last - k + 1);
            acrossWidths(run, wide::valleyRunLanes<Lanes8>, base::valleyRunLanes<Lanes4>,
                         base::valleyRunLanes<Lanes1>, v + k, c + 2 * k, strength, rampStep, boost,
                         threeASide, walk.length, walk.from(), walk.to(), walk.position,
                         walk.filled);
            walk.advance(run);
            k += run;
        }
    }
};

/// The upward and downward spreads of sub-frame ceiling rows: each bin may
/// rise towards the bins below it by k / length · g (from its raised value,
/// upwards) and is capped from the top down by its magnitude and what the
/// bins above it carry. Rows hold both floats of each bin.
struct SubFrameSpread {
    int half, top, length;
    float g;

    /// Rows outs[0 .. count − 1] from the half + 1 magnitudes of mags[0 ..
    /// 7] (those past `count` repeating a row, their results dropped), one
    /// row a lane: where the AVX2 paths run up to 24 at once in groups of
    /// eight (mags[0 .. 23] given up to the last group), four at a time in
    /// two groups where the vector paths run (up to eight rows), else row 0
    /// alone. `lanes` holds 16 · (half + 1) floats a group of eight.
    void rows(const float* const* mags, float* const* outs, int count, float* lanes) const {
        if (avx2Paths() && count > 16)
            wide::spreadRowLanes<Lanes8, 3>(mags, outs, count, lanes, half, top, length, g);
        else if (avx2Paths() && count > 8)
            wide::spreadRowLanes<Lanes8, 2>(mags, outs, count, lanes, half, top, length, g);
        else if (avx2Paths())
            wide::spreadRowLanes<Lanes8, 1>(mags, outs, count, lanes, half, top, length, g);
        else if (vectorPaths() && count > 4)
            base::spreadRowLanes<Lanes4, 2>(mags, outs, count, lanes, half, top, length, g);
        else if (vectorPaths())
            base::spreadRowLanes<Lanes4, 1>(mags, outs, count, lanes, half, top, length, g);
        else
            base::spreadRowLanes<Lanes1, 1>(mags, outs, count, lanes, half, top, length, g);
    }
};

} // namespace

bool Clip1Ch::buildReferences(float* spectrum, const float* block, const float* sideBlock,
                              int& mediumCrossfade, int& shortCrossfade, int& passCount,
                              int& twoTimesPasses, float& blockEnergy, float* blockSpectrum) {
    if (!canRun()) {
        ++refusedRuns;
        return false;
    }
    const int n = fftSize, half = halfSize, order = fftOrder;
    const float fs = sampleRate;

    // 1. Density factors, frame copies and the side block's energy.
    bassDensityFactor = midDensityFactor = trebleDensityFactor = densityTarget;
    // The sum stays in a register: the copies could alias the caller's float.
    float energy = 0.1f;
    for (int i = 0; i < n; ++i) {
        frameSignal[i] = block[i];
        frameSideSignal[i] = sideBlock[i];
        energy += sideBlock[i] * sideBlock[i];
    }
    blockEnergy = energy;
    sideIsBlock = blockSpectrum != nullptr &&
                  std::memcmp(block, sideBlock, sizeof(float) * static_cast<std::size_t>(n)) == 0;

    // 2. Crossfades and pass counts.
    const int shortLength = shortFrameLength;
    // Sub-frames must be a power of two the engine's window and rows hold.
    const bool shortValid = isPowerOfTwo(shortLength) && shortLength >= 16 && shortLength <= 256 &&
                            (1 << shortFrameOrder) == shortLength;
    shortCrossfade = shortLength / 2;
    if (shortCrossfadeOverride) {
        if (order == 10 || order == 12)
            shortCrossfade = 64;
        if (order == 11)
            shortCrossfade = 32;
    }
    mediumCrossfade = 512;
    passCount = std::max(extraPasses, 0) + 2;
    twoTimesPasses = 0;
    if (extraPasses > 5) {
        foldBackDisabled = true;
    } else {
        foldBackDisabled = false;
        if (passCount <= 4) {
            twoTimesPasses = passCount - 1;
        } else if (passCount == 5) {
            twoTimesPasses = 3;
        } else {
            twoTimesPasses = 4;
        }
    }

    // 3. Sub-frame windows.
    const std::int64_t subOrder = subFrameOrder;
    if (shortWindowCache.length != shortLength || shortWindowCache.crossfade != shortCrossfade ||
        shortWindowCache.subOrder != subOrder) {
        shortWindowCache = {shortLength, shortCrossfade, subOrder};
        if (shortValid)
            rootCrossfadeWindow(shortWindow, shortLength, shortCrossfade);
        // M = min(2^order, 4,096); an order of 31 or more gives no window.
        const int m = subOrder >= 31 ? 0 : (subOrder >= 12 ? 4096 : 1 << subOrder);
        rootCrossfadeWindow(subFrameWindow, m, m / 2);
        std::fill(subFrameWindow + m, subFrameWindow + 4096, 0.0f);
    }
    if (mediumWindowCache[0] != 1024 || mediumWindowCache[1] != 512) {
        mediumWindowCache[0] = 1024;
        mediumWindowCache[1] = 512;
        rootCrossfadeWindow(mediumWindow, 1024, 512);
    }

    // 4. Tone curves, rebuilt whenever the gains, rate, order or sub-frame
    // length they follow differ from the last build's.
    const bool subFrames = order > (lowOrderFrames ? 9 : 10);
    const float h1 = densityWeighting && subFrames ? toneHighGain + highBoost : toneHighGain;
    const float h3 = densityWeighting ? toneHighGain + 0.5f * highBoost : toneHighGain;
    const ToneCurveKey toneKey{
        n, shortValid ? shortLength : -1, fs, toneLowGain, toneMidGain, toneHighGain, h1, h3};
    if (!(toneKey == toneCurveCache)) {
        toneCurveCache = toneKey;
        for (int k = 0; k <= half; ++k)
            toneCurveFrame[k] = tone(k * fs / n, toneLowGain, toneMidGain, h1);
        if (shortValid)
            for (int k = 0; k <= shortLength / 2; ++k)
                toneCurveShort[k] =
                    tone(k * fs / shortLength, toneLowGain, toneMidGain, toneHighGain);
        for (int k = 0; k <= 512; ++k)
            toneCurveMedium[k] = tone(k * fs / 1024.0f, toneLowGain, toneMidGain, h3);
    }

    // 5. EQ weights (refreshed every block; the flag the owner raises is served here).
    eqGainsChanged = false;
    auto gainAt = [&](int k) {
        return eqGains && eqCurveEnabled ? eqGains[std::min(k, half)] : 0.0f;
    };
    if (eqGains && eqCurveEnabled) {
        for (int k = 0; k <= half; ++k)
            eqWeightFrame[k] = 1.0f + eqGains[k];
    } else {
        std::fill(eqWeightFrame, eqWeightFrame + half + 1, 1.0f);
    }
    if (shortValid)
        for (int k = 0; k <= shortLength / 2; ++k)
            eqWeightShort[k] = 1.0f + gainAt(k * (n / shortLength));
    for (int k = 0; k <= 512; ++k)
        eqWeightMedium[k] = 1.0f + gainAt(k * std::max(n / 1024, 0));

    // 6. The frame's spectrum and magnitudes.
    forward(frameSignal, spectrum, order);
    if (blockSpectrum != nullptr)
        std::copy(spectrum, spectrum + n + 2, blockSpectrum);
    float* mag = mixWork;
    clipper::chosen::binMagnitudes(spectrum, half + 1, mag);

    // 7. Tonal reduction: tonal peaks get less room than noise-like bins.
    if (eqCurveEnabled && tonalReduction > 0.0f) {
        const float s = tonalReduction;
        const int w = std::max(static_cast<int>(250.0f * n / fs), 2);
        const int h = std::min(w / 5, 2);
        float* ratio = tonalityRatio;
        std::fill(ratio, ratio + half + 1, 0.0f);
        if (w < half - w) {
            float sLoc = 0.0f, sTot = 0.0f;
            for (int j = w - h; j <= w + h; ++j)
                sLoc += mag[j];
            for (int j = 0; j <= 2 * w; ++j)
                sTot += mag[j];
            for (int k = w; k < half - w; ++k) {
                if (k > w) {
                    sLoc += mag[k + h] - mag[k - h - 1];
                    sTot += mag[k + w] - mag[k - w - 1];
                }
                ratio[k] = sLoc / std::max(sTot - sLoc, 1.0f);
            }
        }
        float peak = 0.0f;
        for (int k = static_cast<int>(300.0f * n / fs);
             k < std::min(static_cast<int>(5000.0f * n / fs), half + 1); ++k)
            peak = std::max(peak, ratio[k]);
        const float step = 0.5f * fs / (200.0f * n);
        float prev = 1.0f;
        for (int k = 0; k <= half; ++k) {
            const float v = std::clamp(std::min(tonalOffset - s * ratio[k], prev), -1.0f, 1.0f);
            eqWeightFrame[k] = std::max(0.0f, v);
            prev = std::min(v + step, 1.0f);
        }
        for (int k = half; k >= 0; --k) {
            const float v = std::clamp(
                std::min(tonalOffset - std::min(peak, 2.0f) * s * ratio[k], prev), -1.0f, 1.0f);
            eqWeightFrame[k] = std::max(eqWeightFrame[k], v) * gainAt(k) + 1.0f;
            prev = std::min(v + step, 1.0f);
        }
    }

    // 8. HF density: how much of the band above 5 kHz is more than a quiet floor.
    float d = 1.0f;
    if (measureHfDensity && !bassOnly) {
        const int k0 = (static_cast<int>(half * 5000.0f / std::max(fs, 5000.0f)) + 7) & ~7;
        if (half > k0)
            d = clipper::highBandDensity(mag, k0, half);
    }

    // 9. Drives.
    const float g = (densityFloor + (1.0f - densityFloor) * d) * floorLiftDrive;
    const float u = densityWeighting ? std::max(d, densityFloorWeight / (highBoost + 1.0f)) : 0.0f;

    // 10. High-to-low energy ratio.
    float q = 1.0f;
    if (measureHfRatio) {
        const float rate = std::max(fs, 1.0f);
        const int kA = std::min(half - 1, static_cast<int>(4000.0f * half / rate));
        const int kB = std::min(half - 1, static_cast<int>(5000.0f * half / rate));
        q = clipper::highToLowRatio(mag, kA, kB, half);
    }

    // 11. Frame ceiling.
    float* ceil = spectralCeiling;
    auto baseAt = [&](int k) {
        const float lf = std::clamp(2.0f - (k + 1) * fs / (1000.0f * n), 0.0f, 1.0f);
        const float m = ((1.0f - lf) * u + lf) * q;
        return (m * toneCurveFrame[k] + 1.0f - m) * eqWeightFrame[k];
    };
    if (harmonicMaskGain <= 0.0f) {
        acrossWidths(half + 1, wide::frameCeilingLanes<Lanes8>, base::frameCeilingLanes<Lanes4>,
                     base::frameCeilingLanes<Lanes1>, fs, n, u, q, toneCurveFrame, eqWeightFrame,
                     mag, ceil);
    } else {
        float* mask = harmonicMask;
        std::fill(mask, mask + half + 1, 0.0f);
        const int kMax =
            std::min(n / 4 - 10,
                     static_cast<int>(std::min(600.0f * n / fs, 2.0f * harmonicBaseHz * n / fs)));
        const float fb = harmonicBaseHz * n / fs;
        const float b0 = n <= 2048 ? 0.0001f : 0.005f;
        const float gain = n / 8192.0f * harmonicMaskGain;
        // The per-bin decay depends on the frame size alone: kept between blocks.
        if (harmonicDecayBase != b0 || harmonicDecayBins != half) {
            harmonicDecayBase = b0;
            harmonicDecayBins = half;
            for (int k = 0; k <= half; ++k)
                harmonicDecay[k] = std::max(std::pow(b0, 0.5f / std::max(k, 1)), 0.70710677f);
        }
        float env = 0.0f, prevMag = 0.0f;
        for (int k = 0; k <= half; ++k) {
            if (k < kMax)
                spreadHarmonics(mask, half, std::max(k, 1), mag[k]);
            const float fade =
                fb > 0.0f ? std::clamp(2.0f - k / fb, 0.0f, 1.0f) : (k == 0 ? 1.0f : 0.0f);
            const float decayed = harmonicDecay[k] * env * std::sqrt(fade);
            env = std::max((prevMag + mag[k]) * gain, decayed);
            prevMag = mag[k];
            ceil[2 * k] = ceil[2 * k + 1] =
                baseAt(k) * std::max(std::min(1.5f * mask[k], decayed), mag[k]) + 1e-8f;
        }
    }

    // 12. Octave spread.
    if (octaveSpread && half >= 2) {
        const float a = octaveSpreadFullHz * n / fs, b = octaveSpreadEndHz * n / fs;
        spreadOctave(ceil, half, a, b, octaveSpreadGain, octaveSpreadCeiling,
                     firstUnweightedBin(a, b, half + 1));
    }

    // 13. Cutoff.
    if (cutoffEnabled) {
        const auto c = static_cast<std::int64_t>(
            std::trunc(static_cast<double>(std::int64_t{cutoffHz} * n) / fs));
        if (2 * c + 2 <= n + 1)
            for (std::int64_t k = std::max<std::int64_t>(c + 1, 0); k <= half; ++k)
                ceil[2 * k] = ceil[2 * k + 1] = 0.0f;
    }

    // 14. Noise-floor lift of the frame ceiling.
    liftCeilingFloor(n / 32, half, 8, ceil, 0.05f, g);

    // 15./16. Sub-frame ceilings from the side block.
    // The spectrum buffer serves as the sub-frames' work space.
    if (subFrames && shortValid && n >= shortLength)
        buildSubFrameRows(spectrum, false, shortCrossfade, g, q);
    if (order >= 12 && !plainMode && n >= 1024)
        buildSubFrameRows(spectrum, true, 512, g, q);

    // 17. Copies for the owner.
    lastMediumCrossfade = mediumCrossfade;
    lastShortCrossfade = shortCrossfade;
    lastPassCount = passCount;
    lastTwoTimesPasses = twoTimesPasses;
    lastBlockEnergy = blockEnergy;
    return true;
}

void Clip1Ch::buildSubFrameRows(float* work, bool medium, int crossfade, float g, float q) {
    const int n = fftSize;
    const float fs = sampleRate;
    const int length = medium ? 1024 : shortFrameLength;
    const int half = length / 2;
    const int hop = length - crossfade;
    const int subOrder = medium ? 10 : shortFrameOrder;
    const float* window = medium ? mediumWindow : shortWindow;
    const float* eqW = medium ? eqWeightMedium : eqWeightShort;
    const float* toneW = medium ? toneCurveMedium : toneCurveShort;
    const float w2 = !medium && plainMode ? 2.0f : q;
    float* rows = medium ? mediumCeilingRows : shortCeilingRows;
    const int rowFloats = medium ? kMediumRowFloats : kShortRowFloats;
    const int maxRows = medium ? kMediumRows : kShortRows;
    const float fh = harmonicBaseHz;
    const int extra = n > length ? 1 : 0;
    const int harmonicTop =
        std::min(half, static_cast<int>((fh + std::min(fh, std::max(0.0f, 40.0f - fh / 10.0f))) *
                                        length / fs) +
                           extra);
    const int fadeBin = static_cast<int>(fh * length / fs) + extra;
    if (hop <= 0 || n < length)
        return;
    const int rowCount = std::min(maxRows, (n - length) / hop + 1);
    // The downward spread starts at the top (or the cutoff).
    int top = half;
    if (cutoffEnabled)
        top = std::min(half, static_cast<int>(cutoffHz * static_cast<float>(length) / fs));

    // a./b. The windowed sub-frame of the side block at p and its spectrum;
    // c. (first half) its magnitudes into mag in plain mode, else its bin
    // powers into power.
    const bool plainMagnitudes = !medium && plainMode;
    auto spectrumAt = [&](int p, float* mag, float* power) {
        windowedForward(work, frameSideSignal + p, length, crossfade, p > 0, p < n - length, window,
                        subOrder);
        if (plainMagnitudes) {
            clipper::chosen::binMagnitudes(work, half + 1, mag);
            for (int k = 0; k <= half; ++k)
                mag[k] = mag[k] * w2 + 1e-8f;
        } else {
            clipper::chosen::binPowers(work, half + 1, power);
        }
    };
    const int width =
        half / std::max(static_cast<int>(fs / (std::max(localLevelDivisor, 1.0f) + 0.5f)), 1);
    // c. (second half) The weighted magnitudes from the powers and the
    // neighbourhood levels.
    auto weighMagnitudes = [&](const float* power, float* level, float* mag) {
        rootsOrZero(level, half + 1);
        clipper::chosen::markUnderPeaks(level, eqW, half + 1, peakLevelRatio);
        weightedMagnitudes(power, level, toneW, w2, half + 1, mag);
    };

    // The rows' octave spread, its weights' end found once for them all.
    const float octaveA = octaveSpreadFullHz * length / fs,
                octaveB = octaveSpreadEndHz * length / fs;
    const int unweighted = octaveSpread ? firstUnweightedBin(octaveA, octaveB, half + 1) : 0;

    // f.-h. The rest of row `out`, after its spreads.
    auto finishRow = [&](float* out) {
        auto set = [&](int k, float v) { out[2 * k] = out[2 * k + 1] = v; };
        auto at = [&](int k) { return out[2 * k]; };
        // f. Harmonic allowance.
        if (harmonicMaskGain > 0.0f) {
            float* mask = harmonicMask;
            std::fill(mask, mask + half + 1, 0.0f);
            float env = 0.0f, prevRow = 0.0f;
            const int last = std::min(half, harmonicTop);
            const bool capped = medium || subOrder >= 10;
            for (int k = 0; k <= last; ++k) {
                const float r = at(k);
                spreadHarmonics(mask, half, std::max(k, 1), r);
                const float fade =
                    fadeBin > 0 ? std::clamp(2.0f - static_cast<float>(k) / fadeBin, 0.0f, 1.0f)
                                : (k == 0 ? 1.0f : 0.0f);
                const float decayed = std::pow(0.00005f, 0.5f / std::max(4 * k, 1)) * env * fade;
                const float fresh = (g * prevRow + r) * harmonicMaskGain;
                env = capped ? std::min(std::max(fresh, decayed),
                                        (harmonicEnvelopeHeadroom + 1.0f) * fresh)
                             : fresh;
                prevRow = r;
                set(k, std::max(0.5f * std::min(1.5f * mask[k], decayed), r) + 1e-8f);
            }
            float t = g * prevRow;
            for (int k = last + 1; k <= std::min(last + 7, half); ++k) {
                t *= 0.5f * g;
                set(k, std::max(at(k), t) + 1e-8f);
            }
        }
        // g. Octave spread.
        if (octaveSpread && length >= 4)
            spreadOctave(out, half, octaveA, octaveB, octaveSpreadGain, octaveSpreadCeiling,
                         unweighted);
        // h. Noise-floor lift.
        if (medium) {
            liftCeilingFloor(16, 512, 8, out, 0.05f, g);
        } else if (subOrder == 10) {
            liftCeilingFloor(length / 64, half, 8, out, 0.05f, g);
        } else if (subOrder == 8) {
            liftCeilingFloor(length / 32, half, 2, out, 0.1f, g);
        }
    };

    // The rows go in groups, side by side in the lanes (d. and e. are
    // serial along the bins, so each row takes a lane): up to eight in the
    // vector form, and where the AVX2 paths run up to 24 rows short enough
    // for 24 to fit the work arrays (three chains to a step fill each
    // other's waits); one at a time in the plain form. Every row's steps
    // keep their order.
    constexpr int kMaxGroup = 24;
    // A row's magnitudes, powers and levels, whole vectors apart.
    const int stride = (half + 8) & ~7;
    const int groupSize = avx2Paths() ? std::min(kMaxGroup, 8 * kSubFrameBins / stride / 8 * 8)
                                      : (vectorPaths() ? 8 : 1);
    for (int first = 0; first < rowCount; first += groupSize) {
        const int count = std::min(groupSize, rowCount - first);
        const float* mags[kMaxGroup];
        const float* powers[kMaxGroup];
        float* levels[kMaxGroup];
        float* outs[kMaxGroup];
        for (int j = 0; j < count; ++j) {
            float* mag = frameMagnitudes + j * stride;
            float* power = subFramePower + j * stride;
            spectrumAt((first + j) * hop, mag, power);
            mags[j] = mag;
            powers[j] = power;
            levels[j] = localLevel + j * stride;
            outs[j] = rows + (first + j) * rowFloats;
        }
        if (!plainMagnitudes) {
            // Neighbourhood energies as running sums over the bin powers.
            clipper::chosen::runningSums(powers, count, half, width, levels, spreadLanes);
            for (int j = 0; j < count; ++j)
                weighMagnitudes(powers[j], levels[j], frameMagnitudes + j * stride);
        }
        spreadSubFrameRows(mags, outs, count, half, top, length, g);
        for (int j = 0; j < count; ++j)
            finishRow(outs[j]);
    }
}

void Clip1Ch::spreadSubFrameRows(const float* const* mags, float* const* outs, int count, int half,
                                 int top, int length, float g) {
    // As many rows at once as the paths take and spreadLanes holds: 16 ·
    // (half + 1) floats a group of eight.
    const int groups = std::clamp(kSubFrameBins / (half + 1), 1, 3);
    const int most = avx2Paths() ? 8 * groups : (vectorPaths() ? 8 : 1);
    const SubFrameSpread spread{half, top, length, g};
    for (int first = 0; first < count; first += most) {
        const int rows = std::min(most, count - first);
        // Lanes without a row of their own repeat the first (their results
        // are dropped), up to the last group of eight.
        const float* lanes[24];
        for (int j = 0; j < 24; ++j)
            lanes[j] = mags[first + (j < rows ? j : 0)];
        spread.rows(lanes, outs + first, rows, spreadLanes);
    }
}

void Clip1Ch::liftCeilingFloor(int firstBand, int binCount, int neighbourMode, float* c,
                               float rampStep, float drive) {
    // 1. Strength and boost by size.
    float s, boost;
    if (binCount == 128) {
        s = 12.0f * floorLiftShort;
        boost = sqrtOrZero(floorLiftShort);
    } else if (binCount == 512) {
        s = 8.0f * floorLiftShort;
        boost = sqrtOrZero(0.5f * floorLiftShort);
    } else if (binCount >= 2048) {
        s = floorLiftLong;
        boost = sqrtOrZero(0.5f * floorLiftLong);
    } else {
        return;
    }
    s *= drive;
    if (s == 0.0f)
        return;
    // The ceiling as it was on entry, one value per bin (the fill below
    // reads its neighbours from here while it writes the ceiling).
    float* v = liftValues;
    acrossWidths(binCount + 1, wide::secondOfPairs<Lanes8>, base::secondOfPairs<Lanes4>,
                 base::secondOfPairs<Lanes1>, c, v);

    // 2. Only where the band above about 4 kHz carries enough energy.
    const int k4 = (static_cast<int>(binCount * 8000.0f / std::max(sampleRate, 8000.0f)) + 7) & ~7;
    if (k4 < binCount)
        s *= clipper::chosen::floorLiftGate(v + k4, binCount - k4);
    if (s < 0.01f)
        return;

    // 3. A floor per band: the 20th percentile, lowered for tonal bands.
    constexpr int kMaxBands = 512;
    float* floors = bandFloor;
    std::int32_t* hist = floorHistogram;
    int bands = 0;
    for (int centre = firstBand; centre <= binCount && bands < kMaxBands; ++bands) {
        const int lo = 3 * centre / 4, hi = std::min(4 * centre / 3, binCount);
        // The 20th percentile of the band's values, in 32 steps of its peak.
        float peak;
        const int i =
            clipper::chosen::bandPercentileBucket(v + lo, hi - lo + 1,
                                                  0.2f * static_cast<float>(hi - lo), peak);
        const float p = i >= 0 ? peak * static_cast<float>(i) / 32.0f : 0.0f;
        floors[bands] = std::max(p - 0.2f * floorLiftDepth * std::max(peak - 8.0f * p, 0.0f), 0.0f);
        centre += firstBand / 4 + bands + 1;
    }
    if (bands == 0)
        return;

    // 4. Clean-up of the floors.
    float fMax = 0.0f;
    for (int b = 0; b < bands; ++b)
        fMax = std::max(fMax, floors[b]);
    if (fMax > 0.0f) {
        std::fill(hist, hist + 33, 0);
        int significant = 0;
        for (int b = 0; b < bands; ++b)
            if (floors[b] > 1.0f) {
                ++significant;
                ++hist[clipper::bucketOf(floors[b] * 32.0f / fMax + 0.5f, 32)];
            }
        float med = 0.0f, running = 0.0f;
        for (int i = 0; i <= 32; ++i) {
            running += hist[i];
            if (running >= 0.5f * significant) {
                med = fMax * static_cast<float>(i) / 32.0f;
                break;
            }
        }
        // Going down in frequency the floors do not rise, except up to the median.
        int seen = 0;
        float cap = 0.0f;
        for (int b = bands - 1; b >= 0; --b) {
            if (b <= 3 && b + 1 < bands)
                floors[b] = std::min(floors[b], 1.25f * floors[b + 1]);
            if (seen >= 2) {
                floors[b] = std::min(floors[b], cap);
                cap = std::max(floors[b], med);
            } else if (floors[b] > 1.0f && ++seen == 2) {
                cap = std::max(floors[b], med);
            }
        }
        const float low[3] = {0.25f, 0.5f, 0.75f};
        for (int b = 0; b < std::min(bands, 3); ++b)
            floors[b] *= low[b];
        for (int b = 1; b + 1 < bands; ++b)
            floors[b] = std::min(floors[b], std::max(floors[b - 1], floors[b + 1]));
    }

    // 5. Valley fill towards the interpolated floor.
    const int reach = neighbourMode == 8 ? 8 : 2;
    const int first = std::max(firstBand, reach);
    const int last = binCount - reach;
    FloorWalk walk{floors, bands, firstBand / 4 + 1};
    const ValleyFill fill{v, s, rampStep, boost, neighbourMode == 8};
    fill.fill(walk, first, last, c);
}
