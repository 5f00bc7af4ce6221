#pragma once
// Windowed-sinc sample-rate converter for two-channel frames.

#include "dsp/AlignedNew.h"

#include <array>
#include <cstdint>

/// Converts a stream of frames from one rate to another by windowed-sinc
/// interpolation at a fractional read position. The owner pushes input
/// frames and pulls output frames while available() > halfLength. Used by one
/// thread at a time; push and pull never allocate.
///
/// The interpolation table (kTableFloats floats: kWindowFloats window values,
/// then the sinc at 1/256-sample steps over ±1,032 samples) belongs to the
/// owner, who may share one table between resamplers of the same half-length.
template <int Channels>
class Resample : public AlignedNew<Resample<Channels>> {
public:
    using Frame = std::array<float, Channels>;

    static constexpr int kRingFrames = 32768;
    static constexpr int kRingMask = kRingFrames - 1;
    static constexpr int kWindowFloats = 1024;
    static constexpr int kSincFloats = 528384;
    static constexpr int kSincCentre = 264192;
    static constexpr int kTableFloats = kWindowFloats + kSincFloats;
    static constexpr int kMaxHalfLength = 511;

    Resample();
    virtual ~Resample() = default;
    Resample(const Resample&) = delete;
    Resample& operator=(const Resample&) = delete;

    /// A 64-byte aligned table for filterTable (null on failure, reported as
    /// for every aligned allocation). Not for audio threads.
    static float* allocateTable();
    /// Frees a table from allocateTable (null is ignored).
    static void freeTable(float* table);

    /// Sets the cut-off scale min(1, out/in), the step in/out (at least 0.001)
    /// and the half-length h0 / scale (at most 511); non-positive rates give
    /// scale and step 1. Restarts both positions at 0 (the ring keeps its
    /// frames). With `design` set and a table attached it writes the window
    /// for the new half-length and the sinc table (not for audio threads then).
    void configure(int requestedHalfLength, bool design, float inputRate, float outputRate);

    /// Appends one input frame.
    void push(const Frame& frame) {
        inputRing[writePos] = frame;
        writePos = (writePos + 1) & kRingMask;
    }
    /// Input frames between the read and the write position.
    int available() const { return (writePos - static_cast<int>(readPos)) & kRingMask; }
    /// True while an output frame can be pulled (available() > halfLength).
    bool canPull() const { return available() > halfLength; }
    /// One output frame at the read position; advances it by inputStep.
    Frame pull();

    std::array<Frame, kRingFrames> inputRing; ///< input frames, indexed modulo 32,768
    std::int32_t halfLength = 0;   ///< h: each output uses the 2h + 1 frames around the read position
    float cutoffScale = 1.0f;      ///< min(1, output rate / input rate)
    float inputStep = 1.0f;        ///< input frames per output frame
    std::int32_t writePos = 0;     ///< next ring slot to write
    double readPos = 0.0;          ///< fractional read position in the ring
    float* filterTable = nullptr;  ///< the owner's interpolation table
};

extern template class Resample<2>;
