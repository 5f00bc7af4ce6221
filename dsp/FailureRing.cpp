#include "dsp/FailureRing.h"

namespace chain {

void FailureRing::fill(std::uint64_t now) {
    for (std::uint64_t& t : times_) {
        t = now;
    }
    index_ = 0;
    count_ = 0;
}

bool FailureRing::record(std::uint64_t now) {
    const int written = index_;
    times_[written] = now;
    index_ = (index_ + 1) % kEntries;
    ++count_;
    if (count_ <= kEntries) {
        return true;
    }
    // The entry after the one just written is now the oldest of the ten.
    const std::uint64_t oldest = times_[index_];
    return now - oldest >= kQuietTicks;
}

} // namespace chain
