// Input routes: reading the device rings, the paced warning tone of a failed
// target, backup switching.

#include "TestDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

/// Input route `slot` reading channels 0 and 1 of a live test input device.
struct InputRig : ConnectionRig {
    TestInputDevice* d[2] = {};

    InputRig() {
        for (int slot = 0; slot < 2; ++slot) {
            d[slot] = add(new TestInputDevice(&manager));
            d[slot]->run(4096);
            d[slot]->live = true;
            d[slot]->sampleRate.reset(48000);
            SCCombiner::Subtarget& t = input(slot).target(0);
            t.device = d[slot];
            t.enabled.reset(true);
            t.valid = true;
            t.leftChannel.reset(0);
            t.rightChannel.reset(1);
            t.sampleRate.reset(48000);
        }
    }
    /// Frame i of channel c of device `slot` is value(c, i).
    void fill(int slot, float (*value)(int, int)) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < 4096; ++i) {
                d[slot]->channelBuffers[c][i] = value(c, i);
            }
        }
    }
};

float ramp(int c, int i) { return c == 0 ? static_cast<float>(i) : -static_cast<float>(i); }

} // namespace

TEST(SCCombiner, ReadsTheCursorAcrossTheRingEnd) {
    InputRig rig;
    rig.fill(0, ramp);
    SCCursor& cursor = rig.d[0]->cursor(0, 0);
    cursor.readPos = 4096 - 3;
    cursor.framesToRead = -1; // the pass's count
    std::vector<float> out(16, 99.0f);
    ASSERT_TRUE(rig.input(0).readFrames(rig.connection, 6, out.data(), false));
    const float want[] = {4093, 4094, 4095, 0, 1, 2};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(out[2 * i], want[i]);
        EXPECT_FLOAT_EQ(out[2 * i + 1], -want[i]);
    }
    EXPECT_FLOAT_EQ(out[12], 99.0f) << "no more than the pass's frames";

    // The read bracket advances the cursor by what was read.
    rig.d[0]->writePos = 5;
    EXPECT_EQ(rig.input(0).getAvailableFrames(false, rig.connection, 512), 8);
    rig.input(0).advanceRead(true, 0, 6);
    rig.input(0).advanceRead(false, 0, 6);
    EXPECT_EQ(cursor.readPos, 3);

    // Not live: the read fails and writes nothing.
    rig.d[0]->live = false;
    EXPECT_FALSE(rig.input(0).readFrames(rig.connection, 6, out.data(), false));
}

TEST(SCCombiner, ADisabledRouteLeavesTheBufferAlone) {
    InputRig rig;
    rig.input(0).target(0).enabled.reset(false);
    rig.input(0).backupRoute = &rig.input(1);
    std::vector<float> out(8, 7.0f);
    EXPECT_TRUE(rig.input(0).readFrames(rig.connection, 4, out.data(), false));
    for (float v : out) {
        EXPECT_FLOAT_EQ(v, 7.0f);
    }
}

TEST(SCCombiner, AFailedTargetDeliversAPacedWarningTone) {
    InputRig rig;
    SCCombiner& route = rig.input(0);
    SCCombiner::Subtarget& t = route.target(0);
    t.valid = false;
    setStatusText(rig.d[0]->statusText, "Device timed out - reopen attempt 1");
    struct Row {
        int elapsedMs;
        int granularity;
        int want;
    };
    // 0.5 s at 48 kHz in steps of 512; granularity 0 rounds to 32; a lag of
    // more than 1 s is dropped instead of delivered at once.
    const Row rows[] = {{500, 512, 23552}, {500, 0, 24000}, {1200, 512, 0}};
    for (const Row& row : rows) {
        route.pacingRestart = true;
        EXPECT_EQ(route.getAvailableFrames(false, rig.connection, row.granularity), 0);
        rig.clock.advanceMillis(row.elapsedMs);
        EXPECT_EQ(route.getAvailableFrames(false, rig.connection, row.granularity), row.want)
            << row.elapsedMs << " ms, granularity " << row.granularity;
    }

    // The tone: about 637 Hz (4,000 rad/s) at 1024 of 32768; the first beep
    // starts 512 half-turns of its phase (about 1.6 s) in and lasts about 0.2 s.
    std::vector<float> tone;
    std::vector<float> out(2 * 4096, 0.0f);
    route.pacingRate = 48000;
    for (int chunk = 0; chunk < 30; ++chunk) {
        ASSERT_TRUE(route.readFrames(rig.connection, 4096, out.data(), false));
        for (int i = 0; i < 4096; ++i) {
            ASSERT_FLOAT_EQ(out[2 * i], out[2 * i + 1]);
            tone.push_back(out[2 * i]);
        }
    }
    int first = -1, last = -1, crossings = 0;
    float peak = 0.0f;
    for (int i = 1; i < static_cast<int>(tone.size()); ++i) {
        if (tone[i] != 0.0f) {
            first = first < 0 ? i : first;
            last = i;
        }
        peak = std::max(peak, std::fabs(tone[i]));
        crossings += (tone[i - 1] < 0.0f) != (tone[i] < 0.0f);
    }
    EXPECT_NEAR(peak, 1024.0f, 1.0f);
    EXPECT_NEAR(first / 48000.0, 512 * M_PI / (1000.0 / 48000.0) / 48000.0, 0.01);
    const double beep = (last - first) / 48000.0;
    EXPECT_NEAR(beep, 64 * M_PI / 4000.0 * 4, 0.02); // 64 half-turns of 4 x phase
    EXPECT_NEAR(crossings / 2.0 / beep, 4000.0 / (2 * M_PI), 15.0);
}

TEST(SCCombiner, BackupFadesInAfterSilenceAndOutWhenTheMainInputReturns) {
    InputRig rig;
    SCCombiner& main = rig.input(0);
    main.backupRoute = &rig.input(1);
    main.silenceThreshold = 10.0f;
    main.silenceDelay = 0.1f;
    main.backupFadeInTime = 0.05f;
    main.backupFadeOutTime = 0.01f;
    rig.fill(0, [](int, int) { return 0.0f; });
    rig.fill(1, [](int, int) { return 1000.0f; });
    std::vector<float> out(2 * 1024);
    auto pass = [&](int frames) {
        for (int r = 0; r < 2; ++r) {
            rig.d[r]->cursor(r, 0).readPos = 0;
        }
        std::fill(out.begin(), out.end(), 0.0f);
        main.readFrames(rig.connection, frames, out.data(), false);
    };
    for (int i = 0; i < 6; ++i) {
        pass(960); // 0.12 s of silence in all
    }
    EXPECT_TRUE(main.backupActive);
    pass(960);
    EXPECT_GT(out[2 * 959], 0.0f);
    EXPECT_LT(out[2 * 959], 1000.0f) << "still fading in";
    // The main input returns during the fade-in: the backup fades out completely.
    rig.fill(0, [](int, int) { return 50.0f; });
    for (int i = 0; i < 3; ++i) {
        pass(960);
    }
    EXPECT_FALSE(main.backupActive);
    EXPECT_FALSE(main.backupFadingOut);
    EXPECT_FLOAT_EQ(main.backupGain, 0.0f);
    EXPECT_FLOAT_EQ(out[2 * 500], 50.0f);
}
