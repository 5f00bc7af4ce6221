// The audio worker, the low-latency worker and the interface refresh thread.

#include "app/Lumivox.h"
#include "platform/LastActivity.h"

#include <chrono>
#include <mutex>
#include <xmmintrin.h>

namespace {

constexpr auto kWorkerWait = std::chrono::milliseconds(250);
/// Samples of the audio worker's linear buffers (the largest block it takes).
constexpr std::int32_t kLinearBufferSize = 32768;
/// Positions the low-latency worker handles before it releases its lock.
constexpr int kLowLatencyPass = 2048;

/// The audio worker's linear buffers: only the audio worker touches them.
struct LinearBuffers {
    float main[kLinearBufferSize];
    float second[kLinearBufferSize];
};

LinearBuffers& linearBuffers() {
    static LinearBuffers buffers;
    return buffers;
}

/// Denormal samples in long filter tails cost a hundred times a normal one:
/// the processing threads flush them to zero (FTZ) and read them as zero (DAZ).
void enableFlushToZero() {
    _mm_setcsr(_mm_getcsr() | 0x8040u);
}

} // namespace

bool audioWorkerPass(Lumivox& app) {
    InstanceRing& ring = app.ring;
    if (ring.unreadMain() == 0) {
        ring.semaphore(InstanceRing::kDataForAudioWorker).waitFor(kWorkerWait);
    }
    ProcessingInstance* inst = app.liveInstance();
    if (ring.flush.load()) {
        static std::atomic<std::int32_t> noBudget{0};
        ring.flushMain(inst != nullptr ? inst->mainSampleBudget() : noBudget);
    }
    if (inst == nullptr) {
        return !ring.stop.load();
    }
    {
        std::lock_guard<platform::RecursiveMutex> guard(ring.audioWorkerLock);
        const std::int32_t read = ring.mainRead.load(std::memory_order_acquire);
        const std::int32_t unread = ring.unreadFrom(read);
        if (!ring.stop.load() && unread > 0) {
            const RingBlockHeader header = ring.headerAt(read);
            const std::int64_t count = static_cast<std::int64_t>(header.frames) *
                                       static_cast<std::int64_t>(header.channels);
            if (!ring.firstOfBlock(read) || header.frames <= 0 || header.channels <= 0 ||
                count > unread || count > kLinearBufferSize) {
                // A block the writer never wrote like this: drop what is queued
                // rather than read past the data or the linear buffers.
                ring.mainRead.store((read + unread) & InstanceRing::kMask,
                                    std::memory_order_release);
                recordFailure("Audio worker: malformed block in the instance ring dropped");
            } else {
                LinearBuffers& buffers = linearBuffers();
                const bool withSecond = (header.flags & InstanceRing::kSecondInputPresent) != 0;
                ring.copyOut(read, static_cast<std::int32_t>(count), buffers.main,
                             withSecond ? buffers.second : nullptr);
                processBlock(app, buffers.main, buffers.main, header.frames, header.channels,
                             header.sampleRate, withSecond ? buffers.second : nullptr);
                ring.mainRead.store((read + static_cast<std::int32_t>(count)) & InstanceRing::kMask,
                                    std::memory_order_release);
            }
            ring.semaphore(InstanceRing::kRoom).signal();
        }
    }
    ring.semaphore(InstanceRing::kAudioPassDone).signal();
    return !ring.stop.load();
}

void audioWorkerThread(Lumivox& app) {
    if (app.ring.stop.load()) {
        return;
    }
    enableFlushToZero();
    try {
        while (audioWorkerPass(app)) {
        }
    } catch (...) {
        recordFailure("Audio worker thread");
    }
}

bool secondWorkerPass(Lumivox& app) {
    InstanceRing& ring = app.ring;
    if (ring.unreadLowLatency() == 0) {
        ring.semaphore(InstanceRing::kDataForLowLatency).waitFor(kWorkerWait);
    }
    ProcessingInstance* inst = app.liveInstance();
    if (inst == nullptr) {
        return !ring.stop.load();
    }
    {
        std::lock_guard<platform::RecursiveMutex> guard(ring.lowLatencyWorkerLock);
        std::int32_t read = ring.lowLatencyRead.load(std::memory_order_relaxed);
        const std::int32_t write = ring.write.load(std::memory_order_acquire);
        for (int handled = 0; handled < kLowLatencyPass && read != write && !ring.stop.load();
             ++handled) {
            if (ring.lowLatencyPresent(read)) {
                const float rate = ring.lowLatencyRate(read);
                inst->processSecondChainSample(ring.firstOfBlock(read), ring.mainSample(read),
                                               ring.secondSample(read), rate, rate);
            }
            read = (read + 1) & InstanceRing::kMask;
        }
        ring.lowLatencyRead.store(read, std::memory_order_release);
    }
    ring.semaphore(InstanceRing::kLowLatencyPassDone).signal();
    return !ring.stop.load();
}

void secondWorkerThread(Lumivox& app) {
    if (app.ring.stop.load()) {
        return;
    }
    enableFlushToZero();
    try {
        while (secondWorkerPass(app)) {
        }
    } catch (...) {
        recordFailure("Low latency worker thread");
    }
}

void guiRefreshThread(Lumivox& app) {
    while (!app.refreshStop.load()) {
        for (WindowAccess* window : app.windows) {
            if (window != nullptr && window->nativeWindow() != nullptr) {
                window->timerTick();
            }
        }
        // The shut-down signals the semaphore, so the thread ends at once.
        app.interfaceSemaphore.waitFor(std::chrono::milliseconds(app.getRefreshIntervalMs()));
    }
}
