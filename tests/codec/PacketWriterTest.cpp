// The packet writer's data and redundancy packets as a receiver reads them,
// taken off a test socket on 127.0.0.1.
#include "ReferencePacketDecoder.h"
#include "UdpReceiver.h"
#include "codec/QuadrelContext.h"
#include "codec/TRPSender.h"

#include <gtest/gtest.h>

#include <limits>

#include <memory>

namespace {

using codec::TRPSender;
using codec::UserSettings;
using I = UserSettings::IntegerSetting;

/// A packet writer without threads whose turns the test drives, sending to
/// one test socket.
class PacketWire : public ::testing::Test {
protected:
    // The last constructor argument turns the threads off, so nothing moves until the test calls
    // for it. addDestination only queues a command, and runCommands has to carry it out before any
    // packet has somewhere to go.
    PacketWire() {
        writer = std::make_unique<TRPSender>(context, clock, false);
        writer->setDestinationPause(std::chrono::milliseconds(0));
        EXPECT_EQ(writer->addDestination("127.0.0.1", receiver.port(), "", false), 0);
        writer->runCommands();
        EXPECT_EQ(writer->destinationCount(), 1u);
    }
    /// Sends what is queued and returns it as received.
    std::vector<std::vector<std::uint8_t>> drain() {
        std::vector<std::vector<std::uint8_t>> got;
        // Each turn is followed by one receive, so the packets come back in the order sent and do
        // not pile up in the socket. A turn is expected to send exactly one datagram.
        while (writer->queued() > 0) {
            writer->sendTurn();
            got.push_back(receiver.receive());
        }
        return got;
    }
    // Writes one packet of 2,040 samples and returns it as received. Anything other than one
    // packet counts as a failure, and an empty vector is returned if none came.
    std::vector<std::uint8_t> one(int version, const TRPSender::Header& h,
                                  std::vector<std::uint8_t> payload = {1, 2, 3}) {
        writer->writePacket(payload.data(), version, payload.size(), 2040, h);
        auto got = drain();
        EXPECT_EQ(got.size(), 1u);
        return got.empty() ? std::vector<std::uint8_t>{} : got[0];
    }

    // The writer is declared last and so is destroyed first, while the clock and the context it
    // was built on still exist.
    platform::FakeClock clock;
    codec::QuadrelContext context;
    testsupport::UdpReceiver receiver;
    std::unique_ptr<TRPSender> writer;
};

TEST_F(PacketWire, DataHeadersAsAReceiverReadsThem) {
    struct Case {
        int version;
        bool timeStamp;
        float level;
        std::size_t length;
        bool levelPresent;
        std::uint32_t levelCode;
    };
    // The lengths add up from the parts. Versions 0 to 2 start from 8 bytes, 3 and 4 from 9. A
    // level adds 1 byte and a time stamp 5, so version 3 with both has 15. The level codes fit
    // 2048 * sqrt(level): 0.25 gives 1024, 0.5 gives 1448. Silence gives 1 rather than 0, and
    // 0.9999 rounds to the full 2048, which like 1.0 is left out.
    for (const Case c : {Case{3, false, 1.0f, 9, false, 0}, Case{3, false, 0.25f, 10, true, 1024},
                         Case{4, false, 0.0f, 10, true, 1}, Case{3, false, 0.9999f, 9, false, 0},
                         Case{0, false, 0.25f, 8, false, 0}, Case{2, false, 0.25f, 8, false, 0},
                         Case{1, true, 1.0f, 13, false, 0}, Case{0, true, 1.0f, 8, false, 0},
                         Case{3, true, 0.5f, 15, true, 1448}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " level " << c.level);
        // Every hex digit of the position differs, so swapped or shifted bytes are noticed, and
        // its top bit is set.
        writer->setPosition(0x89ABCDEFu);
        TRPSender::Header h;
        h.reset = true;
        h.thirdSilent = true;
        h.pilotPresent = true;
        h.timeStamp = c.timeStamp;
        h.secondCode = 86399;
        h.stampOffset = 32768.0f; // half of 65536 at 192 kHz
        h.level = c.level;
        const auto packet = one(c.version, h);
        ASSERT_EQ(packet.size(), c.length + 3);
        const auto r = refdecoder::readDataHeader(packet.data());
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.version, c.version);
        EXPECT_FALSE(r.redundancy);
        EXPECT_TRUE(r.reset && r.thirdSilent && r.pilot);
        EXPECT_FALSE(r.difference);
        EXPECT_EQ(r.padCount, 0);
        // Version 0 has no room for a stamp, so the request is ignored there without an error.
        EXPECT_EQ(r.timeStamp, c.timeStamp && c.version >= 1);
        if (r.timeStamp) {
            EXPECT_EQ(r.secondCode, 86399u);
            EXPECT_EQ(r.stampPosition, 524287u); // trunc(0.5 * 1048575)
        }
        EXPECT_EQ(r.levelPresent, c.levelPresent);
        EXPECT_EQ(r.levelCode, c.levelCode);
        EXPECT_EQ(r.position, 0x89ABCDEFu);
        EXPECT_EQ(r.sampleCount, 2040u);
        EXPECT_EQ(r.restBits, 0u);
        // The payload follows the header directly, so a wrong header length would also show up
        // here.
        EXPECT_EQ(std::vector<std::uint8_t>(packet.end() - 3, packet.end()),
                  (std::vector<std::uint8_t>{1, 2, 3}));
    }
}

// The time stamp's offset is a 20-bit field over 65536 samples: an offset
// outside it, or not a number, is written at the field's nearer end.
TEST_F(PacketWire, TheStampOffsetIsWrittenWithinItsField) {
    // The offset has to be limited before it becomes an integer, because converting NaN or a value
    // out of range is undefined in C++. Infinity is treated like NaN and gives 0, whereas the
    // finite 70000 gives the upper end.
    const struct {
        float offset;
        std::uint32_t field;
    } rows[] = {
        {0.0f, 0u},
        {32768.0f, 524287u},
        {65535.0f, 1048559u}, // trunc(65535 / 65536 * 1048575)
        {65536.0f, 1048575u}, // the field's end
        {70000.0f, 1048575u}, // beyond it
        {-1.0f, 0u},
        {std::numeric_limits<float>::quiet_NaN(), 0u},
        {std::numeric_limits<float>::infinity(), 0u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        TRPSender::Header h;
        h.timeStamp = true;
        h.secondCode = 1;
        h.stampOffset = row.offset;
        // The packet is a temporary that is gone after this statement, so the header is decoded
        // within it.
        const auto r = refdecoder::readDataHeader(one(3, h).data());
        ASSERT_TRUE(r.timeStamp);
        EXPECT_EQ(r.stampPosition, row.field);
    }
}

TEST_F(PacketWire, VersionZeroCarriesThePositionsTopBitInByteOne) {
    // Bit 31 goes into the lowest bit of byte 1, and byte 2 holds bits 30 to 23, all zero for this
    // value. The second position is the reverse, with only the top bit clear.
    writer->setPosition(0x80000001u);
    const auto packet = one(0, TRPSender::Header{});
    EXPECT_EQ(packet[1] & 1, 1);
    EXPECT_EQ(packet[2], 0x00);
    writer->setPosition(0x7FFFFFFFu);
    EXPECT_EQ(one(0, TRPSender::Header{})[1] & 1, 0);
    // Version 3 with level 1.0: byte 2 starts with L = 0, then the position.
    writer->setPosition(0xFFFFFFFFu);
    const auto v3 = one(3, TRPSender::Header{});
    // The level flag takes the top bit of byte 2 and the position's seven highest bits the rest,
    // so a position of all ones gives 0x7F.
    EXPECT_EQ(v3[2], 0x7F);
}

TEST_F(PacketWire, PositionsAdvanceByTheSampleCountModulo32Bits) {
    // This is 1,024 below 2^32, so the second packet already wraps: its position is 2,040 - 1,024
    // = 1,016, and the third one's is 3,056.
    writer->setPosition(0xFFFFFC00u);
    std::uint8_t payload[4] = {};
    for (int i = 0; i < 3; ++i)
        writer->writePacket(payload, 3, 4, 2040, TRPSender::Header{});
    const auto got = drain();
    ASSERT_EQ(got.size(), 3u);
    const std::uint32_t p0 = refdecoder::readDataHeader(got[0].data()).position;
    EXPECT_EQ(p0, 0xFFFFFC00u);
    EXPECT_EQ(refdecoder::readDataHeader(got[1].data()).position, p0 + 2040);
    EXPECT_EQ(refdecoder::readDataHeader(got[2].data()).position, p0 + 4080);
    // position is where the next packet will start, here 5,096, not where the last one did. The
    // cast keeps the expected sum in 32 bits like the writer's own counter.
    EXPECT_EQ(writer->position(), static_cast<std::uint32_t>(p0 + 3 * 2040));
}

TEST_F(PacketWire, APayloadTooLargeIsCutToFillTheLargestPacket) {
    std::vector<std::uint8_t> payload(5000, 0x5A);
    const std::size_t length =
        writer->writePacket(payload.data(), 3, payload.size(), 2040, TRPSender::Header{});
    // The result is the size of the whole packet, not of the payload: 9 header bytes leave room
    // for 4,087 of the 5,000 bytes, and the rest is dropped.
    EXPECT_EQ(length, 4096u);
    const auto got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 4096u);
    EXPECT_EQ(got[0].back(), 0x5A);
}

// Two redundancy packets follow the fourth data packet of the group. They carry the position of
// the group's first packet, their own index and both group sizes, which tell a receiver which data
// packets they cover.
TEST_F(PacketWire, RedundancyPacketsOfAGroupOfFour) {
    context.userSettings().setInt(I::FecDataBlocks, 4);
    context.userSettings().setInt(I::FecRedundancyBlocks, 2);
    writer->setPosition(0x80000000u);
    const std::size_t sizes[4] = {1001, 1003, 999, 1000};
    std::vector<std::vector<std::uint8_t>> sent;
    for (const std::size_t size : sizes) {
        // Payload so that header (9 bytes) and payload make the packet's size.
        std::vector<std::uint8_t> payload(size - 9);
        // The contents differ from packet to packet, because four equal payloads would cancel out
        // in the XOR and hide mistakes.
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i * 7 + size);
        writer->writePacket(payload.data(), 3, payload.size(), 2040, TRPSender::Header{});
    }
    const auto got = drain();
    ASSERT_EQ(got.size(), 6u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].size(), sizes[i]);
        EXPECT_EQ(got[i][1] & 0x0C, 0) << "sent data packets carry no padding mark";
    }
    for (std::uint32_t j = 0; j < 2; ++j) {
        const auto& p = got[4 + j];
        // The data packets differ in size, so each is padded to one block size B before they are
        // combined. B = 1,008 leaves even the largest, at 1,003 bytes, room for its count byte.
        ASSERT_EQ(p.size(), 1019u); // 11 + B, B = 1,008
        EXPECT_EQ(p[1], 0xC0);      // the flag, then the top bits of 2^31
        const auto r = refdecoder::readRedundancyHeader(p.data());
        EXPECT_EQ(r.version, 3);
        EXPECT_TRUE(r.redundancy);
        EXPECT_EQ(r.position, 0x80000000u);
        EXPECT_EQ(r.sampleCount, 2040u);
        EXPECT_EQ(r.index, j);
        EXPECT_EQ(r.k, 4u);
        EXPECT_EQ(r.m, 2u);
        EXPECT_EQ(r.zeroBits, 0u);
    }
    // Block 0 is the XOR of the padded data packets: 7, 5, 9 and 8 bytes of
    // padding, each with a one-byte count (c = 1).
    std::vector<std::uint8_t> x(1008, 0);
    const std::size_t pads[4] = {7, 5, 9, 8};
    for (int i = 0; i < 4; ++i) {
        std::vector<std::uint8_t> block = got[i];
        // Rebuilds the padded form: zeros up to 1,008 bytes, the padding mark in byte 1 and the
        // number of added bytes in the last one, such as 7 for the packet of 1,001. The packets on
        // the wire lack all this, so a receiver must do the same before it XORs three of them with
        // block 0 to get the fourth, whose last byte then tells how much to strip.
        block.resize(1008, 0);
        block[1] |= 0x04;
        block[1007] = static_cast<std::uint8_t>(pads[i]);
        for (std::size_t b = 0; b < 1008; ++b)
            x[b] ^= block[b];
    }
    // The 11 header bytes of the redundancy packet are not part of the XOR. Block 1 is checked by
    // its header only.
    EXPECT_EQ(std::vector<std::uint8_t>(got[4].begin() + 11, got[4].end()), x);
}

} // namespace
