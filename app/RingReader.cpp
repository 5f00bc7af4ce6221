/*
 * Copies blocks out of the wrapping instance ring and lets the audio worker skip its backlog while
 * keeping the sample budget in step.
 */
#include "app/RingReader.h"

#include <algorithm>
#include <cstring>

void copyRingSamples(const InstanceRing& ring, int position, int count, float* mainOut,
                     float* secondOut) {
    const int start = position & InstanceRing::kMask;
    // With 10 samples left before the end and a count of 16, first is 10 and the other 6 come from
    // the ring's start. The count must not exceed kSamples.
    const int first = std::min(count, InstanceRing::kSamples - start);
    const auto bytes = [](int n) { return sizeof(float) * static_cast<std::size_t>(n); };
    std::memcpy(mainOut, ring.samples + start, bytes(first));
    std::memcpy(mainOut + first, ring.samples, bytes(count - first));
    if (secondOut != nullptr) {
        std::memcpy(secondOut, ring.secondInput + start, bytes(first));
        std::memcpy(secondOut + first, ring.secondInput, bytes(count - first));
    }
}

int dropUnreadSamples(InstanceRing& ring, std::atomic<std::int32_t>& budget) {
    const int write = ring.writePos.load(std::memory_order_acquire);
    // Adding kSamples before masking covers a write position that has wrapped below the read
    // position; equal positions mean nothing is unread.
    const int dropped =
        (write - ring.readPos[kAudioReader].load() + InstanceRing::kSamples) & InstanceRing::kMask;
    ring.readPos[kAudioReader].store(write, std::memory_order_release);
    // Lower the budget without ever leaving it negative, even while a writer adds.
    std::int32_t current = budget.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the result is worked out again from the latest budget.
    // A budget of 5 with 8 dropped becomes 0.
    while (!budget.compare_exchange_weak(current, std::max(0, current - dropped),
                                         std::memory_order_relaxed)) {
    }
    return dropped;
}
