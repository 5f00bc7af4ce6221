#pragma once
// The status object the codec's context shares. The GPS pulse stamping
// publishes its feedback through it; the other operations keep a small table
// of the peers heard from and a ring of position ranges, and report changes
// through hooks that do nothing here, for a status subclass a host may give.
//
// The peer table and the range ring have no lock: each is to be driven from
// one thread.

#include "platform/Clock.h"

#include <sys/socket.h>

#include <array>
#include <cstdint>

namespace codec {

class QuadrelContext;
struct StreamFeedbackRecord;

class QuadrelStatus {
public:
    static constexpr std::size_t kPeerCount = 10;
    static constexpr std::size_t kRangeCount = 10;
    static constexpr std::int64_t kPeerTimeoutMicros = 5000000;
    static constexpr std::uint64_t kRangeStep = 2040;

    /// A position range and what was counted in it.
    struct RangeEntry {
        std::int64_t timeMicros = 0;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::int32_t id = 0;
        std::int32_t counter = 0;
        bool flag = false;
        float accumulator = 0.0f;
        bool inUse = false;

        /// [start, end), wrapping past the largest position when start > end.
        bool contains(std::uint64_t position) const;
    };

    /// `clock` (steady) times the peers and the ranges; both must outlive the object.
    QuadrelStatus(QuadrelContext& context,
                  const platform::Clock& clock = platform::SteadyClock::instance());
    virtual ~QuadrelStatus() = default;
    QuadrelStatus(const QuadrelStatus&) = delete;
    QuadrelStatus& operator=(const QuadrelStatus&) = delete;

    /// A packet from `address`: marks the peer active now (a new peer takes the
    /// inactive entry seen longest ago), then marks inactive every active peer
    /// not heard from for more than 5 s.
    virtual void onPeerPacket(const sockaddr* address);

    virtual void addToRange(std::uint64_t position, float value);
    virtual void beginRange(std::uint64_t start, std::uint64_t end);
    virtual void onRangeMiss() {}
    /// Counts every 2,040-position step of [start, end) in the ranges that hold it.
    virtual void countRange(std::uint64_t start, std::uint64_t end);
    virtual void markRange(std::uint64_t position);
    virtual void onRangeChanged(const RangeEntry& entry) {}
    virtual void onPeerAdded(const char* text) {}
    virtual void onPeerLost(const char* text) {}
    virtual void onPeerReturned(const char* text) {}
    virtual void onPeerTableFull() {}
    virtual void setFirstFlag(bool flag) { firstFlag_ = flag; }
    virtual void setSecondFlag(bool flag) { secondFlag_ = flag; }
    /// Copies the record into the context's stream feedback.
    virtual void setStreamFeedback(const StreamFeedbackRecord& record);
    virtual void setTimes(std::uint64_t a, std::uint64_t b) {
        timeA_ = a;
        timeB_ = b;
    }

    const RangeEntry& range(std::size_t index) const { return ranges_[index % kRangeCount]; }
    bool firstFlag() const { return firstFlag_; }
    bool secondFlag() const { return secondFlag_; }

private:
    struct PeerEntry {
        sockaddr_storage address{};
        std::int64_t lastSeenMicros = 0;
        bool active = false;
        bool inUse = false;
    };

    /// The newest range holding `position`, or null.
    RangeEntry* newestContaining(std::uint64_t position);
    static void peerText(const PeerEntry& peer, char (&text)[46]);

    QuadrelContext* context_;
    const platform::Clock& clock_;
    std::uint64_t timeA_ = 0;
    std::uint64_t timeB_ = 0;
    std::array<RangeEntry, kRangeCount> ranges_{};
    std::size_t rangeWrite_ = 0;
    std::int32_t nextId_ = 0;
    std::array<PeerEntry, kPeerCount> peers_{};
    bool firstFlag_ = false;
    bool secondFlag_ = false;
};

} // namespace codec
