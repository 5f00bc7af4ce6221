// The codec settings sync: what the host's record hands to a real codec, the
// bit-rate choice by format, redundancy, gross rate and limiter, the
// destinations with their one call of delay, and protection only with a key.
#include "codec/KorvanQuadrel.h"
#include "codec/QuadrelContext.h"
#include "codec/QuadrelEncoderController.h"
#include "engine/EncoderSettingsSync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using UI = codec::UserSettings::IntegerSetting;
using UB = codec::UserSettings::BooleanSetting;
using UF = codec::UserSettings::FloatSetting;
using US = codec::UserSettings::StringSetting;
using II = codec::InternalSettings::IntegerSetting;

// Runs the settings sync against a real codec and reads back what reached the codec's settings and
// its sender. The tests share one pattern: fill in the host's record, call sync(), then compare
// the codec's user and internal settings, the fields written back into the record, or the
// destination ids and count. The sync sees later changes to the record and remembers what it
// handed over before, so the number and order of calls matter. Plain settings arrive with the same
// call, while destinations lag by one.
class Quiet : public codec::KorvanExternalCallbacks {
public:
    void onLogMessage(std::int32_t, const char*) override {}
};

class EncoderSettingsSyncTest : public ::testing::Test {
protected:
    // The pause is zero so that the fixed wait in destinations() does not have to cover it as
    // well.
    EncoderSettingsSyncTest() {
        codec.initialize();
        codec.controller()->sender().setDestinationPause(std::chrono::milliseconds(0));
    }
    std::int32_t userInt(UI i) { return codec.context().userSettings().getInt(i); }
    bool userBool(UB b) { return codec.context().userSettings().getBool(b); }
    // Waits a fixed time instead of polling for an expected count, so it also serves checks that
    // the count has not changed yet.
    std::size_t destinations() {
        // Commands are applied by the sender's manager thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return codec.controller()->sender().destinationCount();
    }

    // Declaration order matters: the codec is given the address of quiet, and the sync is built on
    // codec and record. Destruction runs in reverse, so the sync goes first.
    Quiet quiet;
    codec::KorvanQuadrel codec{"", &quiet, 0};
    CodecSettingsRecord record;
    EncoderSettingsSync sync{codec, record};
};

TEST_F(EncoderSettingsSyncTest, TheBitRateFollowsTheFormat) {
    struct Case {
        std::int32_t version;
        bool extended;
        std::int32_t bitrate;
        bool boolean16;
    };
    // Version 0 takes bitrateV0 whether extended or not. Versions 3 and 4 with the extended option
    // take bitrateV4 and set Boolean16; the remaining cases, -1 included, take bitrateV1. The
    // three rates differ, so a wrong choice shows.
    for (const Case& c : {Case{0, false, 256, false}, Case{0, true, 256, false}, Case{4, true, 480, true},
                          Case{4, false, 320, false}, Case{3, true, 480, true}, Case{2, true, 320, false},
                          Case{1, false, 320, false}, Case{-1, true, 320, false}}) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " extended " << c.extended);
        record.version = c.version;
        record.extendedOption = c.extended;
        record.bitrateV0 = 256;
        record.bitrateV1 = 320;
        record.bitrateV4 = 480;
        sync.sync();
        EXPECT_EQ(userInt(UI::StreamFormatVersion), c.version);
        EXPECT_EQ(userInt(UI::Bitrate), c.bitrate);
        EXPECT_EQ(userBool(UB::Boolean16), c.boolean16);
    }
}

TEST_F(EncoderSettingsSyncTest, RedundancyGrossRateAndLimiter) {
    struct Case {
        std::int32_t data, redundancy, margin;
        bool limiter;
        std::int32_t fecData, fecRedundancy, gross, limit;
    };
    // With 4 data and 2 redundancy blocks, 320 kbit/s grows to 320 * 6 / 4 = 480; the margin of 20
    // makes 500 kbit/s, a limit of 62500 bytes per second. With 3 and 1, 426.67 becomes 427, and
    // the limit comes from that rounded value: 427 * 125 = 53375. If either count is zero, both
    // reach the codec as zero and the gross rate stays 320.
    for (const Case& c : {Case{4, 0, 20, true, 0, 0, 320, 42500}, Case{0, 2, 20, true, 0, 0, 320, 42500},
                          Case{4, 2, 20, true, 4, 2, 480, 62500}, Case{3, 1, 0, true, 3, 1, 427, 53375},
                          Case{4, 2, 20, false, 4, 2, 480, 0}}) {
        SCOPED_TRACE(testing::Message() << c.data << "/" << c.redundancy << " limiter " << c.limiter);
        record.version = 3;
        record.bitrateV1 = 320;
        // Despite their names, these fields carry the data block count, the redundancy block count
        // and a margin in kbit/s.
        record.redundancyPacketDelay = c.data;
        record.redundancyPacketOverhead = c.redundancy;
        record.maxTransportBytesPerSecond = c.margin;
        record.rateLimiterOn = c.limiter;
        sync.sync();
        EXPECT_EQ(userInt(UI::FecDataBlocks), c.fecData);
        EXPECT_EQ(userInt(UI::FecRedundancyBlocks), c.fecRedundancy);
        EXPECT_EQ(record.totalRateKbps, c.gross);
        EXPECT_EQ(userInt(UI::RateLimit), c.limit);
    }
}

TEST_F(EncoderSettingsSyncTest, FirstCallSendsTheRateAndAsksForAReconfiguration) {
    record.inputSampleRate = 176400;
    record.resetInterval = 2.5f;
    record.gpsDeviceSelection = 102;
    std::strcpy(record.gpsDeviceName, "/dev/gps0");
    record.gpsStampingDelay = 0.25f;
    // The result tells whether to feed the encoder, not whether settings were handed over: the
    // checks below find them in the codec all the same.
    EXPECT_FALSE(sync.sync()) << "the encoder is off";
    EXPECT_EQ(codec.context().internalSettings().getInt(II::InputSampleRate), 176400);
    EXPECT_TRUE(userBool(UB::ReconfigureRequest));
    EXPECT_EQ(codec.context().userSettings().getFloat(UF::ResetInterval), 2.5f);
    EXPECT_EQ(userInt(UI::NmeaDevice), 102);
    EXPECT_EQ(codec.getSetting(US::NmeaDevicePath), "/dev/gps0");
    EXPECT_EQ(codec.context().userSettings().getFloat(UF::PulseOffset), 0.25f);
    // Cleared by hand, so that a second request from an unchanged record would be seen.
    codec.context().userSettings().setBool(UB::ReconfigureRequest, false);
    sync.sync();
    EXPECT_FALSE(userBool(UB::ReconfigureRequest)) << "nothing changed";
}

TEST_F(EncoderSettingsSyncTest, DestinationsFollowTheResultOneCallLater) {
    record.encoderEnabled = 1;
    auto& d = record.destinations[7];
    d.enabled = 1;
    std::strcpy(d.address, "127.0.0.1");
    d.port = 9000;
    EXPECT_TRUE(sync.sync());
    EXPECT_EQ(sync.destinationId(7), -1) << "added by the call after the first true result";
    EXPECT_TRUE(sync.sync());
    const std::int32_t first = sync.destinationId(7);
    EXPECT_GE(first, 0);
    EXPECT_EQ(destinations(), 1u);
    sync.sync();
    EXPECT_EQ(sync.destinationId(7), first) << "an unchanged destination is left alone";

    d.port = 9001;
    sync.sync();
    EXPECT_GE(sync.destinationId(7), 0);
    EXPECT_NE(sync.destinationId(7), first) << "a changed port gives a new id";
    EXPECT_EQ(destinations(), 1u);

    // Off: feeding stops at once, the destinations go one call later.
    record.encoderEnabled = 0;
    EXPECT_FALSE(sync.sync());
    EXPECT_EQ(destinations(), 1u);
    EXPECT_FALSE(sync.sync());
    // A removed destination reads -2, unlike the -1 of one not added yet or refused.
    EXPECT_EQ(sync.destinationId(7), -2);
    EXPECT_EQ(destinations(), 0u);

    // A port outside 1..65535 is refused, not resolved.
    record.encoderEnabled = 1;
    d.port = 70000;
    // The first call only turns the result true again; the second gets as far as the destination
    // and its port.
    sync.sync();
    sync.sync();
    EXPECT_EQ(sync.destinationId(7), -1);
    EXPECT_EQ(destinations(), 0u);
}

TEST_F(EncoderSettingsSyncTest, ProtectionNeedsAKey) {
    record.protectStream = 1;
    sync.sync();
    EXPECT_FALSE(userBool(UB::ProtectionEnabled)) << "no key, whatever the flag says";
    sync.setProtectionKey("000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(codec.getSetting(US::ProtectionKey), "000102030405060708090a0b0c0d0e0f");
    // No sync() lies between: setting the key applies the record's protection flag by itself.
    EXPECT_TRUE(userBool(UB::ProtectionEnabled));
    record.protectStream = 0;
    sync.sync();
    EXPECT_FALSE(userBool(UB::ProtectionEnabled));
}

TEST_F(EncoderSettingsSyncTest, CallsFromTwoThreadsNeverOverlap) {
    // The record's writer holds the record lock, as the passes hold the
    // settings lock.
    std::recursive_mutex recordLock;
    sync.setRecordLock(&recordLock);
    record.encoderEnabled = 1;
    std::strcpy(record.destinations[0].address, "127.0.0.1");
    record.destinations[0].enabled = 1;
    std::atomic<bool> stop{false};
    std::thread keys([&] {
        for (int i = 0; i < 200; ++i)
            sync.setProtectionKey(i % 2 ? "000102030405060708090a0b0c0d0e0f" : "");
        stop = true;
    });
    int calls = 0;
    // At least 100 calls, even if the key thread finishes early, so that the port changes several
    // times.
    while (!stop || calls < 100) {
        {
            std::lock_guard hold(recordLock);
            // The port moves on every ten calls: 9000 for calls 0 to 9, then 9001, then 9002, and
            // 9000 again from call 30.
            record.destinations[0].port = 9000 + calls / 10 % 3;
        }
        sync.trySync();
        ++calls;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    keys.join();
    // With the key thread joined, this call brings the destination up to the last port written
    // before the count is taken.
    sync.sync();
    // The mutex is local to this test and dies before the fixture's sync, which must not keep a
    // pointer to it.
    sync.setRecordLock(nullptr);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(destinations(), 1u) << "every removal matched its addition";
}

} // namespace
