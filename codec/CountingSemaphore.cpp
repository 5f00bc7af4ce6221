/*
 * One mutex guards both the count and the stop flag, and a change that can release a waiter is
 * announced after the lock is dropped. All waiters are woken because they may ask for different
 * amounts; a single wake-up could reach one whose amount is not there yet.
 */
#include "codec/CountingSemaphore.h"

namespace codec {

void CountingSemaphore::post(std::int32_t n) {
    {
        std::lock_guard lock(mutex_);
        count_ += n;
    }
    changed_.notify_all();
}

bool CountingSemaphore::wait(std::int32_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return aborted_ || count_ >= n; });
    if (aborted_)
        return false;
    count_ -= n;
    return true;
}

bool CountingSemaphore::waitFor(std::int32_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // An abort also satisfies the predicate, so the flag is tested again before anything is taken.
    if (!changed_.wait_for(lock, timeout, [&] { return aborted_ || count_ >= n; }) || aborted_)
        return false;
    count_ -= n;
    return true;
}

std::int32_t CountingSemaphore::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void CountingSemaphore::reset() {
    std::lock_guard lock(mutex_);
    count_ = 0;
}

void CountingSemaphore::abortWaiters() {
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        count_ = 0;
    }
    changed_.notify_all();
}

bool CountingSemaphore::aborted() const {
    std::lock_guard lock(mutex_);
    return aborted_;
}

} // namespace codec
