#pragma once
// The entropy coder of the older stream format, with its reading side.
//
// A block is a histogram of code magnitudes 0 … n − 1 (4 bits for n − 1,
// then n counts of 4 bits, scaled so the largest is at most 15), followed by
// one Huffman code per value. Values −s … s, s the direct range that follows
// the bit rate, have codes of their own; everything beyond is an escape code
// followed by the magnitude in `escapeBits` raw bits. The zero-run variant
// follows every zero code with a unary suffix that skips the next 2^(k−1)
// zeros. The receiver rebuilds the same tree from the histogram alone, so the
// leaf order, the weights and the tree rules of HuffmanTree.h are the format.
//
// Writes never go past the capacity the caller gives: a block that needs more
// stops storing there and still returns the bytes it needed, so the caller
// can refuse it. Reads never go past the data: a block cut short or an escape
// running off its end is logged and counted as a failed block.
//
// One thread uses a coder at a time (the codec's encode thread, or a
// receiver's); nothing is allocated per block.

#include "codec/BitStream.h"
#include "codec/HuffmanTree.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace codec {

class QuadrelContext;

class HuffmanCoder {
public:
    static constexpr std::size_t kPoolSize = 724;
    static constexpr std::size_t kListSize = 512;
    static constexpr int kMagnitudes = 16;

    /// `context` gives the logger and the message ring; it outlives the coder.
    explicit HuffmanCoder(QuadrelContext& context);

    /// Sets the direct range from the rate code `c` (the bit rate in kbit/s,
    /// 64 or more): s = 2^⌊(c − 32) / 64⌋. From 544 on the alphabet no longer
    /// fits the work list and every block is refused; below 64 there is no
    /// usable range either (the range is then made one that every build refuses).
    void setDirectRange(std::uint32_t c);
    std::int32_t directRange() const { return directRange_; }
    void setEscapeBits(std::uint32_t e) { escapeBits_ = e; }
    std::uint32_t escapeBits() const { return escapeBits_; }

    /// Codes `count` values into `out`, which holds `capacity` bytes. Returns
    /// the bytes the block needs (more than `capacity` when it did not fit:
    /// the buffer then holds its first `capacity` bytes), or 0 when no code
    /// could be built.
    std::uint64_t encode(const std::int32_t* values, std::uint64_t count, std::uint8_t* out,
                         std::uint64_t capacity);
    /// As encode, with a run suffix after every zero code.
    std::uint64_t encodeWithZeroRuns(const std::int32_t* values, std::uint64_t count,
                                     std::uint8_t* out, std::uint64_t capacity);

    // Reading side.
    /// Reads the histogram at the start of `data` and rebuilds the codes;
    /// false when the histogram does not fit `dataBytes` or is inconsistent
    /// with the direct range.
    bool readHistogram(const std::uint8_t* data, std::uint64_t dataBytes);
    /// Decodes one value of the block that readHistogram was given, at bit
    /// `position` (advanced by the bits read) of its `totalBits`; false
    /// (logged) on a code or escape cut off by the end.
    bool decodeSymbol(const std::uint8_t* data, std::uint64_t totalBits, std::uint64_t& position,
                      std::int32_t& value);
    /// Decodes up to `expected` values into `out`; returns how many. `bytesUsed`
    /// receives the bytes consumed, 0 when a code was cut off.
    std::uint64_t decode(const std::uint8_t* data, std::uint64_t dataBytes, std::uint64_t expected,
                         std::int32_t* out, std::uint64_t& bytesUsed);
    /// As decode, for blocks written by encodeWithZeroRuns.
    std::uint64_t decodeWithZeroRuns(const std::uint8_t* data, std::uint64_t dataBytes,
                                     std::uint64_t expected, std::int32_t* out, std::uint64_t& bytesUsed);

    /// Blocks the reading side could not decode completely.
    std::uint64_t failedBlocks() const { return failedBlocks_.load(std::memory_order_relaxed); }

    /// The code of `symbol` (−(s + 1) … s + 1) in the last tree built.
    const HuffmanCode& code(std::int32_t symbol) const { return codeTable_[symbol + tableOffset_]; }
    /// The last histogram's (scaled) count of magnitude `m`.
    std::uint64_t magnitudeCount(int m) const { return magnitudeCounts_[m]; }

private:
    std::uint64_t encodeBlock(const std::int32_t* values, std::uint64_t count, std::uint8_t* out,
                              std::uint64_t capacity, bool zeroRuns);
    std::uint64_t decodeBlock(const std::uint8_t* data, std::uint64_t dataBytes, std::uint64_t expected,
                              std::int32_t* out, std::uint64_t& bytesUsed, bool zeroRuns);
    bool writeHistogram(const std::int32_t* values, std::uint64_t count);
    bool buildCodes(int n);
    void put(std::uint64_t bits, unsigned length);
    void putCode(const HuffmanCode& code) { put(code.bits(), static_cast<unsigned>(code.length())); }
    void putValue(std::int32_t v);
    std::uint64_t neededBytes() const;
    void failBlock();

    QuadrelContext& context_;
    std::int32_t directRange_ = 0;
    std::int32_t escapeHigh_ = 0;
    std::int32_t escapeLow_ = 0;
    std::int32_t tableOffset_ = 0;
    std::array<std::uint64_t, kMagnitudes> magnitudeCounts_{};
    HuffmanNode* root_ = nullptr;
    std::array<HuffmanCode, kPoolSize> codeTable_{};
    HuffmanNodePool<kPoolSize> nodes_;
    std::uint32_t escapeBits_ = 0;
    SortedList<kListSize> list_;

    // Writing: the caller's buffer through the shared bit writer while the
    // block fits; past the capacity only the bits are counted.
    BitWriter writer_;
    std::uint8_t* out_ = nullptr;
    std::uint64_t capacity_ = 0;
    bool overflow_ = false;
    std::uint64_t overflowBits_ = 0;

    BitReader reader_;
    std::atomic<std::uint64_t> failedBlocks_{0};
};

} // namespace codec
