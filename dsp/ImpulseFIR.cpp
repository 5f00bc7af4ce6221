#include "dsp/ImpulseFIR.h"

#include "dsp/Assertion.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#define LANES_LOOPS_HEADER "dsp/ImpulseFIRLoops.h"
#include "dsp/LaneLoops.h"

namespace {

template <std::size_t N> void zero(float (&a)[N]) {
    std::memset(a, 0, sizeof a);
}

/// The place in `area` (at least 15 floats of room past the use) whose
/// address lies where `like`'s does modulo 64 bytes: a transform run there
/// picks the plan, and so gives the floats, it gives at `like`.
float* alignedAlike(float* area, const float* like) {
    const std::uintptr_t offset =
        (reinterpret_cast<std::uintptr_t>(like) - reinterpret_cast<std::uintptr_t>(area)) % 64;
    return area + offset / sizeof(float);
}

/// The packed spectrum `packed` (`bins` bins, real and imaginary part
/// interleaved) into runs of eight bins at `runs`, the last run's spare
/// places 0.
void toRuns(const float* packed, int bins, float* runs) {
    const int whole = (bins + 7) / 8 * 8;
    for (int k = 0; k < whole; ++k) {
        const int at = (k >> 3) * 16 + (k & 7);
        runs[at] = k < bins ? packed[2 * k] : 0.0f;
        runs[at + 8] = k < bins ? packed[2 * k + 1] : 0.0f;
    }
}

/// Runs of eight bins back into the packed form, `bins` bins.
void fromRuns(const float* runs, int bins, float* packed) {
    for (int k = 0; k < bins; ++k) {
        const int at = (k >> 3) * 16 + (k & 7);
        packed[2 * k] = runs[at];
        packed[2 * k + 1] = runs[at + 8];
    }
}

} // namespace

template <int Order> ImpulseFIR<Order>::ImpulseFIR() {
    zero(kernel);
    for (int c = 0; c < 2; ++c) {
        zero(history[c]);
        zero(historySaved[c]);
    }
    streamLatency = 0;
    ImpulseFIR::reset();
}

template <int Order> void ImpulseFIR<Order>::reset() {
    Audio::reset();
    for (int c = 0; c < 2; ++c) {
        zero(overlapStore[c]);
        zero(fadedTail[c]);
        zero(carry[c]);
    }
    zero(kernelSpectrum);
    zero(segment);
    if (partitionOrder > 0) {
        // As the long transform's spectrum: silent until the next rebuild.
        const long stride = runFloats(1 << partitionOrder);
        std::fill(partitionSpectra, partitionSpectra + partitionCount * stride, 0.0f);
        for (int c = 0; c < 2; ++c) {
            std::fill(frameSpectra[c], frameSpectra[c] + ringLength * stride, 0.0f);
            ringPos[c] = 0;
        }
    }
    headTaps = 20;
    tailTaps = 112;
}

template <int Order>
void ImpulseFIR<Order>::process(const FftBuffers& buffers, const OverlapFrame& frame, float* planar,
                                int channels, std::uint8_t* channelOrder, std::uint8_t directForm,
                                float kernelKey) {
    bindFftBuffers(buffers);
    const int f = frame.length;
    const int o = frame.overlap;
    const int taps = headTaps + tailTaps;
    channels = std::min(channels, 2);
    if (!frame.windows || !frame.windows->table(4) || f <= 0 || f > kMaxFrame || o < 0 || o > f ||
        taps < 0 || taps + 1 > kMaxTaps || taps + f > (1 << Order) || channels <= 0) {
        reportAssertion("ImpulseFIR: frame or kernel outside the convolution's limits");
        return;
    }

    if (!directForm) {
        // The smallest power of two not below L + F, capped at 2^Order.
        const int order = std::min(
            Order, static_cast<int>(std::log(2.0 * (taps + f) - 1.0) * 1.4426950408889634));
        transformOrder = order;
        transformSize = 1 << order;
        const platform::FftSpec* spec = platform::fftSpec(order);
        if (!spec || !fftWork) {
            reportAssertion("ImpulseFIR: no transform for the frame");
            return;
        }
        const int hop = f - o;
        bool geometryChanged = false;
        if (taps != partitionTaps || f != partitionFrame || hop != partitionHop ||
            order != partitionTransformOrder) {
            const int before[4] = {partitionOrder, partitionLength, partitionCount, ringLength};
            choosePartitions(taps, f, hop);
            const int after[4] = {partitionOrder, partitionLength, partitionCount, ringLength};
            geometryChanged = !std::equal(before, before + 4, after) || hop != partitionHop;
            partitionTaps = taps;
            partitionFrame = f;
            partitionHop = hop;
            partitionTransformOrder = order;
        }
        if (transformSize != lastTransformSize || kernelKey != lastKernelKey || kernelChanged ||
            geometryChanged) {
            lastTransformSize = transformSize;
            lastKernelKey = kernelKey;
            kernelChanged = 0;
            if (partitionOrder > 0) {
                buildPartitionSpectra(taps);
            } else {
                // Entry j of the spectrum's source is the response at delay j.
                for (int j = 0; j <= taps; ++j) {
                    kernelSpectrum[j] = kernel[taps - j];
                }
                std::fill(kernelSpectrum + taps + 1, kernelSpectrum + transformSize, 0.0f);
                platform::fftForwardInPlace(spec, kernelSpectrum, fftWork);
            }
        }
        // The partitioned path carries one short transform's length.
        int carryLength =
            partitionOrder > 0 ? (1 << partitionOrder) : std::min(taps + o, transformSize - hop);
        carryLength = (carryLength + 7) & ~7;
        if (carryLength != lastCarryLength || geometryChanged) {
            lastCarryLength = carryLength;
            for (int c = 0; c < channels; ++c) {
                std::fill(overlapStore[c], overlapStore[c] + f, 0.0f);
                std::fill(fadedTail[c], fadedTail[c] + f, 0.0f);
                std::fill(carry[c], carry[c] + carryLength, 0.0f);
            }
            if (partitionOrder > 0) {
                // The frames before the first count as silence.
                const long stride = runFloats(1 << partitionOrder);
                for (int c = 0; c < 2; ++c) {
                    std::fill(frameSpectra[c], frameSpectra[c] + ringLength * stride, 0.0f);
                    ringPos[c] = 0;
                }
            }
        }
    }

    forEachPlane(planar, channels, channelOrder, [&](float* x, int c) {
        if (directForm) {
            processDirect(frame, x, c);
        } else if (partitionOrder > 0) {
            processPartitioned(frame, x, c);
        } else {
            processFft(frame, x, c);
        }
    });
}

template <int Order>
void ImpulseFIR<Order>::buildSegment(const OverlapFrame& frame, const float* x, int c) {
    const OverlapWindows& w = *frame.windows;
    const float* cross = w.crossfadeWindow();
    const float* tailFade = w.tailFadeWindow();
    const float* heavy = w.heavyOverlapWindow();
    const int f = frame.length;
    const int o = frame.overlap;
    const int hop = f - o;
    float* store = overlapStore[c];
    float* faded = fadedTail[c];

    if (!frame.wideOverlap) {
        for (int i = 0; i < o; ++i) {
            segment[i] = cross[i] * x[i] + cross[hop + i] * store[hop + i] - faded[hop + i];
        }
        for (int i = o; i < hop; ++i) {
            segment[i] = x[i];
        }
        for (int i = std::max(hop, o); i < f; ++i) {
            store[i] = x[i];
            segment[i] = faded[i] = x[i] * tailFade[i];
        }
    } else {
        // Each sample lies in several frames: the store accumulates the
        // crossfaded input, and each frame feeds only the change of its estimate.
        for (int i = 0; i < f; ++i) {
            float a = cross[i] * x[i];
            if (i < o) {
                a += store[hop + i];
            }
            store[i] = a;
            const float v = a * heavy[i];
            segment[i] = i < o ? v - faded[hop + i] : v;
            faded[i] = v;
        }
    }
}

template <int Order>
void ImpulseFIR<Order>::processFft(const OverlapFrame& frame, float* x, int c) {
    const float* out = frame.windows->outputWindow();
    const int f = frame.length;
    const int hop = f - frame.overlap;
    buildSegment(frame, x, c);

    const int size = transformSize;
    const platform::FftSpec* spec = platform::fftSpec(transformOrder);
    std::fill(segment + f, segment + size, 0.0f);
    platform::fftForwardInPlace(spec, segment, fftWork);
    segment[size + 1] = 0.0f;
    kernelSpectrum[size + 1] = 0.0f;
    for (int k = 0; k <= size / 2; ++k) {
        const float re = segment[2 * k];
        const float im = segment[2 * k + 1];
        const float kr = kernelSpectrum[2 * k];
        const float ki = kernelSpectrum[2 * k + 1];
        segment[2 * k] = re * kr - im * ki;
        segment[2 * k + 1] = re * ki + im * kr;
    }
    platform::fftInverseInPlace(spec, segment, fftWork);
    // The carry is rounded up to whole groups of 8 and may read a few floats
    // past the transform: those hold spectrum leftovers, not convolution output.
    std::fill(segment + size, segment + size + 8, 0.0f);

    const int s = lastCarryLength;
    float* held = carry[c];
    for (int j = 0; j < s; ++j) {
        segment[j] += held[j];
    }
    for (int j = 0; j < s; ++j) {
        held[j] = segment[hop + j];
    }
    for (int i = 0; i < f; ++i) {
        x[i] = out[i] * segment[i];
    }
}

template <int Order> void ImpulseFIR<Order>::choosePartitions(int taps, int f, int hop) {
    // Cost in floating-point operations per channel and call: a real
    // transform pair about 2.5 M log2 M, a spectrum product 4 M.
    const auto transformCost = [](int order) {
        return 2.5 * static_cast<double>(1 << order) * order;
    };
    const double single = transformCost(transformOrder) + 3.0 * transformSize;
    int bestOrder = 0, bestLength = 0, bestCount = 0, bestRing = 0;
    double best = 0.5 * single; // only where it halves the work at least
    for (int order = 7; hop > 0 && order <= transformOrder - 2; ++order) {
        const int m = 1 << order;
        // A partition's share lands within the frame's first hop and spans
        // B + F − 1 samples: 2F + B − 1 fit the transform. B ≥ F, so every
        // partition after the first reaches the frame's output a call later.
        const int length = m - 2 * f + 1;
        if (length < f) {
            continue;
        }
        const int count = (taps + length) / length;
        const int ring = count > 1 ? ((count - 1) * length - f) / hop + 2 : 1;
        if (count > kMaxPartitions ||
            static_cast<long>(count) * (m + 2) > static_cast<long>(kPartitionFloats) ||
            static_cast<long>(ring) * (m + 2) > static_cast<long>(kRingFloats)) {
            continue;
        }
        const double cost = transformCost(order) + 4.0 * count * m;
        if (cost < best) {
            best = cost;
            bestOrder = order;
            bestLength = length;
            bestCount = count;
            bestRing = ring;
        }
    }
    partitionOrder = bestOrder;
    partitionLength = bestLength;
    partitionCount = bestCount;
    ringLength = bestRing;
    for (int p = 0; p < bestCount; ++p) {
        // The latest call before the share of partition p (at delay p·B)
        // reaches a frame's output: the call d frames later, whose output
        // ends at (d − 1)·hop + F ≤ p·B.
        partitionDelay[p] = p == 0 ? 0 : (p * bestLength - f) / hop + 1;
    }
}

template <int Order> void ImpulseFIR<Order>::buildPartitionSpectra(int taps) {
    const int m = 1 << partitionOrder;
    const int slot = m + 2;
    const int stride = runFloats(m);
    const platform::FftSpec* spec = platform::fftSpec(partitionOrder);
    for (int p = 0; p < partitionCount; ++p) {
        // Transformed in the segment, where the packed layout put partition p.
        float* g = alignedAlike(segment, partitionSpectra + static_cast<long>(p) * slot);
        std::fill(g, g + slot, 0.0f);
        // Delay p·B lands at the frame's sample p·B − d·hop of the call
        // that adds it.
        const int first = p * partitionLength;
        const int at = first - partitionDelay[p] * partitionHop; // the hop it was chosen for
        const int end = std::min(first + partitionLength, taps + 1);
        for (int j = first; j < end; ++j) {
            g[at + j - first] = kernel[taps - j];
        }
        platform::fftForwardInPlace(spec, g, fftWork);
        g[m + 1] = 0.0f;
        toRuns(g, m / 2 + 1, partitionSpectra + static_cast<long>(p) * stride);
    }
}

template <int Order>
void ImpulseFIR<Order>::processPartitioned(const OverlapFrame& frame, float* x, int c) {
    const float* out = frame.windows->outputWindow();
    const int f = frame.length;
    const int hop = f - frame.overlap;
    const int m = 1 << partitionOrder;
    const int slot = m + 2;
    const platform::FftSpec* spec = platform::fftSpec(partitionOrder);
    const int stride = runFloats(m);
    const int bins = m / 2 + 1;
    float* ring = frameSpectra[c];
    const int pos = ringPos[c];
    const auto frameOf = [&](int p) {
        int at = pos - partitionDelay[p];
        if (at < 0) {
            at += ringLength;
        }
        return ring + static_cast<long>(at) * stride;
    };
    // The sum below asks for the spectra two partitions ahead of the one it
    // takes; those of the first two, and the ring slot this frame's
    // spectrum goes to, are asked for here, while the segment and the
    // transform are made.
    for (int k = 0; k < stride; k += 16) {
        lanes::prefetch(ring + static_cast<long>(pos) * stride + k);
        lanes::prefetch(partitionSpectra + k);
        if (partitionCount > 1) {
            lanes::prefetch(frameOf(1) + k);
            lanes::prefetch(partitionSpectra + stride + k);
        }
    }
    buildSegment(frame, x, c);

    // This frame's spectrum into the ring, transformed in the segment where
    // the packed layout put the ring's slot.
    float* s = alignedAlike(segment, ring + static_cast<long>(pos) * slot);
    std::memmove(s, segment, sizeof(float) * f);
    std::fill(s + f, s + m, 0.0f);
    platform::fftForwardInPlace(spec, s, fftWork);
    s[m + 1] = 0.0f;
    toRuns(s, bins, ring + static_cast<long>(pos) * stride);

    // Every partition's product with the frame its delay reaches.
    float* sum = productSum;
    std::fill(sum, sum + stride, 0.0f);
    // The spectra two partitions on are asked for meanwhile: in a chain most
    // of them have left the caches since the last call.
    constexpr int kAhead = 2;
    for (int p = 0; p < partitionCount; ++p) {
        const float* a = frameOf(p);
        const float* g = partitionSpectra + static_cast<long>(p) * stride;
        const int ahead = std::min(p + kAhead, partitionCount - 1);
        acrossWidths(stride / 2, wide::multiplyAddRunsLanes<Lanes8>,
                     base::multiplyAddRunsLanes<Lanes4>, base::multiplyAddRunsLanes<Lanes1>, a,
                     g, sum, frameOf(ahead), partitionSpectra + static_cast<long>(ahead) * stride);
    }
    float* y = segment;
    fromRuns(sum, bins, y);
    platform::fftInverseInPlace(spec, y, fftWork);
    ringPos[c] = pos + 1 == ringLength ? 0 : pos + 1;

    // Added to what earlier calls left for these samples; the output is the
    // frame's first F, the rest moves on by one hop.
    float* held = carry[c];
    for (int j = 0; j < m; ++j) {
        held[j] += y[j];
    }
    for (int i = 0; i < f; ++i) {
        x[i] = out[i] * held[i];
    }
    std::memmove(held, held + hop, sizeof(float) * (m - hop));
    std::fill(held + m - hop, held + m, 0.0f);
}

template <int Order> float ImpulseFIR<Order>::push(int c, float v) {
    const int taps = headTaps + tailTaps;
    float* h = history[c];
    int pos = historyPos[c];
    h[pos] = v;
    // Sum kernel[k]·h[pos − L + k] in two runs so the ring index needs no modulo.
    int start = pos - taps;
    float y = 0.0f;
    int k = 0;
    if (start < 0) {
        const int first = -start; // taps that read the ring's end
        const float* hh = h + kMaxTaps + start;
        for (; k < first; ++k) {
            y += kernel[k] * hh[k];
        }
        start = 0;
    }
    const float* hh = h + start - k;
    for (; k <= taps; ++k) {
        y += kernel[k] * hh[k];
    }
    historyPos[c] = pos + 1 == kMaxTaps ? 0 : pos + 1;
    return y;
}

template <int Order>
void ImpulseFIR<Order>::processDirect(const OverlapFrame& frame, float* x, int c) {
    const OverlapWindows& w = *frame.windows;
    const float* out = w.outputWindow();
    const float* cross = w.crossfadeWindow();
    const float* tailFade = w.tailFadeWindow();
    const int f = frame.length;
    const int o = frame.overlap;
    const int hop = f - o;
    float* store = overlapStore[c];

    for (int i = 0; i < o; ++i) {
        const float raw = x[i];
        x[i] = push(c, cross[i] * raw + cross[hop + i] * store[hop + i]) * out[i];
        if (i >= hop) {
            store[i] = raw; // overlaps above half the frame: the head reaches the tail
        }
    }
    for (int i = o; i < hop; ++i) {
        x[i] = push(c, x[i]);
    }
    // The tail is filtered provisionally; its history is thrown away afterwards.
    std::memcpy(historySaved[c], history[c], sizeof history[c]);
    historyPosSaved[c] = historyPos[c];
    for (int i = std::max(hop, o); i < f; ++i) {
        store[i] = x[i];
        x[i] = push(c, x[i] * tailFade[i]) * out[i];
    }
    std::memcpy(history[c], historySaved[c], sizeof history[c]);
    historyPos[c] = historyPosSaved[c];
}

template class ImpulseFIR<14>;
template class ImpulseFIR<16>;
