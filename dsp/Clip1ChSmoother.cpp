// The clipper engine's look-ahead gain smoother and its band limit fitting.
#include "dsp/Clip1Ch.h"

#include "dsp/ClipPrimitives.h"
#include "dsp/OverlapFrame.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#define LANES_LOOPS_HEADER "dsp/Clip1ChSmootherLoops.h"
#include "dsp/LaneLoops.h"

namespace {

/// A carried state value outside ±4e27 (or not a number) is replaced.
float saneOr(float v, float fallback) {
    return (v > -4e27f && v < 4e27f) ? v : fallback;
}

void buildPowerTable(float* table, float base) {
    for (int k = 0; k < 256; ++k)
        table[k] = static_cast<float>(std::pow(static_cast<double>(base), k / 256.0));
    table[256] = base;
}

} // namespace

void Clip1Ch::smoothOvershootGain(float* x, const float* e, int os, float scale) {
    const int shift = os >= 4 ? 2 : (os >= 2 ? 1 : 0);
    const int len = fftSize << shift;
    x[len] = 0.0f;
    if (len <= 0)
        return;
    float* excess = mixWork;
    float* ratio = productWork;
    float* gain = trebleWork;
    const bool tableMode = smootherTableMode;
    const float fs = sampleRate * static_cast<float>(1 << shift);
    const int window = clipper::bucketOf(fs / overshootWindowHz * 0.25f + 0.5f, len);
    const float attack = 1.0f / std::max(smootherAttackMs * fs * 0.001f, 1.0f);
    const float release = 1.0f / std::max(smootherReleaseMs * fs * 0.001f, 1.0f);
    const float decay = 1000.0f / (overshootDecayMs * fs);
    int saveAt = -1;
    if (descriptor) {
        const int f0 = descriptor->length, f2 = descriptor->normOverlap;
        saveAt = std::max(f2, f0 - f2) << shift;
    }
    if (tableMode) {
        if (attack != tableBaseAttack) {
            tableBaseAttack = attack;
            buildPowerTable(tableAttack, attack);
        }
        if (release != tableBaseRelease) {
            tableBaseRelease = release;
            buildPowerTable(tableRelease, release);
        }
    }
    const int slot = std::clamp(slotIndex, 0, kSmootherSlots - 1);

    // 1. Excess over the threshold, in units of the scale.
    for (int i = 0; i < len; ++i) {
        const float lim = e[i >> shift] * scale;
        excess[i] = (x[i] - std::clamp(x[i], -lim, lim)) / scale;
    }
    // 2. Overshoot ratio over p − K + 1 .. p + K − 1 (running sums).
    if (window <= 0) {
        std::fill(ratio, ratio + len, 0.0f);
    } else {
        float sumX = 0.0f, sumE = 0.0f;
        for (int j = 0; j < std::min(window - 1, len - 1) + 1; ++j) {
            sumX += excess[j];
            sumE += e[j >> shift];
        }
        for (int p = 0; p < len; ++p) {
            if (p > 0) {
                const int in = p + window - 1, out = p - window;
                if (in < len) {
                    sumX += excess[in];
                    sumE += e[in >> shift];
                }
                if (out >= 0) {
                    sumX -= excess[out];
                    sumE -= e[out >> shift];
                }
            }
            const float ax = std::fabs(sumX);
            ratio[p] = sumE > 0.0f ? 4.0f * ax / sumE : (ax > 0.0f ? 1e30f : 0.0f);
        }
    }
    auto depthAt = [&](int i) {
        return std::clamp(overshootRatioGain * ratio[i] + overshootRatioOffset, 0.0f, 1.0f);
    };
    // 4. Backward pass: the gain falls ahead of a peak at the attack rise.
    float prev = 1.0f, g = 0.0f;
    for (int i = len - 1; i >= 0; --i) {
        g = depthAt(i);
        const float ei = e[i >> shift];
        const float need = ei * scale / std::max(std::fabs(x[i]), 0.001f);
        const float rise = tableMode
                               ? tableAttack[clipper::bucketOf(g * 256.0f, 256)] / (ei * ei) + prev
                               : attack / (ei * ei * std::max(g, 0.001f)) + prev;
        gain[i] = std::min(std::min(need, rise), 1.0f);
        prev = std::max(gain[i], 0.25f);
    }
    // 5./6. Forward pass: the recovery is limited to the release rise.
    float depth = saneOr(std::max(g, slotDepth[slot]), 0.0f);
    float ramp = tableMode ? 1.0f : saneOr(slotGain[slot], 1.0f);
    for (int i = 1; i < len; ++i) {
        depth = std::clamp(std::max(depthAt(i), depth - decay), 0.0f, 1.0f);
        const float inc = tableMode ? tableRelease[clipper::bucketOf(depth * 256.0f, 256)]
                                    : release / std::max(depth, 0.001f);
        ramp = std::min(ramp + inc, 1.0f);
        const float ei = e[i >> shift];
        const float gi = std::min(std::min(1.0f, ramp), std::min(inc / (ei * ei) + prev, gain[i]));
        gain[i] = gi;
        x[i] *= gi;
        prev = std::max(gi, 0.25f);
        if (i == saveAt) {
            slotDepth[slot] = depth;
            if (tableMode) {
                ramp = prev;
            } else {
                slotGain[slot] = prev;
            }
        }
    }
    slotIndex = std::min(slotIndex + 1, kSmootherSlots - 1);
}

float Clip1Ch::limitFitTarget(const float* x, const float* spectrum, float* work, float* out,
                              float g, float energy) {
    const int n = fftSize;
    const float* w = thresholdWindow;
    // 1. The band with its bass raised by 1/g.
    if (spectrum) {
        std::copy(spectrum, spectrum + n + 2, work);
    } else {
        forwardCopy(x, work, fftOrder);
    }
    const int bLo = bandBin(bassSplitStartHz), bHi = bandBin(bassSplitEndHz);
    const float raise = 1.0f / g;
    for (int k = 0; k < bLo; ++k) {
        work[2 * k] *= raise;
        work[2 * k + 1] *= raise;
    }
    for (int k = bLo; k <= bHi; ++k) {
        const float t = static_cast<float>(k - bLo) / static_cast<float>(bHi - bLo + 1);
        const float f = 1.0f / ((1.0f - t) * g + t);
        work[2 * k] *= f;
        work[2 * k + 1] *= f;
    }
    // 2. Sample-wise limit. The inverse's samples are scaled here, as they
    // are stored back, and the raised signal's energy is summed on the way,
    // in the lanes and order of clipper::sumOfSquares.
    float scale;
    const float* unscaled = inverseUnscaled(work, fftOrder, scale);
    // 2.-4. in one sweep where the clamp follows the limit (without the
    // gain smoother) over whole vectors: the sums of both steps' squares
    // wait on their own last partials only, so the two run side by side.
    if (!(useGainSmoother && secondStage) && n % 8 == 0) {
        float raised[4] = {}, keptFour[4] = {};
        acrossWidths(n, wide::limitRoomAndClampLanes<Lanes8>, base::limitRoomAndClampLanes<Lanes4>,
                     base::limitRoomAndClampLanes<Lanes1>, unscaled, scale, w, x, work, out,
                     clipUpperFactor, clipLowerFactor, raised, keptFour);
        const float e2 = 1.0f + ((raised[0] + raised[1]) + (raised[2] + raised[3]));
        const float kept = lanes::addInOrder(lanes::addInOrder(keptFour[1], keptFour[0]),
                                             lanes::addInOrder(keptFour[3], keptFour[2]));
        return (1.0f + kept) / e2 * energy;
    }
    float e2 = 1.0f;
    {
        // Four lanes on every path, as clipper::sumOfSquares has them.
        alignas(16) float lanes[4];
        int i = base::limitRoomLanes<Lanes4>(0, n, unscaled, scale, w, x, work, out, lanes);
        float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        for (int j = i; j < n; ++j) {
            work[j] = unscaled[j] * scale;
            sum += work[j] * work[j];
        }
        e2 = 1.0f + sum;
        for (; i < n; ++i)
            out[i] =
                std::fabs(x[i]) * std::min(32768.0f * w[i] / (std::fabs(work[i]) + 1e-5f), 1.0f);
    }
    // 3./4. The share of energy the raised signal keeps when clipped.
    // The clamp sums the squares of what it keeps as it goes.
    float kept;
    if (useGainSmoother && secondStage) {
        smoothOvershootGain(work, w, 1, 32768.0f);
        kept = clipper::sumOfSquares(work, n);
    } else {
        kept = clipper::clampToEnvelopeSquares(n, work, w, 32768.0f, clipUpperFactor,
                                               clipLowerFactor);
    }
    const float e3 = 1.0f + kept;
    return e3 / e2 * energy;
}

void Clip1Ch::fitLimitCurve(const float* x, float* work, float* out, float g, float energy) {
    const float target = limitFitTarget(x, nullptr, work, out, g, energy);
    float c;
    clipper::flatClipThresholds(x, thresholdWindow, fftSize, &g, &target, 1, &c);
    clipper::flattenLimitRuns(x, thresholdWindow, fftSize, out, c);
}

const float* Clip1Ch::fitLimitCurvePair(const float* x, float* work, float* outA, float gA,
                                        float* outB, float gB, float energy,
                                        bool spectrumKnown) {
    // The fittings' first steps in their order (the gain smoother keeps a
    // slot per call), then one search for both thresholds.
    // Both start from the band's spectrum: one transform, in place in an
    // array aligned as `work` is (the same plan, so the same floats). A
    // `work` of another alignment transforms in itself each time.
    const int n = fftSize;
    float* spectrum = nullptr;
    if (reinterpret_cast<std::uintptr_t>(work) % 64 == 0) {
        spectrum = lowSpectrumCopy;
        if (!spectrumKnown)
            forwardCopy(x, spectrum, fftOrder);
    }
    const float g[2] = {gA, gB};
    float target[2];
    target[0] = limitFitTarget(x, spectrum, work, outA, gA, energy);
    // Two equal gains give the same fitting twice, unless the gain smoother
    // keeps a slot per call: the second is the first's copy (work already
    // holds what it would leave there), its threshold and flattened runs
    // too, as the search sums each threshold's energies alike alone or
    // beside another's.
    if (std::bit_cast<std::uint32_t>(gA) == std::bit_cast<std::uint32_t>(gB) &&
        !(useGainSmoother && secondStage)) {
        float c;
        clipper::flatClipThresholds(x, thresholdWindow, fftSize, g, target, 1, &c);
        clipper::flattenLimitRuns(x, thresholdWindow, fftSize, outA, c);
        std::copy(outA, outA + n, outB);
        return spectrum;
    }
    target[1] = limitFitTarget(x, spectrum, work, outB, gB, energy);
    float c[2];
    clipper::flatClipThresholds(x, thresholdWindow, fftSize, g, target, 2, c);
    clipper::flattenLimitRuns(x, thresholdWindow, fftSize, outA, c[0]);
    clipper::flattenLimitRuns(x, thresholdWindow, fftSize, outB, c[1]);
    return spectrum;
}
