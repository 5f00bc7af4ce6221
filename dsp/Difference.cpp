/*
 * Carries one block across a chain stage in a borrowed pool buffer, with a non-null heldCopy as
 * the only link between capture and output, so frameCount and channels must stay unchanged between
 * the two calls.
 */
#include "dsp/Difference.h"

#include "dsp/ScratchPool.h"

#include <algorithm>
#include <cstring>

namespace {

// A scratch buffer holds two planes; the plane length bounds the frame count.
int heldPlanes(int channels) {
    return std::clamp(channels, 0, 2);
}
// A negative count becomes 0 here; cast to size_t unclamped, it would give memcpy a huge length.
int heldFrames(int frames) {
    return std::clamp(frames, 0, Audio::kPlaneFloats);
}

} // namespace

Difference::~Difference() {
    if (heldCopy) {
        release_ss(scratchPool, heldCopy);
        heldCopy = nullptr;
    }
}

void Difference::captureInput(const float* planar, bool stageFlag) {
    // A copy still held is kept, because claiming again would overwrite the only pointer to its
    // buffer.
    if (!stageFlag || !enabled || heldCopy) {
        return;
    }
    heldCopy = claim_ss(scratchPool);
    if (!heldCopy) {
        return;
    }
    const int frames = heldFrames(frameCount);
    for (int c = 0; c < heldPlanes(channels); ++c) {
        std::memcpy(heldCopy + c * kPlaneFloats, planar + c * kPlaneFloats,
                    sizeof(float) * static_cast<std::size_t>(frames));
    }
}

void Difference::outputDifference(float* planar, float gain) {
    if (!heldCopy) {
        return;
    }
    const int frames = heldFrames(frameCount);
    for (int c = 0; c < heldPlanes(channels); ++c) {
        const float* copy = heldCopy + c * kPlaneFloats;
        float* out = planar + c * kPlaneFloats;
        for (int i = 0; i < frames; ++i) {
            // With copy 0.5, gain 2 and processed 0.8 the result is 0.2.
            out[i] = copy[i] * gain - out[i];
        }
    }
    release_ss(scratchPool, heldCopy);
    // Null lets the next capture claim again and keeps the destructor from releasing twice.
    heldCopy = nullptr;
}
