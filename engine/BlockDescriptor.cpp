/*
 * Checks a block description before buffers are filled from it: ranges first, then the fields that
 * must agree with one another.
 */
#include "engine/BlockDescriptor.h"

int log2OfFactor(int factor) {
    switch (factor) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    default:
        return -1;
    }
}

bool BlockDescriptor::fitsBuffers() const {
    // The order's range is tested first, so the shift is not reached with a negative or oversized
    // count.
    if (fftOrder < 1 || fftOrder > kMaxFftOrder || frameLength != (1 << fftOrder))
        return false;
    if (log2OfFactor(decimation) < 0 || log2OfFactor(outputFactor) < 0)
        return false;
    if (channels < 1 || channels > 2)
        return false;
    if (frameOverlap < 0 || frameOverlap >= frameLength)
        return false;
    if (blockFrames < 1 || blockFrames > kMaxBlockFrames)
        return false;
    if (overlapFrames < 0 || overlapFrames >= blockFrames)
        return false;
    if (inputBlockFrames != decimation * blockFrames)
        return false;
    if (inputOverlapFrames != decimation * overlapFrames)
        return false;
    if (outputFactor * blockFrames > kMaxRateBlockFrames)
        return false;
    // Written as negated comparisons so that a rate that is not a number is refused too.
    if (!(inputRate > 0.0f) || !(processingRate > 0.0f) || !(internalRate > 0.0f))
        return false;
    return true;
}
