/*
 * Compares the bins of a time frame's spectrum with a reference spectrum and rescales their
 * magnitudes. process transforms the frame into a claimed scratch buffer, pairs one channel at a
 * time with the reference in the caller's work buffer, lets limitChannel scale the pairs and
 * writes them back, then delivers a spectrum or a time frame. setFftOrder must have fixed the
 * frame size beforehand; the constructor does so with order 11.
 */
#include "dsp/Loudness2.h"

#include "dsp/FftBuffers.h"
#include "dsp/ScratchPool.h"
#include "dsp/VectorPaths.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void copySpectrumBins(int halfSize, float* dst, const float* src) {
    for (int k = 0; k <= halfSize; ++k) {
        dst[4 * k] = src[4 * k];
        dst[4 * k + 1] = src[4 * k + 1];
        dst[4 * k + 2] = src[4 * k + 2];
        dst[4 * k + 3] = src[4 * k + 3];
    }
}

void copySpectrumBinsSse2(int halfSize, float* dst, const float* src) {
    // A negative size copies nothing, as in the loop form; unguarded, −2 would turn into a huge
    // byte count.
    if (halfSize >= 0) {
        std::memcpy(dst, src, sizeof(float) * 4 * (static_cast<std::size_t>(halfSize) + 1));
    }
}

Loudness2::Loudness2() {
    setFftOrder(11);
    Loudness2::reset();
}

void Loudness2::reset() {
    Audio::reset();
    boostDivisor = 2.0f;
    boostCeiling = 2.0f;
    limiterOn = 0;
}

void Loudness2::setFftOrder(int order) {
    if (order < 1 || order > kMaxOrder) {
        return;
    }
    setFftGeometry(order);
    overlap = halfSize >> oversamplingShift;
    shortHopCount = 0;
    shortHopMargin = 8;
    streamLatency = 2 * fftSize;
    accumulationLength = 2 * (fftSize - overlap);
    primingOffset = 2 * (fftSize - 2 * overlap);
    ringLength = accumulationLength + 2;
    fillPosition = 0;
    ringWrite = 0;
    // Starts one slot behind the write position, modulo the ring.
    ringRead = ringLength - 1;
    readStep = 0;
}

void Loudness2::limitChannel(float* paired) const {
    if (!limiterOn) {
        return;
    }
    const int half = halfSize;
    auto magnitude = [paired](int k) {
        const float re = paired[4 * k];
        const float im = paired[4 * k + 1];
        return std::sqrt(re * re + im * im);
    };

    // Guard factor: much content in the lowest ten bins against the quietest
    // octave band lowers the boost.
    float s10 = 0.0f;
    for (int k = 0; k < 10; ++k) {
        s10 += magnitude(k) / static_cast<float>((k + 1) * (k + 1));
    }
    // Twice s10 is the neutral start: if no band is quieter, s10 − m/2 is 0 and g stays 1.
    float m = 2.0f * s10;
    if (half >= 42) {
        // N = 2,048 gives bands starting at bins 20, 40, 80, 160 and 320, the last ending before
        // bin 640.
        for (int start = 20; start == 20 || start < fftSize / 4; start *= 2) {
            const int end = std::min(2 * start, half);
            float band = 0.0f;
            for (int k = start; k < end; ++k) {
                band += magnitude(k);
            }
            m = std::min(m, band);
        }
    }
    // For N = 2,048 the divisor is 12,582,912, so an excess of 6,291,456 gives g = 0.5.
    const float g =
        std::clamp(1.0f - std::max(s10 - m * 0.5f, 0.0f) / (6144.0f * static_cast<float>(fftSize)),
                   0.0f, 1.0f);

    for (int k = 1; k < half; ++k) {
        float* bin = paired + 4 * k;
        const float a2 = bin[0] * bin[0] + bin[1] * bin[1];
        const float r2 = bin[2] * bin[2] + bin[3] * bin[3];
        // The small terms avoid 0/0: two silent bins give a ratio of 1.
        const float rho = std::sqrt((r2 + 1e-9f) / (a2 + 1e-9f));
        // With g = 1 and both settings at 2, a ratio of 0.5 halves the bin, 1.5 leaves it alone, 4
        // doubles it and 10 triples it.
        const float gain = std::min(rho, 1.0f) *
                           std::min(std::max(rho * g / boostDivisor, 1.0f), boostCeiling + 1.0f);
        bin[0] *= gain;
        bin[1] *= gain;
    }
}

void Loudness2::process(const FftBuffers& buffers, ScratchPool* pool, float* spectrumBuffer,
                        const float* input, float* output, const float* reference, int outputForm) {
    bindFftBuffers(buffers);
    const int half = halfSize;
    float* s = claim_ss(pool);
    if (!s) {
        // Reported by the pool: the frame goes out unlimited.
        if (outputForm == kSpectrumForm) {
            fftForwardStereo(output, fftOrder, input);
            std::fill(output + 4 * half, output + 4 * half + 4, 0.0f);
        } else if (output != input) {
            // An in-place call already holds the frame, and memcpy must not be given overlapping
            // memory.
            std::memcpy(output, input, sizeof(float) * 2 * static_cast<std::size_t>(fftSize));
        }
        return;
    }
    fftForwardStereo(s, fftOrder, input);
    for (int side = 0; side < 2; ++side) {
        const int o = 2 * side; // left or right parts of the stereo bins
        for (int k = 0; k < half; ++k) {
            spectrumBuffer[4 * k] = s[4 * k + o];
            spectrumBuffer[4 * k + 1] = s[4 * k + o + 1];
            spectrumBuffer[4 * k + 2] = reference[4 * k + o];
            spectrumBuffer[4 * k + 3] = reference[4 * k + o + 1];
        }
        std::fill(spectrumBuffer + 4 * half, spectrumBuffer + 4 * half + 4, 0.0f);
        limitChannel(spectrumBuffer);
        // This has to happen before the other side's pass, which refills the same work buffer. Bin
        // N/2 becomes zero here.
        for (int k = 0; k <= half; ++k) {
            s[4 * k + o] = spectrumBuffer[4 * k];
            s[4 * k + o + 1] = spectrumBuffer[4 * k + 1];
        }
    }
    if (outputForm == kSpectrumForm) {
        if (vectorPaths()) {
            copySpectrumBinsSse2(half, output, s);
        } else {
            copySpectrumBins(half, output, s);
        }
    } else {
        std::fill(s + 4 * half, s + 4 * half + 4, 0.0f);
        fftInverseStereo(s, fftOrder, output);
    }
    release_ss(pool, s);
}
