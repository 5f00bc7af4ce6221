#pragma once
// The description of one audio block of a framework, and the largest block
// every buffer of the framework and the chain is sized for.
//
// Block sizes. The block configuration takes the FFT order from the latency
// setting (7 .. 12), so the chain's internal frame is at most 4,096 samples:
// that is what the chain planes (4,224 floats apart), the scratch buffers and
// the 4,096-sample window object hold. A reduced internal rate is never below
// two thirds of the processing rate, so a block at the processing rate is at
// most 1.5 x 4,096 = 6,144 frames, and at the input and output rates (x 4 at
// most) 24,576 frames: the part buffers and input planes (25,088 floats apart)
// and the four-table window sets hold that. A descriptor outside these bounds
// is refused by the framework (reported, the previous block geometry stays).

#include <cstdint>

/// Largest FFT order of the chain's internal frame.
inline constexpr int kMaxFftOrder = 12;
/// Largest internal frame (2^kMaxFftOrder).
inline constexpr int kMaxFrameLength = 1 << kMaxFftOrder;
/// Largest block at the processing rate (internal frame x 3 / 2).
inline constexpr int kMaxBlockFrames = kMaxFrameLength * 3 / 2;
/// Largest block at the input or output rate (4 x kMaxBlockFrames).
inline constexpr int kMaxRateBlockFrames = 4 * kMaxBlockFrames;
/// Distance of the channel planes of a chain block.
inline constexpr int kPlaneStride = 4224;
/// Distance of the channel planes of blocks at the input and output rates.
inline constexpr int kPartStride = 25088;

static_assert(kMaxFrameLength <= kPlaneStride);
static_assert(kMaxRateBlockFrames <= kPartStride);

/// One block of a framework: how many frames are cut from the input rings, how
/// far blocks overlap, the chain's frame and the rates. Written by the
/// processing instance (pending copy), latched by the framework at a block
/// boundary and copied per chain thread; a plain record, copied by value.
struct BlockDescriptor {
    std::int32_t fftOrder = 12;             ///< log2 of frameLength
    std::int32_t inputBlockFrames = 16384;  ///< decimation x blockFrames
    std::int32_t inputOverlapFrames = 8192; ///< decimation x overlapFrames
    std::int32_t blockFrames = 4096;        ///< block length at the processing rate
    std::int32_t overlapFrames = 2048;      ///< overlap at the processing rate (multiple of 8)
    std::int32_t frameLength = 4096;        ///< internal frame length, 2^fftOrder
    std::int32_t frameOverlap = 2048;       ///< overlap at the internal rate (multiple of 16)
    float inputRate = 176400.0f;            ///< rate of the samples given to the framework
    float outputRate = 176400.0f;           ///< outputFactor x processingRate
    float processingRate = 44100.0f;        ///< inputRate / decimation
    float internalRate = 44100.0f;          ///< rate of the internal frames
    std::int32_t decimation = 4;            ///< 1, 2 or 4
    std::int32_t outputFactor = 4;          ///< outputRate / processingRate, at most 4
    std::int32_t channels = 2;              ///< frame width

    /// Block advance at the input rate.
    int inputHop() const { return inputBlockFrames - inputOverlapFrames; }
    /// Block advance at the processing rate.
    int hop() const { return blockFrames - overlapFrames; }

    /// True when every buffer of the framework and the chain holds the block
    /// and the fields agree with each other (see the block-size note above).
    bool fitsBuffers() const;

    bool operator==(const BlockDescriptor&) const = default;
};

static_assert(sizeof(BlockDescriptor) == 14 * 4);

/// log2 of a rate factor 1, 2 or 4; -1 for any other value.
int log2OfFactor(int factor);
