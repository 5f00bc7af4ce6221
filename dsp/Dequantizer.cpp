#include "dsp/Dequantizer.h"

#include "dsp/DeclipBins.h"
#include "dsp/FrameHelpers.h"
#include "dsp/ReferenceLimit.h"
#include "dsp/VectorPaths.h"
#include "dsp/WindowMakers.h"
#include "platform/Fft.h"

#include <immintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

/// shrinkTowardsInput's bins from `k` eight at a time while they fit below
/// `bins`, the four-bin loop's operations lane for lane; returns the first
/// bin left.
LUMIVOX_AVX2 int shrinkEightBinsTowardsInput(float* y, int k, int bins,
                                             const float* inputMagnitudes, float threshold,
                                             float reduction) {
    const __m256 tiny = _mm256_set1_ps(1e-10f), t = _mm256_set1_ps(threshold),
                 r = _mm256_set1_ps(reduction), zero = _mm256_setzero_ps();
    for (; k + 8 <= bins; k += 8) {
        const EightBins bins8 = loadEightBins(y + 2 * k);
        const __m256 m = _mm256_add_ps(_mm256_sqrt_ps(bins8.power()), tiny);
        const __m256 o = _mm256_add_ps(_mm256_loadu_ps(inputMagnitudes + k), tiny);
        const __m256 kept =
            _mm256_max_ps(zero, _mm256_max_ps(_mm256_sub_ps(o, r), _mm256_sub_ps(m, t)));
        storeScaledBins(y + 2 * k, bins8, _mm256_div_ps(kept, m));
    }
    return k;
}

/// Shrinks bins 1 .. n/2 of `y` by `threshold`, but never below the input's
/// magnitudes `inputMagnitudes` less `reduction`; bin 0 is left alone. One
/// pass: each bin's magnitude, factor and product are the values of the
/// separate magnitude, factor and scaling loops.
void shrinkTowardsInput(float* y, int n, const float* inputMagnitudes, float threshold,
                        float reduction) {
    const int bins = n / 2 + 1;
    // Four bins at a time, as the plain loop below: _mm_max_ps(b, a) is
    // (b > a ? b : a), which is how std::max walks its list, so equal zeros
    // and the order of the comparisons come out the same.
    const __m128 tiny = _mm_set1_ps(1e-10f), t = _mm_set1_ps(threshold),
                 r = _mm_set1_ps(reduction), zero = _mm_setzero_ps();
    int k = 1;
    if (avx2Paths())
        k = shrinkEightBinsTowardsInput(y, k, bins, inputMagnitudes, threshold, reduction);
    for (; k + 4 <= bins; k += 4) {
        const FourBins bins4 = loadFourBins(y + 2 * k);
        const __m128 magnitude = _mm_sqrt_ps(bins4.power());
        const __m128 m = _mm_add_ps(magnitude, tiny);
        const __m128 o = _mm_add_ps(_mm_loadu_ps(inputMagnitudes + k), tiny);
        const __m128 kept = _mm_max_ps(zero, _mm_max_ps(_mm_sub_ps(o, r), _mm_sub_ps(m, t)));
        const __m128 f = _mm_div_ps(kept, m);
        storeScaledBins(y + 2 * k, bins4, f);
    }
    for (; k < bins; ++k) {
        const float m = std::sqrt(y[2 * k] * y[2 * k] + y[2 * k + 1] * y[2 * k + 1]) + 1e-10f;
        const float o = inputMagnitudes[k] + 1e-10f;
        const float f = std::max({m - threshold, o - reduction, 0.0f}) / m;
        y[2 * k] *= f;
        y[2 * k + 1] *= f;
    }
}

/// holdInsideCells' samples from `k` eight at a time while they fit below
/// `n`, the four-lane loop's operations lane for lane; returns the first
/// sample left.
LUMIVOX_AVX2 int holdEightInsideCells(const float* t, float scale, const float* u,
                                      const float* g, float cell, int k, int n, float* v) {
    const __m256 c = _mm256_set1_ps(cell), s = _mm256_set1_ps(scale);
    for (; k + 8 <= n; k += 8) {
        const __m256 half = _mm256_mul_ps(_mm256_loadu_ps(g + k), c);
        const __m256 x = _mm256_loadu_ps(u + k);
        const __m256 z = _mm256_mul_ps(_mm256_loadu_ps(t + k), s);
        const __m256 held = _mm256_min_ps(_mm256_add_ps(x, half), z);
        _mm256_storeu_ps(v + k, _mm256_max_ps(_mm256_sub_ps(x, half), held));
    }
    return k;
}

/// v = z held inside u ± g x cell, sample by sample, with z[k] = t[k] ×
/// scale (t the inverse transform before its scale, each sample the product
/// the scaled inverse stores): std::min(z, hi) is (hi < z ? hi : z) =
/// _mm_min_ps(hi, z), std::max(that, lo) is _mm_max_ps(lo, that), so the
/// vector form gives the plain form's values.
void holdInsideCells(const float* t, float scale, const float* u, const float* g, float cell,
                     int n, float* v) {
    const __m128 c = _mm_set1_ps(cell), s = _mm_set1_ps(scale);
    int k = 0;
    if (avx2Paths())
        k = holdEightInsideCells(t, scale, u, g, cell, k, n, v);
    for (; k + 4 <= n; k += 4) {
        const __m128 half = _mm_mul_ps(_mm_loadu_ps(g + k), c);
        const __m128 x = _mm_loadu_ps(u + k);
        const __m128 z = _mm_mul_ps(_mm_loadu_ps(t + k), s);
        const __m128 held = _mm_min_ps(_mm_add_ps(x, half), z);
        _mm_storeu_ps(v + k, _mm_max_ps(_mm_sub_ps(x, half), held));
    }
    for (; k < n; ++k) {
        const float half = g[k] * cell;
        v[k] = std::max(std::min(t[k] * scale, u[k] + half), u[k] - half);
    }
}

} // namespace

Declip1Ch<2>::Declip1Ch() {
    std::fill(std::begin(workSpectrum), std::end(workSpectrum), -1.0f);
    std::memset(frameOutput, 0, sizeof(frameOutput));
    for (int i = 0; i < kFrameSizes; ++i) {
        const int b = 256 << i;
        makeRaisedCosineWindow(rootWindow[i], b, b / 2);
        for (int k = 0; k < b; ++k)
            rootWindow[i][k] = std::sqrt(rootWindow[i][k]);
    }
    setFftGeometry(13);
}

void Declip1Ch<2>::dequantizeBlock(int order, int n, const float* u, float* v, int steps,
                                   const float* g, float windowSum, float levels) {
    const platform::FftSpec* spec = platform::fftSpec(order);
    const float noise = std::sqrt(std::max(windowSum, 0.0f)) * 16384.0f / levels;
    const float reduction = noise * maxReduction;
    const float first = reduction * startFactor;
    const float cell = 32768.0f / levels;
    platform::fftForward(spec, u, workSpectrum, nullptr);
    binMagnitudes(workSpectrum, n / 2 + 1, inputMagnitudes);
    float threshold = first;
    for (int i = 0; i <= steps; ++i) {
        if (i >= 1) {
            platform::fftForward(spec, v, workSpectrum, nullptr);
            threshold *= stepFactor;
        }
        shrinkTowardsInput(workSpectrum, n, inputMagnitudes, threshold, reduction);
        // Scaled as the cells hold it.
        const float* z = platform::fftInverseUnscaled(spec, workSpectrum, nullptr);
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
    if (cacheLength[size] != n || cacheFirst[size] != window[0]) {
        cacheLength[size] = n;
        cacheFirst[size] = window[0];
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
        if (b < n) {
            spectralLimitToReference(limitWork, n, y, accumulator, frameOutput, rootWindow[0],
                                     factor);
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
    e->process(rawInput[c], output[c], steps, scratchB + c * kPlaneFloats);
}
