/*
 * Builds the blocks and buffers that one chain thread works with, and frees the raw buffers at the
 * end. Blocks are given the addresses of records in the caller's settings or, for the FM analysis,
 * in this object. The low-latency form leaves the clipper, the hard limiters and the final
 * low-passes null.
 */
#include "engine/chain/ChainThreadState.h"

#include "platform/AlignedAlloc.h"
#include "platform/Fft.h"

namespace chain {

ChainThreadState::ChainThreadState(ChainSettings& s, HighsSharedRing* holeFillerRing,
                                   const StereoSettings* endStereoSettings, bool lowLatency) {
    fftA.allocate();
    // The second work set carries a transform buffer but no work area.
    fftB.work =
        static_cast<float*>(platform::alignedAllocZeroed(platform::fftWorkSize() * sizeof(float)));
    workBuffer = alignedArray<float>(kWorkBufferFloats);
    if (workBuffer) {
        workBuffer[kWorkBufferFloats - 1] = 9029.0f;
    }
    bigBuffer[0] = alignedArray<float>(kBigBufferFloats);
    bigBuffer[1] = alignedArray<float>(kBigBufferFloats);
    difference.reset(new ::Difference);
    inputHighs.reset(new HighInYourFace(&s.inputHighs, 75, holeFillerRing));
    threadFilter.reset(new ::OutputFilter(0, 0, 0, false));
    threadLowpass.reset(new ::OutputFilter(0, 0, 0, false));
    threadStereoA.reset(new Stereo(&s.threadStereoA));
    threadStereoB.reset(new Stereo(&s.threadStereoB));
    // Both thread emphasis blocks share one settings record. preEmphasis is a field of the block,
    // not of the record, so setting it on A leaves B as constructed.
    threadEmphasisA.reset(new EmphasisBlock(&s.threadEmphasis));
    if (threadEmphasisA) {
        threadEmphasisA->preEmphasis = 1;
    }
    threadEmphasisB.reset(new EmphasisBlock(&s.threadEmphasis));
    if (!lowLatency) {
        clip.reset(new Clip(&s.inputClipSettings, 40, true, false));
        if (clip->compositeEngine) {
            // The engine keeps this pointer, so s.clip2Ch has to outlive it.
            clip->compositeEngine->fmSettings = &s.clip2Ch;
        }
        for (auto& limiter : threadHardLimit) {
            limiter.reset(new HardLimit(&s.hardLimit));
        }
    }
    threadFilter2.reset(new ::OutputFilter(-14, 0, 2, false));
    mpx.reset(new MpxFeed);
    endStereo.reset(new Stereo(endStereoSettings));
    endHighs.reset(new HighInYourFace(&s.endHighs, 120, nullptr));
    inputDeEmphasis.reset(new EmphasisBlock(&s.outputEmphasis));
    if (inputDeEmphasis) {
        inputDeEmphasis->preEmphasis = 0;
    }
    // The record is a member declared ahead of this block, so it is constructed earlier and
    // destroyed later than the block that is given its address.
    fmAnalysisEmphasis.reset(new EmphasisBlock(&fmAnalysisRecord));
    if (fmAnalysisEmphasis) {
        fmAnalysisEmphasis->preEmphasis = 0;
    }
    phaseFilter.reset(new ::OutputFilter(0, 0, 0, false));
    bandLimitFilter.reset(new ::OutputFilter(0, 0, 0, false));
    if (!lowLatency) {
        for (auto& f : finalLowpass) {
            f.reset(new ::OutputFilter(0, 0, 0, false));
        }
    }
}

// Members go in reverse order of declaration: the blocks first, then bufferOwner, then the raw
// pointers, which can therefore still be read when bufferOwner frees them.
ChainThreadState::~ChainThreadState() = default;

// The state may be only partly built here. The buffer pointers start out null and are filled in
// the constructor body, so one that was not reached is still null.
ChainThreadState::BufferOwner::~BufferOwner() {
    state.fftA.release();
    state.fftB.release();
    platform::alignedFree(state.workBuffer);
    platform::alignedFree(state.bigBuffer[0]);
    platform::alignedFree(state.bigBuffer[1]);
}

} // namespace chain
