/*
 * Tracks which peers are sending and gathers figures for ranges of stream positions, announcing
 * changes through the on... calls. onPeerPacket recognises or admits the sender, then expires
 * silent peers. beginRange writes ranges into a ring; addToRange and markRange act on the newest
 * range holding a position, while countRange updates every range that holds it.
 */
#include "codec/QuadrelStatus.h"

#include "codec/NetworkInterfaceList.h"
#include "codec/QuadrelContext.h"

#include <cstring>
#include <netinet/in.h>

namespace codec {

bool QuadrelStatus::RangeEntry::contains(std::uint64_t position) const {
    if (!inUse)
        return false;
    // Ranges are half open, and start equal to end is empty. One with start above end runs through
    // the wrap of the 64-bit position: start 2^64 - 10 and end 5 hold the last ten positions and 0
    // to 4.
    if (start <= end)
        return position >= start && position < end;
    return position >= start || position < end;
}

QuadrelStatus::QuadrelStatus(QuadrelContext& context, const platform::Clock& clock)
    : context_(&context), clock_(clock) {}

void QuadrelStatus::peerText(const PeerEntry& peer, char (&text)[46]) {
    addressToText(reinterpret_cast<const sockaddr*>(&peer.address), text, sizeof text);
}

void QuadrelStatus::onPeerPacket(const sockaddr* address) {
    const std::int64_t now = clock_.nowMicros();
    char text[46];
    PeerEntry* known = nullptr;
    // Matches on inUse, not active, so a peer that fell silent is reported as returned and keeps
    // its slot.
    for (PeerEntry& peer : peers_)
        if (peer.inUse && sameAddress(reinterpret_cast<const sockaddr*>(&peer.address), address))
            known = &peer;
    if (known != nullptr) {
        if (!known->active) {
            known->active = true;
            peerText(*known, text);
            onPeerReturned(text);
        }
        known->lastSeenMicros = now;
    } else {
        PeerEntry* slot = nullptr;
        // Only inactive slots may be taken, the longest unseen first. Expiry runs further down, so
        // a slot freed by this packet serves the next new peer, not this one.
        for (PeerEntry& peer : peers_)
            if (!peer.active && (slot == nullptr || peer.lastSeenMicros < slot->lastSeenMicros))
                slot = &peer;
        if (slot == nullptr) {
            onPeerTableFull();
        } else {
            const std::size_t length =
                address->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
            // Cleared first, so that a shorter IPv4 address leaves no bytes of an earlier IPv6 one
            // behind it.
            slot->address = sockaddr_storage{};
            std::memcpy(&slot->address, address, length);
            slot->inUse = slot->active = true;
            slot->lastSeenMicros = now;
            peerText(*slot, text);
            onPeerAdded(text);
        }
    }
    // The sender's time was set to now above, so its age is 0 and it cannot expire here.
    for (PeerEntry& peer : peers_) {
        if (peer.active && now - peer.lastSeenMicros > kPeerTimeoutMicros) {
            peer.active = false;
            peerText(peer, text);
            onPeerLost(text);
        }
    }
}

QuadrelStatus::RangeEntry* QuadrelStatus::newestContaining(std::uint64_t position) {
    for (std::size_t back = 1; back <= kRangeCount; ++back) {
        // rangeWrite_ is the next slot to be written, so one step back is the newest. Adding
        // kRangeCount keeps the index from going below zero: with rangeWrite_ 0, the first slot
        // tried is kRangeCount - 1.
        RangeEntry& entry = ranges_[(rangeWrite_ + kRangeCount - back) % kRangeCount];
        if (entry.contains(position))
            return &entry;
    }
    return nullptr;
}

void QuadrelStatus::addToRange(std::uint64_t position, float value) {
    RangeEntry* entry = newestContaining(position);
    if (entry == nullptr) {
        onRangeMiss();
        return;
    }
    entry->accumulator += value;
    onRangeChanged(*entry);
}

void QuadrelStatus::markRange(std::uint64_t position) {
    RangeEntry* entry = newestContaining(position);
    if (entry == nullptr) {
        onRangeMiss();
        return;
    }
    // Changes no field; it only announces the entry again.
    onRangeChanged(*entry);
}

void QuadrelStatus::beginRange(std::uint64_t start, std::uint64_t end) {
    RangeEntry& entry = ranges_[rangeWrite_];
    rangeWrite_ = (rangeWrite_ + 1) % kRangeCount;
    // Overwrites the oldest entry once the ring is full; positions that only it held are misses
    // from then on.
    entry = RangeEntry{clock_.nowMicros(), start, end, nextId_++, 0, firstFlag_, 0.0f, true};
    onRangeChanged(entry);
}

void QuadrelStatus::countRange(std::uint64_t start, std::uint64_t end) {
    const std::uint64_t span = end - start; // wraps like the ranges do
    // Loops over the offset because positions may wrap: start 2^64 - 4 and end 6 give a span of
    // 10. An entry's counter rises once for each stepped position inside it, not once per call.
    for (std::uint64_t offset = 0; offset < span; offset += kRangeStep) {
        const std::uint64_t position = start + offset;
        for (RangeEntry& entry : ranges_) {
            if (!entry.contains(position))
                continue;
            ++entry.counter;
            // The flag is only ever raised here; a cleared firstFlag_ leaves it as it was.
            if (firstFlag_)
                entry.flag = true;
            onRangeChanged(entry);
        }
    }
}

void QuadrelStatus::setStreamFeedback(const StreamFeedbackRecord& record) {
    context_->streamFeedback().setRecord(record);
}

} // namespace codec
