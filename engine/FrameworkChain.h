#pragma once
// What a framework's chain thread runs on every block.
//
// The processing chain implements this; until it exists (and in the tests)
// PassThroughChain leaves every block unchanged through the same calls. A
// framework calls the three stages in order on the chain thread that owns the
// block: prepareThread, processInput, then process. The chain's order slots
// serialise whatever state its stages keep from block to block.

#include "engine/OrderSlots.h"

#include <cstdint>

class BS412;
class MpxFeed;
struct OverlapFrame;

class FrameworkChain {
public:
    /// `orderSlots`: 8 for the main chain, 4 for the low-latency chain.
    explicit FrameworkChain(int orderSlots) : orders(orderSlots) {}
    virtual ~FrameworkChain() = default;

    /// The internal frame's geometry for thread `thread`, and whether the
    /// internal overlap differs from the processing overlap (reduced rate).
    virtual void setThreadFrame(int thread, int order, int hop, int length, int overlap,
                                bool frameMismatch) {}
    /// Binds the chain to `thread` for one block: the thread's frame (with its
    /// window object and scratch pool) and the block's channel count.
    virtual void prepareThread(int thread, OverlapFrame& frame, int channels) = 0;
    /// The input stage, on `planes` (channel planes 4,224 floats apart) in place.
    /// `stageLabel` names the running stage for failure reports.
    virtual void processInput(int thread, float* planes, const char*& stageLabel) = 0;
    /// The main stage. It may write extra outputs into `extraA` / `extraB` and
    /// then sets the matching flag.
    virtual void process(int thread, float* micPlanes, float* planes, float* extraA, bool& aWritten,
                         float* extraB, bool& bWritten, const char*& stageLabel) = 0;
    /// Composite-output switch of the chain (1 or 2: the output-rate parts are wanted).
    virtual int compositeOutputMode() const { return 0; }
    /// The multiplex generator of thread `thread` (its clippers and its
    /// output stage use it); null: the chain has none.
    virtual MpxFeed* threadMpx(int thread) { return nullptr; }
    /// The chain's BS.412 power meter (fed by the collect); null: none.
    virtual BS412* bs412Meter() { return nullptr; }
    /// The submitter, just before it hands the next block over, while no
    /// block of the chain is in flight: the chain may change what its blocks
    /// read (its settings records). Must not wait or allocate.
    virtual void betweenBlocks() {}
    /// The block thread `thread` runs failed after prepareThread returned
    /// (the framework, before it counts the failure). False when the chain has
    /// counted a failure of this block already (a job of its helper that
    /// failed, after which the block went on): the block then counts once.
    virtual bool countBlockFailure(int thread) { return true; }

    /// The chain's block-order slots (the framework begins and finishes each block's slot).
    OrderSlots orders;
};
