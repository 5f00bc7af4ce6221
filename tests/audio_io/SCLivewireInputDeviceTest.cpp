// The audio-over-IP input device: its groups and rings, and an L24 stream
// from GStreamer heard on an input route (inside a loopback-only namespace).

#include "FakePortAudioHost.h"
#include "NetNamespace.h"
#include "TestDevices.h"

#include "audio_io/InstanceRing.h"
#include "audio_io/SCLivewireInputDevice.h"
#include "audio_io/SoundCardLayer.h"

#include <arpa/inet.h>
#include <signal.h>

#include <cmath>
#include <thread>

namespace {

std::string dotted(std::uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

} // namespace

TEST(SCLivewireInputDevice, StreamNumbersMapToTheirGroups) {
    struct Row {
        int scheme, octet, stream;
        const char* group;
    };
    const Row rows[] = {
        {1, 0, 1234, "239.192.4.210"}, {0, 300, 1, "239.44.0.1"},
        {2, 0, 1, "239.69.0.1"},       {3, 0, 0x0102, "239.1.1.2"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(dotted(SCLivewireInputDevice::groupAddress(row.scheme, row.octet, row.stream)),
                  row.group);
    }
    EXPECT_EQ(SCLivewireInputDevice::groupAddress(4, 0, 1), 0u);
}

TEST(SCLivewireInputDevice, WritesStreamAudioIntoTheRingsAtItsRateFactor) {
    ConnectionRig rig;
    // The device's session needs no network for this: it is never joined.
    SCLivewireInputDevice d(&rig.manager, 0, 2, 0, 1, 2, 0.1f);
    EXPECT_EQ(d.hostTag, 0xFFFFFFFFu);
    d.prepareOpen();
    EXPECT_EQ(d.hostTag, SCLivewireInputDevice::kHostTag);
    EXPECT_STREQ(d.getDeviceName(), "LiveWire");
    // Without used channels the device opens without joining anything.
    EXPECT_TRUE(d.openStream());
    EXPECT_EQ(d.receiver()->group(), 0u);

    // Only device channel 1 in use: it takes the first column, stride 2.
    d.channelUse[1].pending = 1;
    d.updateUsedChannelCount();
    d.activate();
    d.ringSize = SCLivewireInputDevice::kRingFloats;
    d.ensureRing(1);
    d.channelOpen[1] = true;
    std::vector<float> block(2 * 240);
    for (int i = 0; i < 240; ++i) {
        block[2 * i] = 0.5f;
        block[2 * i + 1] = -0.5f;
    }
    d.onStreamAudio(block.data(), 240, 2, true);
    EXPECT_EQ(d.writePos, 480) << "240 frames at rate factor 2";
    EXPECT_EQ(d.framesPerCallback, 480);
    EXPECT_FLOAT_EQ(d.channelBuffers[1][0], 16384.0f);
    EXPECT_FLOAT_EQ(d.channelBuffers[1][479], 16384.0f);

    // The receiver's status becomes the device's text.
    d.receiver()->lastStatus = rtp::ERR_RTP_MULTICAST_JOIN;
    EXPECT_TRUE(d.fetchErrorText());
    EXPECT_STREQ(d.statusText, "Could not join the multicast group");
    d.receiver()->lastStatus = 0;
    EXPECT_FALSE(d.fetchErrorText());
}

TEST(SCLivewireInputDevice, AnL24StreamFromGStreamerIsHeardOnTheInputRoute) {
    RUN_IN_LOOPBACK_NAMESPACE([] {
        ScopedFakeHost fake; // no sound card: the stream is the only input
        SCManager manager;
        SoundCardLayer layer(manager);
        SCLoopbackInstance instance;
        InstanceIo& io = instance.io();
        // AES67 stream 1 on 239.69.0.1; the instance runs at the stream's rate.
        io.deviceSelection[2] = InstanceIo::kSelectStreamBase + 1;
        io.addressScheme[2] = 2;
        io.streamNumber[2] = 1;
        io.routeRate[2] = 48000;
        io.routeAvailable[4] = false;
        instance.ioState().processingRate = 48000;
        ASSERT_TRUE(layer.start());
        ASSERT_TRUE(layer.attachInstance(instance, nullptr, false));

        const char* argv[] = {"gst-launch-1.0", "-q", "audiotestsrc", "is-live=true",
                              "freq=440", "volume=0.5", "!", "audioconvert", "!",
                              "audio/x-raw,format=S24BE,rate=48000,channels=2", "!",
                              "rtpL24pay", "!", "udpsink", "host=239.69.0.1", "port=5004",
                              "auto-multicast=true", nullptr};
        pid_t sender = -1;
        ASSERT_EQ(posix_spawnp(&sender, argv[0], nullptr, nullptr, const_cast<char**>(argv),
                               environ),
                  0)
            << "gst-launch-1.0 could not be started";

        // Collect two seconds of the main input from the instance ring, from
        // the time the stream has arrived (a loaded machine can start the
        // sender late: the ring carries silence until then).
        InstanceRing& ring = instance.ring();
        std::vector<float> left;
        const auto heard = [&manager]() -> std::uint64_t {
            SCDeviceBase* d = manager.devices[0].load();
            SCLivewireInputDevice* l = d != nullptr ? d->asLivewireInputDevice() : nullptr;
            return l != nullptr && l->receiver() != nullptr ? l->receiver()->packetCount.load() : 0;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (left.size() < 96000 && std::chrono::steady_clock::now() < until) {
            if (heard() < 20)
                left.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int r = ring.readPos[0];
            const int n = ring.unread(0) / 2;
            for (int i = 0; i < n; ++i) {
                left.push_back(ring.samples[(r + 2 * i) & InstanceRing::kMask]);
            }
            ring.readPos[0] = (r + 2 * n) & InstanceRing::kMask;
            ring.room.signal();
        }
        kill(sender, SIGTERM);
        waitpid(sender, nullptr, 0);
        SCDeviceBase* device = manager.devices[0].load();
        ASSERT_NE(device, nullptr);
        ASSERT_NE(device->asLivewireInputDevice(), nullptr);
        auto* receiver = device->asLivewireInputDevice()->receiver();
        EXPECT_GT(receiver->packetCount, 100u);
        EXPECT_EQ(receiver->ignoredPackets, 0u);

        ASSERT_GE(left.size(), 48000u) << "the stream did not reach the input route";
        // Skip the start (silence until the first packets, then the warm-up).
        const std::size_t from = left.size() / 2;
        float peak = 0.0f;
        int crossings = 0;
        for (std::size_t i = from + 1; i < left.size(); ++i) {
            peak = std::max(peak, std::fabs(left[i]));
            crossings += (left[i - 1] < 0.0f) != (left[i] < 0.0f);
        }
        const double seconds = static_cast<double>(left.size() - from) / 48000.0;
        // No stretch of silence inside the stream (a sine touches 0 alone).
        int run = 0;
        int longestZeroRun = 0;
        for (std::size_t i = from; i < left.size(); ++i) {
            run = left[i] == 0.0f ? run + 1 : 0;
            longestZeroRun = std::max(longestZeroRun, run);
        }
        EXPECT_LT(longestZeroRun, 3);
        EXPECT_NEAR(peak, 0.5f * 32768.0f, 0.5f * 32768.0f * 0.02f);
        EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 10.0);
        EXPECT_TRUE(layer.detachInstance(std::chrono::seconds(5)));
        layer.stop();
    });
}
