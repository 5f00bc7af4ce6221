// Difference listening: capture, copy × gain − processed, pool hand-back.
#include "dsp/Difference.h"
#include "dsp/ScratchPool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Lets a unique_ptr own a pool made by ScratchPool::create(), which has to go back through
// destroy() instead of a plain delete.
struct PoolDeleter {
    void operator()(ScratchPool* p) const { ScratchPool::destroy(p); }
};

class DifferenceTest : public ::testing::Test {
protected:
    // The left channel holds i and the right -2i, so a mix-up of channels would show. Samples past
    // the 100 frames keep the fill value 7, which reveals writes beyond the frame count.
    void SetUp() override {
        pool.reset(ScratchPool::create());
        ASSERT_NE(pool, nullptr);
        reset_ss(pool.get());
        diff = std::make_unique<Difference>();
        diff->scratchPool = pool.get();
        diff->frameCount = 100;
        diff->channels = 2;
        for (int i = 0; i < 100; ++i) {
            block[i] = static_cast<float>(i);
            block[Audio::kPlaneFloats + i] = static_cast<float>(-2 * i);
        }
    }
    // Adds up the in-use flags, giving the number of buffers currently claimed.
    int inUse() const {
        int n = 0;
        for (int i = 0; i < ScratchPool::kBufferCount; ++i)
            n += pool->ss_inuse[i];
        return n;
    }

    testsupport::TempDir dir; // the exceptions log of a failed claim lands here
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    // Declared before the Difference so that it is destroyed after it: the destructor of the
    // Difference may still hand a buffer back to this pool.
    std::unique_ptr<ScratchPool, PoolDeleter> pool;
    std::unique_ptr<Difference> diff;
    std::vector<float> block = std::vector<float>(2 * Audio::kPlaneFloats, 7.0f);
};

TEST_F(DifferenceTest, UnchangedStageYieldsSilence) {
    diff->captureInput(block.data(), true);
    // One buffer holds the copy of both channels.
    EXPECT_EQ(inUse(), 1);
    diff->outputDifference(block.data(), 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(block[c * Audio::kPlaneFloats + i], 0.0f);
    EXPECT_EQ(block[100], 7.0f); // beyond the frame count nothing is touched
    EXPECT_EQ(inUse(), 0);
    EXPECT_EQ(diff->heldCopy, nullptr);
}

TEST_F(DifferenceTest, GainScalesTheCopy) {
    diff->captureInput(block.data(), true);
    for (int i = 0; i < 100; ++i)
        block[i] *= 0.5f; // the stage halves the left channel
    diff->outputDifference(block.data(), 2.0f);
    // Left: the copy 10 times gain 2, less the halved 5, gives 15. Right: the stage left -20
    // alone, so -40 + 20 gives -20. The gain applies to the copy, not to the stage output.
    EXPECT_EQ(block[10], 2.0f * 10.0f - 5.0f);
    EXPECT_EQ(block[Audio::kPlaneFloats + 10], 2.0f * -20.0f + 20.0f);
}

TEST_F(DifferenceTest, NothingHappensWithoutACapture) {
    const std::vector<float> before = block;
    // Either switch alone must prevent a capture, so each call turns off just one of them.
    diff->captureInput(block.data(), false); // stage flag off
    diff->enabled = 0;
    diff->captureInput(block.data(), true); // listening disabled
    diff->outputDifference(block.data(), 1.0f);
    EXPECT_EQ(block, before);
    EXPECT_EQ(inUse(), 0);
}

TEST_F(DifferenceTest, ExhaustedPoolLeavesTheStageOutput) {
    for (int i = 0; i < ScratchPool::kBufferCount; ++i)
        ASSERT_NE(claim_ss(pool.get()), nullptr);
    // With each buffer already claimed, the capture gets none and holds nothing, so the later
    // output call has no copy to subtract from.
    diff->captureInput(block.data(), true);
    EXPECT_EQ(diff->heldCopy, nullptr);
    const std::vector<float> before = block;
    diff->outputDifference(block.data(), 1.0f);
    EXPECT_EQ(block, before);
}

TEST_F(DifferenceTest, DestructorGivesAHeldCopyBack) {
    diff->captureInput(block.data(), true);
    ASSERT_EQ(inUse(), 1);
    // Destroys the Difference between capture and output, the one moment at which it owns a
    // buffer.
    diff.reset();
    EXPECT_EQ(inUse(), 0);
}

TEST_F(DifferenceTest, AThirdChannelIsNotCopiedPastTheBuffer) {
    diff->channels = 3;
    std::vector<float> three(3 * Audio::kPlaneFloats, 1.0f);
    diff->captureInput(three.data(), true);
    diff->outputDifference(three.data(), 1.0f);
    // The first two channels give 1 * 1 - 1 = 0, while the third has no copy and keeps its 1.
    EXPECT_EQ(three[0], 0.0f);
    EXPECT_EQ(three[Audio::kPlaneFloats], 0.0f);
    EXPECT_EQ(three[2 * Audio::kPlaneFloats], 1.0f); // left as the stage produced it
}

} // namespace
