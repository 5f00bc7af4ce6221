// The two audio workers against the instance ring, one pass at a time.

#include "AppFakes.h"
#include "RingWriter.h"
#include "app/Lumivox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

/// Records every block and every low-latency sample the workers hand over.
class RecordingInstance : public appfakes::LoggingInstance {
public:
    using LoggingInstance::LoggingInstance;
    void processInterleaved(float* samples, bool displayFlag, int frames, const float* second,
                            float sampleRate) override {
        LoggingInstance::processInterleaved(samples, displayFlag, frames, second, sampleRate);
        blocks.emplace_back(samples, samples + 2 * frames);
        seconds.push_back(second != nullptr ? std::vector<float>(second, second + 2 * frames)
                                            : std::vector<float>{});
    }
    void processSecondChainSample(bool first, float sample, float secondSample, float rate,
                                  float) override {
        lowLatency.push_back({first, sample, secondSample, rate});
    }
    struct LowLatencySample {
        bool first;
        float sample, second, rate;
    };
    std::vector<std::vector<float>> blocks;
    std::vector<std::vector<float>> seconds;
    std::vector<LowLatencySample> lowLatency;
};

class WorkersTest : public ::testing::Test {
protected:
    WorkersTest() {
        AppServices services;
        services.model.makeInstance = [this](const InstanceSetup& setup) {
            return std::unique_ptr<ProcessingInstance>(
                std::make_unique<RecordingInstance>(log, setup));
        };
        app = std::make_unique<Lumivox>(std::move(services));
        app->createInstance(InstanceSetup{});
        app->live = app->model.processing.get();
        rec().delay = 0; // no mute: the blocks come back as written
    }
    RecordingInstance& rec() { return static_cast<RecordingInstance&>(*app->model.processing); }
    static std::vector<float> ramp(int count, float start) { return ringtest::ramp(count, start); }
    appfakes::EventLog log;
    std::unique_ptr<Lumivox> app;
};

TEST_F(WorkersTest, AudioWorkerHandsWholeBlocksOnIncludingOneThatWraps) {
    InstanceRing& ring = *app->ring;
    ring.writePos = InstanceRing::kSamples - 6;
    ring.readPos[kAudioReader] = InstanceRing::kSamples - 6;
    const auto first = ramp(8, 1.0f);    // 4 frames, wraps after 6 samples
    const auto second = ramp(8, 100.0f); // second input of the same block
    ringtest::writeBlock(ring, first, &second, 48000, false);
    const auto next = ramp(4, 50.0f);
    ringtest::writeBlock(ring, next, nullptr, 48000, false);

    EXPECT_TRUE(audioWorkerPass(*app));
    ASSERT_EQ(rec().blocks.size(), 1u);
    EXPECT_EQ(rec().blocks[0], first);
    EXPECT_EQ(rec().seconds[0], second);
    EXPECT_EQ(ring.readPos[kAudioReader].load(), 2);
    EXPECT_EQ(ring.room.count(), 1);
    EXPECT_EQ(ring.workerDrained[kAudioReader].count(), 1);

    EXPECT_TRUE(audioWorkerPass(*app));
    ASSERT_EQ(rec().blocks.size(), 2u);
    EXPECT_EQ(rec().blocks[1], next);
    EXPECT_TRUE(rec().seconds[1].empty());
    EXPECT_EQ(ring.unread(kAudioReader), 0);
}

TEST_F(WorkersTest, FlushDropsTheQueueLowersTheBudgetAndSignalsOnce) {
    InstanceRing& ring = *app->ring;
    ringtest::writeBlock(ring, ramp(1000, 0.0f), nullptr, 48000, false);
    rec().mainBudget = 600;
    app->ringFlush = 1;
    EXPECT_TRUE(audioWorkerPass(*app));
    EXPECT_EQ(rec().mainBudget.load(), 0);
    EXPECT_TRUE(rec().blocks.empty());
    EXPECT_EQ(app->ringFlushed.count(), 1);
    EXPECT_EQ(app->ringFlush.load(), 0);
}

TEST_F(WorkersTest, AMalformedBlockIsDroppedNotReadPastTheData) {
    InstanceRing& ring = *app->ring;
    ringtest::writeBlock(ring, ramp(8, 0.0f), nullptr, 48000, false);
    ring.readPos[kAudioReader] = 2; // not a block start
    EXPECT_TRUE(audioWorkerPass(*app));
    EXPECT_TRUE(rec().blocks.empty());
    EXPECT_EQ(ring.unread(kAudioReader), 0);
}

TEST_F(WorkersTest, WorkersEndWhenTheStopFlagIsSet) {
    app->ringStop = 1;
    EXPECT_FALSE(audioWorkerPass(*app));
    EXPECT_FALSE(secondWorkerPass(*app));
}

TEST_F(WorkersTest, LowLatencyWorkerTakesOnlyMarkedPositionsAtMost2048APass) {
    InstanceRing& ring = *app->ring;
    ringtest::writeBlock(ring, ramp(4, 0.0f), nullptr, 48000, false);
    const auto marked = ramp(3000, 10.0f);
    ringtest::writeBlock(ring, marked, &marked, 96000, true);

    EXPECT_TRUE(secondWorkerPass(*app));
    ASSERT_EQ(rec().lowLatency.size(), 2044u); // 2048 positions, 4 of them unmarked
    EXPECT_TRUE(rec().lowLatency[0].first);
    EXPECT_FALSE(rec().lowLatency[1].first);
    EXPECT_EQ(rec().lowLatency[0].sample, 10.0f);
    EXPECT_EQ(rec().lowLatency[5].second, 15.0f);
    EXPECT_EQ(rec().lowLatency[0].rate, 96000.0f); // the rate of the block
    EXPECT_EQ(ring.readPos[kLowLatencyReader].load(), 2048);
    EXPECT_EQ(ring.workerDrained[kLowLatencyReader].count(), 1);

    EXPECT_TRUE(secondWorkerPass(*app));
    EXPECT_EQ(rec().lowLatency.size(), 3000u);
    EXPECT_EQ(ring.unread(kLowLatencyReader), 0);
    // The low-latency worker never moves the audio worker's read position.
    EXPECT_EQ(ring.readPos[kAudioReader].load(), 0);
}

TEST_F(WorkersTest, WithoutAnInstanceTheWorkersWaitAndTouchNothing) {
    app->live = nullptr;
    ringtest::writeBlock(*app->ring, ramp(8, 0.0f), nullptr, 48000, true);
    EXPECT_TRUE(audioWorkerPass(*app));
    EXPECT_TRUE(secondWorkerPass(*app));
    EXPECT_EQ(app->ring->unread(kAudioReader), 8);
    EXPECT_EQ(app->ring->unread(kLowLatencyReader), 8);
}

} // namespace

// The window's refresh ticks keep to a grid of the interval however long a
// tick takes, and a tick that overran starts the grid again from its end
// rather than making up for the ticks it missed with a burst.
TEST(RefreshTicks, KeepToTheirGridAndAnOverrunStartsItAgain) {
    using namespace std::chrono;
    const steady_clock::time_point t0{seconds(100)};
    const milliseconds interval(16);
    struct Case {
        const char* what;
        milliseconds tickTook; // from the due time to the tick's end
        milliseconds expected; // the next due time, after t0
    };
    const Case cases[] = {
        {"a quick tick", milliseconds(1), milliseconds(16)},
        {"a tick that takes most of its interval", milliseconds(15), milliseconds(16)},
        {"a tick that ends on the next grid point", milliseconds(16), milliseconds(16)},
        {"a tick that overran", milliseconds(40), milliseconds(56)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextRefreshTick(t0, t0 + c.tickTook, interval), t0 + c.expected) << c.what;
}
