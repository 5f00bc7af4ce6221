#pragma once
// The FFT pairs of the processing instance's own blocks.

#include "dsp/FftBuffers.h"

/// Seven pairs handed to the instance's blocks as their FFT buffers: pair 0
/// holds the cleared 1,052,800-byte work area, pairs 1 to 6 only a work buffer
/// (their area is null). Every work buffer has the largest FFT work size. A
/// buffer whose allocation failed is null, and a block given such a pair is
/// not built.
struct FftWorkSet {
    static constexpr int kPairs = 7;
    FftBuffers pairs[kPairs];
};
