#pragma once
// Audio-over-IP reception, second stage: packets back in sequence order.
//
// A packet whose number follows the last one delivered goes on at once, then
// any staged packets that now follow; others wait in 40 slots. There is no
// time-out: a missing packet holds back those after it until the slots
// overflow, which drops what they hold and restarts from the newest packet.
// At creation every slot is taken by a placeholder, so the first packet that
// is not last + 1 starts the stream afresh. Runs on the poll thread.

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

    void onPacket(const std::uint8_t* payload, std::size_t length, std::uint32_t sequenceNumber,
                  std::uint32_t timestamp) override;

    /// A payload in order; `gap` when packets were dropped before it.
    virtual void onOrderedPayload(const std::uint8_t* payload, std::size_t length,
                                  std::uint32_t timestamp, bool gap) {}

    /// Staged payloads that did not fit a slot.
    std::atomic<std::uint64_t> oversizedPackets{0};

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
};

} // namespace Aes67
