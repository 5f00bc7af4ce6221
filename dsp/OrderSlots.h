#pragma once
// The block-order protocol between the chain threads of one chain.
//
// Chain threads process consecutive blocks at the same time, but much of the
// chain keeps state from block to block. Every block gets the slot of its
// sequence number (blocks are numbered modulo the slot count); order points
// divide the chain into sections, and a block enters the section that starts
// at order point k only after the previous block has reached point k + 1 or
// beyond. Progress 99 marks a finished block.
//
// Every wait is timed: a predecessor that does not move within the time-out
// is taken as failed (its slot is marked finished, the failure counted) and
// the waiting block goes on, so a hung or lost block cannot stall the chain.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class OrderSlots {
public:
    static constexpr int kMaxSlots = 8;
    static constexpr int kMaxThreads = 7;
    static constexpr int kFinished = 99;

    /// `slots` is 8 for the main chain, 4 for the low-latency chain.
    explicit OrderSlots(int slots = kMaxSlots);

    int slotCount() const { return slots_; }
    /// Slot of the block before the one in `slot`.
    int previous(int slot) const { return slot > 0 ? slot - 1 : slot + slots_ - 1; }

    /// Every progress -1 except the last slot's 99, so that the first block
    /// (slot 0) passes every order point. Not while chain threads run.
    void reset();

    /// Framework, block start: thread `thread` works on the block in `slot`;
    /// its progress becomes 1.
    void beginBlock(int thread, int slot);
    /// Framework, hand-over of the block in `slot` (before its thread begins
    /// it): its progress becomes 0, so the next block waits for this one.
    void openBlock(int slot) { set(slot, 0); }
    /// Framework, block end or failure: the previous slot 0, `slot` 99.
    void finishBlock(int slot);

    /// Order point k for the block that thread `thread` is processing. Waits
    /// at most the time-out for the previous block; returns false when it
    /// timed out (the predecessor is then marked finished and counted).
    bool passOrderPoint(int thread, int k);
    /// Sets the thread's own progress to k without waiting.
    void announce(int thread, int k);
    /// Waits (timed) until the previous block reached at least `atLeast`,
    /// without setting anything; false on time-out (as passOrderPoint).
    bool waitForPrevious(int thread, int atLeast);

    /// Sets every slot to 99 and wakes every waiter (teardown).
    void releaseAll();

    int progress(int slot) const { return progress_[slot].load(std::memory_order_acquire); }
    int slotOf(int thread) const { return orderSlot_[thread].load(std::memory_order_relaxed); }

    /// Time-out of one order point (1 s unless a test shortens it).
    std::chrono::milliseconds timeout{1000};
    /// Order points that timed out (diagnostics and tests).
    std::atomic<std::uint32_t> timeouts{0};

private:
    /// What a waiter sleeps on: one per slot, so that a block's progress
    /// wakes only the block after it (the one thread that can be waiting on
    /// it), not every waiting chain thread, and a slot nobody waits on is set
    /// without a lock or a wake.
    struct Watch {
        std::mutex lock;
        std::condition_variable changed;
        std::atomic<int> sleepers{0};
    };

    void set(int slot, int value);
    /// Wakes the threads that sleep on `slot` (after its progress changed).
    void wake(int slot);

    int slots_;
    std::atomic<std::int32_t> progress_[kMaxSlots];
    std::atomic<std::int32_t> orderSlot_[kMaxThreads];
    Watch watch_[kMaxSlots];
};
