/*
 * Turns a block of integers into a Huffman bitstream that carries its own histogram. Magnitudes
 * are tallied, gathered into bins and scaled; the scaled counts are written first, the code table
 * is built from them alone, and the values are then coded with that table. Tallies, counts, node
 * pool, heap, code table and bit writer are members reused by the next block, so the steps must
 * keep this order and a coder can work on one block at a time. A refused tree build or symbol
 * write makes encode return 0.
 */
#include "codec/SortedListHuffmanCoder.h"

#include "codec/CodecMessages.h"
#include "codec/QuadrelContext.h"

#include <algorithm>
#include <cstdlib>

namespace codec {

// Moves a hole up from the new last place and writes the entry once, where its parent may stand
// above it. Equal weights are settled by sequence, so the pop order does not depend on the heap's
// layout.
void NodeHeap::push(const WeightedNode& entry) {
    // Sift up: a parent must never come out after its child.
    std::size_t i = count_++;
    while (i > 0) {
        const std::size_t parent = (i - 1) / 2;
        if (!compareEntries(entries_[parent], entry))
            break;
        entries_[i] = entries_[parent];
        i = parent;
    }
    entries_[i] = entry;
}

// Needs at least one entry, since count_ is decremented unchecked. The last entry refills the gap
// at the root: the gap sinks along the child that comes out first until `last` may stand there.
WeightedNode NodeHeap::pop() {
    const WeightedNode top = entries_[0];
    const WeightedNode last = entries_[--count_];
    std::size_t i = 0;
    for (;;) {
        std::size_t child = 2 * i + 1;
        if (child >= count_)
            break;
        if (child + 1 < count_ && compareEntries(entries_[child], entries_[child + 1]))
            ++child;
        if (!compareEntries(last, entries_[child]))
            break;
        entries_[i] = entries_[child];
        i = child;
    }
    // Taking the only entry leaves nothing to put back.
    if (count_ > 0)
        entries_[i] = last;
    return top;
}

namespace {

/// Walks the bins in order: first magnitude and width of each.
struct BinWalker {
    explicit BinWalker(std::int32_t unitBins) : unit(unitBins) {}
    void next() {
        first += width;
        // With unit = 2 the widths run 1, 1, 1, 2, 3, 5, 8 and the bins start at 0, 1, 2, 3, 5, 8,
        // 13. previousWidth is still 1 at the first wider bin, which gives it 1 + 1 = 2.
        const std::uint32_t following = (k + 1 <= unit) ? 1u : width + previousWidth;
        previousWidth = width;
        width = following;
        ++k;
    }
    bool inRange() const { return first <= SortedListHuffmanCoder::kLargestDirect; }
    std::uint32_t last() const {
        return std::min<std::uint32_t>(first + width - 1, SortedListHuffmanCoder::kLargestDirect);
    }

    std::int32_t unit;
    int k = 0;
    std::uint32_t first = 0;
    std::uint32_t width = 1;
    std::uint32_t previousWidth = 1;
};

} // namespace

SortedListHuffmanCoder::SortedListHuffmanCoder(QuadrelContext& context) : context_(context) {}

// Negative codes count as 0 and the result is at least 2: c = 319 gives 4 − 2 = 2, c = 320 gives 5
// − 2 = 3.
std::int32_t SortedListHuffmanCoder::unitBinCount(std::int32_t c) {
    return std::max((std::max(c, 0) >> 6) - 2, 2);
}

std::uint32_t SortedListHuffmanCoder::binWidth(std::int32_t unitBins, int k) {
    BinWalker walker(unitBins);
    while (walker.k < k)
        walker.next();
    return walker.width;
}

// Steps through neighbouring pairs while the next number still fits: n = 7 passes 2 and 3 and
// stops at f = 5, k = 4, because 8 is too large.
void SortedListHuffmanCoder::largestFibonacci(std::uint64_t n, std::uint64_t& f, std::uint64_t& k) {
    std::uint64_t previous = 1;
    f = 1;
    k = 1;
    while (previous + f <= n) {
        const std::uint64_t next = previous + f;
        previous = f;
        f = next;
        ++k;
    }
}

std::uint64_t SortedListHuffmanCoder::fibonacci(std::uint64_t k) {
    std::uint64_t a = 1, b = 1;
    for (std::uint64_t i = 1; i < k; ++i) {
        const std::uint64_t next = a + b;
        a = b;
        b = next;
    }
    return b;
}

std::uint32_t SortedListHuffmanCoder::countMagnitudes(const std::int32_t* values, std::uint64_t count) {
    magnitudeTally_.fill(0);
    escapeCount_ = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Widened before the sign is dropped, so that negating the smallest 32-bit value cannot
        // overflow.
        const std::int64_t v = values[i];
        const std::uint64_t m = static_cast<std::uint64_t>(v < 0 ? -v : v);
        if (m <= kLargestDirect)
            ++magnitudeTally_[m];
        else
            ++escapeCount_;
    }
    return escapeCount_;
}

std::uint32_t SortedListHuffmanCoder::binMagnitudes(std::int32_t unitBins) {
    binCounts_.fill(0);
    std::uint32_t largest = 0;
    // last() cuts the final bin at 254, so each tallied magnitude is summed in exactly one bin.
    // For unitBins = 2, bin 12 starts at 233 with a nominal width of 144 but sums only 22
    // magnitudes.
    for (BinWalker bin(unitBins); bin.inRange() && bin.k < kBins; bin.next()) {
        std::uint32_t sum = 0;
        for (std::uint32_t m = bin.first; m <= bin.last(); ++m)
            sum += magnitudeTally_[m];
        binCounts_[bin.k] = sum;
        largest = std::max(largest, sum);
    }
    return largest;
}

// Drops trailing empty bins. An all-empty histogram still reports one bin, because the number goes
// out as bins − 1.
int SortedListHuffmanCoder::binCount() const {
    for (int k = kBins - 1; k >= 0; --k)
        if (binCounts_[k] != 0)
            return k + 1;
    return 1;
}

std::uint32_t SortedListHuffmanCoder::scaleFactor(std::uint32_t largest, unsigned b) {
    // An empty block has nothing to scale; every count stays 0.
    if (largest == 0)
        return 0;
    // Leaves room for the 1 that scaleCount adds. With b = 3 and largest = 100 the factor is 7167
    // / 100 = 71: a count of 100 becomes 7100 / 1024 + 1 = 7, the most 3 bits hold, and a count of
    // 1 becomes 0 + 1 = 1, still distinct from an empty bin.
    return (((1u << b) - 1u) * 1024u - 1u) / largest;
}

bool SortedListHuffmanCoder::buildHistogram(const std::int32_t* values, std::uint64_t count,
                                            std::uint8_t* out, std::int32_t c, bool runFlag,
                                            unsigned b) {
    const std::int32_t unitBins = unitBinCount(c);
    countMagnitudes(values, count);
    const std::uint32_t largestBin = binMagnitudes(unitBins);
    const int bins = binCount();
    // Bins and escapes share one factor, so the larger of the two has to set it. The counts are
    // scaled in place because the tree must be built from the very numbers that are written.
    const std::uint32_t factor = scaleFactor(std::max(largestBin, escapeCount_), b);
    for (int k = 0; k < bins; ++k)
        binCounts_[k] = scaleCount(binCounts_[k], factor);
    escapeCount_ = scaleCount(escapeCount_, factor);
    writeHistogram(bins, out, b);
    return buildCodes(bins, c, runFlag) != nullptr;
}

// Resetting the writer here starts the block's output, so this must run before any symbol is
// written. With 13 bins and b = 3 the histogram takes 8 + 39 + 3 = 50 bits.
void SortedListHuffmanCoder::writeHistogram(int bins, std::uint8_t* out, unsigned b) {
    writer_.reset(out);
    writer_.writeBits(static_cast<std::uint64_t>(bins - 1), 8);
    for (int k = 0; k < bins; ++k)
        writer_.writeBits(binCounts_[k], b);
    writer_.writeBits(escapeCount_, b);
}

bool SortedListHuffmanCoder::enterLeaf(std::int32_t symbol, std::uint32_t weight,
                                       std::uint32_t& sequence) {
    if (queue_.size() >= NodeHeap::kCapacity - 1)
        return false;
    HuffmanNode* leaf = nodes_.makeLeaf(symbol);
    if (leaf == nullptr)
        return false;
    queue_.push(WeightedNode{weight, leaf, sequence++});
    return true;
}

// The order of entry is part of the format: it sets the sequence numbers, which settle equal
// weights and so shape the tree. Escapes come first, then the run symbol, then the magnitudes
// upwards, each positive value before its negative.
HuffmanNode* SortedListHuffmanCoder::buildCodes(int bins, std::int32_t c, bool runFlag) {
    queue_.clear();
    nodes_.reset();
    std::uint32_t sequence = 0;
    bool ok = true;
    if (escapeCount_ != 0) {
        const std::uint32_t weight = std::max<std::uint32_t>(binWeight(escapeCount_), 1);
        ok = enterLeaf(kEscapeHigh, weight, sequence) && enterLeaf(kEscapeLow, weight, sequence);
    }
    if (ok && runFlag)
        ok = enterLeaf(kRunSymbol, 1, sequence);

    // Each value's weight is interpolated inside its bin between the bin's
    // own level and the levels of its neighbours, so a receiver that knows
    // only the bin counts derives the same weights.
    std::int32_t dPrevious = 0;
    BinWalker bin(unitBinCount(c));
    for (; ok && bin.k < bins && bin.first <= kLargestDirect; bin.next()) {
        const std::uint32_t n = binCounts_[bin.k];
        // Scaling keeps nonzero counts nonzero, so no value of the block lies in an empty bin and
        // its values need no leaf. The next bin then sees a level of 0 on its left.
        if (n == 0) {
            dPrevious = 0;
            continue;
        }
        const auto w = static_cast<std::int32_t>(bin.width);
        const auto W = static_cast<std::int32_t>(binWeight(n));
        const std::int32_t d = W / w;
        std::int32_t dNext = 0;
        // Keeps the look at the following bin inside binCounts_; later bins use 0 as their right
        // neighbour.
        if (bin.k <= 252) {
            BinWalker following = bin;
            following.next();
            dNext = static_cast<std::int32_t>(binWeight(binCounts_[following.k])) /
                    static_cast<std::int32_t>(following.width);
        }
        // Example: width 2, n = 3, dPrevious = 3584, dNext = 512. W = 2560 and d = 1280, so h =
        // 768 / 2 = 384, left = 1664 and right = 896. Both slopes are 384, and the two values
        // weigh 1664 and 1280 − 384 = 896, together W again.
        const std::int32_t h = std::min(std::abs(dPrevious - d), std::abs(d - dNext)) / 2;
        const std::int32_t left = dPrevious <= d ? std::max(d - h, dPrevious) : std::min(d + h, dPrevious);
        const std::int32_t right = d <= dNext ? std::min(d + h, dNext) : std::max(d - h, dNext);
        const std::int32_t hw = w / 2;
        const std::int32_t sL = (left - d) / std::max(hw, 1);
        const std::int32_t sR = (d - right) / std::max(w - hw, 1);
        for (std::int32_t p = 0; ok && p < w; ++p) {
            const std::int32_t m = static_cast<std::int32_t>(bin.first) + p;
            if (m > kLargestDirect)
                break;
            std::int32_t weight;
            if (w == 1)
                weight = W;
            else if (p < hw)
                weight = left - std::min(left, p * sL);
            else
                weight = d - std::min(d, p * sR);
            if (weight <= 1)
                weight = 1;
            // Other magnitudes enter two leaves of full weight, one per sign; 0 has a single leaf
            // and so enters with double weight.
            if (m == 0)
                ok = enterLeaf(0, static_cast<std::uint32_t>(2 * weight), sequence);
            else
                ok = enterLeaf(m, static_cast<std::uint32_t>(weight), sequence) &&
                     enterLeaf(-m, static_cast<std::uint32_t>(weight), sequence);
        }
        dPrevious = d;
    }

    HuffmanNode* root = nullptr;
    if (ok)
        root = mergeToRoot(
            nodes_, [&] { return queue_.size(); }, [&] { return queue_.pop(); },
            [&](WeightedNode merged) {
                // Merged nodes continue the leaves' numbering, so at equal weight a leaf is popped
                // before a merged node and an older merge before a newer one.
                merged.sequence = sequence++;
                queue_.push(merged);
            });
    if (root == nullptr) {
        context_.logger().log(QuadrelLogger::Error, "SortedList exceeded capacity");
        return nullptr;
    }
    // Symbols without a leaf in this tree must not keep a code from the previous block.
    for (HuffmanCode& code : codeTable_)
        code.clear();
    assignCodes(root, HuffmanCode{}, true,
                [this](const HuffmanNode& leaf) { codeTable_[leaf.symbol + 255] = leaf.code; });
    return root;
}

void SortedListHuffmanCoder::reportRefusedWrite() {
    context_.logger().log(QuadrelLogger::Error, "Failed to encode symbol");
    reportBitstreamError(context_);
}

// Checks room for the whole symbol before writing its first bit; an escape is checked together
// with its raw magnitude. The sign travels in the choice of escape symbol, and the magnitude must
// fit in escapeBits_.
bool SortedListHuffmanCoder::encodeSymbol(std::int32_t v, std::uint64_t capacity) {
    const std::int64_t wide = v;
    const std::uint64_t magnitude = static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
    if (magnitude < 255) {
        const HuffmanCode& direct = code(v);
        if (direct.length() != 0) {
            if (!fits(direct.length(), capacity))
                return false;
            writer_.writeBits(direct.bits(), static_cast<unsigned>(direct.length()));
            return true;
        }
    }
    const HuffmanCode& escape = code(v >= 1 ? kEscapeHigh : kEscapeLow);
    if (!fits(escape.length() + escapeBits_, capacity))
        return false;
    writer_.writeBits(escape.bits(), static_cast<unsigned>(escape.length()));
    writer_.writeBits(magnitude, static_cast<unsigned>(escapeBits_));
    return true;
}

bool SortedListHuffmanCoder::writeRunSymbol(std::uint64_t capacity) {
    const HuffmanCode& run = code(kRunSymbol);
    if (!fits(run.length(), capacity))
        return false;
    writer_.writeBits(run.bits(), static_cast<unsigned>(run.length()));
    return true;
}

std::uint64_t SortedListHuffmanCoder::encode(const std::int32_t* values, std::uint64_t count,
                                             std::uint8_t* out, std::uint64_t capacity,
                                             std::int32_t c, std::int32_t mode) {
    const unsigned b = mode > 2 ? 4 : 3;
    if (!buildHistogram(values, count, out, c, true, b))
        return 0;
    const std::uint64_t zeroLength = code(0).length();
    const std::uint64_t runLength = code(kRunSymbol).length();
    std::uint64_t i = 0;
    while (i < count) {
        bool written = true;
        if (values[i] == 0) {
            std::uint64_t run = 1;
            while (i + run < count && values[i + run] == 0)
                ++run;
            if (run >= 5) {
                std::uint64_t f = 0, k = 0;
                largestFibonacci(run, f, k);
                // With runLength = 10 and zeroLength = 1, eight zeros (k = 5) cost 12 bits as a
                // run against 8 singly and are written singly; thirteen (k = 6) cost 13 either
                // way, and a tie takes the run symbol.
                const std::uint64_t runCost = runLength + (k - 4) + 1;
                const std::uint64_t zeroCost = zeroLength * f;
                if (zeroLength != 0 && runCost > zeroCost) {
                    for (std::uint64_t z = 0; written && z < f; ++z)
                        written = encodeSymbol(0, capacity);
                } else {
                    written = writeRunSymbol(capacity) && fits(k - 4 + 1, capacity);
                    if (written) {
                        // k − 4 one bits and a closing zero: F(k) zeros.
                        writer_.writeBits(((std::uint64_t{1} << (k - 4)) - 1) << 1, static_cast<unsigned>(k - 4 + 1));
                    }
                }
                // Only f zeros are consumed; the next pass measures the rest afresh. A run of 7
                // goes out as 5, then two single zeros.
                i += f;
            } else {
                written = encodeSymbol(0, capacity);
                ++i;
            }
        } else {
            written = encodeSymbol(values[i], capacity);
            ++i;
        }
        if (!written) {
            reportRefusedWrite();
            return 0;
        }
    }
    const std::uint64_t bytes = writer_.bytesUsed();
    if (bytes > capacity)
        context_.logger().log(QuadrelLogger::Error, "Huff resulted in too many bytes, {} / {}",
                              static_cast<std::size_t>(bytes), static_cast<std::size_t>(capacity));
    return bytes;
}

} // namespace codec
