/*
 * Compares each record field, or a value derived from several, with the member copy of what was
 * last sent, and passes only differences to the codec. sync, trySync and setProtectionKey each
 * take the locks in their own way and then run syncLocked, which expects them held. Its steps
 * build on one another: version and extended option choose the bit rate, bit rate and redundancy
 * give the gross rate, and that feeds the limiter's ceiling. Destinations lag one call behind,
 * because they follow the result stored by the call before.
 */
#include "engine/EncoderSettingsSync.h"

#include "codec/KorvanQuadrel.h"

#include <cstdio>
#include <cstring>

namespace {
using UI = codec::UserSettings::IntegerSetting;
using UB = codec::UserSettings::BooleanSetting;
using UF = codec::UserSettings::FloatSetting;
using US = codec::UserSettings::StringSetting;
using II = codec::InternalSettings::IntegerSetting;

/// Copies at most `n` characters of `from` and terminates.
void copyText(char* to, const char* from, std::size_t n) {
    // `to` needs n + 1 bytes: with n = 64, a longer text is cut to 64 characters and the
    // terminator lands in to[64].
    const std::size_t length = strnlen(from, n);
    std::memcpy(to, from, length);
    to[length] = '\0';
}
} // namespace

// The record lock comes before the sync's own mutex; trySync only tries
// both, so it may take them in the other order.
std::unique_lock<std::recursive_mutex> EncoderSettingsSync::holdRecord() {
    std::recursive_mutex* record = recordLock_.load();
    // With no record lock set, the caller gets an empty unique_lock that owns nothing.
    return record != nullptr ? std::unique_lock(*record) : std::unique_lock<std::recursive_mutex>();
}

bool EncoderSettingsSync::sync() {
    const auto record = holdRecord();
    std::lock_guard lock(mutex_);
    return syncLocked();
}

bool EncoderSettingsSync::trySync() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return lastResult_.load();
    // Declared outside the if so that the lock stays held until syncLocked has returned.
    std::unique_lock<std::recursive_mutex> record;
    if (std::recursive_mutex* m = recordLock_.load()) {
        record = std::unique_lock(*m, std::try_to_lock);
        if (!record.owns_lock())
            return lastResult_.load(); // a pass is writing the record: next block
    }
    return syncLocked();
}

void EncoderSettingsSync::setProtectionKey(const std::string& key) {
    const auto record = holdRecord();
    std::lock_guard lock(mutex_);
    // The key is stored first, so the key test in syncLocked comes after it and protection can
    // switch on within this call.
    codec_.setSetting(US::ProtectionKey, key);
    syncLocked();
}

void EncoderSettingsSync::setRecordLock(std::recursive_mutex* lock) {
    std::lock_guard hold(mutex_);
    recordLock_.store(lock);
}

bool EncoderSettingsSync::syncLocked() {
    CodecSettingsRecord& r = record_;
    // A rate of 0 leaves the record's own value; a positive one replaces it before the comparison
    // further down.
    if (const std::int32_t rate = inputRate_.load(std::memory_order_relaxed); rate > 0)
        r.inputSampleRate = rate;
    // 1-5: format, bit rate and the coding options.
    if (r.version != version_) {
        version_ = r.version;
        codec_.setSetting(UI::StreamFormatVersion, version_);
    }
    const bool extended = version_ >= 3 && r.extendedOption != 0;
    // Version 2 with the extended option set still takes bitrateV1, because `extended` needs
    // version 3 or higher; version 4 with it set takes bitrateV4.
    const std::int32_t bitrate = version_ == 0 ? r.bitrateV0 : extended ? r.bitrateV4 : r.bitrateV1;
    if (bitrate != bitrate_) {
        bitrate_ = bitrate;
        codec_.setSetting(UI::Bitrate, bitrate_);
        codec_.resetAverageBitrate();
    }
    if (extended != extended_) {
        extended_ = extended;
        codec_.setSetting(UB::Boolean16, extended_);
        codec_.resetAverageBitrate();
    }
    // Depends on `extended`, so switching that off withdraws this option in the same call.
    const bool second = extended && r.secondOption != 0;
    if (second != second_) {
        second_ = second;
        codec_.setSetting(UB::Boolean17, second_);
        codec_.resetAverageBitrate();
    }
    if (r.codingValue != codingValue_) {
        codingValue_ = r.codingValue;
        codec_.setSetting(UI::Integer19, codingValue_);
        codec_.resetAverageBitrate();
    }
    if (r.maximumBitrate != maximumBitrate_) {
        maximumBitrate_ = r.maximumBitrate;
        codec_.setSetting(UI::MaximumBitrate, maximumBitrate_);
        codec_.resetAverageBitrate();
    }
    const bool result = r.encoderEnabled != 0 && bitrate_ >= 1;

    // 7: destinations follow the previous call's result.
    syncDestinations(lastResult_.load());

    // 8-10: redundancy, the gross rate and the limiter.
    std::int32_t data = r.redundancyPacketDelay, redundancy = r.redundancyPacketOverhead;
    // One count without the other means no redundancy; clearing both also keeps a zero `data` out
    // of the division below.
    if (data == 0 || redundancy == 0)
        data = redundancy = 0;
    if (data != fecData_) {
        fecData_ = data;
        codec_.setSetting(UI::FecDataBlocks, fecData_);
    }
    if (redundancy != fecRedundancy_) {
        fecRedundancy_ = redundancy;
        codec_.setSetting(UI::FecRedundancyBlocks, fecRedundancy_);
    }
    // Worked in 64 bits and rounded up to whole kbit/s: 128 kbit/s with 3 data and 1 redundancy
    // blocks gives 4 * 128000 / 3 = 170666, stored as 171.
    std::int64_t gross = static_cast<std::int64_t>(bitrate_) * 1000;
    if (redundancy > 0 && data > 0)
        gross = (data + redundancy) * gross / data;
    r.totalRateKbps = static_cast<std::int32_t>((gross + 999) / 1000);
    const std::int64_t ceiling =
        r.rateLimiterOn ? (static_cast<std::int64_t>(r.totalRateKbps) + r.maxTransportBytesPerSecond) * 1000 : 0;
    // The ceiling contains the gross rate, so a new bit rate or redundancy count also updates a
    // running limiter.
    if (ceiling != limiterCeiling_) {
        limiterCeiling_ = ceiling;
        // Kept in bits but sent in bytes: 171000 becomes 21375, and a limiter switched off sends
        // 0.
        codec_.setSetting(UI::RateLimit, static_cast<std::int32_t>((ceiling + 7) / 8));
    }

    // 11-12: reset interval and input rate.
    if (r.resetInterval != resetInterval_) {
        resetInterval_ = r.resetInterval;
        codec_.setSetting(UF::ResetInterval, resetInterval_);
    }
    if (r.inputSampleRate != inputSampleRate_) {
        inputSampleRate_ = r.inputSampleRate;
        codec_.setInternalSetting(II::InputSampleRate, inputSampleRate_);
        // Requested only after the new value is set; the GPS switch, device path, device and baud
        // rate below keep the same order.
        codec_.setSetting(UB::ReconfigureRequest, true);
    }

    // 13: protection needs a key.
    const bool keyPresent =
        !codec_.settingEmpty(US::ProtectionKey) || !codec_.settingEmpty(US::ActiveProtectionKey);
    // The derived state is compared, not the switch alone, so a key that arrives later turns
    // protection on at the next sync.
    const bool protect = keyPresent && r.protectStream != 0;
    if (protect != protect_) {
        protect_ = protect;
        codec_.setSetting(UB::ProtectionEnabled, protect_);
    }

    // 14-17: GPS time stamping.
    const bool gps = r.gpsStamping != 0;
    if (gps != gpsStamping_) {
        gpsStamping_ = gps;
        codec_.setSetting(UB::GpsTimeStamps, gpsStamping_);
        codec_.setSetting(UB::ReconfigureRequest, true);
    }
    // Compares no more characters than the copy can hold; otherwise an overlong name would differ
    // on every call and request a reconfiguration each time.
    if (std::strncmp(r.gpsDeviceName, nmeaPath_, kPathLength) != 0) {
        copyText(nmeaPath_, r.gpsDeviceName, kPathLength);
        codec_.setSetting(US::NmeaDevicePath, std::string(nmeaPath_));
        codec_.setSetting(UB::ReconfigureRequest, true);
    }
    if (r.gpsDeviceSelection != nmeaDevice_) {
        nmeaDevice_ = r.gpsDeviceSelection;
        codec_.setSetting(UI::NmeaDevice, nmeaDevice_);
        codec_.setSetting(UB::ReconfigureRequest, true);
    }
    // The copy starts at 9600, so a record with that rate sends nothing at first.
    if (r.gpsBaudrate != nmeaBaud_) {
        nmeaBaud_ = r.gpsBaudrate;
        codec_.setSetting(UI::NmeaBaudRate, nmeaBaud_);
        codec_.setSetting(UB::ReconfigureRequest, true);
    }
    if (r.gpsStampingDelay != pulseOffset_) {
        pulseOffset_ = r.gpsStampingDelay;
        codec_.setSetting(UF::PulseOffset, pulseOffset_);
    }
    if (r.gpsSystemClockOffset != clockOffset_) {
        clockOffset_ = r.gpsSystemClockOffset;
        codec_.setSetting(UF::NmeaTimeOffset, clockOffset_);
    }

    // Stored last, because syncDestinations above needed the previous value; trySync returns it
    // when a lock is busy.
    lastResult_ = result;
    return result;
}

// Brings each slot in line with the record. A changed address, interface or port is handled as a
// removal followed by a new addition.
void EncoderSettingsSync::syncDestinations(bool active) {
    for (int k = 0; k < kDestinations; ++k) {
        const CodecDestinationSettings& want = record_.destinations[k];
        Destination& have = copies_[k];
        const bool wanted = active && want.enabled != 0;
        if (wanted == have.enabled) {
            if (!wanted || !active)
                continue;
            if (std::strncmp(want.address, have.host, kTextLength) == 0 &&
                std::strncmp(want.interfaceName, have.interfaceName, kTextLength) == 0 &&
                want.port == have.port)
                continue;
        }
        // Ids below 0 name nothing in the codec; -2 prevents a second removal.
        if (have.id >= 0) {
            codec_.removeDestination(have.id);
            have.id = -2;
        }
        // Clearing the flag makes the slot differ from the record once the encoder is active
        // again, so a destination still enabled there is added anew.
        if (!active) {
            have.enabled = false;
            continue;
        }
        have.enabled = want.enabled != 0;
        if (!have.enabled)
            continue;
        copyText(have.host, want.address, kTextLength);
        copyText(have.interfaceName, want.interfaceName, kTextLength);
        have.port = want.port;
        char port[16];
        std::snprintf(port, sizeof port, "%d", have.port);
        // The id is kept because removeDestination needs it later.
        have.id = codec_.addDestination(have.host, port, have.interfaceName, true);
    }
}
