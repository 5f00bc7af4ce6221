// The shared bit writer and reader, the sorted work list and the tree rules.
#include "codec/BitStream.h"
#include "codec/HuffmanTree.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace codec;

TEST(BitStreamTest, WriterEdges) {
    std::uint8_t buffer[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    BitWriter writer;
    writer.reset(buffer);
    writer.writeBits(0xFF, 8);
    // The writer stays on a full byte, at byte 0, bit 8, and moves on only when the next bit is
    // written.
    EXPECT_EQ(writer.byteIndex(), 0u);
    EXPECT_EQ(writer.bitIndex(), 8u);
    EXPECT_EQ(writer.bytesUsed(), 1u);
    EXPECT_EQ(buffer[1], 0xAA); // not touched until a further bit comes
    writer.writeBits(1, 1);
    EXPECT_EQ(writer.byteIndex(), 1u);
    EXPECT_EQ(writer.bitIndex(), 1u);
    // Bits enter from the top and the old 0xAA is cleared on entry, so a single 1 leaves 0x80.
    EXPECT_EQ(buffer[1], 0x80);
    EXPECT_EQ(buffer[2], 0xAA);

    // Zero bits clear the current byte only when it is fresh.
    std::uint8_t fresh[2] = {0x55, 0x55};
    // The byte is dirtied again after the reset, so the zero checked below can only come from the
    // zero-length write.
    writer.reset(fresh);
    fresh[0] = 0x55;
    writer.writeBits(0, 0);
    EXPECT_EQ(fresh[0], 0x00);
    EXPECT_EQ(writer.bytesUsed(), 0u);
    // 101 fills the top three bits, giving 1010 0000 or 0xA0; the zero-length write that follows
    // must not clear a byte already begun.
    writer.writeBits(0b101, 3);
    writer.writeBits(0, 0);
    EXPECT_EQ(fresh[0], 0xA0);
    EXPECT_EQ(writer.bytesUsed(), 1u);
}

TEST(BitStreamTest, WideValuesCrossBytesAndReadBackMostSignificantFirst) {
    std::mt19937_64 random(7);
    std::vector<std::pair<std::uint64_t, unsigned>> writes;
    // 150 writes of at most 64 bits need at most 9600 bits, exactly these 1200 bytes. The 0xEE
    // fill exposes any byte the writer fails to clear.
    std::vector<std::uint8_t> buffer(1200, 0xEE);
    BitWriter writer;
    writer.reset(buffer.data());
    std::uint64_t bits = 0;
    for (int i = 0; i < 150; ++i) {
        const unsigned n = static_cast<unsigned>(random() % 65);
        const std::uint64_t value = random();
        // The expected value is masked to its low n bits. A width of 64 is handled apart because
        // shifting a 64-bit one by 64 is undefined.
        writes.emplace_back(n == 64 ? value : value & ((std::uint64_t{1} << n) - 1), n);
        writer.writeBits(value, n); // bits above n are ignored
        bits += n;
    }
    EXPECT_EQ(writer.position(), bits);
    EXPECT_EQ(writer.bytesUsed(), (bits + 7) / 8);
    BitReader reader(buffer.data(), writer.bytesUsed());
    for (const auto& [value, n] : writes)
        ASSERT_EQ(reader.readBits(n), value) << n;
    EXPECT_EQ(reader.position(), bits);
    // The rest of the last byte is zero; past the end the reader gives zeros.
    EXPECT_EQ(reader.readBits(static_cast<unsigned>(writer.bytesUsed() * 8 - bits)), 0u);
    // Reading exactly to the end does not count as exhausted; only the further bit read next sets
    // the flag.
    EXPECT_FALSE(reader.exhausted());
    EXPECT_EQ(reader.readBit(), 0u);
    EXPECT_TRUE(reader.exhausted());
}

std::vector<std::uint32_t> weights(const SortedList<512>& list) {
    std::vector<std::uint32_t> out;
    for (std::uint64_t i = 0; i < list.size(); ++i)
        out.push_back(list.at(i).weight);
    return out;
}

TEST(BitStreamTest, SortedListInsertsBehindEqualWeightsAndRefusesWhenFull) {
    SortedList<512> list;
    HuffmanNode marker;
    for (std::uint32_t w : {1u, 5u, 5u, 7u})
        ASSERT_TRUE(list.insertSorted({w, nullptr, 0}));
    // The marked entry goes behind both earlier fives, to index 3, so entries of equal weight keep
    // their order of arrival.
    ASSERT_TRUE(list.insertSorted({5, &marker, 0}));
    EXPECT_EQ(weights(list), (std::vector<std::uint32_t>{1, 5, 5, 5, 7}));
    EXPECT_EQ(list.at(3).node, &marker);
    EXPECT_EQ(list.popFront().weight, 1u);

    // Wrap the ring, then fill it.
    list.clear();
    // Pushing and popping 300 entries moves the front along, so the 512 entries added next must
    // run over the ring's end.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(list.pushBack({static_cast<std::uint32_t>(i), nullptr, 0}));
    for (int i = 0; i < 300; ++i)
        list.popFront();
    // Weights fall from 1000 to 490, so each insertion belongs at the very front, ahead of
    // everything stored.
    for (std::uint32_t i = 0; i < 511; ++i)
        ASSERT_TRUE(list.insertSorted({1000 - i, nullptr, 0}));
    ASSERT_TRUE(list.pushBack({5000, nullptr, 0}));
    EXPECT_EQ(list.size(), 512u);
    EXPECT_EQ(list.at(0).weight, 490u);
    // A refused call returns false and changes nothing: the size and both end entries are checked
    // afterwards.
    EXPECT_FALSE(list.pushBack({1, nullptr, 0}));
    EXPECT_FALSE(list.insertSorted({1, nullptr, 0}));
    EXPECT_EQ(list.size(), 512u);
    EXPECT_EQ(list.at(0).weight, 490u);
    EXPECT_EQ(list.at(511).weight, 5000u);
}

// Spells a code from its highest used bit down, so bits 0b10 with length 2 give "10" and a length
// of zero gives an empty string.
std::string text(const HuffmanCode& code) {
    std::string s;
    for (std::uint64_t i = code.length(); i > 0; --i)
        s += ((code.bits() >> (i - 1)) & 1u) ? '1' : '0';
    return s;
}

TEST(BitStreamTest, ThreeLeafTreeAndLoneLeaf) {
    HuffmanNodePool<8> pool;
    SortedList<512> list;
    const char names[] = {'A', 'B', 'C'};
    // The weights already ascend, since the leaves are appended with pushBack and not sorted in.
    const std::uint32_t w[] = {1, 1, 2};
    for (int i = 0; i < 3; ++i)
        list.pushBack({w[i], pool.makeLeaf(names[i]), 0});
    // A and B merge into a node of weight 2, which is inserted behind C. C is then popped first
    // and gets 0, while the merged pair gets 1, making A 10 and B 11.
    HuffmanNode* root = mergeToRoot(
        pool, [&] { return list.size(); }, [&] { return list.popFront(); },
        [&](const WeightedNode& e) { list.insertSorted(e); });
    ASSERT_NE(root, nullptr);
    std::map<char, std::string> codes;
    assignCodes(root, HuffmanCode{}, false, [&](const HuffmanNode& leaf) {
        EXPECT_TRUE(leaf.isLeaf);
        codes[static_cast<char>(leaf.symbol)] = text(leaf.code);
    });
    EXPECT_EQ(codes, (std::map<char, std::string>{{'A', "10"}, {'B', "11"}, {'C', "0"}}));

    // A lone leaf has no branch above it to supply a bit, so the flag decides between the code "0"
    // and an empty one.
    for (bool zero : {false, true}) {
        pool.reset();
        HuffmanNode* lone = pool.makeLeaf(9);
        // The starting text shows that the callback ran even when the expected code is empty.
        std::string code = "unset";
        assignCodes(lone, HuffmanCode{}, zero, [&](const HuffmanNode& leaf) { code = text(leaf.code); });
        EXPECT_EQ(code, zero ? "0" : "");
    }
}

} // namespace
