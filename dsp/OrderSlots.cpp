#include "dsp/OrderSlots.h"

#include "platform/LastActivity.h"

#include <algorithm>

OrderSlots::OrderSlots(int slots) : slots_(std::clamp(slots, 2, kMaxSlots)) {
    for (auto& t : orderSlot_)
        t.store(0);
    reset();
}

void OrderSlots::set(int slot, int value) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        progress_[slot].store(value, std::memory_order_release);
    }
    changed_.notify_all();
}

void OrderSlots::reset() {
    std::lock_guard<std::mutex> guard(lock_);
    for (int s = 0; s < kMaxSlots; ++s)
        progress_[s].store(-1);
    progress_[slots_ - 1].store(kFinished);
}

void OrderSlots::beginBlock(int thread, int slot) {
    orderSlot_[thread].store(slot, std::memory_order_relaxed);
    set(slot, 1);
}

void OrderSlots::finishBlock(int slot) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        progress_[previous(slot)].store(0, std::memory_order_release);
        progress_[slot].store(kFinished, std::memory_order_release);
    }
    changed_.notify_all();
}

bool OrderSlots::waitForPrevious(int thread, int atLeast) {
    const int prev = previous(slotOf(thread));
    std::unique_lock<std::mutex> guard(lock_);
    const bool reached = changed_.wait_for(
        guard, timeout, [&] { return progress_[prev].load(std::memory_order_acquire) >= atLeast; });
    if (!reached) {
        // The previous block's thread failed or hangs: do not let it hold up
        // every later block. Its slot counts as finished from now on.
        progress_[prev].store(kFinished, std::memory_order_release);
        timeouts.fetch_add(1, std::memory_order_relaxed);
        guard.unlock();
        changed_.notify_all();
        recordFailure("ProcessingChain Thread: order point timed out");
    }
    return reached;
}

bool OrderSlots::passOrderPoint(int thread, int k) {
    const bool ok = waitForPrevious(thread, k + 1);
    announce(thread, k);
    return ok;
}

void OrderSlots::announce(int thread, int k) {
    set(slotOf(thread), k);
}

void OrderSlots::releaseAll() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& p : progress_)
            p.store(kFinished, std::memory_order_release);
    }
    changed_.notify_all();
}
