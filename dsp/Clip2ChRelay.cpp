// The hand-over of the composite path's helper jobs.
//
// A block of the clipper's composite path hands some ninety jobs to the
// chain's helper (the second half of every split pass, the right channel of
// every spectral step). Through the helper slot each one wakes a sleeping
// thread and then sleeps until that thread answers; on a loaded machine a
// wake-up takes about a tenth of a millisecond each way, which made the block
// slower with the helper than without it. So the block hands the helper one
// job that lasts the whole block (the relay): the helper serves every job
// posted to it through two sequence numbers, and both sides spin for a short
// while before they sleep on a semaphore, so that back-to-back jobs pass
// without a system call. Every wait still ends after the slot's time-out.
// A job the helper has not started on when the posting thread is done with
// its own part is run by the posting thread: a helper that is not scheduled
// (the machine is busy) or still waking no longer holds the block up. Either
// thread gives the job's results alike.
#include "dsp/Clip2Ch.h"

#include "platform/LastActivity.h"
#include "platform/Spin.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

/// How long the helper spins for the next job before it sleeps: longer than
/// the usual gap between two jobs (a merge and the next pass's set-up).
constexpr std::chrono::microseconds kHelperSpin{300};
/// How long the posting thread spins for the answer before it sleeps.
constexpr std::chrono::microseconds kPosterSpin{2000};
/// The longest single sleep of a wait.
constexpr std::chrono::milliseconds kSleepSlice{10};


/// Waits until `ready()` or `timeout` has passed: spins for `spin` or
/// platform::kHandOffPauses pause turns, whichever ends first, then sleeps on
/// `wake`, which the other side signals when it finds `parked`
/// set after changing what `ready` reads. Both sides store and then load
/// with sequential consistency, so a change made while the waiter goes to
/// sleep is never missed; a signal that finds the waiter awake only makes a
/// later sleep end early, and the loop then looks again. True when ready.
template <class Ready>
bool spinThenSleep(Ready&& ready, std::atomic<bool>& parked, platform::Semaphore& wake,
                   std::chrono::microseconds spin, std::chrono::milliseconds timeout) {
    const auto start = Clock::now();
    if (platform::spinUntil(ready, start, spin, platform::kHandOffPauses))
        return true;
    const auto deadline = start + timeout;
    for (;;) {
        parked.store(true);
        if (ready()) {
            parked.store(false);
            return true;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            parked.store(false);
            return ready();
        }
        // In slices, so that a failure `ready` sees without a signal is
        // seen soon.
        wake.waitFor(std::min(
            kSleepSlice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                             std::chrono::milliseconds(1)));
        parked.store(false);
    }
}

/// The other side's half of spinThenSleep: called after the change.
void wakeIfParked(std::atomic<bool>& parked, platform::Semaphore& wake) {
    if (parked.load())
        wake.signal();
}

} // namespace

void Clip2Ch::openRelay() {
    relay_.open = false;
    relay_.starting.store(false);
    if (!splitWanted())
        return;
    relay_.broken.store(false);
    relay_.base = relay_.sequence;
    relay_.taken.store(relay_.sequence);
    relay_.openedAs = relay_.generation.fetch_add(1) + 1;
    jobCode = kJobRelay;
    relay_.starting.store(true);
    relay_.open = helperSlot->handOut(helperJobId);
    if (!relay_.open)
        relay_.starting.store(false);
}

void Clip2Ch::closeRelay() {
    if (!relay_.open)
        return;
    jobCode = kJobRelayEnd;
    postJob();
    relay_.open = false;
    // The helper leaves the relay at once; a helper that does not is marked
    // failed by the wait (nothing is lost: every job was answered).
    helperSlot->awaitDone();
}

bool Clip2Ch::postJob() {
    if (!relay_.open)
        return helperSlot && helperSlot->handOut(helperJobId);
    relay_.posted.store(++relay_.sequence);
    wakeIfParked(relay_.helperParked, relay_.helperWake);
    return true;
}

bool Clip2Ch::awaitJob() {
    if (!relay_.open)
        return helperSlot->awaitDone();
    const std::uint32_t wanted = relay_.sequence;
    // Not started by a helper that is serving this relay: run it here.
    std::uint32_t before = wanted - 1;
    if (relay_.serving.load() == relay_.openedAs &&
        relay_.taken.compare_exchange_strong(before, wanted)) {
        ranHere_.fetch_add(1, std::memory_order_relaxed);
        runJobCode(jobCode);
        return true;
    }
    std::atomic<bool>& slotFailed = helperSlot->slot[1].failed;
    const auto failed = [&] { return relay_.broken.load() || slotFailed.load(); };
    const bool ready = spinThenSleep([&] { return relay_.answered.load() == wanted || failed(); },
                                     relay_.posterParked, relay_.posterWake, kPosterSpin,
                                     chain::HelperJobs::kDoneTimeout);
    if (relay_.answered.load() == wanted)
        return true;
    // The helper failed (in this job, the chain has its exception) or did not
    // answer in time: from here the block hands out through the slot, which
    // refuses a failed helper. One that did not answer is marked failed as
    // the slot's own wait does; a helper still in the relay leaves it when it
    // is done (or at once, should it only now start on it).
    relay_.open = false;
    relay_.generation.fetch_add(1);
    relay_.helperWake.signal();
    if (!ready) {
        slotFailed.store(true, std::memory_order_release);
        recordFailure("ProcessingChain Thread");
    }
    return false;
}

void Clip2Ch::serveRelay() {
    const std::uint32_t generation = relay_.openedAs;
    std::uint32_t seen = relay_.base;
    relay_.serving.store(generation);
    for (;;) {
        const bool posted = spinThenSleep(
            [&] { return relay_.posted.load() != seen || relay_.generation.load() != generation; },
            relay_.helperParked, relay_.helperWake, kHelperSpin, chain::HelperJobs::kDoneTimeout);
        // No job for the slot's time-out, or the poster gave up on this relay.
        if (!posted || relay_.generation.load() != generation)
            return;
        seen = relay_.posted.load();
        chain::HelperJobs::delayHelperForTests();
        // Only a job this side takes is read: one the poster took is its own.
        std::uint32_t before = seen - 1;
        if (!relay_.taken.compare_exchange_strong(before, seen))
            continue;
        const std::uint32_t code = jobCode;
        if (code == kJobRelayEnd)
            return;
        try {
            runJobCode(code);
        } catch (...) {
            relay_.broken.store(true);
            wakeIfParked(relay_.posterParked, relay_.posterWake);
            throw;
        }
        relay_.answered.store(seen);
        wakeIfParked(relay_.posterParked, relay_.posterWake);
    }
}
