// The older format's entropy coder and its reading side: worked blocks with
// their exact bytes and codes, the direct range and histogram rules, round
// trips of random blocks, the capacity rule and damaged blocks.
#include "HuffmanCodeText.h"
#include "LogCapture.h"
#include "RingTexts.h"
#include "codec/HuffmanCoder.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace codec;
using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<std::int32_t>;
using testsupport::text;

// One coder does both the encoding and the decoding and keeps state between calls: its settings,
// the counts and codes of the last block, and a running total of failed blocks. Call configure
// before coding anything. GoogleTest builds a new fixture for each test, so that total starts
// afresh every time.
struct HuffmanCoderTest : ::testing::Test {
    QuadrelContext context;
    std::unique_ptr<HuffmanCoder> coder = std::make_unique<HuffmanCoder>(context);

    void configure(std::uint32_t rate, std::uint32_t escapeBits) {
        coder->setDirectRange(rate);
        coder->setEscapeBits(escapeBits);
    }
    /// The coded block; `needed` gets what encode returned.
    Bytes encode(const Values& values, bool zeroRuns, std::uint64_t capacity = 32766) {
        Bytes out(capacity + 16, 0xEE);
        const std::uint64_t n = zeroRuns ? coder->encodeWithZeroRuns(values.data(), values.size(), out.data(), capacity)
                                         : coder->encode(values.data(), values.size(), out.data(), capacity);
        needed = n;
        // The return value is the size the whole block needs, which can be more than was stored,
        // so the result is cut to the smaller of the two. A refused block returns 0 and comes out
        // empty.
        out.resize(std::min(n, capacity));
        return out;
    }
    /// Decodes from a buffer of exactly the block's size, so a read past it is caught.
    Values decode(const Bytes& block, std::uint64_t expected, bool zeroRuns) {
        auto data = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(block.size(), 1));
        std::copy(block.begin(), block.end(), data.get());
        // The extra last element is a guard. Escapes in these tests have at most 12 bits, so
        // decoded magnitudes stay at or below 4095 and cannot be mistaken for 0x7777.
        Values out(expected + 1, 0x7777);
        const std::uint64_t n = zeroRuns ? coder->decodeWithZeroRuns(data.get(), block.size(), expected, out.data(), bytesUsed)
                                         : coder->decode(data.get(), block.size(), expected, out.data(), bytesUsed);
        EXPECT_EQ(out[expected], 0x7777) << "nothing stored past the expected values";
        // After a failure n counts the values decoded before it, so a test can still compare that
        // prefix.
        out.resize(n);
        return out;
    }
    std::uint64_t needed = 0;
    std::uint64_t bytesUsed = 0;
};

TEST_F(HuffmanCoderTest, WorkedBlocks) {
    struct Case {
        std::uint32_t rate, escapeBits;
        Values values;
        bool zeroRuns;
        Bytes block;
        // With a direct range of 1, the keys 2 and -2 name the two escape codes, one per sign, and
        // not the values themselves.
        std::vector<std::pair<std::int32_t, std::string>> codes;
    };
    // In the first block, 0x04 is a nibble 0 (one count follows) and the count 4 for magnitude 0;
    // 0xF0 is four codes "1" and four fill bits. In the second, 0xE8 splits into 1, 110, 1 and
    // three fill bits: a zero, two more skipped, a last zero. In the third, 0x14 is the escape 00,
    // then 0101 for 5, then two fill bits.
    const Case cases[] = {
        {64, 0, {0, 0, 0, 0}, false, {0x04, 0xF0}, {{0, "1"}, {1, "000"}, {-1, "001"}, {2, "010"}, {-2, "011"}}},
        // Zero code, suffix "110" (skip 2), the last zero without a suffix.
        {95, 0, {0, 0, 0, 0}, true, {0x04, 0xE8}, {{0, "1"}}},
        // Five leaves of weight 1; 5 is the escape "00" and 5 in four bits.
        {64, 4, {5}, false, {0x00, 0x14}, {{2, "00"}, {-2, "01"}, {0, "10"}, {1, "110"}, {-1, "111"}}},
        {64, 4, {}, false, {0x00}, {}},
        {320, 9, {}, true, {0x00}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " values " << c.values.size()
                                        << (c.zeroRuns ? " with zero runs" : ""));
        configure(c.rate, c.escapeBits);
        const Bytes block = encode(c.values, c.zeroRuns);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(needed, c.block.size());
        for (const auto& [symbol, code] : c.codes)
            EXPECT_EQ(text(coder->code(symbol)), code) << symbol;
        // Decoding starts from the literal bytes, so the reader is still tested properly when the
        // writer's check above fails.
        EXPECT_EQ(decode(c.block, c.values.size(), c.zeroRuns), c.values);
        EXPECT_EQ(bytesUsed, c.block.size());
    }
    EXPECT_EQ(coder->failedBlocks(), 0u);
}

// The pairs fit range = 2^floor((rate − 32) / 64): 351 gives 319 / 64 = 4 and a range of 16, while
// 352 gives 5 and a range of 32.
TEST_F(HuffmanCoderTest, DirectRangeFollowsTheRate) {
    const std::pair<std::uint32_t, std::int32_t> cases[] = {
        {64, 1},   {95, 1},   {96, 2},   {159, 2},  {160, 4},   {223, 4},   {224, 8},   {288, 16},
        {320, 16}, {351, 16}, {352, 32}, {400, 32}, {416, 64},  {480, 128}, {543, 128}, {544, 256}};
    for (const auto& [rate, range] : cases) {
        coder->setDirectRange(rate);
        EXPECT_EQ(coder->directRange(), range) << rate;
    }
}

// 544 is refused although it maps to a range of 256, so having a range is not enough to be
// codable. The return value 0 is unambiguous, because even an empty list of values codes to one
// byte.
TEST_F(HuffmanCoderTest, RatesWithoutAUsableRangeRefuseEveryBlock) {
    testsupport::LogCapture log(context);
    for (std::uint32_t rate : {544u, 607u, 800u, 63u, 0u}) {
        SCOPED_TRACE(rate);
        configure(rate, 12);
        Bytes out(64, 0xEE);
        const Values values = {0, 1, -1, 3};
        EXPECT_EQ(coder->encode(values.data(), values.size(), out.data(), out.size()), 0u);
        EXPECT_EQ(coder->encodeWithZeroRuns(values.data(), values.size(), out.data(), out.size()), 0u);
        EXPECT_EQ(out, Bytes(64, 0xEE)) << "the buffer is left untouched";
    }
    EXPECT_EQ(log.countOf("Failed to write histogram, discarding data blok"), 5u);
    EXPECT_EQ(log.countOf("Failed to write histogram, discarding data block"), 5u);
}

// The numbers here fit f = 15 × 1024 / largest count + 1 in whole numbers, then count × f / 1024
// rounded down, which maps the largest count to 15, the most four bits hold. For 100 zeros, 100 ×
// 154 = 15400 gives 15; without the added 1, 15300 / 1024 would give 14.
TEST_F(HuffmanCoderTest, HistogramScaling) {
    configure(320, 9);
    // 100 zeros: f = 153 + 1, the count becomes 15.
    encode(Values(100, 0), false);
    EXPECT_EQ(coder->magnitudeCount(0), 15u);

    // With s = 1 the escapes of magnitude up to 15 enter the scaling, but
    // only the counts of magnitudes 0 and 1 can be sent: 40 escapes of 7 set
    // the scale (f = 385), the zeros and ones scale down to 3 and 0.
    configure(64, 5);
    Values values(40, 7);
    values.insert(values.end(), 8, 0);
    values.insert(values.end(), 2, 1);
    const Bytes block = encode(values, false);
    EXPECT_EQ(coder->magnitudeCount(7), 15u);
    EXPECT_EQ(coder->magnitudeCount(0), 3u);
    // 2 × 385 / 1024 rounds down to 0, yet the ones survive the round trip below: a direct value
    // with count 0 still has a code, as in the worked block whose five leaves weigh 1.
    EXPECT_EQ(coder->magnitudeCount(1), 0u);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block[0], 0x03) << "one count sent: n − 1 = 0, counter[0] = 3";
    EXPECT_EQ(decode(block, values.size(), false), values);
}

TEST_F(HuffmanCoderTest, ValuesBeyondTheDirectRangeAreEscapes) {
    configure(96, 12); // s = 2
    const Values values = {3, -3, 2, -2, 4095, -4095, 254, 255, 0};
    const Bytes block = encode(values, false);
    // Histogram 4 + 3 × 4 bits, then the values; ±3 are escapes, not codes of their own.
    std::uint64_t bits = 16;
    // The sign of an escape lies in which of the two escape codes is used, here those of 3 and -3
    // (s + 1). The magnitude follows in 12 plain bits.
    for (std::int32_t v : values)
        bits += std::abs(v) > 2 ? coder->code(v > 0 ? 3 : -3).length() + 12 : coder->code(v).length();
    EXPECT_EQ(block.size(), (bits + 7) / 8);
    EXPECT_EQ(decode(block, values.size(), false), values);

    // An escape keeps only its low e bits: the most negative value loses all of them.
    const Values extreme = {INT_MIN, 1 << 12 | 5};
    EXPECT_EQ(decode(encode(extreme, false), 2, false), (Values{0, 5}));
}

TEST_F(HuffmanCoderTest, RandomBlocksRoundTrip) {
    std::mt19937 random(64);
    for (std::uint32_t rate : {64u, 96u, 160u, 224u, 320u, 400u, 480u}) {
        for (bool zeroRuns : {false, true}) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << (zeroRuns ? " zero runs" : ""));
            configure(rate, 12);
            for (int block = 0; block < 20; ++block) {
                // A geometric distribution with p = 1 / (1 + spread) has the mean spread, so
                // average magnitudes climb from 0.5 in the first block to 57.5 in the last, far
                // beyond the direct range at the low rates.
                const double spread = 0.5 + block * 3.0;
                std::geometric_distribution<int> magnitude(1.0 / (1.0 + spread));
                // The length is 0 to 899, so an empty block can occur; it must still code to at
                // least one byte.
                Values values(static_cast<std::size_t>(random() % 900));
                for (std::size_t i = 0; i < values.size(); ++i) {
                    if (random() % 7 == 0) { // a run of zeros
                        // The vector starts out as zeros, so skipping over elements is enough to
                        // make a run. The element after the run gets a random value.
                        const std::size_t run = std::min<std::size_t>(random() % 40, values.size() - i);
                        i += run;
                        if (i >= values.size())
                            break;
                    }
                    const int m = std::min(magnitude(random), 4095);
                    values[i] = random() & 1 ? m : -m;
                }
                const Bytes coded = encode(values, zeroRuns);
                ASSERT_GT(coded.size(), 0u);
                ASSERT_EQ(decode(coded, values.size(), zeroRuns), values) << "block " << block;
                EXPECT_EQ(bytesUsed, coded.size());
            }
        }
    }
    EXPECT_EQ(coder->failedBlocks(), 0u);
}

TEST_F(HuffmanCoderTest, ABlockLongerThanItsCapacityStopsThereAndReportsWhatItNeeds) {
    configure(320, 9);
    testsupport::LogCapture log(context);
    // Values run from -20 to 20 against a direct range of 16, so the block mixes direct codes with
    // escapes.
    Values values(300);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int32_t>(i % 41) - 20;
    const Bytes whole = encode(values, false);
    for (std::uint64_t capacity : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5}, whole.size() - 1}) {
        SCOPED_TRACE(capacity);
        Bytes out(whole.size() + 8, 0xEE);
        // A non-zero return does not mean the block was stored whole. A caller has to compare it
        // with the capacity before using the buffer.
        EXPECT_EQ(coder->encode(values.data(), values.size(), out.data(), capacity), whole.size());
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<long>(capacity), whole.begin()))
            << "what fits is the block's start";
        EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(capacity), out.end(), [](auto b) { return b == 0xEE; }))
            << "nothing stored past the capacity";
    }
    // The text carries both sizes, so this count finds just the call with one byte too few,
    // although the smaller capacities overran as well.
    EXPECT_EQ(log.countOf(fmt::format("Huff resulted in too many bytes, {} / {}", whole.size(), whole.size() - 1)), 1u);
    EXPECT_EQ(encode(values, false, whole.size()), whole) << "an exact fit is accepted";
}

TEST_F(HuffmanCoderTest, ReadingPastTheValuesAndCodesCutOff) {
    configure(64, 0);
    testsupport::LogCapture log(context);
    // A block does not say how many values it holds, so the caller must know. After the histogram
    // byte and four codes, 0000 remains: three bits make a value and the last 0 is no complete
    // code.
    const Bytes block = {0x04, 0xF0};
    // The fill bits "000" read as a fifth value, +1.
    EXPECT_EQ(decode(block, 5, false), (Values{0, 0, 0, 0, 1}));
    EXPECT_EQ(bytesUsed, 2u);
    // A sixth needs more bits than there are.
    EXPECT_EQ(decode(block, 6, false), (Values{0, 0, 0, 0, 1}));
    // A failed decode reports 0 bytes used even though it returned five values, so it gives no
    // position for a following block.
    EXPECT_EQ(bytesUsed, 0u);
    EXPECT_EQ(log.countOf("Undecipherable code encountered"), 1u);
    EXPECT_EQ(coder->failedBlocks(), 1u);
}

TEST_F(HuffmanCoderTest, MalformedHistogramsAreRefusedAndCounted) {
    configure(96, 4); // s = 2
    testsupport::LogCapture log(context);
    struct Case {
        Bytes block;
        const char* message;
    };
    // With s = 2 at most three counts are valid. 0x50 announces 5 + 1 = 6, and its four bytes are
    // enough for those 4 + 24 bits, so length is not what refuses it. 0x20 announces three counts,
    // which need 4 + 12 bits, but one byte is there.
    const Case cases[] = {
        {{0x50, 0x00, 0x00, 0x00}, "Histogram size exceeded turnover point"}, // n = 6 > s + 1
        {{}, "Data block too short for its histogram: 0 bytes"},
        {{0x20}, "Data block too short for its histogram: 1 bytes for 3 counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Values none = decode(c.block, 4, false);
        EXPECT_TRUE(none.empty());
        EXPECT_EQ(bytesUsed, 0u);
        EXPECT_EQ(log.countOf(c.message), 1u);
    }
    EXPECT_EQ(log.countOf("Failed to read histogram, discarding data block"), 3u);
    EXPECT_EQ(coder->failedBlocks(), 3u);
    const auto ring = testsupport::ringTexts(context.messageRing());
    ASSERT_FALSE(ring.empty());
    EXPECT_NE(ring.back().find("Bitstream error - decoding failed. Check the log for details"), std::string::npos);
}

TEST_F(HuffmanCoderTest, TruncatedAndCorruptedBlocksNeverReadPastTheirData) {
    configure(320, 9);
    testsupport::LogCapture log(context);
    // 300 and 400 are outside the direct range of 16 but below 512, so they travel as 9-bit
    // escapes without losing bits.
    Values values(200);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = i % 17 == 0 ? 300 : static_cast<std::int32_t>(i % 9) - 4;
    values.back() = -400; // the block ends in an escape
    for (bool zeroRuns : {false, true}) {
        const Bytes whole = encode(values, zeroRuns);
        std::uint64_t failures = coder->failedBlocks();
        // Lengths run from 0 to one byte short of the block. Each cut takes away part of the last
        // value at least, so every decode has to fail and add exactly one to the failure count.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const Values got = decode(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)), values.size(), zeroRuns);
            ASSERT_LT(got.size(), values.size()) << length;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), values.begin())) << "the values before the cut are right";
            EXPECT_EQ(coder->failedBlocks(), ++failures) << "every cut block is counted";
        }
        if (!zeroRuns) {
            EXPECT_GE(log.countOf("Escape of 9 bits runs past the end of the data"), 1u);
        }
        std::mt19937 random(7);
        for (int trial = 0; trial < 100; ++trial) {
            Bytes damaged = whole;
            // The mask is 1 to 255 and never 0, so the byte really changes. The decoded values may
            // be anything; the guard element and the exactly sized buffer in decode are the check.
            damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
            decode(damaged, values.size(), zeroRuns); // must neither crash nor overrun
        }
    }
}

} // namespace
