// Routes and route targets: claiming channels, checking them, the change
// handshake, buffer sets.

#include "TestDevices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

SCSplitter::Subtarget& selectOutput(ConnectionRig& rig, int slot, int target, SCDeviceBase* d,
                                    int left, int right) {
    SCSplitter::Subtarget& t = rig.output(slot).target(target);
    t.device = d;
    t.sampleRate.pending = 44100;
    t.leftChannel.pending = left;
    t.rightChannel.pending = right;
    return t;
}

} // namespace

TEST(SCAudioInterface, OutputClaimsNameTheOwnerOfABusyChannel) {
    ConnectionRig rig;
    auto* d = rig.add(new TestOutputDevice(&rig.manager));
    SCSplitter::Subtarget& first = selectOutput(rig, 2, 0, d, 0, 1);
    ASSERT_TRUE(first.attach(rig.connection));
    EXPECT_EQ(d->channelOwner[0].pending, (SCChannelOwner{0, 2, 0}));
    EXPECT_TRUE(first.needsPrepare);
    // Re-attaching to its own channels succeeds.
    EXPECT_TRUE(first.attach(rig.connection));

    SCSplitter::Subtarget& second = selectOutput(rig, 4, 0, d, 1, 0);
    EXPECT_FALSE(second.attach(rig.connection));
    EXPECT_TRUE(second.channelConflict);
    EXPECT_STREQ(second.statusText, "Channel 2 already in use in instance 1, target 2-0, "
                                    "channel 1 in instance 1, target 2-0");
    selectOutput(rig, 4, 0, d, 0, -1);
    EXPECT_FALSE(second.attach(rig.connection));
    EXPECT_STREQ(second.statusText, "Channel 1 already in use in instance 1, target 2-0");

    // Release gives the channels back once the claim is the current owner.
    d->applySettings();
    EXPECT_TRUE(first.releaseChannels(rig.output(2), rig.connection));
    EXPECT_EQ(d->channelOwner[0].pending, SCChannelOwner::none());
    EXPECT_EQ(first.claimedLeft, -1);
}

TEST(SCAudioInterface, RateConflictsAreReportedAndRetriedAfterTwoAndAHalfSeconds) {
    ConnectionRig rig;
    auto* d = rig.add(new TestInputDevice(&rig.manager));
    d->sampleRate.pending = 48000;
    d->users = 1;
    SCCombiner::Subtarget& t = rig.input(0).target(0);
    // Same rate: attaches without asking whether the device is free.
    t.device = d;
    t.sampleRate.pending = 48000;
    t.leftChannel.pending = 0;
    t.rightChannel.pending = 1;
    EXPECT_TRUE(t.attach(rig.connection));
    EXPECT_EQ(d->channelUse[0].pending, 1);
    EXPECT_EQ(d->users, 3);
    EXPECT_TRUE(d->restartRequested);

    // Another instance holds the device at 48 kHz: instance 1 cannot switch it.
    SCConnection other(rig.manager, 1);
    other.buildRoutes();
    SCCombiner::Subtarget& u = other.combiner(0)->target(0);
    u.device = d;
    u.sampleRate.pending = 44100;
    u.enabled.reset(true);
    u.attachWanted = true;
    u.lastAttachTime = rig.clock.nowMicros();
    EXPECT_FALSE(u.attach(other));
    EXPECT_TRUE(u.rateConflict);
    EXPECT_STREQ(u.statusText,
                 "Can't set sample rate to 44.1 kHz, device already open at 48.0 kHz");
    rig.clock.advanceMillis(2400);
    u.checkHealth(other);
    EXPECT_FALSE(u.attachPending) << "not before 2.5 s";
    rig.clock.advanceMillis(200);
    u.checkHealth(other);
    EXPECT_TRUE(u.attachPending);
}

TEST(SCAudioInterface, ChannelChecksExplainWhatTheDeviceSupports) {
    ConnectionRig rig;
    auto* out = rig.add(new TestOutputDevice(&rig.manager, 2));
    out->run();
    SCSplitter::Subtarget& t = selectOutput(rig, 2, 0, out, 2, 3);
    EXPECT_FALSE(t.validateChannels(rig.connection));
    EXPECT_STREQ(t.statusText,
                 "Invalid output channel(s) selected: 3, 4. Device supports 2 output channels.");
    EXPECT_FALSE(t.validationArmed);

    auto* in = rig.add(new TestInputDevice(&rig.manager, 1));
    in->run();
    in->live = true;
    SCCombiner::Subtarget& i = rig.input(0).target(0);
    i.device = in;
    i.leftChannel.reset(0);
    i.rightChannel.reset(1);
    EXPECT_FALSE(i.validateChannels(rig.connection));
    EXPECT_STREQ(i.statusText, "Invalid input channel(s) selected: 2. Device supports 1 input channels");
    // A good selection on a live device validates and asks for an input restart.
    i.statusText[0] = '\0';
    i.validationArmed = true;
    i.rightChannel.reset(0);
    EXPECT_TRUE(i.validateChannels(rig.connection));
    EXPECT_TRUE(rig.connection.inputRestart);
}

TEST(SCAudioInterface, ChangeHandshakeStepsEachTargetThroughItsStates) {
    ConnectionRig rig;
    SCCombiner& route = rig.input(0);
    SubtargetBase& t = route.getSubtarget(0);

    // A changed rate alone is a change.
    t.sampleRate.pending = 48000;
    EXPECT_TRUE(route.hasPendingChanges(false));
    EXPECT_EQ(t.changeState, 1u);
    route.acknowledgeTargetChanges();
    EXPECT_EQ(t.changeState, 2u);
    // In state 2 new values wait for the commit.
    t.leftChannel.pending = 5;
    EXPECT_FALSE(route.hasPendingChanges(false));
    route.markTargetsServiced();
    EXPECT_FALSE(route.markTargetsReadyToCommit());
    EXPECT_EQ(t.changeState, 4u);
    route.commitTargets();
    EXPECT_EQ(t.changeState, 0u);
    EXPECT_EQ(t.sampleRate.current, 48000);
    EXPECT_EQ(t.leftChannel.current, 5);
    EXPECT_TRUE(route.markTargetsReadyToCommit()) << "all idle";

    // A restart request changes a kind-1 target only.
    EXPECT_FALSE(route.hasPendingChanges(true));
    t.deviceType.reset(SC_DEVICE_KIND1);
    EXPECT_TRUE(route.hasPendingChanges(true));
    t.changeState = 0;

    // Disabling a running target: release wanted, attach forgotten, text cleared.
    t.enabled.reset(true);
    t.enabled.pending = false;
    t.attachWanted = true;
    t.attachPending = true;
    setStatusText(t.statusText, "Sound card not detected");
    EXPECT_TRUE(route.hasPendingChanges(false));
    EXPECT_TRUE(t.releasePending);
    EXPECT_FALSE(t.attachPending || t.attachWanted);
    EXPECT_STREQ(t.statusText, "");

    // reset with neither flag only clears the attach and release flags.
    t.leftChannel.pending = 7;
    route.reset(false, false);
    EXPECT_FALSE(t.releasePending);
    EXPECT_EQ(t.leftChannel.pending, 7);

    // A device index that names nothing is reported at attach and at commit.
    t.changeState = 1;
    t.attachPending = true;
    t.enabled.pending = true;
    t.deviceIndex.pending = -9999;
    route.attachPendingTargets(rig.connection);
    EXPECT_STREQ(t.statusText, "Sound card not detected");
    route.acknowledgeTargetChanges();
    route.markTargetsServiced();
    route.markTargetsReadyToCommit();
    route.commitTargets();
    EXPECT_STREQ(t.statusText, "Selected device not found");
}

/// A running output device on output route 2 with its first target selected
/// and its buffers prepared for 0.5 s: the first buffer set is active.
static SCSplitter::Subtarget& prepareOutputTarget(ConnectionRig& rig, TestOutputDevice* d) {
    d->run();
    SCSplitter::Subtarget& t = selectOutput(rig, 2, 0, d, 0, 1);
    t.commitSettings();
    t.valid = true;
    t.latency.pending = 0.5f;
    t.needsPrepare = true;
    rig.output(2).prepareBuffers(rig.connection);
    return t;
}

TEST(SCAudioInterface, ALatencyChangeBuildsTheOtherSetLendingLargeEnoughRings) {
    ConnectionRig rig;
    auto* d = rig.add(new TestOutputDevice(&rig.manager));
    SCSplitter& route = rig.output(2);
    SCSplitter::Subtarget& t = prepareOutputTarget(rig, d);
    ASSERT_EQ(t.activeSet, 0);
    float* left = t.bufferSets[0].buffers[0].data;
    float* right = t.bufferSets[0].buffers[1].data;
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(d->channelRing[0].load(), &t.bufferSets[0]);
    EXPECT_EQ(d->channelRingIndex[1], 1);

    // A smaller ring: the active set's rings are lent, nothing is allocated.
    t.latency.pending = 0.1f;
    EXPECT_TRUE(route.hasPendingChanges(false));
    d->ringFrames = 30000;
    route.prepareBuffers(rig.connection);
    ASSERT_EQ(t.activeSet, 1);
    EXPECT_EQ(t.bufferSets[1].buffers[0].data, left);
    EXPECT_EQ(t.bufferSets[1].buffers[1].data, right);
    EXPECT_EQ(t.bufferSets[0].buffers[0].data, nullptr) << "the old set frees nothing";
    EXPECT_EQ(d->channelRing[0].load(), &t.bufferSets[1]);
    EXPECT_FLOAT_EQ(t.latency.current, 0.1f);

    // A larger ring needs new memory.
    t.latency.pending = 0.2f;
    route.hasPendingChanges(false);
    d->ringFrames = 80000;
    route.prepareBuffers(rig.connection);
    ASSERT_EQ(t.activeSet, 0);
    EXPECT_NE(t.bufferSets[0].buffers[0].data, nullptr);
    EXPECT_EQ(t.bufferSets[0].buffers[0].size, 80000u);
    EXPECT_EQ(t.bufferSets[1].buffers[0].data, nullptr);
}

TEST(SCAudioInterface, ASetRetiredDuringACallbackIsFreedOnlyAfterThatCallbackEnded) {
    ConnectionRig rig;
    auto* d = rig.add(new TestOutputDevice(&rig.manager));
    SCSplitter& route = rig.output(2);
    SCSplitter::Subtarget& t = prepareOutputTarget(rig, d);
    ASSERT_EQ(t.activeSet, 0);

    // A larger ring while a callback runs that may hold the first set's rings.
    d->inCallback = true;
    t.latency.pending = 0.2f;
    route.hasPendingChanges(false);
    d->ringFrames = 80000;
    route.prepareBuffers(rig.connection);
    ASSERT_EQ(t.activeSet, 1);
    EXPECT_EQ(d->channelRing[0].load(), &t.bufferSets[1]);
    EXPECT_NE(t.bufferSets[0].buffers[0].data, nullptr) << "still readable by the callback";

    // Another change waits as well: the retired set is not rebuilt under it.
    t.latency.pending = 0.3f;
    route.hasPendingChanges(false);
    route.prepareBuffers(rig.connection);
    EXPECT_EQ(t.activeSet, 1);
    EXPECT_TRUE(t.needsPrepare);
    route.releaseInactiveSets(rig.connection);
    EXPECT_NE(t.bufferSets[0].buffers[0].data, nullptr);

    // The callback ends: the old set goes and the waiting change is built.
    d->callbacksFinished.fetch_add(1);
    d->inCallback = false;
    route.releaseInactiveSets(rig.connection);
    EXPECT_EQ(t.bufferSets[0].buffers[0].data, nullptr);
    route.prepareBuffers(rig.connection);
    EXPECT_EQ(t.activeSet, 0);
    EXPECT_FLOAT_EQ(t.latency.current, 0.3f);
}

TEST(SCAudioInterface, ASetTheCollectMayStillFillIsFreedOnlyOnceItLetsGoOfTheDeviceLock) {
    ConnectionRig rig;
    auto* d = rig.add(new TestOutputDevice(&rig.manager));
    SCSplitter& route = rig.output(2);
    SCSplitter::Subtarget& t = prepareOutputTarget(rig, d);
    ASSERT_EQ(t.activeSet, 0);
    ASSERT_NE(t.bufferSets[0].buffers[0].data, nullptr);

    // A collect thread is writing the active set, under the device lock.
    std::atomic<bool> holding{false};
    std::atomic<bool> letGo{false};
    std::thread collect([&] {
        std::lock_guard<std::recursive_timed_mutex> guard(rig.manager.deviceLock);
        holding = true;
        while (!letGo) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (!holding) {
        std::this_thread::yield();
    }

    // A larger ring switches to the other set; the first must outlive the write.
    t.latency.pending = 0.2f;
    route.hasPendingChanges(false);
    d->ringFrames = 80000;
    std::atomic<bool> prepared{false};
    std::thread processing([&] {
        route.prepareBuffers(rig.connection);
        prepared = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(prepared) << "the first set was freed under the writer";

    letGo = true;
    collect.join();
    processing.join();
    EXPECT_EQ(t.activeSet, 1);
    EXPECT_EQ(t.bufferSets[0].buffers[0].data, nullptr) << "freed once the writer let go";
    EXPECT_NE(t.bufferSets[1].buffers[0].data, nullptr);
}
