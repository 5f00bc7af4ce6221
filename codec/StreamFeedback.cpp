/*
 * Publishes a feedback record word by word through atomics and keeps a ring of per-slot stream
 * status. Each status update first goes through locate, which maps a position to its slot and
 * moves the ring forward when the position lies past the end, emptying the slots it enters. Even a
 * mere lookup can therefore change the ring.
 */
#include "codec/StreamFeedback.h"

#include <algorithm>
#include <cstring>

namespace codec {

namespace {
// The minima keep their old values; clearing the flags is enough to make the next offset replace
// them.
void empty(StatusSlot& slot) {
    slot.overallSet = slot.firstSet = slot.secondSet = slot.marked = false;
    slot.count = 0;
}
} // namespace

// Publishes the defaults, so a reader that comes before the first update finds 3600.0 in word 6
// instead of zero.
StreamFeedback::StreamFeedback() {
    setRecord(StreamFeedbackRecord{});
}

void StreamFeedback::setRecord(const StreamFeedbackRecord& record) {
    std::uint32_t words[17];
    std::memcpy(words, &record, sizeof words);
    for (std::size_t i = 0; i < words_.size(); ++i)
        words_[i].store(words[i], std::memory_order_relaxed);
}

StreamFeedbackRecord StreamFeedback::record() const {
    std::uint32_t words[17];
    for (std::size_t i = 0; i < words_.size(); ++i)
        words[i] = words_[i].load(std::memory_order_relaxed);
    StreamFeedbackRecord out;
    std::memcpy(&out, words, sizeof words);
    return out;
}

std::int32_t StreamFeedback::locate(std::uint64_t position) {
    const auto end = static_cast<std::uint32_t>(endPosition_.load());
    const std::uint32_t d = static_cast<std::uint32_t>(position) - end;
    // A slot reaches up to and including its end: d = 0 stays in the current slot, d = 1 to 2040
    // takes one step, d = 2041 takes two.
    if (d < 0u - kLookBack) {
        // At or beyond the end: advance by whole slots, d / 2040 rounded up
        // (d + 2039 cannot wrap, d lying below 2^32 - 5,760,000).
        const std::uint32_t steps = (d + (kSlotLength - 1)) / kSlotLength;
        endPosition_.store(static_cast<std::uint32_t>(end + steps * kSlotLength));
        // A jump of 1,024 steps or more empties each slot once, while the end still moves by the
        // full distance.
        const std::uint32_t n = std::min(steps, kSlotCount);
        for (std::uint32_t k = 1; k <= n; ++k)
            empty(slots_[(current_ + k) % kSlotCount]);
        current_ = (current_ + n) % kSlotCount;
        changed_ = true;
        return static_cast<std::int32_t>(current_);
    }
    const std::uint32_t behind = 0u - d; // 1 .. 5,760,000
    if (behind >= kRingSpan)
        return -1;
    return static_cast<std::int32_t>((current_ + kSlotCount - behind / kSlotLength) % kSlotCount);
}

std::int32_t StreamFeedback::slotIndex(std::uint64_t position) {
    return locate(position);
}

void StreamFeedback::recordOffset(std::uint64_t position, bool useSecond, bool alsoOverall) {
    const std::int32_t index = locate(position);
    // Set even when the position proves too old to be stored.
    state_ = 1;
    lastUpdate_ = 1;
    if (index < 0)
        return;
    // The difference wraps modulo 2^32, so a position 10 before the origin gives −10.
    const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(position) -
                                                  static_cast<std::uint32_t>(origin_.load()));
    StatusSlot& slot = slots_[static_cast<std::size_t>(index)];
    const auto keepMinimum = [offset](bool& set, std::int32_t& minimum) {
        minimum = set ? std::min(minimum, offset) : offset;
        set = true;
    };
    if (useSecond)
        keepMinimum(slot.secondSet, slot.secondMin);
    else
        keepMinimum(slot.firstSet, slot.firstMin);
    if (alsoOverall)
        keepMinimum(slot.overallSet, slot.overallMin);
    changed_ = true;
}

void StreamFeedback::countInSlot(std::uint64_t position) {
    const std::int32_t index = locate(position);
    if (index < 0)
        return;
    ++slots_[static_cast<std::size_t>(index)].count;
    changed_ = true;
}

void StreamFeedback::markSlot(std::uint64_t position) {
    const std::int32_t index = locate(position);
    lastUpdate_ = 2;
    if (index < 0)
        return;
    StatusSlot& slot = slots_[static_cast<std::size_t>(index)];
    if (!slot.marked) {
        slot.marked = true;
        changed_ = true;
    }
}

} // namespace codec
