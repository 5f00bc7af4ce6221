// The sorted-list entropy coder against the block layout: worked blocks with
// their exact bytes and code lengths, a reference receiver for the round
// trip, run and escape decisions and the capacity rule.
#include "HuffmanCodeText.h"
#include "LogCapture.h"
#include "ReferenceSortedListDecoder.h"
#include "RingTexts.h"
#include "codec/SortedListHuffmanCoder.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <memory>
#include <random>

namespace {

using namespace codec;
using testsupport::ReferenceSortedListDecoder;
using testsupport::text;

// The block tests share this path: values go through the coder into one buffer, and a test then
// checks the bytes, the code table that the encode left behind, or what the reference receiver
// reads back. Google Test builds a fresh fixture for each test, so escape bits set in one do not
// carry over into another.
struct CoderTest : ::testing::Test {
    // Must stay declared ahead of the coder, which is constructed from it: members are built in
    // declaration order and destroyed in reverse.
    QuadrelContext context;
    std::unique_ptr<SortedListHuffmanCoder> coder = std::make_unique<SortedListHuffmanCoder>(context);
    // Larger than the default capacity below. The 0xEE fill keeps bytes that were never written
    // from passing for zero output.
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(40000, 0xEE);

    // Copies out just the number of bytes the coder returned, so a refused block, for which it
    // returns 0, comes back empty.
    std::vector<std::uint8_t> encode(const std::vector<std::int32_t>& values, std::int32_t c,
                                     std::int32_t mode, std::uint64_t capacity = 32766) {
        const std::uint64_t n = coder->encode(values.data(), values.size(), out.data(), capacity, c, mode);
        return std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
    }
};

TEST_F(CoderTest, ThousandZerosAreTwoRuns) {
    const auto block = encode(std::vector<std::int32_t>(1000, 0), 320, 1);
    // After 8 + 3 + 3 histogram bits, 987 zeros go out as the run code 0, eleven ones and a
    // closing 0, then 13 zeros as 0, two ones and a closing 0. That makes 14 + 13 + 4 = 31 bits,
    // and one padding bit fills the fourth byte.
    EXPECT_EQ(block, (std::vector<std::uint8_t>{0x00, 0xE1, 0xFF, 0xCC}));
    EXPECT_EQ(text(coder->code(256)), "0");
    EXPECT_EQ(text(coder->code(0)), "1");
    ReferenceSortedListDecoder decoder;
    EXPECT_EQ(decoder.decode(block, 1000, 320, 1, 0), std::vector<std::int32_t>(1000, 0));
}

TEST_F(CoderTest, WorkedBlockWithAnEscape) {
    // 300 lies beyond the plain codes, so its value follows an escape symbol as raw bits, and nine
    // bits reach 511. The receiver is told this width as an argument, just like c and the mode.
    coder->setEscapeBits(9);
    const std::vector<std::int32_t> values = {1, -1, 0, 2, 0, 0, 0, 0, 0, 0, 3, -2, 1, 0, 300};
    const auto block = encode(values, 320, 1);
    // -3 does not occur in the values but still gets a code, because the histogram speaks of
    // magnitude bins and not of signs. The lengths form a complete code: 1/2 + 2/8 + 2/16 + 3/32 +
    // 2/64 = 1.
    const std::map<std::int32_t, std::uint64_t> lengths = {{0, 1}, {1, 3}, {-1, 3}, {2, 4}, {-2, 4}, {3, 5},
                                                           {-3, 5}, {-255, 5}, {256, 6}, {255, 6}};
    for (const auto& [symbol, length] : lengths)
        EXPECT_EQ(coder->code(symbol).length(), length) << symbol;
    // Histogram 8 + 4·3 + 3 bits (7, 3, 2, 1, escape 1); the six zeros go out
    // as five zero codes and one more (a run would cost 7 bits, five zeros 5).
    std::uint64_t bits = 8 + 4 * 3 + 3;
    for (std::int32_t v : values)
        bits += v == 300 ? 6 + 9 : coder->code(v).length();
    // The eight zeros cost 8 bits, the three ±1 cost 9, the two ±2 cost 8, the 3 costs 5 and the
    // escape 15. With the 23 histogram bits that is 68, rounded up to 9 bytes.
    EXPECT_EQ(block.size(), (bits + 7) / 8);
    ASSERT_GE(block.size(), 3u);
    EXPECT_EQ(block[0], 3);                  // four bins
    EXPECT_EQ(block[1], 0b11101101u);        // 7, 3, 2 in three bits each …
    EXPECT_EQ(block[2] >> 1, 0b0001001u);    // … the rest of 2, then 1 and escape count 1
    ReferenceSortedListDecoder decoder;
    EXPECT_EQ(decoder.decode(block, values.size(), 320, 1, 9), values);
}

TEST_F(CoderTest, LeafWeightsInterpolateInsideBins) {
    const std::vector<std::int32_t> values = {0, 0, 0, 0, 1, -1, 3, -4, 5, 6, -6};
    const auto block = encode(values, 200, 1);
    ReferenceSortedListDecoder decoder;
    // Has to come first and succeed, since decoding is what fills the leaves compared below. No
    // value reaches 255, so the escape width of 5 plays no part.
    ASSERT_EQ(decoder.decode(block, values.size(), 200, 1, 5), values);
    // Neither 7 nor -3 occurs in the values, yet both get leaves because their bins are in use.
    // Magnitudes 3 and 4 weigh 1750 and 1834 and not the same, and ±255 are absent because nothing
    // escapes.
    const std::vector<std::pair<std::int32_t, std::uint32_t>> expected = {
        {256, 1},    {0, 13312}, {1, 3584},  {-1, 3584}, {3, 1750},  {-3, 1750}, {4, 1834},
        {-4, 1834},  {5, 1835},  {-5, 1835}, {6, 1856},  {-6, 1856}, {7, 1835},  {-7, 1835}};
    ASSERT_EQ(decoder.leaves().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(decoder.leaves()[i].symbol, expected[i].first) << i;
        EXPECT_EQ(decoder.leaves()[i].weight, expected[i].second) << i;
    }
    // The coder's code table is the tree the receiver rebuilt.
    for (std::int32_t s = -255; s <= 256; ++s)
        ASSERT_EQ(text(coder->code(s)), decoder.code(s)) << s;
    EXPECT_EQ(coder->code(2).length(), 0u); // magnitude 2 lies in an empty bin
}

TEST_F(CoderTest, RandomBlocksRoundTripThroughTheReferenceReceiver) {
    std::mt19937 random(11);
    struct Case {
        std::int32_t c, mode;
        unsigned escapeBits;
        int spread, zeroRuns;
    };
    const Case cases[] = {{160, 1, 5, 3, 1},   {320, 1, 7, 40, 0},  {320, 3, 9, 300, 3},
                          {640, 2, 12, 2000, 2}, {1000, 3, 12, 4095, 1}, {2000, 3, 6, 20, 4},
                          {-5, 1, 5, 1, 6},    {20000, 3, 10, 600, 1}};
    for (const Case& k : cases) {
        coder->setEscapeBits(k.escapeBits);
        for (std::size_t count : {1u, 7u, 408u, 4096u}) {
            std::vector<std::int32_t> values(count);
            std::normal_distribution<double> shape(0.0, k.spread / 3.0);
            // The largest magnitude the escape bits can hold, 511 for nine bits; an escaped value
            // above it could not come back whole. With 5 to 7 bits the limit stays below 255, so
            // those cases never escape.
            const std::int32_t limit = (1 << k.escapeBits) - 1;
            for (auto& v : values)
                v = std::clamp(static_cast<std::int32_t>(shape(random)), -limit, limit);
            // For counts of 40 or less, count - 40 would be zero or wrap round as an unsigned
            // number. Above that, a run starts at count - 41 at the latest and is at most 39 long,
            // so it ends inside the block.
            for (int r = 0; r < k.zeroRuns && count > 40; ++r) {
                const std::size_t at = random() % (count - 40);
                std::fill_n(values.begin() + static_cast<std::ptrdiff_t>(at), 5 + random() % 35, 0);
            }
            const auto block = encode(values, k.c, k.mode);
            ASSERT_FALSE(block.empty());
            ReferenceSortedListDecoder decoder;
            ASSERT_EQ(decoder.decode(block, count, k.c, k.mode, k.escapeBits), values)
                << "c " << k.c << " count " << count;
            // The receiver must also use up the whole block, so surplus bytes at the end fail even
            // when the values match.
            EXPECT_EQ(decoder.bytesRead(), block.size());
        }
    }
}

TEST_F(CoderTest, EscapesStartAt255AndCoverTheMostNegativeCode) {
    // The magnitude of INT_MIN is 2147483648, which takes all 32 bits.
    coder->setEscapeBits(32);
    const std::vector<std::int32_t> values = {254, -254, 255, -255, INT_MIN, INT_MAX, 0, 1};
    const auto block = encode(values, 320, 3);
    EXPECT_NE(coder->code(254).length(), 0u);
    EXPECT_NE(coder->code(-254).length(), 0u);
    ReferenceSortedListDecoder decoder;
    EXPECT_EQ(decoder.decode(block, values.size(), 320, 3, 32), values);
}

TEST_F(CoderTest, EachZeroRunTakesTheCheaperForm) {
    // Blocks with planted runs; the block's size must be what the cheaper of
    // run symbol (+ suffix) and zero codes gives for every run, ties going to
    // the run symbol (same size), runs under five always as zero codes.
    std::mt19937 random(5);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<std::int32_t> values;
        // Magnitudes stay at 9 or below, so no value escapes and the bit count further down needs
        // no escape term.
        const int spread = 1 + trial % 9;
        for (int piece = 0; piece < 30; ++piece) {
            const int run = std::array<int, 8>{1, 4, 5, 6, 8, 13, 20, 40}[random() % 8];
            values.insert(values.end(), static_cast<std::size_t>(run), 0);
            // The bound is drawn anew on each pass but is at least 1, so one nonzero value or more
            // follows each run and neighbouring runs never merge.
            for (int i = 0; i < 1 + static_cast<int>(random() % 6); ++i)
                values.push_back(static_cast<std::int32_t>(1 + random() % spread) * (random() % 2 ? 1 : -1));
        }
        const auto block = encode(values, 320, 1);
        ReferenceSortedListDecoder decoder;
        ASSERT_EQ(decoder.decode(block, values.size(), 320, 1, 5), values);
        const std::uint64_t zero = coder->code(0).length();
        const std::uint64_t runCode = coder->code(256).length();
        // The first byte holds the number of bins less one; three bits per bin and three for the
        // escape count follow.
        std::uint64_t bits = 8 + 3 * (static_cast<std::uint64_t>(block[0]) + 1) + 3;
        for (std::size_t i = 0; i < values.size();) {
            std::size_t r = 0;
            while (i + r < values.size() && values[i + r] == 0)
                ++r;
            if (r >= 5) {
                std::uint64_t f = 0, k = 0;
                SortedListHuffmanCoder::largestFibonacci(r, f, k);
                // With a run code of 6 bits and a zero code of 1, a run of 13 costs 6 + 2 + 1 = 9
                // against 13, so the run symbol wins; a run of 5 costs 7 against 5, so zero codes
                // win.
                bits += std::min(runCode + (k - 4) + 1, zero * f);
                // Moves on by the Fibonacci part only, so the rest of the run is judged again: 20
                // zeros split into 13, 5 and two single zero codes.
                i += f;
            } else {
                bits += coder->code(values[i]).length();
                ++i;
            }
        }
        EXPECT_EQ(block.size(), (bits + 7) / 8) << trial;
    }
}

TEST_F(CoderTest, CapacityIsStrictAndARefusalIsReported) {
    testsupport::LogCapture log(context);
    // 1,001 zeros: 14 histogram bits, run 987 (13 bits), run 13 (4 bits) and
    // one zero: 32 bits, which would end exactly at a capacity of 4 bytes.
    const std::vector<std::int32_t> zeros(1001, 0);
    EXPECT_EQ(encode(zeros, 320, 1, 5).size(), 4u);
    EXPECT_EQ(coder->encode(zeros.data(), zeros.size(), out.data(), 4, 320, 1), 0u);
    EXPECT_TRUE(log.waitFor("Failed to encode symbol"));
    const auto ring = testsupport::ringTexts(context.messageRing());
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_NE(ring[0].find("Bitstream error - decoding failed. Check the log for details"),
              std::string::npos);
    // A capacity below the histogram: the histogram is still written whole
    // and its full size returned, with a note in the log.
    const std::vector<std::int32_t> one = {0};
    // With a count of 0 only the 14 histogram bits remain, which fill 2 bytes. The result can
    // therefore exceed the capacity passed in.
    EXPECT_EQ(coder->encode(one.data(), 0, out.data(), 1, 320, 1), 2u);
    EXPECT_TRUE(log.waitFor("Huff resulted in too many bytes, 2 / 1"));
}

TEST(SortedListHuffmanCoderRulesTest, BinsAndFibonacciRuns) {
    auto edges = [](std::int32_t c) {
        std::vector<std::uint32_t> widths;
        const std::int32_t unit = SortedListHuffmanCoder::unitBinCount(c);
        std::uint32_t first = 0;
        // Collects widths until the magnitudes 0 to 254 are covered. The last width is nominal:
        // for 319 the bin starts at 233 and its 144 magnitudes run well past 254.
        for (int k = 0; first <= 254; ++k) {
            widths.push_back(SortedListHuffmanCoder::binWidth(unit, k));
            first += widths.back();
        }
        return widths;
    };
    EXPECT_EQ(edges(319), (std::vector<std::uint32_t>{1, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144}));
    EXPECT_EQ(edges(320), (std::vector<std::uint32_t>{1, 1, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144}));
    EXPECT_EQ(SortedListHuffmanCoder::unitBinCount(-1), 2);
    EXPECT_EQ(SortedListHuffmanCoder::unitBinCount(1000), 13);

    const std::pair<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> runs[] = {
        {1, {1, 1}}, {2, {2, 2}}, {4, {3, 3}}, {5, {5, 4}}, {7, {5, 4}}, {8, {8, 5}}, {1000, {987, 15}}};
    for (const auto& [n, fk] : runs) {
        std::uint64_t f = 0, k = 0;
        // Finds the largest Fibonacci number not above n and its index, counted so that 1 has
        // index 1 and 2 has index 2. The index sets the length of the run suffix, so an index off
        // by one would change the block size.
        SortedListHuffmanCoder::largestFibonacci(n, f, k);
        EXPECT_EQ(f, fk.first) << n;
        EXPECT_EQ(k, fk.second) << n;
        EXPECT_EQ(SortedListHuffmanCoder::fibonacci(k), f) << n;
    }
}

} // namespace
