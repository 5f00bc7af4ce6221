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
    s.jobReady.signal();
    return true;
}

bool HelperJobs::awaitDone() {
    HelperSlot& s = slot[1];
    if (s.failed.load(std::memory_order_acquire)) {
        return false;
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
