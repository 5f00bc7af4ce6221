// The two audio workers against the instance ring, one pass at a time.

#include "AppFakes.h"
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
    static std::vector<float> ramp(int count, float start) {
        std::vector<float> v(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            v[static_cast<std::size_t>(i)] = start + static_cast<float>(i);
        }
        return v;
    }
    appfakes::EventLog log;
    std::unique_ptr<Lumivox> app;
};

TEST_F(WorkersTest, AudioWorkerHandsWholeBlocksOnIncludingOneThatWraps) {
    InstanceRing& ring = app->ring;
    ring.write = InstanceRing::kSize - 6;
    ring.mainRead = InstanceRing::kSize - 6;
    const auto first = ramp(8, 1.0f);    // 4 frames, wraps after 6 samples
    const auto second = ramp(8, 100.0f); // second input of the same block
    ring.writeBlock(first.data(), second.data(), 4, 48000, false, 0.0f);
    const auto next = ramp(4, 50.0f);
    ring.writeBlock(next.data(), nullptr, 2, 48000, false, 0.0f);

    EXPECT_TRUE(audioWorkerPass(*app));
    ASSERT_EQ(rec().blocks.size(), 1u);
    EXPECT_EQ(rec().blocks[0], first);
    EXPECT_EQ(rec().seconds[0], second);
    EXPECT_EQ(ring.mainRead.load(), 2);
    EXPECT_EQ(ring.semaphore(InstanceRing::kRoom).count(), 1);
    EXPECT_EQ(ring.semaphore(InstanceRing::kAudioPassDone).count(), 1);

    EXPECT_TRUE(audioWorkerPass(*app));
    ASSERT_EQ(rec().blocks.size(), 2u);
    EXPECT_EQ(rec().blocks[1], next);
    EXPECT_TRUE(rec().seconds[1].empty());
    EXPECT_EQ(ring.unreadMain(), 0);
}

TEST_F(WorkersTest, FlushDropsTheQueueAndLowersTheBudget) {
    InstanceRing& ring = app->ring;
    const auto samples = ramp(1000, 0.0f);
    ring.writeBlock(samples.data(), nullptr, 500, 48000, false, 0.0f);
    rec().mainBudget = 600;
    ring.flush = 1;
    EXPECT_TRUE(audioWorkerPass(*app));
    EXPECT_EQ(rec().mainBudget.load(), 0);
    EXPECT_TRUE(rec().blocks.empty());
    EXPECT_EQ(ring.semaphore(InstanceRing::kFlushed).count(), 1);
    EXPECT_EQ(ring.flush.load(), 0);
}

TEST_F(WorkersTest, AMalformedBlockIsDroppedNotReadPastTheData) {
    InstanceRing& ring = app->ring;
    const auto samples = ramp(8, 0.0f);
    ring.writeBlock(samples.data(), nullptr, 4, 48000, false, 0.0f);
    ring.mainRead = 2; // not a block start
    EXPECT_TRUE(audioWorkerPass(*app));
    EXPECT_TRUE(rec().blocks.empty());
    EXPECT_EQ(ring.unreadMain(), 0);
}

TEST_F(WorkersTest, WorkersEndWhenTheStopFlagIsSet) {
    app->ring.stop = 1;
    EXPECT_FALSE(audioWorkerPass(*app));
    EXPECT_FALSE(secondWorkerPass(*app));
}

TEST_F(WorkersTest, LowLatencyWorkerTakesOnlyMarkedPositionsAtMost2048APass) {
    InstanceRing& ring = app->ring;
    const auto unmarked = ramp(4, 0.0f);
    ring.writeBlock(unmarked.data(), nullptr, 2, 48000, false, 0.0f);
    const auto marked = ramp(3000, 10.0f);
    ring.writeBlock(marked.data(), marked.data(), 1500, 48000, true, 48000.0f);

    EXPECT_TRUE(secondWorkerPass(*app));
    ASSERT_EQ(rec().lowLatency.size(), 2044u); // 2048 positions, 4 of them unmarked
    EXPECT_TRUE(rec().lowLatency[0].first);
    EXPECT_FALSE(rec().lowLatency[1].first);
    EXPECT_EQ(rec().lowLatency[0].sample, 10.0f);
    EXPECT_EQ(rec().lowLatency[5].second, 15.0f);
    EXPECT_EQ(rec().lowLatency[0].rate, 48000.0f);
    EXPECT_EQ(ring.lowLatencyRead.load(), 2048);
    EXPECT_EQ(ring.semaphore(InstanceRing::kLowLatencyPassDone).count(), 1);

    EXPECT_TRUE(secondWorkerPass(*app));
    EXPECT_EQ(rec().lowLatency.size(), 3000u);
    EXPECT_EQ(ring.unreadLowLatency(), 0);
    // The low-latency worker never moves the audio worker's read index.
    EXPECT_EQ(ring.mainRead.load(), 0);
}

TEST_F(WorkersTest, WithoutAnInstanceTheWorkersWaitAndTouchNothing) {
    app->live = nullptr;
    const auto samples = ramp(8, 0.0f);
    app->ring.writeBlock(samples.data(), nullptr, 4, 48000, true, 48000.0f);
    EXPECT_TRUE(audioWorkerPass(*app));
    EXPECT_TRUE(secondWorkerPass(*app));
    EXPECT_EQ(app->ring.unreadMain(), 8);
    EXPECT_EQ(app->ring.unreadLowLatency(), 8);
}

} // namespace
