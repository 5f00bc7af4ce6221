#pragma once
// Small services that keep display parameters in step with the processing:
// the uptime and codec GPS status texts, the layout locks that mirror the
// values deciding the shape of pages, the exclusive hear switches, and the
// small bandpass view.

#include "engine/settings/HearRecord.h"

#include <cstdint>
#include <string>

class ParSet;

/// Makes the hear switches exclusive (the one switched on last wins) and
/// recomputes the copies and the first active position; true when anything changed.
bool selectExclusiveHear(HearRecord& record);

/// "%d day%s, %d:%02d:%02d" of `seconds`, cut to 23 characters.
std::string uptimeText(std::int64_t seconds);
/// The pulse time when the NMEA time lies less than 5 s after it (modulo a
/// day), else the NMEA time with " (not matched to pulse)".
std::string gpsTimeText(std::uint32_t pulseSeconds, std::uint32_t nmeaSeconds);

/// The codec's stream feedback fields the GPS status shows.
struct GpsStatusView {
    std::uint8_t nmeaPresent = 0;
    std::uint8_t statusA = 0;
    std::int32_t gpsLock = 0;
    std::uint8_t statusB = 0;
    std::uint8_t statusC = 0;
    std::uint32_t pulseTime = 0;
    std::uint32_t nmeaTime = 0;
    float encoderOffset = 0.0f;
    float markerPosition = 0.0f;
    /// The instance's sample rate over the rate it runs its blocks at.
    float rateRatio = 1.0f;
};

/// Writes the uptime text and the GPS status into their parameters (once per prepared frame).
void updateUptimeAndGpsStatus(ParSet& set);

/// Builds the sound-card device lists again when the sound-card layer saw
/// its devices change since they were built, and hands the five device
/// choices the new lists: a choice whose device is listed selects it again by
/// its name; one whose device went keeps its value (the route keeps its
/// device) and shows the name as not detected. A choice that names no device
/// takes the one its route took as the default after the start found none.
/// True when rebuilt or when such a choice took its device.
bool refreshDeviceLists(ParSet& set);

/// True when a device choice names a listed device other than the one its
/// route's selection holds: a synchronisation would hand its route that
/// device. Choices that name no listed device (none there, or one not
/// detected) hand nothing over.
bool deviceChoicesNameOtherDevices(const ParSet& set);

/// Mirrors the page-shaping values into the LOCK_ parameters once per
/// outermost frame preparation (the nesting count guards it).
void updateLayoutLocks(ParSet& set);

/// Feeds the small bandpass view with the filter corners and the
/// transmitter low-pass warning.
void updateBandpassMini(ParSet& set);
