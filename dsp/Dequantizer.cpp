/*
 * Reduces quantization noise in a windowed block by alternating two steps: the spectrum is shrunk
 * by a falling threshold, then the samples are held within a cell around the input. process()
 * treats the whole block first and, if asked, repeats the work on shorter half-overlapping frames,
 * merging one size at a time into the result. Declip<2> owns one engine per channel and passes its
 * transform order on to them. An engine needs its order, window and settings before process() is
 * called.
 */
#include "dsp/Dequantizer.h"

#include "dsp/FrameHelpers.h"
#include "dsp/ReferenceLimit.h"
#include "dsp/VectorPaths.h"
#include "dsp/WindowMakers.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/DequantizerLoops.h"
#include "dsp/LaneLoops.h"

namespace {

/// Shrinks bins 1 .. n/2 of `y` by `threshold`, but never below the input's
/// magnitudes `inputMagnitudes` less `reduction`; bin 0 is left alone. One
/// pass: each bin's magnitude, factor and product are the values of the
/// separate magnitude, factor and scaling loops.
void shrinkTowardsInput(float* y, int n, const float* inputMagnitudes, float threshold,
                        float reduction) {
    // A bin takes two floats, so y + 2 and inputMagnitudes + 1 both point at bin 1.
    acrossWidths(n / 2, wide::shrinkTowardsInputLanes<Lanes8>,
                 base::shrinkTowardsInputLanes<Lanes4>, base::shrinkTowardsInputLanes<Lanes1>,
                 y + 2, inputMagnitudes + 1, threshold, reduction);
}

/// v = z held inside u ± g x cell, sample by sample, with z[k] = t[k] ×
/// scale (t the inverse transform before its scale, each sample the product
/// the scaled inverse stores).
void holdInsideCells(const float* t, float scale, const float* u, const float* g, float cell,
                     int n, float* v) {
    acrossWidths(n, wide::holdInsideCellLanes<Lanes8>, base::holdInsideCellLanes<Lanes4>,
                 base::holdInsideCellLanes<Lanes1>, t, scale, u, g, cell, v);
}

} // namespace

Declip1Ch<2>::Declip1Ch() {
    std::fill(std::begin(workSpectrum), std::end(workSpectrum), -1.0f);
    std::memset(frameOutput, 0, sizeof(frameOutput));
    for (int i = 0; i < kFrameSizes; ++i) {
        const int b = 256 << i;
        makeRaisedCosineWindow(rootWindow[i], b, b / 2);
        // The root is taken because the window is applied on the way in and again at the
        // overlap-add; the two together make the raised cosine.
        for (int k = 0; k < b; ++k)
            rootWindow[i][k] = std::sqrt(rootWindow[i][k]);
    }
    // A start value only: setOrder() or orderNewEngines() replaces it with the object's order.
    setFftGeometry(13);
}

void Declip1Ch<2>::dequantizeBlock(int order, int n, const float* u, float* v, int steps,
                                   const float* g, float windowSum, float levels) {
    const platform::FftSpec* spec = platform::fftSpec(order);
    // At 16 bits there are 65536 levels, so a window sum of 1024 gives a noise of 32 x 0.25 = 8
    // and a cell of 0.5. With a maxReduction of 0.5 the reduction is then 4.
    const float noise = std::sqrt(std::max(windowSum, 0.0f)) * 16384.0f / levels;
    const float reduction = noise * maxReduction;
    const float first = reduction * startFactor;
    const float cell = 32768.0f / levels;
    platform::fftForward(spec, u, workSpectrum, nullptr);
    binMagnitudes(workSpectrum, n / 2 + 1, inputMagnitudes);
    float threshold = first;
    // The first pass finds the input's spectrum already in place, and later ones transform the
    // held result of the pass before. The input's magnitudes are kept throughout, so the floor
    // does not sink from pass to pass.
    for (int i = 0; i <= steps; ++i) {
        if (i >= 1) {
            platform::fftForward(spec, v, workSpectrum, nullptr);
            threshold *= stepFactor;
        }
        shrinkTowardsInput(workSpectrum, n, inputMagnitudes, threshold, reduction);
        // Scaled as the cells hold it.
        const float* z = platform::fftInverseUnscaled(spec, workSpectrum, nullptr);
        // Ending each pass with the hold keeps the result inside the cells whatever the shrinking
        // did. The cell follows the window: 0.5 allows 0.1 either way where g is 0.2.
        holdInsideCells(z, platform::fftInverseScale(spec), u, g, cell, n, v);
    }
}

void Declip1Ch<2>::dequantizeFrames(int order, const float* x, float* accumulator, int steps,
                                    float levels) {
    const int n = fftSize;
    const int size = order - 8;
    const int b = 1 << order;
    const int hop = b / 2;
    const float* s = rootWindow[size];
    // The frame windows are kept between blocks and rebuilt when the block length or the window's
    // first sample changes.
    if (cacheLength[size] != n || cacheFirst[size] != window[0]) {
        cacheLength[size] = n;
        cacheFirst[size] = window[0];
        // With n = 2048 and b = 512, seven frames start at 0, 256 and so on up to 1536. The outer
        // halves of the first and last frame are not faded, as no neighbour overlaps them. No
        // frame runs when b is larger than n.
        for (int p = 0, f = 0; p <= n - b && f < kMaxFrames; p += hop, ++f) {
            const bool head = p >= 1;
            const bool tail = p < n - b;
            float sum = 0.0f;
            for (int k = 0; k < b; ++k) {
                float e = window[p + k];
                if (head && k < hop)
                    e *= s[k];
                if (tail && k >= hop)
                    e *= s[k];
                frameWindow[size][f][k] = e;
                sum += e;
            }
            frameWindowSum[size][f] = sum;
        }
    }
    for (int p = 0, f = 0; p <= n - b && f < kMaxFrames; p += hop, ++f) {
        const bool head = p >= 1;
        const bool tail = p < n - b;
        copyWithEdgeWindows(frameBuffer, x + p, b, hop, head, tail, s);
        dequantizeBlock(order, b, frameBuffer, frameOutput, steps, frameWindow[size][f],
                        frameWindowSum[size][f], levels);
        overlapAddWithEdgeWindows(frameOutput, accumulator + p, b, hop, head, tail, s);
    }
}

void Declip1Ch<2>::process(const float* x, float* y, int steps, float* accumulator) {
    const int n = fftSize;
    const float levels = std::max(std::exp2(bits), 1.0f);
    dequantizeBlock(fftOrder, n, x, y, steps, window, analysisSum, levels);
    // The whole-block result in `y` is final here when no shorter frames are wanted.
    if (blockSizes == 0)
        return;
    static constexpr int kAll[] = {10, 9, 8};
    static constexpr int kIntermediate[] = {9};
    const int* orders = blockSizes == 1 ? kIntermediate : kAll;
    const int count = blockSizes == 1 ? 1 : 3;
    float factor = blockSizes == 1 ? 2.5f : 4.0f;
    for (int i = 0; i < count; ++i) {
        const int b = 1 << orders[i];
        dequantizeFrames(orders[i], x, accumulator, steps, levels);
        // Frames as long as the block or longer are not merged, but the factor still doubles. With
        // n = 512 and all sizes, only order 8 is merged, at a factor of 16.
        if (b < n) {
            spectralLimitToReference(limitWork, n, y, accumulator, frameOutput, rootWindow[0],
                                     factor);
            // The merged result goes back to `y` so that the next size builds on it, which also
            // frees `frameOutput` for its frames.
            std::memcpy(y, frameOutput, sizeof(float) * static_cast<unsigned>(n));
        }
        factor *= 2.0f;
    }
}

Declip<2>::Declip(const DequantizerSettings* s, bool enginesOnDemand) : settings(s) {
    if (!enginesOnDemand) {
        engine[0].build();
        engine[1].build();
    }
    reset();
    std::memset(rawInput, 0, sizeof(rawInput));
    std::memset(output, 0, sizeof(output));
}

Declip<2>::~Declip() {
    delete static_cast<Declip1Ch<2>*>(engine[0]);
    delete static_cast<Declip1Ch<2>*>(engine[1]);
}

void Declip<2>::provideEngines(const DequantizerSettings& wanted) {
    if (wanted.enabled != 0) {
        engine[0].build();
        engine[1].build();
    }
}

void Declip<2>::orderNewEngines() {
    for (Declip1Ch<2>* e : engine) {
        // Catches engines built after the last setOrder(); the flag keeps later calls from setting
        // the geometry again.
        if (e && !e->ordered) {
            e->setFftGeometry(fftOrder);
            e->ordered = true;
        }
    }
}

void Declip<2>::reset() {
    Audio::reset();
    setOrder(fftOrder);
}

void Declip<2>::setOrder(int order) {
    setFftGeometry(order);
    for (Declip1Ch<2>* e : engine) {
        if (e) {
            e->setFftGeometry(fftOrder);
            e->ordered = true;
        }
    }
}

void Declip<2>::processChannel(int channel) {
    const int c = channel & 1;
    Declip1Ch<2>* e = engine[c];
    if (!e) {
        // A channel without its engine passes as it arrived.
        std::memcpy(output[c], rawInput[c], sizeof output[c]);
        return;
    }
    if (!scratchB || !e->window)
        return;
    // Each channel accumulates in its own plane of `scratchB`, so both can run at the same time.
    e->process(rawInput[c], output[c], steps, scratchB + c * kPlaneFloats);
}
