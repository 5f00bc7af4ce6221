// Passes of the sound-card processing thread on the fake host: frame counts,
// channel modes, the full instance ring, resynchronisation.

#include "FakeRig.h"

#include "audio_io/InstanceRing.h"
#include "audio_io/SCInputDevice.h"
#include "platform/LastActivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

/// The duplex card attached and running for a second.
struct PassRig : DuplexCardRig {
    PassRig() {
        attach();
        run(1.0, clocks, nullptr, nullptr);
    }
    /// One input callback of `frames` frames of (left, right) = (i, -i) + base.
    void input(int frames, float base = 0.0f) {
        std::vector<float> data(2 * frames);
        for (int i = 0; i < frames; ++i) {
            data[2 * i] = (base + i) / 32768.0f;
            data[2 * i + 1] = -(base + i) / 32768.0f;
        }
        fake.host.openStreamOf(dev, true)->run(frames, data.data());
    }
    InstanceRing& ring() { return instance.ring(); }
    int unreadFrames() { return ring().unread(0) / 2; }
};

} // namespace

TEST(SCProcessingThread, PassesTakeAtMost2048FramesAndGoOnAtOnce) {
    PassRig rig;
    rig.manager.skipWait = false;
    scProcessingStep(rig.manager);
    EXPECT_EQ(rig.unreadFrames(), 0) << "no audio, no block";
    rig.input(3000);
    scProcessingStep(rig.manager);
    EXPECT_EQ(rig.unreadFrames(), 2048);
    EXPECT_TRUE(rig.manager.skipWait.exchange(false));
    scProcessingStep(rig.manager);
    EXPECT_EQ(rig.unreadFrames(), 3000);
    EXPECT_FALSE(rig.manager.skipWait);
    const InstanceRing::BlockInfo& info = rig.ring().blockInfo[rig.ring().readPos[0]];
    EXPECT_EQ(info.frames, 2048);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(rig.instance.framework().queued, 3000);
}

TEST(SCProcessingThread, ChannelModeSwapsEveryFrame) {
    PassRig rig;
    rig.instance.ioState().channelMode = 1000;
    const int start = rig.ring().writePos;
    rig.input(7, 100.0f);
    scProcessingStep(rig.manager);
    ASSERT_EQ(rig.unreadFrames(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_FLOAT_EQ(rig.ring().samples[(start + 2 * i) & InstanceRing::kMask], -(100.0f + i));
        EXPECT_FLOAT_EQ(rig.ring().samples[(start + 2 * i + 1) & InstanceRing::kMask], 100.0f + i);
    }
    EXPECT_EQ(rig.ring().blockStart[start], 1);
}

TEST(SCProcessingThread, AFullInstanceRingKeepsTheBlockUntilThereIsRoom) {
    PassRig rig;
    // Fill the ring up to one block short of its end; nothing reads it.
    while (rig.unreadFrames() < InstanceRing::kSamples / 2 - 2048) {
        rig.input(2048);
        scProcessingStep(rig.manager);
    }
    const int before = rig.unreadFrames();
    rig.input(2048);
    clearLastErrorText();
    std::thread pass([&] { scProcessingStep(rig.manager); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(lastErrorText(), kRingTimeoutText);
    EXPECT_EQ(rig.unreadFrames(), before) << "the block waits";
    // The worker reads 4096 frames and says so.
    rig.ring().readPos[0] = (rig.ring().readPos[0] + 2 * 4096) & InstanceRing::kMask;
    rig.ring().room.signal();
    pass.join();
    EXPECT_EQ(rig.unreadFrames(), before - 4096 + 2048) << "written once there was room";
}

TEST(SCProcessingThread, AnInputRestartDropsQueuedAudioAndRestartsTheCursors) {
    PassRig rig;
    rig.input(1024);
    scProcessingStep(rig.manager);
    ASSERT_EQ(rig.unreadFrames(), 1024);
    EXPECT_EQ(rig.instance.framework().queued, 1024);
    // The input device was restarted: the next pass with audio asks for the
    // resynchronisation, the one after drops what the workers did not read.
    rig.connection().inputRestart = true;
    rig.input(256);
    scProcessingStep(rig.manager);
    EXPECT_TRUE(rig.connection().resyncRequested);
    rig.input(256);
    scProcessingStep(rig.manager);
    EXPECT_FALSE(rig.connection().resyncRequested);
    EXPECT_EQ(rig.unreadFrames(), 0);
    EXPECT_EQ(rig.instance.framework().queued, 0);
    EXPECT_TRUE(rig.instance.framework().gatherRestart) << "the partial block goes too";
    SCDeviceBase* d = rig.manager.devices[0].load();
    EXPECT_TRUE(d->asInputDevice()->restartRequested);
    // The next callback restarts the cursors at its write position.
    rig.input(256);
    EXPECT_TRUE(d->asInputDevice()->live);
    EXPECT_EQ(d->cursor(0, 0).readPos, d->asInputDevice()->restartPos);
}

TEST(SCProcessingThread, InputLatencyWatchdogCountsAnExcessOnTheManagersClock) {
    // Latency 0.1 s and tolerance 0.2 s unless a case says otherwise, time
    // limit 10 s: an excess is what the input holds beyond the latency and
    // 30 ms.
    struct Step {
        std::int64_t atMillis;
        float buffered;
        bool full;
        bool due;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        float latency = 0.1f;
        float tolerance = 0.2f;
    };
    // The excess of 0.33 s buffered, worked out as the watchdog does so that a
    // tolerance of it is met exactly; one step below it the excess is over.
    const float atTolerance = 0.33f - 0.1f - 0.03f;
    const float belowExcess = std::nextafter(atTolerance, 0.0f);
    const Case cases[] = {
        {"on target", {{0, 0.12f, false, false}, {60000, 0.12f, false, false}}},
        {"within tolerance for longer than the limit",
         {{0, 0.2f, false, false}, {9900, 0.2f, false, false}, {10100, 0.2f, false, true},
          {10200, 0.2f, false, false}}},
        {"an interruption starts the count again",
         {{0, 0.2f, false, false}, {6000, 0.1f, false, false}, {7000, 0.2f, false, false},
          {16000, 0.2f, false, false}, {17100, 0.2f, false, true}}},
        {"at the limit, then a millisecond past it",
         {{0, 0.2f, false, false}, {10000, 0.2f, false, false}, {10001, 0.2f, false, true}}},
        {"just within the tolerance", {{0, 0.32f, false, false}}},
        {"just above the tolerance", {{0, 0.34f, false, true}}},
        {"above the tolerance", {{0, 0.5f, false, true}}},
        {"a full ring", {{0, 0.05f, true, true}}},
        {"an excess exactly at the tolerance is counted",
         {{0, 0.33f, false, false}, {10000, 0.33f, false, false}, {10001, 0.33f, false, true}},
         0.1f,
         atTolerance},
        {"a tolerance a step below the excess", {{0, 0.33f, false, true}}, 0.1f, belowExcess},
        // Buffered exactly the 30 ms margin over no latency: no excess, never counted.
        {"exactly the margin", {{0, 0.03f, false, false}, {60000, 0.03f, false, false}}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCInstanceState st;
        for (const Step& s : c.steps) {
            EXPECT_EQ(scInputLatencyExcessDue(st, s.buffered, s.full, c.latency, c.tolerance,
                                              s.atMillis),
                      s.due)
                << "at " << s.atMillis << " ms";
        }
    }
}

// The watchdog at one pass. The input's unread audio beyond its latency and
// the 30 ms margin is held against the larger latency of the outputs the
// instance has; a ring with no room for one more callback asks at once
// whatever the latencies.
TEST(SCProcessingThread, InputWatchdogHoldsTheOutputsLatencyAndTheRingsRoom) {
    const auto unread = [](PassRig& rig, int& size) {
        int filled = 0;
        bool flag = false;
        EXPECT_TRUE(rig.device()->asInputDevice()->getFillLevel(0, false, 0, size, filled, flag));
        return filled;
    };
    // About 0.3 s waiting with a latency of 0.1 s: an excess of about 0.17 s.
    struct Case {
        const char* what;
        float latency0;
        bool has0;
        float latency4;
        bool has4;
        bool asks;
    };
    const Case cases[] = {
        {"an output latency below the excess", 0.0f, false, 0.1f, true, true},
        {"an output latency above the excess", 0.0f, false, 0.5f, true, false},
        {"a latency above it on an output the instance lacks", 0.0f, false, 0.5f, false, true},
        {"the larger of two outputs' latencies", 0.5f, true, 0.1f, true, false},
        {"a latency above it on the other output it lacks", 0.5f, false, 0.1f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PassRig rig;
        InstanceIo& io = rig.io();
        io.routeLatency[2] = 0.1f;
        io.routeLatency[0] = c.latency0;
        io.routeAvailable[0] = c.has0;
        io.routeLatency[4] = c.latency4;
        io.routeAvailable[4] = c.has4;
        io.reopenRequested = false;
        int size = 0;
        while (unread(rig, size) < 44100 * 3 / 10) {
            rig.input(256);
        }
        ASSERT_LT(unread(rig, size) + 256, size) << "the ring has room";
        scProcessingStep(rig.manager);
        EXPECT_EQ(io.reopenRequested.load(), c.asks);
    }
    // Latencies that tolerate anything: only the ring's room decides, full
    // when a callback more would not fit.
    for (const int room : {256, 257}) {
        SCOPED_TRACE(std::to_string(room) + " frames of room");
        PassRig rig;
        InstanceIo& io = rig.io();
        io.routeLatency[4] = 100.0f;
        io.reopenRequested = false;
        int size = 0;
        const int perCallback = rig.device()->asInputDevice()->framesPerCallback.load();
        ASSERT_EQ(perCallback, 256);
        while (unread(rig, size) + room + 256 <= size) {
            rig.input(256);
        }
        rig.input(size - room - unread(rig, size));
        ASSERT_EQ(unread(rig, size), size - room);
        scProcessingStep(rig.manager);
        EXPECT_EQ(io.reopenRequested.load(), room <= perCallback);
    }
}

TEST(SCProcessingThread, InputThatBacksUpIsReopened) {
    // The processing stalls (a spike elsewhere) while the input goes on
    // delivering: what the input holds grows past its latency and the
    // tolerance, and the device is reopened although it never timed out. The
    // operator reads a reopen for audio waiting for the processing, with how
    // much waited, not a lost card.
    PassRig rig;
    char* statusText = nullptr;
    std::size_t statusSize = 0;
    rig.manager.statusStream = open_memstream(&statusText, &statusSize);
    rig.io().routeLatency[2] = 0.1f;
    SCDeviceBase* d = rig.device();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->startState.current);
    const int opens = rig.fake.host.openCalls[0];
    FakePortAudioHost::Stream* input = rig.fake.host.openStreamOf(rig.dev, true);
    ASSERT_NE(input, nullptr);
    std::vector<float> frames(2 * 256, 0.0f);
    for (int i = 0; i < 100; ++i) {
        input->run(256, frames.data());
    }
    rig.run(1.0, rig.clocks, nullptr, nullptr);
    EXPECT_GT(rig.fake.host.openCalls[0], opens);
    EXPECT_EQ(d->timeoutCount.load(), 0);
    EXPECT_EQ(rig.io().backlogReopens.load(), 1);
    overseerFinish(rig.manager);
    std::fflush(rig.manager.statusStream);
    const std::string said(statusText, statusSize);
    // 100 callbacks of 256 frames and those of the run up to the pass that
    // asked last (26,112 frames: the fake clock is exact).
    EXPECT_NE(said.find("Sound card reopened: Fake Duplex (A) (Fake): input behind: 0.59 s of audio "
                        "waiting for the processing, which takes it more slowly than it arrives "
                        "(reopen 1)"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("Sound card lost"), std::string::npos) << said;
    rig.layer.stop();
    std::fclose(rig.manager.statusStream);
    rig.manager.statusStream = nullptr;
    std::free(statusText);
}
