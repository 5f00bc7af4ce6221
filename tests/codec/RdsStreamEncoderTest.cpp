// The RDS stream encoder against a biphase RDS data signal made here at
// 192 kHz: the bits of the records equal the data bits sent, with the clock
// phase alongside; silence drops the lock; the level; the shift report.
#include "codec/RdsStreamEncoder.h"
#include "LogCapture.h"
#include "codec/QuadrelContext.h"
#include "support/AllocationCounter.h"
#include "support/RdsStreamReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using codec::RdsStreamEncoder;
using testsupport::RdsRecord;
using testsupport::readRdsRecord;

constexpr double kRate = 192000.0;
constexpr std::size_t kBlock = 2040;

/// The RDS data signal: differentially coded bits, each one sine period at
/// 1,187.5 Hz whose sign is the coded state, at an injection-like amplitude.
class BiphaseSource {
public:
    /// `ppm`: the station's bit clock against the nominal rate at 192 kHz.
    explicit BiphaseSource(double amplitude = 0.045, double startCycles = 0.37, double ppm = 0.0)
        : amplitude_(amplitude), cycles_(startCycles), step_(1187.5 * (1.0 + ppm * 1e-6) / kRate) {}

    /// One block of six-value frames, the signal as value 4.
    void block(std::vector<float>& frames, std::size_t n) {
        frames.assign(n * 6, 0.0f);
        for (std::size_t i = 0; i < n; ++i) {
            const long bit = static_cast<long>(std::floor(cycles_));
            while (bit > lastBit_) {
                ++lastBit_;
                const int data = static_cast<int>(random_() & 1);
                sent.push_back(data);
                state_ ^= data;
            }
            frames[i * 6 + 0] = 0.3f; // other values of the frame are not read
            frames[i * 6 + 4] =
                static_cast<float>(amplitude_ * (state_ ? 1 : -1) * std::sin(2 * M_PI * cycles_));
            cycles_ += step_;
        }
    }
    /// Skips half a bit of signal: the bit alignment slips, the clock does not.
    void slipHalfBit() { cycles_ += 0.5; }
    double cycles() const { return cycles_; }

    std::vector<int> sent; ///< data bits, in order

private:
    double amplitude_;
    double cycles_;
    double step_;
    long lastBit_ = -1;
    int state_ = 0;
    std::mt19937 random_{2026};
};

/// Differential decoding: a data bit is the change of the coded state.
std::vector<int> differentialDecode(const std::vector<int>& coded) {
    std::vector<int> data;
    for (std::size_t i = 1; i < coded.size(); ++i)
        data.push_back(coded[i] ^ coded[i - 1]);
    return data;
}

class RdsStreamEncoderTest : public ::testing::Test {
protected:
    codec::QuadrelContext context;
    testsupport::LogCapture log{context};
    std::unique_ptr<RdsStreamEncoder> encoder = std::make_unique<RdsStreamEncoder>(context);
    std::vector<float> frames;
    std::uint8_t record[64] = {};

    RdsRecord encode(std::size_t n = kBlock) {
        encoder->setSampleRate(192000);
        const std::size_t bytes = encoder->encodeBlock(frames.data(), n, record);
        RdsRecord r = readRdsRecord(record);
        EXPECT_EQ(bytes, r.length);
        return r;
    }
};

class RdsStreamEncoderClocks : public RdsStreamEncoderTest,
                               public ::testing::WithParamInterface<double> {};

TEST_P(RdsStreamEncoderClocks, BitsOfTheRecordsAreTheDataBitsSent) {
    BiphaseSource source(0.045, 0.37, GetParam());
    std::vector<int> received;
    bool carried = false;
    int blocks = 0, badHalfBits = 0, badBits = 0, badPhase = 0, badCrossing = 0, crossings = 0;
    for (int b = 0; b < 600; ++b) {
        source.block(frames, kBlock);
        const RdsRecord r = encode();
        const bool locked = b >= 300; // 3 s for the clock loops
        if (locked) {
            ++blocks;
            const int newHalfBits = 2 * r.bitCount + encoder->pairOffset + r.carry - carried;
            badHalfBits += newHalfBits != 25 && newHalfBits != 26;
            badBits += r.bitCount != 12 && r.bitCount != 13;
            EXPECT_EQ(encoder->pairOffset, 0);
            received.insert(received.end(), r.bits.begin(), r.bits.end());
            // The phase sent is the clock's at the next sample (up to the
            // data's polarity, half a cycle).
            const double truth = source.cycles() - std::floor(source.cycles());
            const double d = std::fabs(std::fmod(r.nextPhase - truth + 10.25, 0.5) - 0.25);
            badPhase += d > 0.03;
            // Bit 6: the clock passed 0 or 0.5 in its last step.
            const double step = 1187.5 / kRate;
            badCrossing += r.crossing != (std::fmod(r.nextPhase, 0.5) < step);
            crossings += r.crossing;
        }
        carried = r.carry;
    }
    EXPECT_EQ(badHalfBits, 0);
    EXPECT_EQ(badBits, 0);
    EXPECT_EQ(badPhase, 0);
    EXPECT_EQ(badCrossing, 0);
    EXPECT_GT(crossings, 0); // about one block in 80 ends at a boundary
    EXPECT_TRUE(encoder->present);
    EXPECT_EQ(encoder->lockCounter, 192);

    // The decoded stream must be an unbroken stretch of what was sent.
    const std::vector<int> data = differentialDecode(received);
    ASSERT_GT(data.size(), 3500u);
    const std::vector<int>& sent = source.sent;
    std::size_t match = sent.size();
    for (std::size_t at = 0; at + 64 < sent.size() && match == sent.size(); ++at)
        if (std::equal(data.begin(), data.begin() + 64,
                       sent.begin() + static_cast<std::ptrdiff_t>(at)))
            match = at;
    ASSERT_NE(match, sent.size()) << "no stretch of the sent bits found";
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < data.size() && match + i < sent.size(); ++i)
        wrong += data[i] != sent[match + i];
    EXPECT_EQ(wrong, 0u) << "of " << data.size() << " bits";
    EXPECT_EQ(encoder->overflows, 0u);
}

// On time, and a station clock 80 ppm slow or fast against ours.
INSTANTIATE_TEST_SUITE_P(Ppm, RdsStreamEncoderClocks, ::testing::Values(0.0, -80.0, 80.0));

TEST_F(RdsStreamEncoderTest, SilenceWritesEmptyRecordsAndDropsTheLockAfter48Blocks) {
    frames.assign(kBlock * 6, 0.0f);
    for (int b = 1; b <= 48; ++b) {
        const RdsRecord r = encode();
        EXPECT_EQ(r.bitCount, 0);
        EXPECT_EQ(r.length, 3u);
        EXPECT_FALSE(r.carry);
        EXPECT_EQ(encoder->present, b < 48) << b;
    }
    EXPECT_EQ(encoder->lockCounter, -192);
    encode();
    EXPECT_EQ(encoder->lockCounter, -192);

    // Without the lock a good signal writes no bits until 192 good blocks
    // (2 s) bring it back.
    BiphaseSource source;
    int firstBits = -1;
    for (int b = 0; b < 800 && firstBits < 0; ++b) {
        source.block(frames, kBlock);
        if (encode().bitCount > 0)
            firstBits = b;
    }
    EXPECT_GT(firstBits, 380);
    EXPECT_TRUE(encoder->present);
}

TEST_F(RdsStreamEncoderTest, LevelOfAFullScaleSineIsTwo) {
    frames.assign(kBlock * 6, 0.0f);
    double t = 0;
    for (int b = 0; b < 120; ++b) {
        for (std::size_t i = 0; i < kBlock; ++i, t += 1.0 / kRate)
            frames[i * 6 + 4] = static_cast<float>(std::sin(2 * M_PI * 997.0 * t));
        encode();
    }
    EXPECT_NEAR(encoder->level(), 2.0f, 0.01f);
}

TEST_F(RdsStreamEncoderTest, TheSeventhShiftedBlockAfterAResetIsReported) {
    BiphaseSource source;
    for (int b = 0; b < 400; ++b) {
        source.block(frames, kBlock);
        encode();
    }
    ASSERT_TRUE(encoder->present);
    encoder->reset();
    // Each half-bit slip of the signal (the clock does not notice it: its
    // boundaries stay where they were) puts the pairs one half bit off for
    // a block; the carried half bit then restarts them aligned.
    const char* kShifted = "RDS encoder: bits shifted";
    int slips = 0;
    while (encoder->shiftCount < 8 && slips < 12) {
        ++slips;
        const int before = encoder->shiftCount;
        source.slipHalfBit();
        source.block(frames, kBlock);
        encode();
        EXPECT_LE(encoder->shiftCount, before + 1);
        const std::size_t expected = encoder->shiftCount > 6 ? encoder->shiftCount - 6 : 0;
        EXPECT_EQ(log.countOf(kShifted), expected) << "after shifted block " << encoder->shiftCount;
        source.block(frames, kBlock);
        encode();
        EXPECT_EQ(encoder->pairOffset, 0) << slips;
    }
    EXPECT_EQ(encoder->shiftCount, 8);
    EXPECT_LE(slips, 9); // at most the first slip after the reset goes unseen
    EXPECT_TRUE(encoder->present);
    const auto lines = log.settle();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().level, 3);
    // reset() re-arms the grace.
    encoder->reset();
    EXPECT_EQ(encoder->shiftCount, 0);
    EXPECT_TRUE(encoder->present);
}

TEST_F(RdsStreamEncoderTest, BadSamplesAndOverlongBlocksAreCountedNotPassedOn) {
    BiphaseSource source;
    for (int b = 0; b < 400; ++b) {
        source.block(frames, kBlock);
        encode();
    }
    // NaN and infinities: taken as 0 and counted; level and clock survive.
    source.block(frames, kBlock);
    frames[100 * 6 + 4] = std::numeric_limits<float>::quiet_NaN();
    frames[900 * 6 + 4] = std::numeric_limits<float>::infinity();
    encode();
    EXPECT_EQ(encoder->nonFiniteSamples, 2u);
    EXPECT_TRUE(std::isfinite(encoder->level()));
    for (int b = 0; b < 5; ++b) {
        source.block(frames, kBlock);
        const RdsRecord r = encode();
        EXPECT_TRUE(r.bitCount == 12 || r.bitCount == 13) << r.bitCount;
    }

    // A block of 75 bits: the record announces and carries 63, no more.
    const std::size_t kLong = 6 * kBlock;
    source.block(frames, kLong);
    std::uint8_t big[300];
    std::fill(std::begin(big), std::end(big), 0xA5);
    const std::size_t bytes = encoder->encodeBlock(frames.data(), kLong, big);
    EXPECT_EQ(bytes, RdsStreamEncoder::kMaxRecordBytes);
    EXPECT_EQ(readRdsRecord(big).bitCount, 63);
    EXPECT_EQ(big[RdsStreamEncoder::kMaxRecordBytes], 0xA5);
    EXPECT_GT(encoder->overflows, 0u);
}

TEST_F(RdsStreamEncoderTest, EncodingAllocatesNothing) {
    BiphaseSource source;
    source.block(frames, kBlock);
    encoder->setSampleRate(192000);
    const std::size_t allocations = testsupport::allocationsIn([&] {
        for (int b = 0; b < 20; ++b)
            encoder->encodeBlock(frames.data(), kBlock, record);
    });
    EXPECT_EQ(allocations, 0u);
}

} // namespace
