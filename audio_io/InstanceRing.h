#pragma once
// The ring that carries input audio from the sound-card processing thread to
// the audio workers of one processing instance.
//
// 0x40000 float samples of interleaved stereo, a second-input ring beside it,
// a block-start marker per sample and, at each block's first sample, the
// block's description. One writer (the sound-card processing thread) and two
// readers (the audio worker and the low-latency worker); the write position is
// published after the samples. Allocate it on the heap (about 5 MiB).

#include "platform/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct InstanceRing {
    static constexpr int kSamples = 0x40000;
    static constexpr int kMask = kSamples - 1;

    /// Description of a block, stored at its first sample.
    struct BlockInfo {
        bool secondInput = false;
        std::int32_t frames = 0;
        std::int32_t channels = 2;
        std::int32_t sampleRate = 0;
    };

    InstanceRing() = default;
    InstanceRing(const InstanceRing&) = delete;
    InstanceRing& operator=(const InstanceRing&) = delete;

    /// Samples the audio worker has not read yet.
    int unread(int reader) const {
        return (writePos.load(std::memory_order_acquire) - readPos[reader].load() + kSamples) &
               kMask;
    }

    float samples[kSamples] = {};
    float secondInput[kSamples] = {};
    std::uint8_t blockStart[kSamples] = {};
    BlockInfo blockInfo[kSamples];
    /// Per-sample low-latency flag and rate (written when kept).
    std::uint8_t lowLatency[kSamples] = {};

    std::atomic<std::int32_t> writePos{0};
    /// 0: the audio worker, 1: the low-latency worker.
    std::atomic<std::int32_t> readPos[2] = {0, 0};
    /// Held by a worker while it reads; the resynchronisation takes both.
    std::timed_mutex readerLock[2];
    /// Wake the two workers after a block was written.
    platform::Semaphore workerWake[2];
    /// Signalled by the workers after they consumed samples (drain waits).
    platform::Semaphore workerDrained[2];
    /// Signalled by the audio worker when it made room.
    platform::Semaphore room;
    /// The instance stops: the writer gives up waiting for room.
    std::atomic<bool> stopFlag{false};
    /// The low-latency worker reads this ring.
    std::atomic<bool> lowLatencyReader{false};
};
