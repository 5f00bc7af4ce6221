/*
 * Interpolates stereo frames at a fractional read position with a windowed sinc, so that the
 * output rate can differ slightly from the input rate. configure sets the ratio, the filter width
 * and the window, and restarts both positions. After that push fills the ring and pull weighs the
 * frames around the read position. The sinc values are built once and shared, while the window
 * belongs to each resampler.
 */
#include "audio_io/DriftResampler.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

struct SincTable {
    std::unique_ptr<float[]> values;
    SincTable() : values(new float[DriftResampler::kSincEntries + 1]) {
        // pi / 256: the table holds sinc at 1/256 of a frame over +-1,032 frames.
        const float step = 0.012271847f;
        for (int n = 0; n < DriftResampler::kSincEntries; ++n) {
            const int x = n - DriftResampler::kSincCentre;
            if (x == 0) {
                values[n] = 1.0f;
            } else {
                const float a = static_cast<float>(x) * step;
                values[n] = std::sin(a) / a;
            }
        }
        // One guard entry so that the interpolation at the last index stays inside.
        values[DriftResampler::kSincEntries] = 0.0f;
    }
};

} // namespace

const float* DriftResampler::sincTable() {
    static const SincTable table;
    return table.values.get();
}

DriftResampler::DriftResampler() : sinc_(sincTable()) {
    std::memset(inputRing, 0, sizeof(inputRing));
    std::memset(window, 0, sizeof(window));
}

// Going from 48,000 to 44,100 gives r = 0.91875, an input step of about 1.088 and, for 16 taps, a
// half-length of 17. Without design the old window stays, which fits only an unchanged
// half-length.
void DriftResampler::configure(int taps, bool design, float inputRate, float outputRate) {
    cutoffScale = 1.0f;
    inputStep = 1.0f;
    if (inputRate > 0.0f && outputRate > 0.0f) {
        const float r = outputRate / inputRate;
        cutoffScale = std::fmin(1.0f, r);
        inputStep = std::fmax(0.001f, 1.0f / r);
    }
    int h = static_cast<int>(static_cast<float>(taps) / cutoffScale + 0.5f);
    if (h > kMaxHalfLength) {
        h = kMaxHalfLength;
    }
    if (h < 0) {
        h = 0;
    }
    halfLength = h;
    writePos = 0;
    readPos = 0.0;
    if (design) {
        // Dividing by h + 1 rather than h keeps the outermost entries just above zero; the centre
        // entry is 1.
        const float inv = 1.0f / static_cast<float>(h + 1);
        const float pi = 3.14159265358979f;
        for (int k = -h; k <= h; ++k) {
            const float ak = static_cast<float>(k < 0 ? -k : k);
            window[h + k] = 0.5f - 0.5f * std::cos(pi - ak * pi * inv);
        }
    }
}

// The caller must have pushed halfLength frames beyond the read position, as the window reaches
// that far ahead.
void DriftResampler::pull(float& left, float& right) {
    const int h = halfLength;
    const int i = static_cast<int>(readPos);
    const float f = static_cast<float>(readPos - i);
    const float s = cutoffScale;
    float a = (static_cast<float>(-h) - f) * s;
    float sumL = 0.0f;
    float sumR = 0.0f;
    float sumW = 0.0f;
    for (int k = -h; k <= h; ++k, a += s) {
        const float t = a * 256.0f + static_cast<float>(kSincCentre);
        const int m = static_cast<int>(t);
        const float g = t - static_cast<float>(m);
        const float sigma = (1.0f - g) * sinc_[m] + g * sinc_[m + 1];
        const float w = sigma * window[h + k];
        const float* frame = inputRing[(i + k) & (kRingFrames - 1)];
        sumW += w;
        sumL += w * frame[0];
        sumR += w * frame[1];
    }
    // Dividing by the sum of the weights keeps a constant signal at its level whatever the
    // fraction or cut-off.
    if (sumW != 0.0f) {
        left = sumL / sumW;
        right = sumR / sumW;
    } else {
        left = 0.0f;
        right = 0.0f;
    }
    readPos += inputStep;
    if (readPos >= kRingFrames) {
        readPos -= kRingFrames;
    }
}
