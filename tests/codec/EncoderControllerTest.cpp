// The encoder controller: its sender reached through the host's destination
// operations, its key operations, and a clean stop of every thread it started.
#include "UdpReceiver.h"
#include "codec/QuadrelContext.h"
#include "codec/QuadrelEncoderController.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using S = codec::UserSettings::StringSetting;

TEST(EncoderControllerTest, DestinationsAndKeysGoThroughTheController) {
    codec::QuadrelContext context;
    testsupport::UdpReceiver receiver;
    {
        auto controller = std::make_unique<codec::QuadrelEncoderController>(context);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(controller.get()) % 64, 0u);
        const std::int32_t id = controller->addDestination("127.0.0.1", receiver.port(), "", false);
        EXPECT_EQ(id, 0);
        for (int i = 0; i < 300 && controller->sender().destinationCount() < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(controller->setDestinationQoSEnabled(id, true));
        std::uint8_t payload[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        controller->sender().writePacket(payload, 3, sizeof payload, 2040,
                                         codec::TRPSender::Header{});
        EXPECT_EQ(receiver.receive().size(), 17u);

        const std::string key = controller->generateRandomKey();
        EXPECT_EQ(key.size(), 32u);
        EXPECT_EQ(context.userSettings().getString(S::ProtectionKey), key);
        EXPECT_TRUE(controller->checkProtectionKey(key));
        EXPECT_FALSE(controller->checkProtectionKey(key.substr(1)));
        EXPECT_EQ(controller->generateKeyFromPassword("pw"),
                  controller->generateKeyFromPassword("pw"));
        controller->clearDestinations();
        EXPECT_EQ(controller->sender().destinationCount(), 0u);
    } // the sender's threads are stopped and joined here, idle or not
}

} // namespace
