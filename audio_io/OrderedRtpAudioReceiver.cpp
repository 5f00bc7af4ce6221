#include "audio_io/OrderedRtpAudioReceiver.h"

#include <cstring>

namespace Aes67 {

OrderedRtpAudioReceiver::OrderedRtpAudioReceiver() = default;

OrderedRtpAudioReceiver::~OrderedRtpAudioReceiver() { RtpReceiver::stop(); }

void OrderedRtpAudioReceiver::onPacket(const std::uint8_t* payload, std::size_t length,
                                       std::uint32_t sequenceNumber, std::uint32_t timestamp) {
    const std::uint16_t seq = static_cast<std::uint16_t>(sequenceNumber);
    if (seq == static_cast<std::uint16_t>(lastDelivered_ + 1)) {
        onOrderedPayload(payload, length, timestamp, gap_);
        gap_ = false;
        lastDelivered_ = seq;
        drain();
        return;
    }
    for (Slot& slot : slots_) {
        if (slot.used) {
            continue;
        }
        if (length > kMaxPayload) {
            ++oversizedPackets;
            return;
        }
        slot.sequence = seq;
        slot.timestamp = timestamp;
        std::memcpy(slot.payload, payload, length);
        slot.length = length;
        slot.arrival = std::chrono::steady_clock::now();
        slot.used = true;
        return;
    }
    // Every slot is taken: drop this one and what the slots hold, and go on
    // from the packet after it.
    for (Slot& slot : slots_) {
        slot.used = false;
    }
    gap_ = true;
    lastDelivered_ = seq;
}

void OrderedRtpAudioReceiver::drain() {
    bool delivered = true;
    while (delivered) {
        delivered = false;
        bool anyUsed = false;
        for (Slot& slot : slots_) {
            if (!slot.used) {
                continue;
            }
            if (slot.sequence == static_cast<std::uint16_t>(lastDelivered_ + 1)) {
                onOrderedPayload(slot.payload, slot.length, slot.timestamp, false);
                slot.used = false;
                lastDelivered_ = slot.sequence;
                gap_ = false;
                delivered = true;
            } else {
                anyUsed = true;
            }
        }
        if (!anyUsed) {
            break;
        }
    }
}

} // namespace Aes67
