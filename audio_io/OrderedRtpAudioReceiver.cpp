/*
 * Puts packets back in sequence order by comparing each number with the last delivered one.
 * onPacket first checks that a packet continues the running stream, then delivers it, stages it in
 * a slot or, with no slot free, restarts from it. Every delivery goes through deliver, which moves
 * the reference point that continuesStream and drain compare against.
 */
#include "audio_io/OrderedRtpAudioReceiver.h"

#include <algorithm>
#include <cstring>

namespace Aes67 {

OrderedRtpAudioReceiver::OrderedRtpAudioReceiver() = default;

// Members are destroyed before the base destructor runs, so reception is stopped here while the
// slots still exist.
OrderedRtpAudioReceiver::~OrderedRtpAudioReceiver() { RtpReceiver::stop(); }

bool OrderedRtpAudioReceiver::start() {
    // While polling, the stream state belongs to the poll thread and is left alone.
    if (!polling()) {
        stopStream();
    }
    return RtpReceiver::start();
}

void OrderedRtpAudioReceiver::stopStream() {
    // As at creation: placeholders in every slot, so that the first packet
    // that is not last + 1 starts the stream afresh.
    running_ = false;
    for (Slot& slot : slots_) {
        slot.used = true;
        slot.sequence = 0;
        slot.length = 0;
    }
}

void OrderedRtpAudioReceiver::deliver(const std::uint8_t* payload, std::size_t length,
                                      std::uint16_t sequence, std::uint32_t timestamp, bool gap) {
    onOrderedPayload(payload, length, timestamp, gap);
    gap_ = false;
    lastDelivered_ = sequence;
    lastTimestamp_ = timestamp;
    lastFrames_ = payloadFrames(length);
    lastDeliveryTime_ = now();
    sourceHeard(lastDeliveryTime_);
    running_ = true;
}

bool OrderedRtpAudioReceiver::continuesStream(std::uint16_t sequence, std::uint32_t timestamp) {
    // The 16-bit difference survives wraparound: after 65535, packet 2 is 3 ahead. Differences
    // from 0x8000 up count as behind.
    const auto ahead = static_cast<std::uint16_t>(sequence - lastDelivered_);
    if (ahead == 0 || ahead >= 0x8000) {
        ++stalePackets; // delivered already, or behind
        return false;
    }
    const std::uint32_t window = timestampWindow();
    if (window == 0) {
        return true;
    }
    // The packets missing in between hold a packet's frames each, and together
    // no more than the window.
    const std::uint64_t missing = static_cast<std::uint64_t>(ahead - 1) * std::max(lastFrames_, 1u);
    // Unsigned, so a timestamp that steps backwards turns into a huge step and fails the test
    // below.
    const std::uint32_t step = timestamp - lastTimestamp_;
    if (missing > window || step == 0 || step > static_cast<std::uint64_t>(lastFrames_) + window) {
        ++implausiblePackets;
        return false;
    }
    return true;
}

void OrderedRtpAudioReceiver::onPacket(const std::uint8_t* payload, std::size_t length,
                                       std::uint32_t sequenceNumber, std::uint32_t timestamp) {
    const std::uint16_t seq = static_cast<std::uint16_t>(sequenceNumber);
    // Tested before the continuity check; otherwise a source that came back with new numbers would
    // be refused for good.
    if (running_ && now() - lastDeliveryTime_ > maximumGapSeconds()) {
        stopStream();
    }
    if (running_ && !continuesStream(seq, timestamp)) {
        return;
    }
    if (seq == static_cast<std::uint16_t>(lastDelivered_ + 1)) {
        deliver(payload, length, seq, timestamp, gap_);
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
    // This packet is not delivered itself, only its successor is: after a start, packet 500 finds
    // 40 placeholders and is dropped, then 501 goes out with the gap flag.
    gap_ = true;
    lastDelivered_ = seq;
    lastTimestamp_ = timestamp;
    lastFrames_ = payloadFrames(length);
}

void OrderedRtpAudioReceiver::drain() {
    bool delivered = true;
    // Slots are not sorted, so one pass may not be enough: with 10 delivered and slots holding 12,
    // 11, the first pass delivers 11 and the second 12.
    while (delivered) {
        delivered = false;
        bool anyUsed = false;
        for (Slot& slot : slots_) {
            if (!slot.used) {
                continue;
            }
            if (slot.sequence == static_cast<std::uint16_t>(lastDelivered_ + 1)) {
                slot.used = false;
                deliver(slot.payload, slot.length, slot.sequence, slot.timestamp, false);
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
