#pragma once
// What one framework thread owns inside a processing chain.

#include "dsp/AlignedNew.h"
#include "dsp/Difference.h"
#include "dsp/FftBuffers.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/ChainSwitches.h"
#include "engine/chain/ChainBlocks.h"
#include "engine/chain/FilterBlocks.h"
#include "engine/chain/StageTrace.h"

#include <cstdint>
#include <memory>

struct OverlapFrame;
struct ScratchPool;

namespace chain {

/// The per-thread state of a chain: FFT work sets, work buffers, the
/// difference-listening object and the blocks whose state must not be shared
/// between blocks processed at the same time. Created the first time its
/// framework thread uses the chain; touched only by that thread and its
/// helper. A member whose allocation failed stays null and the stages that
/// need it are skipped.
class ChainThreadState : public AlignedNew<ChainThreadState> {
public:
    static constexpr int kWorkBufferFloats = 33792 / 4;
    static constexpr int kBigBufferFloats = 262144 / 4;

    /// Builds everything (allocates: the framework thread's first block).
    /// `lowLatency` leaves out the per-thread clipper and hard limiters.
    ChainThreadState(ChainSettings& settings, HighsSharedRing* holeFillerRing,
                     const StereoSettings* endStereo, bool lowLatency);
    ~ChainThreadState();
    ChainThreadState(const ChainThreadState&) = delete;
    ChainThreadState& operator=(const ChainThreadState&) = delete;

    FftBuffers fftA;             ///< work area and transform buffer
    FftBuffers fftB;             ///< transform buffer only (no work area)
    float* workBuffer = nullptr; ///< 33,792 bytes, last float 9,029.0
    float* bigBuffer[2] = {};    ///< 262,144 bytes each
    /// Releases the two work sets and the buffers above when the state goes,
    /// also when its constructor fails part way (it is made before the body).
    struct BufferOwner {
        ChainThreadState& state;
        ~BufferOwner();
    } bufferOwner{*this};
    std::unique_ptr<::Difference> difference;
    std::unique_ptr<HighInYourFace> inputHighs;
    std::unique_ptr<::OutputFilter> threadFilter;
    std::unique_ptr<::OutputFilter> threadLowpass; ///< the output low-pass (cut-off set per block)
    std::unique_ptr<Stereo> threadStereoA;
    std::unique_ptr<Stereo> threadStereoB;
    std::unique_ptr<EmphasisBlock> threadEmphasisA;
    std::unique_ptr<EmphasisBlock> threadEmphasisB;
    std::unique_ptr<Clip> clip; ///< main chain only
    std::unique_ptr<::OutputFilter> threadFilter2;
    std::unique_ptr<MpxFeed> mpx;
    std::unique_ptr<Stereo> endStereo;
    std::unique_ptr<HighInYourFace> endHighs;
    std::unique_ptr<HardLimit> threadHardLimit[3]; ///< main chain only
    /// The input de-emphasis of the clipping passes, on the chain's output
    /// emphasis record: the passes of consecutive blocks run at the same
    /// time, so each thread has its own (the emphasis keeps nothing from
    /// block to block).
    std::unique_ptr<EmphasisBlock> inputDeEmphasis;
    /// Blocks whose settings each block derives from its switches: the
    /// thread's own, so a chain thread writes no record another block reads.
    /// The FM de-emphasis for analysis on its own record (type from the
    /// switches, curve switch and curve from the settings), the low-pass after
    /// the phase stages, the late band limit and (main chain) the two final
    /// low-passes.
    ::EmphasisSettings fmAnalysisRecord;
    std::unique_ptr<EmphasisBlock> fmAnalysisEmphasis;
    std::unique_ptr<::OutputFilter> phaseFilter;
    std::unique_ptr<::OutputFilter> bandLimitFilter;
    std::unique_ptr<::OutputFilter> finalLowpass[2];

    // Bound per block by ProcessingChain::prepareThread.
    const OverlapFrame* frame = nullptr;
    ScratchPool* pool = nullptr;
    int channels = 2;
    ChainSwitches sw; ///< this block's switches
    bool frameMismatch = false;
    float speechDetected = 0.0f;   ///< voice detection result of this block
    std::int32_t orderSlot = 0;    ///< the block's order slot
    StageTrace* trace = nullptr;   ///< diagnostics: labels and order points of each block
    std::uint32_t ditherState = 1; ///< the dither's random generator
};

} // namespace chain
