#pragma once
// The pieces of a Huffman code tree that the codec's entropy coders share:
// the code word, the tree node with its fixed pool, the weighted work list
// and the two tree rules (merging the two lightest entries until one is left,
// and the depth-first code assignment). A receiver rebuilds the sender's tree
// from the histogram alone, so every order and tie-break here is part of the
// stream format.

#include <array>
#include <cstddef>
#include <cstdint>

namespace codec {

/// A code word, right-aligned: the branch taken at the root is the most
/// significant of the `length` low bits. Length 0: no code.
class HuffmanCode {
public:
    void clear() {
        bits_ = 0;
        length_ = 0;
    }
    void appendZero() {
        bits_ <<= 1;
        ++length_;
    }
    void appendOne() {
        bits_ = (bits_ << 1) | 1u;
        ++length_;
    }
    std::uint64_t bits() const { return bits_; }
    std::uint64_t length() const { return length_; }

private:
    std::uint64_t bits_ = 0;
    std::uint64_t length_ = 0;
};

/// One node of a code tree. Internal nodes have both children, leaves none.
struct HuffmanNode {
    HuffmanNode* child0 = nullptr;
    HuffmanNode* child1 = nullptr;
    std::int32_t symbol = 0;
    HuffmanCode code;
    bool isLeaf = false; ///< set when the code assignment reaches the node

    bool isInternal() const { return child0 != nullptr; }
};

/// An entry of a coder's work list.
struct WeightedNode {
    std::uint32_t weight = 0;
    HuffmanNode* node = nullptr;
    std::uint32_t sequence = 0; ///< insertion number; the tie-break of the heap queue
};

/// Nodes of one tree, handed out from a fixed array; reset before every build.
template <std::size_t N>
class HuffmanNodePool {
public:
    void reset() { used_ = 0; }
    std::size_t used() const { return used_; }
    /// A leaf with a cleared code, or null when the pool is used up.
    HuffmanNode* makeLeaf(std::int32_t symbol) {
        if (used_ >= N)
            return nullptr;
        HuffmanNode& node = nodes_[used_++];
        node = HuffmanNode{};
        node.symbol = symbol;
        return &node;
    }
    /// An internal node over two children, or null when the pool is used up.
    HuffmanNode* makeInternal(HuffmanNode* child0, HuffmanNode* child1) {
        if (used_ >= N)
            return nullptr;
        HuffmanNode& node = nodes_[used_++];
        node = HuffmanNode{};
        node.child0 = child0;
        node.child1 = child1;
        return &node;
    }

private:
    std::array<HuffmanNode, N> nodes_{};
    std::size_t used_ = 0;
};

/// A fixed ring of N entries kept in weight order by insertSorted.
template <std::size_t N>
class SortedList {
public:
    void clear() {
        count_ = 0;
        head_ = 0;
    }
    std::uint64_t size() const { return count_; }

    /// Stores the entry behind the last one; false (nothing stored) when full.
    bool pushBack(const WeightedNode& entry) {
        if (count_ >= N)
            return false;
        entries_[(head_ + count_) % N] = entry;
        ++count_;
        return true;
    }

    /// Inserts the entry in front of the first entry of greater weight, so it
    /// lands behind every entry of equal or lower weight. False when full.
    bool insertSorted(const WeightedNode& entry) {
        if (count_ >= N)
            return false;
        std::uint64_t at = 0;
        while (at < count_ && entries_[(head_ + at) % N].weight <= entry.weight)
            ++at;
        for (std::uint64_t k = count_; k > at; --k)
            entries_[(head_ + k) % N] = entries_[(head_ + k - 1) % N];
        entries_[(head_ + at) % N] = entry;
        ++count_;
        return true;
    }

    /// Removes and returns the first entry; the list must not be empty.
    WeightedNode popFront() {
        const WeightedNode entry = entries_[head_];
        head_ = (head_ + 1) % N;
        --count_;
        return entry;
    }

    const WeightedNode& at(std::uint64_t index) const { return entries_[(head_ + index) % N]; }

private:
    std::array<WeightedNode, N> entries_{};
    std::uint64_t count_ = 0;
    std::uint64_t head_ = 0;
};

/// Merges the two lightest entries of `queue` until one remains and returns
/// its node (null for an empty queue or an exhausted pool). `popLightest()`
/// hands out the entry of least weight, the earliest-entered among equals;
/// `insertMerged(entry)` puts the merged node behind every entry of equal or
/// lower weight. The lighter node becomes child0 (bit 0).
template <class Pool, class PopLightest, class InsertMerged, class Size>
HuffmanNode* mergeToRoot(Pool& pool, Size size, PopLightest popLightest, InsertMerged insertMerged) {
    if (size() == 0)
        return nullptr;
    while (size() >= 2) {
        const WeightedNode a = popLightest();
        const WeightedNode b = popLightest();
        HuffmanNode* node = pool.makeInternal(a.node, b.node);
        if (node == nullptr)
            return nullptr;
        WeightedNode merged;
        merged.weight = a.weight + b.weight; // unsigned 32-bit sum
        if (merged.weight < 1)
            merged.weight = 1;
        merged.node = node;
        insertMerged(merged);
    }
    return popLightest().node;
}

/// Walks the tree depth first from `node` with `code`: bit 0 into child0,
/// bit 1 into child1. Each leaf gets its code and isLeaf, and `store(leaf)`
/// is called. With `loneLeafGetsZero`, a root that is itself a leaf gets the
/// one-bit code 0 instead of the empty code.
template <class Store>
void assignCodes(HuffmanNode* node, HuffmanCode code, bool loneLeafGetsZero, Store&& store) {
    if (node->isInternal()) {
        HuffmanCode zero = code;
        zero.appendZero();
        assignCodes(node->child0, zero, false, store);
        HuffmanCode one = code;
        one.appendOne();
        assignCodes(node->child1, one, false, store);
        return;
    }
    if (loneLeafGetsZero && code.length() == 0)
        code.appendZero();
    node->code = code;
    node->isLeaf = true;
    store(*node);
}

} // namespace codec
