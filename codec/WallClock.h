#pragma once
// Wall-clock time for the codec's log stamps, file names and daily rotation.
// The platform clock is monotonic only; these need the calendar and the local
// time zone, so the codec takes this source beside it and tests drive it with
// FakeWallClock.

#include <atomic>
#include <cstdint>
#include <ctime>

namespace codec {

class WallClock {
public:
    virtual ~WallClock() = default;
    /// Microseconds since the epoch.
    virtual std::int64_t nowMicros() const = 0;
    /// Local calendar time of `seconds` since the epoch.
    virtual std::tm toLocal(std::int64_t seconds) const = 0;
    /// Seconds since the epoch of a local calendar time (fields may be out of range).
    virtual std::int64_t fromLocal(std::tm local) const = 0;

    std::tm localNow() const { return toLocal(nowMicros() / 1000000); }
};

/// The system clock in the process's time zone.
class SystemWallClock final : public WallClock {
public:
    std::int64_t nowMicros() const override;
    std::tm toLocal(std::int64_t seconds) const override;
    std::int64_t fromLocal(std::tm local) const override;
    static const SystemWallClock& instance();
};

/// A clock that moves only when told to, in a zone a fixed number of seconds
/// east of UTC (tests).
class FakeWallClock final : public WallClock {
public:
    explicit FakeWallClock(std::int64_t micros = 0, std::int64_t utcOffsetSeconds = 0)
        : now_(micros), offset_(utcOffsetSeconds) {}
    std::int64_t nowMicros() const override { return now_.load(); }
    std::tm toLocal(std::int64_t seconds) const override;
    std::int64_t fromLocal(std::tm local) const override;

    void setMicros(std::int64_t micros) { now_.store(micros); }
    void advanceSeconds(std::int64_t seconds) { now_.fetch_add(seconds * 1000000); }
    /// Sets the clock to a local calendar time.
    void setLocal(int year, int month, int day, int hour, int minute, int second);

private:
    std::atomic<std::int64_t> now_;
    std::int64_t offset_;
};

} // namespace codec
