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

// Input and chain holding more than the target fill: the write position
// would wrap to behind the read position, a whole ring late; the ring keeps
// its target fill ahead of the reader instead.
TEST(SCOutputDevice, AChainHoldingMoreThanTheTargetFillLeavesTheRingItsTargetFill) {
    struct Case {
        const char* name;
        int queued;
        int write;
    } cases[] = {{"short of the target", 4864 - 500, 500},
                 {"more than the target", 6000, 4864},
                 {"more than the ring", 60000, 4864}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRig rig;
        ASSERT_NE(rig.set(), nullptr);
        rig.instance.framework().queued = c.queued;
        ASSERT_NE(rig.d->getChannelReadPointer(0), nullptr);
        EXPECT_EQ(rig.set()->readPos, 0);
        EXPECT_EQ(rig.set()->writePos, c.write);
        EXPECT_EQ(rig.set()->placedFill, c.write);
        // The fill watch finds the ring holding that fill, not run empty.
        int reference = 0, fill = 0;
        bool unavailable = false;
        ASSERT_TRUE(rig.d->getFillLevel(0, reference, fill, unavailable));
        EXPECT_EQ(fill, c.write);
        EXPECT_EQ(rig.set()->fillState, 0);
    }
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

// The ring is measured against the fill it was placed to hold (or the newest
// block when more), as of that block: what was read since it came counts, up
// to the block. Reported 0 .. twice the reference.
TEST(SCOutputDevice, FillIsMeasuredAgainstThePlacedFillAsOfTheNewestBlock) {
    OutputRig rig;
    rig.d->getChannelReadPointer(0);
    SCSampleBuffers& s = *rig.set();
    ASSERT_EQ(s.size, 50176);
    struct Row {
        int placed, block, readAtBlock, write, read, state;
        int wantReference, wantFill, wantState;
    };
    const Row rows[] = {
        {2000, 0, 0, 2000, 0, 0, 2000, 2000, 0},          // on its placed fill
        {2000, 0, 0, 4000, 0, 0, 2000, 4000, 1},          // twice it: full
        {2000, 0, 0, 9000, 0, 0, 2000, 4000, 1},          // beyond: reported at the limit
        {2000, 1000, 0, 2000, 600, 0, 2000, 2000, 0},     // 600 read since the block: still on it
        {2000, 1000, 0, 2000, 1500, 0, 2000, 1500, 0},    // read on past the block: drains
        {2000, 1000, 50000, 1924, 100, 0, 2000, 2100, 0}, // ... counted across the ring's end
        {300, 1024, 0, 1024, 500, 0, 1024, 1024, 0},      // less than a block placed: the block
        {0, 1024, 0, 1024, 0, 0, 1024, 1024, 0},          // nothing placed: the block
        {0, 0, 0, 0, 0, 0, 1, 0, -1},                     // nothing placed, no block yet: empty
        {2000, 1000, 0, 100, 100, 0, 2000, 0, -1},        // empty: nothing added back
        {2000, 0, 0, 0, 100, 0, 2000, 0, -1},             // writer just behind the reader: underrun
        {2000, 0, 0, 0, 100, 1, 2000, 4000, 1},           // ... unless it was full: wrapped ahead
        {2000, 0, 0, 9000, 0, -1, 2000, 0, -1},           // past the limit right after an underrun
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "placed " << row.placed << " block " << row.block << " write "
                                        << row.write << " read " << row.read);
        s.placedFill = row.placed;
        s.lastBlock = row.block;
        s.readAtBlock = row.readAtBlock;
        s.fillState = row.state;
        s.writePos = row.write;
        s.readPos = row.read;
        s.ahead = row.write - row.read;
        int reference = 0, fill = -1;
        bool unavailable = true;
        ASSERT_TRUE(rig.d->getFillLevel(0, reference, fill, unavailable));
        EXPECT_EQ(reference, row.wantReference);
        EXPECT_EQ(fill, row.wantFill);
        EXPECT_EQ(s.fillState, row.wantState);
        EXPECT_FALSE(unavailable);
    }
    // The positions alone are ambiguous once they are a ring apart; the
    // frames counted since the placement decide.
    const struct {
        const char* what;
        long ahead;
        int state, wantFill, wantState;
    } wrapped[] = {
        {"writer a ring less its fill behind: still underrun", 2000L - 50176, -1, 0, -1},
        {"writer a ring and its fill ahead: full", 2000L + 50176, 0, 4000, 1},
        {"writer a ring behind and a block less: underrun", 2000L - 50176 - 1024, -1, 0, -1},
    };
    for (const auto& row : wrapped) {
        SCOPED_TRACE(row.what);
        s.placedFill = 2000;
        s.lastBlock = 0;
        s.readAtBlock = 0;
        s.fillState = row.state;
        s.readPos = 0;
        s.writePos = static_cast<int>(((row.ahead % s.size) + s.size) % s.size);
        s.ahead = row.ahead;
        int reference = 0, fill = -1;
        bool unavailable = true;
        ASSERT_TRUE(rig.d->getFillLevel(0, reference, fill, unavailable));
        EXPECT_EQ(fill, row.wantFill);
        EXPECT_EQ(s.fillState, row.wantState);
    }
    {
        SCOPED_TRACE("a count one side's move off the positions: the positions decide");
        s.placedFill = 2000;
        s.lastBlock = 0;
        s.readAtBlock = 0;
        s.fillState = 0;
        s.readPos = 0;
        s.writePos = 1500;
        s.ahead = 1500 + 256; // counted, its position not yet moved
        int reference = 0, fill = -1;
        bool unavailable = true;
        ASSERT_TRUE(rig.d->getFillLevel(0, reference, fill, unavailable));
        EXPECT_EQ(fill, 1500);
        EXPECT_EQ(s.fillState, 0);
    }
    // A channel released by its route drops its set on the next recount.
    rig.d->channelOwner[0].pending = SCChannelOwner::none();
    rig.d->updateUsedChannelCount();
    EXPECT_EQ(rig.d->channelRing[0].load(), nullptr);
    EXPECT_TRUE(rig.d->channelsChanged);
    int target = 0, fill = 0;
    bool unavailable = false;
    EXPECT_FALSE(rig.d->getFillLevel(0, target, fill, unavailable));
    EXPECT_TRUE(unavailable);
}
