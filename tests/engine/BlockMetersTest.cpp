// Block meters: the entries, markers and resets the display update makes of
// display fields filled by hand in the blocks of a built chain.
#include "engine/BlockMeters.h"
#include "engine/DisplayHistories.h"
#include "engine/OldSamples.h"
#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using Entry = std::array<float, 4>;

// Builds a complete main chain but sends no audio through it. A test writes display fields as a
// block would, calls update(), and reads the histories back through newest(), entries() and
// marker(). The chain keeps using the settings record owned here, so a test can change a setting
// after the build and see the next update follow it.
class BlockMetersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::initFftSpecs());
        settings = std::make_unique<chain::ChainSettings>();
        c = std::make_unique<ProcessingChain>(chain::ChainLayout::main());
        c->build(nullptr, false, false, settings.get());
        ASSERT_TRUE(c->isBuilt());
        h = std::make_unique<DisplayHistories>();
        h->baseRate = 48000.0f;
    }
    // The chain goes first, while the settings record and the FFT tables it was built with still
    // exist; the tables are released only afterwards.
    void TearDown() override {
        c->destroy();
        c.reset();
        platform::releaseFftSpecs();
    }
    /// One display update (512 base-rate frames).
    void update() {
        DisplayUpdateArgs a;
        a.frames = 512;
        a.processingChain = c.get();
        h->update(a);
    }
    // Returns the latest value of the four series of one meter. In the expected entries -1 marks a
    // series that the meter does not fill, which is different from a measured 0.
    Entry newest(int meter) const {
        const MeterHistory& m = h->meters[meter];
        return {m.newest(0), m.newest(1), m.newest(2), m.newest(3)};
    }
    // The write index starts at 0 and moves by one per entry, so over the few updates of a test it
    // serves as the number of entries.
    int entries(int meter) const { return h->meters[meter].writeIndex.load(); }
    float marker(int meter) const { return h->meters[meter].marker.load(); }
    bool rawFourth(int meter) const { return h->meters[meter].rawFourth.load() != 0; }
    /// Feeds the second-input rings at `level` so that the warnings' sum is positive.
    void feedInput(float level) {
        for (int i : {2, 3}) {
            rings[i] = std::make_unique<OldSamples>(48000, 1, 0);
            rings[i]->valuesPerSecond = 48000.0f;
            // Fills the ring over its whole length, so a window read from it holds nothing but
            // this level. A second call replaces both rings and points the histories at the new
            // ones, which is how a test goes from signal to silence.
            for (int k = 0; k < rings[i]->length(); ++k)
                rings[i]->write(level);
            rings[i]->alignedStart = static_cast<std::uint32_t>(rings[i]->writeIndex.load() + 256);
            h->pastRings[i] = rings[i].get();
        }
    }

    std::unique_ptr<chain::ChainSettings> settings;
    std::unique_ptr<ProcessingChain> c;
    std::unique_ptr<DisplayHistories> h;
    std::unique_ptr<OldSamples> rings[13];
};

void expectEntry(const Entry& got, const Entry& want, const char* what) {
    for (int s = 0; s < 4; ++s)
        EXPECT_NEAR(got[s], want[s], 1e-6f) << what << ", series " << s;
}

// Bins past the end of `counts` are set to 0, so refilling a histogram leaves nothing of its
// earlier contents. The total is passed separately so that a test can make it disagree with the
// counts.
template <int Bins>
void fillHistogram(chain::GainHistogram<Bins>& h, std::vector<int> counts, std::int64_t total) {
    for (int i = 0; i < Bins; ++i)
        h.counts[i].set(i < static_cast<int>(counts.size()) ? counts[i] : 0);
    h.total.set(total);
}

TEST(BlockMetersMedian, EdgeCasesAndInterpolationOfBothHistogramSizes) {
    struct Case {
        const char* what;
        std::vector<int> counts;
        std::int64_t total;
        float median256;
        float median128;
    };
    // The walk adds up bins until the sum reaches half the total, in integer division; one count
    // has half = 0 and gives the same result as an empty histogram. With 256 bins the position is
    // interpolated inside the bin and moved down by half a bin (1/512). With 128 bins the result
    // is the bin's upper edge: in "interpolated" that is 2/128.
    const Case cases[] = {
        {"empty", {}, 0, -0.001953125f, 0.0f},
        {"one count", {1}, 1, -0.001953125f, 0.0f},
        // half = 2 is reached in bin 1 with a sum of 4: (2 - 2/3) / 256 - 1/512.
        {"interpolated",
         {1, 3},
         4,
         (2.0f - 2.0f / 3.0f) * 0.00390625f - 0.001953125f,
         2.0f * 0.0078125f},
        // All four counts in bin 5: (6 - 2/4) / 256 - 1/512 = 5/256.
        {"one bin", {0, 0, 0, 0, 0, 4}, 4, 5.0f / 256.0f, 6.0f * 0.0078125f},
        {"two counts",
         {0, 0, 0, 2},
         2,
         (4.0f - 1.0f / 2.0f) * 0.00390625f - 0.001953125f,
         4.0f * 0.0078125f},
        // The block counts while the update reads: a total ahead of the
        // counts walks to the end of the histogram without dividing by 0.
        {"total ahead of the counts",
         {},
         10,
         256.0f * 0.00390625f - 0.001953125f,
         128.0f * 0.0078125f},
    };
    for (const Case& k : cases) {
        chain::GainHistogram<256> big;
        chain::GainHistogram<128> small;
        fillHistogram(big, k.counts, k.total);
        fillHistogram(small, k.counts, k.total);
        EXPECT_NEAR(BlockMeters::median(big), k.median256, 1e-7f) << k.what;
        EXPECT_NEAR(BlockMeters::median(small), k.median128, 1e-7f) << k.what;
    }
}

// The main multiband's band compressors' sudden-drop activity: one entry per
// band and channel with the largest value since the last update, which the
// update takes, so a quiet block after it shows 0.
TEST_F(BlockMetersTest, SuddenDropActivityIsTakenOncePerUpdate) {
    chain::Compressor2Display& band = c->multiband3->bands[3]->display;
    band.suddenDropActivity[0].set(0.75f);
    band.suddenDropActivity[1].set(0.25f);
    update();
    EXPECT_FLOAT_EQ(newest(317 + 3)[0], 0.75f);
    EXPECT_FLOAT_EQ(newest(326 + 3)[0], 0.25f);
    EXPECT_EQ(newest(317 + 2)[0], 0.0f);
    EXPECT_EQ(band.suddenDropActivity[0].get(), 0.0f) << "taken";
    // The second update must still write an entry, now 0; a meter that merely skipped updates
    // without activity would go on showing 0.75.
    const int before = entries(317 + 3);
    update();
    EXPECT_EQ(entries(317 + 3), before + 1);
    EXPECT_EQ(newest(317 + 3)[0], 0.0f);
}

// Each histogram has a countdown, and its median is worked out again only when that has run
// through, on updates 9, 18 and 27 here. In between, the stored median is shown, even when the
// counts have changed.
TEST_F(BlockMetersTest, MarkersAreRecomputedEveryNinthUpdateAndOffWithNoMedianMarkers) {
    chain::Compressor2Display& band = c->multiband3->bands[2]->display;
    fillHistogram(band.histogram[0], {0, 0, 0, 0, 0, 4}, 4);
    const int left = 102 + 2, right = 111 + 2;
    for (int u = 0; u < 8; ++u) {
        update();
        EXPECT_EQ(marker(left), 0.0f) << "update " << u << " shows the stored median";
    }
    // Ninth update: half of 4 is reached in bin 5, so the marker is (6 - 2/4) / 256 - 1/512 =
    // 5/256. The right channel moves from 0 to the empty histogram's -1/512, which shows that it
    // was recomputed too.
    update();
    EXPECT_NEAR(marker(left), 5.0f / 256.0f, 1e-7f);
    EXPECT_NEAR(marker(right), -0.001953125f, 1e-7f) << "the right channel counted nothing";
    fillHistogram(band.histogram[0], {0, 4}, 4);
    for (int u = 0; u < 8; ++u) {
        update();
        EXPECT_NEAR(marker(left), 5.0f / 256.0f, 1e-7f) << "cached, update " << u;
    }
    update();
    EXPECT_NEAR(marker(left), 1.0f / 256.0f, 1e-7f); // (2 - 2/4) / 256 - 1/512

    // Markers off for this multiband only; the late multiband keeps its median.
    c->multiband3->display.noMedianMarkers.set(1);
    // The counts go into the second channel of the late multiband's band 0, which is meter 147.
    // Eighteen updates have passed, so the nine that follow end exactly on its next recomputation.
    fillHistogram(c->lateMultiband3->bands[0]->display.histogram[1], {0, 2}, 2);
    for (int u = 0; u < 9; ++u)
        update();
    // Off is shown as -1 and not as 0, since 0 is also what a marker holds before its first
    // median. It covers both channels of the nine bands.
    for (int b = 0; b < 9; ++b) {
        EXPECT_EQ(marker(102 + b), -1.0f);
        EXPECT_EQ(marker(111 + b), -1.0f);
    }
    // Half of 2 is reached in bin 1: (2 - 1/2) / 256 - 1/512 (its 27th update recomputes).
    EXPECT_NEAR(marker(147), 1.0f / 256.0f, 1e-7f);
}

TEST_F(BlockMetersTest, AgcMultibandBarsFollowTheRatioCurve) {
    // Mode 1 in the low multiband's band 1 record makes the multiband AGC the source of the bars;
    // otherwise they come from the compressors. The inner block below sets the mode to 0 to show
    // that the switches alone can also choose the AGC, then puts mode and switches back for the
    // curve cases.
    c->lowMultiband->settings->compressor2Bands[1]->mode = 1; // bars from the multiband AGC
    chain::AgcMultibandDisplay& d = c->agc->display;
    {
        // The multiband AGC running alone (AGC type 1, the low multiband
        // off) shows its bars whatever the low multiband's record says.
        c->lowMultiband->settings->compressor2Bands[1]->mode = 0;
        chain::ChainSwitches sw;
        sw.useAgc = true;
        c->switches().store(sw);
        d.engines[0].displayOutputGain.set(0.5f);
        update();
        EXPECT_EQ(newest(34)[3], 0.5f) << "the multiband AGC's output gain";
        c->switches().store(chain::ChainSwitches{});
        c->lowMultiband->settings->compressor2Bands[1]->mode = 1;
    }
    // Only the first engine gets an output gain, yet the loop below expects 1 - 0.8 = 0.2 on
    // meters 34 to 39: the bars share that engine's gain reduction as their fourth series.
    d.engines[0].displayOutputGain.set(0.8f);
    for (chain::AgcDisplay& e : d.engines) {
        for (int k = 0; k < 2; ++k) {
            e.displayScale[k].set(0.01f);
            e.displayLevel[k].set(0.5f);     // u = 0.5
            e.displayPeakLevel[k].set(2.0f); // w clamped to 1
        }
    }
    struct Case {
        float ratio;
        bool curveFlag;
        float shown; // f(0.5)
    };
    // With r = 1 / ratio, the plain curve is r + (1 - r) u and the flagged one is 1 / (r + (1 - r)
    // / u). For ratio 4 and u = 0.5 they give 0.625 and about 0.571. Ratios 1000 and 998 lie on
    // either side of the limit below which u is shown unchanged: 0.001 is under it, 1/998 =
    // 0.001002 just over.
    const float r998 = 1.0f / 998.0f;
    const Case cases[] = {
        {1000.0f, false, 0.5f}, // r below 0.0010015023: the raw normalised value
        {1000.0f, true, 0.5f},
        {998.0f, false, r998 + (1.0f - r998) * 0.5f},
        {4.0f, false, 0.25f + 0.75f * 0.5f},
        {4.0f, true, 1.0f / (0.25f + 0.75f / 0.5f)},
        {0.5f, false, 1.0f}, // ratios below 1 count as 1
    };
    for (const Case& k : cases) {
        d.ratio.set(k.ratio);
        d.curveFlag.set(k.curveFlag ? 1 : 0);
        // The previous case left the taken bytes at 1, so they are cleared here; otherwise the
        // check after the update would pass without the update doing anything.
        for (chain::AgcDisplay& e : d.engines)
            e.displayTaken.set(0);
        const int before = entries(40);
        update();
        for (int m = 34; m <= 39; ++m) {
            // The peak is clamped to 1, which every curve keeps at 1.
            expectEntry(newest(m), {k.shown, 1.0f, -1.0f, 1.0f - 0.8f}, "AGC bar");
            EXPECT_TRUE(rawFourth(m));
        }
        for (const chain::AgcDisplay& e : d.engines)
            EXPECT_EQ(e.displayTaken.get(), 1);
        EXPECT_EQ(entries(40), before) << "meters 40 to 45 get no entry on this path";
        EXPECT_EQ(entries(45), before);
    }
}

TEST_F(BlockMetersTest, CompressorPathBarsAndTheSelectedBand) {
    // The selected band can be negative, and its absolute value picks the band, so the values are
    // published in band 7. Left and right use different blocks and numbers, so a mix-up of source
    // or channel would show.
    c->lowMultiband->display.selectedBand.set(-7);
    c->lowMultiband->bands[7]->display.publish(1, 0.3f, 0.9f, 0.5f);
    c->lowCompressor->display.publish(0, 0.2f, 1.1f, 0.75f);
    update();
    expectEntry(newest(34), {0.2f, 1.1f, -1.0f, 0.25f}, "pre compressor, left");
    expectEntry(newest(45), {0.3f, 0.9f, -1.0f, 0.5f}, "band |-7|, right");
    // On this path meters 34 to 45 each get an entry, unlike the multiband AGC path, which leaves
    // 40 to 45 alone. The fourth series is 1 minus the published gain: 0.75 shows as 0.25.
    for (int m = 34; m <= 45; ++m) {
        EXPECT_TRUE(rawFourth(m));
        EXPECT_EQ(entries(m), 1);
    }
    EXPECT_EQ(c->lowMultiband->bands[7]->display.displayTaken[1].get(), 1);
}

// The BS.412 page's compressor bars show the limiter's inner compressor,
// the one the limiter runs (nothing else publishes into a BS.412 display).
TEST_F(BlockMetersTest, TheBs412CompressorBarsShowTheLimitersInnerCompressor) {
    // These are fatal assertions because the lines below dereference the pointers; a failure ends
    // the test here instead of crashing the whole run.
    ASSERT_NE(c->bs412, nullptr);
    ASSERT_NE(c->bs412->compressor, nullptr);
    Compressor2Display* inner = c->bs412->compressor->display();
    ASSERT_NE(inner, nullptr);
    inner->publish(0, 0.4f, 0.8f, 0.75f);
    inner->publish(1, 0.3f, 0.7f, 0.5f);
    update();
    const int left = DisplayHistories::kBs412Compressor;
    expectEntry(newest(left), {0.4f, 0.8f, -1.0f, 0.25f}, "left");
    expectEntry(newest(left + 1), {0.3f, 0.7f, -1.0f, 0.5f}, "right");
    EXPECT_TRUE(rawFourth(left) && rawFourth(left + 1));
    EXPECT_EQ(inner->displayTaken[1].get(), 1);
}

TEST_F(BlockMetersTest, AgcActivityIsClearedWithTheAgcOffAndFollowsTheBarsOtherwise) {
    feedInput(16384.0f); // the warnings' sum is positive
    c->lowMultiband->bands[1]->display.publish(0, 0.4f, 1.0f, 1.0f);
    c->lowMultiband->bands[1]->display.publish(1, 0.2f, 1.0f, 1.0f);
    // 0.9 is a leftover that has to vanish. With the switches off, the activity is set to 0 before
    // it follows 0.4 + 0.2, so it ends near 0.000003; without the clearing it would stay close to
    // 0.9.
    h->agcActivity[0] = h->agcActivity[1] = 0.9f;
    update(); // both switches off: cleared first, then following 0.6
    // The part of the average that survives one update: 0.9995 per second, raised to the update's
    // length in seconds. One update moves the average by only about five millionths of the
    // distance.
    const float keep = std::pow(0.9995f, 512.0f / 48000.0f);
    EXPECT_NEAR(h->agcActivity[0], 0.6f * (1.0f - keep), 1e-6f);
    chain::ChainSwitches sw;
    sw.useAgc = true;
    sw.useLowMultiband = true; // the bars are the low multiband's
    c->switches().store(sw);
    c->lowMultiband->bands[1]->display.singleChannelDetection.set(1);
    const float before = h->agcActivity[1];
    // With the AGC on, the old average is kept. Single-channel detection makes the target 2 x 0.4
    // = 0.8, ignoring the second channel's 0.2. Nothing was published since the last update, so
    // the earlier levels still count.
    update(); // twice level 0 with single-channel detection
    EXPECT_NEAR(h->agcActivity[1], before * keep + 0.8f * (1.0f - keep), 1e-6f);
}

TEST_F(BlockMetersTest, ACompressorThatPublishedNothingRepeatsItsLastValues) {
    chain::Compressor2Display& d = c->stereoCompressorA->display;
    d.publish(0, 0.5f, 0.9f, 0.7f);
    // The level is simply the latest one, 0.4, while the gain keeps its minimum until a reading
    // has been taken, so the entry shows 1 - 0.7 = 0.3.
    d.publish(0, 0.4f, 0.9f, 0.8f); // the minimum is kept: 0.7
    update();
    expectEntry(newest(98), {0.4f, 0.9f, -1.0f, 0.3f}, "first reading");
    EXPECT_EQ(d.displayTaken[0].get(), 1);
    update();
    expectEntry(newest(98), {0.4f, 0.9f, -1.0f, 0.3f}, "nothing published since");
    EXPECT_EQ(entries(98), 2);
    // The compressor restarts its own minimum: publish() finds the taken byte set and begins again
    // from 1.0, giving 1 - 0.95 = 0.05. The update only sets the byte, so an update with no
    // publication before it repeats the old values instead of showing no reduction.
    d.publish(0, 0.3f, 0.9f, 0.95f); // taken found set: the minimum restarts from 1.0
    update();
    expectEntry(newest(98), {0.3f, 0.9f, -1.0f, 0.05f}, "after a new publication");

    // First generation: the update itself restarts the minimum gain.
    chain::CompressorDisplay& first = c->agcCompressor->display;
    first.displayLevel[1].set(0.25f);
    first.displayMinGain[1].set(0.5f);
    // This display has no part in the taken-byte exchange: the update writes 1.0 back into the
    // minimum gain, so the next entry shows a reduction of 0 while the level stays.
    update();
    expectEntry(newest(49), {0.25f, 1.0f, 0.5f, -1.0f}, "first generation");
    EXPECT_EQ(first.displayMinGain[1].get(), 1.0f);
    update();
    expectEntry(newest(49), {0.25f, 1.0f, 0.0f, -1.0f}, "first generation, repeated");
}

TEST_F(BlockMetersTest, BassHarmonicsMeterFollowsTheLocationOfTheSharedRecord) {
    struct Case {
        std::int32_t location;
        int slot; // -1: no entry
    };
    // Neighbouring locations share a slot (1 and 2, 3 and 4), location 5 goes to slot 4, and no
    // location leads to slot 3. Values outside 0 to 5 give no entry.
    const Case cases[] = {{-1, -1}, {0, 0}, {1, 1},  {2, 1},   {3, 2},
                          {4, 2},   {5, 4}, {6, -1}, {100, -1}};
    for (const Case& k : cases) {
        settings->bassHarmonics.placeInChain = k.location;
        for (int i = 0; i < 6; ++i) {
            // Each slot gets its own value, 0.1 to 0.6, so the entry reveals which slot was read:
            // location 5 must show 0.5. The slots are refilled for each case because reading sets
            // the values back to 0.
            c->bassHarmonics[i]->display.valueA[0].set(0.1f * (i + 1));
            c->bassHarmonics[i]->display.valueB[1].set(0.2f);
        }
        const int before = entries(60);
        update();
        if (k.slot < 0) {
            EXPECT_EQ(entries(60), before) << "location " << k.location;
            EXPECT_EQ(entries(61), before) << "location " << k.location;
            continue;
        }
        EXPECT_EQ(entries(60), before + 1);
        expectEntry(newest(60), {0.1f * (k.slot + 1), 0.0f, -1.0f, -1.0f}, "left");
        expectEntry(newest(61), {0.0f, 0.2f, -1.0f, -1.0f}, "right");
        EXPECT_EQ(c->bassHarmonics[k.slot]->display.valueA[0].get(), 0.0f);
        EXPECT_EQ(c->bassHarmonics[k.slot]->display.valueB[1].get(), 0.0f);
    }
    // An empty slot: no entry either.
    settings->bassHarmonics.placeInChain = 5;
    // Location 5 leads to slot 4, so removing that block leaves the update with a valid location
    // and a null pointer.
    c->bassHarmonics[4].reset();
    const int before = entries(60);
    update();
    EXPECT_EQ(entries(60), before);
}

TEST_F(BlockMetersTest, SimpleBandModeReplacesTheCompressorBandsAndDropsThePeakMeters) {
    // A nonzero direct gain makes meters 102 to 119 read the simple bands instead of the
    // compressors. The same flag decides whether the peak meters 120 to 137 get entries.
    c->multiband3->directGain = 1;
    chain::Multiband3Display& d = c->multiband3->display;
    chain::SimpleBandDisplay& band = d.simpleBands[3];
    band.displayA[0].set(0.5f);
    band.displayB[0].set(0.4f);
    band.displayScaledA[0].set(0.25f);
    band.displayMinGain[0].set(0.6f);
    // With this flag the scaled value is shown for A, and B is scaled by the same ratio: 0.4 x
    // 0.25 / 0.5 = 0.2. The third series is 1 - 0.6 = 0.4.
    band.bandScaled.set(1);
    fillHistogram(band.histogram[0], {0, 0, 3}, 3);
    band.histogram[0].countdown.set(8); // recomputed in this update
    // Set beforehand so that the check after the update proves the flag is cleared; simple bands
    // do not use the fourth series.
    h->meters[105].rawFourth = 1;
    update();
    expectEntry(newest(105), {0.25f, 0.2f, 0.4f, -1.0f}, "scaled simple band");
    EXPECT_FALSE(rawFourth(105));
    EXPECT_EQ(band.displayMinGain[0].get(), 1.0f);
    // The simple bands' histogram follows the 128-bin rule without interpolation: half of 3 is 1,
    // reached in bin 2, so the marker is its upper edge, 3/128.
    EXPECT_NEAR(marker(105), 3.0f * 0.0078125f, 1e-7f);
    for (int m = 120; m <= 137; ++m)
        EXPECT_EQ(entries(m), 0) << "peak meter " << m;

    // Back in compressor mode: peak meters, band output factor, taken bytes.
    c->multiband3->directGain = 0;
    chain::Compressor2Display& comp = c->multiband3->bands[3]->display;
    comp.publish(0, 0.5f, 0.8f, 0.9f);
    comp.publishPeak(0, 0.7f);
    // The output factor applies to the second series only: 0.8 x 0.5 = 0.4, while the level stays
    // 0.5 and the band peak stays 0.7.
    d.bandOutputFactor[3][0].set(0.5f);
    update();
    expectEntry(newest(105), {0.5f, 0.4f, -1.0f, 0.1f}, "compressor band");
    EXPECT_TRUE(rawFourth(105));
    EXPECT_EQ(d.bandTaken[3][0].get(), 1);
    expectEntry(newest(123), {0.7f, -1.0f, -1.0f, -1.0f}, "band peak");
    EXPECT_EQ(comp.displayPeakTaken[0].get(), 1);
    for (int m = 120; m <= 137; ++m)
        EXPECT_EQ(entries(m), 1);
}

TEST_F(BlockMetersTest, StereoBoostRatiosNeedMoreThanTenThousandSamples) {
    struct Case {
        std::int32_t engineCount, multibandCount;
        bool follows;
    };
    // The limit applies to both counts together and must be exceeded: 5000 + 5000 is not enough,
    // 5001 in place of one of them is, and one block alone can also supply the samples.
    const Case cases[] = {{0, 0, false}, {5000, 5000, false}, {5000, 5001, true}, {10001, 0, true}};
    for (const Case& k : cases) {
        // 7.0 can't come out of the sums below, so finding it again proves that the old ratios
        // were held.
        h->stereoBoostIn = h->stereoBoostOut = 7.0f;
        Multiband2Display& e = c->stereoBoost->splitter->display;
        chain::Multiband2Display& m = c->multiband2->display;
        e.sumCount.set(k.engineCount);
        m.sumCount.set(k.multibandCount);
        e.stereoSumA.set(1.0f), e.stereoSumB.set(2.0f), e.stereoSumC.set(3.0f);
        m.stereoSumA.set(1.0f), m.stereoSumB.set(2.0f), m.stereoSumC.set(5.0f);
        for (int i = 0; i < 2; ++i)
            e.sumsTaken[i].set(0), m.sumsTaken[i].set(0);
        update();
        // The sums of both blocks are added before dividing: (2 + 2) / (1 + 1) = 2 for the input
        // and (5 + 3) / (1 + 1) = 4 for the output. The small constant keeps the division defined
        // when the sums are 0.
        const float in = k.follows ? (2.0f + 1e-6f + 2.0f) / (1.0f + 1e-6f + 1.0f) : 7.0f;
        const float out = k.follows ? (5.0f + 1e-6f + 3.0f) / (1.0f + 1e-6f + 1.0f) : 7.0f;
        expectEntry(newest(54), {in, out, -1.0f, -1.0f}, "stereo boost");
        EXPECT_NEAR(newest(215)[0], in, 1e-6f);
        EXPECT_NEAR(newest(216)[0], out, 1e-6f);
        // While there are too few samples the sums are left unmarked, so the blocks are not told
        // that they have been read.
        EXPECT_EQ(e.sumsTaken[1].get(), k.follows ? 1 : 0);
        EXPECT_EQ(m.sumsTaken[0].get(), k.follows ? 1 : 0);
    }
}

TEST_F(BlockMetersTest, TakenBytesAndResetsAfterReading) {
    // The sources hand their values over in three ways, and the checks after the update cover
    // each: a taken byte that the update sets, a value that the update itself puts back, and a
    // restart flag that asks the audio side to begin again. Changing one side of such an exchange
    // without the other would freeze or lose readings.
    c->multiband2->display.bandLevel[4][1].set(0.2f);
    c->multiband2->display.bandGain[4][1].set(0.5f);
    c->multiband2->display.bandScale[4][1].set(0.8f);
    c->peMultiband->display.bandMaximum[2].set(0.6f);
    c->peMultiband->display.bandGain[2][1].set(0.5f);
    c->peMultiband->bands[2]->display.displayLevel[1].set(0.1f);
    c->bassClipper->display.gain[1].set(0.7f);
    c->overdrive.level.set(16384.0f);
    c->overdrive.gain.set(0.5f);
    c->agcDeesser->display.bandLevel[1].set(0.3f);
    c->agcDeesser->display.bandGain[0].set(0.4f);
    c->declipWrapper->display.valueA[0].set(1.0f);
    c->declipWrapper->display.valueB[0].set(2.0f);
    c->clippingLoudness.bassClipA[1].set(0.3f);
    c->micMeters.peakB[0] = 0.5f;
    c->bassEqualizerPeak[0] = 2.0f;
    c->bassHarmonics[6]->display.valueA[0].set(0.4f);
    update();

    expectEntry(newest(9), {0.4f, 0.4f, 0.0f, -1.0f}, "MB2 band 4 right");
    EXPECT_EQ(c->multiband2->display.bandTaken[4][1].get(), 1);
    expectEntry(newest(165 + 2), {0.25f, 0.1f, 0.75f, 0.6f}, "PE split bar, right");
    EXPECT_EQ(c->peMultiband->display.bandMaximum[2].get(), 0.0f);
    expectEntry(newest(65), {0.7f, -1.0f, -1.0f, -1.0f}, "bass clipper");
    EXPECT_EQ(c->bassClipper->display.gain[1].get(), 1.0f);
    expectEntry(newest(93), {16384.0f * 3.051851e-05f, -1.0f, 0.5f, -1.0f}, "overdrive");
    // Maxima go back to 0 and minimum gains to 1, the values at which the next reading starts.
    EXPECT_EQ(c->overdrive.level.get(), 0.0f);
    EXPECT_EQ(c->overdrive.gain.get(), 1.0f);
    expectEntry(newest(59), {0.3f, -1.0f, 0.6f, -1.0f}, "de-esser");
    for (const chain::DisplayByte& t : c->agcDeesser->display.deesserTaken)
        EXPECT_EQ(t.get(), 1);
    expectEntry(newest(74), {0.5f, -1.0f, -1.0f, -1.0f}, "declipper");
    EXPECT_EQ(c->declipWrapper->display.taken.get(), 1);
    expectEntry(newest(58), {0.3f, 0.0f, -1.0f, -1.0f}, "bass clip values");
    EXPECT_EQ(c->clippingLoudness.taken[1].get(), 1);
    expectEntry(newest(307), {0.5f, -1.0f, -1.0f, -1.0f}, "microphone meter B left");
    // The peak itself is not written by the update; it only raises the flag, which is why the test
    // clears the peak by hand further down.
    EXPECT_TRUE(c->micMeters.resetB[0].load());
    expectEntry(newest(72), {0.5f, -1.0f, -1.0f, -1.0f}, "enhancer compressor effect");
    EXPECT_TRUE(c->bassEqualizerPeakRestart[0].load());
    expectEntry(newest(62), {0.4f, 0.0f, -1.0f, -1.0f}, "bass boost companion");
    EXPECT_EQ(c->bassHarmonics[6]->display.valueA[0].get(), 0.0f);

    // The microphone meter holds its peak and decays; the smart de-esser
    // takes over in display modes 0 and 1 with its own gain.
    c->micMeters.peakB[0] = 0.0f;
    h->displayMode[0] = h->displayMode[1] = 1;
    c->smartDeesser->display.gain.set(0.25f);
    c->smartDeesser->display.engine.bandLevel[0].set(50.0f);
    update();
    // The held peak falls by five halvings per second: 0.5 x 2^(-5 x 512 / 48,000) is about 0.482
    // after one update.
    EXPECT_NEAR(newest(307)[0], 0.5f * std::pow(2.0f, -5.0f * 512.0f / 48000.0f), 1e-6f);
    expectEntry(newest(59), {0.5f, -1.0f, 0.75f, -1.0f}, "smart de-esser");
    EXPECT_EQ(c->smartDeesser->display.gain.get(), 1.0f);
    EXPECT_EQ(c->smartDeesser->display.engine.deesserTaken[2].get(), 1);
}

TEST_F(BlockMetersTest, ConversionsOfTheSingleSourceMeters) {
    chain::Multiband3Display& section = c->agcSectionMultiband->display;
    section.bandWeight.set(0.5f);
    // q is the smaller of the two weights divided by the larger: 0.4 / 0.5 here, and 0.5 / 1.0 for
    // the natural dynamics block below.
    section.weightFactor.set(0.4f); // q = 0.8
    section.bandGain[1][0].set(0.5f);
    c->agcSectionMultiband->bands[1]->display.displayLevel[0].set(0.75f);
    chain::Multiband3Display& nd = c->ndMultiband->display;
    nd.bandWeight.set(0.5f);
    nd.weightFactor.set(1.0f); // q = 0.5
    nd.simpleBands[8].displayA[1].set(0.4f);
    nd.simpleBands[8].displayB[1].set(0.2f);
    nd.simpleBands[8].displayC[1].set(0.6f);
    c->agc->display.bandDisplay[2].set(0.75f);
    for (int i = 0; i < 6; ++i)
        c->voiceDetection->display.values[i].set(0.1f * (i + 1));
    c->bs412->display.bandPower[3].set(0.5f);
    c->bs412->display.bandMultiplier[3].set(0.5f);
    c->bs412->display.outputPower[1].set(2.0f);
    c->fmHiss->display.valueA.set(0.5f);
    // The meter shows B / A = 0.25 / 0.5. The end of this test sets A to 0, where there is no
    // quotient and 1 is shown.
    c->fmHiss->display.valueB.set(0.25f);
    c->singleband->display.level.set(0.5f);
    // The level is divided by this maximum plus 0.00001, so a maximum of 0 would not divide by 0;
    // that is why the table expects 0.5 / 0.50001 and not 1.
    settings->singleband.maximumVolume = 0.5f;
    c->stereo2->display.phaseOut.set(0.3f);
    c->stereo2->display.widthIn.set(0.6f);
    c->stereoDelay->display.gain.set(0.75f);
    c->deLossifier->display.detector[0].set(0.2f);
    // The meter shows the mean of the two detectors: (0.2 + 0.4) / 2 = 0.3.
    c->deLossifier->display.detector[1].set(0.4f);
    c->activeBassEnhancer.load()->part2.display.level[1].set(0.125f);
    update();

    struct Case {
        int meter;
        Entry want;
        const char* what;
    };
    const Case cases[] = {
        // v = (0.75 - 0.25) * 0.8 + 0.25 = 0.65; (1 - 0.25) * 0.8 = 0.6.
        {174 + 1, {0.65f, 0.25f, 0.6f, -1.0f}, "AGC-section split bar"},
        {201 + 8, {0.1f, 0.2f, 0.7f, -1.0f}, "natural dynamics bar"},
        {213, {-0.25f, -0.0f, -1.0f, -1.0f}, "multiband AGC upper left"},
        {310, {0.1f, -1.0f, -1.0f, -1.0f}, "voice: first value"},
        {311, {0.1f, -1.0f, -1.0f, -1.0f}, "voice: first value again"},
        {316, {0.6f, -1.0f, -1.0f, -1.0f}, "voice: sixth value"},
        {244, {0.25f, -1.0f, -1.0f, -1.0f}, "BS.412 band power"},
        {254, {0.125f, -1.0f, -1.0f, -1.0f}, "BS.412 multiplied band power"},
        {262, {0.0f, 1.0f, -1.0f, -1.0f}, "BS.412 output powers"},
        {84, {0.5f, -1.0f, -1.0f, -1.0f}, "FM hiss"},
        {76, {0.5f / 0.50001f, -1.0f, -1.0f, -1.0f}, "single band"},
        {77, {0.5f / 0.50001f, -1.0f, -1.0f, -1.0f}, "single band, same value"},
        {55, {0.3f, 0.0f, -1.0f, -1.0f}, "stereo phase"},
        {56, {0.0f, 0.6f, -1.0f, -1.0f}, "stereo width"},
        {219, {0.6f, -1.0f, -1.0f, -1.0f}, "stereo width in"},
        {236, {1.0f, -1.0f, 0.25f, -1.0f}, "stereo delay output"}, // starts at 1
        {240, {0.3f, -1.0f, -1.0f, -1.0f}, "delossifier"},
        {69, {0.5f, -1.0f, -1.0f, -1.0f}, "bass enhancer second part, right"},
    };
    for (const Case& k : cases)
        expectEntry(newest(k.meter), k.want, k.what);
    EXPECT_EQ(c->activeBassEnhancer.load()->part2.display.taken[1].get(), 1);

    // Display mode 4: the final AGC engine takes over meters 76 and 77.
    h->displayMode[4] = 1;
    chain::AgcDisplay& finalAgc = c->singlebandAgc->agc->display;
    finalAgc.displayPeakLevel[1].set(0.004f);
    finalAgc.displayGain[1].set(0.5f);
    update();
    expectEntry(newest(77), {0.4f, -1.0f, 0.5f, -1.0f}, "final AGC");
    EXPECT_EQ(finalAgc.displayTaken.get(), 1);
    // FM hiss: the held level decays by 0.95 and a level of 0 shows 1.
    c->fmHiss->display.valueA.set(0.0f);
    update();
    // The first two updates held 0.5, and this one lets it fall to 0.475. The held value and the
    // meter part ways here, since the meter jumps to 1.
    EXPECT_NEAR(h->fmHissHeld, 0.95f * 0.5f, 1e-6f);
    EXPECT_EQ(newest(84)[0], 1.0f);
}

TEST_F(BlockMetersTest, NoiseGateBandsAndTheirActivity) {
    // The activity averages move only while the input has signal, so without this the checks on
    // them would find no change.
    feedInput(16384.0f);
    chain::Multiband2Display& gate = c->noiseGate->display;
    gate.bandReduction[6][0].set(0.25f);
    gate.bandReduction[6][1].set(0.5f);
    h->gateActivityLeft[6] = h->gateActivityRight[6] = 0.9f;
    // The meters show 1 minus the reduction (0.75 and 0.5), while the activity follows the sum of
    // the reductions, 0.25 + 0.5. Both sides get the same 0.75.
    update(); // the gate is off: cleared first, then both follow left + right
    expectEntry(newest(32), {0.75f, -1.0f, -1.0f, -1.0f}, "band 6 left");
    expectEntry(newest(33), {0.5f, -1.0f, -1.0f, -1.0f}, "band 6 right");
    const float keep = std::pow(0.9995f, 512.0f / 48000.0f);
    EXPECT_NEAR(h->gateActivityLeft[6], 0.75f * (1.0f - keep), 1e-6f);
    EXPECT_NEAR(h->gateActivityRight[6], 0.75f * (1.0f - keep), 1e-6f);
    chain::ChainSwitches sw;
    sw.useNoiseGate = true;
    c->switches().store(sw);
    // The same leftover as before, but now with the gate on, so it must be kept and only averaged
    // with the new value.
    h->gateActivityLeft[6] = 0.9f;
    update();
    EXPECT_NEAR(h->gateActivityLeft[6], 0.9f * keep + 0.75f * (1.0f - keep), 1e-6f);
    c->micNoiseGate->display.bandReduction[0][1].set(1.0f);
    update();
    expectEntry(newest(264), {0.0f, -1.0f, -1.0f, -1.0f}, "microphone gate band 0 right");
    // A gate switched off in silence, where the averages stand still, takes
    // its warning with it.
    h->warnNoiseGate = 1;
    // In silence the averages do not move and the warning is not judged again, so it stays.
    // Turning the gate off must clear it by a separate step, or it would remain until signal
    // returned.
    feedInput(0.0f);
    update();
    EXPECT_EQ(h->warnNoiseGate, 1) << "the gate is on";
    c->switches().store(chain::ChainSwitches{});
    update();
    EXPECT_EQ(h->warnNoiseGate, 0);
}

TEST_F(BlockMetersTest, EveryBlockMeterGetsOneEntryPerUpdateAndNothingIsAllocated) {
    // The bass harmonics meters get an entry only for a location that leads to a slot, so a valid
    // one is set before 60 and 61 are expected below.
    settings->bassHarmonics.placeInChain = 0;
    for (int b = 0; b < 9; ++b)
        c->multiband3->bands[b]->display.histogram[0].countdown.set(8); // medians recomputed
    std::vector<int> meters;
    auto range = [&](int first, int last) {
        for (int m = first; m <= last; ++m)
            meters.push_back(m);
    };
    range(0, 77);
    range(84, 84);
    range(93, 209);
    range(211, 220);
    range(235, 236);
    range(240, 248);
    range(251, 258);
    range(261, 298);
    range(305, 308);
    range(310, 316);
    // The list of meters is built beforehand because its growth allocates and must not be counted.
    // Only this one update runs, so an entry count of 1 rules out both missing and doubled
    // entries.
    const std::size_t allocations = testsupport::allocationsIn([&] { update(); });
    EXPECT_EQ(allocations, 0u);
    for (int m : meters) {
        EXPECT_EQ(entries(m), 1) << "meter " << m;
        EXPECT_FLOAT_EQ(h->meters[m].timeStep.load(), 512.0f / 48000.0f) << "meter " << m;
    }
}

TEST_F(BlockMetersTest, AMissingBlockGivesItsMetersNoEntry) {
    // The blocks are removed before the first update, so an entry count of 0 means that nothing
    // was ever written for them.
    c->bs412.reset();
    c->stereo2.reset();
    c->multiband3.reset();
    update();
    for (int m : {100, 101, 241, 248, 251, 261, 262, 55, 56, 217, 220, 102, 119, 120, 137})
        EXPECT_EQ(entries(m), 0) << "meter " << m;
    // These meters belong to blocks that are still there. They show that a null block skips its
    // own meters only and does not end the update early.
    for (int m : {98, 54, 138, 156, 174, 192, 305, 310, 316})
        EXPECT_EQ(entries(m), 1) << "meter " << m;
    EXPECT_FLOAT_EQ(h->meters[98].timeStep.load(), 512.0f / 48000.0f);
}

} // namespace
