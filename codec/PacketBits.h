#pragma once
// Bit fields of the codec's packet headers: a field of n bits goes out from
// its bit n-1 down to bit 0, each byte is filled from bit 7 down, and the
// rest of the last byte is zero.

#include <cstddef>
#include <cstdint>

namespace codec {

class BitWriter {
public:
    /// Writes into `bytes` from bit `startBit` (7 = the top) of byte 0.
    BitWriter(std::uint8_t* bytes, int startBit = 7) : bytes_(bytes), bit_(startBit) {}

    void write(std::uint32_t value, int width) {
        for (int b = width - 1; b >= 0; --b) {
            const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit_);
            if ((value >> b) & 1u)
                bytes_[byte_] |= mask;
            else
                bytes_[byte_] &= static_cast<std::uint8_t>(~mask);
            if (--bit_ < 0) {
                bit_ = 7;
                ++byte_;
            }
        }
    }
    /// Zeroes the rest of the current byte; returns the bytes used.
    std::size_t finish() {
        if (bit_ == 7)
            return byte_;
        bytes_[byte_] &= static_cast<std::uint8_t>(0xFF << (bit_ + 1));
        bit_ = 7;
        return ++byte_;
    }

private:
    std::uint8_t* bytes_;
    std::size_t byte_ = 0;
    int bit_;
};

} // namespace codec
