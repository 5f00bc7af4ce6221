/*
 * Turns blocks of integers into a short histogram plus Huffman codes, and back. The direct range
 * and the escape width must be set before a block and be equal on both sides. encodeBlock() counts
 * magnitudes, builds the tree from the scaled counts it also sends, and writes values through
 * codeTable_; decodeBlock() reads those counts, has buildCodes() make the same tree and walks it
 * from root_ bit by bit. The tree, the table and the counts are members that the next block
 * overwrites, whichever direction it goes.
 */
#include "codec/HuffmanCoder.h"

#include "codec/CodecMessages.h"
#include "codec/QuadrelContext.h"

#include <algorithm>
#include <cmath>

namespace codec {

HuffmanCoder::HuffmanCoder(QuadrelContext& context) : context_(context) {}

void HuffmanCoder::setDirectRange(std::uint32_t c) {
    // The exponent in single precision, as the receivers compute it.
    const float difference = static_cast<float>(c - 64u);
    // c = 128 gives 64 / 64 + 0.5 = 1.5, cut to 1, so s = 2; c = 64 gives 0.5, cut to 0, so s = 1.
    const float x = difference * 0.015625f + 0.5f;
    auto p = static_cast<std::uint64_t>(x);
    // From s = 256 on no tree fits the work list, so every block is refused;
    // a larger exponent (rates from 672, or a rate below 64 that wrapped)
    // would only overflow the range, so it stops at one that refuses too.
    p = std::min<std::uint64_t>(p, 9);
    directRange_ = static_cast<std::int32_t>(std::ldexp(1.0, static_cast<int>(p)));
    // s = 16 gives the escapes 17 and -17, as ~s is -(s + 1), and the offset 17, so symbols -17 to
    // 17 land on table indexes 0 to 34.
    escapeHigh_ = directRange_ + 1;
    escapeLow_ = ~directRange_;
    tableOffset_ = directRange_ + 1;
}

// --- Writing ---------------------------------------------------------------------

void HuffmanCoder::put(std::uint64_t bits, unsigned length) {
    if (overflow_) {
        overflowBits_ += length;
        return;
    }
    const std::uint64_t position = writer_.position();
    if (position + length > capacity_ * 8) {
        // What fits is stored, so the buffer holds the block's first bytes.
        const auto room = static_cast<unsigned>(capacity_ * 8 - position);
        // Keeps the top bits: at bit 12 of a 2-byte buffer a 7-bit code has room for 4, so it is
        // shifted right by 3. The block then needs 19 bits, which neededBytes() rounds up to 3
        // bytes.
        if (room > 0)
            writer_.writeBits(bits >> (length - room), room);
        overflow_ = true;
        overflowBits_ = position + length;
        return;
    }
    writer_.writeBits(bits, length);
}

std::uint64_t HuffmanCoder::neededBytes() const {
    return overflow_ ? (overflowBits_ + 7) / 8 : writer_.bytesUsed();
}

void HuffmanCoder::putValue(std::int32_t v) {
    if (escapeLow_ < v && v < escapeHigh_) {
        putCode(codeTable_[static_cast<std::size_t>(v + tableOffset_)]);
        return;
    }
    // Widened first, because negating the smallest 32-bit integer would overflow.
    const std::int64_t wide = v;
    const auto magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
    // The choice of escape carries the sign: with s = 16 and 8 escape bits, -40 goes out as the
    // code of -17 followed by 40.
    putCode(codeTable_[static_cast<std::size_t>((v > 0 ? escapeHigh_ : escapeLow_) + tableOffset_)]);
    if (escapeBits_ > 0) {
        const std::uint64_t mask = escapeBits_ >= 64 ? ~0ull : (1ull << escapeBits_) - 1;
        put(magnitude & mask, escapeBits_);
    }
}

bool HuffmanCoder::writeHistogram(const std::int32_t* values, std::uint64_t count) {
    magnitudeCounts_.fill(0);
    std::uint64_t largest = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::int64_t wide = values[i];
        const auto m = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
        // Magnitudes from 16 up are not counted; buildCodes() gives them weight 1 if they lie
        // within the direct range, and the rest share the escapes.
        if (m < kMagnitudes)
            largest = std::max(largest, ++magnitudeCounts_[m]);
    }
    if (largest > 15) {
        // Scale so the largest count ends at 15 or below: f / 1024 just under 15 / largest.
        std::uint64_t f = 15360 / largest;
        // For a largest count of 100, f starts at 153, which would give 14; 154 gives 15400 /
        // 1024, cut to 15. The bound of 16384 keeps the result below 16, which 4 bits could not
        // hold. A count of 6 ends at 0.
        if ((f + 1) * largest < 16384)
            ++f;
        for (std::uint64_t& counter : magnitudeCounts_)
            counter = counter * f / 1024;
    }
    // Only magnitudes with codes of their own are sent, and trailing zero counts are dropped: with
    // s = 4 and counts at 0, 1 and 3 alone, n becomes 4.
    const int sent = std::min(directRange_ + 1, kMagnitudes);
    int n = 1;
    for (int k = sent - 1; k >= 1; --k)
        if (magnitudeCounts_[k] != 0) {
            n = k + 1;
            break;
        }
    // The tree comes from the scaled counts, the same numbers the receiver reads. It is built
    // before the first bit is written, so a failure leaves the buffer untouched.
    if (!buildCodes(n))
        return false;
    // With a capacity of 0, overflow_ is already set, so the writer is not pointed at the buffer
    // and put() only counts.
    if (!overflow_)
        writer_.reset(out_);
    put(static_cast<std::uint64_t>(n - 1), 4);
    for (int k = 0; k < n; ++k)
        put(magnitudeCounts_[k], 4);
    return true;
}

bool HuffmanCoder::buildCodes(int n) {
    nodes_.reset();
    root_ = nullptr;
    list_.clear();
    const std::int32_t s = directRange_;
    // Fails when the node pool or the list is full: s = 256 needs 2 * 256 + 3 = 515 leaves, but
    // the list holds 512.
    auto push = [&](std::int32_t symbol, std::uint32_t weight) {
        HuffmanNode* leaf = nodes_.makeLeaf(symbol);
        return leaf != nullptr && list_.pushBack(WeightedNode{weight, leaf, 0});
    };
    // Weight-1 leaves first (the values the histogram does not cover, then
    // the escapes), the zero last, so pushing keeps the list in order.
    for (std::int32_t v = n; v <= s; ++v)
        if (!push(v, 1) || !push(-v, 1))
            return false;
    if (!push(escapeHigh_, 1) || !push(escapeLow_, 1))
        return false;
    // A count covers both k and -k, whose leaves weigh 1000 times it each, while zero is a single
    // leaf and weighs 2000 times its count. A count of 0 becomes weight 1, so the symbol still
    // gets a code.
    const std::uint32_t zeroWeight = 2000u * static_cast<std::uint32_t>(magnitudeCounts_[0]);
    if (!push(0, zeroWeight != 0 ? zeroWeight : 1))
        return false;
    for (std::int32_t k = 1; k < n; ++k) {
        const std::uint32_t w = 1000u * static_cast<std::uint32_t>(magnitudeCounts_[k]);
        for (std::int32_t symbol : {k, -k}) {
            HuffmanNode* leaf = nodes_.makeLeaf(symbol);
            if (leaf == nullptr || !list_.insertSorted(WeightedNode{w != 0 ? w : 1, leaf, 0})) {
                context_.logger().log(QuadrelLogger::Error, "SortedList exceeded capacity");
                return false;
            }
        }
        // With s = 2 and n = 5, k = 3 stops here, as its symbol would coincide with the escape 3.
        // writeHistogram() keeps n - 1 within s, so the writing side does not get here.
        if (k > s) {
            // Only a received histogram can be longer than the direct range allows.
            reportBitstreamError(context_);
            context_.logger().log(QuadrelLogger::Error, "Histogram size exceeded turnover point");
            return false;
        }
    }
    root_ = mergeToRoot(
        nodes_, [&] { return list_.size(); }, [&] { return list_.popFront(); },
        [&](const WeightedNode& merged) { list_.insertSorted(merged); });
    if (root_ == nullptr)
        return false;
    // Clears the 2s + 3 entries for -(s + 1) to s + 1, so no code of an earlier tree remains in
    // the range in use.
    std::fill(codeTable_.begin(), codeTable_.begin() + 2 * s + 3, HuffmanCode{});
    assignCodes(root_, HuffmanCode{}, false, [this](const HuffmanNode& leaf) {
        codeTable_[static_cast<std::size_t>(leaf.symbol + tableOffset_)] = leaf.code;
    });
    return true;
}

std::uint64_t HuffmanCoder::encodeBlock(const std::int32_t* values, std::uint64_t count,
                                        std::uint8_t* out, std::uint64_t capacity, bool zeroRuns) {
    out_ = out;
    capacity_ = capacity;
    overflow_ = capacity == 0;
    overflowBits_ = 0;
    if (!writeHistogram(values, count)) {
        // The two variants log slightly different texts; both stay as they are known.
        if (zeroRuns)
            context_.logger().log(QuadrelLogger::Error, "Failed to write histogram, discarding data block");
        else
            context_.logger().log(QuadrelLogger::Error, "Failed to write histogram, discarding data blok");
        return 0;
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        putValue(values[i]);
        // The last value gets no suffix: the reader stops once it has all values and would leave
        // it unread.
        if (!zeroRuns || values[i] != 0 || i + 1 == count)
            continue;
        std::uint64_t run = 0;
        while (i + 1 + run < count && values[i + 1 + run] == 0)
            ++run;
        if (run == 0) {
            put(0, 1);
            continue;
        }
        // k one bits and a zero skip the next 2^(k − 1) zeros, the largest
        // power of two not above the run.
        unsigned k = 1;
        // For a run of 5, k ends at 3: the bits 1110 go out and 4 zeros are skipped. The loop's
        // own ++i then lands on the fifth zero, which is coded as a new zero.
        while ((run >> k) != 0)
            ++k;
        put(((1ull << k) - 1) << 1, k + 1);
        i += 1ull << (k - 1);
    }
    const std::uint64_t bytes = neededBytes();
    if (bytes > capacity)
        context_.logger().log(QuadrelLogger::Error, "Huff resulted in too many bytes, {} / {}",
                              static_cast<std::size_t>(bytes), static_cast<std::size_t>(capacity));
    return bytes;
}

std::uint64_t HuffmanCoder::encode(const std::int32_t* values, std::uint64_t count, std::uint8_t* out,
                                   std::uint64_t capacity) {
    return encodeBlock(values, count, out, capacity, false);
}

std::uint64_t HuffmanCoder::encodeWithZeroRuns(const std::int32_t* values, std::uint64_t count,
                                               std::uint8_t* out, std::uint64_t capacity) {
    return encodeBlock(values, count, out, capacity, true);
}

// --- Reading ---------------------------------------------------------------------

void HuffmanCoder::failBlock() { failedBlocks_.fetch_add(1, std::memory_order_relaxed); }

bool HuffmanCoder::readHistogram(const std::uint8_t* data, std::uint64_t dataBytes) {
    magnitudeCounts_.fill(0);
    reader_.reset(data, dataBytes);
    if (dataBytes == 0) {
        context_.logger().log(QuadrelLogger::Error, "Data block too short for its histogram: 0 bytes");
        return false;
    }
    const int n = static_cast<int>(reader_.readBits(4)) + 1;
    // n = 16 needs 4 + 64 = 68 bits, so at least 9 bytes.
    if (reader_.totalBits() < 4u + 4u * static_cast<unsigned>(n)) {
        context_.logger().log(QuadrelLogger::Error,
                              "Data block too short for its histogram: {} bytes for {} counts",
                              static_cast<std::size_t>(dataBytes), n);
        return false;
    }
    for (int k = 0; k < n; ++k)
        magnitudeCounts_[k] = reader_.readBits(4);
    return buildCodes(n);
}

bool HuffmanCoder::decodeSymbol(const std::uint8_t*, std::uint64_t totalBits, std::uint64_t& position,
                                std::int32_t& value) {
    const HuffmanNode* node = root_;
    if (node == nullptr || !node->isInternal()) {
        context_.logger().log(QuadrelLogger::Error, "Undecipherable code encountered");
        return false;
    }
    for (;;) {
        // The first bit is read without a check, so the caller must ensure that position is below
        // totalBits. A code ending exactly on the last bit is accepted, because the end is tested
        // only after an inner node.
        const unsigned bit = reader_.readBit();
        ++position;
        node = bit ? node->child1 : node->child0;
        if (node->isLeaf)
            break;
        if (position >= totalBits) {
            context_.logger().log(QuadrelLogger::Error, "Undecipherable code encountered");
            return false;
        }
    }
    if (node->symbol != escapeHigh_ && node->symbol != escapeLow_) {
        value = node->symbol;
        return true;
    }
    // The writer sends no magnitude when escapeBits_ is 0, so the value cannot be recovered and
    // comes back as 0.
    if (escapeBits_ == 0) {
        value = 0;
        return true;
    }
    if (position + escapeBits_ > totalBits) {
        context_.logger().log(QuadrelLogger::Error, "Escape of {} bits runs past the end of the data",
                              escapeBits_);
        return false;
    }
    const std::uint64_t m = reader_.readBits(escapeBits_);
    position += escapeBits_;
    value = static_cast<std::int32_t>(node->symbol == escapeLow_ ? -static_cast<std::int64_t>(m)
                                                                 : static_cast<std::int64_t>(m));
    return true;
}

std::uint64_t HuffmanCoder::decode(const std::uint8_t* data, std::uint64_t dataBytes,
                                   std::uint64_t expected, std::int32_t* out, std::uint64_t& bytesUsed) {
    return decodeBlock(data, dataBytes, expected, out, bytesUsed, false);
}

std::uint64_t HuffmanCoder::decodeWithZeroRuns(const std::uint8_t* data, std::uint64_t dataBytes,
                                               std::uint64_t expected, std::int32_t* out,
                                               std::uint64_t& bytesUsed) {
    return decodeBlock(data, dataBytes, expected, out, bytesUsed, true);
}

std::uint64_t HuffmanCoder::decodeBlock(const std::uint8_t* data, std::uint64_t dataBytes,
                                        std::uint64_t expected, std::int32_t* out,
                                        std::uint64_t& bytesUsed, bool zeroRuns) {
    bytesUsed = 0;
    if (!readHistogram(data, dataBytes)) {
        reportBitstreamError(context_);
        context_.logger().log(QuadrelLogger::Error, "Failed to read histogram, discarding data block");
        failBlock();
        return 0;
    }
    const std::uint64_t totalBits = dataBytes * 8;
    std::uint64_t position = reader_.position();
    std::uint64_t count = 0;
    // The loop compares count with expected only after storing a value, so an expected count of 0
    // would never match and values would be written to out.
    if (expected == 0) {
        bytesUsed = reader_.bytesUsed();
        return 0;
    }
    while (position < totalBits) {
        std::int32_t value = 0;
        if (!decodeSymbol(data, totalBits, position, value)) {
            // After a failed code the plain variant leaves bytesUsed at 0, while the zero-run
            // variant reports what was read; count covers the values stored so far in both.
            if (zeroRuns)
                bytesUsed = reader_.bytesUsed();
            failBlock();
            return count;
        }
        out[count++] = value;
        if (count == expected) {
            bytesUsed = reader_.bytesUsed();
            return count;
        }
        if (!zeroRuns || value != 0)
            continue;
        unsigned ones = 0;
        while (position < totalBits) {
            ++position;
            if (reader_.readBit() == 0)
                break;
            ++ones;
        }
        if (ones == 0)
            continue;
        // A suffix longer than the block could ever need is damage: it would
        // stand for more zeros than fit in a 64-bit count.
        const std::uint64_t zeros = ones <= 63 ? 1ull << (ones - 1) : ~0ull;
        // Three one bits stand for 4 zeros, but with 2 places left only 2 are stored: the check
        // after each zero keeps a damaged suffix from writing past expected values.
        for (std::uint64_t z = 0; z < zeros; ++z) {
            out[count++] = 0;
            if (count == expected) {
                bytesUsed = reader_.bytesUsed();
                return count;
            }
        }
    }
    // Reached when the data ends before expected values have been decoded; those already in out
    // are kept and counted.
    reportBitstreamError(context_);
    bytesUsed = reader_.bytesUsed();
    context_.logger().log(QuadrelLogger::Error, "Expected {} samples, but decoded {} [used {} bytes of {} available]",
                          static_cast<std::size_t>(expected), static_cast<std::size_t>(count),
                          static_cast<std::size_t>(bytesUsed), static_cast<std::size_t>(dataBytes));
    failBlock();
    return count;
}

} // namespace codec
