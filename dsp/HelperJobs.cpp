#include "dsp/HelperJobs.h"

#include "platform/LastActivity.h"

namespace chain {

bool HelperJobs::handOut(std::int32_t code) {
    HelperSlot& s = slot[1];
    if (!s.running.load(std::memory_order_acquire) || s.failed.load(std::memory_order_acquire)) {
        return false;
    }
    s.jobCode.store(code, std::memory_order_relaxed);
    s.priority.store(platform::Thread::currentPriority(), std::memory_order_relaxed);
    s.claim.store(kJobWaiting, std::memory_order_release);
    s.jobReady.signal();
    return true;
}

bool HelperJobs::claimJob() {
    std::int32_t waiting = kJobWaiting;
    return slot[1].claim.compare_exchange_strong(waiting, kJobTaken, std::memory_order_acq_rel);
}

bool HelperJobs::wouldTakeBack() const {
    const HelperSlot& s = slot[1];
    return takeBack.run && takeBack.allowed &&
           s.claim.load(std::memory_order_acquire) == kJobWaiting &&
           takeBack.allowed(s.jobCode.load(std::memory_order_relaxed));
}

bool HelperJobs::awaitDone() {
    HelperSlot& s = slot[1];
    if (s.failed.load(std::memory_order_acquire)) {
        return false;
    }
    const std::int32_t code = s.jobCode.load(std::memory_order_relaxed);
    if (takeBack.run && takeBack.allowed && takeBack.allowed(code)) {
        std::int32_t waiting = kJobWaiting;
        if (s.claim.compare_exchange_strong(waiting, kJobTakenBack, std::memory_order_acq_rel)) {
            // The helper will find nothing to take when it wakes.
            try {
                takeBack.run(takeBack.context, s.threadIndex, s.helperIndex, code);
            } catch (...) {
                recordFailure("ProcessingChain Thread");
                return false;
            }
            return true;
        }
    }
    if (!s.jobDone.waitFor(kDoneTimeout)) {
        // A helper that is still busy cannot be replaced safely: it keeps the
        // slot, but no more work is handed to it.
        s.failed.store(true, std::memory_order_release);
        recordFailure("ProcessingChain Thread");
        return false;
    }
    return !s.failed.load(std::memory_order_acquire);
}

} // namespace chain
