#pragma once
// A receiver's reading of the codec's packets, written from the packet
// layout alone (not from the writer): data and redundancy headers, the
// padding trailer, and the unprotection of a protected packet.

#include "codec/CodecConstants.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace refdecoder {

/// Reads bit fields most significant bit first from a start bit of byte 0.
class BitReader {
public:
    BitReader(const std::uint8_t* bytes, int startBit) : bytes_(bytes), bit_(startBit) {}
    std::uint32_t read(int width) {
        std::uint32_t v = 0;
        for (int i = 0; i < width; ++i) {
            v = (v << 1) | ((bytes_[byte_] >> bit_) & 1u);
            if (--bit_ < 0) {
                bit_ = 7;
                ++byte_;
            }
        }
        return v;
    }
    /// Bytes touched so far (a partial byte counts).
    std::size_t bytesUsed() const { return byte_ + (bit_ == 7 ? 0 : 1); }
    /// The unread bits of the current byte, which must be zero.
    std::uint32_t rest() const { return bit_ == 7 ? 0 : bytes_[byte_] & ((1u << (bit_ + 1)) - 1); }

private:
    const std::uint8_t* bytes_;
    std::size_t byte_ = 0;
    int bit_;
};

struct DataHeader {
    int version = 0;
    bool redundancy = false, reset = false, difference = false, thirdSilent = false;
    int padCount = 0;
    bool pilot = false, timeStamp = false;
    std::uint32_t secondCode = 0, stampPosition = 0;
    bool levelPresent = false;
    std::uint32_t levelCode = 0;
    std::uint32_t position = 0, sampleCount = 0;
    std::size_t length = 0;
    std::uint32_t restBits = 0;
};

inline DataHeader readDataHeader(const std::uint8_t* p) {
    DataHeader h;
    h.version = p[0];
    h.redundancy = p[1] & 0x80;
    h.reset = p[1] & 0x40;
    h.difference = p[1] & 0x20;
    h.thirdSilent = p[1] & 0x10;
    h.padCount = (p[1] >> 2) & 3;
    h.pilot = p[1] & 0x02;
    h.timeStamp = h.version >= 1 && (p[1] & 0x01);
    BitReader bits = h.version == 0 ? BitReader(p + 1, 0) : BitReader(p + 2, 7);
    if (h.timeStamp) {
        h.secondCode = bits.read(17);
        h.stampPosition = bits.read(20);
    }
    if (h.version >= 3) {
        h.levelPresent = bits.read(1);
        if (h.levelPresent)
            h.levelCode = bits.read(11);
    }
    h.position = bits.read(32);
    h.sampleCount = bits.read(16);
    h.restBits = bits.rest();
    h.length = (h.version == 0 ? 1 : 2) + bits.bytesUsed();
    return h;
}

struct RedundancyHeader {
    int version = 0;
    bool redundancy = false;
    std::uint32_t position = 0, sampleCount = 0, index = 0, k = 0, m = 0;
    std::uint32_t zeroBits = 0;
};

inline RedundancyHeader readRedundancyHeader(const std::uint8_t* p) {
    RedundancyHeader h;
    h.version = p[0];
    BitReader bits(p + 1, 7);
    h.redundancy = bits.read(1);
    h.position = bits.read(32);
    h.sampleCount = bits.read(16);
    h.index = bits.read(8);
    h.k = bits.read(8);
    h.m = bits.read(8);
    h.zeroBits = bits.read(7);
    return h;
}

/// Drops the padding trailer of a rebuilt block: c from bits 3-2 of byte 1,
/// the pad from the last c bytes (big-endian), then bits 3-2 cleared.
inline std::vector<std::uint8_t> unpad(std::vector<std::uint8_t> block) {
    const int c = (block[1] >> 2) & 3;
    std::size_t pad = 0;
    if (c == 1)
        pad = block.back();
    else if (c == 2)
        pad = block[block.size() - 2] * 256u + block.back();
    block.resize(block.size() - pad);
    block[1] &= static_cast<std::uint8_t>(~0x0C);
    return block;
}

/// A receiver's CRC, written from the parameters: register shifted left,
/// polynomial applied when the top bit falls out.
inline std::uint8_t referenceCrc(const std::uint8_t* data, std::size_t n) {
    std::uint8_t reg = codec::kStreamCrc8.initialValue;
    for (std::size_t i = 0; i < n; ++i) {
        reg ^= data[i];
        for (int b = 0; b < 8; ++b)
            reg = static_cast<std::uint8_t>(reg & 0x80 ? (reg << 1) ^ codec::kStreamCrc8.polynomial
                                                       : reg << 1);
    }
    return static_cast<std::uint8_t>(reg ^ codec::kStreamCrc8.finalXor);
}

/// Undoes the protection of a packet; empty when the CRC fails.
inline std::vector<std::uint8_t> unprotect(std::vector<std::uint8_t> packet,
                                           const std::string& keyText) {
    std::uint8_t key[16];
    for (int i = 0; i < 16; ++i)
        key[i] = static_cast<std::uint8_t>(std::stoi(keyText.substr(2 * i, 2), nullptr, 16));
    CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption aes(key, 16);
    const std::size_t body = packet.size() - 1;
    const std::size_t blocks = body / 16 * 16;
    if (blocks > 0)
        aes.ProcessData(packet.data() + 1, packet.data() + 1, blocks);
    const std::uint8_t crc = packet[1];
    packet.erase(packet.begin() + 1);
    if (referenceCrc(packet.data() + 1, packet.size() - 1) != crc)
        return {};
    return packet;
}

} // namespace refdecoder
