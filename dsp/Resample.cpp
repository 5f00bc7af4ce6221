/*
 * Interpolates a ring of input frames at a fractional read position with a windowed sinc.
 * Configuring derives the step, the cut-off and the filter width from the two rates and can fill
 * the owner's table; each pull then sums the frames around the read position and moves it on. A
 * table shared between resamplers must have been designed for the half-length they all use.
 */
#include "dsp/Resample.h"

#include "platform/AlignedAlloc.h"

#include <cmath>

template <int Channels>
Resample<Channels>::Resample() {
    // The first pulls reach behind position 0, into slots that no push has written yet; those must
    // read as silence.
    for (Frame& f : inputRing) {
        f.fill(0.0f);
    }
}

template <int Channels>
float* Resample<Channels>::allocateTable() {
    return static_cast<float*>(platform::alignedAlloc(sizeof(float) * kTableFloats));
}

template <int Channels>
void Resample<Channels>::freeTable(float* table) {
    platform::alignedFree(table);
}

template <int Channels>
void Resample<Channels>::configure(int requestedHalfLength, bool design, float inputRate,
                                   float outputRate) {
    cutoffScale = 1.0f;
    inputStep = 1.0f;
    if (inputRate > 0.0f && outputRate > 0.0f) {
        const float ratio = outputRate / inputRate;
        // From 96 kHz to 48 kHz the ratio is 0.5: the cut-off scale becomes 0.5, the step 2 input
        // frames, and a requested half-length of 4 becomes 8.
        cutoffScale = std::fmin(1.0f, ratio);
        inputStep = std::fmax(0.001f, 1.0f / ratio);
    }
    // A lower output rate widens the filter in proportion, so that the sinc
    // scaled by cutoffScale still spans the same number of zero crossings.
    int h = static_cast<int>(static_cast<float>(requestedHalfLength) / cutoffScale + 0.5f);
    // The window takes 2h + 1 entries, so 511 gives 1,023, just within the 1,024 floats in front
    // of the sinc.
    if (h >= kMaxHalfLength + 1) {
        h = kMaxHalfLength;
    }
    halfLength = h < 0 ? 0 : h;
    writePos = 0;
    readPos = 0.0;
    if (!design || !filterTable) {
        return;
    }
    constexpr float kPi = 3.1415927f;
    const float reciprocal = 1.0f / static_cast<float>(halfLength + 1);
    for (int k = -halfLength; k <= halfLength; ++k) {
        const float distance = static_cast<float>(k < 0 ? -k : k);
        filterTable[halfLength + k] = 0.5f - 0.5f * std::cos(kPi - distance * kPi * reciprocal);
    }
    float* sinc = filterTable + kWindowFloats;
    for (int n = 0; n < kSincFloats; ++n) {
        const int x = n - kSincCentre;
        const float arg = static_cast<float>(x) * 0.012271847f; // pi / 256
        sinc[n] = x == 0 ? 1.0f : std::sin(arg) / arg;
    }
}

template <int Channels>
typename Resample<Channels>::Frame Resample<Channels>::pull() {
    Frame out{};
    if (!filterTable) {
        // Without a table the output is silence, but the position still advances, so a loop on
        // canPull() comes to an end.
        readPos += inputStep;
        if (readPos >= kRingFrames) {
            readPos -= kRingFrames;
        }
        return out;
    }
    const int h = halfLength;
    const int i = static_cast<int>(readPos);
    const float f = static_cast<float>(readPos - i);
    const float s = cutoffScale;
    const float* window = filterTable;
    const float* sinc = filterTable + kWindowFloats;
    double sums[Channels] = {};
    double weightSum = 0.0;
    float a = (static_cast<float>(-h) - f) * s;
    for (int k = -h; k <= h; ++k, a += s) {
        const double t = static_cast<double>(a) * 256.0 + kSincCentre;
        const int m = static_cast<int>(t);
        const float g = static_cast<float>(t - m);
        const float sigma = (1.0f - g) * sinc[m] + g * sinc[m + 1];
        const float weight = sigma * window[h + k];
        weightSum += weight;
        // The mask also wraps negative indices: position 0 with k = -4 reads slot 32,764.
        const Frame& in = inputRing[(i + k) & kRingMask];
        for (int c = 0; c < Channels; ++c) {
            sums[c] += static_cast<double>(weight) * in[c];
        }
    }
    // The weights are normalised so that a constant passes with gain 1.
    for (int c = 0; c < Channels; ++c) {
        out[c] = weightSum != 0.0 ? static_cast<float>(sums[c] / weightSum) : 0.0f;
    }
    readPos += inputStep;
    if (readPos >= kRingFrames) {
        readPos -= kRingFrames;
    }
    return out;
}

// The header declares this instantiation extern, so the member definitions are emitted here;
// another channel count needs its own line.
template class Resample<2>;
