#include "dsp/ImpulseFIR.h"

#include "dsp/Assertion.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template <std::size_t N> void zero(float (&a)[N]) {
    std::memset(a, 0, sizeof a);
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
        if (transformSize != lastTransformSize || kernelKey != lastKernelKey || kernelChanged) {
            lastTransformSize = transformSize;
            lastKernelKey = kernelKey;
            kernelChanged = 0;
            // Entry j of the spectrum's source is the response at delay j.
            for (int j = 0; j <= taps; ++j) {
                kernelSpectrum[j] = kernel[taps - j];
            }
            std::fill(kernelSpectrum + taps + 1, kernelSpectrum + transformSize, 0.0f);
            platform::fftForwardInPlace(spec, kernelSpectrum, fftWork);
        }
        const int hop = f - o;
        int carryLength = std::min(taps + o, transformSize - hop);
        carryLength = (carryLength + 7) & ~7;
        if (carryLength != lastCarryLength) {
            lastCarryLength = carryLength;
            for (int c = 0; c < channels; ++c) {
                std::fill(overlapStore[c], overlapStore[c] + f, 0.0f);
                std::fill(fadedTail[c], fadedTail[c] + f, 0.0f);
                std::fill(carry[c], carry[c] + carryLength, 0.0f);
            }
        }
    }

    forEachPlane(planar, channels, channelOrder, [&](float* x, int c) {
        if (directForm) {
            processDirect(frame, x, c);
        } else {
            processFft(frame, x, c);
        }
    });
}

template <int Order>
void ImpulseFIR<Order>::processFft(const OverlapFrame& frame, float* x, int c) {
    const OverlapWindows& w = *frame.windows;
    const float* out = w.outputWindow();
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
