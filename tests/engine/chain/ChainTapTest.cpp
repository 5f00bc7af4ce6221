// Writing blocks into the rings of past samples that the displays read.
#include "engine/chain/ChainTap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using chain::ChainTap;
using chain::recordOldSamples;

TEST(ChainTapTest, BlocksAreCrossFadedCopiedAndTheirTailWrittenAhead) {
    std::vector<float> storage(10, 0.0f);
    ChainTap tap;
    tap.ring = storage.data();
    tap.length = 10;
    const float first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    recordOldSamples(&tap, 8, 4, nullptr, first, 2);
    // Head faded in against the empty ring, tail written ahead of the position.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(storage[i], first[i] * (i + 0.5f) / 4.0f);
    for (int i = 4; i < 8; ++i)
        EXPECT_FLOAT_EQ(storage[i], first[i]);
    EXPECT_EQ(tap.writeIndex, 4);
    EXPECT_EQ(tap.snapshot[2], 4);

    const float second[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    recordOldSamples(&tap, 8, 4, nullptr, second, 3);
    for (int i = 0; i < 4; ++i) {
        const float fade = (i + 0.5f) / 4.0f;
        EXPECT_FLOAT_EQ(storage[4 + i], first[4 + i] * (1 - fade) + second[i] * fade);
    }
    // The tail wraps round the ring end without moving the position.
    EXPECT_FLOAT_EQ(storage[8], 50.0f);
    EXPECT_FLOAT_EQ(storage[1], 80.0f);
    EXPECT_EQ(tap.writeIndex, 8);
    EXPECT_EQ(tap.wrapCount, 0);
    recordOldSamples(&tap, 8, 4, nullptr, second, 3);
    EXPECT_EQ(tap.writeIndex, 2);
    EXPECT_EQ(tap.wrapCount, 1);
    EXPECT_FALSE(tap.writerActive);
}

TEST(ChainTapTest, AHeldRingKeepsItsPositionButStillTakesTheSnapshot) {
    std::vector<float> storage(16, -1.0f);
    ChainTap tap;
    tap.ring = storage.data();
    tap.length = 16;
    tap.writeIndex = 5;
    tap.hold = true;
    const float block[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    const float window[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    recordOldSamples(&tap, 8, 2, window, block, -1);
    EXPECT_EQ(tap.writeIndex, 5);
    for (float v : storage)
        EXPECT_EQ(v, -1.0f);
    for (auto& s : tap.snapshot)
        EXPECT_EQ(s, 5);
    tap.hold = false;
    recordOldSamples(&tap, 8, 2, window, block, 1);
    // Hop of six: two faded in through the window, four copied, two written ahead.
    EXPECT_EQ(tap.writeIndex, 11);
    EXPECT_FLOAT_EQ(storage[11], 9.0f * 0.5f);
    EXPECT_FLOAT_EQ(storage[7], 9.0f);
    recordOldSamples(nullptr, 8, 2, window, block, 1); // an absent ring is skipped
}

} // namespace
