/*
 * Converts between epoch seconds and calendar fields, through the process's time zone for the
 * system clock and through a fixed offset for the fake one, whose results therefore don't depend
 * on the machine.
 */
#include "codec/WallClock.h"

#include <chrono>

namespace codec {

std::int64_t SystemWallClock::nowMicros() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::tm SystemWallClock::toLocal(std::int64_t seconds) const {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

std::int64_t SystemWallClock::fromLocal(std::tm local) const {
    local.tm_isdst = -1; // let the zone decide, so 03:00 stays 03:00 across a change
    // mktime normalises out-of-range fields, so 32 January becomes 1 February.
    return static_cast<std::int64_t>(std::mktime(&local));
}

const SystemWallClock& SystemWallClock::instance() {
    static SystemWallClock clock;
    return clock;
}

std::tm FakeWallClock::toLocal(std::int64_t seconds) const {
    // Shifting first lets the UTC conversion yield local fields: with an offset of 3600, second 0
    // reads 01:00.
    const auto t = static_cast<std::time_t>(seconds + offset_);
    std::tm out{};
    gmtime_r(&t, &out);
    return out;
}

std::int64_t FakeWallClock::fromLocal(std::tm local) const {
    return static_cast<std::int64_t>(timegm(&local)) - offset_;
}

void FakeWallClock::setLocal(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // fromLocal takes the offset off again, so toLocal gives back the fields set here.
    setMicros(fromLocal(local) * 1000000);
}

} // namespace codec
