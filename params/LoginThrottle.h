#pragma once
// Slowing repeated wrong logins down.

#include <cstdint>

#include "platform/Clock.h"

/// Slows repeated wrong logins down without blocking anybody: after a failure
/// further attempts are refused until a time that doubles with each failure
/// (1 s up to 60 s); a success starts over.
class LoginThrottle {
public:
    explicit LoginThrottle(const platform::Clock& clock = platform::SteadyClock::instance()) : clock_(&clock) {}
    /// Whether an attempt may be checked now.
    bool attemptAllowed() const { return clock_->nowMicros() >= refusedUntil_; }
    /// Times the throttle with another clock (tests).
    void setClock(const platform::Clock& clock) { clock_ = &clock; }
    void recordFailure();
    void recordSuccess();
    int failures() const { return failures_; }

private:
    const platform::Clock* clock_;
    std::int64_t refusedUntil_ = 0;
    int failures_ = 0;
};
