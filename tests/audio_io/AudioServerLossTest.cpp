// A sound card whose audio server goes away, on the fake host and the fake
// clock: stream calls that never return are given up without holding up the
// overseer, a device of a server that went is closed and retried until the
// server is back, the library is not ended while its own host for the server
// lost it, and the operator reads what happened, once per change.

#include "FakeRig.h"

#include "audio_io/PortAudioStream.h"
#include "audio_io/SCInputDevice.h"
#include "audio_io/SCPortAudioDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

/// The duplex card with the overseer's status lines captured.
struct ServerRig : DuplexCardRig {
    char* statusText = nullptr;
    std::size_t statusSize = 0;

    explicit ServerRig(bool serverBased, double deviceRate = 44100)
        : DuplexCardRig(serverBased, deviceRate) {
        manager.statusStream = open_memstream(&statusText, &statusSize);
    }
    ~ServerRig() {
        // The layer's last lines are written before the captured text goes.
        overseerFinish(manager);
        layer.stop();
        std::fclose(manager.statusStream);
        manager.statusStream = nullptr;
        std::free(statusText);
    }
    SCPortAudioDevice* card() { return device()->asPortAudioDevice(); }
    std::string status() {
        std::fflush(manager.statusStream);
        return std::string(statusText, statusSize);
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    }
};

} // namespace

TEST(AudioServerLoss, AStopThatNeverReturnsIsGivenUpAndTheDeviceGoesOn) {
    ServerRig rig(false);
    rig.attach();
    rig.audio(1.0);
    ASSERT_TRUE(rig.device()->startState.current);
    PortAudioInputStream* oldInput = rig.card()->inputRecord;
    FakePortAudioHost::Stream* oldStream = rig.fake.host.openStreamOf(rig.dev, true);
    ASSERT_NE(oldStream, nullptr);

    // The device stops calling back and every stop hangs: the watchdog's close
    // gives each stream up after its limit instead of waiting for good.
    rig.fake.host.stopsHang = true;
    const auto before = std::chrono::steady_clock::now();
    rig.idle(5.5);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::milliseconds(2 * kStreamCloseLimitMs + 1500));
    EXPECT_EQ(portAudioHealth().abandonedStreams.load(), 2);
    EXPECT_STREQ(rig.device()->lastErrorText, "Device timed out - reopen attempt 1");

    // The device goes on with fresh records; the old one stays valid for a
    // library that may still call it back, and such a call touches nothing.
    EXPECT_NE(rig.card()->inputRecord, oldInput);
    const int writePos = rig.card()->writePos.load();
    float frames[2 * 64] = {};
    EXPECT_EQ(oldStream->callback(frames, nullptr, 64, nullptr, 0, oldStream->userData), paAbort);
    EXPECT_EQ(rig.card()->writePos.load(), writePos);

    // Reopened on the fake host (no server to lose here): audio flows again,
    // and later closes that work give nothing more up.
    rig.fake.host.stopsHang = false;
    rig.audio(1.0);
    EXPECT_TRUE(rig.device()->startState.current);
    EXPECT_STREQ(rig.device()->statusText, "");
    rig.idle(5.5);
    rig.audio(1.0);
    EXPECT_EQ(portAudioHealth().abandonedStreams.load(), 2);
}

TEST(AudioServerLoss, ADeviceOfAServerThatWentIsRetriedAndOpensAgainWhenItIsBack) {
    ServerRig rig(true);
    rig.attach();
    rig.audio(1.0);
    ASSERT_TRUE(rig.device()->startState.current);
    const int opensBefore = rig.fake.host.openCalls[0];

    // The server goes: no callbacks, and opens fail as unavailable. The
    // watchdog closes the streams (nothing is given up) ...
    rig.fake.host.serverUp = false;
    rig.idle(5.5);
    for (auto& s : rig.fake.host.streams()) {
        EXPECT_TRUE(s->closed);
    }
    EXPECT_EQ(portAudioHealth().abandonedStreams.load(), 0);

    // ... and the back-off (5, 6, 7 s) keeps trying, saying why it fails.
    rig.idle(20.0);
    EXPECT_GE(rig.fake.host.openCalls[0], opensBefore + 2);
    EXPECT_FALSE(rig.device()->startState.current);
    EXPECT_NE(std::string(rig.device()->statusText).find("the audio server is not running"),
              std::string::npos)
        << rig.device()->statusText;

    // The server is back: the next attempt opens the device and audio flows.
    rig.fake.host.serverUp = true;
    rig.audio(12.0);
    ASSERT_TRUE(rig.device()->startState.current);
    float frames[2 * 64] = {};
    FakePortAudioHost::Stream* input = rig.fake.host.openStreamOf(rig.dev, true);
    ASSERT_NE(input, nullptr);
    const int writePos = rig.card()->writePos.load();
    EXPECT_EQ(input->callback(frames, nullptr, 64, nullptr, 0, input->userData), paContinue);
    EXPECT_NE(rig.card()->writePos.load(), writePos) << "the reopened input takes samples";

    // The library's own host for that server lost it: it is not ended.
    overseerFinish(rig.manager);
    EXPECT_EQ(rig.fake.host.terminateCount, 0);

    const std::string lines = rig.status();
    SCOPED_TRACE(lines);
    EXPECT_EQ(ServerRig::count(lines, "Sound card input opened: Fake Duplex (A) (JACK Audio "
                                      "Connection Kit), 2 channels, 44100 Hz"),
              2);
    EXPECT_EQ(ServerRig::count(lines, "Sound card lost: Fake Duplex (A) (JACK Audio Connection "
                                      "Kit): Device timed out - reopen attempt 1"),
              1);
    // Each failure is written once however often it is retried.
    EXPECT_EQ(ServerRig::count(lines, "Sound card input failed: Fake Duplex (A) (JACK Audio "
                                      "Connection Kit), 2 channels at 44100 Hz asked for, the "
                                      "device runs at 44100 Hz: Error opening (2 ch, srate "
                                      "44100): the audio server is not running"),
              1);
    EXPECT_EQ(ServerRig::count(lines, "PortAudio left without its end"), 1);
    EXPECT_GE(ServerRig::count(lines, "Sound-card error: Input: "), 1);
}

TEST(AudioServerLoss, TheLibraryIsEndedOnlyWhileItsServerAnswers) {
    for (const bool up : {true, false}) {
        SCOPED_TRACE(up ? "server up" : "server gone");
        ServerRig rig(true);
        rig.attach();
        rig.fake.host.serverUp = up;
        overseerFinish(rig.manager);
        EXPECT_EQ(rig.fake.host.terminateCount, up ? 1 : 0);
    }
}

TEST(AudioServerLoss, AFailedOpenNamesTheRateAskedForAndTheDevicesOwnOnce) {
    ServerRig rig(false, 48000);
    rig.fake.host.device(rig.dev).openError = paInvalidSampleRate;
    rig.fake.host.device(rig.dev).failingOpens = -1;
    rig.attach();
    rig.idle(30.0);
    ASSERT_GE(rig.fake.host.openCalls[0], 3) << "the back-off should have retried";
    rig.fake.host.device(rig.dev).failingOpens = 0;
    rig.audio(12.0);
    ASSERT_TRUE(rig.device()->startState.current);

    const std::string lines = rig.status();
    SCOPED_TRACE(lines);
    for (const char* direction : {"input", "output"}) {
        EXPECT_EQ(ServerRig::count(lines, std::string("Sound card ") + direction +
                                              " failed: Fake Duplex (A) (Fake), 2 channels at "
                                              "44100 Hz asked for, the device runs at 48000 Hz: "
                                              "Error opening: Invalid sample rate"),
                  1);
        EXPECT_EQ(ServerRig::count(lines, std::string("Sound card ") + direction +
                                              " opened: Fake Duplex (A) (Fake), 2 channels, "
                                              "44100 Hz"),
                  1);
    }
    EXPECT_EQ(ServerRig::count(lines, "Sound-card error: Input: Error opening: Invalid sample "
                                      "rate"),
              1);
    EXPECT_EQ(ServerRig::count(lines, "Sound-card error cleared"), 1);
}
