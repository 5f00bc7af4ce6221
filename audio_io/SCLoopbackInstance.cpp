/*
 * Copies interleaved stereo from the instance ring into two float planes and hands each block to
 * output codes 4 and 0. The ring's reader lock covers just the copy, and the framework's collect
 * lock is requested afterwards for the output writes and the queued-frame update. The worker loop
 * and direct callers share this path and its one plane buffer, so they must not run it at once.
 */
#include "audio_io/SCLoopbackInstance.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {
constexpr int kBlockFrames = 4096;
}

// Applies the delta without locking and clamps at zero: 100 queued frames with a delta of -4096
// become 0. A failed exchange reloads `value`, so the sum is recomputed from the current count.
void SCFrameworkState::addQueuedFrames(std::int32_t delta) {
    std::int32_t value = queued.load();
    std::int32_t next;
    do {
        next = std::max(value + delta, 0);
    } while (!queued.compare_exchange_weak(value, next));
}

// Queues just the change since the last call, the first one counting from 0: latencies of 480 and
// then 960 add 480 each time.
void SCFrameworkState::takeBlockLatency() {
    const std::int32_t now = latency.load();
    const std::int32_t before = latencyTaken ? latencyValueTaken.load() : 0;
    addQueuedFrames(now - before);
    latencyValueTaken = now;
    latencyTaken = true;
}

SCLoopbackInstance::SCLoopbackInstance(bool hvdMode)
    : io_(std::make_unique<InstanceIo>()), ring_(std::make_unique<InstanceRing>()),
      planes_(new float[2 * InstanceIo::kPlaneStride]()) {
    io_->init(hvdMode);
}

SCLoopbackInstance::~SCLoopbackInstance() {
    // The worker uses `io_` and the planes, so it has to be joined before either goes away.
    stopWorker();
    io_->reset();
}

void SCLoopbackInstance::ioChanged() {
    if (state_.rateMode == 3) {
        const int input = io_->routeRate[2];
        state_.processingRate = state_.use48k ? 48000 : (input > 0 ? input : 44100);
    }
}

void SCLoopbackInstance::inputStatusChanged(bool, bool) { ++inputStatusChanges; }

bool SCLoopbackInstance::startWorker() {
    stop_ = false;
    ring_->stopFlag = false;
    return worker_.start("LoopbackWorker", [this] {
        while (!stop_) {
            // The timeout bounds how long a missed wake-up can delay new audio or a stop.
            ring_->workerWake[0].waitFor(std::chrono::milliseconds(100));
            processAvailable();
        }
    });
}

void SCLoopbackInstance::stopWorker() {
    stop_ = true;
    ring_->stopFlag = true;
    ring_->workerWake[0].signal();
    worker_.join();
}

int SCLoopbackInstance::processAvailable(int mostFrames) {
    InstanceRing& ring = *ring_;
    int total = 0;
    for (;;) {
        std::unique_lock<std::timed_mutex> reader(ring.readerLock[0],
                                                  std::chrono::milliseconds(100));
        if (!reader.owns_lock()) {
            return total;
        }
        const int r = ring.readPos[0].load();
        // `unread` counts floats, two per frame: 10001 waiting floats give blocks of 4096 and 904
        // frames, and the odd one stays for later.
        const int frames = std::min({ring.unread(0) / 2, kBlockFrames, mostFrames - total});
        if (frames <= 0) {
            return total;
        }
        float* left = planes_.get();
        float* right = left + InstanceIo::kPlaneStride;
        for (int i = 0; i < frames; ++i) {
            left[i] = ring.samples[(r + 2 * i) & InstanceRing::kMask];
            right[i] = ring.samples[(r + 2 * i + 1) & InstanceRing::kMask];
        }
        // Moved on after the copy, because this releases the space for new samples.
        ring.readPos[0] = (r + 2 * frames) & InstanceRing::kMask;
        reader.unlock();
        ring.room.signal();
        ring.workerDrained[0].signal();

        // A first-use synchronisation that missed the collect lock is waiting
        // for this side to let go; give it the chance (bounded).
        if (framework_.lockMissed) {
            framework_.collectReleased.waitFor(std::chrono::milliseconds(100));
        }
        {
            std::unique_lock<std::recursive_timed_mutex> collect(framework_.collectLock,
                                                                 std::chrono::milliseconds(100));
            const float seconds = static_cast<float>(frames) /
                                  static_cast<float>(std::max<int>(state_.processingRate, 1));
            for (int code : {4, 0}) {
                if (io_->routeAvailable[code]) {
                    io_->monitorOutputFill(code, seconds);
                    io_->writeOutputBlock(code, 2, planes_.get(), frames, frames, 0);
                }
            }
            framework_.addQueuedFrames(-frames);
        }
        framesPassed += frames;
        total += frames;
    }
}
