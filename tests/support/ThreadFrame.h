#pragma once
// A processing thread's resources for block tests and benchmarks: the shared
// FFT setups, the thread's FFT area, its scratch pool and its main
// frame with the framework's window object. Header only, so the benchmarks can
// use it without linking the test helpers.

#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"
#include "dsp/OverlapWindows.h"
#include "dsp/ScratchPool.h"
#include "platform/Fft.h"

#include <memory>

namespace testsupport {

/// The shared FFT setups and one FFT area, held for the object's life.
struct FftArea {
    FftArea() {
        platform::initFftSpecs();
        buffers.allocate();
    }
    ~FftArea() {
        buffers.release();
        platform::releaseFftSpecs();
    }
    FftArea(const FftArea&) = delete;
    FftArea& operator=(const FftArea&) = delete;

    FftBuffers buffers;
};

/// FftArea plus the thread's scratch pool and its main frame, whose window
/// object is the 4,096-sample one of a main chain thread.
struct ThreadFrame : FftArea {
    ThreadFrame() {
        pool = ScratchPool::create();
        windows = std::make_unique<OverlapWindows>();
        windows->init(false);
        reset_ss(pool);
        frame.windows = windows.get();
        frame.pool = pool;
    }
    ~ThreadFrame() { ScratchPool::destroy(pool); }

    /// The frame's geometry and the framework's own windows for it; the pool
    /// is empty afterwards (the rebuild borrows its big buffers).
    void useRealWindows(int order, int length, int overlap, float rate) {
        frame.setGeometry(order, length, overlap, 2.0f * overlap / length, rate);
        reset_ss(pool);
        windows->rebuild(frame, 0);
        reset_ss(pool);
    }

    ScratchPool* pool = nullptr;
    std::unique_ptr<OverlapWindows> windows;
    OverlapFrame frame;
};

} // namespace testsupport
