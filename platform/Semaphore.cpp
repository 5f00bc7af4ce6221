/*
 * Keeps a count under a mutex and lets threads sleep on a condition variable until it is above 0;
 * a take checks and lowers the count under one lock, so it never drops below 0 that way.
 */
#include "platform/Semaphore.h"

namespace platform {

void Semaphore::signal() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++count_;
    }
    changed_.notify_one();
}

bool Semaphore::waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    // Fixed once, so spurious wakes don't lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!changed_.wait_until(guard, deadline, [this] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

bool Semaphore::tryWait() {
    std::lock_guard<std::mutex> guard(lock_);
    if (count_ <= 0) {
        return false;
    }
    --count_;
    return true;
}

void Semaphore::wait() {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return count_ > 0; });
    --count_;
}

void Semaphore::reset(int count) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        count_ = count;
    }
    // A new count may satisfy several waiters, so all recheck.
    changed_.notify_all();
}

int Semaphore::count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return count_;
}

} // namespace platform
