#include "codec/RedundancyGenerator.h"

#include "codec/CauchyReedSolomon.h"
#include "codec/CodecMessages.h"
#include "codec/PacketBits.h"

#include <algorithm>
#include <cstring>

namespace codec {

using namespace QuadrelLogger;
using I = UserSettings::IntegerSetting;

RedundancyGenerator::RedundancyGenerator(QuadrelContext& context, SendFunction send)
    : context_(&context), send_(std::move(send)), slots_(new PacketSlot[kMaxPackets]),
      recovery_(new std::uint8_t[static_cast<std::size_t>(kMaxPackets) * kMaxPacketBytes]) {
    for (int i = 0; i < kMaxPackets; ++i)
        pointers_[i] = slots_[i].data;
}

void RedundancyGenerator::pad(std::uint8_t* packet, std::size_t length, std::size_t block) {
    const std::size_t p = block - length;
    const std::uint8_t c = p == 0 ? 0 : (p < 256 ? 1 : 2);
    packet[1] |= static_cast<std::uint8_t>(c << 2);
    std::memset(packet + length, 0, p);
    if (c == 1) {
        packet[block - 1] = static_cast<std::uint8_t>(p);
    } else if (c == 2) {
        packet[block - 2] = static_cast<std::uint8_t>(p / 256);
        packet[block - 1] = static_cast<std::uint8_t>(p % 256);
    }
}

void RedundancyGenerator::addPacket(const std::uint8_t* packet, std::size_t length,
                                    std::uint64_t position, std::uint32_t sampleCount) {
    const UserSettings& s = context_->userSettings();
    const std::int32_t k = s.getInt(I::FecDataBlocks);
    const std::int32_t m = s.getInt(I::FecRedundancyBlocks);
    if (k <= 0 || m <= 0)
        return;
    if (k + m > kMaxPackets) {
        // A group the code cannot describe: no redundancy, said once.
        if (!oversizeReported_)
            context_->logger().log(Error,
                                   "Redundancy of {} data and {} redundancy blocks exceeds 256 "
                                   "blocks: no redundancy packets are sent",
                                   k, m);
        oversizeReported_ = true;
        count_ = largest_ = 0;
        return;
    }
    oversizeReported_ = false;
    largest_ = std::max(largest_, length);
    const std::size_t stored = std::min(length, kMaxPacketBytes);
    std::memcpy(slots_[count_].data, packet, stored);
    slots_[count_].length = stored;
    if (count_ == 0)
        groupPosition_ = position;
    ++count_;
    if (count_ >= static_cast<std::size_t>(k)) {
        generate(sampleCount);
        largest_ = 0;
        count_ = 0;
    }
}

void RedundancyGenerator::generate(std::uint32_t sampleCount) {
    const std::int32_t m = context_->userSettings().getInt(I::FecRedundancyBlocks);
    const std::size_t block = std::min((largest_ + 7) / 8 * 8, kMaxPacketBytes);
    for (std::size_t i = 0; i < count_; ++i)
        pad(slots_[i].data, static_cast<std::size_t>(slots_[i].length), block);
    const int k = static_cast<int>(count_);
    if (m <= 0 || !CauchyReedSolomon::encode(k, m, pointers_.data(), recovery_.get(), block)) {
        reportMessage(*context_, 1, Warning, "Failed to generate data for redundant blocks");
        return;
    }
    const std::int32_t version = context_->userSettings().getInt(I::StreamFormatVersion);
    for (int j = 0; j < m; ++j) {
        if (kHeaderBytes + block > 4095) {
            context_->logger().log(Error, "Redundancy packet too large: {} bytes",
                                   kHeaderBytes + block);
            continue;
        }
        packet_[0] = static_cast<std::uint8_t>(version);
        BitWriter bits(packet_.data() + 1);
        bits.write(1, 1);
        bits.write(static_cast<std::uint32_t>(groupPosition_), 32);
        bits.write(sampleCount & 0xFFFFu, 16);
        bits.write(static_cast<std::uint32_t>(j), 8);
        bits.write(static_cast<std::uint32_t>(k), 8);
        bits.write(static_cast<std::uint32_t>(m), 8);
        bits.finish();
        std::memcpy(packet_.data() + kHeaderBytes,
                    recovery_.get() + static_cast<std::size_t>(j) * block, block);
        send_(packet_.data(), kHeaderBytes + block, -1, TRP::Priority::Low);
    }
}

} // namespace codec
