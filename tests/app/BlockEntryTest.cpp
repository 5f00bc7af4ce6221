/*
 * Checks the steps around one audio block: the display flag, the mute, the latency readouts, the
 * refresh interval and the whole of processBlock. The first four are plain calls on values or on a
 * BlockEntryState, whose flag and countdown carry over from block to block, so the order of calls
 * within a test matters. The processBlock tests run a Lumivox built on fake services and read the
 * pass-through instance's counters to see which path a block took.
 */
#include "app/BlockEntry.h"

#include "AppFakes.h"
#include "app/Lumivox.h"
#include "app/PassThroughInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

TEST(BlockEntryDisplay, PacedByAudioTimeAt43Point75PerSecond) {
    struct Case {
        int rate;
        int frames;
        std::vector<int> expected; // display flag of six consecutive blocks
    };
    const Case cases[] = {
        {44100, 1024, {1, 1, 1, 1, 1, 1}}, // 0.02322 s per block: every block
        // 0.02133 s per block: every second block (the first block sets it
        // through the new rate, without restarting the audio time)
        {48000, 1024, {1, 1, 0, 1, 0, 1}},
        {48000, 256, {1, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, so its first block counts as a rate change and no audio
        // time is left over from the case before.
        BlockEntryState state;
        for (std::size_t b = 0; b < c.expected.size(); ++b) {
            state.decideDisplay(c.frames, c.rate, false);
            EXPECT_EQ(state.displayFlag, c.expected[b]) << c.rate << " Hz block " << b;
        }
    }
}

TEST(BlockEntryDisplay, RateChangeAndForcedUpdateSetTheFlag) {
    BlockEntryState state;
    state.decideDisplay(64, 48000, false);
    // The rate is now known and two blocks of 64 frames last only 2.7 ms, so this call clears the
    // flag that the first one set.
    state.decideDisplay(64, 48000, false);
    EXPECT_EQ(state.displayFlag, 0);
    state.decideDisplay(64, 48000, true);
    EXPECT_EQ(state.displayFlag, 1);
    state.decideDisplay(64, 44100, false);
    EXPECT_EQ(state.displayFlag, 1);
    EXPECT_EQ(state.displayRate, 44100);
}

TEST(BlockEntryMute, RateChangeMutesOneProcessingDelayAcrossBlocks) {
    BlockEntryState state;
    std::vector<float> out(512, 1.0f);
    // The first block loads the countdown (the mute rate starts unset).
    state.applyMute(out.data(), 512, 48000, 1.0f, 1000);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 512);
    // 1000 to mute less the 512 just zeroed; the next block uses up the remaining 488 and lets its
    // last 24 samples through.
    EXPECT_EQ(state.muteCountdown, 488u);
    out.assign(512, 1.0f);
    state.applyMute(out.data(), 512, 48000, 1.0f, 1000);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 488);
    EXPECT_EQ(out[487], 0.0f);
    EXPECT_EQ(out[488], 1.0f);
    EXPECT_EQ(state.muteCountdown, 0u);
    out.assign(512, 1.0f);
    state.applyMute(out.data(), 512, 48000, 1.0f, 1000);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 0);

    // A quality change reloads it, as does a forced reload (mute rate −1).
    state.applyMute(out.data(), 512, 48000, 2.0f, 100);
    // The buffer still held only ones from the block before, so these 100 zeros all come from the
    // reload.
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 100);
    out.assign(512, 1.0f);
    state.muteRate = -1;
    state.applyMute(out.data(), 512, 48000, 2.0f, 7);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0.0f), 7);
}

TEST(BlockEntryLatency, LookAheadCountsFromLatencySetting12AndRatiosDivide) {
    LatencyValues v;
    v.lookAheadEnabled = true;
    v.lookAheadLatency = 100.0f;
    v.mainLatency = 1000.0f;
    v.secondLatency = 400.0f;
    v.latencySetting = 11;
    EXPECT_FLOAT_EQ(computeLatencyReadouts(v).main, 1000.0f);
    EXPECT_FLOAT_EQ(computeLatencyReadouts(v).second, 200.0f);
    v.latencySetting = 12;
    v.mainOutputRatio = 4.0f;
    v.secondOutputRatio = 0.25f; // below 1 counts as 1
    // (1000 + 100) / 4: the look-ahead is added before the ratio divides.
    EXPECT_FLOAT_EQ(computeLatencyReadouts(v).main, 275.0f);
    // 400 counts half, as in the 200 above, then the look-ahead adds 100; dividing by 0.25 would
    // have given 1200.
    EXPECT_FLOAT_EQ(computeLatencyReadouts(v).second, 300.0f);
}

TEST(RefreshInterval, FramesPerSecondLimitedTo0Point5To250) {
    // With the first argument false the rate is ignored: 25 per second would be 40 ms.
    EXPECT_EQ(refreshIntervalMs(false, 25.0f), 30u);
    EXPECT_EQ(refreshIntervalMs(true, 1000.0f), 4u);
    EXPECT_EQ(refreshIntervalMs(true, 250.0f), 4u);
    EXPECT_EQ(refreshIntervalMs(true, 0.1f), 2000u);
    // NaN ends up at the lower limit, 0.5 per second, rather than reaching the conversion to an
    // integer.
    EXPECT_EQ(refreshIntervalMs(true, std::numeric_limits<float>::quiet_NaN()), 2000u);
    EXPECT_EQ(refreshIntervalMs(true, 30.0f), 33u); // truncated toward zero
}

/// An application object with a pass-through instance, as after start-up.
class ProcessBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.createInstance(InstanceSetup{});
        app.live = app.model.processing.get();
    }
    // The cast is unchecked: it relies on the fake services creating a PassThroughInstance.
    PassThroughInstance& instance() {
        return *static_cast<PassThroughInstance*>(app.model.processing.get());
    }
    // Declared before app, which is built with a reference to it and must be destroyed first.
    appfakes::EventLog log;
    Lumivox app{appfakes::fakeServices(log, {}, false)};
};

TEST(ProcessBlock, WithoutAnInstanceOutEqualsIn) {
    Lumivox bare{AppServices{}};
    std::vector<float> in = {1, 2, 3, 4, 5, 6};
    std::vector<float> out(6, 0.0f);
    // The return value counts frames, 3, not the 6 interleaved samples.
    EXPECT_EQ(processBlock(bare, in.data(), out.data(), 3, 2, 48000, nullptr), 3);
    EXPECT_EQ(out, in);
}

TEST_F(ProcessBlockTest, PassesAudioThroughAfterTheMuteAndWakesWebClients) {
    instance().delay = 10;
    instance().webEnabled = true;
    std::vector<float> in(64);
    for (std::size_t i = 0; i < in.size(); ++i) {
        // No input sample is 0, so a zero in the output can only come from the mute.
        in[i] = static_cast<float>(i + 1);
    }
    std::vector<float> out(64, -1.0f);
    processBlock(app, in.data(), out.data(), 32, 2, 48000, nullptr);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The delay counts interleaved samples: 10 of them are five stereo frames.
        EXPECT_EQ(out[i], i < 10 ? 0.0f : in[i]) << i;
    }
    EXPECT_EQ(instance().blocksProcessed.load(), 1);
    EXPECT_EQ(instance().channels.load(), 2);
    // The audio worker only asks for the server; the application thread makes it.
    EXPECT_EQ(app.webServer, nullptr);
    EXPECT_EQ(app.webServerCheck.load(), 1);
    serviceWebServer(app);
    ASSERT_NE(app.webServer, nullptr);
    EXPECT_EQ(app.webServerCheck.load(), 0);
    processBlock(app, in.data(), out.data(), 32, 2, 48000, nullptr);
    // Exactly 1: the first block ran before there was a server to signal.
    EXPECT_EQ(static_cast<appfakes::FakeWebServer&>(*app.webServer).blocksSignalled.load(), 1);
}

TEST_F(ProcessBlockTest, SecondInputGoesWithTheBlockOrToTheRdsSynchroniser) {
    std::vector<float> main(8, 1.0f), second(8, 2.0f);
    // Input and output are the same buffer here, so the block is processed in place.
    processBlock(app, main.data(), main.data(), 4, 2, 192000, second.data());
    EXPECT_EQ(instance().rdsSyncBlocks.load(), 0);

    instance().externalRdsInput = true;
    processBlock(app, main.data(), main.data(), 4, 2, 192000, second.data());
    EXPECT_EQ(instance().rdsSyncBlocks.load(), 1);
    processBlock(app, main.data(), main.data(), 4, 2, 48000, second.data());
    EXPECT_EQ(instance().rdsSyncBlocks.load(), 1); // only at multiplex rates
}

TEST_F(ProcessBlockTest, AtAudioRatesTheMultiplexDecoderNeverRuns) {
    instance().fmAnalyser.on = true;
    instance().fmAnalyser.demodulate = true;
    // Set beforehand, so the check below shows that the block itself clears it at 48 kHz, although
    // the analyser is on and asked to demodulate.
    instance().multiplexDecoding = true;
    std::vector<float> block(2048, 100.0f);
    processBlock(app, block.data(), block.data(), 1024, 2, 48000, nullptr);
    EXPECT_FALSE(instance().multiplexDecoding.load());
}

TEST_F(ProcessBlockTest, DuringShutDownTheBlockIsNotProcessed) {
    app.refreshStop = 1;
    std::vector<float> block(8, 1.0f);
    processBlock(app, block.data(), block.data(), 4, 2, 48000, nullptr);
    EXPECT_EQ(instance().blocksProcessed.load(), 0);
}

} // namespace
