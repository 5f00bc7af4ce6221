#pragma once
// Failure bookkeeping of a thread that is restarted after a failure.

#include <cstdint>

namespace chain {

/// The process-clock times of a thread's ten most recent failures and their
/// count. A thread that keeps failing stops raising the process-wide error
/// count once it has failed ten times within 600,000,000 process-clock ticks
/// (600 s at a clock of 1,000,000 ticks per second): the failures still go on
/// being recorded, but the count is not flooded. Used by one thread at a time.
class FailureRing {
public:
    static constexpr int kEntries = 10;
    static constexpr std::uint64_t kQuietTicks = 600000000u;

    /// Fills every entry with `now` (construction time), index and count 0.
    void fill(std::uint64_t now);
    /// Records one failure at `now`: overwrites the oldest entry and advances
    /// the index. Returns true when the failure should raise the error count:
    /// always for the first ten, afterwards only when the ten most recent
    /// failures span at least kQuietTicks (difference taken unsigned).
    bool record(std::uint64_t now);

    std::uint32_t count() const { return count_; }
    int index() const { return index_; }
    std::uint64_t entry(int i) const { return times_[i]; }

private:
    std::uint64_t times_[kEntries] = {};
    int index_ = 0;
    std::uint32_t count_ = 0;
};

} // namespace chain
