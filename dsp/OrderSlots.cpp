#include "dsp/OrderSlots.h"

#include "platform/LastActivity.h"

#include <algorithm>

OrderSlots::OrderSlots(int slots) : slots_(std::clamp(slots, 2, kMaxSlots)) {
    for (auto& t : orderSlot_)
        t.store(0);
    reset();
}

// A waiter counts itself among the slot's sleepers before it looks at the
// progress, and a setter stores the progress before it looks at the count,
// both sequentially consistent: either the waiter sees the new progress or the
// setter sees the sleeper and wakes it under the slot's lock, so no change is
// missed while a waiter goes to sleep.
void OrderSlots::wake(int slot) {
    Watch& w = watch_[slot];
    if (w.sleepers.load() == 0)
        return;
    {
        std::lock_guard<std::mutex> guard(w.lock);
    }
    w.changed.notify_all();
}

void OrderSlots::set(int slot, int value) {
    progress_[slot].store(value);
    wake(slot);
}

void OrderSlots::reset() {
    for (int s = 0; s < kMaxSlots; ++s)
        progress_[s].store(-1);
    progress_[slots_ - 1].store(kFinished);
}

void OrderSlots::beginBlock(int thread, int slot) {
    orderSlot_[thread].store(slot, std::memory_order_relaxed);
    set(slot, 1);
}

void OrderSlots::finishBlock(int slot) {
    // The previous slot first: a reader that sees this block finished sees
    // the previous one reset as well.
    const int prev = previous(slot);
    progress_[prev].store(0);
    progress_[slot].store(kFinished);
    wake(prev);
    wake(slot);
}

bool OrderSlots::waitForPrevious(int thread, int atLeast) {
    const int prev = previous(slotOf(thread));
    const auto reachedNow = [&] { return progress_[prev].load() >= atLeast; };
    if (reachedNow())
        return true;
    Watch& w = watch_[prev];
    bool reached;
    {
        std::unique_lock<std::mutex> guard(w.lock);
        w.sleepers.fetch_add(1);
        reached = w.changed.wait_for(guard, timeout, reachedNow);
        w.sleepers.fetch_sub(1);
    }
    if (!reached) {
        // The previous block's thread failed or hangs: do not let it hold up
        // every later block. Its slot counts as finished from now on.
        progress_[prev].store(kFinished);
        timeouts.fetch_add(1, std::memory_order_relaxed);
        wake(prev);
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
    for (auto& p : progress_)
        p.store(kFinished);
    for (int s = 0; s < kMaxSlots; ++s)
        wake(s);
}
