// Describing, opening, starting and closing PortAudio streams, and the two
// callbacks, on the fake host.

#include "FakePortAudioHost.h"

#include "audio_io/PortAudioStream.h"
#include "audio_io/SCManager.h"
#include "audio_io/SCPortAudioDevice.h"
#include "audio_io/SCText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Turns a null pointer into "(absent)", so a row can tell a string that was not given from an
// empty one, and no std::string is built from null.
std::string text(const char* t) { return t ? t : "(absent)"; }

// Walks the string one character at a time: the lead byte gives the length, and the bytes after it
// must have the form 10xxxxxx. It looks at lengths and continuation bytes, not at which code
// points they spell. An empty string passes.
bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char b = s[i];
        // The shifts leave just the marker bits of the lead byte. 0xC5 >> 5 is 6, so two bytes are
        // due; 0x82 on its own matches none of the patterns and gives 0.
        const int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // A length of 0 has to stop here, since i would never advance. The second test catches a
        // character cut off by the end of the string before the loop below reads past it.
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (int k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

struct Described {
    bool usable;
    std::string plain, host, display;
};

// The pointers start out unset and text() reads all three, so the call has to write each of them
// even when it returns false. The strings are copied at once, so a later call cannot change a
// result already taken.
Described describeOutput(int index) {
    const char* a;
    const char* b;
    const char* c;
    const bool ok = describePortAudioOutputDevice(index, &a, &b, &c);
    return {ok, text(a), text(b), text(c)};
}

} // namespace

TEST(PortAudioStream, DescribesDevicesByHostApiAndSupportedRates) {
    ScopedFakeHost fake;
    FakePortAudioHost& host = fake.host;
    // Devices added with API index 0 are expected as "(Fake)" below, so the fake host has that API
    // before these four join it.
    const int alsa = host.addHostApi(paALSA, "ALSA");
    const int core = host.addHostApi(paCoreAudio, "Core Audio");
    const int wasapi = host.addHostApi(paWASAPI, "Windows WASAPI");
    const int ds = host.addHostApi(paDirectSound, "Windows DirectSound");
    auto add = [&](const char* name, int api, int outputs, std::set<int> rates) {
        FakePortAudioHost::Device d;
        d.name = name;
        d.hostApi = api;
        d.maxOutputs = outputs;
        d.rates = rates;
        return host.addDevice(d);
    };
    // Neither of these two devices supports a single rate, yet both rows expect them to be usable:
    // for ALSA and Core Audio the answer must not depend on a probe.
    const int hw = add("hw:0 - Output", alsa, 2, {});
    const int mac = add("Built-in - Output", core, 2, {});
    // It supports 44100 Hz but has no outputs, so the rate alone must not make it usable.
    const int none = add("Capture only", 0, 0, {44100});
    const int two = add("Two", 0, 2, {44100, 48000});
    // With all eight rates the display name shrinks to one range, "32 - 192 kHz". The next device
    // lacks 32000 and 128000, so its range covers 44.1 to 96 and the two rates past the hole are
    // listed singly.
    const int all = add("All", 0, 2, {32000, 44100, 48000, 88200, 96000, 128000, 176400, 192000});
    const int gap = add("Gap", wasapi, 2, {44100, 48000, 88200, 96000, 176400, 192000});
    const int direct = add("Direct", ds, 2, {44100});

    struct Row {
        int index;
        Described want;
    };
    // The two negative indices differ: -2 counts as usable with an error text in the host string
    // alone, while -1 is refused with that text in both the plain and the host string.
    const Row rows[] = {
        {-2, {true, "(absent)", "Error: Invalid DeviceID", "(absent)"}},
        {-1,
         {false, "Error - could not read sound card information!",
          "Error - could not read sound card information!", "(absent)"}},
        {hw, {true, "hw:0 - Output", "hw:0 - Output (ALSA)", "hw:0"}},
        {mac, {true, "Built-in - Output", "Built-in - Output (Core Audio)", "Built-in"}},
        {none, {false, "Capture only", "Capture only (Fake)", "Capture only (UNSUPPORTED)"}},
        {two, {true, "Two", "Two (Fake)", "Two (44.1, 48 kHz)"}},
        {all, {true, "All", "All (Fake)", "All (32 - 192 kHz)"}},
        {gap, {true, "Gap", "Gap (WASAPI)", "Gap (44.1 - 96, 176.4, 192 kHz)"}},
        {direct, {true, "Direct", "Direct (DirectSound)", "Direct"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        // Taken before the call, so the comparison below sees the probes of this one device and
        // not those of earlier rows.
        const int queries = host.formatQueries;
        const Described got = describeOutput(row.index);
        EXPECT_EQ(got.usable, row.want.usable);
        EXPECT_EQ(got.plain, row.want.plain);
        EXPECT_EQ(got.host, row.want.host);
        EXPECT_EQ(got.display, row.want.display);
        if (row.index == hw || row.index == mac) {
            EXPECT_EQ(host.formatQueries, queries) << "CoreAudio and ALSA are never probed";
        }
    }
}

TEST(PortAudioStream, DisplayNamesStayValidUtf8) {
    struct Row {
        const char* name;
        const char* display;
    };
    // The literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: without the split, the 'e' of "eft" would become part of \x2C.
    const Row rows[] = {
        {"Mixer \xC5\x2C" "eft", "Mixer left"},     // 0xC5 before ',' becomes 'l'
        {"Ba\xC5\x3E" "s - Output", "Bass"},         // before '>' becomes 's'; the suffix goes
        {"Mi\xC5\x82osz", "Mi\xC5\x82osz"},         // a whole C5 82 (U+0142) stays whole
        {"Odd\xC5" "X", "OddX"},                     // any other byte is kept, the lead dropped
        {"Trailing\xC5", "Trailing"},                // a lone lead byte at the end goes
    };
    for (const Row& row : rows) {
        char out[256];
        // The suffix is removed where the name ends in it; the rows without it show that the rest
        // of a name is left as it is.
        makeDisplayName(out, row.name, " - Output");
        EXPECT_STREQ(out, row.display);
        EXPECT_TRUE(validUtf8(out)) << row.name;
    }
    // A name of 300 bytes of two-byte characters is cut on a character boundary.
    std::string longName;
    // 150 characters of two bytes make 300 bytes, more than either buffer below can hold.
    for (int i = 0; i < 150; ++i) {
        longName += "\xC3\xA9";
    }
    char out[256];
    makeDisplayName(out, longName.c_str(), " - Output");
    // 255 bytes plus the terminator fill the buffer. As each character takes two bytes, the UTF-8
    // check on the next line in effect allows no more than 254.
    EXPECT_LE(std::strlen(out), 255u);
    EXPECT_TRUE(validUtf8(out));
    char copy[128];
    copyText(copy, sizeof(copy), longName.c_str());
    // A 128-byte buffer has room for 127 bytes of text. 63 characters take 126 of them, and the
    // last byte stays unused because it could hold just half a character.
    EXPECT_EQ(std::strlen(copy), 126u);
    EXPECT_TRUE(validUtf8(copy));
}

namespace {

/// A duplex device on the fake host whose records the tests open directly.
struct StreamRig {
    // The order of these members matters: they are destroyed from the last to the first, so the
    // device goes while the manager it points to and the fake host still exist.
    ScopedFakeHost fake;
    SCManager manager;
    std::unique_ptr<SCPortAudioDevice> device;
    int index = -1;

    explicit StreamRig(int api = 0, int outputs = 2) {
        FakePortAudioHost::Device d;
        d.name = "Card";
        d.hostApi = api;
        d.maxOutputs = outputs;
        // The device must be registered first, since createStream is given the index that comes
        // back.
        index = fake.host.addDevice(d);
        device = std::make_unique<SCPortAudioDevice>(&manager);
        device->createStream(index, 0, 1, 0, 1024);
    }
    PortAudioOutputStream& out() { return *device->outputRecord; }
    PortAudioInputStream& in() { return *device->inputRecord; }
    // Writes just the pending owner; the open acts on it. After own(0) and an open, usedChannels
    // is 1.
    void own(int channel) {
        device->channelOwner[channel].pending = SCChannelOwner{0, 2, 0};
    }
    // The stream created last, which needs at least one open to have reached the fake host. The
    // pointer is borrowed from the host, which keeps closed streams in its list, so tests can
    // still read `closed` after a close.
    FakePortAudioHost::Stream* last() { return fake.host.streams().back().get(); }
};

} // namespace

TEST(PortAudioStream, BufferModeChoosesFramesAndLatency) {
    struct Row {
        int mode, frames, rate;
        unsigned long wantFrames;
        double wantLatency; // < 0: the device's default low latency (0.01)
    };
    // Mode 0 leaves both values to the defaults, mode 1 turns the frames into a latency, and mode
    // 2 passes them as the block size. In mode 2 the size grows with the rate, 512 to 1024 to
    // 2048, so a block lasts 512 / 48000 s = 10.67 ms at each of the three rates.
    const Row rows[] = {
        {0, 512, 48000, paFramesPerBufferUnspecified, -1},
        {1, 512, 48000, paFramesPerBufferUnspecified, 512.0 / 48000.0},
        {2, 512, 48000, 512, -1},
        {2, 512, 96000, 1024, -1},
        {2, 512, 192000, 2048, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.mode << " " << row.frames << " " << row.rate);
        StreamRig rig;
        rig.own(0);
        rig.own(1);
        ASSERT_TRUE(openPortAudioOutput(rig.out(), row.rate, 2, row.mode, row.frames));
        EXPECT_EQ(rig.last()->framesPerBuffer, row.wantFrames);
        // The default latency of 10 ms and the 10.67 ms of mode 1 lie close together; the narrow
        // tolerance keeps them apart.
        EXPECT_NEAR(rig.last()->suggestedLatency, row.wantLatency < 0 ? 0.01 : row.wantLatency,
                    1e-6);
        EXPECT_EQ(rig.last()->flags, static_cast<PaStreamFlags>(paClipOff));
        EXPECT_TRUE(closePortAudioOutput(rig.out()));
    }
    // A CoreAudio input in mode 0 opens with 4096 frames and says so.
    StreamRig mac;
    // The API can be added only once the rig's fake host exists, so the device starts on API 0 and
    // is moved to Core Audio here, before the open.
    const int core = mac.fake.host.addHostApi(paCoreAudio, "Core Audio");
    mac.fake.host.device(mac.index).hostApi = core;
    mac.device->channelUse[0].pending = 1;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(openPortAudioInput(mac.in(), 48000, 1, 0, 1024));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Note: Opening CoreAudio input with block size 4096 instead of Unspecified.\n");
    EXPECT_EQ(mac.last()->framesPerBuffer, 4096u);
    EXPECT_TRUE(mac.last()->input);
}

TEST(PortAudioStream, OpenStartCloseFollowTheRecordState) {
    StreamRig rig(0, 8);
    rig.own(0);
    // With eight outputs the valid channels are 0 to 7, so 8 is the first one outside.
    rig.own(8); // beyond an 8-channel device: released at open
    ASSERT_TRUE(openPortAudioOutput(rig.out(), 44100, 1, 0, 1024));
    EXPECT_EQ(rig.out().usedChannels, 1);
    EXPECT_EQ(rig.device->channelOwner[8].pending, SCChannelOwner::none());
    EXPECT_TRUE(rig.device->SCOutputDevice::channelsChanged);
    EXPECT_TRUE(rig.out().open);

    // Opening again while open or running is refused without asking PortAudio.
    const std::size_t streams = rig.fake.host.streams().size();
    EXPECT_FALSE(openPortAudioOutput(rig.out(), 44100, 1, 0, 1024));
    ASSERT_TRUE(startPortAudioOutput(rig.out()));
    EXPECT_TRUE(rig.out().running);
    EXPECT_FALSE(openPortAudioOutput(rig.out(), 44100, 1, 0, 1024));
    EXPECT_EQ(rig.fake.host.streams().size(), streams);

    // Under- and overflow flags are counted and reported at the close.
    FakePortAudioHost::Stream* s = rig.last();
    // One callback carries both flags, so each counter must go up by exactly one.
    s->run(64, nullptr, paOutputUnderflow | paOutputOverflow);
    EXPECT_EQ(rig.out().underflows, 1);
    EXPECT_EQ(rig.out().overflows, 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(closePortAudioOutput(rig.out()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: Soundcard output saw 1 underflows and 1 overflows\n");
    // `s` can still be read here because closing marks the fake stream and does not delete it.
    EXPECT_TRUE(s->closed);
    // A second close has nothing left to close.
    EXPECT_TRUE(closePortAudioOutput(rig.out()));
    EXPECT_EQ(rig.out().handle, nullptr);

    // Closing a stream that was opened but never started closes it at once.
    rig.own(0);
    ASSERT_TRUE(openPortAudioOutput(rig.out(), 44100, 1, 0, 1024));
    EXPECT_TRUE(closePortAudioOutput(rig.out()));
    EXPECT_TRUE(rig.last()->closed);
}

TEST(PortAudioStream, FailuresLeaveTheReasonInTheErrorText) {
    struct Row {
        bool input;
        PaError error;
        PaHostErrorInfo host;
        const char* want;
    };
    // The paInvalidDevice rows differ in the host error left behind: its API and code choose the
    // wording. WASAPI with 0x8889000A gives "Device in use", while ALSA with 0 falls back to the
    // general text with channels and rate.
    const Row rows[] = {
        {false, paUnanticipatedHostError, {paALSA, -5, "boom"},
         "Error opening (2 ch, srate 48000): N: boom"},
        {false, paUnanticipatedHostError, {paALSA, -5, ""},
         "Error opening (2 ch, srate 48000): null"},
        {true, paUnanticipatedHostError, {paALSA, -5, "boom"},
         "Error opening (ID 0, 2 ch, srate 48000): N: boom"},
        {false, paInvalidDevice, {paWDMKS, -9996, ""},
         "Error opening: Device in use or doesn't support sample rate 48000 Hz"},
        {false, paInvalidDevice, {paWASAPI, static_cast<long>(0x88890008u), ""},
         "Error opening: Unsupported sample rate 48000 Hz"},
        {false, paInvalidDevice, {paWASAPI, static_cast<long>(0x8889000Au), ""},
         "Error opening: Device in use"},
        {false, paInvalidDevice, {paALSA, 0, ""},
         "Error opening (2 ch, srate 48000): Invalid device"},
        {false, paDeviceUnavailable, {paALSA, 0, ""}, "Error opening: Device unavailable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.want);
        StreamRig rig;
        rig.fake.host.device(rig.index).openError = row.error;
        rig.fake.host.device(rig.index).failingOpens = -1;
        rig.fake.host.lastHostError = row.host;
        // Both directions are prepared in every row, so a row differs only in the host's answer
        // and in which open is called.
        rig.own(0);
        rig.own(1);
        rig.device->channelUse[0].pending = 1;
        const bool ok = row.input ? openPortAudioInput(rig.in(), 48000, 2, 0, 1024)
                                  : openPortAudioOutput(rig.out(), 48000, 2, 0, 1024);
        EXPECT_FALSE(ok);
        EXPECT_STREQ(row.input ? rig.in().errorText : rig.out().errorText, row.want);
    }
    // A failed start keeps the stream held until the next close.
    StreamRig rig;
    rig.own(0);
    rig.fake.host.device(rig.index).startError = paDeviceUnavailable;
    // The open has to succeed, so that the start is the step that fails.
    ASSERT_TRUE(openPortAudioOutput(rig.out(), 44100, 1, 0, 1024));
    EXPECT_FALSE(startPortAudioOutput(rig.out()));
    EXPECT_STREQ(rig.out().errorText, "Error starting (1 ch, srate 44100): Device unavailable");
    EXPECT_FALSE(rig.out().open || rig.out().running);
    // The close returns false after the failed start and yet closes the stream, so false here does
    // not mean that the stream is still held.
    EXPECT_FALSE(closePortAudioOutput(rig.out()));
    EXPECT_TRUE(rig.last()->closed);
}

TEST(PortAudioStream, InputCallbackScalesIntoTheChannelRings) {
    StreamRig rig;
    rig.device->channelUse[1].pending = 1; // only device channel 1 is used
    // Using channel 1 alone still takes a stream two channels wide, because channel 1 is the
    // second column of each frame.
    ASSERT_TRUE(openPortAudioInput(rig.in(), 44100, rig.device->SCPortAudioInputDevice::streamChannelCount(), 0, 1024));
    EXPECT_EQ(rig.last()->channels, 2); // the stream carries channels 0 and 1
    // The ring holds 1048576 samples. Starting two before its end makes the four frames below fall
    // on both sides of the wrap.
    rig.device->writePos = 1048576 - 2;
    // Frames are interleaved, so channel 1 has the odd elements 0.5, -0.5, 0.25 and 1.0. Times
    // 32768 they give the four ring values checked below.
    float block[8] = {0.1f, 0.5f, 0.2f, -0.5f, 0.3f, 0.25f, 0.4f, 1.0f};
    rig.last()->run(4, block);
    const float* ring = rig.device->channelBuffers[1];
    ASSERT_NE(ring, nullptr);
    // A channel that is not used gets no ring, although the stream carries its samples.
    EXPECT_EQ(rig.device->channelBuffers[0], nullptr);
    // Channel 1 is column 1, scaled to +-32768, wrapping at the ring's end.
    EXPECT_FLOAT_EQ(ring[1048574], 16384.0f);
    EXPECT_FLOAT_EQ(ring[1048575], -16384.0f);
    EXPECT_FLOAT_EQ(ring[0], 8192.0f);
    EXPECT_FLOAT_EQ(ring[1], 32768.0f);
    // 1048574 + 4 = 1048578, which wraps to 2.
    EXPECT_EQ(rig.device->writePos, 2);
    EXPECT_TRUE(rig.device->dataArrived);
}
