#pragma once
// The instance ring: audio blocks from the sound-card processing thread to the
// audio worker and the low-latency worker.
//
// One writer (the sound-card processing thread) and two readers (the workers).
// Every array has one entry per position; positions advance modulo kSize. A
// block of F stereo frames takes 2F consecutive positions; its description
// (frames, channels, rate, flags) sits at its first position, so a reader that
// starts at a block's first position always consumes whole blocks.
//
// Ordering: the writer fills the arrays, then publishes the write index with
// release order and signals the two data semaphores; a reader loads the write
// index with acquire order before it reads the arrays. A reader publishes its
// read index the same way before it signals the room semaphore.

#include "platform/Semaphore.h"
#include "platform/Thread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

/// Description of one block, read at the block's first position.
struct RingBlockHeader {
    std::int32_t frames = 0;
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;
    std::int32_t flags = 0; ///< bit 0: the second input's samples are present
};

/// The ring and its six semaphores. Lives inside the application object for
/// the whole run (about 7.6 MB, allocated once at construction).
class InstanceRing {
public:
    static constexpr std::int32_t kSize = 0x40000;
    static constexpr std::int32_t kMask = kSize - 1;
    /// Flag bit 0 of a block: the second input's samples travel with it.
    static constexpr std::int32_t kSecondInputPresent = 1;

    /// The six semaphores, S0 to S5.
    enum SemaphoreIndex {
        kDataForAudioWorker = 0, ///< S0: signalled by the writer after each block
        kDataForLowLatency = 1,  ///< S1: signalled by the writer after each block
        kRoom = 2,               ///< S2: signalled by the audio worker after consuming a block
        kAudioPassDone = 3,      ///< S3: signalled by the audio worker after every pass
        kLowLatencyPassDone = 4, ///< S4: signalled by the low-latency worker after every pass
        kFlushed = 5,            ///< S5: signalled after a flush and by the shut-down
        kSemaphoreCount = 6
    };

    InstanceRing();
    InstanceRing(const InstanceRing&) = delete;
    InstanceRing& operator=(const InstanceRing&) = delete;

    // --- Writer side (sound-card processing thread) ------------------------

    /// True when `samples` more positions fit before the audio worker's read
    /// index: with w the write index and r the main read index, the limit is r
    /// when r > w and r + kSize otherwise, and the block fits when w + samples
    /// stays below it. Only the main read index limits the writer.
    bool hasRoom(std::int32_t samples) const;

    /// Waits on S2 until `samples` positions fit, at most `timeout`; true when
    /// they fit. The caller reports a time-out and decides whether to retry.
    bool waitForRoom(std::int32_t samples, std::chrono::milliseconds timeout);

    /// Writes one block of `frames` interleaved stereo frames (2 × frames
    /// samples from `main`, and from `second` when not null) at the write index,
    /// marks its first position, fills its description, and, when
    /// `lowLatency` is set, marks every position for the low-latency worker with
    /// `lowLatencyRate`. Then publishes the write index and signals S0 and S1.
    /// The caller has checked the room. Never allocates or locks.
    void writeBlock(const float* main, const float* second, std::int32_t frames,
                    std::int32_t sampleRate, bool lowLatency, float lowLatencyRate);

    // --- Reader side (workers) ----------------------------------------------

    /// Positions between `readIndex` and the write index.
    std::int32_t unreadFrom(std::int32_t readIndex) const;
    std::int32_t unreadMain() const { return unreadFrom(mainRead.load(std::memory_order_acquire)); }
    std::int32_t unreadLowLatency() const {
        return unreadFrom(lowLatencyRead.load(std::memory_order_acquire));
    }

    /// The block description stored at `position`.
    RingBlockHeader headerAt(std::int32_t position) const;

    /// Copies `count` main samples from `position` on into `mainOut` and, when
    /// `secondOut` is not null, the second input's samples into `secondOut`,
    /// wrapping at the end of the ring (in two parts when the block wraps).
    void copyOut(std::int32_t position, std::int32_t count, float* mainOut, float* secondOut) const;

    /// Drops everything the audio worker has not read: moves the main read
    /// index to the write index, lowers `budget` by the dropped sample count
    /// (to 0 when it would become negative), clears the flush flag and signals
    /// S5 once. Returns the dropped sample count. Audio worker only.
    std::int32_t flushMain(std::atomic<std::int32_t>& budget);

    /// The per-position arrays (read by the workers; written by the writer).
    bool firstOfBlock(std::int32_t position) const { return firstOfBlock_[position & kMask] != 0; }
    bool lowLatencyPresent(std::int32_t position) const {
        return lowLatencyPresent_[position & kMask] != 0;
    }
    float lowLatencyRate(std::int32_t position) const { return lowLatencyRate_[position & kMask]; }
    float mainSample(std::int32_t position) const { return main_[position & kMask]; }
    float secondSample(std::int32_t position) const { return second_[position & kMask]; }

    platform::Semaphore& semaphore(SemaphoreIndex which) { return semaphores_[which]; }

    /// Sets all three indexes to 0 and clears the flags (before the workers start).
    void reset();

    // --- Shared state ---------------------------------------------------------
    std::atomic<std::int32_t> mainRead{0};
    std::atomic<std::int32_t> lowLatencyRead{0};
    std::atomic<std::int32_t> write{0};
    /// Stops both workers.
    std::atomic<std::uint8_t> stop{0};
    /// Makes the audio worker drop the ring's content at its next pass.
    std::atomic<std::uint8_t> flush{0};
    /// Held by the audio worker while it consumes; a route restart takes both.
    platform::RecursiveMutex audioWorkerLock;
    /// Held by the low-latency worker while it consumes.
    platform::RecursiveMutex lowLatencyWorkerLock;

    static_assert(std::atomic<std::int32_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

private:
    struct Arrays {
        std::array<std::uint8_t, kSize> firstOfBlock;
        std::array<std::int32_t, kSize> frames;
        std::array<std::int32_t, kSize> channels;
        std::array<std::int32_t, kSize> sampleRate;
        std::array<std::int32_t, kSize> flags;
        std::array<float, kSize> main;
        std::array<float, kSize> second;
        std::array<std::uint8_t, kSize> lowLatencyPresent;
        std::array<float, kSize> lowLatencyRate;
    };
    std::unique_ptr<Arrays> arrays_;
    // Shortcuts into arrays_ (the arrays never move).
    std::uint8_t* firstOfBlock_;
    std::int32_t* frames_;
    std::int32_t* channels_;
    std::int32_t* sampleRate_;
    std::int32_t* flags_;
    float* main_;
    float* second_;
    std::uint8_t* lowLatencyPresent_;
    float* lowLatencyRate_;
    std::array<platform::Semaphore, kSemaphoreCount> semaphores_;
};
