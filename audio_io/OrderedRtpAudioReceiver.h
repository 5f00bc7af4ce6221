#pragma once
// Audio-over-IP reception, second stage: packets back in sequence order.
//
// A packet whose number follows the last one delivered goes on at once, then
// any staged packets that now follow; others wait in 40 slots. There is no
// time-out: a missing packet holds back those after it until the slots
// overflow, which drops what they hold and restarts from the newest packet.
// At creation every slot is taken by a placeholder, so the first packet that
// is not last + 1 starts the stream afresh. Runs on the poll thread.
//
// Anyone who sees the stream can send under its SSRC, so while the stream
// runs (a payload delivered within the maximum gap) a packet must continue
// it: its number ahead of the last delivered one, by no more packets than the
// maximum gap holds, and its timestamp ahead of the last delivered payload's
// by no more than that payload and the maximum gap. A duplicate or a packet
// behind is dropped as stale, one that does not continue the stream as
// implausible; both are counted. Once the stream has stopped for the maximum
// gap, the slots hold placeholders again and packets start it afresh as at
// creation.

#include "audio_io/RtpReceiver.h"

#include <chrono>

namespace Aes67 {

class OrderedRtpAudioReceiver : public RtpReceiver {
public:
    static constexpr int kSlots = 40;
    /// Largest payload a slot holds (an out-of-order payload beyond it is dropped).
    static constexpr std::size_t kMaxPayload = 1440;

    OrderedRtpAudioReceiver();
    ~OrderedRtpAudioReceiver() override;

    /// Starts the poll thread with the stream stopped.
    bool start() override;

    void onPacket(const std::uint8_t* payload, std::size_t length, std::uint32_t sequenceNumber,
                  std::uint32_t timestamp) override;

    /// A payload in order; `gap` when packets were dropped before it.
    virtual void onOrderedPayload(const std::uint8_t* payload, std::size_t length,
                                  std::uint32_t timestamp, bool gap) {}

    /// Whole frames in a payload of `length` bytes; 0 when this stage cannot tell.
    virtual std::uint32_t payloadFrames(std::size_t length) const { return 0; }
    /// How far, in timestamp units, a running stream's next packet may lie
    /// ahead of the last delivered payload's end; 0 checks only the numbers.
    virtual std::uint32_t timestampWindow() const { return 0; }

    /// Staged payloads that did not fit a slot.
    std::atomic<std::uint64_t> oversizedPackets{0};
    /// Packets of the running stream whose number was delivered already or
    /// lies behind (duplicates, late packets).
    std::atomic<std::uint64_t> stalePackets{0};
    /// Packets of the running stream that do not continue its numbers and
    /// timestamps.
    std::atomic<std::uint64_t> implausiblePackets{0};

protected:
    struct Slot {
        std::uint16_t sequence = 0;
        std::uint32_t timestamp = 0;
        std::uint8_t payload[kMaxPayload];
        std::size_t length = 0;
        std::chrono::steady_clock::time_point arrival;
        bool used = true;
    };

    std::uint32_t lastDelivered_ = 0;
    bool gap_ = false;
    Slot slots_[kSlots];

private:
    void drain();
    /// The stream has stopped (for the maximum gap, or before a start).
    void stopStream();
    /// Delivers one payload in order and makes it the last delivered.
    void deliver(const std::uint8_t* payload, std::size_t length, std::uint16_t sequence,
                 std::uint32_t timestamp, bool gap);
    /// While the stream runs: whether the packet continues it (counted when not).
    bool continuesStream(std::uint16_t sequence, std::uint32_t timestamp);

    bool running_ = false;
    double lastDeliveryTime_ = 0.0;
    std::uint32_t lastTimestamp_ = 0;
    std::uint32_t lastFrames_ = 0;
};

} // namespace Aes67
