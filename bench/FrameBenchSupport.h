#pragma once
// A chain thread's frame for the block benchmarks: FFT area, scratch pool and
// the main frame's window tables at 48 kHz, 4,096-frame frames, 1,024 overlap.

#include "tests/support/ThreadFrame.h"

namespace dspbench {

struct ThreadFrame : testsupport::ThreadFrame {
    static constexpr int kOrder = 12;
    static constexpr int kLength = 4096;
    static constexpr int kOverlap = 1024;
    static constexpr int kHop = kLength - kOverlap;

    ThreadFrame() { useRealWindows(kOrder, kLength, kOverlap, 48000.0f); }
};

} // namespace dspbench
