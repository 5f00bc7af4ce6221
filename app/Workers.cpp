// The audio worker, the low-latency worker and the interface refresh thread.

#include "app/Lumivox.h"
#include "platform/FloatModes.h"
#include "platform/LastActivity.h"

#include <chrono>
#include <mutex>

namespace {

constexpr auto kWorkerWait = std::chrono::milliseconds(250);
/// Samples of the audio worker's linear buffers (the largest block it takes).
constexpr int kLinearBufferSize = 32768;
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

bool stopping(const Lumivox& app) {
    return app.ringStop.load() != 0;
}

} // namespace

bool audioWorkerPass(Lumivox& app) {
    InstanceRing& ring = *app.ring;
    if (ring.unread(kAudioReader) == 0) {
        ring.workerWake[kAudioReader].waitFor(kWorkerWait);
    }
    ProcessingInstance* inst = app.liveInstance();
    if (app.ringFlush.load()) {
        static std::atomic<std::int32_t> noBudget{0};
        dropUnreadSamples(ring, inst != nullptr ? inst->mainSampleBudget() : noBudget);
        app.ringFlush = 0;
        app.ringFlushed.signal();
    }
    if (inst == nullptr) {
        return !stopping(app);
    }
    {
        // Held while consuming; a resynchronisation of the routes takes both
        // workers' locks, with a time-out of its own.
        std::unique_lock<std::timed_mutex> guard(ring.readerLock[kAudioReader], kWorkerWait);
        const int read = ring.readPos[kAudioReader].load(std::memory_order_acquire);
        const int unread = ring.unread(kAudioReader);
        if (guard.owns_lock() && !stopping(app) && unread > 0) {
            const InstanceRing::BlockInfo header = ring.blockInfo[read];
            const long count = static_cast<long>(header.frames) * header.channels;
            if (!ring.blockStart[read] || header.frames <= 0 || header.channels <= 0 ||
                count > unread || count > kLinearBufferSize) {
                // A block the writer never wrote like this: drop what is queued
                // rather than read past the data or the linear buffers.
                ring.readPos[kAudioReader].store((read + unread) & InstanceRing::kMask,
                                                 std::memory_order_release);
                recordFailure("Audio worker: malformed block in the instance ring dropped");
            } else {
                LinearBuffers& buffers = linearBuffers();
                float* second = header.secondInput ? buffers.second : nullptr;
                copyRingSamples(ring, read, static_cast<int>(count), buffers.main, second);
                processBlock(app, buffers.main, buffers.main, header.frames, header.channels,
                             header.sampleRate, second);
                ring.readPos[kAudioReader].store((read + static_cast<int>(count)) &
                                                     InstanceRing::kMask,
                                                 std::memory_order_release);
            }
            ring.room.signal();
        }
    }
    ring.workerDrained[kAudioReader].signal();
    return !stopping(app);
}

/// Runs a worker's passes until it is told to stop; a failure ends the worker
/// with its name in the last-activity text.
static void runWorker(Lumivox& app, bool (*pass)(Lumivox&), const char* name) {
    if (stopping(app)) {
        return;
    }
    platform::flushDenormalsToZero();
    try {
        while (pass(app)) {
        }
    } catch (...) {
        recordFailure(name);
    }
}

void audioWorkerThread(Lumivox& app) {
    runWorker(app, audioWorkerPass, "Audio worker thread");
}

bool secondWorkerPass(Lumivox& app) {
    InstanceRing& ring = *app.ring;
    if (ring.unread(kLowLatencyReader) == 0) {
        ring.workerWake[kLowLatencyReader].waitFor(kWorkerWait);
    }
    ProcessingInstance* inst = app.liveInstance();
    if (inst == nullptr) {
        return !stopping(app);
    }
    {
        std::unique_lock<std::timed_mutex> guard(ring.readerLock[kLowLatencyReader], kWorkerWait);
        if (guard.owns_lock()) {
            int read = ring.readPos[kLowLatencyReader].load(std::memory_order_relaxed);
            const int write = ring.writePos.load(std::memory_order_acquire);
            for (int handled = 0; handled < kLowLatencyPass && read != write && !stopping(app);
                 ++handled) {
                // Every position of a block runs at the rate its description gives.
                if (ring.blockStart[read]) {
                    app.lowLatencyRate = static_cast<float>(ring.blockInfo[read].sampleRate);
                }
                if (ring.lowLatency[read]) {
                    inst->processSecondChainSample(ring.blockStart[read] != 0, ring.samples[read],
                                                   ring.secondInput[read], app.lowLatencyRate,
                                                   app.lowLatencyRate);
                }
                read = (read + 1) & InstanceRing::kMask;
            }
            ring.readPos[kLowLatencyReader].store(read, std::memory_order_release);
        }
    }
    ring.workerDrained[kLowLatencyReader].signal();
    return !stopping(app);
}

void secondWorkerThread(Lumivox& app) {
    runWorker(app, secondWorkerPass, "Low latency worker thread");
}

std::chrono::steady_clock::time_point nextRefreshTick(std::chrono::steady_clock::time_point due,
                                                      std::chrono::steady_clock::time_point now,
                                                      std::chrono::milliseconds interval) {
    const auto next = due + interval;
    return next < now ? now + interval : next;
}

void guiRefreshThread(Lumivox& app) {
    auto due = std::chrono::steady_clock::now();
    while (!app.refreshStop.load()) {
        for (WindowAccess* window : app.windows) {
            if (window != nullptr && window->nativeWindow() != nullptr) {
                window->timerTick();
            }
        }
        const auto now = std::chrono::steady_clock::now();
        due = nextRefreshTick(due, now, std::chrono::milliseconds(app.getRefreshIntervalMs()));
        // The shut-down signals the semaphore, so the thread ends at once.
        app.interfaceSemaphore.waitFor(std::chrono::duration_cast<std::chrono::milliseconds>(due - now));
    }
}
