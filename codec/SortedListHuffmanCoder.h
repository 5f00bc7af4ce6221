#pragma once
// The entropy coder of the current stream formats. Each block carries a
// histogram of code magnitudes in bins (single-value bins, then Fibonacci
// widths), scaled to 3 or 4 bits per bin; sender and receiver derive the same
// per-value weights from it and build the same Huffman tree. Magnitudes up to
// 254 are coded directly, larger ones as an escape and the raw magnitude, and
// runs of five or more zeros as a run symbol with a unary suffix selecting a
// Fibonacci run length wherever that is not longer. Every write is checked
// against the capacity; an overflow abandons the block.
//
// One encode thread uses a coder; nothing is allocated per block.

#include "codec/BitStream.h"
#include "codec/HuffmanTree.h"

#include <array>
#include <cstdint>

namespace codec {

class QuadrelContext;

/// Fixed priority queue of the tree build: pops the least weight, and among
/// equal weights the least sequence number.
class NodeHeap {
public:
    static constexpr std::size_t kCapacity = 1025;

    /// True when `a` comes out after `b`.
    static bool compareEntries(const WeightedNode& a, const WeightedNode& b) {
        return a.weight > b.weight || (a.weight == b.weight && a.sequence > b.sequence);
    }
    void clear() { count_ = 0; }
    std::size_t size() const { return count_; }
    bool full() const { return count_ >= kCapacity; }
    /// The caller checks room first.
    void push(const WeightedNode& entry);
    WeightedNode pop();

private:
    std::array<WeightedNode, kCapacity> entries_{};
    std::size_t count_ = 0;
};

class SortedListHuffmanCoder {
public:
    static constexpr int kBins = 255;
    static constexpr int kLargestDirect = 254;
    static constexpr std::int32_t kEscapeHigh = 255;
    static constexpr std::int32_t kEscapeLow = -255;
    static constexpr std::int32_t kRunSymbol = 256;

    /// `context` gives the logger and the message ring; it outlives the coder.
    explicit SortedListHuffmanCoder(QuadrelContext& context);

    void setEscapeBits(std::uint64_t e) { escapeBits_ = e; }
    std::uint64_t escapeBits() const { return escapeBits_; }

    /// Codes `count` values into `out` (at most `capacity` bytes) with the
    /// rate code `c` and the codec mode `mode`; the bytes used, 0 on failure.
    std::uint64_t encode(const std::int32_t* values, std::uint64_t count, std::uint8_t* out,
                         std::uint64_t capacity, std::int32_t c, std::int32_t mode);

    /// The code of `symbol` (−255 … 256) in the last block's table.
    const HuffmanCode& code(std::int32_t symbol) const { return codeTable_[symbol + 255]; }

    /// Single-value bins below the Fibonacci bins for rate code `c`, less one.
    static std::int32_t unitBinCount(std::int32_t c);
    /// Width of bin `k` for `unitBins` = unitBinCount(c) (the last bin's
    /// nominal width; the bins end at magnitude 254).
    static std::uint32_t binWidth(std::int32_t unitBins, int k);
    static std::uint32_t binWeight(std::uint32_t count) { return count != 0 ? count * 1024 - 512 : 0; }
    /// The largest of 1, 2, 3, 5, 8, … not above `n` (n ≥ 1) and its position k in that list.
    static void largestFibonacci(std::uint64_t n, std::uint64_t& f, std::uint64_t& k);
    /// F(0) = F(1) = 1, F(k) = F(k − 1) + F(k − 2): the run length of position k.
    static std::uint64_t fibonacci(std::uint64_t k);

private:
    bool buildHistogram(const std::int32_t* values, std::uint64_t count, std::uint8_t* out,
                        std::int32_t c, bool runFlag, unsigned b);
    std::uint32_t countMagnitudes(const std::int32_t* values, std::uint64_t count);
    std::uint32_t binMagnitudes(std::int32_t unitBins);
    int binCount() const;
    static std::uint32_t scaleFactor(std::uint32_t largest, unsigned b);
    static std::uint32_t scaleCount(std::uint32_t count, std::uint32_t factor) {
        return count != 0 ? count * factor / 1024 + 1 : 0;
    }
    void writeHistogram(int bins, std::uint8_t* out, unsigned b);
    HuffmanNode* buildCodes(int bins, std::int32_t c, bool runFlag);
    bool enterLeaf(std::int32_t symbol, std::uint32_t weight, std::uint32_t& sequence);
    bool encodeSymbol(std::int32_t v, std::uint64_t capacity);
    bool writeRunSymbol(std::uint64_t capacity);
    bool fits(std::uint64_t bits, std::uint64_t capacity) const {
        return (writer_.position() + bits) / 8 < capacity;
    }
    void reportRefusedWrite();

    QuadrelContext& context_;
    std::uint64_t escapeBits_ = 0;
    std::uint32_t escapeCount_ = 0;
    std::array<std::uint32_t, kBins> binCounts_{};
    std::array<HuffmanCode, 513> codeTable_{};
    BitWriter writer_;
    HuffmanNodePool<1025> nodes_;
    NodeHeap queue_;
    std::array<std::uint32_t, kLargestDirect + 1> magnitudeTally_{};
};

} // namespace codec
