// The parameter set's input/output definitions start the stream announcement
// listener through the program's hooks: the factory settings switch discovery
// on, so a freshly built set has the listener running, and an announcement
// sent on the (loopback-only) network appears in its list.
#include "app/AnnouncementHooks.h"

#include "app/Model.h"
#include "audio_io/AnnouncementPackets.h"
#include "audio_io/NetNamespace.h"
#include "audio_io/StreamAnnouncementListener.h"
#include "params/ParSet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(AnnouncementHooks, TheFactorySettingsStartTheListenerThatSeesAnnouncements) {
    RUN_IN_LOOPBACK_NAMESPACE([] {
        auto listener = std::make_unique<StreamAnnouncementListener>();
        AnnouncementHooks hooks(*listener);
        Model model;
        {
            ParSet set(nullptr, &model, &hooks);
            ASSERT_TRUE(hooks.running());
        }
        const int sender = socket(AF_INET, SOCK_DGRAM, 0);
        const unsigned char ttl = 1;
        setsockopt(sender, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9875);
        inet_pton(AF_INET, "239.255.255.255", &to.sin_addr);
        const std::uint8_t device[4] = {10, 0, 0, 9};
        const auto sap = sapAnnouncement(device, "Studio feed", "IN IP4 239.69.0.12/32");
        std::vector<DiscoveredStream> streams(8);
        int count = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (count == 0 && std::chrono::steady_clock::now() < until) {
            sendto(sender, sap.data(), sap.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            count = listener->copyStreams(streams.data(), static_cast<int>(streams.size()));
        }
        close(sender);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(streams[0].streamNumber, 12);
        EXPECT_STREQ(streams[0].name, "Studio feed");
        hooks.stopAnnouncementListener();
        EXPECT_FALSE(hooks.running());
    });
}

} // namespace
