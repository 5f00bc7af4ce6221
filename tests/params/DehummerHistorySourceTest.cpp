/*
 * Checks that the history source shows a ring's last published column as the display's newest, and
 * that an out-of-range layer or column, or a null ring, gives null or zero.
 */
#include "params/DehummerHistorySource.h"

#include "platform/AlignedAlloc.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(DehummerHistorySourceTest, TheDisplayReadsTheLastCompleteColumnOfEachLayer) {
    void* memory = platform::alignedAllocZeroed(sizeof(SpectrumHistoryRing));
    ASSERT_NE(memory, nullptr);
    auto* ring = new (memory) SpectrumHistoryRing;
    ring->before[1][7].values[0] = 3.0f;
    ring->after[1][7].values[0] = 1.0f;
    ring->peak[1][7] = 3.0f;
    ring->published = 7;
    ring->column = 8; // being written
    DehummerHistorySource source(ring);
    // The display's newest column is the one before its counter.
    const int newest = (source.frameCounter() - 1 + SpectrumHistorySource::kColumns) %
                       SpectrumHistorySource::kColumns;
    EXPECT_EQ(newest, 7);
    EXPECT_EQ(source.column(0, 1, newest)[0], 3.0f);
    EXPECT_EQ(source.column(1, 1, newest)[0], 1.0f);
    EXPECT_EQ(source.peak(1, newest), 3.0f);
    // Only published moves here while column stays 8, so a counter of 0 shows that it follows
    // published, as one past it modulo kColumns.
    ring->published = SpectrumHistoryRing::kColumns - 1;
    EXPECT_EQ(source.frameCounter(), 0); // wraps with the ring
    EXPECT_EQ(source.column(0, 2, 0), nullptr);
    EXPECT_EQ(source.column(0, 0, SpectrumHistorySource::kColumns), nullptr);

    DehummerHistorySource none(nullptr);
    EXPECT_EQ(none.column(0, 0, 0), nullptr);
    EXPECT_EQ(none.peak(0, 0), 0.0f);
    // Placement new built the ring in aligned raw memory, so its destructor must be called by hand
    // before the block is released.
    ring->~SpectrumHistoryRing();
    platform::alignedFree(memory);
}

} // namespace
