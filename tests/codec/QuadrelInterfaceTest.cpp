// The codec's programming interface and its audio sources at their edges:
// the calls before and after initialize, ancillary data through a reset
// section, the demodulated source's refusals, pilot phases and resampling
// start-up, the older format's absence, and a destruction that leaves no
// thread behind.
#include "ReferencePacketDecoder.h"
#include "ReferenceStreamReceiver.h"
#include "codec/AudioSource.h"
#include "codec/ExternalDemodulatedAudioSource.h"
#include "codec/KorvanQuadrel.h"
#include "codec/QuadrelContext.h"
#include "codec/QuadrelEncoderController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace codec;
using testsupport::Bytes;
using UI = UserSettings::IntegerSetting;
using II = InternalSettings::IntegerSetting;

class Callbacks : public KorvanExternalCallbacks {
public:
    void onLogMessage(std::int32_t, const char* text) override {
        std::lock_guard lock(mutex);
        lines.emplace_back(text);
        calls.fetch_add(1);
    }
    bool has(const std::string& part) {
        std::lock_guard lock(mutex);
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<int> calls{0};
};

/// Feeds `blocks` blocks of 1,020 samples of a quiet tone at 192 kHz.
void feedTone(KorvanQuadrel& q, int blocks) {
    std::vector<float> a(1020), z(1020, 0.0f);
    for (int b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] = 0.1f * std::sin(0.01f * static_cast<float>(b * 1020 + static_cast<int>(i)));
        q.feedDemodulatedAudio(a.data(), a.data(), z.data(), z.data(), 0.0f, 0.0f, a.size());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(QuadrelInterfaceTest, CallsBeforeInitializeAndASecondInitialize) {
    Callbacks log;
    KorvanQuadrel q("", &log, 0x1234567890ull);
    EXPECT_STREQ(q.getVersionNumberString(), "4.1.5");
    EXPECT_EQ(q.context().hostValue(), 0x34567890u) << "the low 32 bits of the host value";
    float x[4] = {};
    EXPECT_EQ(q.feedDemodulatedAudio(x, x, x, x, 0, 0, 4), 0);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(q.feedAncillaryData(data, 4, 0, false));
    EXPECT_EQ(q.addDestination("127.0.0.1", "9", "", false), -1);
    EXPECT_EQ(q.getAverageBitrate(), -1.0f);
    EXPECT_TRUE(q.generateRandomKey().empty());

    q.initialize();
    ASSERT_TRUE(q.initialized());
    QuadrelEncoderController* controller = q.controller();
    ExternalDemodulatedAudioSource* source = q.source();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(source) % 64, 0u);
    testsupport::PacketCollector rx;
    const std::int32_t id = q.addDestination("127.0.0.1", rx.port().c_str(), "", false);
    EXPECT_GE(id, 0);
    EXPECT_EQ(q.addDestination("127.0.0.1", "65536", "", false), -1) << "a port outside 1..65535";
    q.initialize();
    EXPECT_EQ(q.controller(), controller);
    EXPECT_EQ(q.source(), source);
    EXPECT_TRUE(waitFor([&] { return controller->sender().destinationCount() == 1; }));
    EXPECT_STREQ(q.getVersionNumberString(), "4.1.5");
    EXPECT_EQ(q.getSetting(UserSettings::StringSetting::ProtectionKey), "");
    EXPECT_EQ(q.generateRandomKey().size(), 32u);
}

TEST(QuadrelInterfaceTest, AncillaryDataGoesOutInTheNextResetSection) {
    Callbacks log;
    KorvanQuadrel q("", &log, 0);
    q.initialize();
    q.controller()->sender().setDestinationPause(std::chrono::milliseconds(0));
    testsupport::PacketCollector rx;
    q.addDestination("127.0.0.1", rx.port().c_str(), "", false);
    ASSERT_TRUE(waitFor([&] { return q.controller()->sender().destinationCount() == 1; }));

    std::vector<std::uint8_t> data(1024, 0xA5);
    EXPECT_FALSE(q.feedAncillaryData(data.data(), 1024, 1, false)) << "1,024 bytes";
    for (std::size_t i = 0; i < 1023; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_TRUE(q.feedAncillaryData(data.data(), 1023, 2, false));
    EXPECT_FALSE(q.feedAncillaryData(data.data(), 3, 0, false)) << "earlier data still waits";
    feedTone(q, 40);
    ASSERT_TRUE(waitFor([&] { return rx.count() >= 8; }));
    rx.stop();
    // Type 2 is taken as 1: a reset section at once, carrying the data.
    int carrying = 0;
    for (const Bytes& p : rx.packets()) {
        const auto h = refdecoder::readDataHeader(p.data());
        if (!h.reset || !(p[h.length + 4] & 0x10))
            continue;
        ++carrying;
        const std::uint8_t* at = p.data() + h.length + 41;
        ASSERT_EQ(at[0] | at[1] << 8, 1023);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1023, at + 2));
    }
    EXPECT_EQ(carrying, 1);
    EXPECT_TRUE(q.feedAncillaryData(data.data(), 3, 0, false)) << "the store is free again";
}

TEST(QuadrelInterfaceTest, DemodulatedSourceRefusesLargeBlocksAndStepsThePilotPhase) {
    Callbacks log;
    KorvanQuadrel q("", &log, 0);
    q.initialize();
    std::vector<float> a(4097, 0.0f);
    EXPECT_EQ(q.feedDemodulatedAudio(a.data(), a.data(), a.data(), a.data(), 0.99f, 0.1f, 4097), 0);
    EXPECT_TRUE(waitFor([&] { return log.has("Block size too large: 4097. Ignoring block"); }));
    EXPECT_EQ(q.source()->queuedRecords(), 0u);
    EXPECT_EQ(q.feedDemodulatedAudio(a.data(), a.data(), a.data(), a.data(), 0.99f, 0.1f, 4096), 1);
    const InputRecord* r = q.source()->stagingRecords();
    EXPECT_FLOAT_EQ(r[0].values[3], 0.99f);
    EXPECT_NEAR(r[1].values[3], 0.088958, 1e-5) << "0.99 + 19000 / 192000 - 1";
    EXPECT_EQ(r[1].values[5], 1.0f);
    EXPECT_EQ(q.context().internalSettings().getBool(InternalSettings::BooleanSetting::PilotPresent), true);
}

TEST(QuadrelInterfaceTest, FirstResampledFeedsWriteNothingUntilAFrameIsIn) {
    Callbacks log;
    KorvanQuadrel q("", &log, 0);
    q.setInternalSetting(II::InputSampleRate, 176400);
    q.initialize();
    std::vector<float> a(1000, 0.0f);
    EXPECT_EQ(q.feedDemodulatedAudio(a.data(), a.data(), a.data(), a.data(), 0.0f, 0.0f, 1000), 1);
    EXPECT_EQ(q.feedDemodulatedAudio(a.data(), a.data(), a.data(), a.data(), 0.0f, 0.0f, 1000), 1);
    EXPECT_EQ(q.source()->queuedRecords(), 0u) << "2,000 of the 2,352 samples of a first frame";
    EXPECT_EQ(q.source()->sampleRate(), 38400u);
    EXPECT_EQ(q.feedDemodulatedAudio(a.data(), a.data(), a.data(), a.data(), 0.0f, 0.0f, 1000), 1);
    EXPECT_EQ(q.source()->queuedRecords(), 384u) << "one frame: 384 records at 38.4 kHz";
}

TEST(QuadrelInterfaceTest, TheOlderFormatRefusesABitRateBeyondItsLevelTable) {
    Callbacks log;
    KorvanQuadrel q("", &log, 0);
    q.setSetting(UI::StreamFormatVersion, 0);
    q.setSetting(UI::Bitrate, 800);
    q.initialize();
    testsupport::PacketCollector rx;
    q.addDestination("127.0.0.1", rx.port().c_str(), "", false);
    feedTone(q, 20);
    EXPECT_TRUE(waitFor([&] { return q.source()->uncodedBlocks() >= 5; }));
    EXPECT_TRUE(waitFor([&] { return log.has("You're using a legacy Quadrel stream format."); }));
    EXPECT_TRUE(waitFor([&] {
        return log.has("Bit rate 800 kbit/s is outside the range of stream format version 0 (64 to 671 "
                       "kbit/s); no audio is sent");
    }));
    EXPECT_EQ(q.source()->packetsSent(), 0u);
    EXPECT_EQ(rx.count(), 0u);
}

TEST(QuadrelInterfaceTest, DestructionJoinsEveryThreadAndNoCallbackFollows) {
    Callbacks log;
    {
        KorvanQuadrel q("", &log, 0);
        q.initialize();
        testsupport::PacketCollector rx;
        q.addDestination("127.0.0.1", rx.port().c_str(), "", false);
        q.setSetting(UserSettings::BooleanSetting::GpsTimeStamps, true);
        q.setSetting(UI::NmeaDevice, -2); // the system clock: the reader thread runs
        feedTone(q, 20);
    }
    const int after = log.calls.load();
    EXPECT_GT(after, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(log.calls.load(), after);
}

TEST(QuadrelInterfaceTest, CodingValueCompression) {
    for (const auto& [v, expected] : {std::pair{100, 57}, std::pair{32, 32}, std::pair{33, 32},
                                      std::pair{64, 48}, std::pair{1, 1}, std::pair{20000, 183}})
        EXPECT_EQ(AudioSource::compressCodingValue(v), expected) << v;
}

} // namespace
