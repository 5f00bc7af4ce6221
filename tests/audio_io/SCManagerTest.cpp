// Finding and creating devices, and the default device choice.

#include "FakeRig.h"

#include "audio_io/PortAudioStream.h"
#include "audio_io/SCPortAudioDevice.h"
#include "audio_io/SCSplitter.h"

#include <gtest/gtest.h>

TEST(SCManager, RoutesWithTheSameStreamSettingsShareOneDuplexDevice) {
    ScopedFakeHost fake;
    FakePortAudioHost::Device d;
    d.name = "Card";
    fake.host.addDevice(d);
    SCManager m;
    const int a = scFindOrCreateDevice(m, true, 0, 0, 0, 1, 0, 1024, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(scFindOrCreateDevice(m, true, 0, 0, 0, 1, 0, 1024, 0, 0, 0, 0, 0, 0), a);
    const int b = scFindOrCreateDevice(m, true, 0, 0, 1, 0, 0, 1024, 0, 0, 0, 0, 0, 0);
    EXPECT_NE(a, b) << "another channel pair is another stream";
    EXPECT_EQ(scFindOrCreateDevice(m, false, 0, 0, 2, 3, 0, 1024, 0, 0, 0, 0, 0, 0), -1);
    // Kinds without a device class get none.
    EXPECT_EQ(scFindOrCreateDevice(m, true, 4, 0, 0, 1, 0, 1024, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(scFindOrCreateDevice(m, true, 1, 0, 0, 1, 0, 1024, 0, 0, 0, 0, 0, 0), -1);
    // After a deletion the same settings come back in the lowest free slot.
    m.deleteDevice(a);
    EXPECT_EQ(scFindOrCreateDevice(m, true, 0, 0, 0, 1, 0, 1024, 0, 0, 0, 0, 0, 0), a);
    // There are 1,024 slots.
    for (int i = 2; i < SCManager::kMaxDevices; ++i) {
        ASSERT_EQ(scFindOrCreateDevice(m, true, 0, 0, 0, 1, 0, 2000 + i, 0, 0, 0, 0, 0, 0), i);
    }
    EXPECT_EQ(scFindOrCreateDevice(m, true, 0, 0, 0, 1, 0, 9999, 0, 0, 0, 0, 0, 0), -1);
}

TEST(SCManager, TheDefaultDeviceIsTheFirstUsableOneUnlessAHifiberryIsFound) {
    ScopedFakeHost fake;
    auto add = [&](const char* name, int inputs, int outputs) {
        FakePortAudioHost::Device d;
        d.name = name;
        d.maxInputs = inputs;
        d.maxOutputs = outputs;
        return fake.host.addDevice(d);
    };
    EXPECT_EQ(findDefaultPortAudioDevice(true), -1);
    add("Playback only", 0, 2);
    add("USB", 2, 2);
    add("snd_rpi_hifiberry_dac", 0, 2);
    add("snd_rpi_hifiberry_dacplusadc", 2, 2);
    EXPECT_EQ(findDefaultPortAudioDevice(true), 3);
    EXPECT_EQ(findDefaultPortAudioDevice(false), 2);
}

TEST(SCManager, ConfigurationFollowsTheInstanceSettings) {
    FakeRig rig;
    FakePortAudioHost::Device d;
    d.name = "Card";
    const int dev = rig.fake.host.addDevice(d);
    rig.io().deviceSelection[2] = dev;
    rig.io().deviceSelection[4] = dev;
    rig.attach();
    rig.idle(0.5);
    SCConnection& c = rig.connection();
    SubtargetBase& in = c.route(0)->getSubtarget(0);
    SCSplitter::Subtarget& out = c.splitter(2)->target(0);
    EXPECT_TRUE(in.enabled.current);
    EXPECT_TRUE(out.enabled.current);
    EXPECT_EQ(in.device.load(), out.device.load()) << "one duplex device";
    EXPECT_FLOAT_EQ(out.latency.pending, 1.0f);
    EXPECT_FALSE(c.route(1)->getSubtarget(0).enabled.current) << "input 2 is not available";
    EXPECT_EQ(rig.io().appliedSelection[4], dev);
    EXPECT_TRUE(rig.io().ioChanged);

    // A device that does not exist: the route says so and nothing opens.
    rig.io().deviceSelection[4] = 7;
    rig.idle(0.5);
    EXPECT_STREQ(out.statusText, "");
    char text[128];
    ASSERT_TRUE(rig.io().routeStatusText(4, text));
    EXPECT_STREQ(text, "Could not fetch PortAudio device information");
}
