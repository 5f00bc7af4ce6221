// A sound card whose audio server goes away, on the fake host and the fake
// clock: stream calls that never return are given up without holding up the
// overseer, a host whose server is gone is neither asked to close its streams
// nor ended, and the operator reads what happened, once per change.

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

TEST(AudioServerLoss, AGoneServerIsNeitherAskedToCloseNorEndedAndTheOperatorIsTold) {
    ServerRig rig(true);
    rig.attach();
    rig.audio(1.0);
    ASSERT_TRUE(rig.device()->startState.current);
    const int opensBefore = rig.fake.host.openCalls[0];

    // The server goes: a stop would hang (it must not even be asked).
    rig.fake.host.serverUp = false;
    rig.fake.host.stopsHang = true;
    rig.idle(5.5);
    EXPECT_EQ(rig.fake.host.hangingStops.load(), 0);
    for (auto& s : rig.fake.host.streams()) {
        EXPECT_FALSE(s->closed) << "the library was asked to close a stream of a gone server";
    }
    EXPECT_EQ(portAudioHealth().abandonedStreams.load(), 2);

    // The reopen attempts (back-off 5, 6, 7 s) are refused without a call into
    // the dead host, with a text that says why.
    rig.idle(20.0);
    EXPECT_EQ(rig.fake.host.openCalls[0], opensBefore);
    EXPECT_NE(std::string(rig.device()->statusText).find("the audio server is not running"),
              std::string::npos)
        << rig.device()->statusText;

    // The server comes back: the dead host cannot take it up, and says so once.
    rig.fake.host.serverUp = true;
    rig.idle(20.0);
    EXPECT_NE(std::string(rig.device()->statusText).find("cannot take up the restarted"),
              std::string::npos)
        << rig.device()->statusText;

    overseerFinish(rig.manager);
    EXPECT_EQ(rig.fake.host.terminateCount, 0);

    const std::string lines = rig.status();
    SCOPED_TRACE(lines);
    EXPECT_EQ(ServerRig::count(lines, "Sound card input opened: Fake Duplex (A) (JACK Audio "
                                      "Connection Kit), 2 channels, 44100 Hz"),
              1);
    EXPECT_EQ(ServerRig::count(lines, "Sound card lost: Fake Duplex (A) (JACK Audio Connection "
                                      "Kit): Device timed out - reopen attempt 1"),
              1);
    // Each failure is written once however often it is retried.
    EXPECT_EQ(ServerRig::count(lines, "Sound card input failed: Fake Duplex (A) (JACK Audio "
                                      "Connection Kit), 2 channels at 44100 Hz asked for, the "
                                      "device runs at 44100 Hz: Error opening (2 ch, srate "
                                      "44100): the audio server is not running"),
              1);
    EXPECT_EQ(ServerRig::count(lines, "PortAudio cannot take up a restarted server"), 1);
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
