#pragma once
// A chain thread's frame for the block benchmarks: FFT area, scratch pool and
// the main frame's window tables at 48 kHz, 4,096-frame frames, 1,024 overlap.

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "platform/Fft.h"

#include <memory>

namespace dspbench {

struct ThreadFrame {
    static constexpr int kOrder = 12;
    static constexpr int kLength = 4096;
    static constexpr int kOverlap = 1024;
    static constexpr int kHop = kLength - kOverlap;

    ThreadFrame() {
        platform::initFftSpecs();
        buffers.allocate();
        pool = ScratchPool::create();
        windows = std::make_unique<OverlapWindows>();
        windows->init(false);
        frame.windows = windows.get();
        frame.pool = pool;
        frame.setGeometry(kOrder, kLength, kOverlap, 2.0f * kOverlap / kLength, 48000.0f);
        reset_ss(pool);
        windows->rebuild(frame, 0);
        reset_ss(pool);
    }
    ~ThreadFrame() {
        buffers.release();
        ScratchPool::destroy(pool);
        platform::releaseFftSpecs();
    }
    ThreadFrame(const ThreadFrame&) = delete;
    ThreadFrame& operator=(const ThreadFrame&) = delete;

    FftBuffers buffers;
    ScratchPool* pool = nullptr;
    std::unique_ptr<OverlapWindows> windows;
    OverlapFrame frame;
};

} // namespace dspbench
