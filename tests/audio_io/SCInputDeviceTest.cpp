// The input device: use counts, cursor restarts, fill and drift estimates.

#include "TestDevices.h"

#include "audio_io/DriftController.h"

#include <gtest/gtest.h>

TEST(SCInputDevice, UseCountsDecideFreedomAndReopens) {
    ConnectionRig rig;
    auto* d = rig.add(new TestInputDevice(&rig.manager));
    EXPECT_TRUE(d->isFreeFor(1));
    // The value 1 stands for instance 0, so the device stays free for its own user but is taken
    // for instance 1.
    d->users = 1;
    EXPECT_TRUE(d->isFreeFor(0));
    EXPECT_FALSE(d->isFreeFor(1)) << "instance 0 uses it";

    // A channel newly attached on a running stream that lacks it asks for a
    // reopen, once: the commit ends the difference.
    d->run();
    d->channelOpen[1] = false;
    d->channelUse[1].pending = 1;
    EXPECT_TRUE(d->updateUsedChannelCount());
    EXPECT_EQ(d->getUsedChannelCount(), 1);
    d->applySettings();
    EXPECT_FALSE(d->updateUsedChannelCount());
    EXPECT_FALSE(d->isUnused());
}

TEST(SCInputDevice, FramesArrivedRestartsEveryCursorAndWraps) {
    ConnectionRig rig;
    auto* d = rig.add(new TestInputDevice(&rig.manager));
    d->run();
    // Ten frames before the ring's end, so the 256 frames below wrap: 256 - 10 = 246.
    d->writePos = d->ringSize - 10;
    d->restartRequested = true;
    // A stale position on a cursor nothing here reads: the restart has to move it too.
    d->cursor(3, 5).readPos = 77;
    d->framesArrived(256);
    EXPECT_TRUE(d->live);
    EXPECT_FALSE(d->restartRequested);
    // Cursors restart where the block begins, not where it ends, so its 256 frames remain
    // readable.
    EXPECT_EQ(d->cursor(0, 0).readPos, d->ringSize - 10);
    EXPECT_EQ(d->cursor(3, 5).readPos, d->ringSize - 10);
    EXPECT_EQ(d->restartPos, d->ringSize - 10);
    EXPECT_EQ(d->writePos, 246);
    EXPECT_EQ(rig.manager.processingSemaphore.count(), 1);

    int size = 0, fill = 0;
    bool flag = true;
    ASSERT_TRUE(d->getFillLevel(0, false, 0, size, fill, flag));
    EXPECT_EQ(fill, 256);
    // With this flag true, one callback's frames come off the fill: 256 - 256 = 0; at 1000 per
    // callback, 256 - 1000 is held at 0.
    ASSERT_TRUE(d->getFillLevel(0, true, 0, size, fill, flag));
    EXPECT_EQ(fill, 0);
    d->framesPerCallback = 1000;
    ASSERT_TRUE(d->getFillLevel(0, true, 0, size, fill, flag));
    EXPECT_EQ(fill, 0) << "never negative";
    // A closed stream returns false yet still writes 1 and 1, so the size is never left at zero.
    d->openState.current = false;
    EXPECT_FALSE(d->getFillLevel(0, false, 0, size, fill, flag));
    EXPECT_EQ(size, 1);
    EXPECT_EQ(fill, 1);
}

TEST(SCInputDevice, DriftEstimateThroughTheResampler) {
    ConnectionRig rig;
    auto* d = rig.add(new TestInputDevice(&rig.manager));
    d->run();
    EXPECT_EQ(d->estimateDrift(0, 0, 0), -1) << "not live";
    d->live = true;
    d->writePos = 1000;
    SCCursor& cursor = d->cursor(0, 0);
    // Without a controller, the estimate is the plain distance from cursor to write position: 1000
    // - 0.
    EXPECT_EQ(d->estimateDrift(0, 0, 0), 1000);
    EXPECT_TRUE(cursor.hasAudio[0] && cursor.hasAudio[1]);

    // With a controller on an active cursor, the estimate also counts frames buffered in the
    // resampler.
    cursor.controller = DriftController::create(rig.clock);
    cursor.active = true;
    auto& r = cursor.controller->resampler;
    r.configure(16, true, 48000.0f, 48000.0f);
    // Empty resampler ring: buffered 0, room = the device fill.
    EXPECT_EQ(d->estimateDrift(0, 0, 0), (0 - 16 + 1000) + 2 - 5);
    // 32,767 buffered frames leave no room.
    r.writePos = 32767;
    // The device still holds 1000 frames, but with no room they add 0: the sum is 32748, against
    // 981 above.
    EXPECT_EQ(d->estimateDrift(0, 0, 0), (32767 - 16 + 0) + 2 - 5);
}
