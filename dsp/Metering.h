#pragma once
// Long-term RMS level of the output over the last minute.

#include "dsp/Audio.h"

#include <atomic>
#include <cstdint>

/// One-minute RMS meter of one output channel, in chunks of 1,024 samples
/// kept in a ring with a running total. Fed by the framework's collect thread
/// (addSample, clear); the processing instance reads level() and
/// fillFraction() once per block from its own thread: both are published by
/// the feeding thread at every completed chunk as atomics.
class Metering : public Audio {
public:
    static constexpr int kMaxSlots = 11250; ///< one minute of chunks at 192 kHz
    static constexpr int kChunkLength = 1024;

    Metering();

    /// Base reset and an empty window (the chunk sums are cleared when the next
    /// chunk completes, because the slot count then differs).
    void reset() override;
    /// Empties the window (collect thread, while metering is off).
    void clear();
    /// One output sample (collect thread), clamped to −32,768..32,767.
    void addSample(float sample);

    /// √(mean square over the window) × 0.00017036199. Any thread.
    float level() const { return publishedLevel_.load(std::memory_order_relaxed); }
    /// Share of the window filled so far. Any thread.
    float fillFraction() const { return publishedFill_.load(std::memory_order_relaxed); }

    /// Rate in Hz of the samples fed (set by the processing instance when it
    /// configures a block; read by the feeding thread).
    std::atomic<float> meterRate{-1.0f};

    std::int64_t total = 0; ///< sum of the chunk sums in the window
    std::int64_t chunkSums[kMaxSlots];
    std::int32_t slotCount = 0;    ///< chunks in the window
    std::int32_t slotPos = 0;      ///< next slot to write
    std::int32_t chunkCounter = 0; ///< samples of the current chunk
    float partialSum = 0.0f;       ///< sum of squares of the current chunk
    std::int32_t filled = 0;       ///< chunks collected, at most slotCount

private:
    void publish();

    std::atomic<float> publishedLevel_{0.0f};
    std::atomic<float> publishedFill_{0.0f};
    static_assert(std::atomic<float>::is_always_lock_free);
};
