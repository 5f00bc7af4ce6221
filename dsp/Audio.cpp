#include "dsp/Audio.h"

#include "dsp/FftBuffers.h"
#include "dsp/FrameHelpers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/VectorPaths.h"
#include "platform/Fft.h"

#include <cstring>

namespace {

constexpr int kMaxFftOrder = 16;

void clearFloats(float* p, int count) {
    if (p && count > 0) {
        std::memset(p, 0, sizeof(float) * static_cast<std::size_t>(count));
    }
}

} // namespace

// The defaults describe order 13 (N = 8,192) with H = 1,024: a window of
// 2·(N − H) = 14,336 floats, a ring two floats longer, read from its last
// position until the first window has been processed.
Audio::Audio()
    : streamLatency(14272), sampleRate(0.0f), oversamplingShift(0), primingOffset(12288),
      accumulationLength(14336), fillPosition(0), pendingDc{0.0f, 0.0f}, buffersCleared(0),
      fadeOption(0), shortHopCount(0), shortHopMargin(0), fftOrder(13), fftWork(nullptr),
      fftChannel{nullptr, nullptr}, fftStereo(nullptr), fftSize(8192), overlap(1024),
      fftMask(8191), halfSize(4096), halfMask(4095), ringLength(14338), primed(0),
      crossfadeLength(0), frameRingPos(0), accumulation(nullptr), outputRing(nullptr),
      spectrumArea(nullptr), crossfadeRamp(nullptr), frameRing(nullptr), crossfadeSaved(nullptr),
      ringWrite(0), ringRead(14337), readStep(0) {}

Audio::~Audio() = default;

void Audio::reset() {
    primed = 0;
    shortHopCount = 0;
    shortHopMargin = 0;
    frameRingPos = 0;
}

void Audio::noOp() {}

void Audio::writeRing(float value) {
    outputRing[ringWrite] = value;
    if (++ringWrite >= ringLength) {
        ringWrite = 0;
    }
}

float Audio::readRing() {
    const float out = outputRing[ringRead];
    ringRead += readStep;
    if (ringRead >= ringLength) {
        ringRead = 0;
    }
    return out;
}

void Audio::onAnalysisWindowFull() {
    if (accumulationLength < 1) {
        return;
    }
    for (int i = 0; i + 1 < accumulationLength; i += 2) {
        writeRing(accumulation[i]);
        writeRing(accumulation[i + 1]);
    }
}

void Audio::bindFftBuffers(const FftBuffers& buffers) {
    if (buffers.data) {
        fftStereo = buffers.data;
        fftChannel[0] = buffers.data + FftBuffers::kStereoFloats;
        fftChannel[1] = buffers.data + FftBuffers::kStereoFloats + FftBuffers::kChannelFloats;
    } else {
        fftStereo = nullptr;
        fftChannel[0] = nullptr;
        fftChannel[1] = nullptr;
    }
    fftWork = buffers.work;
}

// An order outside 1..16 (a frame record not yet configured) leaves the
// geometry as it was: no transform exists for it and the sizes would be
// meaningless.
void Audio::setFrameGeometry(const OverlapFrame& frame) {
    sampleRate = frame.sampleRate;
    setFftGeometry(frame.order);
}

void Audio::setFftGeometry(int order) {
    if (order < 1 || order > kMaxFftOrder) {
        return;
    }
    fftOrder = order;
    fftSize = 1 << fftOrder;
    fftMask = fftSize - 1;
    halfSize = fftSize / 2;
    halfMask = halfSize - 1;
}

// The first full window is processed as silence: whatever the derived class
// left in its buffers before the stream started must not reach the output.
void Audio::clearStreamingBuffers() {
    buffersCleared = 1;
    clearFloats(accumulation, 2 * fftSize);
    clearFloats(outputRing, 2 * fftSize);
    clearFloats(spectrumArea, 4 * fftSize);
}

float Audio::streamSample(float x) {
    accumulation[fillPosition] = x;
    ++fillPosition;
    if (fillPosition >= accumulationLength) {
        if (!buffersCleared) {
            clearStreamingBuffers();
        }
        onAnalysisWindowFull();
        fillPosition = 0;
        readStep = 1;
    }
    return readRing();
}

// The streaming buffers are cleared once, before the first float of the
// stream, as streamSample does at its first window. Clearing later, at the
// first callback, would wipe the window of real input just collected and the
// primed audio still in the ring: a window of silence right after the audio
// that priming exists to pass on.
float Audio::streamSamplePriming(float x) {
    if (primed) {
        const float out = streamSample(x);
        primed = 1;
        return out;
    }
    if (!buffersCleared) {
        clearStreamingBuffers();
    }
    const int before = fillPosition;
    accumulation[fillPosition] = x;
    ++fillPosition;
    int source = before + primingOffset;
    if (source >= accumulationLength) {
        source -= accumulationLength;
    }
    writeRing(accumulation[source]);
    if (fillPosition >= accumulationLength) {
        fillPosition = 0;
        primed = 1;
        readStep = 1;
    }
    return readRing();
}

// A block whose FFT area is not bound (null data) or whose order has no
// transform does nothing here; the buffers it was given stay as they were.
void Audio::fftForwardStereo(float* spectrum, int order, const float* samples) {
    const platform::FftSpec* spec = platform::fftSpec(order);
    if (!spec || !fftChannel[0]) {
        return;
    }
    const int n = 1 << order;
    splitSamples(samples, fftChannel[0], fftChannel[1], n);
    platform::fftForwardInPlace(spec, fftChannel[0], fftWork);
    platform::fftForwardInPlace(spec, fftChannel[1], fftWork);
    if (vectorPaths()) {
        interleaveSpectraSse2(fftChannel[0], fftChannel[1], spectrum, n);
    } else {
        interleaveSpectra(fftChannel[0], fftChannel[1], spectrum, n);
    }
}

void Audio::fftInverseStereo(const float* spectrum, int order, float* samples) {
    if (!channelTransformsReady(order)) {
        return;
    }
    const int n = 1 << order;
    if (vectorPaths()) {
        deinterleaveSpectraSse2(spectrum, fftChannel[0], fftChannel[1], n);
    } else {
        deinterleaveSpectra(spectrum, fftChannel[0], fftChannel[1], n);
    }
    fftInverseChannels(order, samples);
}

bool Audio::channelTransformsReady(int order) const {
    return fftChannel[0] && platform::fftSpec(order);
}

void Audio::fftInverseChannels(int order, float* samples) {
    const platform::FftSpec* spec = platform::fftSpec(order);
    if (!spec || !fftChannel[0]) {
        return;
    }
    platform::fftInverseInPlace(spec, fftChannel[0], fftWork);
    platform::fftInverseInPlace(spec, fftChannel[1], fftWork);
    mergeSamples(fftChannel[0], fftChannel[1], samples, 1 << order);
}

// Positions below are full-rate frame positions p = 0 .. N − 1; with a shift
// s the transformed frame holds N / 2^s frames and position p reads frame
// p >> s. The synthesised frame is 2^s times too loud for the full-rate ring
// (the inverse divided by N / 2^s, not N), hence the output gain 2^-s.
void Audio::inverseFftOverlapAdd(const float* spectrum, float* tail, int shift) {
    if (!fftStereo || shift < 0 || fftOrder - shift < 1) {
        return;
    }
    const int n = fftSize;
    const int h = overlap;
    const float g = 1.0f / static_cast<float>(1 << shift);
    fftInverseStereo(spectrum, fftOrder - shift, fftStereo);
    float* frame = fftStereo;
    auto at = [frame, shift](int p) { return frame + 2 * (p >> shift); };

    if (shortHopCount > 0) {
        const int c = crossfadeLength;
        const int margin = shortHopMargin;
        if (c <= 0) {
            return;
        }
        const float step = 1.0f / static_cast<float>(c);
        float w = 0.0f;
        for (int k = 0; k < c; ++k) {
            const float* incoming = at(n - margin - 2 * c + k);
            const float* kept = at(n - c - margin + k);
            float* saved = crossfadeSaved + 2 * k;
            const float left = saved[0] * (1.0f - w) + incoming[0] * w;
            const float right = saved[1] * (1.0f - w) + incoming[1] * w;
            saved[0] = kept[0];
            saved[1] = kept[1];
            writeRing(left * g);
            writeRing(right * g);
            w += step;
        }
        return;
    }

    // Edge taper: the first and last T frames ramp linearly so that the
    // frame's circular wrap-around does not click at the overlap.
    const int taper = fadeOption ? static_cast<int>(h * 0.25) : static_cast<int>(h * 0.085);
    const int stride = 1 << shift;
    for (int j = 0; j < taper; j += stride) {
        const float a = static_cast<float>(j + 1) / static_cast<float>(taper);
        float* head = at(j);
        float* end = at(n - 1 - j);
        head[0] *= a;
        head[1] *= a;
        end[0] *= a;
        end[1] *= a;
    }

    // DC restoration: the removed offset fades in over the head, is whole in
    // the middle and fades out over the tail, so adjacent frames sum to a
    // continuous offset. With a shift each transformed frame takes the ramp
    // value at its first full-rate position.
    if (pendingDc[0] != 0.0f || pendingDc[1] != 0.0f) {
        if (crossfadeRamp) {
            const int frames = n >> shift;
            for (int q = 0; q < frames; ++q) {
                const int p = q << shift;
                float weight = 0.0f;
                if (p < h) {
                    weight += crossfadeRamp[p];
                }
                if (p >= n - h) {
                    weight += 1.0f - crossfadeRamp[p - (n - h)];
                }
                if (p >= h && p < n - h) {
                    weight = 1.0f;
                }
                frame[2 * q] += pendingDc[0] * weight;
                frame[2 * q + 1] += pendingDc[1] * weight;
            }
        }
        pendingDc[0] = 0.0f;
        pendingDc[1] = 0.0f;
    }

    for (int i = 0; i < h; ++i) {
        const float* f = at(i);
        writeRing((f[0] + tail[2 * i]) * g);
        writeRing((f[1] + tail[2 * i + 1]) * g);
    }
    for (int i = h; i < n - h; ++i) {
        const float* f = at(i);
        writeRing(f[0] * g);
        writeRing(f[1] * g);
    }
    for (int i = 0; i < h; ++i) {
        const float* f = at(n - h + i);
        tail[2 * i] = f[0];
        tail[2 * i + 1] = f[1];
    }
}
