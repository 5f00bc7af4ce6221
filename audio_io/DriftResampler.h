#pragma once
// Two-channel windowed-sinc resampler at a fractional read position, the one a
// drift controller steers.
//
// It keeps the state and the arithmetic of the signal-processing foundation's
// two-channel resampler (ring of 32,768 frames, write index, fractional read
// position, half-length, cut-off scale, input step, raised-cosine window over a
// sinc table sampled 256 times per frame), so that the route code can move to
// that class unchanged once it exists. The sinc part of the table is the same
// for every resampler and is shared; each resampler keeps its own window.
//
// One thread uses a resampler at a time (the sound-card processing thread for an
// input cursor, a collect thread for an output cursor). push, pull and
// framesBuffered never allocate.

#include <cstdint>

class DriftResampler {
public:
    /// Frames in the input ring (a power of two: positions wrap by masking).
    static constexpr int kRingFrames = 32768;
    /// Largest half-length: the window has 1,024 entries.
    static constexpr int kMaxHalfLength = 511;
    /// Offset of sinc(0) in the shared sinc table (1,032 frames at 256 steps).
    static constexpr int kSincCentre = 264192;
    static constexpr int kSincEntries = 528384;

    DriftResampler();

    /// Sets cut-off scale and input step from the two rates (1 and 1 unless both
    /// are positive), the half-length from `taps` widened by the cut-off scale
    /// (at most 511), restarts both positions (the ring keeps its contents) and,
    /// with `design`, computes the window. Not for the audio threads the first
    /// time (it may build the shared sinc table).
    void configure(int taps, bool design, float inputRate, float outputRate);

    /// Appends one frame at the write index.
    void push(float left, float right) {
        inputRing[writePos][0] = left;
        inputRing[writePos][1] = right;
        writePos = (writePos + 1) & (kRingFrames - 1);
    }
    /// Frames between the read position and the write index.
    int available() const {
        return (writePos - static_cast<int>(readPos)) & (kRingFrames - 1);
    }
    /// Interpolates one frame at the read position and advances it by the input step.
    void pull(float& left, float& right);

    /// The shared sinc table (built on first use; thread-safe).
    static const float* sincTable();

    float inputRing[kRingFrames][2];
    std::int32_t halfLength = 0;
    float cutoffScale = 1.0f;
    float inputStep = 1.0f;
    std::int32_t writePos = 0;
    double readPos = 0.0;
    /// Window entries 0 .. 2 x halfLength.
    float window[1024];

private:
    const float* sinc_;
};
