#include "dsp/LowpassStream.h"

#include "dsp/FftBuffers.h"
#include "platform/Fft.h"

#include <cmath>
#include <cstring>

LowpassStream::LowpassStream(float* data, float* work) {
    FftBuffers buffers;
    buffers.data = data;
    buffers.work = work;
    bindFftBuffers(buffers);
    for (int k = 0; k < kSize; ++k) {
        window[k] = static_cast<float>(
            std::sqrt(0.5 - 0.5 * std::cos(2.0 * M_PI * (k + 0.5) / static_cast<double>(kSize))));
    }
    std::memset(inputFrames, 0, sizeof(inputFrames));
    std::memset(outputFrame, 0, sizeof(outputFrame));
    std::memset(workFrames, 0, sizeof(workFrames));
}

float LowpassStream::process(float x) {
    const float out = outputFrame[framePosition];
    inputFrames[activeInput][framePosition] = x;
    if (++framePosition < kFrame) {
        return out;
    }
    framePosition = 0;
    activeInput = 1 - activeInput;
    filterFrame();
    return out;
}

// Input frame a holds the older frame and 1 − a the one just completed; the
// output frame overlap-adds this transform's first half with the previous
// transform's second half, which its own buffer still holds.
void LowpassStream::filterFrame() {
    const int a = activeInput;
    float* w = workFrames[a];
    const float* previous = workFrames[1 - a];
    for (int i = 0; i < kFrame; ++i) {
        w[i] = window[i] * inputFrames[a][i];
        w[kFrame + i] = window[kFrame + i] * inputFrames[1 - a][i];
    }
    const platform::FftSpec* spec = platform::fftSpec(kOrder);
    if (spec) {
        platform::fftForwardInPlace(spec, w, fftWork);
        // Corners fall on the nearest bin. While the rate is not set (or not
        // positive) both corners fall on bin 0: only the average passes.
        const double binsPerHz = streamRate > 0.0f ? kSize / static_cast<double>(streamRate) : 0.0;
        const int kHi = static_cast<int>(upperHz * binsPerHz + 0.5);
        if (2 * kHi + 2 <= kSize) {
            const int from = kHi < 0 ? 0 : 2 * kHi + 2;
            std::memset(w + from, 0, sizeof(float) * static_cast<std::size_t>(kSize + 1 - from));
        }
        int kLo = static_cast<int>(lowerHz * binsPerHz + 0.5);
        if (kLo > 0) {
            const int floats = 2 * kLo < kSize + 2 ? 2 * kLo : kSize + 2;
            std::memset(w, 0, sizeof(float) * static_cast<std::size_t>(floats));
        }
        platform::fftInverseInPlace(spec, w, fftWork);
    }
    for (int i = 0; i < kFrame; ++i) {
        outputFrame[i] = window[i] * w[i] + window[kFrame + i] * previous[kFrame + i];
    }
}
