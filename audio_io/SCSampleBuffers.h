#pragma once
// The ring of samples through which one output route target feeds up to two
// channels of an output device.
//
// The collect threads write it (under the device lock), the device's audio
// callback reads it (without a lock). Positions and flags that cross between the
// two are atomics; a set is only rebuilt while the device reads the other set of
// the same target.

#include <atomic>
#include <cstdint>

struct SCSampleBuffers {
    struct Buffer {
        float* data = nullptr;
        std::uint32_t size = 0;
        /// This set frees the memory on release.
        bool owned = false;
        /// The memory was handed to the other set of the target.
        bool borrowed = false;
    };

    std::int32_t size = 0;
    float latency = 0.0f;
    /// Target fill in frames.
    std::int32_t offset = 0;
    /// Frames the ring was placed to hold when it was synchronised: the target
    /// less the frames then queued in the chain and the input, which run ahead
    /// of it. On one clock the ring keeps this fill while the output is sound.
    std::atomic<std::int32_t> placedFill{0};
    /// Frames the input held at the synchronisation: with placedFill, what
    /// the input side and the ring hold together when the path is sound.
    std::atomic<std::int32_t> inputAtPlacement{0};
    /// Frames of the newest block written since the placement (0: none yet),
    /// and the read position just after it was written.
    std::atomic<std::int32_t> lastBlock{0};
    std::atomic<std::int32_t> readAtBlock{0};
    std::atomic<std::int32_t> readPos{0};
    std::atomic<std::int32_t> writePos{0};
    /// Ring index just past the newest sample written (the writer puts its
    /// blocks at the write position plus an offset of its own, so this is not
    /// the write position); the reader plays nothing at or beyond it, where
    /// the ring is empty. kNoBlockYet while no block was written since the
    /// positions were placed: the ring then counts as holding what it holds.
    std::atomic<std::int32_t> dataEnd{kNoBlockYet};
    static constexpr std::int32_t kNoBlockYet = -1;
    /// Ring index of the first sample of the first block written since the
    /// positions were placed; kNoBlockYet before it, and again once the
    /// reader passed it. What lies ahead of it is the placement's lead of
    /// silence, not samples: the reader plays it as silence that what
    /// sounded before fades out into and the programme fades in from.
    std::atomic<std::int32_t> dataStart{kNoBlockYet};
    std::atomic<std::int32_t> fill{0};
    /// Frames written less frames read since the positions were placed, kept
    /// by both sides as they move them (while `counted`). The positions alone
    /// wrap: a writer that trails the reader by more than half the ring looks
    /// ahead of it, and one nearly a whole ring behind looks sound.
    std::atomic<std::int64_t> ahead{0};
    std::atomic<bool> counted{false};
    /// -1 underrun, 0 normal, 1 full.
    std::atomic<std::int32_t> fillState{0};
    /// Slots 0 and 1 carry the left and the right ring; 2 and 3 stay empty.
    Buffer buffers[4];
    std::atomic<bool> enabled{false};
    std::atomic<bool> synced{false};
    /// The two device channels the set feeds (-1 none).
    std::int32_t channelPair[2] = {-1, -1};

    /// Frees the buffers in the order first, third, second, fourth: with force
    /// every non-null pointer, otherwise only owned ones; borrowed memory is
    /// dropped without freeing. Not for the audio threads.
    void release(bool force);
    /// Clears positions, flags, counters and the channel pair (buffers untouched).
    void clearCounters();
    /// The read side's measurement: stores the fill (write - read, plus the
    /// ring when below minus half of it). Audio thread.
    void markRead() {
        int f = writePos.load(std::memory_order_relaxed) - readPos.load(std::memory_order_relaxed);
        if (f < -(size / 2)) {
            f += size;
        }
        fill.store(f, std::memory_order_release);
    }
    /// Frames the reader can take from `pos` before the ring is empty, at
    /// most `wanted`: 0 when the newest sample is behind `pos` (by less than
    /// half the ring, as in markRead). Audio thread.
    /// Frames from `pos`, at most `wanted`, that are the placement's lead of
    /// silence (see dataStart); a lead the reader passed is forgotten.
    /// Audio thread (the reader's).
    int framesBeforeData(int pos, int wanted) {
        if (dataEnd.load(std::memory_order_acquire) == kNoBlockYet) {
            return wanted;
        }
        const int start = dataStart.load(std::memory_order_relaxed);
        if (start == kNoBlockYet) {
            return 0;
        }
        int f = start - pos;
        if (f < -(size / 2)) {
            f += size;
        }
        if (f <= 0) {
            dataStart.store(kNoBlockYet, std::memory_order_relaxed);
            return 0;
        }
        return f < wanted ? f : wanted;
    }
    int framesReadable(int pos, int wanted) const {
        const int end = dataEnd.load(std::memory_order_acquire);
        if (end == kNoBlockYet) {
            return wanted;
        }
        int f = end - pos;
        if (f < -(size / 2)) {
            f += size;
        }
        return f <= 0 ? 0 : f < wanted ? f : wanted;
    }
};
