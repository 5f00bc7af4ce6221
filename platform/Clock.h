#pragma once
// Injectable clock for watchdogs, back-off and drift measurement.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace platform {

/// Monotonic time source. Code that times watchdogs, back-off or drift takes a
/// Clock so that tests can drive it with FakeClock.
class Clock {
public:
    virtual ~Clock() = default;
    /// Monotonic time in microseconds since an arbitrary origin.
    virtual std::int64_t nowMicros() const = 0;
    double nowSeconds() const { return static_cast<double>(nowMicros()) * 1e-6; }
    std::int64_t nowMillis() const { return nowMicros() / 1000; }
};

/// The real steady clock.
class SteadyClock final : public Clock {
public:
    std::int64_t nowMicros() const override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    /// The shared instance.
    static const SteadyClock& instance() {
        static SteadyClock clock;
        return clock;
    }
};

/// A clock that moves only when told to (tests).
class FakeClock final : public Clock {
public:
    std::int64_t nowMicros() const override { return now_.load(); }
    void advanceMicros(std::int64_t us) { now_.fetch_add(us); }
    void advanceMillis(std::int64_t ms) { advanceMicros(ms * 1000); }
    void setMicros(std::int64_t us) { now_.store(us); }

private:
    std::atomic<std::int64_t> now_{0};
};

} // namespace platform
