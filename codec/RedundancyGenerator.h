#pragma once
// The stream's protection against packet loss: data packets are collected in
// groups of k (user integer FecDataBlocks), padded to one block size, and for
// every group m (FecRedundancyBlocks) redundancy packets are sent from which a
// receiver rebuilds up to m lost packets of the group. Runs on the encode
// thread; nothing is allocated per packet.

#include "codec/CodecConstants.h"
#include "codec/Sender.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace codec {

class QuadrelContext;

class RedundancyGenerator {
public:
    static constexpr std::size_t kHeaderBytes = 11;
    static constexpr int kMaxPackets = 256;
    using SendFunction = std::function<void(const std::uint8_t* data, std::size_t length,
                                            std::int64_t position, TRP::Priority priority)>;

    RedundancyGenerator(QuadrelContext& context, SendFunction send);

    /// Stores one data packet (unprotected) in the open group; the k-th closes
    /// the group and sends its redundancy packets.
    void addPacket(const std::uint8_t* packet, std::size_t length, std::uint64_t position,
                   std::uint32_t sampleCount);
    /// Pads the stored packets and sends the group's m redundancy packets.
    void generate(std::uint32_t sampleCount);

    /// Appends the padding trailer that brings `length` bytes up to `block`
    /// (length <= block) and marks its size in bits 3-2 of byte 1.
    static void pad(std::uint8_t* packet, std::size_t length, std::size_t block);

    std::size_t stored() const { return count_; }

private:
    QuadrelContext* context_;
    SendFunction send_;
    struct PacketSlot {
        std::uint64_t length = 0;
        std::uint8_t data[kMaxPacketBytes] = {};
    };
    std::unique_ptr<PacketSlot[]> slots_;
    std::array<const std::uint8_t*, kMaxPackets> pointers_{};
    std::unique_ptr<std::uint8_t[]> recovery_;
    std::array<std::uint8_t, kMaxPacketBytes> packet_{};
    std::size_t largest_ = 0;
    std::size_t count_ = 0;
    std::uint64_t groupPosition_ = 0;
    bool oversizeReported_ = false;
};

} // namespace codec
