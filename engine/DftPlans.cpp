/*
 * Keeps a small table of DFT set-ups that callers on other threads look up by length, while one
 * planning thread makes and frees them. A caller claims an entry by swapping its length in from 0
 * and marks it wanted; the planner then makes the set-up and marks it made or failed. Callers hold
 * a made set-up through a count, and the planner frees an entry only after swapping that count
 * from 0 to the dying mark. The atomics' order carries the whole protocol, so the stores cannot be
 * rearranged freely.
 */
#include "engine/DftPlans.h"

#include "platform/Fft.h"

#include <new>
#include <thread>

namespace {

// A failed allocation of the object gives null instead of throwing on the planning thread, and the
// length is then marked failed.
platform::RealDft* makeRealDft(int length) {
    return new (std::nothrow) platform::RealDft(length);
}

} // namespace

DftPlans::DftPlans(Maker maker) : maker_(maker ? maker : makeRealDft) {
    planner_.start("DFT planner", [this] { plannerMain(); });
}

DftPlans::~DftPlans() {
    // The flag is set before the signal so that the woken planner sees it, and the join comes
    // before the deletes because the planner writes the same entries.
    stop_.store(true, std::memory_order_release);
    wake_.signal();
    planner_.join();
    for (Entry& e : entries_)
        delete e.dft.load(std::memory_order_acquire);
}

DftPlans::Entry* DftPlans::entryFor(int length) {
    for (Entry& e : entries_) {
        if (e.length.load(std::memory_order_acquire) == length)
            return &e;
    }
    // Two callers missing the same length at once may each claim an entry
    // for it; both entries serve, and the spare one is freed when room is
    // needed.
    for (Entry& e : entries_) {
        // Reset for each entry, because a failed swap overwrites it with the length it found. That
        // found length is what the test below uses to share an entry another caller has just
        // claimed.
        int expected = 0;
        if (e.length.compare_exchange_strong(expected, length, std::memory_order_acq_rel)) {
            e.lastUse.store(useClock_.fetch_add(1, std::memory_order_relaxed),
                            std::memory_order_relaxed);
            e.state.store(kWanted, std::memory_order_release);
            wake_.signal();
            return &e;
        }
        if (expected == length)
            return &e;
    }
    // There is one slot, so a later length replaces an earlier one; the replaced length asks again
    // at its next miss.
    roomWanted_.store(length, std::memory_order_release);
    wake_.signal();
    return nullptr;
}

void DftPlans::request(int length) {
    if (length > 0)
        entryFor(length);
}

const platform::RealDft* DftPlans::acquire(int length) {
    if (length <= 0)
        return nullptr;
    Entry* e = entryFor(length);
    if (!e)
        return nullptr;
    e->lastUse.store(useClock_.fetch_add(1, std::memory_order_relaxed), std::memory_order_relaxed);
    if (e->state.load(std::memory_order_acquire) != kMade)
        return nullptr;
    // The count is raised by a swap rather than a plain add: adding 1 to the dying mark of -1
    // would give 0, and the entry would look unheld while it is being freed.
    int held = e->holders.load(std::memory_order_acquire);
    do {
        if (held == kDying)
            return nullptr;
    } while (!e->holders.compare_exchange_weak(held, held + 1, std::memory_order_acq_rel));
    // The entry may have been freed and claimed again between the look-up and
    // the hold: only a made set-up of this length is handed out.
    if (e->length.load(std::memory_order_acquire) != length ||
        e->state.load(std::memory_order_acquire) != kMade) {
        e->holders.fetch_sub(1, std::memory_order_acq_rel);
        return nullptr;
    }
    return e->dft.load(std::memory_order_acquire);
}

void DftPlans::release(const platform::RealDft* dft) {
    if (!dft)
        return;
    for (Entry& e : entries_) {
        // The count test keeps a stray release from taking the count below 0, where -1 means
        // dying.
        if (e.dft.load(std::memory_order_acquire) == dft &&
            e.holders.load(std::memory_order_acquire) > 0) {
            e.holders.fetch_sub(1, std::memory_order_acq_rel);
            return;
        }
    }
}

bool DftPlans::failed(int length) const {
    for (const Entry& e : entries_) {
        if (e.length.load(std::memory_order_acquire) == length &&
            e.state.load(std::memory_order_acquire) == kFailed)
            return true;
    }
    return false;
}

bool DftPlans::settle(std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool pending = false;
        for (const Entry& e : entries_) {
            const int state = e.state.load(std::memory_order_acquire);
            // A length with a free state is an entry caught between its claim and its wanted mark,
            // so it counts as pending too.
            if (e.length.load(std::memory_order_acquire) != 0 &&
                (state == kWanted || state == kFree))
                pending = true;
        }
        if (!pending)
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void DftPlans::plannerMain() {
    while (!stop_.load(std::memory_order_acquire)) {
        // The timeout makes the planner scan at least every 250 ms or so even without a signal.
        wake_.waitFor(std::chrono::milliseconds(250));
        if (stop_.load(std::memory_order_acquire))
            break;
        makeWanted();
        if (const int length = roomWanted_.exchange(0, std::memory_order_acq_rel))
            freeOldestUnheld(length);
    }
}

void DftPlans::makeWanted() {
    for (Entry& e : entries_) {
        if (e.state.load(std::memory_order_acquire) != kWanted)
            continue;
        platform::RealDft* dft = maker_(e.length.load(std::memory_order_acquire));
        if (dft && dft->valid()) {
            e.dft.store(dft, std::memory_order_release);
            e.state.store(kMade, std::memory_order_release);
        } else {
            // The length stays in the entry, which is what stops later requests from trying it
            // again.
            delete dft;
            e.state.store(kFailed, std::memory_order_release);
        }
    }
}

void DftPlans::freeOldestUnheld(int length) {
    // A request for room can be stale: the length may have an entry by now,
    // or an entry freed for an earlier request may be there to claim.
    for (const Entry& e : entries_) {
        const int held = e.length.load(std::memory_order_acquire);
        if (held == 0 || held == length)
            return;
    }
    const std::uint32_t now = useClock_.load(std::memory_order_relaxed);
    Entry* oldest = nullptr;
    std::uint32_t oldestAge = 0;
    for (Entry& e : entries_) {
        const int state = e.state.load(std::memory_order_acquire);
        if ((state != kMade && state != kFailed) || e.holders.load(std::memory_order_acquire) != 0)
            continue;
        // Unsigned subtraction keeps ages right when the clock wraps: with now at 5 and a last use
        // of 4294967294, the age is 7.
        const std::uint32_t age = now - e.lastUse.load(std::memory_order_relaxed);
        if (!oldest || age > oldestAge) {
            oldest = &e;
            oldestAge = age;
        }
    }
    int unheld = 0;
    if (!oldest ||
        !oldest->holders.compare_exchange_strong(unheld, kDying, std::memory_order_acq_rel))
        return; // taken meanwhile: the next miss asks again
    delete oldest->dft.exchange(nullptr, std::memory_order_acq_rel);
    oldest->state.store(kFree, std::memory_order_release);
    // The length is cleared only after the state. The other way round, a caller could claim the
    // entry and mark it wanted, and the free state would then overwrite that mark.
    oldest->length.store(0, std::memory_order_release);
    oldest->holders.store(0, std::memory_order_release);
}
