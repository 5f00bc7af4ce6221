#pragma once
// Carries the host's codec settings record into the codec: keeps a copy of
// every value last handed over, and for each value that changed calls the
// codec's setting operation; maintains the up to 100 destinations; derives
// the redundancy counts, the gross bit rate (written back into the record)
// and the rate limiter's ceiling.
//
// Threads: sync runs once per block on the processing thread that feeds the
// codec, and after a key change on the thread of that action or pass. The
// calls never overlap: they take the sync's own mutex; the processing
// thread only tries it (trySync) and, when a key action holds it, keeps the
// last result for that block. The record is read and its derived fields are
// written under the lock its writers hold (the parameter set's settings
// lock, handed in by setRecordLock): sync and setProtectionKey wait for it,
// trySync only tries it and keeps the last result while a pass holds it.

#include "engine/settings/CodecSettingsRecord.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace codec {
class KorvanQuadrel;
}

class EncoderSettingsSync {
public:
    static constexpr int kDestinations = CodecSettingsRecord::kDestinations;
    static constexpr std::size_t kTextLength = 64;
    static constexpr std::size_t kPathLength = 256;

    EncoderSettingsSync(codec::KorvanQuadrel& codec, CodecSettingsRecord& record)
        : codec_(codec), record_(record) {}

    /// Hands over what changed; true when the encoder is on with a bit rate
    /// of at least 1 kbit/s (the caller feeds the codec only then).
    bool sync();
    /// The same when the mutex is free; else the last result, unchanged.
    bool trySync();
    /// Stores the key text as the codec's new stream key, then syncs.
    void setProtectionKey(const std::string& key);
    /// The lock the record's writers hold (null: the record has one thread).
    /// Returns once no sync is running; clear it before the lock goes away.
    void setRecordLock(std::recursive_mutex* lock);
    /// The rate of the signal fed to the codec, taken into the record at the
    /// next sync.
    void setInputSampleRate(std::int32_t rate) { inputRate_.store(rate, std::memory_order_relaxed); }

    /// The id a destination slot got from the codec (-1 never added, -2 removed).
    std::int32_t destinationId(int slot) const { return copies_[slot].id; }
    bool lastResult() const { return lastResult_.load(); }

private:
    struct Destination {
        bool enabled = false;
        char host[kTextLength + 1] = {};
        char interfaceName[kTextLength + 1] = {};
        std::int32_t port = -1;
        std::int32_t id = -1;
    };
    std::unique_lock<std::recursive_mutex> holdRecord();
    bool syncLocked();
    void syncDestinations(bool active);

    codec::KorvanQuadrel& codec_;
    CodecSettingsRecord& record_;
    std::mutex mutex_;
    std::atomic<std::recursive_mutex*> recordLock_{nullptr};
    std::atomic<std::int32_t> inputRate_{0};

    std::atomic<bool> lastResult_{false};
    std::int32_t version_ = -1, codingValue_ = -1, maximumBitrate_ = 0, bitrate_ = -1,
                 inputSampleRate_ = -1;
    float resetInterval_ = -1.0f;
    bool extended_ = false, second_ = false, protect_ = false, gpsStamping_ = false;
    std::int32_t fecData_ = 0, fecRedundancy_ = 0;
    std::int64_t limiterCeiling_ = 0; ///< bits per second
    std::int32_t nmeaDevice_ = -1, nmeaBaud_ = 9600;
    char nmeaPath_[kPathLength + 1] = {};
    float pulseOffset_ = 0.0f, clockOffset_ = 0.0f;
    Destination copies_[kDestinations];
};
