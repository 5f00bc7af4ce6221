#pragma once
// Most-significant-bit-first bit writer and reader over a caller's byte
// buffer, shared by the codec's entropy coders and their reading sides.
//
// The writer clears a byte at the moment its first bit is written, so bytes
// beyond the last one touched keep what they held. After exactly 8·m bits it
// stands at byte m − 1 with 8 bits used; the move to the next byte happens
// only when a further bit comes.

#include <cstddef>
#include <cstdint>

namespace codec {

class BitWriter {
public:
    /// Starts writing at `buffer[0]`, which is cleared.
    void reset(std::uint8_t* buffer) {
        buffer_ = buffer;
        byteIndex_ = 0;
        bitIndex_ = 0;
        buffer_[0] = 0;
    }

    /// Appends the `n` low bits of `value` (n = 0 … 64), most significant first.
    void writeBits(std::uint64_t value, unsigned n) {
        if (bitIndex_ == 0)
            buffer_[byteIndex_] = 0;
        while (n > 0) {
            if (bitIndex_ == 8) {
                ++byteIndex_;
                bitIndex_ = 0;
                buffer_[byteIndex_] = 0;
            }
            const unsigned room = 8 - static_cast<unsigned>(bitIndex_);
            const unsigned k = n < room ? n : room;
            const auto chunk = static_cast<unsigned>((value >> (n - k)) & ((1u << k) - 1u));
            buffer_[byteIndex_] = static_cast<std::uint8_t>(buffer_[byteIndex_] | (chunk << (room - k)));
            bitIndex_ += k;
            n -= k;
        }
    }

    /// Bytes touched so far: ⌈bits written / 8⌉.
    std::uint64_t bytesUsed() const { return bitIndex_ != 0 ? byteIndex_ + 1 : byteIndex_; }
    /// Bits written so far.
    std::uint64_t position() const { return byteIndex_ * 8 + bitIndex_; }
    std::uint64_t byteIndex() const { return byteIndex_; }
    std::uint64_t bitIndex() const { return bitIndex_; }

private:
    std::uint8_t* buffer_ = nullptr;
    std::uint64_t byteIndex_ = 0;
    std::uint64_t bitIndex_ = 0; // 0 … 8; 8: the current byte is full
};

/// Reads bits most significant first. Reading past the end of the buffer
/// yields 0 bits and sets `exhausted`, so a damaged block never reads outside
/// the data it was given.
class BitReader {
public:
    BitReader() = default;
    BitReader(const std::uint8_t* data, std::size_t bytes) { reset(data, bytes); }

    void reset(const std::uint8_t* data, std::size_t bytes) {
        data_ = data;
        bytes_ = bytes;
        byteIndex_ = 0;
        bitIndex_ = 0;
        exhausted_ = false;
    }

    unsigned readBit() {
        if (byteIndex_ >= bytes_) {
            exhausted_ = true;
            return 0;
        }
        const unsigned bit = (data_[byteIndex_] >> (7 - bitIndex_)) & 1u;
        if (++bitIndex_ == 8) {
            bitIndex_ = 0;
            ++byteIndex_;
        }
        return bit;
    }

    /// `n` bits (0 … 64), the first read most significant.
    std::uint64_t readBits(unsigned n) {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < n; ++i)
            value = (value << 1) | readBit();
        return value;
    }

    /// Bits read so far.
    std::uint64_t position() const { return byteIndex_ * 8 + bitIndex_; }
    /// Bytes touched so far.
    std::uint64_t bytesUsed() const { return bitIndex_ != 0 ? byteIndex_ + 1 : byteIndex_; }
    std::uint64_t totalBits() const { return static_cast<std::uint64_t>(bytes_) * 8; }
    bool exhausted() const { return exhausted_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t bytes_ = 0;
    std::uint64_t byteIndex_ = 0;
    std::uint64_t bitIndex_ = 0; // 0 … 7
    bool exhausted_ = false;
};

} // namespace codec
