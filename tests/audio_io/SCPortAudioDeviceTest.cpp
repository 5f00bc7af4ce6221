// The PortAudio device halves and their duplex.

#include "FakePortAudioHost.h"

#include "audio_io/PortAudioStream.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCPortAudioDevice.h"

#include <gtest/gtest.h>

TEST(SCPortAudioDevice, BlockSizesHostTagsAndRingSizes) {
    EXPECT_EQ(blockSizeForRate(48000), 1024);
    EXPECT_EQ(blockSizeForRate(96000), 2048);
    EXPECT_EQ(blockSizeForRate(128000), 2048);
    EXPECT_EQ(blockSizeForRate(128001), 4096);
    EXPECT_EQ(hostTagFromName("system"), 0x73797374u);
    EXPECT_EQ(hostTagFromName("Built-in (Core Audio)"), 0x436F7265u);
    EXPECT_EQ(hostTagFromName("ab"), 0x6162u);
    EXPECT_EQ(hostTagFromName(""), 0u);

    ScopedFakeHost fake;
    FakePortAudioHost::Device d;
    d.name = "Card";
    fake.host.addDevice(d);
    SCManager m;
    SCPortAudioDevice dev(&m);
    dev.createStream(0, 0, 1, 0, 1024);
    EXPECT_EQ(dev.hostTag, hostTagFromName("Card"));
    struct Row {
        int callbackFrames;
        float latency;
        int rate;
        int target, size;
    };
    const Row rows[] = {
        {512, 0.1f, 48000, 5632, 50176},  // 4800 -> 5120 + 512
        {0, 0.001f, 48000, 129, 50176},   // 48 raised to 128, callbacks of 1 frame
        {256, 1.0f, 44100, 44544, 111138}, // 22050 + 2 x 44544
    };
    for (const Row& row : rows) {
        dev.outputRecord->latestFrames = row.callbackFrames;
        SCSampleBuffers set;
        dev.resetRingState(row.rate, set, row.latency);
        EXPECT_EQ(set.offset, row.target);
        EXPECT_EQ(set.size, row.size);
    }
}

// Every device of the JACK server (its own clients' ports or another
// client's) runs on the server's clock: they all take the server's tag, which
// no card's name gives; a card keeps its name's tag.
TEST(SCPortAudioDevice, EveryDeviceOfTheJackServerHasTheServersHostTag) {
    ScopedFakeHost fake;
    const int jack = fake.host.addHostApi(paJACK, "JACK Audio Connection Kit");
    struct Row {
        const char* name;
        bool onJack;
        std::uint32_t tag;
    };
    const Row rows[] = {
        {"system (JACK Audio Connection Kit)", true, kJackServerTag},
        {"lumivox-peer (JACK Audio Connection Kit)", true, kJackServerTag},
        {"JK", false, hostTagFromName("JK")},
        {"Card", false, hostTagFromName("Card")},
    };
    for (const Row& row : rows) {
        FakePortAudioHost::Device d;
        d.name = row.name;
        d.hostApi = row.onJack ? jack : 0;
        const int index = fake.host.addDevice(d);
        SCManager m;
        SCPortAudioDevice dev(&m);
        dev.createStream(index, 0, 1, 0, 1024);
        EXPECT_EQ(dev.hostTag, row.tag) << row.name;
        EXPECT_EQ(row.tag == kJackServerTag, row.onJack) << row.name;
    }
}

TEST(SCPortAudioDevice, DuplexOpensOnlyTheHalvesThatAreUsed) {
    ScopedFakeHost fake;
    FakePortAudioHost::Device d;
    d.name = "Card";
    const int index = fake.host.addDevice(d);
    SCManager m;
    SCPortAudioDevice dev(&m);
    dev.createStream(index, 0, 1, 0, 1024);
    dev.sampleRate.pending = 96000;
    dev.channelOwner[0].pending = SCChannelOwner{0, 2, 0};
    dev.channelOwner[1].pending = SCChannelOwner{0, 2, 0};
    dev.updateUsedChannelCount();
    ASSERT_TRUE(dev.openStream());
    ASSERT_EQ(fake.host.streams().size(), 1u);
    EXPECT_FALSE(fake.host.streams()[0]->input);
    EXPECT_EQ(dev.blockSize, 2048);
    dev.activate();
    EXPECT_TRUE(dev.startStream());
    EXPECT_TRUE(fake.host.streams()[0]->started);
    EXPECT_TRUE(dev.closeStream());

    // Errors of both halves are joined input first, each cause whole: one
    // both share is said once, and the details before the causes go when the
    // two do not fit together. Only two long causes that differ are cut, at
    // 127 characters.
    const std::string gone = "the audio server is not running";
    const std::string lost = "the device was unplugged while it played its stream";
    const struct {
        std::string in, out, shown;
    } cases[] = {
        {"Error opening: a", "Error opening: b", "Error opening: a - Error opening: b"},
        {"Error opening (ID 3, 2 ch, srate 48000): " + gone,
         "Error opening (2 ch, srate 48000): " + gone,
         "Error opening (ID 3, 2 ch, srate 48000): " + gone},
        {"Error opening (ID 3, 2 ch, srate 48000): " + gone,
         "Error starting (2 ch, srate 48000): " + lost,
         "Error opening: " + gone + " - Error starting: " + lost},
        {"", "Error starting: " + lost, "Error starting: " + lost},
        {std::string(100, 'i'), std::string(100, 'o'),
         std::string(100, 'i') + " - " + std::string(24, 'o')},
    };
    for (const auto& c : cases) {
        std::snprintf(dev.inputRecord->errorText, 128, "%s", c.in.c_str());
        std::snprintf(dev.outputRecord->errorText, 128, "%s", c.out.c_str());
        EXPECT_TRUE(dev.fetchErrorText());
        EXPECT_EQ(std::string(dev.statusText), c.shown) << c.in << " | " << c.out;
    }

    // A device PortAudio cannot describe keeps a text saying so.
    SCPortAudioDevice missing(&m);
    missing.createStream(5, 0, 1, 0, 1024);
    EXPECT_STREQ(missing.statusText, "Could not fetch PortAudio device information");
    EXPECT_EQ(missing.SCInputDevice::deviceChannels, 0);
    EXPECT_STREQ(missing.getDeviceName(), "Error: Invalid DeviceID");
    missing.SCOutputDevice::channelOwner[0].pending = SCChannelOwner{0, 2, 0};
    missing.updateUsedChannelCount();
    EXPECT_FALSE(missing.openStream());
    EXPECT_TRUE(missing.fetchErrorText());
    EXPECT_STREQ(missing.statusText, "Could not fetch PortAudio device information");
}
