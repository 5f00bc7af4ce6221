// Rings of past samples: sizes, writing and wrapping, growth and its release,
// and the alignment to a collected block.
#include "engine/OldSamples.h"

#include <gtest/gtest.h>

#include "platform/Fft.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(OldSamplesTest, RingLengthsOfTheInstanceRings) {
    EXPECT_EQ(OldSamples(192000, 1, 0).length(), 52672);
    EXPECT_EQ(OldSamples(192000, 4, 0).length(), 124672);
    EXPECT_EQ(OldSamples(192000, 1, 1).length(), 40672);
    EXPECT_EQ(OldSamples(192000, 4, 1).length(), 76672);
    EXPECT_EQ(OldSamples(48000, 1, 0).length(), 34672);
    EXPECT_EQ(OldSamples(19200, 1, 0).length(), 31072);
}

TEST(OldSamplesTest, WritesWrapAndCountAndAHeldRingStoresNothing) {
    auto ring = std::make_unique<OldSamples>(0, 1, 0); // kSpare values
    const int L = ring->length();
    ring->writeIndex = L - 2;
    ring->write(1.0f);
    ring->write(2.0f);
    EXPECT_EQ(ring->writeIndex, 0);
    EXPECT_EQ(ring->wrapCount, 1);
    EXPECT_EQ(ring->valueAt(L - 1), 2.0f);
    ring->hold = 1;
    ring->write(5.0f);
    EXPECT_EQ(ring->writeIndex, 1);
    EXPECT_NE(ring->valueAt(0), 5.0f);
    ring->hold = 0;
    std::vector<float> block(10, 3.0f);
    ring->writeIndex = L - 4;
    ring->appendBlock(block.data(), 10, 5);
    EXPECT_EQ(ring->writeIndex, 6);
    EXPECT_EQ(ring->wrapCount, 2);
    EXPECT_EQ(ring->snapshots[5], 6u);
    EXPECT_EQ(ring->valueAt(L - 1), 3.0f);
    EXPECT_EQ(ring->valueAt(5), 3.0f);
}

TEST(OldSamplesTest, PeakMagnitudeWalksAcrossTheWrapAndStopsAtItsCount) {
    auto ring = std::make_unique<OldSamples>(0, 1, 0);
    const int L = ring->length();
    // Each value twice the one before, so each case's peak names the last
    // value it read.
    ring->writeIndex = L - 3;
    for (float v : {1.0f, -2.0f, 4.0f, -8.0f, 16.0f, -32.0f})
        ring->write(v); // at L-3, L-2, L-1, 0, 1, 2
    struct Case {
        int start, count, wrap;
        float peak;
        int stride = 1;
    };
    const Case cases[] = {
        {L - 3, 2, L, 2.0f},      // stops at its count
        {L - 3, 3, L, 4.0f},      // up to the wrap
        {L - 3, 4, L, 8.0f},      // across it
        {L - 1, 3, L, 16.0f},     // from the last value on
        {L - 3, 6, L, 32.0f},     // every value
        {L - 3, 4, L - 1, 16.0f}, // a shorter wrap skips the ring's last value
        {0, 0, L, 0.0f},
        {L - 3, 2, L, 4.0f, 2},  // every second value: L-3, L-1
        {L - 3, 3, L, 16.0f, 2}, // and on across the wrap to 1, past -8 and -32
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.start << " " << k.count << " " << k.wrap << " "
                                        << k.stride);
        EXPECT_EQ(ring->peakMagnitude(k.start, k.count, k.wrap, k.stride), k.peak);
    }
}

TEST(OldSamplesTest, GrowthKeepsTheOldStorageUntilNothingUsesIt) {
    auto ring = std::make_unique<OldSamples>(48000, 1, 0);
    const int L = ring->length();
    for (int i = 0; i < 10; ++i)
        ring->write(static_cast<float>(i + 1));
    OldSamples::Record* before = ring->record();
    ring->grow(60000);
    EXPECT_NE(ring->record(), before);
    EXPECT_EQ(ring->length(), L); // writers keep wrapping at the old length
    EXPECT_EQ(ring->valueAt(3), 4.0f);
    EXPECT_EQ(ring->valueAt(L + 5), 1e-11f);
    OldSamples::Record* grown = ring->record();
    ring->grow(90000); // one growth at a time
    EXPECT_EQ(ring->record(), grown);

    // A view still marks the old storage: it is not freed under it.
    before->inUse[3] = 1;
    EXPECT_FALSE(ring->releaseOld());
    EXPECT_EQ(ring->length(), L);
    before->inUse[3] = 0;
    // A writer inside a store (here: one that never leaves) also keeps it.
    ring->writerActive = 1;
    EXPECT_FALSE(ring->releaseOld());
    ring->writerActive = 0;
    EXPECT_TRUE(ring->releaseOld());
    EXPECT_EQ(ring->length(), 88672);
}

// Values written to a ring at once end as each written alone: across the
// wrap, on a held ring (whose index moves on), and on a ring whose growth waits.
TEST(OldSamplesTest, WritingSeveralValuesAtOnceEqualsWritingEach) {
    std::unique_ptr<OldSamples> alone[3], together[3];
    for (auto* set : {alone, together}) {
        set[0] = std::make_unique<OldSamples>(0, 1, 0);
        set[0]->writeIndex = set[0]->length() - 2;
        set[1] = std::make_unique<OldSamples>(0, 1, 0);
        set[1]->hold = 1;
        set[2] = std::make_unique<OldSamples>(48000, 1, 0);
        set[2]->grow(60000);
    }
    float values[3][5];
    for (int step = 0; step < 5; ++step) {
        for (int r = 0; r < 3; ++r) {
            values[r][step] = (r == 0 ? 1.0f : r == 1 ? 10.0f : 100.0f) + step;
            alone[r]->write(values[r][step]);
        }
    }
    for (int r = 0; r < 3; ++r) {
        together[r]->writeAll(values[r], 2);
        together[r]->writeAll(values[r] + 2, 3);
    }
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(together[r]->writeIndex, alone[r]->writeIndex);
        EXPECT_EQ(together[r]->wrapCount, alone[r]->wrapCount);
        EXPECT_EQ(together[r]->writerActive, 0);
        for (int i = 0; i < together[r]->length(); i += 1 + (i > 8 ? 4093 : 0))
            ASSERT_EQ(together[r]->valueAt(i), alone[r]->valueAt(i)) << i;
    }
    EXPECT_EQ(together[0]->valueAt(together[0]->length() - 1), 2.0f);
    EXPECT_EQ(together[0]->valueAt(2), 5.0f);
    EXPECT_EQ(together[1]->writeIndex, 5);
    EXPECT_EQ(together[2]->valueAt(4), 104.0f);
    EXPECT_TRUE(together[2]->releaseOld()); // no writer left inside a store
}

TEST(OldSamplesTest, AlignmentStepsBackByTheDisplayDelay) {
    auto ring = std::make_unique<OldSamples>(192000, 1, 0);
    const int L = ring->length();
    ring->snapshots[2] = 100;
    ring->displayDelay = 0.5f;
    ring->valuesPerSecond = 48000.0f;
    EXPECT_EQ(ring->align(2), L - 23900);
    ring->restartView(4);
    EXPECT_EQ(ring->readPosition[4], static_cast<std::uint32_t>(L - 23900));
    EXPECT_EQ(ring->readPosition[5], static_cast<std::uint32_t>(L - 23900));

    // A view asking for more grows the ring at the next alignment.
    ring->requestedLength = 100001;
    OldSamples* rings[] = {ring.get(), nullptr};
    OldSamples::alignSet(rings, 2, 2);
    ring->restartView(0); // no view active: the growth is released
    EXPECT_EQ(ring->length(), 100016 + OldSamples::kSpare);
}

// The collect thread writes, aligns and grows the ring as views ask for more
// while a view (a web worker) restarts its reading over and over; the ring
// ends holding what was asked last and the view starts where the ring aligned.
TEST(OldSamplesTest, GrowthWhileAViewRestartsOnAnotherThread) {
    auto ring = std::make_unique<OldSamples>(48000, 1, 0);
    ring->valuesPerSecond = 48000.0f;
    std::atomic<bool> stop{false};
    std::thread view([&] {
        while (!stop) {
            ring->restartView(4);
            EXPECT_LE(ring->readPosition[4].load(), static_cast<std::uint32_t>(ring->length()));
        }
    });
    std::vector<float> block(256, 0.5f);
    int asked = 0;
    for (int step = 0; step < 40; ++step) {
        asked = 40000 + 4000 * step;
        ring->requestedLength = asked;
        for (int b = 0; b < 20; ++b) {
            ring->appendBlock(block.data(), 256, 0);
            ring->align(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    view.join();
    // The last growth asked is released by the next restart with no view active.
    ring->align(0);
    ring->restartView(4);
    ring->align(0);
    ring->restartView(4);
    EXPECT_GE(ring->length(), asked);
    EXPECT_LE(ring->length(), (asked + 16) / 16 * 16 + OldSamples::kSpare);
    EXPECT_EQ(ring->readPosition[4].load(), ring->alignedStart.load());
}

TEST(OldSamplesTest, InterpolatingRingsWriteFourValuesPerSampleAndCountTheInRangeRun) {
    ASSERT_TRUE(platform::initFftSpecs());
    auto ring = std::make_unique<OldSamples>(192000, 4, 0);
    ring->enableInterpolation(4);
    std::vector<float> x(224 * 5);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 10000.0f * std::sin(0.05f * i);
    ring->appendBlock(x.data(), 200, 3);
    EXPECT_EQ(ring->writeIndex, 0); // the first block is not full yet
    ring->appendBlock(x.data() + 200, static_cast<int>(x.size()) - 200, 3);
    EXPECT_EQ(ring->writeIndex, 5 * 896);
    EXPECT_EQ(ring->snapshots[3], 5u * 896);
    // The interpolated values follow the sine at four times the rate (each
    // block opens with the last 32 samples of the one before; the 1,024-point
    // inverse leaves a quarter of the amplitude, which the displays scale).
    for (int i = 1000; i < 3000; i += 37) {
        EXPECT_NEAR(ring->valueAt(i), 2500.0f * std::sin(0.05f * (i / 4.0f - 32)), 60.0f) << i;
    }
    EXPECT_EQ(ring->frameOffset, 32u);
    const float loud = 40000.0f;
    ring->appendBlock(&loud, 1, 3);
    EXPECT_EQ(ring->inRangeRun(), 1u);
}

// The chain's overlapped blocks: each block's head is added onto the tail
// the block before left ahead of the write index, which moves by the hop.
TEST(OldSamplesTest, OverlappedBlocksAreAddedOverTheirOverlapAndTheirTailWrittenAhead) {
    auto ring = std::make_unique<OldSamples>(0, 1, 0);
    const int L = ring->length();
    const int p0 = L - 8;
    ring->writeIndex = p0;
    for (int i = 0; i < 12; ++i) // the cells written below start at 0
        ring->record()->values[(p0 + i) % L] = 0.0f;
    auto at = [&](int i) { return ring->valueAt((p0 + i) % L); };
    // Complementary ramps over the overlap of 4, as the chain's planes carry them.
    const float fadeIn[4] = {0.125f, 0.375f, 0.625f, 0.875f};
    auto block = [&](float level, float* out) {
        for (int i = 0; i < 8; ++i)
            out[i] = level * (i < 4 ? fadeIn[i] : 1.0f - fadeIn[i - 4]);
    };
    float first[8], second[8];
    block(1.0f, first);
    block(1.0f, second);
    ring->appendOverlapped(first, 8, 4, 2);
    EXPECT_EQ(ring->writeIndex, p0 + 4);
    EXPECT_EQ(ring->snapshots[2], static_cast<std::uint32_t>(p0 + 4));
    for (int i = 4; i < 8; ++i) // the tail, ahead of the write index
        EXPECT_FLOAT_EQ(at(i), first[i]) << i;
    ring->appendOverlapped(second, 8, 4, 3);
    for (int i = 4; i < 8; ++i) // the overlap gives the signal back
        EXPECT_FLOAT_EQ(at(i), 1.0f) << i;
    // The write index reaches the ring end and wraps; the tail goes round it.
    EXPECT_EQ(ring->writeIndex, 0);
    EXPECT_EQ(ring->wrapCount, 1);
    EXPECT_FLOAT_EQ(at(8), second[4]);
    EXPECT_FLOAT_EQ(at(11), second[7]);
    EXPECT_EQ(ring->snapshots[3], 0u);
    EXPECT_EQ(ring->writerActive, 0);
}

// An overlap that itself goes round the ring's end is added on both sides of it.
TEST(OldSamplesTest, AnOverlapAcrossTheRingEndIsAddedOnBothSides) {
    auto ring = std::make_unique<OldSamples>(0, 1, 0);
    const int L = ring->length();
    ring->writeIndex = L - 6;
    for (int i = 0; i < 16; ++i)
        ring->record()->values[(L - 6 + i) % L] = 0.0f;
    float block[8];
    for (int i = 0; i < 8; ++i)
        block[i] = static_cast<float>(i + 1);
    ring->appendOverlapped(block, 8, 4, -1); // hop 4: the next overlap starts at L - 2
    ring->appendOverlapped(block, 8, 4, -1);
    EXPECT_EQ(ring->writeIndex, 2);
    EXPECT_EQ(ring->wrapCount, 1);
    const float expected[10] = {1, 2, 3, 4, 5 + 1, 6 + 2, 7 + 3, 8 + 4, 5, 6};
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(ring->valueAt((L - 6 + i) % L), expected[i]) << i;
}

TEST(OldSamplesTest, AHeldRingKeepsOverlappedBlocksOutButStillTakesTheSnapshot) {
    auto ring = std::make_unique<OldSamples>(0, 1, 0);
    ring->writeIndex = 5;
    for (int i = 0; i < 16; ++i)
        ring->record()->values[i] = 1.0f;
    const float block[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    ring->hold = 1;
    ring->appendOverlapped(block, 8, 2, 1);
    EXPECT_EQ(ring->writeIndex, 5);
    EXPECT_EQ(ring->snapshots[1], 5u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ring->valueAt(i), 1.0f) << i;
    ring->hold = 0;
    ring->appendOverlapped(block, 8, 2, 1);
    // A hop of six: two added, four stored, two of the tail ahead.
    EXPECT_EQ(ring->writeIndex, 11);
    EXPECT_EQ(ring->snapshots[1], 11u);
    EXPECT_FLOAT_EQ(ring->valueAt(5), 10.0f);
    EXPECT_FLOAT_EQ(ring->valueAt(7), 9.0f);
    EXPECT_FLOAT_EQ(ring->valueAt(12), 9.0f);
    EXPECT_FLOAT_EQ(ring->valueAt(13), 1.0f);
}

} // namespace
