// The instance's I/O record: output blocks into the rings, delay line,
// fade-in, fill watch and status texts.

#include "TestDevices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

/// Output route code 4 (slot 2) on a running test device with a prepared set.
struct IoRig : ConnectionRig {
    TestOutputDevice* d = nullptr;
    SCSplitter::Subtarget* t = nullptr;
    std::vector<float> planes = std::vector<float>(2 * InstanceIo::kPlaneStride, 0.0f);

    IoRig() {
        d = add(new TestOutputDevice(&manager));
        d->run();
        t = &output(2).target(0);
        t->device = d;
        t->valid = true;
        t->leftChannel.reset(0);
        t->rightChannel.reset(1);
        t->latency.pending = 0.1f;
        t->needsPrepare = true;
        output(2).prepareBuffers(connection);
        for (int c = 0; c < 2; ++c) {
            d->channelOwner[c].pending = SCChannelOwner{0, 2, 0};
        }
        d->commitOwners();
        t->active()->enabled = true;
        d->getChannelReadPointer(0);
    }
    InstanceIo& io() { return instance.io(); }
    float* left() { return planes.data(); }
    float* right() { return planes.data() + InstanceIo::kPlaneStride; }
    SCSampleBuffers& set() { return *t->active(); }
};

} // namespace

TEST(InstanceIo, OutputBlocksAreScaledClampedAndWrittenAtTheWritePosition) {
    IoRig rig;
    rig.io().routeLevel[4] = 0.5f;
    rig.io().separateRightLevel[4] = true;
    rig.io().routeRightLevel[4] = 2.0f;
    const int start = rig.set().writePos;
    for (int i = 0; i < 100; ++i) {
        rig.left()[i] = 16384.0f;
        rig.right()[i] = -32768.0f;
    }
    rig.io().writeOutputBlock(4, 2, rig.planes.data(), 100, 100, 0);
    EXPECT_FLOAT_EQ(rig.set().buffers[0].data[start], 0.25f);
    EXPECT_FLOAT_EQ(rig.set().buffers[1].data[start + 99], -1.0f) << "clamped";
    EXPECT_EQ(rig.set().writePos, start + 100);

    // While the route configuration applies changes nothing is written.
    rig.io().reconfiguring = true;
    rig.io().writeOutputBlock(4, 2, rig.planes.data(), 100, 100, 0);
    EXPECT_EQ(rig.set().writePos, start + 100);
}

TEST(InstanceIo, DelayLineOfTheHvdOutput) {
    struct Row {
        float samples;
        bool invert;
        bool active;
        float factor;
        int delay;
    };
    const Row rows[] = {
        {3.0f, false, true, 1.0f, 3},       {383999.0f, false, true, 1.0f, 383999},
        {384000.0f, false, false, 1.0f, 0}, // too long: off
        {0.0f, true, true, -1.0f, 1},       // inverted and one sample late
        {0.0f, false, false, 1.0f, 0},      // nothing to do
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.samples);
        InstanceIo io;
        io.init(true);
        io.delayEnabled = true;
        io.delayChannel = 1;
        io.delaySamples = row.samples;
        io.delayInvert = row.invert;
        std::vector<float> planes(2 * InstanceIo::kPlaneStride, 0.0f);
        float* right = planes.data() + InstanceIo::kPlaneStride;
        for (int i = 0; i < 10; ++i) {
            right[i] = static_cast<float>(i + 1);
        }
        io.writeOutputBlock(0, 2, planes.data(), 10, 10, 0);
        if (!row.active) {
            EXPECT_FLOAT_EQ(right[0], 1.0f);
            continue;
        }
        for (int i = 0; i < 10; ++i) {
            const float want =
                i < row.delay ? 0.0f : row.factor * static_cast<float>(i + 1 - row.delay);
            EXPECT_FLOAT_EQ(right[i], want) << i;
        }
    }
}

TEST(InstanceIo, FadeInRisesOverCommittedFramesOnly) {
    InstanceIo io;
    io.init(false);
    io.routeRate[4] = 48000;
    io.restartOutput(4);
    EXPECT_FLOAT_EQ(io.fadeStep[4], 1.0f / 48000.0f);
    std::vector<float> planes(2 * InstanceIo::kPlaneStride, 1.0f);
    int frames = 0;
    // Lookahead frames (total beyond committed) never advance the stored gain.
    io.writeOutputBlock(4, 2, planes.data(), 0, 4000, 0);
    EXPECT_FLOAT_EQ(io.fadeGain[4], 0.0f);
    while (io.fadeGain[4] < 1.0f && frames < 60000) {
        std::fill(planes.begin(), planes.end(), 1.0f);
        io.writeOutputBlock(4, 2, planes.data(), 10, 10, 0);
        frames += 10;
    }
    // Single-precision steps of 1/48000 reach 1.0 after 47,970 frames.
    EXPECT_EQ(frames, 47970);
    std::fill(planes.begin(), planes.end(), 1.0f);
    io.writeOutputBlock(4, 2, planes.data(), 10, 10, 0);
    EXPECT_FLOAT_EQ(planes[9], 1.0f);
    // A slow fade (at start-up) lasts ten times as long.
    io.slowFadeIn = true;
    io.restartOutput(4);
    EXPECT_FLOAT_EQ(io.fadeStep[4], 0.1f / 48000.0f);
}

TEST(InstanceIo, FillWatchRestartsADeviceThatStaysOutOfRange) {
    IoRig rig;
    InstanceIo& io = rig.io();
    io.fillMonitorEnabled[4] = true;
    io.appliedLatency[4] = 0.1f;
    io.appliedKind[4] = 0;
    // Defaults: minFill 0 and maxFill 2.0 never trip.
    rig.set().writePos = 0;
    for (int i = 0; i < 200; ++i) {
        io.monitorOutputFill(4, 0.1f);
    }
    EXPECT_FALSE(rig.d->timedOut);
    // Below minFill for longer than the latency plus 10 s: restart, and say why.
    io.minFill[4] = 0.5f;
    char text[128];
    for (int i = 0; i < 102; ++i) {
        io.monitorOutputFill(4, 0.1f);
    }
    EXPECT_TRUE(rig.d->timedOut);
    EXPECT_TRUE(io.restartedUnderflow[4]);
    ASSERT_TRUE(io.routeStatusText(4, text));
    EXPECT_STREQ(text, "Stream restarted after BUFFER UNDERFLOW");
    // The target's own text comes before the device's, the device's current
    // text before its last error.
    copyText(rig.d->lastErrorText, 128, "Device timed out - reopen attempt 1");
    ASSERT_TRUE(io.routeStatusText(4, text));
    EXPECT_STREQ(text, "Device timed out - reopen attempt 1");
    setStatusText(rig.d->statusText, "Device busy");
    ASSERT_TRUE(io.routeStatusText(4, text));
    EXPECT_STREQ(text, "Device busy");
    setStatusText(rig.t->statusText, "Channel 1 already in use in instance 1, target 3-0");
    ASSERT_TRUE(io.routeStatusText(4, text));
    EXPECT_STREQ(text, "Channel 1 already in use in instance 1, target 3-0");
    // A restart of the output clears the reason.
    rig.t->statusText[0] = rig.d->statusText[0] = rig.d->lastErrorText[0] = '\0';
    io.restartOutput(4);
    EXPECT_FALSE(io.routeStatusText(4, text));
}

// The chain and the input hold part of the output's latency ahead of the ring,
// which is placed to hold only the rest; the displays and the watch read one
// measure of the ring against that rest as of its newest block, so a sound
// ring reads 0.5 and is never restarted, whatever share it has, at whatever
// moment between two blocks it is read.
TEST(InstanceIo, FillWatchAndDisplayMeasureTheRingAgainstTheFillItWasPlacedToHold) {
    struct Row {
        int placed;    ///< frames; 0: the chain and the input held it all
        int block;     ///< the newest block's frames (0: none yet)
        int readSince; ///< frames read since that block
        int holds;     ///< frames in the ring now
        float shown;   ///< the fill display, 0.5 on its fill
        bool restarted; ///< after 20 s at bounds of 75 % and 125 %
    };
    const Row rows[] = {
        {4864, 0, 0, 4864, 0.5f, false},       // nothing ahead of the ring
        {1800, 0, 0, 1800, 0.5f, false},       // a short buffer: the chain holds most of it
        {1800, 0, 0, 1080, 0.3f, true},        // ... and the ring really runs low
        {1800, 0, 0, 0, 0.0f, true},           // ... or dry
        {1800, 0, 0, 4500, 1.0f, true},        // ... or over twice its fill (the cap)
        {1800, 1024, 512, 1288, 0.5f, false},  // between two blocks: what was read since counts
        {1800, 1024, 3072, 200, 0.34f, true},  // a reader running on past the block drains it
        {0, 1024, 0, 1024, 0.5f, false},       // nothing placed: the newest block is the measure
        {300, 1024, 700, 324, 0.5f, false},    // less than a block placed: likewise
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "placed " << row.placed << " block " << row.block << " holds "
                                        << row.holds);
        IoRig rig;
        InstanceIo& io = rig.io();
        io.fillMonitorEnabled[4] = true;
        io.minFill[4] = 0.75f;
        io.maxFill[4] = 1.25f;
        io.appliedLatency[4] = 0.1f;
        io.appliedKind[4] = 0;
        SCSampleBuffers& set = rig.set();
        ASSERT_TRUE(set.synced.load());
        set.placedFill = row.placed;
        set.lastBlock = row.block;
        set.readAtBlock = 0;
        set.readPos = row.readSince;
        set.writePos = row.readSince + row.holds;
        set.fillState = 0;
        float fill = -1.0f;
        int status = 0;
        io.outputFillLevel(4, fill, status);
        EXPECT_NEAR(fill, row.shown, 0.01f);
        for (int i = 0; i < 2000 && !rig.d->timedOut; ++i) {
            io.monitorOutputFill(4, 0.01f);
        }
        EXPECT_EQ(rig.d->timedOut.load(), row.restarted);
        EXPECT_EQ(io.restartedUnderflow[4].load(), row.restarted && row.shown < 0.5f);
        EXPECT_EQ(io.restartedOverflow[4].load(), row.restarted && row.shown > 0.5f);
    }
}

// The watch's bounds where they lie: a restart once the ring has been out of
// range for more than its latency plus 10 s (0.5 s here, counted in blocks of
// 0.5 s), and an upper limit of 1.9995 or more switched off, so that a ring
// at the cap (twice its fill) is left alone there and restarted just below.
TEST(InstanceIo, FillWatchBoundsHoldWhereTheyLie) {
    const struct {
        const char* what;
        float minFill, maxFill;
        int holds; ///< frames in a ring placed to hold 1800
        int blocks;
        bool restarted;
    } rows[] = {
        {"dry for its latency plus 10 s: not yet", 0.75f, 1.25f, 0, 21, false},
        {"... a block more: restarted", 0.75f, 1.25f, 0, 22, true},
        {"at the cap, upper limit 1.9995: off", 0.0f, 1.9995f, 4000, 60, false},
        {"at the cap, upper limit 1.999: restarted", 0.0f, 1.999f, 4000, 22, true},
        {"dry, lower limit 0: never below it", 0.0f, 1.9995f, 0, 60, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        IoRig rig;
        InstanceIo& io = rig.io();
        io.fillMonitorEnabled[4] = true;
        io.minFill[4] = row.minFill;
        io.maxFill[4] = row.maxFill;
        io.appliedLatency[4] = 0.5f;
        io.appliedKind[4] = 0;
        SCSampleBuffers& set = rig.set();
        set.placedFill = 1800;
        set.lastBlock = 0;
        set.readPos = 0;
        set.writePos = row.holds;
        set.fillState = 0;
        for (int i = 0; i < row.blocks; ++i) {
            io.monitorOutputFill(4, 0.5f);
        }
        EXPECT_EQ(rig.d->timedOut.load(), row.restarted);
    }
}

TEST(InstanceIo, DefaultsAndDefaultDeviceChoices) {
    InstanceIo io;
    io.init(false);
    EXPECT_EQ(io.deviceSelection[0], -2);
    EXPECT_EQ(io.deviceSelection[5], InstanceIo::kSelectKind4);
    EXPECT_EQ(io.deviceKind[5], 4);
    EXPECT_TRUE(io.routeAvailable[4]);
    EXPECT_FALSE(io.routeAvailable[0]);
    EXPECT_EQ(InstanceIo::kindOfSelection(-300000 + 5001), 3);
    EXPECT_EQ(InstanceIo::kindOfSelection(-200000), 1);
    io.deviceSelection[1] = 3; // a choice made stays
    io.chooseDefaultDevices(7, 8);
    EXPECT_EQ(io.deviceSelection[2], 7);
    EXPECT_EQ(io.deviceSelection[3], 7);
    EXPECT_EQ(io.deviceSelection[4], 8);
    EXPECT_EQ(io.deviceSelection[0], 8);
    EXPECT_EQ(io.deviceSelection[1], 3);
    EXPECT_EQ(io.deviceSelection[5], InstanceIo::kSelectKind4);
}
