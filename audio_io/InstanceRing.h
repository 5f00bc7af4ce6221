#pragma once
// The ring that carries input audio from the sound-card processing thread to
// the audio workers of one processing instance.
//
// 0x40000 float samples of interleaved stereo, a second-input ring beside it,
// a block-start marker per sample and, at each block's first sample, the
// block's description. One writer (the sound-card processing thread) and two
// readers (the audio worker and the low-latency worker); the write position is
// published after the samples. Its arrays (about 6.5 MiB) are one block of
// pages the system hands out zeroed: a page takes memory only once the writer
// stores into it, so the second input's samples cost nothing while no second
// input is carried, and the block descriptions only the pages that hold a
// block's first sample. The descriptions are laid out by the last eight bits
// of their position first: blocks of a length that divides the ring (periods
// of a power of two frames) start at the same places lap after lap, so their
// descriptions share 16 KiB of the 4 MiB array, and a stream reopened at
// another place in the ring (after a server restart, say) takes another
// 16 KiB, not another MiB (one page in four of the array).

#include "platform/AlignedAlloc.h"
#include "platform/Semaphore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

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

    /// The block descriptions by the position of the block's first sample;
    /// position p's is in slot (p mod 256) * 1024 + p / 256.
    class BlockInfos {
    public:
        explicit BlockInfos(BlockInfo* slots) : slots_(slots) {}
        BlockInfo& operator[](std::int32_t position) const {
            const auto p = static_cast<std::uint32_t>(position) & kMask;
            return slots_[((p & 0xFFu) << 10) | (p >> 8)];
        }

    private:
        BlockInfo* slots_;
    };
    static_assert(kSamples == 1 << 18, "the description slots take 8 + 10 bits of a position");

    /// Allocates the arrays, all zero (throws std::bad_alloc when it cannot).
    /// The arrays every block writes all through take their memory here, so
    /// the writer meets no fresh page in them.
    InstanceRing() : storage_(allocate()) {
        std::memset(at<unsigned char>(kSamplesAt), 0, sizeof(float) * kSamples);
        std::memset(at<unsigned char>(kStartAt), 0, 2 * std::size_t{kSamples});
    }
    ~InstanceRing() { platform::alignedFree(storage_); }
    InstanceRing(const InstanceRing&) = delete;
    InstanceRing& operator=(const InstanceRing&) = delete;

    /// Samples the audio worker has not read yet.
    int unread(int reader) const {
        return (writePos.load(std::memory_order_acquire) - readPos[reader].load() + kSamples) &
               kMask;
    }

private:
    // The arrays' places in the one storage block, the widest elements first
    // (the block starts on a page); blockStart and lowLatency side by side.
    static constexpr std::size_t kInfoAt = 0;
    static constexpr std::size_t kSamplesAt = kInfoAt + sizeof(BlockInfo) * kSamples;
    static constexpr std::size_t kSecondAt = kSamplesAt + sizeof(float) * kSamples;
    static constexpr std::size_t kStartAt = kSecondAt + sizeof(float) * kSamples;
    static constexpr std::size_t kLowLatencyAt = kStartAt + kSamples;
    static constexpr std::size_t kStorageBytes = kLowLatencyAt + kSamples;
    static void* allocate() {
        void* storage = platform::alignedAllocZeroed(kStorageBytes);
        if (storage == nullptr) {
            throw std::bad_alloc();
        }
        return storage;
    }
    void* const storage_;
    template <class T> T* at(std::size_t offset) const {
        return reinterpret_cast<T*>(static_cast<unsigned char*>(storage_) + offset);
    }

public:
    float* const samples = at<float>(kSamplesAt);
    float* const secondInput = at<float>(kSecondAt);
    std::uint8_t* const blockStart = at<std::uint8_t>(kStartAt);
    /// A block's description at its first sample (zero elsewhere).
    const BlockInfos blockInfo{at<BlockInfo>(kInfoAt)};
    /// Per-sample low-latency flag and rate (written when kept).
    std::uint8_t* const lowLatency = at<std::uint8_t>(kLowLatencyAt);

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
