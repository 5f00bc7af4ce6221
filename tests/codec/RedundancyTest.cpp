// The erasure code and the redundancy groups: what the code guarantees
// (block 0 the XOR, copies for one data block, any k blocks rebuild the data)
// and whole groups rebuilt byte for byte after random losses.
#include "ReferencePacketDecoder.h"
#include "codec/CauchyReedSolomon.h"
#include "codec/QuadrelContext.h"
#include "codec/RedundancyGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <tuple>

namespace {

using codec::CauchyReedSolomon;
using codec::RedundancyGenerator;
using I = codec::UserSettings::IntegerSetting;
using Bytes = std::vector<std::uint8_t>;

// Takes the low byte of each draw. The tests seed their generators with constants, so a failing
// case comes back with the same data.
Bytes randomBytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

TEST(RedundancyTest, TheCodesFirstBlockIsTheXorAndOneDataBlockGivesCopies) {
    std::mt19937 rng(7);
    std::vector<Bytes> data = {randomBytes(rng, 64), randomBytes(rng, 64), randomBytes(rng, 64)};
    const std::uint8_t* ptrs[3] = {data[0].data(), data[1].data(), data[2].data()};
    Bytes recovery(64 * 3);
    // The m recovery blocks are written one after another into one buffer, block j starting at j ×
    // bytes.
    ASSERT_TRUE(CauchyReedSolomon::encode(3, 3, ptrs, recovery.data(), 64));
    for (std::size_t b = 0; b < 64; ++b)
        ASSERT_EQ(recovery[b], data[0][b] ^ data[1][b] ^ data[2][b]);
    // Four copies of 48 bytes take 192 bytes, exactly the buffer allocated for three blocks of 64.
    // With k = 1 only the first pointer stands for data.
    ASSERT_TRUE(CauchyReedSolomon::encode(1, 4, ptrs, recovery.data(), 48));
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(Bytes(recovery.begin() + j * 48, recovery.begin() + (j + 1) * 48),
                  Bytes(data[0].begin(), data[0].begin() + 48));
    // Refused shapes.
    for (const auto& [k, m, bytes] :
         {std::tuple{0, 1, 8}, std::tuple{1, 0, 8}, std::tuple{200, 57, 8}, std::tuple{2, 1, 12}})
        EXPECT_FALSE(CauchyReedSolomon::encode(k, m, ptrs, recovery.data(), bytes))
            << k << " " << m << " " << bytes;
}

/// GF(256) by its definition, apart from the code's tables: carry-less
/// products reduced by x^8 + x^4 + x^3 + x^2 + 1 (0x11D), and the inverse
/// found by search.
std::uint8_t fieldProduct(std::uint8_t a, std::uint8_t b) {
    // Two polynomials of degree 7 give a product of degree up to 14, so the sum needs more than
    // eight bits until it is reduced.
    unsigned p = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (b >> bit & 1)
            p ^= unsigned{a} << bit;
    // The reduction runs from the top bit down, because clearing one bit can set lower ones that
    // still need clearing. For 0x80 times 2, the product 0x100 becomes 0x100 ^ 0x11D = 0x1D.
    for (int bit = 14; bit >= 8; --bit)
        if (p >> bit & 1)
            p ^= 0x11Du << (bit - 8);
    return static_cast<std::uint8_t>(p);
}

std::uint8_t fieldInverse(std::uint8_t a) {
    for (int x = 1; x < 256; ++x)
        if (fieldProduct(a, static_cast<std::uint8_t>(x)) == 1)
            return static_cast<std::uint8_t>(x);
    // Reached only for 0, the one element without an inverse.
    return 0;
}

// The recovery bytes a receiver of another build must be able to use: the
// Cauchy matrix with rows 255 - j and columns i over the field above, scaled
// to ones in its first row and column, applied to the data. A field on any
// other polynomial gives other bytes from recovery block 1 on.
TEST(RedundancyTest, RecoveryBlocksAreTheScaledCauchyRowsOverTheField) {
    // The polynomial is primitive: x generates all 255 non-zero elements.
    std::uint8_t power = 1;
    // The powers of 2 must come back to 1 at n = 255 and no earlier. An earlier return would mean
    // that 2 generates only part of the non-zero elements.
    for (int n = 1; n <= 255; ++n) {
        power = fieldProduct(power, 2);
        ASSERT_EQ(power == 1, n == 255) << n;
    }
    constexpr int k = 5, m = 4;
    // The entry is 1 / (row ^ column) in the field. Rows here are 252 to 255 and columns 0 to 4,
    // so the two never coincide and the inverse exists.
    const auto cauchy = [](int j, int i) {
        return fieldInverse(static_cast<std::uint8_t>((255 - j) ^ i));
    };
    std::uint8_t table[m][k];
    for (int j = 0; j < m; ++j) {
        for (int i = 0; i < k; ++i) {
            // Dividing a column by its entry in row 0 makes the first row all ones, which is why
            // recovery block 0 is a plain XOR.
            const std::uint8_t column = fieldInverse(cauchy(0, i));
            // After the column scaling, row j starts with c(j,0) / c(0,0). Multiplying the row by
            // the inverse of that makes its first entry 1. For j = 0 the factor is already 1, so
            // the first row stays all ones.
            const std::uint8_t row =
                fieldInverse(fieldProduct(cauchy(j, 0), fieldInverse(cauchy(0, 0))));
            table[j][i] = fieldProduct(fieldProduct(cauchy(j, i), column), row);
            EXPECT_EQ(CauchyReedSolomon::coefficient(j, i), table[j][i]) << j << " " << i;
        }
    }
    for (int i = 0; i < k; ++i)
        ASSERT_EQ(table[0][i], 1);
    for (int j = 0; j < m; ++j)
        ASSERT_EQ(table[j][0], 1);

    std::mt19937 rng(23);
    std::vector<Bytes> data;
    std::vector<const std::uint8_t*> ptrs;
    for (int i = 0; i < k; ++i)
        data.push_back(randomBytes(rng, 24));
    data[1][0] = 0x80; // a product that needs the reduction
    for (const Bytes& d : data)
        ptrs.push_back(d.data());
    Bytes recovery(24 * m);
    ASSERT_TRUE(CauchyReedSolomon::encode(k, m, ptrs.data(), recovery.data(), 24));
    for (int j = 0; j < m; ++j) {
        for (std::size_t b = 0; b < 24; ++b) {
            // Addition in this field is XOR, so a recovery byte is the XOR of the data bytes at
            // the same offset, each multiplied by its coefficient.
            std::uint8_t want = 0;
            for (int i = 0; i < k; ++i)
                want ^= fieldProduct(table[j][i], data[static_cast<std::size_t>(i)][b]);
            ASSERT_EQ(recovery[static_cast<std::size_t>(j) * 24 + b], want)
                << "recovery block " << j << " byte " << b;
        }
    }
}

TEST(RedundancyTest, AnyKOfTheBlocksRebuildTheData) {
    std::mt19937 rng(11);
    // The shapes run from a single block with one copy up to 256 blocks in total, reached both as
    // 128 + 128 and as 255 + 1.
    for (const auto& [k, m] : {std::pair{1, 1}, std::pair{4, 2}, std::pair{10, 4}, std::pair{30, 8},
                               std::pair{128, 128}, std::pair{255, 1}}) {
        SCOPED_TRACE(testing::Message() << "k " << k << " m " << m);
        const std::size_t bytes = 16;
        std::vector<Bytes> data;
        std::vector<const std::uint8_t*> ptrs;
        for (int i = 0; i < k; ++i)
            data.push_back(randomBytes(rng, bytes));
        for (auto& d : data)
            ptrs.push_back(d.data());
        Bytes recovery(bytes * static_cast<std::size_t>(m));
        ASSERT_TRUE(CauchyReedSolomon::encode(k, m, ptrs.data(), recovery.data(), bytes));
        for (int trial = 0; trial < 5; ++trial) {
            // Lose m of the k + m blocks, chosen at random.
            std::vector<int> order(static_cast<std::size_t>(k + m));
            std::iota(order.begin(), order.end(), 0);
            std::shuffle(order.begin(), order.end(), rng);
            std::vector<CauchyReedSolomon::Block> kept;
            // The first m entries of the shuffled order count as lost, which leaves exactly k
            // blocks, in random order and with data and recovery mixed.
            for (int n = m; n < k + m; ++n) {
                const int index = order[static_cast<std::size_t>(n)];
                // Indices below k name data blocks, and index k + j names recovery block j. The
                // decoder gets this index with each block, so the order of the list carries no
                // meaning.
                std::uint8_t* b = index < k ? data[static_cast<std::size_t>(index)].data()
                                            : recovery.data() + (index - k) * bytes;
                kept.push_back({index, b});
            }
            std::vector<Bytes> rebuilt;
            ASSERT_TRUE(CauchyReedSolomon::decode(k, m, kept, rebuilt, bytes));
            ASSERT_EQ(rebuilt, data);
            // One block fewer leaves k - 1, which cannot determine k unknown blocks, so decode has
            // to refuse. For k = 1 the list is then empty.
            kept.pop_back();
            EXPECT_FALSE(CauchyReedSolomon::decode(k, m, kept, rebuilt, bytes))
                << "fewer than k blocks";
        }
    }
}

/// A generator on a context whose redundancy packets land in a list.
struct Group {
    // The settings are written in the constructor body, after the generator member has been built,
    // so the generator must pick them up later than its own construction.
    explicit Group(int k, int m) {
        context.userSettings().setInt(I::FecDataBlocks, k);
        context.userSettings().setInt(I::FecRedundancyBlocks, m);
    }
    // The order of these members matters: the generator is built from the context and its callback
    // fills `sent`, so both must exist before it and outlive it.
    codec::QuadrelContext context;
    std::vector<Bytes> sent;
    RedundancyGenerator generator{context, [this](const std::uint8_t* d, std::size_t n,
                                                  std::int64_t position, codec::TRP::Priority p) {
                                      EXPECT_EQ(position, -1);
                                      EXPECT_EQ(p, codec::TRP::Priority::Low);
                                      // Copies the packet, as the callback receives only a pointer
                                      // and a length.
                                      sent.emplace_back(d, d + n);
                                  }};
};

/// A data packet of `size` bytes: a version byte, a byte 1 with clear
/// padding bits, then random bytes.
Bytes dataPacket(std::mt19937& rng, std::size_t size) {
    Bytes p = randomBytes(rng, size);
    p[0] = 3;
    // Clears bits 2 and 3, the field in which pad() stores how many count bytes end the block.
    // `size` must be at least 2 for this write.
    p[1] &= 0xF3;
    return p;
}

TEST(RedundancyTest, LostDataPacketsAreRebuiltByteForByte) {
    std::mt19937 rng(3);
    for (int trial = 0; trial < 40; ++trial) {
        const int k = 1 + static_cast<int>(rng() % 12);
        const int m = 1 + static_cast<int>(rng() % 4);
        SCOPED_TRACE(testing::Message() << "k " << k << " m " << m);
        Group group(k, m);
        std::vector<Bytes> packets;
        for (int i = 0; i < k; ++i) {
            // Sizes from tiny to over 256 bytes of padding (two-byte counts).
            packets.push_back(dataPacket(rng, 9 + rng() % (trial % 2 ? 60 : 1500)));
            // Positions count up from 1000, and the header check below expects that of the first
            // packet in the group.
            group.generator.addPacket(packets.back().data(), packets.back().size(), 1000 + i, 2040);
        }
        // Nothing has to be flushed: the k-th packet completes the group, and its m redundancy
        // packets are out by the time addPacket returns.
        ASSERT_EQ(group.sent.size(), static_cast<std::size_t>(m));
        const auto header = refdecoder::readRedundancyHeader(group.sent[0].data());
        ASSERT_EQ(header.k, static_cast<std::uint32_t>(k));
        ASSERT_EQ(header.position, 1000u);
        // What follows the 11 header bytes is the recovery block. Its length is a multiple of 8,
        // and encode refuses a length such as 12.
        const std::size_t block = group.sent[0].size() - 11;
        ASSERT_EQ(block % 8, 0u);

        // The receiver's side: pad what arrived, lose up to m packets, rebuild.
        std::vector<Bytes> padded;
        // The recovery blocks were computed over padded packets, so a receiver must pad those that
        // arrived to the same block length before decoding.
        for (const Bytes& p : packets) {
            Bytes b(block);
            std::copy(p.begin(), p.end(), b.begin());
            RedundancyGenerator::pad(b.data(), p.size(), block);
            padded.push_back(b);
        }
        std::vector<int> order(static_cast<std::size_t>(k + m));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        // Between 1 and m blocks are lost, so decode sometimes gets more than the k blocks it
        // needs.
        const int lost = 1 + static_cast<int>(rng() % static_cast<unsigned>(m));
        std::vector<CauchyReedSolomon::Block> kept;
        for (int n = lost; n < k + m; ++n) {
            const int index = order[static_cast<std::size_t>(n)];
            kept.push_back(
                {index, index < k ? padded[static_cast<std::size_t>(index)].data()
                                  : group.sent[static_cast<std::size_t>(index - k)].data() + 11});
        }
        std::vector<Bytes> rebuilt;
        ASSERT_TRUE(CauchyReedSolomon::decode(k, m, kept, rebuilt, block));
        // All k packets are compared, those that arrived as well as those lost. Removing the
        // padding must also restore each packet's own length.
        for (int i = 0; i < k; ++i)
            ASSERT_EQ(refdecoder::unpad(rebuilt[static_cast<std::size_t>(i)]),
                      packets[static_cast<std::size_t>(i)])
                << "packet " << i;
    }
}

TEST(RedundancyTest, OneDataBlockIsFollowedByItsPaddedCopy) {
    std::mt19937 rng(5);
    Group group(1, 1);
    const Bytes packet = dataPacket(rng, 13);
    group.generator.addPacket(packet.data(), packet.size(), 77, 2040);
    ASSERT_EQ(group.sent.size(), 1u);
    // With k = 1 the recovery block is the padded packet itself. 13 bytes are filled up to 16, so
    // one count byte ends the block and holds 3, counting itself as part of the padding.
    Bytes block(group.sent[0].begin() + 11, group.sent[0].end());
    ASSERT_EQ(block.size(), 16u);
    EXPECT_EQ((block[1] >> 2) & 3, 1);
    EXPECT_EQ(block.back(), 3);
    EXPECT_EQ(refdecoder::unpad(block), packet);
}

TEST(RedundancyTest, NoGroupWithoutBothSettingsOrBeyond256Blocks) {
    std::mt19937 rng(9);
    const Bytes packet = dataPacket(rng, 100);
    // 200 + 57 makes 257 blocks, one past the limit.
    for (const auto& [k, m] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{200, 57}}) {
        Group group(k, m);
        // 300 packets would complete even a group of 200, so an empty list shows that no group was
        // made, not that one was still filling.
        for (int i = 0; i < 300; ++i)
            group.generator.addPacket(packet.data(), packet.size(), 0, 2040);
        EXPECT_TRUE(group.sent.empty()) << k << " " << m;
        // Packets must not pile up in the generator when no group can come of them.
        EXPECT_EQ(group.generator.stored(), 0u);
    }
}

TEST(RedundancyTest, TheTrailerCountsItsPadInOneOrTwoBytes) {
    struct Case {
        std::size_t length, block;
        int c;
        Bytes tail;
    };
    // The count covers the whole padding, and two-byte counts put the high byte first. From 100 to
    // 355 bytes is 255, one byte 0xFF; 356 gives 256 as 0x01 0x00; 9 to 4096 gives 4087 as 0x0F
    // 0xF7.
    for (const Case& t : {Case{16, 16, 0, {}}, Case{9, 16, 1, {7}}, Case{100, 355, 1, {0xFF}},
                          Case{100, 356, 2, {0x01, 0x00}}, Case{100, 357, 2, {0x01, 0x01}},
                          Case{9, 4096, 2, {0x0F, 0xF7}}}) {
        // The 0xEE filling makes any padding byte that pad() fails to write stand out, and 0x40 in
        // byte 1 has the count field clear.
        Bytes b(t.block, 0xEE);
        b[1] = 0x40;
        RedundancyGenerator::pad(b.data(), t.length, t.block);
        EXPECT_EQ((b[1] >> 2) & 3, t.c) << t.length << "/" << t.block;
        // Compares from the end backwards, because the count sits in the last bytes. With an empty
        // tail there is nothing to compare.
        EXPECT_TRUE(std::equal(t.tail.rbegin(), t.tail.rend(), b.rbegin())) << t.length;
        // With three or more bytes of padding, the first cannot belong to a count of one or two
        // bytes, so it must be a zero filler.
        if (t.block > t.length + 2) {
            EXPECT_EQ(b[t.length], 0);
        }
        EXPECT_EQ(refdecoder::unpad(b).size(), t.length);
    }
}

} // namespace
