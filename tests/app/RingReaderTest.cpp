/*
 * Checks the reading side of the instance ring where its positions wrap: copying a block out, and
 * skipping unread samples while a shared budget is lowered by their number.
 */
#include "app/RingReader.h"

#include "RingWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(RingReader, BlockWrappingTheEndIsCopiedWholeInTwoParts) {
    auto ring = std::make_unique<InstanceRing>();
    // The first 100 of the 512 samples fill the end of the ring and the other 412 continue from
    // index 0.
    const int start = InstanceRing::kSamples - 100;
    ring->writePos = start;
    ring->readPos[kAudioReader] = start;
    const auto main = ringtest::ramp(512, 1.0f);
    // The ramps share no value (1 to 512 against -1000 to -489), so swapped inputs would show.
    const auto second = ringtest::ramp(512, -1000.0f);
    ringtest::writeBlock(*ring, main, &second, 48000, false);
    EXPECT_EQ(ring->unread(kAudioReader), 512);

    std::vector<float> outMain(512), outSecond(512);
    copyRingSamples(*ring, start, 512, outMain.data(), outSecond.data());
    EXPECT_EQ(outMain, main);
    EXPECT_EQ(outSecond, second);
}

TEST(RingReader, DroppingLowersTheBudgetNeverBelowZero) {
    struct Case {
        std::int32_t budget, expected;
    };
    // With 1000 samples dropped, 5000 leaves 4000 and 1000 leaves 0; 300 would give -700 and stops
    // at 0, yet all 1000 are still dropped.
    for (const Case c : {Case{5000, 4000}, Case{1000, 0}, Case{300, 0}}) {
        auto ring = std::make_unique<InstanceRing>();
        ring->readPos[kAudioReader] = InstanceRing::kSamples - 400; // 1000 unread, wrapped
        ring->readPos[kLowLatencyReader] = 17;
        ring->writePos = 600;
        std::atomic<std::int32_t> budget{c.budget};
        EXPECT_EQ(dropUnreadSamples(*ring, budget), 1000);
        EXPECT_EQ(budget.load(), c.expected) << "budget " << c.budget;
        EXPECT_EQ(ring->unread(kAudioReader), 0);
        EXPECT_EQ(ring->readPos[kLowLatencyReader].load(), 17); // the other reader keeps its place
    }
}

} // namespace
