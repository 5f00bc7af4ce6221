#pragma once
// The state every part of the codec shares: the two settings blocks, the
// logger, the message ring, the shared status object, the host value and the
// stream feedback. Created before any codec thread runs and destroyed after
// every one has been joined, so it needs no lock of its own; each member
// guards itself as its header says.

#include "codec/InternalSettings.h"
#include "codec/MessageRing.h"
#include "codec/QuadrelLogger.h"
#include "codec/StreamFeedback.h"
#include "codec/UserSettings.h"
#include "codec/WallClock.h"

#include <cstdint>
#include <memory>

namespace codec {

class QuadrelStatus;

class QuadrelContext {
public:
    /// Default settings, the logger (its thread runs, logging disabled) and an
    /// empty message ring; no status, host value 0, a fresh feedback record.
    /// `clock` stamps the log and names its files; it must outlive the context.
    explicit QuadrelContext(const WallClock& clock = SystemWallClock::instance());
    QuadrelContext(const QuadrelContext&) = delete;
    QuadrelContext& operator=(const QuadrelContext&) = delete;

    /// Takes the host value from user integer 18 and applies user integer 14
    /// as the logger thread's priority (only when below 5). Called once, after
    /// the log sinks are in place. Returns what became of the priority.
    PriorityResult start();

    UserSettings& userSettings() { return userSettings_; }
    InternalSettings& internalSettings() { return internalSettings_; }
    QuadrelLogger::Logger& logger() { return logger_; }
    MessageRing& messageRing() { return messageRing_; }
    std::shared_ptr<QuadrelStatus> status() const { return status_; }
    void setStatus(std::shared_ptr<QuadrelStatus> status) { status_ = std::move(status); }
    std::uint64_t hostValue() const { return hostValue_; }
    StreamFeedback& streamFeedback() { return streamFeedback_; }
    const WallClock& clock() const { return clock_; }

private:
    const WallClock& clock_;
    UserSettings userSettings_;
    InternalSettings internalSettings_;
    QuadrelLogger::Logger logger_;
    MessageRing messageRing_;
    std::shared_ptr<QuadrelStatus> status_;
    std::uint64_t hostValue_ = 0;
    StreamFeedback streamFeedback_;
};

} // namespace codec
