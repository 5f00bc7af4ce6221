#pragma once
// What the codec publishes about its GPS time stamping, and the stream
// status ring that sits beside it.
//
// The feedback record is written by the source thread and read by the host
// on its parameter thread: each of its 17 words is stored and loaded as one
// relaxed atomic, so a reader may see words of two successive publications
// but never a torn word.
//
// The status ring holds 1,024 slots of 2,040 stream positions each (one codec
// block at 192 kHz), so it covers the last 2,088,960 positions; positions are
// compared modulo 2^32 with a look-back window of 5,760,000 (30 s). Its fields
// other than origin and the end position are plain: calls on one record must
// not overlap.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace codec {

/// The published feedback: 17 consecutive 32-bit words. The words and bytes
/// named reserved belong to the layout and are always zero; word 6 always
/// holds 3600.0.
struct StreamFeedbackRecord {
    std::uint8_t stamping = 0;   ///< word 0, byte 0: 1 while GPS pulses are stamped
    std::uint8_t secondFlag = 0; ///< word 0, byte 1: always 0 (the host shows it as a flag)
    std::uint8_t reserved0[2] = {};
    std::uint32_t reserved1 = 0;
    std::uint32_t lockState = 0; ///< 0 none, 2 locking, 4 settling, 1 locked
    std::uint8_t flag3a = 0;     ///< word 3, bytes 0 and 1: always 0 (shown as flags)
    std::uint8_t flag3b = 0;
    std::uint8_t reserved3[2] = {};
    std::uint32_t reserved4[2] = {};
    float word6 = 3600.0f;
    std::uint32_t reserved7 = 0;
    std::uint32_t pulseSecond = 0; ///< second of the day received at the last stamped pulse
    std::uint32_t nmeaSecond = 0;  ///< latest second of the day read from the NMEA stream
    std::uint32_t reserved10[5] = {};
    float meanPulseOffset = 0.0f; ///< seconds, mean of the pulse averagers
    float sampleRate = 0.0f;      ///< samples per second used for the last pulse
};
static_assert(sizeof(StreamFeedbackRecord) == 17 * 4);
static_assert(offsetof(StreamFeedbackRecord, lockState) == 2 * 4 &&
              offsetof(StreamFeedbackRecord, word6) == 6 * 4 &&
              offsetof(StreamFeedbackRecord, pulseSecond) == 8 * 4 &&
              offsetof(StreamFeedbackRecord, meanPulseOffset) == 15 * 4);

/// One slot of the status ring. A minimum counts only while its flag is set.
struct StatusSlot {
    bool overallSet = false;
    std::int32_t overallMin = 0;
    bool firstSet = false;
    std::int32_t firstMin = 0;
    bool secondSet = false;
    std::int32_t secondMin = 0;
    bool marked = false;
    std::uint32_t count = 0;
};

/// The codec's stream status: the feedback record the host reads and the
/// status ring. Created with the codec's shared context, lives as long as it.
class StreamFeedback {
public:
    static constexpr std::uint32_t kSlotCount = 1024;
    static constexpr std::uint32_t kSlotLength = 2040;
    static constexpr std::uint32_t kRingSpan = kSlotCount * kSlotLength; // 2,088,960
    static constexpr std::uint32_t kLookBack = 5760000;

    StreamFeedback();
    StreamFeedback(const StreamFeedback&) = delete;
    StreamFeedback& operator=(const StreamFeedback&) = delete;

    /// Publishes all 17 words. Any thread; never blocks.
    void setRecord(const StreamFeedbackRecord& record);
    /// The words as last published. Any thread.
    StreamFeedbackRecord record() const;

    /// The slot of `position` (low 32 bits used), 0..1023, advancing the ring
    /// when the position lies at or beyond its end; -1 when it is too old.
    std::int32_t slotIndex(std::uint64_t position);
    /// Keeps the position's offset from the origin (as a signed 32-bit value)
    /// as the minimum of the first or second cell, and of the overall cell too.
    void recordOffset(std::uint64_t position, bool useSecond, bool alsoOverall);
    /// Adds 1 to the count of the position's slot.
    void countInSlot(std::uint64_t position);
    /// Sets the marked flag of the position's slot.
    void markSlot(std::uint64_t position);

    const StatusSlot& slot(std::uint32_t index) const { return slots_[index % kSlotCount]; }
    std::uint32_t current() const { return current_; }
    std::uint64_t origin() const { return origin_.load(); }
    std::uint64_t endPosition() const { return endPosition_.load(); }
    bool changed() const { return changed_; }
    std::uint32_t state() const { return state_; }
    std::uint32_t lastUpdate() const { return lastUpdate_; }

private:
    std::int32_t locate(std::uint64_t position);

    std::atomic<std::uint64_t> origin_{0};
    std::atomic<std::uint64_t> endPosition_{0};
    bool changed_ = false;
    std::uint32_t state_ = 0;
    std::uint32_t lastUpdate_ = 0;
    std::array<StatusSlot, kSlotCount> slots_{};
    std::uint32_t current_ = 0;
    std::array<std::atomic<std::uint32_t>, 17> words_{};
    float lastValue_ = 0.0f; // kept beside the record; nothing reads it
};

} // namespace codec
