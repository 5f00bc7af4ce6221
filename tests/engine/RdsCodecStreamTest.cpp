// The station's RDS as the composite codec carries it: the processor's own
// RDS encoder makes the multiplex carriers and the biphase baseband at
// 192 kHz; the codec's carrier table must reproduce the carriers at the
// pilot phase, and its RDS stream encoder must turn the baseband into data
// bits that a receiver reassembles into valid RDS groups with the station's
// PI and PS, with the bit clock phase alongside.
#include "codec/MpxOscillatorTable.h"
#include "codec/QuadrelContext.h"
#include "codec/RdsStreamEncoder.h"
#include "dsp/RdsSignal.h"
#include "engine/RDS.h"
#include "support/RdsStreamReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 2040;
constexpr float kInjection = 0.045f; // the RDS baseband's share of the multiplex

TEST(RdsCodecStream, CarrierTableFollowsTheEncodersCarriers) {
    auto rds = std::make_unique<RDS>();
    rds->configure(true, true, false, 192000.0f);
    auto table = std::make_unique<codec::MpxOscillatorTable>();
    double worst = 0;
    for (int i = 0; i < 20000; ++i) {
        RDS::Values v;
        rds->nextSample(v);
        const float p = static_cast<float>(rds->pilotPhase());
        float cos6;
        const auto all = table->lookupAll(p, cos6);
        worst = std::max<double>({worst, std::fabs(table->lookup(0, p) - v.pilot),
                                  std::fabs(all[1] - v.sine38), std::fabs(all[3] - v.cosine38),
                                  std::fabs(all[2] - v.carrier57)});
    }
    EXPECT_LT(worst, 1e-4);
}

TEST(RdsCodecStream, CodecBitsReassembleIntoTheStationsGroups) {
    auto rds = std::make_unique<RDS>();
    rds->fixedGroups.setStation(0x5A17, "LUMIVOX", 10, true);
    rds->configure(true, true, false, 192000.0f);
    codec::QuadrelContext context;
    auto encoder = std::make_unique<codec::RdsStreamEncoder>(context);

    std::vector<float> frames(kBlock * 6);
    std::vector<int> coded;
    std::uint8_t record[64];
    int badPhase = 0, checked = 0;
    for (int b = 0; b < 900; ++b) { // 9.6 s
        for (std::size_t i = 0; i < kBlock; ++i) {
            RDS::Values v;
            rds->nextSample(v);
            frames[i * 6 + 0] = v.pilot;
            frames[i * 6 + 4] = kInjection * v.data;
        }
        encoder->setSampleRate(192000);
        const std::size_t bytes = encoder->encodeBlock(frames.data(), kBlock, record);
        const testsupport::RdsRecord r = testsupport::readRdsRecord(record);
        ASSERT_EQ(bytes, r.length);
        if (b < 300)
            continue; // the clock loops settle
        coded.insert(coded.end(), r.bits.begin(), r.bits.end());
        // The phase sent is the bit clock's at the next sample: the symbol
        // shape's position in its bit (up to the data's polarity).
        const double truth = static_cast<double>(rds->symbolIndex) / rds->samplesPerBit;
        const double d = std::fabs(std::fmod(r.nextPhase - truth + 10.25, 0.5) - 0.25);
        badPhase += d > 0.02;
        ++checked;
    }
    EXPECT_EQ(badPhase, 0) << "of " << checked;

    // Differential decoding, then block synchronisation on the syndromes.
    std::vector<int> data;
    for (std::size_t i = 1; i < coded.size(); ++i)
        data.push_back(coded[i] ^ coded[i - 1]);
    ASSERT_GT(data.size(), 6000u);
    auto blockAt = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int k = 0; k < rds::kBlockBits; ++k)
            v = (v << 1) | static_cast<std::uint32_t>(data[at + k]);
        return v;
    };
    std::size_t start = data.size();
    for (std::size_t at = 0; at + 4 * rds::kBlockBits < data.size(); ++at) {
        if (rds::syndrome(blockAt(at)) == rds::kOffsetA &&
            rds::syndrome(blockAt(at + 26)) == rds::kOffsetB &&
            rds::syndrome(blockAt(at + 52)) == rds::kOffsetC &&
            rds::syndrome(blockAt(at + 78)) == rds::kOffsetD) {
            start = at;
            break;
        }
    }
    ASSERT_LT(start, data.size()) << "no RDS group in the codec's bits";

    // Every group from there on is intact and carries the station.
    const std::uint16_t offsets[4] = {rds::kOffsetA, rds::kOffsetB, rds::kOffsetC, rds::kOffsetD};
    int groups = 0, damaged = 0, wrongPi = 0;
    std::map<int, std::string> segments;
    for (std::size_t at = start; at + rds::kGroupBits <= data.size(); at += rds::kGroupBits) {
        std::uint32_t blocks[4];
        bool intact = true;
        for (int k = 0; k < 4; ++k) {
            blocks[k] = blockAt(at + 26 * k);
            intact = intact && rds::syndrome(blocks[k]) == offsets[k];
        }
        ++groups;
        if (!intact) {
            ++damaged;
            continue;
        }
        wrongPi += (blocks[0] >> 10) != 0x5A17;
        const std::uint32_t b = blocks[1] >> 10;
        const std::uint32_t d = blocks[3] >> 10;
        if ((b >> 11) == 0) // group 0A
            segments[static_cast<int>(b & 3)] =
                std::string{static_cast<char>(d >> 8), static_cast<char>(d & 0xFF)};
        EXPECT_EQ((b >> 5) & 31, 10u); // programme type
    }
    EXPECT_GT(groups, 60);
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(wrongPi, 0);
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0] + segments[1] + segments[2] + segments[3], "LUMIVOX ");
}

} // namespace
