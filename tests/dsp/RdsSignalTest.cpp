// The RDS block format (checkwords and offset words) and the fixed 0A groups.
#include "dsp/RdsSignal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// x^(i + 10) mod g(x) by plain polynomial division, independently of the
// contribution table.
TEST(RdsSignal, CheckwordContributionsAreThePowersOfXModuloTheGenerator) {
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rds::syndrome(1u << (i + 10)), rds::kCheckContributions[i]);
        EXPECT_EQ(rds::checkword(static_cast<std::uint16_t>(1u << i)), rds::kCheckContributions[i]);
    }
    EXPECT_EQ(rds::checkword(0), 0);
}

// Every block divides by g(x) to its offset word; one flipped bit anywhere
// in the 26 is seen.
TEST(RdsSignal, ABlockCarriesItsOffsetAndShowsASingleBitError) {
    struct Case {
        std::uint16_t info;
        std::uint16_t offset;
    };
    const Case cases[] = {{0x0000, rds::kOffsetA},      {0xC0DE, rds::kOffsetA},
                          {0x0408, rds::kOffsetB},      {0xE0CD, rds::kOffsetC},
                          {0xC0DE, rds::kOffsetCPrime}, {0x4C55, rds::kOffsetD},
                          {0xFFFF, rds::kOffsetD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.info << " " << c.offset);
        const std::uint32_t b = rds::block(c.info, c.offset);
        EXPECT_EQ(b >> 10, c.info);
        EXPECT_EQ(rds::syndrome(b), c.offset);
        for (int bit = 0; bit < 26; ++bit)
            EXPECT_NE(rds::syndrome(b ^ (1u << bit)), c.offset) << bit;
    }
    // The five offset words of the standard.
    EXPECT_EQ(rds::kOffsetA, 0x0FC);
    EXPECT_EQ(rds::kOffsetB, 0x198);
    EXPECT_EQ(rds::kOffsetC, 0x168);
    EXPECT_EQ(rds::kOffsetCPrime, 0x350);
    EXPECT_EQ(rds::kOffsetD, 0x1B4);
}

/// Reads one group of 104 bits back into its four blocks, first bit the
/// most significant of block A.
void readGroup(RdsBitSource& source, std::uint32_t blocks[4]) {
    for (int b = 0; b < 4; ++b) {
        blocks[b] = 0;
        for (int k = 0; k < rds::kBlockBits; ++k)
            blocks[b] = (blocks[b] << 1) | static_cast<std::uint32_t>(source.nextBit());
    }
}

TEST(RdsSignal, FixedGroupsSendThePiAndTheNameInFourSegments) {
    RdsFixedGroups groups;
    groups.setStation(0x1234, "RADIO", 10, true);
    groups.stereo = true;
    std::string name;
    for (int segment = 0; segment < 8; ++segment) {
        SCOPED_TRACE(segment);
        std::uint32_t blocks[4];
        readGroup(groups, blocks);
        EXPECT_EQ(rds::syndrome(blocks[0]), rds::kOffsetA);
        EXPECT_EQ(rds::syndrome(blocks[1]), rds::kOffsetB);
        EXPECT_EQ(rds::syndrome(blocks[2]), rds::kOffsetC);
        EXPECT_EQ(rds::syndrome(blocks[3]), rds::kOffsetD);
        EXPECT_EQ(blocks[0] >> 10, 0x1234u);
        const std::uint32_t b = blocks[1] >> 10;
        EXPECT_EQ(b >> 11, 0u);                              // group 0A
        EXPECT_EQ((b >> 10) & 1, 1u);                        // TP
        EXPECT_EQ((b >> 5) & 31, 10u);                       // PTY
        EXPECT_EQ(b & 3, unsigned(segment % 4));             // segment address
        EXPECT_EQ((b >> 2) & 1, segment % 4 == 3 ? 1u : 0u); // DI d0: stereo
        EXPECT_EQ(blocks[2] >> 10, 0xE0CDu);                 // no alternative frequencies
        if (segment < 4) {
            name += static_cast<char>(blocks[3] >> 18);
            name += static_cast<char>((blocks[3] >> 10) & 0xFF);
        }
    }
    EXPECT_EQ(name, "RADIO   ");
    EXPECT_EQ(groups.groupsSent.load(), 8u);
}

} // namespace
