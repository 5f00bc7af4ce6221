/*
 * Drives a ring of interleaved samples through its edge cases: a block that wraps the end, the
 * room left for the writer, waiting for that room, and a flush. Most tests store the write and
 * read indexes directly instead of streaming up to a position, then check what the ring derives
 * from them. Equal indexes mean an empty ring, so one position stays unused to tell full from
 * empty.
 */
#include "app/InstanceRing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::vector<float> ramp(int count, float start) {
    std::vector<float> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        v[static_cast<std::size_t>(i)] = start + static_cast<float>(i);
    }
    return v;
}

// Each test gets a fresh ring, so a test that stores no index can count on its first block
// starting at position 0.
class InstanceRingTest : public ::testing::Test {
protected:
    std::unique_ptr<InstanceRing> ring = std::make_unique<InstanceRing>();
};

TEST_F(InstanceRingTest, BlockWrappingTheEndIsCopiedWholeInTwoParts) {
    // Put the indexes 100 positions before the end so a 256-frame block wraps.
    const std::int32_t start = InstanceRing::kSize - 100;
    ring->write.store(start);
    ring->mainRead.store(start);
    // The two ramps share no value (1 to 512 against -1000 to -489), so swapped inputs or a
    // misplaced second part would fail the exact comparison.
    const auto main = ramp(512, 1.0f);
    const auto second = ramp(512, -1000.0f);
    ring->writeBlock(main.data(), second.data(), 256, 48000, false, 0.0f);

    EXPECT_EQ(ring->write.load(), 512 - 100);
    EXPECT_EQ(ring->unreadMain(), 512);
    EXPECT_TRUE(ring->firstOfBlock(start));
    EXPECT_FALSE(ring->firstOfBlock(start + 1));
    // Position 0 holds the block's 101st sample after the wrap, so it must not pass for a block
    // start.
    EXPECT_FALSE(ring->firstOfBlock(0));
    const RingBlockHeader header = ring->headerAt(start);
    EXPECT_EQ(header.frames, 256);
    EXPECT_EQ(header.channels, 2);
    EXPECT_EQ(header.sampleRate, 48000);
    EXPECT_EQ(header.flags, InstanceRing::kSecondInputPresent);

    std::vector<float> outMain(512), outSecond(512);
    ring->copyOut(start, 512, outMain.data(), outSecond.data());
    EXPECT_EQ(outMain, main);
    EXPECT_EQ(outSecond, second);
}

TEST_F(InstanceRingTest, WriterSignalsBothWorkersAndMarksLowLatencyOnlyWhenAsked) {
    const auto main = ramp(8, 0.0f);
    ring->writeBlock(main.data(), nullptr, 4, 44100, false, 0.0f);
    EXPECT_EQ(ring->headerAt(0).flags, 0);
    for (int p = 0; p < 8; ++p) {
        EXPECT_FALSE(ring->lowLatencyPresent(p));
    }
    ring->writeBlock(main.data(), nullptr, 4, 44100, true, 44100.0f);
    // Positions count samples, not frames: 4 stereo frames take 8, so the second block lies at 8
    // to 15.
    for (int p = 8; p < 16; ++p) {
        EXPECT_TRUE(ring->lowLatencyPresent(p));
        EXPECT_EQ(ring->lowLatencyRate(p), 44100.0f);
    }
    EXPECT_EQ(ring->semaphore(InstanceRing::kDataForAudioWorker).count(), 2);
    EXPECT_EQ(ring->semaphore(InstanceRing::kDataForLowLatency).count(), 2);
}

TEST_F(InstanceRingTest, RoomIsLimitedByTheMainReadIndexOnly) {
    struct Case {
        std::int32_t write, read, samples;
        bool fits;
    };
    // Room is the distance from write to read less one, modulo the size: from kSize - 10 to 5 is
    // 15, so 14 samples fit.
    const Case cases[] = {
        {0, 0, InstanceRing::kSize - 1, true}, // empty ring: all but one position
        {0, 0, InstanceRing::kSize, false},
        {1000, 1000, 4096, true},
        {1000, 2000, 999, true},   // writer behind the reader after a wrap
        {1000, 2000, 1000, false}, // would reach the reader
        {InstanceRing::kSize - 10, 5, 14, true},
        {InstanceRing::kSize - 10, 5, 15, false},
    };
    for (const Case& c : cases) {
        ring->write.store(c.write);
        ring->mainRead.store(c.read);
        // If this index counted, it would leave no room at all and the fitting cases would fail.
        ring->lowLatencyRead.store(c.write + 1); // never limits the writer
        EXPECT_EQ(ring->hasRoom(c.samples), c.fits)
            << "write " << c.write << " read " << c.read << " samples " << c.samples;
    }
}

TEST_F(InstanceRingTest, WaitForRoomReturnsOnceTheReaderMovesAndTimesOutOtherwise) {
    ring->write.store(100);
    ring->mainRead.store(101); // full
    EXPECT_FALSE(ring->waitForRoom(2, std::chrono::milliseconds(20)));

    std::thread reader([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The index moves before the signal, so a woken writer finds the room already there.
        ring->mainRead.store(100);
        ring->semaphore(InstanceRing::kRoom).signal();
    });
    EXPECT_TRUE(ring->waitForRoom(2, std::chrono::milliseconds(2000)));
    reader.join();
}

TEST_F(InstanceRingTest, FlushLowersTheBudgetNeverBelowZeroAndSignalsOnce) {
    struct Case {
        std::int32_t budget, expected;
    };
    for (const Case c : {Case{5000, 4000}, Case{1000, 0}, Case{300, 0}}) {
        ring->reset();
        // The cases share one ring; zeroing the count lets the 1 expected below stand for this
        // flush alone.
        ring->semaphore(InstanceRing::kFlushed).reset(0);
        ring->mainRead.store(InstanceRing::kSize - 400); // 1000 unread samples, wrapped
        ring->write.store(600);
        ring->flush.store(1);
        std::atomic<std::int32_t> budget{c.budget};

        // 400 samples before the end plus 600 after it are dropped; a budget of 300 stops at 0
        // instead of reaching -700.
        EXPECT_EQ(ring->flushMain(budget), 1000);
        EXPECT_EQ(budget.load(), c.expected) << "budget " << c.budget;
        EXPECT_EQ(ring->mainRead.load(), 600);
        EXPECT_EQ(ring->unreadMain(), 0);
        EXPECT_EQ(ring->flush.load(), 0);
        EXPECT_EQ(ring->semaphore(InstanceRing::kFlushed).count(), 1);
    }
}

} // namespace
