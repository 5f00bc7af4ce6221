// GPS seconds in the stream: the audio source on injected clocks, with the
// time reader in system-clock mode, stamps one packet per second once the
// stamper has locked, with the second's code and its place in the block.
#include "ReferenceStreamReceiver.h"
#include "codec/ExternalDemodulatedAudioSource.h"
#include "codec/QuadrelContext.h"
#include "codec/QuadrelEncoderController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace codec;
using UI = UserSettings::IntegerSetting;
using UB = UserSettings::BooleanSetting;

TEST(GpsStampedPacketsTest, OnePacketASecondCarriesTheSecondAndItsPlace) {
    QuadrelContext context;
    context.userSettings().setBool(UB::GpsTimeStamps, true);
    context.userSettings().setInt(UI::NmeaDevice, -2);
    platform::FakeClock steady;
    steady.setMicros(1'000'000);
    FakeWallClock wall(1'766'100'000'700'000);
    testsupport::PacketCollector rx;
    QuadrelEncoderController controller(context);
    controller.sender().setDestinationPause(std::chrono::milliseconds(0));
    controller.addDestination("127.0.0.1", rx.port(), "", false);
    for (int i = 0; i < 300 && controller.sender().destinationCount() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto source = std::make_unique<ExternalDemodulatedAudioSource>(controller.sender(), context, steady,
                                                                   wall, false);

    // 70 s of blocks; each block's clock time passes before it is fed, and
    // the encode thread codes it before the next.
    std::vector<float> a(2040), z(2040, 0.0f);
    const int blocks = 70 * 192000 / 2040;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < 2040; ++i)
            a[i] = 0.2f * std::sin(0.02f * static_cast<float>(b * 2040 + i));
        steady.advanceMicros(10625);
        wall.setMicros(wall.nowMicros() + 10625);
        source->gpsStamper().reader().pollSystemClock();
        ASSERT_TRUE(source->feed(a.data(), a.data(), z.data(), z.data(), 0.0f, 0.0f, 2040, false));
        for (int i = 0; i < 2000 && source->packetsSent() < static_cast<std::uint64_t>(b + 1); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        // A paced sender: at most a few packets wait.
        for (int i = 0; i < 2000 && controller.sender().queued() > 16; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    rx.waitQuiet(200);
    source.reset();
    rx.stop();

    std::size_t rebuilt = 0;
    const auto packets = testsupport::streamDataPackets(rx.packets(), {}, "", rebuilt);
    ASSERT_GT(packets.size(), static_cast<std::size_t>(blocks - 20));
    std::vector<std::size_t> stamped;
    std::uint32_t lastCode = 0;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        const auto h = refdecoder::readDataHeader(packets[k].data());
        if (!h.timeStamp)
            continue;
        EXPECT_LT(h.stampPosition, 2040u * 1048575u / 65536u + 1) << "inside the block's 2,040 samples";
        if (!stamped.empty()) {
            EXPECT_EQ(h.secondCode, (lastCode + 1) % 86400) << "packet " << k;
            const std::size_t apart = k - stamped.back();
            EXPECT_TRUE(apart >= 93 && apart <= 95) << apart << " packets between stamps";
        }
        stamped.push_back(k);
        lastCode = h.secondCode;
    }
    // Locked after 33 matched pulses (about 45 s here): a stamp every second since.
    EXPECT_GE(stamped.size(), 15u);
    EXPECT_LE(stamped.size(), 30u);
    const auto wallSecond = static_cast<std::uint32_t>((wall.nowMicros() / 1000000) % 86400);
    EXPECT_LE(std::abs(static_cast<int>(wallSecond) - static_cast<int>(lastCode)), 2);
    EXPECT_EQ(context.streamFeedback().record().lockState, 1u);
}

} // namespace
