/*
 * Carries interleaved stereo blocks from one writer to two readers through parallel arrays indexed
 * by wrapped positions. Equal read and write indexes mean empty, so the ring is never filled
 * completely. Apart from a flush or reset, the read indexes are not moved here: a reader copies a
 * block out and then advances its own index.
 */
#include "app/InstanceRing.h"

#include <algorithm>
#include <cstring>

InstanceRing::InstanceRing() : arrays_(std::make_unique<Arrays>()) {
    firstOfBlock_ = arrays_->firstOfBlock.data();
    frames_ = arrays_->frames.data();
    channels_ = arrays_->channels.data();
    sampleRate_ = arrays_->sampleRate.data();
    flags_ = arrays_->flags.data();
    main_ = arrays_->main.data();
    second_ = arrays_->second.data();
    lowLatencyPresent_ = arrays_->lowLatencyPresent.data();
    lowLatencyRate_ = arrays_->lowLatencyRate.data();
    std::memset(arrays_.get(), 0, sizeof(Arrays));
}

// The arrays keep their old content; equal indexes alone make the ring read as empty.
void InstanceRing::reset() {
    mainRead.store(0);
    lowLatencyRead.store(0);
    write.store(0);
    stop.store(0);
    flush.store(0);
}

bool InstanceRing::hasRoom(std::int32_t samples) const {
    const std::int32_t w = write.load(std::memory_order_relaxed);
    // Acquire pairs with the reader's release of its index, so its copying is finished before
    // these positions are overwritten.
    const std::int32_t r = mainRead.load(std::memory_order_acquire);
    const std::int32_t limit = r > w ? r : r + kSize;
    // Strictly below, because a write index that caught up with the read index would look empty.
    // With w = 10 and r = 4 the limit is 262148, so 262137 samples fit and 262138 do not.
    return w + samples < limit;
}

bool InstanceRing::waitForRoom(std::int32_t samples, std::chrono::milliseconds timeout) {
    // A fixed deadline keeps wake-ups that free too little room from extending the total wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!hasRoom(samples)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !semaphores_[kRoom].waitFor(left)) {
            // Checks once more, so room freed at the last moment still counts.
            return hasRoom(samples);
        }
    }
    return true;
}

void InstanceRing::writeBlock(const float* main, const float* second, std::int32_t frames,
                              std::int32_t sampleRate, bool lowLatency, float lowLatencyRate) {
    const std::int32_t w = write.load(std::memory_order_relaxed);
    const std::int32_t count = 2 * frames;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t p = (w + i) & kMask;
        main_[p] = main[i];
        if (second != nullptr) {
            second_[p] = second[i];
        }
        // Clears marks left from the previous lap, which would otherwise show a block start in the
        // middle of this one.
        firstOfBlock_[p] = 0;
        if (lowLatency) {
            lowLatencyPresent_[p] = 1;
            lowLatencyRate_[p] = lowLatencyRate;
        }
    }
    // Must follow the loop, which has just cleared this very mark.
    firstOfBlock_[w] = 1;
    frames_[w] = frames;
    channels_[w] = 2;
    sampleRate_[w] = sampleRate;
    // Without a second input, second_ keeps older samples here, so this flag tells readers whether
    // they belong to the block.
    flags_[w] = second != nullptr ? kSecondInputPresent : 0;
    write.store((w + count) & kMask, std::memory_order_release);
    semaphores_[kDataForAudioWorker].signal();
    semaphores_[kDataForLowLatency].signal();
}

std::int32_t InstanceRing::unreadFrom(std::int32_t readIndex) const {
    // The mask also corrects a negative difference after a wrap: write 4 and read 262142 give 6.
    return (write.load(std::memory_order_acquire) - readIndex) & kMask;
}

RingBlockHeader InstanceRing::headerAt(std::int32_t position) const {
    const std::int32_t p = position & kMask;
    return RingBlockHeader{frames_[p], channels_[p], sampleRate_[p], flags_[p]};
}

void InstanceRing::copyOut(std::int32_t position, std::int32_t count, float* mainOut,
                           float* secondOut) const {
    const std::int32_t start = position & kMask;
    // For 10 samples starting 6 before the end, 6 come from there and 4 from position 0; without a
    // wrap the second copy has length 0.
    const std::int32_t first = std::min(count, kSize - start);
    std::memcpy(mainOut, main_ + start, sizeof(float) * static_cast<std::size_t>(first));
    std::memcpy(mainOut + first, main_, sizeof(float) * static_cast<std::size_t>(count - first));
    if (secondOut != nullptr) {
        std::memcpy(secondOut, second_ + start, sizeof(float) * static_cast<std::size_t>(first));
        std::memcpy(secondOut + first, second_,
                    sizeof(float) * static_cast<std::size_t>(count - first));
    }
}

std::int32_t InstanceRing::flushMain(std::atomic<std::int32_t>& budget) {
    // Loaded once, so blocks published after this point stay unread and are not counted as
    // dropped. The low-latency read index is left alone.
    const std::int32_t w = write.load(std::memory_order_acquire);
    const std::int32_t dropped = (w - mainRead.load(std::memory_order_relaxed)) & kMask;
    mainRead.store(w, std::memory_order_release);
    // Lower the budget without ever leaving it negative, even while a writer adds.
    std::int32_t current = budget.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the new value is worked out again from the latest
    // budget.
    while (!budget.compare_exchange_weak(current, std::max(0, current - dropped),
                                         std::memory_order_relaxed)) {
    }
    flush.store(0, std::memory_order_relaxed);
    semaphores_[kFlushed].signal();
    return dropped;
}
