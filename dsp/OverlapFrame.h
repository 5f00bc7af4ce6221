#pragma once
// The description of one overlapping frame, as every processing block receives it.
//
// Naming: this record is the one "block record" of the system. Where other
// parts of the code base speak of the block descriptor a block's process
// function receives, or of the chain block context, they mean this type: a
// block takes `const OverlapFrame&` and reads its length, overlap, order,
// rate, window object, scratch pool and hop. (Some callers know the fields
// as frameCount = length, rerunLength = normOverlap, longOverlap =
// wideOverlap, shift = hop.) The framework's `BlockDescriptor`
// (engine/BlockDescriptor.h) is a different thing: the fourteen-field
// description of a whole block at the input, processing and output rates,
// latched by the framework and copied per chain thread; the chain thread
// builds its five OverlapFrames from that copy.
//
// Big-float buffers: the rebuild of a window object borrows three buffers of
// 52,608 floats from the thread's ScratchPool. Big buffer b (0, 1 or 2) is
// scratch buffers 6b .. 6b + 5, which lie one after the other in the pool's
// single allocation; its six in-use flags mark it taken and its last float
// holds the guard value 17185.0 (0x4321) while it is claimed.

#include <cstdint>

struct ScratchPool;
class OverlapWindows;
class FrameWindows;

/// One frame: its geometry, its window object and the owning thread's pool.
/// Owned by a framework thread context (five per chain thread) or by the
/// processing instance (geometry only, no window object). Written by its
/// owner before each block, then only read, by the owner's thread alone.
struct OverlapFrame {
    std::int32_t length = -1;      ///< frame length N in samples
    std::int32_t overlap = -1;     ///< overlap in samples
    std::int32_t normOverlap = -1; ///< span of the tail normalisation (the chain sets it = overlap)
    float overlapRatio = 0.0f; ///< carried for the blocks: 2 x overlap / length of the main frame
    std::int32_t order = -1;   ///< FFT order (log2 of the transform length)
    float sampleRate = -1.0f;  ///< rate of the frame's signal in Hz
    bool wideOverlap = false;  ///< overlap > length / 2 (integer halving)
    /// The main frame's window tables (the 25-table object); null on other frames.
    OverlapWindows* windows = nullptr;
    /// The four-table window set of the framework's further frames; null on the main frame.
    FrameWindows* frameWindows = nullptr;
    ScratchPool* pool = nullptr; ///< the pool whose memory serves the big-float buffers
    std::uint32_t hop = 0;       ///< length - overlap

    /// Writes the geometry (length, overlap and normOverlap, overlapRatio,
    /// order, sampleRate, hop, wideOverlap) and, when the frame has a
    /// FrameWindows set, rebuilds it if length, overlap, normOverlap, order or
    /// `flag` (the framework's window flag) changed. Runs on the owner's
    /// thread at the start of a block, before any stage holds scratch
    /// buffers 0 to 17 (the rebuild borrows big buffers 0 and 1).
    void configure(int order, int length, int overlap, std::uint8_t flag, float overlapRatio,
                   float sampleRate);

    /// Writes the geometry only (what the chain thread does for its main frame
    /// before OverlapWindows::rebuild).
    void setGeometry(int order, int length, int overlap, float overlapRatio, float sampleRate);

    /// The analysis window of whichever window object the frame has (null when none).
    const float* analysisWindow() const;
    /// The synthesis window of whichever window object the frame has (null when none).
    const float* synthesisWindow() const;
    /// Entry k of the frame's window set as the blocks index it: 0 the input
    /// (analysis) window, 1 the frame (synthesis) window, one value per
    /// sample. The set's fade curves (entries 2 and 3) have no table here: a
    /// block reads null for them, as for a frame without window object, and
    /// weights by 1.0.
    const float* windowSetEntry(int k) const;
};

/// Values of unitWindow(): one per sample of the largest planar frame.
inline constexpr int kUnitWindowLength = 4224;
/// A window of 1.0 everywhere: what a block reads for a frame without window
/// object.
const float* unitWindow();

/// Floats in one big-float buffer (six scratch buffers); the last one is the guard.
inline constexpr int kBigFloatCount = 6 * 8768;
/// Usable floats of a big-float buffer.
inline constexpr int kBigFloatUsable = kBigFloatCount - 1;
/// Guard value held in the last float of a claimed big-float buffer (0x4321).
inline constexpr float kBigFloatGuard = 17185.0f;
/// Number of big-float buffers the window rebuilds use.
inline constexpr int kBigFloatBuffers = 3;

/// Start of big-float buffer `b` (0..2) of the pool (not claimed by this call).
float* bigFloatBuffer(ScratchPool* pool, int b);

/// Marks the six scratch buffers of big buffer `b` in use and writes the guard.
/// A scratch buffer already in use is reported ("claimbigf: in use!") once
/// per such buffer and taken all the same. The pool's freed-index stack is
/// not touched. Returns the buffer's start (null only for a null pool).
float* claimbigf(ScratchPool* pool, int b);

/// Checks the guard ("releasebigf: Data corrupted (0x4321)") and clears the six
/// in-use flags, reporting each that was already clear ("releasebigf: not in use!").
void releasebigf(ScratchPool* pool, int b);
