#pragma once
// The wake-up primitive of the codec's threads: a count that posters raise
// and a waiter takes, with a stop that is sticky, so a stop sent while nobody
// waits still reaches the next waiter (a stop that only woke current waiters
// would be lost, and a thread arriving afterwards would wait for ever).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace codec {

class CountingSemaphore {
public:
    /// Adds `n` and wakes every waiter.
    void post(std::int32_t n = 1);
    /// Waits until the count is at least `n`, then takes `n` and returns true.
    /// Returns false without taking anything once abortWaiters was called.
    bool wait(std::int32_t n = 1);
    /// The same with a limit; false on time-out or abort.
    bool waitFor(std::int32_t n, std::chrono::milliseconds timeout);
    std::int32_t count() const;
    void reset();
    /// Wakes every waiter and makes every later wait return false at once;
    /// the count becomes 0.
    void abortWaiters();
    bool aborted() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::int32_t count_ = 0;
    bool aborted_ = false;
};

} // namespace codec
