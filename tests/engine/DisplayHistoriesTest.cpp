// Meter histories: cadence, pushes, level meters from the rings of past
// samples, loads, and the warnings from synthetic values.
#include "engine/DisplayHistories.h"
#include "engine/OldSamples.h"
#include "platform/Fft.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

class DisplayHistoriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        h = std::make_unique<DisplayHistories>();
        h->baseRate = 48000.0f;
        for (int i = 0; i < 13; ++i) {
            rings[i] = std::make_unique<OldSamples>(48000, 1, 0);
            rings[i]->valuesPerSecond = 48000.0f;
            h->pastRings[i] = rings[i].get();
        }
    }
    /// Writes `count` values of `level` into ring i and aligns it to the end.
    void fill(int i, float level) {
        for (int k = 0; k < rings[i]->length(); ++k)
            rings[i]->write(level);
        rings[i]->alignedStart = static_cast<std::uint32_t>(rings[i]->writeIndex.load() + 256);
    }
    /// One update after `frames` frames.
    void run(int frames, const ChainDisplayValues* chain = nullptr, float cpu = 0.0f) {
        DisplayUpdateArgs a;
        a.frames = frames;
        a.chain = chain;
        for (float& t : a.threadLoad)
            t = cpu;
        h->update(a);
    }
    std::unique_ptr<DisplayHistories> h;
    std::unique_ptr<OldSamples> rings[13];
};

TEST_F(DisplayHistoriesTest, UpdatesOnlyAfterFiveHundredTwelveFramesAndUntimedWithoutARate) {
    run(500);
    EXPECT_EQ(h->meters[DisplayHistories::kLevelInputLeft].writeIndex, 0);
    EXPECT_EQ(h->framesPending, 500);
    run(100);
    EXPECT_EQ(h->meters[DisplayHistories::kLevelInputLeft].writeIndex, 1);
    EXPECT_EQ(h->framesPending, 0);
    EXPECT_FLOAT_EQ(h->meters[DisplayHistories::kLevelInputLeft].timeStep, 600.0f / 48000.0f);
    h->baseRate = -1.0f;
    run(1024);
    EXPECT_EQ(h->meters[DisplayHistories::kLevelInputLeft].timeStep, -1.0f);
    // Sound-card meters are always untimed; a route not in use shows fill -1, status 0.
    EXPECT_EQ(h->meters[DisplayHistories::kScNormal].timeStep, -1.0f);
    EXPECT_EQ(h->meters[DisplayHistories::kScNormal].newest(0), -1.0f);
    EXPECT_EQ(h->meters[DisplayHistories::kScNormal].newest(1), 0.0f);
    EXPECT_EQ(h->outputBufferTimer, 0.0f);
}

TEST_F(DisplayHistoriesTest, PushWrapsAfterTheLastSlot) {
    MeterHistory& m = h->meters[5];
    m.writeIndex = 1499;
    m.push(0.1f, 1, 2, 3, 4);
    EXPECT_EQ(m.writeIndex, 0);
    EXPECT_EQ(m.series[3][1499], 4.0f);
    EXPECT_EQ(m.newest(1), 2.0f);
}

TEST_F(DisplayHistoriesTest, LevelMetersHoldTheirPeaksAndDecay) {
    fill(0, 16384.0f); // input left at half scale
    fill(8, 32768.0f); // output left at full scale
    run(1024);
    EXPECT_NEAR(h->meters[DisplayHistories::kLevelInputLeft].newest(0), 0.5f, 1e-6);
    EXPECT_EQ(h->meters[DisplayHistories::kLevelInputLeft].newest(2),
              -2.0f); // no single input active
    EXPECT_NEAR(h->meters[DisplayHistories::kLevelOutputLeft].newest(0), 1.0f, 1e-6);
    fill(0, 0.0f);
    run(48000); // one second later: the held peak fell by 32
    EXPECT_NEAR(h->meters[DisplayHistories::kLevelInputLeft].newest(0), 0.5f / 32.0f, 1e-6);
}

// The multiplex ring interpolates, four values a sample at a quarter of the
// amplitude: the MPX bar and the multiplex lane of the output meter read
// every fourth value times four, the multiplex's own peak.
TEST_F(DisplayHistoriesTest, TheMultiplexMetersReadTheInterpolatingRingAtTheMultiplexLevel) {
    ASSERT_TRUE(platform::initFftSpecs());
    auto mpx = std::make_unique<OldSamples>(192000, 4, 0);
    ASSERT_NE(mpx, nullptr);
    mpx->enableInterpolation(4);
    mpx->valuesPerSecond = 4 * 192000.0f;
    std::vector<float> tone(192000 / 5);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 30000.0f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * double(i) / 192000.0));
    mpx->appendBlock(tone.data(), static_cast<int>(tone.size()), 0);
    mpx->alignedStart = static_cast<std::uint32_t>(mpx->writeIndex.load());
    h->pastRings[6] = mpx.get();
    h->displayMode[0] = 1;
    run(1024);
    EXPECT_NEAR(h->meters[DisplayHistories::kFmMpxBar].newest(0), 30000.0f / 51200.0f, 0.005f);
    EXPECT_NEAR(h->meters[DisplayHistories::kLevelOutputLeft].newest(1), 30000.0f / 32768.0f,
                0.005f);
}

TEST_F(DisplayHistoriesTest, SilenceWarningsAndTheGraceOfALoudPassage) {
    fill(2, 32768.0f * 0.2f); // the second-input lanes feed the detectors
    run(48000);
    EXPECT_EQ(h->warnNoInput, 0);
    EXPECT_EQ(h->silenceTimer, -240.0f);
    fill(2, 0.0f);
    for (int s = 0; s < 299; ++s)
        run(48000);
    EXPECT_EQ(h->warnNoInput, 0);
    run(48000);
    run(48000);
    EXPECT_EQ(h->warnNoInput, 1); // 300 s after a loud passage
    // A quiet (not silent, not loud) passage gives no grace: 60 s.
    fill(2, 32768.0f * 0.03f);
    run(48000);
    EXPECT_EQ(h->warnNoInput, 0);
    fill(2, 0.0f);
    for (int s = 0; s < 61; ++s)
        run(48000);
    EXPECT_EQ(h->warnNoInput, 1);
}

TEST_F(DisplayHistoriesTest, AgcGateBs412AndLoadWarningsFollowTheirValues) {
    fill(2, 32768.0f * 0.5f);
    for (int i = 0; i < 13; ++i)
        if (i != 2)
            h->pastRings[i] = nullptr;
    ChainDisplayValues v;
    v.agc[0] = v.agc[1] = 1.0f;
    v.gateLeft[3] = v.gateRight[5] = 1.0f;
    v.bs412HasHistory = v.useBs412 = true;
    v.bs412Newest = 0.5f;
    for (int s = 0; s < 300; ++s)
        run(480000, &v); // ten seconds each
    EXPECT_EQ(h->warnAgc, 1);
    EXPECT_EQ(h->warnNoiseGate, 1);
    EXPECT_EQ(h->warnBs412, 1);
    v.agc[1] = 0.0f;
    v.gateRight[5] = 0.0f;
    v.useBs412 = false; // resets the slow values to 1 first
    v.bs412Newest = 1.0f;
    for (int s = 0; s < 300; ++s)
        run(480000, &v); // ten seconds each
    EXPECT_EQ(h->warnAgc, 0);
    EXPECT_EQ(h->warnNoiseGate, 0);
    EXPECT_EQ(h->warnBs412, 0);

    run(1024, nullptr, 0.95f);
    EXPECT_EQ(h->warnHighCpu, 1);
    run(1024, nullptr, 0.87f); // kept above 0.85
    EXPECT_EQ(h->warnHighCpu, 1);
    run(1024, nullptr, 0.8f);
    EXPECT_EQ(h->warnHighCpu, 0);
    run(1024, nullptr, 0.87f); // not raised below 0.9
    EXPECT_EQ(h->warnHighCpu, 0);
}

/// Pages of the meters' rings that hold memory; -1 when the system cannot tell.
long residentRingPages(const DisplayHistories& h) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(&h.meters[0]) & ~(page - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(&h.meters[DisplayHistories::kMeters]);
    std::vector<unsigned char> resident((to - from + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(from), to - from, resident.data()) != 0)
        return -1;
    long pages = 0;
    for (unsigned char r : resident)
        pages += r & 1;
    return pages;
}

// The instance makes its histories with a plain new: the 7.6 MB of rings are
// zero, and only the pages of the few fields each meter starts with set hold
// memory until entries are pushed.
TEST(DisplayHistoriesStorageTest, ANewInstancesRingsAreZeroAndTakeNoMemoryUntilWritten) {
    std::unique_ptr<DisplayHistories> h(new DisplayHistories);
    ASSERT_NE(h, nullptr);
    const long ringPages = static_cast<long>(sizeof(h->meters) / static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    const long before = residentRingPages(*h);
    ASSERT_GE(before, 0);
    // At most a page or two a meter for its index, read positions and step.
    EXPECT_LE(before, 2 * DisplayHistories::kMeters);
    EXPECT_LT(before, ringPages / 2);
    for (int m : {0, 5, DisplayHistories::kLevelInputLeft, DisplayHistories::kMeters - 1}) {
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(h->meters[m].newest(s), 0.0f) << "meter " << m << " series " << s;
        EXPECT_EQ(h->meters[m].series[2][MeterHistory::kEntries / 2], 0.0f);
        EXPECT_EQ(h->meters[m].marker.load(), -1.0f);
    }
    // A push into every meter takes a page of each of its four rings.
    for (MeterHistory& m : h->meters)
        m.push(0.01f, 1, 2, 3, 4);
    EXPECT_GE(residentRingPages(*h), before + 3 * DisplayHistories::kMeters);
}

TEST(DisplayLoadTest, StabilisedLoadKeepsTheReferenceUnlessTheNewestBlocksDiffer) {
    float busy[256] = {}, other[256] = {};
    for (int i = 0; i < 256; ++i) {
        busy[i] = 100.0f;
        other[i] = 300.0f;
    }
    float reference = 0.0f;
    const float steady = DisplayHistories::stabilisedLoad(busy, other, 10, 256, reference);
    EXPECT_FLOAT_EQ(steady, reference);
    EXPECT_NEAR(reference, 0.25f, 0.01f);
    busy[10] = 3000.0f; // the newest block was much busier
    const float jump = DisplayHistories::stabilisedLoad(busy, other, 10, 256, reference);
    EXPECT_GT(jump, reference);
    EXPECT_NEAR(jump, 3001.0f / 3302.0f, 1e-4);
}

} // namespace
