// One-minute RMS meter: window length per rate, chunk arithmetic, restarts.
#include "dsp/Metering.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

void feed(Metering& m, float value, int count) {
    for (int i = 0; i < count; ++i)
        m.addSample(value);
}

TEST(Metering, FirstChunkSetsTheWindowAndIsDroppedThenLevelsFollow) {
    auto m = std::make_unique<Metering>();
    m->meterRate = 48000.0f;
    // This chunk is used up in fixing the window length, so the next 1,024 samples are the first
    // to fill a slot.
    feed(*m, 1000.0f, 1024);
    EXPECT_EQ(m->slotCount, 2813); // 48,000 × 0.05859375 = 2,812.5, rounded
    EXPECT_EQ(m->filled, 0);
    EXPECT_EQ(m->level(), 0.0f);
    feed(*m, 1000.0f, 1024);
    // One filled slot of 2,813 already gives the full 1,000 × 0.00017036199, so the level averages
    // over the filled slots, not the whole window.
    EXPECT_FLOAT_EQ(m->level(), 0.17036199f);
    EXPECT_FLOAT_EQ(m->fillFraction(), 1.0f / 2813.0f);
}

TEST(Metering, SamplesAreClampedAndTheWindowSlides) {
    auto m = std::make_unique<Metering>();
    m->meterRate = 1000.0f; // 59 chunks per minute (58.6 rounded)
    feed(*m, 0.0f, 1024);
    ASSERT_EQ(m->slotCount, 59);
    feed(*m, 1e9f, 1024); // clamped to 32,767
    EXPECT_NEAR(m->level(), 32767.0f * 0.00017036199f, 1e-3);
    // One loud chunk plus 58 silent ones fill all 59 slots, with the loud one now the oldest but
    // still counted.
    feed(*m, 0.0f, 1024 * 58);
    EXPECT_FLOAT_EQ(m->fillFraction(), 1.0f);
    EXPECT_GT(m->level(), 0.0f);
    feed(*m, 0.0f, 1024); // the loud chunk leaves the window
    EXPECT_EQ(m->level(), 0.0f);
    // An exact zero needs the leaving chunk to take off precisely what it once added.
    EXPECT_EQ(m->total, 0);
}

TEST(Metering, RateChangeRestartsTheWindow) {
    auto m = std::make_unique<Metering>();
    m->meterRate = 48000.0f;
    feed(*m, 500.0f, 1024 * 3);
    ASSERT_EQ(m->filled, 2);
    m->meterRate = 44100.0f;
    feed(*m, 500.0f, 1024);
    // 44,100 × 0.05859375 = 2,583.98, rounded; the chunk that meets the new rate is dropped like a
    // first one.
    EXPECT_EQ(m->slotCount, 2584);
    EXPECT_EQ(m->filled, 0);
    EXPECT_EQ(m->level(), 0.0f);
}

TEST(Metering, ClearAndResetEmptyTheWindow) {
    auto m = std::make_unique<Metering>();
    m->meterRate = 48000.0f;
    // The 10 extra samples leave a chunk unfinished, so clearing must drop that partial count too.
    feed(*m, 500.0f, 1024 * 3 + 10);
    m->clear();
    EXPECT_EQ(m->level(), 0.0f);
    EXPECT_EQ(m->fillFraction(), 0.0f);
    EXPECT_EQ(m->chunkCounter, 0);
    feed(*m, 500.0f, 1024 * 3 + 10);
    m->reset();
    EXPECT_EQ(m->slotCount, 0);
    EXPECT_EQ(m->level(), 0.0f);
}

TEST(Metering, NoRateYetNeverDividesByAZeroWindow) {
    auto m = std::make_unique<Metering>(); // meterRate −1: no slots
    feed(*m, 1000.0f, 1024 * 4);
    EXPECT_EQ(m->slotCount, 0);
    EXPECT_EQ(m->level(), 0.0f);
    EXPECT_EQ(m->fillFraction(), 0.0f);
}

} // namespace
