#pragma once
// Sample-by-sample band filter over 8,192-point transforms.

#include "dsp/Audio.h"

#include <cstdint>

/// Streaming brick-wall band filter: frames of 4,096 samples, transforms of
/// 8,192 points with square-root Hann analysis and synthesis windows at 50 %
/// overlap; bins outside [lowerHz, upperHz] (each rounded to the nearest bin)
/// are zeroed. Every call takes one sample and returns the sample entered
/// 8,192 calls earlier, filtered. The owner writes the corners and
/// `streamRate` before use; used by one thread; process() never allocates.
class LowpassStream : public Audio {
public:
    static constexpr int kOrder = 13;
    static constexpr int kSize = 1 << kOrder;   ///< N
    static constexpr int kFrame = kSize / 2;    ///< L
    static constexpr int kDelay = kSize;        ///< samples from input to output

    /// Binds the FFT area and work buffer (only the work buffer is used),
    /// builds the window and clears every frame.
    LowpassStream(float* data, float* work);

    /// One sample in, one filtered sample out (kDelay samples later).
    float process(float x);

    float upperHz = 0.0f;            ///< upper corner, Hz
    float lowerHz = 0.0f;            ///< lower corner, Hz (0: low-pass)
    float streamRate = -1.0f;        ///< sample rate, Hz (−1: not set)
    std::int32_t transformOrder = kOrder;
    std::int32_t transformSize = kSize;
    std::int32_t framePosition = 0;  ///< position in the input frame being filled
    std::int32_t activeInput = 0;    ///< input frame being filled (0 or 1)
    std::int32_t frameLength = kFrame;
    float inputFrames[2][kFrame];    ///< the last two input frames
    float outputFrame[kFrame];       ///< the output frame being played out
    /// Transform buffers, one per parity: each keeps its filtered frame until
    /// it is reused two frames later, so no copy is needed for the overlap-add.
    alignas(64) float workFrames[2][kSize + 64];
    float window[kSize];             ///< sin(π(k + 0.5)/N): w[i]² + w[i + L]² = 1

private:
    void filterFrame();
};
