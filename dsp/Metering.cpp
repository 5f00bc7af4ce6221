/*
 * Measures the RMS level of a sample stream over a sliding minute. addSample() gathers squares
 * into chunks of 1,024 samples; a finished chunk replaces the oldest one in a ring and adjusts a
 * running total, from which publish() derives the two atomics for readers. reset() and clear()
 * zero slotCount, so the next finished chunk sees a different count and clears the ring.
 */
#include "dsp/Metering.h"

#include <algorithm>
#include <cmath>

Metering::Metering() {
    Metering::reset();
}

void Metering::reset() {
    Audio::reset();
    total = 0;
    slotCount = 0;
    slotPos = 0;
    chunkCounter = 0;
    partialSum = 0.0f;
    filled = 0;
    publish();
}

void Metering::clear() {
    total = 0;
    filled = 0;
    chunkCounter = 0;
    partialSum = 0.0f;
    slotCount = 0;
    slotPos = 0;
    publish();
}

void Metering::addSample(float sample) {
    const float x = std::clamp(sample, -32768.0f, 32767.0f);
    chunkCounter = (chunkCounter + 1) % kChunkLength;
    partialSum += x * x;
    if (chunkCounter != 0) {
        return;
    }
    // Chunks per 60 seconds at the meter's rate.
    const int slots =
        std::min(static_cast<int>(meterRate.load(std::memory_order_relaxed) * 0.05859375f + 0.5f),
                 kMaxSlots);
    // At 48,000 Hz slots is 2,813; at the unset rate of -1 it is 0 and nothing is measured.
    if (slots != slotCount) {
        // A new rate restarts the window; the chunk that noticed it is dropped.
        total = 0;
        filled = 0;
        chunkCounter = 0;
        partialSum = 0.0f;
        slotPos = 0;
        slotCount = slots;
        std::fill(chunkSums, chunkSums + std::max(slots, 0), 0);
        publish();
        return;
    }
    if (slotCount <= 0) {
        partialSum = 0.0f;
        return;
    }
    const auto v = static_cast<std::int64_t>(partialSum);
    partialSum = 0.0f;
    // Unwritten slots hold 0, so one update serves both while the ring fills and after it wraps.
    total += v - chunkSums[slotPos];
    chunkSums[slotPos] = v;
    slotPos = (slotPos + 1) % slotCount;
    filled = std::min(filled + 1, slotCount);
    publish();
}

void Metering::publish() {
    // An empty window divides by one chunk, giving level 0 instead of 0/0.
    const double divisor = filled > 0 ? static_cast<double>(filled) * kChunkLength : kChunkLength;
    const auto rms = static_cast<float>(std::sqrt(static_cast<double>(total) / divisor));
    publishedLevel_.store(rms * 0.00017036199f, std::memory_order_relaxed);
    const float slots = slotCount > 0 ? static_cast<float>(slotCount) : 1.0f;
    publishedFill_.store(static_cast<float>(filled) / slots, std::memory_order_relaxed);
}
