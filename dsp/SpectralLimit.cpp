/*
 * Holds a signal's spectrum at or below a multiple of a reference's, bin by bin. The signal and
 * the reference are cut into the same windowed frames, compared, and only the signal is
 * transformed back and overlap-added.
 */
#include "dsp/SpectralLimit.h"

#include "dsp/FrameHelpers.h"
#include "platform/Fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void limitSpectrumToReference(int bins, float* spectrum, const float* reference, float factor) {
    for (int k = 0; k < bins; ++k) {
        float* b = spectrum + 2 * k;
        const float* r = reference + 2 * k;
        const float m = std::sqrt(b[0] * b[0] + b[1] * b[1]);
        const float mr = std::sqrt(r[0] * r[0] + r[1] * r[1]);
        // Only attenuates and keeps the phase: m = 4, mr = 1 and factor 2 give g = 0.5. The small
        // offsets avoid 0 / 0 in silent bins.
        const float g = std::min((mr + 1e-8f) * factor / (m + 1e-8f), 1.0f);
        b[0] *= g;
        b[1] *= g;
    }
}

void spectralLimitToReference(float* work, int length, const float* signal, const float* reference,
                              float* result, const float* window, float factor) {
    constexpr int kFrame = 256;
    constexpr int kHop = 128;
    if (length < kFrame) {
        std::memmove(result, signal, sizeof(float) * static_cast<unsigned>(std::max(length, 0)));
        return;
    }
    const platform::FftSpec* spec = platform::fftSpec(8);
    float* s = work;
    float* r = work + 260;
    // A length of 256 plus a multiple of 128 makes the last frame end exactly at length, with tail
    // false.
    for (int p = 0; p + kFrame <= length; p += kHop) {
        const bool head = p >= 1;
        const bool tail = p < length - kFrame;
        copyWithEdgeWindows(s, signal + p, kFrame, kHop, head, tail, window);
        copyWithEdgeWindows(r, reference + p, kFrame, kHop, head, tail, window);
        platform::fftForwardInPlace(spec, s, nullptr);
        platform::fftForwardInPlace(spec, r, nullptr);
        limitSpectrumToReference(kFrame / 2 + 1, s, r, factor);
        platform::fftInverseInPlace(spec, s, nullptr);
        overlapAddWithEdgeWindows(s, result + p, kFrame, kHop, head, tail, window);
    }
}
