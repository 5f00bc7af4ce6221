#pragma once
// What one chain thread of a framework owns: its block buffers, part buffers,
// scratch pool, five frames with their window tables, rate converters and FFT
// work set.

#include "dsp/AlignedNew.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"

#include <cstdint>

struct ScratchPool;
class OverlapWindows;
class FrameWindows;
class DftPlans;
class DownsampleBlock;

/// One chain thread's buffers. Created on the submitting thread the first time
/// a block goes to the thread (allocates: never on a per-frame path otherwise)
/// and used afterwards by that chain thread, and by the collect thread for the
/// part buffers between the done and output-free hand-offs.
struct FrameworkThreadContext : AlignedNew<FrameworkThreadContext> {
    /// Converters: the two inputs, the output-rate parts and parts 2 and 3.
    enum Converter { kInputMain, kInputSecond, kOutputRate, kPart2, kPart3, kConverterCount };

    /// Allocates everything; `small` picks the 256-sample main window object,
    /// `capacities` the window capacities of the processing, input, internal
    /// output and output frames, `plans` where the converters take their DFT
    /// set-ups (may be null). Returns null when the context object itself
    /// could not be allocated; a member that failed stays null (complete()
    /// is then false and the thread passes its blocks over).
    static FrameworkThreadContext* create(bool small, const std::uint32_t capacities[4],
                                          DftPlans* plans);
    ~FrameworkThreadContext();

    /// True when every member exists.
    bool complete() const;

    float* planes = nullptr;           ///< 2 x 4,224: the block at the internal rate
    float* micPlanes = nullptr;        ///< 2 x 4,224: the second input
    float* extraOutputA = nullptr;     ///< 2 x 4,224: optional further output
    float* extraOutputB = nullptr;     ///< 2 x 4,224: optional further output
    float* blockInput = nullptr;       ///< 2 x 25,088: the block at the input rate
    float* secondBlockInput = nullptr; ///< 2 x 25,088: the second input's block
    float* parts[4] = {};              ///< 2 x 25,088 each: the output stage's results
    ScratchPool* pool = nullptr;
    OverlapFrame internalFrame;
    OverlapFrame processingFrame;
    OverlapFrame inputFrame;
    OverlapFrame internalOutputFrame;
    OverlapFrame outputFrame;
    OverlapWindows* internalWindows = nullptr;
    FrameWindows* frameWindows[4] = {};
    DownsampleBlock* converters[kConverterCount] = {};
    FftBuffers fft;
    bool fftReady = false;
};
