// Device life on the fake host and the fake clock: time-outs, the reopen
// back-off and its texts, the disable sequence.

#include "FakeRig.h"

#include "audio_io/SCCombiner.h"
#include "audio_io/SCInputDevice.h"
#include "platform/LastActivity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using DuplexRig = DuplexCardRig;

} // namespace

TEST(OverseerThread, TimedOutDeviceIsReopenedAndCountsSuccessiveTimeOuts) {
    DuplexRig rig;
    rig.attach();
    rig.audio(1.0);
    SCDeviceBase* d = rig.device();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->startState.current);
    EXPECT_STREQ(d->statusText, "");

    // The device stops calling back: 5 s after its start it times out; the
    // overseer closes it, keeps the text and reopens it at once.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const int opens = rig.fake.host.openCalls[0];
        rig.idle(5.3);
        EXPECT_EQ(std::string(d->lastErrorText),
                  "Device timed out - reopen attempt " + std::to_string(attempt));
        EXPECT_GT(rig.fake.host.openCalls[0], opens);
    }
    // Audio again: the count starts over, and nothing is shown any more.
    rig.audio(1.0);
    EXPECT_STREQ(d->statusText, "");
    EXPECT_STREQ(d->lastErrorText, "");
    char shown[128];
    EXPECT_FALSE(rig.io().routeStatusText(2, shown)) << shown;
    EXPECT_TRUE(rig.connection().combiner(0)->target(0).valid);
    rig.idle(5.3);
    EXPECT_STREQ(d->lastErrorText, "Device timed out - reopen attempt 1");
}

TEST(OverseerThread, FailingOpensBackOffFromFiveToThirtySeconds) {
    DuplexRig rig;
    rig.attach();
    rig.audio(1.0);
    SCDeviceBase* d = rig.device();
    rig.fake.host.device(rig.dev).openError = paDeviceUnavailable;
    rig.fake.host.device(rig.dev).failingOpens = -1;

    // Time out, then watch when the opens are tried.
    std::vector<double> attempts;
    int seen = rig.fake.host.openCalls[0];
    double t = 0;
    while (t < 400.0 && attempts.size() < 30) {
        rig.idle(0.1);
        t += 0.1;
        if (rig.fake.host.openCalls[0] != seen) {
            seen = rig.fake.host.openCalls[0];
            attempts.push_back(rig.now());
        }
    }
    ASSERT_GE(attempts.size(), 29u);
    // The first attempt follows the time-out at once; then 5, 6, 7 ... 30 s.
    for (std::size_t k = 1; k < attempts.size(); ++k) {
        const double wanted = std::min(1000.0 * k + 4000.0, 30000.0) / 1000.0;
        EXPECT_NEAR(attempts[k] - attempts[k - 1], wanted, 0.11) << "after attempt " << k;
    }
    // The stream's error text is what the operator sees, once for the two
    // directions that failed alike.
    EXPECT_STREQ(d->statusText, "Error opening: Device unavailable");
    // The input route announces the failure with its warning tone.
    SCCombiner* input = rig.connection().combiner(0);
    EXPECT_TRUE(input->target(0).showsProblem());

    // The device comes back: the next due attempt opens it and audio flows.
    rig.fake.host.device(rig.dev).failingOpens = 0;
    rig.idle(31.0);
    EXPECT_TRUE(d->startState.current);
    rig.audio(1.0);
    EXPECT_STREQ(d->statusText, "");
    EXPECT_TRUE(input->target(0).valid);
}

TEST(OverseerThread, ExceptionInATickLeavesOverseerThreadAsLastActivity) {
    // A device whose open throws: the tick ends there, the text is recorded,
    // the next tick runs as usual.
    struct ThrowingHost : FakePortAudioHost {
        PaError openStream(PaStream**, const PaStreamParameters*, const PaStreamParameters*,
                           double, unsigned long, PaStreamFlags, PaStreamCallback*,
                           void*) override {
            throw std::runtime_error("driver crashed");
        }
    } host;
    FakePortAudioHost::Device d;
    d.name = "Throwing";
    host.addDevice(d);
    setPortAudioHost(&host);
    {
        platform::FakeClock clock;
        clock.setMicros(1000000000LL);
        SCManager manager(clock);
        SoundCardLayer layer(manager);
        SCLoopbackInstance instance;
        instance.io().deviceSelection[2] = 0;
        layer.createConnection();
        overseerStart(manager);
        layer.attachInstance(instance, nullptr, false);
        const std::uint32_t errors = errorCount.load();
        bool failed = false;
        for (int i = 0; i < 10 && !failed; ++i) {
            clock.advanceMillis(100);
            scProcessingStep(manager);
            failed = !overseerTick(manager);
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(lastErrorText(), "OverseerThread");
        EXPECT_GT(errorCount.load(), errors);
        EXPECT_FALSE(manager.devices[0].load()->openState.current);
        overseerFinish(manager);
    }
    setPortAudioHost(nullptr);
}

TEST(OverseerThread, DisablingReachesStateSixInBoundedTime) {
    // Real threads on the fake host: one connection that ran, one that never did.
    for (bool ran : {true, false}) {
        SCOPED_TRACE(ran ? "after running" : "never ran");
        ScopedFakeHost fake;
        FakePortAudioHost::Device d;
        d.name = "Fake Duplex (A)";
        fake.host.addDevice(d);
        SCManager manager;
        SoundCardLayer layer(manager);
        SCLoopbackInstance instance;
        instance.io().deviceSelection[2] = 0;
        instance.io().deviceSelection[4] = 0;
        ASSERT_TRUE(layer.start());
        EXPECT_EQ(fake.host.initializeCount, 1);
        ASSERT_TRUE(layer.attachInstance(instance, nullptr, false));
        if (ran) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (std::chrono::steady_clock::now() < until &&
                   !(manager.devices[0].load() && manager.devices[0].load()->startState.current)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_EQ(layer.state(), SCConnection::Running);
        }
        const auto before = std::chrono::steady_clock::now();
        EXPECT_TRUE(layer.detachInstance(std::chrono::seconds(5)));
        EXPECT_EQ(layer.state(), SCConnection::Disabled);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
        if (ran) {
            // Every stream was closed on the way.
            for (auto& s : fake.host.streams()) {
                EXPECT_TRUE(s->closed);
            }
        }
        layer.stop();
        EXPECT_EQ(fake.host.terminateCount, 1);
    }
}

TEST(OverseerThread, AStartedDeviceRestartsTheOutputRoutesItPlays) {
    DuplexRig rig;
    rig.attach();
    rig.audio(1.0);
    SCDeviceBase* d = rig.device();
    ASSERT_TRUE(d->startState.current);
    SCConnection& c = rig.connection();
    for (auto& record : c.records) {
        record.restart = false;
    }
    d->markRoutesForRestart();
    // The normal output (route slot 2) plays on the device; the other output
    // routes have no target there.
    for (int slot = 2; slot < SCConnection::kRoutes; ++slot) {
        EXPECT_EQ(c.records[slot].restart.load(), slot == InstanceIo::codeToSlot[4])
            << "route slot " << slot;
    }
}

TEST(OverseerThread, AnInputThatOpenedRestartsEveryOutput) {
    DuplexRig rig;
    rig.attach();
    rig.audio(2.0);
    SCConnection& c = rig.connection();
    InstanceIo& io = c.instance.load()->io();
    for (int code = 0; code < InstanceIo::kCodes; ++code) {
        io.fadeGain[code] = 1.0f;
    }
    c.outputRestart = true;
    rig.audio(0.05);
    EXPECT_FALSE(c.outputRestart.load()) << "the flag is taken";
    EXPECT_LT(io.fadeGain[4].load(), 0.5f) << "the normal output fades in again";
}

TEST(OverseerThread, AStreamWhoseStartFailedIsReopenedNotTakenAsStarted) {
    DuplexRig rig;
    rig.fake.host.device(rig.dev).startError = paDeviceUnavailable;
    rig.attach();
    rig.idle(2.0);
    SCDeviceBase* d = rig.device();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->startState.current) << "started without a running stream";
    EXPECT_NE(std::string(d->statusText).find("Error starting"), std::string::npos)
        << d->statusText;
    // The device comes back by itself once its streams start.
    rig.fake.host.device(rig.dev).startError = paNoError;
    rig.audio(8.0);
    EXPECT_TRUE(d->startState.current);
    ASSERT_NE(rig.fake.host.openStreamOf(rig.dev, true), nullptr);
    EXPECT_TRUE(rig.fake.host.openStreamOf(rig.dev, true)->started);
    EXPECT_STREQ(d->statusText, "");
}

// A device whose ports the host tells of is looked at within two ticks, not
// at the next periodic look a second on; while the host still tells of more
// ports (a client registering them one by one) the look waits for them.
TEST(OverseerThread, DevicesTheHostToldOfAreListedWithinTwoTicks) {
    DuplexRig rig;
    rig.attach();
    rig.idle(2.0);
    std::atomic<std::uint32_t>& generation = deviceListGeneration();
    FakePortAudioHost::Device peer;
    const auto appear = [&](const char* name) {
        peer.name = name;
        rig.fake.host.addDevice(peer);
        ++rig.fake.host.changes;
    };
    const auto tick = [&rig] {
        rig.clock.advanceMillis(100);
        rig.overseer();
    };
    // The first look after a change starts the periodic second afresh: the
    // change after it is sure to fall inside that second.
    appear("peer (A)");
    const std::uint32_t before = generation.load();
    tick();
    tick();
    ASSERT_NE(generation.load(), before) << "the first change was not looked at";

    appear("peer (B)");
    const std::uint32_t listed = generation.load();
    tick();
    EXPECT_EQ(generation.load(), listed) << "looked while the count still moved";
    for (int n = 0; n < 3; ++n) {
        appear(n == 0 ? "peer (C)" : n == 1 ? "peer (D)" : "peer (E)");
        tick();
    }
    EXPECT_EQ(generation.load(), listed) << "looked while ports still came";
    tick();
    EXPECT_NE(generation.load(), listed) << "the ports that came were not looked at a tick after";
}
