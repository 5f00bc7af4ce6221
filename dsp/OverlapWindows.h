#pragma once
// Window tables of overlapping frames.
//
// Every chain thread keeps one OverlapWindows object for its main frame (the
// frame the blocks receive) and a FrameWindows set for each of its further
// frames (the rate-conversion frames of the output stage). Both derive their
// tables from one shared build: an analysis window a applied before forward
// transforms, a synthesis window v applied after inverse transforms with
// a x v overlap-adding to 1 at the frame's hop, the inverse analysis window c
// and the tail normalisation that completes a frame's unfinished tail. The
// build borrows big-float buffers 0 and 1 (and briefly 2) of the thread's
// scratch pool, so it runs at the start of a block before any stage claims
// scratch buffers.
//
// Table numbering: tables are numbered 1 to 25 as table(k) gives them; the
// first few blocks' own descriptions count the object's arrays from 0, where
// array 0 is the allocation itself and so starts with table 1 (table(0) gives
// that). Table 4 is the analysis window and table 5 the synthesis window;
// code that speaks of "the first table as the analysis window" means table 4.

#include "dsp/AlignedNew.h"

#include <cstdint>

struct OverlapFrame;

/// Largest frame an inline crossfade array takes (and so any window object).
inline constexpr int kWindowCrossfadeFloats = 24576;

/// The frame description a window object's tables were last built for.
struct WindowCache {
    std::int32_t length = -1;
    std::int32_t overlap = 0;
    std::int32_t normOverlap = -1;
    std::int32_t order = 0;
    std::uint8_t flag = 0;

    /// True when `frame` and `flag` are what the tables were built for.
    bool matches(const OverlapFrame& frame, std::uint8_t flag) const;
    /// Records `frame` and `flag` as built.
    void store(const OverlapFrame& frame, std::uint8_t flag);
};

/// The four-table window set of a further frame (analysis, synthesis, inverse
/// analysis, tail normalisation). One 64-byte aligned allocation holds the four
/// arrays of capacity + 320 floats. Owned by a framework thread context; used
/// by that thread only. Rebuilt through OverlapFrame::configure.
class FrameWindows : public AlignedNew<FrameWindows> {
public:
    /// Makes the arrays for frames of up to `capacity` samples (at most
    /// kWindowCrossfadeFloats). On allocation failure the set has no arrays
    /// and every rebuild leaves it so. Not for audio threads.
    explicit FrameWindows(std::uint32_t capacity);
    ~FrameWindows();
    FrameWindows(const FrameWindows&) = delete;
    FrameWindows& operator=(const FrameWindows&) = delete;

    /// True when the arrays exist.
    bool valid() const { return allocation != nullptr; }

    /// Rebuilds the arrays for `frame` when its length, overlap, normOverlap,
    /// order or `flag` differ from the cached ones. A frame longer than the
    /// capacity is reported and leaves the arrays as they were.
    void rebuild(const OverlapFrame& frame, std::uint8_t flag);

    float* allocation = nullptr;
    float* analysis = nullptr;        ///< a
    float* synthesis = nullptr;       ///< v
    float* inverseAnalysis = nullptr; ///< c
    float* tailNorm = nullptr;        ///< 1.0, then (1 + q) / (sum + q) over the tail
    float scale = 0.0f;               ///< 0.025 x d
    float analysisSum = 0.0f;         ///< sum of a over the frame
    std::uint32_t capacity = 0;
    WindowCache cached;
    std::int32_t reserved = -1;
    float crossfade[kWindowCrossfadeFloats]; ///< the plain crossfade of the frame (X)
};

/// The 25-table window object of a chain thread's main frame: 256-sample
/// frames (small, the low-latency framework) or 4,096-sample frames. One
/// 64-byte aligned allocation of 28 x maxLength + 8,000 floats holds the
/// tables. Owned by a framework thread context; used by that thread only.
class OverlapWindows : public AlignedNew<OverlapWindows> {
public:
    static constexpr int kTableCount = 25;
    static constexpr std::uint32_t kSmallLength = 256;
    static constexpr std::uint32_t kNormalLength = 4096;
    static constexpr int kMaxRamp = 64;

    OverlapWindows() = default;
    ~OverlapWindows();
    OverlapWindows(const OverlapWindows&) = delete;
    OverlapWindows& operator=(const OverlapWindows&) = delete;

    /// Allocates and carves the tables (tables 1 to 3 of 2 x maxLength + 320
    /// floats, tables 4 to 25 of maxLength + 320) and clears the cache so the
    /// next rebuild runs. False when the allocation failed (reported on
    /// standard error); the object then has no tables. Not for audio threads.
    bool init(bool small);

    /// Rebuilds every table for `frame` (whose geometry the caller has
    /// written) when its length, overlap, normOverlap, order or `flag` differ
    /// from the cached ones; returns at once otherwise. A frame longer than
    /// maxLength is reported and leaves the tables as they were.
    void rebuild(const OverlapFrame& frame, std::uint8_t flag);

    /// Table k (1..25); table(0) is the allocation, which is table 1's start.
    float* table(int k) const { return tables[k]; }
    const float* analysis() const { return tables[4]; }
    const float* synthesis() const { return tables[5]; }

    // The tables under the names the frame-based blocks use for them
    // (convolution, channel delay, loudness distortion protection).
    /// a: multiplies every output sample of a frame (1 away from both overlaps).
    const float* outputWindow() const { return tables[4]; }
    /// v: the input crossfade of a frame's head with the previous frame's overlap.
    const float* crossfadeWindow() const { return tables[5]; }
    /// c, the inverse analysis window (the first-generation compressor's
    /// detector tail weight).
    const float* inverseAnalysisWindow() const { return tables[6]; }
    /// 1 / c.
    const float* inverseAnalysisReciprocal() const { return tables[11]; }
    /// c over the head, 1 / ((1 − w)·a + w) over the tail (w the order's
    /// floor): the inverse analysis window with a regularised tail (the
    /// single-band compressor's detector outside the overlap).
    const float* regularisedInverseWindow() const { return tables[8]; }
    /// 1 / max(ε, a): weights a frame's tail before it is processed provisionally.
    const float* tailFadeWindow() const { return tables[12]; }
    /// 1 / Σ: weights the overlap-added input of overlaps above half the frame.
    const float* heavyOverlapWindow() const { return tables[22]; }
    /// Table 6 as the clipper's joint stereo pass weighs the side signal with it.
    const float* sideWeightWindow() const { return tables[6]; }
    /// Tables 14 and 15: the composite clipper's two frame windows.
    const float* compositeWindowA() const { return tables[14]; }
    const float* compositeWindowB() const { return tables[15]; }
    /// (1 + s) / (Σ + s) over the normalised tail, 1.0 before it (s the order's
    /// scale): the tail normalisation with a floor.
    const float* tailNormWindow() const { return tables[24]; }
    /// 1 / ((1 − e)·a + e), e the order's floor: weights a frame's new input
    /// outside the overlap (the AGC engine's level analysis).
    const float* inputWeightWindow() const { return tables[7]; }
    /// (1 + q) / (Σ + q) over the tail, 1 before it: the analysis weight of an
    /// overlap-added history (the AGC engine's windowed input).
    const float* tailWeightWindow() const { return tables[23]; }
    // The windows of the second-generation compressor (its own block, the
    // multiplex-power limiter's and every multiband band's). Its hop, apply
    // and control arrays are all ones: Compressor2::defaultReleaseControl().
    /// Weight of the current input where it overlap-adds the previous tail (table 5).
    const float* compressorWindowSum() const { return tables[5]; }
    /// The ramp limiter's weight of the frame (table 6, c).
    const float* compressorRampWindow() const { return tables[6]; }
    /// Detector weight of the frame's new part (table 12, 1 / max(ε, a)): it
    /// undoes the analysis window exactly, so the provisional gains of a
    /// frame's tail are those the next frame computes again over its head and
    /// the two frames' gains agree where they overlap (with the regularised
    /// c the tail's detector fell short near the frame's end, and a steady
    /// tone came out modulated at the frame rate).
    const float* compressorTailWindow() const { return tables[12]; }
    /// Detector fade of frames whose overlap exceeds half their length (table 24).
    const float* compressorFadeWindow() const { return tables[24]; }
    // The windows of the declipper and the dequantizer.
    /// 1 / (0.9999·a + 0.0001): undoes the analysis window of a block to repair.
    const float* repairInverseWindow() const { return tables[13]; }
    /// b, the alternate analysis window of a repair block.
    const float* alternateWindow() const { return tables[16]; }
    /// 1 / max(ε, b): undoes the alternate window.
    const float* alternateInverseWindow() const { return tables[20]; }
    /// 1 / ((1 − e)·b + e), e the order's floor: undoes the alternate window
    /// with a floor (the level signal of the classic bass harmonics).
    const float* alternateFlooredInverse() const { return tables[19]; }
    /// c with both ends cleared: how much an error counts at each position.
    const float* repairErrorWeight() const { return tables[21]; }
    /// b / a: turns a block windowed by a into one windowed by b.
    const float* alternateInputCompensation() const { return tables[10]; }
    /// a / b: turns a block windowed by b back into one windowed by a.
    const float* alternateOutputCompensation() const { return tables[9]; }
    /// a, one value per float of an interleaved stereo frame.
    const float* frameWindow() const { return tables[3]; }
    /// (1 − c)·a + c per float of an interleaved stereo frame (c the order's floor).
    const float* flooredWindow() const { return tables[2]; }
    /// 1 / ((1 − c)·a + c) per float of an interleaved stereo frame.
    const float* flooredWindowInverse() const { return tables[1]; }

    float* tables[kTableCount + 1] = {}; ///< [0] the allocation, [1..25] the tables
    float inverseRms = 0.0f;
    float tailInverseRms = 0.0f;
    float scale = 0.0f;       ///< 0.025 x d (computed in double, stored as float)
    float analysisSum = 0.0f; ///< sum of a over the frame
    /// Sum of a over the outputLaneLength samples of the last rebuild's
    /// frame in four lanes (clipper::sumOf), as the clipper engine takes
    /// its threshold window's sum.
    float outputLaneSum = 0.0f;
    std::int32_t outputLaneLength = -1;
    std::uint32_t maxLength = 0;
    WindowCache cached;
    std::int32_t rampLength = -1; ///< L of the cached end ramp
    std::int32_t rampHold = 0;    ///< H of the cached end ramp
    float ramp[kMaxRamp] = {};
    float crossfade[kWindowCrossfadeFloats]; ///< the plain crossfade of the frame (X)
};
