// The output device: read pointers, the first-use synchronisation with the
// framework, fill classification.

#include "TestDevices.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

/// Output route 2's target 0 owning channels 0 and 1 of a running test device,
/// with a prepared buffer set.
struct OutputRig : ConnectionRig {
    TestOutputDevice* d = nullptr;
    SCSplitter::Subtarget* t = nullptr;

    OutputRig() {
        d = add(new TestOutputDevice(&manager));
        d->run();
        t = &output(2).target(0);
        t->device = d;
        t->valid = true;
        t->leftChannel.reset(0);
        t->rightChannel.reset(1);
        t->latency.pending = 0.1f;
        t->needsPrepare = true;
        for (int c = 0; c < 2; ++c) {
            d->channelOwner[c].pending = SCChannelOwner{0, 2, 0};
        }
        d->commitOwners();
        output(2).prepareBuffers(connection);
        set()->enabled = true;
    }
    SCSampleBuffers* set() { return t->active(); }
};

} // namespace

TEST(SCOutputDevice, FirstUseSynchronisesTheRingWithTheFramework) {
    OutputRig rig;
    ASSERT_NE(rig.set(), nullptr);
    EXPECT_FALSE(rig.set()->synced);
    rig.instance.framework().queued = 1000;
    // Neither input route reports a latency: the write position is the target
    // fill less the framework's queued frames.
    float* p = rig.d->getChannelReadPointer(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(rig.set()->synced);
    EXPECT_EQ(rig.set()->readPos, 0);
    EXPECT_EQ(rig.set()->writePos, 4864 - 1000);
    EXPECT_EQ(p, rig.set()->buffers[0].data);
    EXPECT_TRUE(rig.d->collectSynced[2]);
    EXPECT_EQ(rig.instance.framework().collectReleased.count(), 1);
    EXPECT_EQ(rig.instance.framework().wake.count(), 1);

    // The lock was given back: another thread can take it at once.
    bool taken = false;
    std::thread other([&] {
        taken = rig.instance.framework().collectLock.try_lock();
        if (taken) {
            rig.instance.framework().collectLock.unlock();
        }
    });
    other.join();
    EXPECT_TRUE(taken);

    // A channel without owner gets nothing, even with a set attached.
    rig.d->liveOwnerInstance[1] = -1;
    EXPECT_EQ(rig.d->getChannelReadPointer(1), nullptr);
}

TEST(SCOutputDevice, SynchronisationReleasesTheLockInEveryStateAndSkipsAClosedInstance) {
    struct Row {
        int state;
        bool synced;
    };
    // Enabled (1) and disable-requested (3) synchronise and release the lock
    // like running (2); from 4 on there is no instance to synchronise with.
    const Row rows[] = {{1, true}, {2, true}, {3, true}, {4, false}, {5, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        OutputRig rig;
        rig.connection.state = row.state;
        rig.d->getChannelReadPointer(0);
        EXPECT_EQ(rig.set()->synced.load(), row.synced);
        EXPECT_FALSE(rig.instance.framework().lockMissed);
        bool taken = false;
        std::thread other([&] {
            taken = rig.instance.framework().collectLock.try_lock();
            if (taken) {
                rig.instance.framework().collectLock.unlock();
            }
        });
        other.join();
        EXPECT_TRUE(taken) << "the collect lock was left held";
    }
}

TEST(SCOutputDevice, AMissedCollectLockIsRetriedOnALaterCallback) {
    OutputRig rig;
    std::atomic<bool> release{false};
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        rig.instance.framework().collectLock.lock();
        holding = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        rig.instance.framework().collectLock.unlock();
    });
    while (!holding) {
        std::this_thread::yield();
    }
    EXPECT_EQ(rig.d->getChannelReadPointer(0), nullptr);
    EXPECT_TRUE(rig.d->collectLockMissed[2]);
    EXPECT_TRUE(rig.instance.framework().lockMissed);
    // The second channel of the same route does not wait again in this callback.
    const auto before = std::chrono::steady_clock::now();
    rig.d->getChannelReadPointer(1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
    EXPECT_FALSE(rig.set()->synced);
    release = true;
    holder.join();
    // The callback's end clears the per-route marker; resetTransfer clears it
    // for routes whose attempt missed.
    rig.d->resetTransfer();
    EXPECT_FALSE(rig.d->collectSynced[2]);
    EXPECT_FALSE(rig.d->collectLockMissed[2]);
    EXPECT_NE(rig.d->getChannelReadPointer(0), nullptr);
    EXPECT_TRUE(rig.set()->synced);
    EXPECT_FALSE(rig.instance.framework().lockMissed);
    rig.d->resetTransfer();
    EXPECT_TRUE(rig.d->collectSynced[2]) << "a successful synchronisation is kept";
}

TEST(SCOutputDevice, FillIsClassifiedAgainstTwiceTheTarget) {
    OutputRig rig;
    rig.d->getChannelReadPointer(0);
    SCSampleBuffers& s = *rig.set();
    struct Row {
        int write, read, state;
        int wantFill, wantState;
    };
    // Target 4864, ring 50176.
    const Row rows[] = {
        {4864, 0, 0, 4864, 0},   // on target
        {9728, 0, 0, 9728, 1},   // twice the target: full
        {20000, 0, 0, 9728, 1},  // beyond: reported at the limit
        {0, 100, 0, 0, -1},      // write trails read by less than half the ring: underrun
        {0, 100, 1, 9728, 1},    // ... unless it was full: the writer wrapped ahead
        {0, 0, 0, 0, -1},        // empty
        {20000, 0, -1, 0, -1},   // past the limit right after an underrun
    };
    for (const Row& row : rows) {
        s.fillState = row.state;
        s.writePos = row.write;
        s.readPos = row.read;
        int target = 0, fill = -1;
        bool unavailable = true;
        ASSERT_TRUE(rig.d->getFillLevel(0, target, fill, unavailable, true));
        EXPECT_EQ(target, 4864);
        EXPECT_EQ(fill, row.wantFill) << row.write << " " << row.read;
        EXPECT_EQ(s.fillState, row.wantState) << row.write << " " << row.read;
        EXPECT_FALSE(unavailable);
    }
    // A channel released by its route drops its set on the next recount.
    rig.d->channelOwner[0].pending = SCChannelOwner::none();
    rig.d->updateUsedChannelCount();
    EXPECT_EQ(rig.d->channelRing[0].load(), nullptr);
    EXPECT_TRUE(rig.d->channelsChanged);
    int target = 0, fill = 0;
    bool unavailable = false;
    EXPECT_FALSE(rig.d->getFillLevel(0, target, fill, unavailable, true));
    EXPECT_TRUE(unavailable);
}
