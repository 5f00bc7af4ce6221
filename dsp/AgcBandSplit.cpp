/*
 * Tunes the caller's filter to the block, then low-passes one frame into a given buffer or a
 * claimed one, which then belongs to the caller.
 */
#include "dsp/AgcBandSplit.h"

#include "dsp/OutputFilter.h"
#include "dsp/OverlapFrame.h"
#include "dsp/ScratchPool.h"

bool splitAgcBand(OutputFilter& filter, const FftBuffers& fft, const OverlapFrame& block,
                  float transitionHz, float cutoffHz, const float* frame, float* low) {
    // Checked before the filter is touched; order 12 means 4096 stereo frames, so `low` takes 8194
    // floats.
    if (block.order < 1 || block.order > 12) return false;
    filter.sampleRate = block.sampleRate;
    if (filter.fftOrder != block.order) filter.setFftOrder(block.order);
    filter.settings->transitionHz = transitionHz;
    filter.settings->cutoffHz = cutoffHz;
    filter.bindFftBuffers(fft);
    filter.bandLimitFrame(frame, low);
    return true;
}

float* claimAgcBand(OutputFilter& filter, const FftBuffers& fft, const OverlapFrame& block,
                    float transitionHz, float cutoffHz, const float* frame) {
    float* low = claim_ss(block.pool);
    // A refused split returns the buffer here, because the caller sees only null and releases
    // nothing.
    if (low && !splitAgcBand(filter, fft, block, transitionHz, cutoffHz, frame, low)) {
        release_ss(block.pool, low);
        low = nullptr;
    }
    return low;
}
