#pragma once
// Counting semaphore with timed waits on the steady clock.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

/// A counting semaphore. Waits are timed against the steady clock, so a change
/// of the wall clock neither shortens nor lengthens them. signal() never blocks
/// for long and may be called from any thread (it takes a short internal lock).
class Semaphore {
public:
    explicit Semaphore(int initialCount = 0) : count_(initialCount) {}
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    /// Adds one to the count and wakes one waiter.
    void signal();
    /// Waits until the count is above 0 and takes one; false on time-out.
    bool waitFor(std::chrono::milliseconds timeout);
    /// Takes one if available, without waiting.
    bool tryWait();
    /// Waits without limit. Only for code that cannot be left waiting forever
    /// (prefer waitFor with a stop-flag check).
    void wait();
    /// Sets the count (re-initialisation of a helper's semaphores).
    void reset(int count);
    /// Current count (for tests and diagnostics).
    int count() const;

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int count_;
};

} // namespace platform
