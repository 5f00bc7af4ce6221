#pragma once
// Counting semaphore with timed waits on the steady clock.

#include <chrono>

#include <semaphore.h>

namespace platform {

/// A counting semaphore. Waits are timed against the steady clock, so a change
/// of the wall clock neither shortens nor lengthens them. signal() takes no
/// lock and never blocks: it is an atomic increment, and a system call only
/// when a thread sleeps on the count, so a real-time thread may post to a
/// thread of lower priority without waiting on it.
class Semaphore {
public:
    explicit Semaphore(int initialCount = 0);
    ~Semaphore();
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
    /// Sets the count (re-initialisation of a helper's semaphores, while no
    /// other thread posts).
    void reset(int count);
    /// Current count (for tests and diagnostics).
    int count() const;

private:
    mutable sem_t sem_;
};

} // namespace platform
