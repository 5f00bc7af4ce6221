#include "dsp/HelperJobs.h"

#include "platform/LastActivity.h"
#include "platform/Spin.h"

#include <ctime>
#include <thread>

namespace chain {

std::uint64_t HelperJobs::failureClock() {
    return static_cast<std::uint64_t>(std::clock());
}

bool HelperJobs::claimBlockFailure() {
    return !blockFailureCounted_.exchange(true, std::memory_order_acq_rel);
}

void HelperJobs::recordJobFailure() {
    setLastErrorText("ProcessingChain Thread");
    if (!claimBlockFailure()) {
        return;
    }
    if (slot[1].failures.record(failureClock())) {
        errorCount.fetch_add(1, std::memory_order_relaxed);
    }
}

bool HelperJobs::handOut(std::int32_t code) {
    HelperSlot& s = slot[1];
    if (handOutsOff || sharesOneProcessor_ || !s.running.load(std::memory_order_acquire) ||
        s.failed.load(std::memory_order_acquire)) {
        return false;
    }
    s.jobCode.store(code, std::memory_order_relaxed);
    s.handOuts.store(s.handOuts.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    s.priority.store(platform::Thread::priorityToHandOn(s.thread.handle()),
                     std::memory_order_relaxed);
    // The store of the claim and the look at the helper's flag against the
    // helper's clearing of the flag and its last look at the claim (both in
    // sequential order): a helper that stops looking either sees the job or
    // is signalled.
    s.claim.store(kJobWaiting, std::memory_order_seq_cst);
    if (!s.looking.load(std::memory_order_seq_cst)) {
        s.jobReady.signal();
    }
    jobOut_ = true;
    return true;
}

bool HelperJobs::tryTakeAnswer() {
    if (!slot[1].jobDone.tryWait()) {
        return false;
    }
    jobOut_ = false;
    return true;
}

void HelperJobs::beginBlock() {
    settleJobLeftBehind();
    // After the settling: a job of the earlier block that fails while it is
    // waited for belongs to that block's count.
    blockFailureCounted_.store(false, std::memory_order_release);
    // Two system calls a block; a chain that hands nothing out asks nothing.
    sharesOneProcessor_ =
        !handOutsOff && slot[1].running.load(std::memory_order_acquire) &&
        platform::Thread::onOneProcessorWith(slot[1].systemId.load(std::memory_order_acquire));
}

void HelperJobs::settleJobLeftBehind() {
    if (!jobOut_) {
        return;
    }
    jobOut_ = false;
    HelperSlot& s = slot[1];
    std::int32_t claim = kJobWaiting;
    if (s.claim.compare_exchange_strong(claim, kJobTakenBack, std::memory_order_acq_rel)) {
        return; // withdrawn: the helper finds nothing to take when it wakes
    }
    // A helper that failed, or was started again since, has no answer to
    // give; one that took the job gives it when the job ends.
    if ((claim != kJobTaken && claim != kJobAnswered) || s.failed.load(std::memory_order_acquire)) {
        return;
    }
    awaitAnswer();
}

bool HelperJobs::awaitAnswer() {
    HelperSlot& s = slot[1];
    if (!s.jobDone.waitFor(kDoneTimeout)) {
        // A helper that is still busy cannot be replaced safely: it keeps the
        // slot, but no more work is handed to it.
        s.failed.store(true, std::memory_order_release);
        recordFailure("ProcessingChain Thread");
        return false;
    }
    return !s.failed.load(std::memory_order_acquire);
}

bool HelperJobs::waitForJob(std::chrono::microseconds look, std::chrono::milliseconds timeout) {
    HelperSlot& s = slot[1];
    if (look.count() > 0) {
        s.looking.store(true, std::memory_order_seq_cst);
        const bool seen = platform::spinUntil(
            [&] {
                return s.claim.load(std::memory_order_acquire) == kJobWaiting ||
                       s.stopping.load(std::memory_order_acquire);
            },
            std::chrono::steady_clock::now(), look);
        s.looking.store(false, std::memory_order_seq_cst);
        if (seen || s.claim.load(std::memory_order_seq_cst) == kJobWaiting) {
            // A hand-out that came before the look began signalled the job:
            // that signal is dropped, so the semaphore holds none for a job
            // already seen.
            s.jobReady.tryWait();
            return true;
        }
    }
    return s.jobReady.waitFor(timeout);
}

bool HelperJobs::wakeAhead(std::chrono::microseconds look) {
    if (!lookForNext(look)) {
        return false;
    }
    slot[1].wakesAhead.fetch_add(1, std::memory_order_relaxed);
    return true;
}

bool HelperJobs::lookForNext(std::chrono::microseconds look) {
    HelperSlot& s = slot[1];
    if (look.count() <= 0 || sharesOneProcessor_ || !s.running.load(std::memory_order_acquire) ||
        s.failed.load(std::memory_order_acquire)) {
        return false;
    }
    // The request is read after the semaphore (or, by a looking helper, at
    // its next wait): a helper that looks now is not signalled. Nor is one
    // whose job is out: the store of the request before the look at the
    // claim, against the helper's answer before its taking of the request
    // (all in sequential order), means that a helper seen with its job
    // still out takes the request when it comes to wait.
    s.lookAhead.store(static_cast<std::int32_t>(look.count()), std::memory_order_seq_cst);
    const std::int32_t claim = s.claim.load(std::memory_order_seq_cst);
    if (claim != kJobWaiting && claim != kJobTaken && !s.looking.load(std::memory_order_seq_cst)) {
        s.jobReady.signal();
    }
    return true;
}

std::chrono::microseconds HelperJobs::takeWakeAhead() {
    return std::chrono::microseconds(slot[1].lookAhead.exchange(0, std::memory_order_seq_cst));
}

std::atomic<std::int32_t> HelperJobs::helperDelayForTests{0};

void HelperJobs::delayHelperForTests() {
    const std::int32_t delay = helperDelayForTests.load(std::memory_order_relaxed);
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
}

bool HelperJobs::claimJob() {
    delayHelperForTests();
    std::int32_t waiting = kJobWaiting;
    if (!slot[1].claim.compare_exchange_strong(waiting, kJobTaken, std::memory_order_acq_rel)) {
        return false;
    }
    // A wake ahead of this job is served: the helper does not look again
    // for a job that came already.
    slot[1].lookAhead.store(0, std::memory_order_relaxed);
    return true;
}

bool HelperJobs::wouldTakeBack() const {
    const HelperSlot& s = slot[1];
    return takeBack.run && takeBack.allowed &&
           s.claim.load(std::memory_order_acquire) == kJobWaiting &&
           takeBack.allowed(s.jobCode.load(std::memory_order_relaxed));
}

void HelperJobs::answer() {
    HelperSlot& s = slot[1];
    s.jobDone.signal();
    // Marked after the signal, so that a waiter that sees the mark finds the
    // answer counted; and only from "taken", so that a job handed out since
    // (the waiter went on at the signal) is not marked as well.
    std::int32_t taken = kJobTaken;
    s.claim.compare_exchange_strong(taken, kJobAnswered, std::memory_order_seq_cst);
}

bool HelperJobs::awaitDone(std::chrono::microseconds spin) {
    HelperSlot& s = slot[1];
    jobOut_ = false;
    if (s.failed.load(std::memory_order_acquire)) {
        return false;
    }
    const std::int32_t code = s.jobCode.load(std::memory_order_relaxed);
    if (takeBack.run && takeBack.allowed && takeBack.allowed(code)) {
        std::int32_t waiting = kJobWaiting;
        if (s.claim.compare_exchange_strong(waiting, kJobTakenBack, std::memory_order_acq_rel)) {
            // The helper will find nothing to take when it wakes, nor look
            // for it.
            s.lookAhead.store(0, std::memory_order_relaxed);
            s.takeBacks.store(s.takeBacks.load(std::memory_order_relaxed) + 1,
                              std::memory_order_relaxed);
            try {
                takeBack.run(takeBack.context, s.threadIndex, s.helperIndex, code);
            } catch (...) {
                recordJobFailure();
                return false;
            }
            return true;
        }
    }
    if (spin.count() > 0) {
        platform::spinUntil(
            [&] {
                return s.claim.load(std::memory_order_acquire) == kJobAnswered ||
                       s.failed.load(std::memory_order_acquire);
            },
            std::chrono::steady_clock::now(), spin, platform::kHandOffPauses);
    }
    return awaitAnswer();
}

} // namespace chain
