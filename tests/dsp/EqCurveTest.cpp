// Equaliser curve: flat curves, band shapes, skipping, caching, slope limit.
#include "dsp/EqCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Band settings are drawn onto a curve on a log frequency axis, and computeBinGains reads that
// curve out as one dB gain for each bin of a transform. The fixture owns both the curve and the
// settings it points at, so a test edits the settings in place and the next call picks the edit
// up. Each caller passes a slot that remembers what it last computed. A call returns 1 when it
// wrote the bins and 0 when it left the output alone, and the caching and threading tests rest on
// that result.
struct EqCurveTest : ::testing::Test {
    void SetUp() override {
        curve.reset(new EqCurve);
        settings.curveEnabled = 1;
        curve->bandSettings = &settings;
    }
    // The output starts at -999, so a call that writes nothing shows in the values as well as in
    // the result. A size of 4096 gives 2049 bins. Repeating a slot with nothing changed therefore
    // returns only -999.
    std::vector<float> bins(int n, float rate, int slot = 0, int* wrote = nullptr) {
        std::vector<float> out(n / 2 + 1, -999.0f);
        const int r = curve->computeBinGains(n, out.data(), false, slot, false, rate);
        if (wrote) *wrote = r;
        return out;
    }
    // Curve position of a frequency (what the build uses).
    static float position(float f) { return float(256.0 + 32.89125 * std::log(f / 24000.0)); }
    std::unique_ptr<EqCurve> curve;
    EqBandSettings settings;
};

TEST_F(EqCurveTest, GainsWithinThresholdGiveAFlatCurve) {
    for (int b = 0; b < 13; ++b) settings.bandGains[b] = (b % 2 ? 0.015f : -0.015f);
    for (float v : bins(4096, 48000.0f)) ASSERT_EQ(v, 0.0f);
    settings.bandGains[3] = 0.016f;
    settings.bandFrequencies[3] = 1000.0f;
    // Slot 0 was filled by the flat call, so this also needs the edit to be noticed: bins left at
    // -999 would fail the maximum check.
    const auto b = bins(4096, 48000.0f);
    EXPECT_GT(*std::max_element(b.begin(), b.end()), 0.0f);
}

TEST_F(EqCurveTest, BellPeaksAtItsPositionAndFallsOffSymmetrically) {
    settings.bandGains[0] = 6.0f;
    settings.bandFrequencies[0] = 1000.0f;
    settings.bandWidths[0] = 1.0f;
    bins(4096, 48000.0f);
    // 1000 Hz lies at about 151.47, between points 151 and 152, hence the small tolerance on the
    // peak. An octave spans about 22.8 points, so the 20-point offsets below are a little under an
    // octave.
    const float p = position(1000.0f);
    const int nearest = int(std::lround(p));
    EXPECT_NEAR(curve->curve[nearest], 6.0f, 0.05f);
    EXPECT_LT(curve->curve[nearest], 6.0f + 1e-6f);
    // Symmetric on the log axis: equal distance either side gives equal gain.
    EXPECT_NEAR(curve->curveAt(p - 20.0f), curve->curveAt(p + 20.0f), 0.05f);
    EXPECT_LT(curve->curveAt(p + 20.0f), 5.0f);
    EXPECT_NEAR(curve->curve[0], 0.0f, 0.3f);
    EXPECT_NEAR(curve->curve[255], 0.0f, 0.3f);
    // The bins near 1 kHz read the peak.
    const auto b = bins(4096, 48000.0f, 1);
    // Slot 1 is used because slot 0 is already up to date and would write nothing. The bin is
    // 85.33 rounded to 85, or 996 Hz.
    const int bin = int(std::lround(1000.0 * 4096 / 48000.0));
    EXPECT_NEAR(b[bin], 6.0f, 0.2f);
    EXPECT_NEAR(b[2], 0.0f, 0.5f);
}

TEST_F(EqCurveTest, ShelvesHoldTheirGainOnTheFlatSide) {
    settings.bandGains[10] = -4.0f; // low shelf
    settings.bandFrequencies[10] = 200.0f;
    settings.bandGains[11] = 3.0f; // high shelf
    settings.bandFrequencies[11] = 8000.0f;
    // Called only to draw the curve; the bins are not needed. Point 0 lies near 10 Hz and point
    // 255 near 23.3 kHz, well out on the flat side of each shelf.
    bins(4096, 48000.0f);
    EXPECT_NEAR(curve->curve[0], -4.0f, 0.05f);
    EXPECT_NEAR(curve->curve[255], 3.0f, 0.05f);
    EXPECT_NEAR(curve->curveAt(position(1500.0f)), 0.0f, 0.6f);
}

TEST_F(EqCurveTest, AlternativeShapesIgnoreBand13) {
    settings.altShapes = 1;
    settings.bandGains[12] = 6.0f;
    for (float v : bins(2048, 48000.0f)) ASSERT_EQ(v, 0.0f);
    // A band other than index 12 still draws, so the zeros above do not come from the alternative
    // shapes being inert.
    settings.bandGains[4] = -6.0f;
    settings.bandFrequencies[4] = 2000.0f;
    bins(2048, 48000.0f);
    EXPECT_NEAR(curve->curveAt(position(2000.0f)), -6.0f, 0.1f);
}

TEST_F(EqCurveTest, SlotsCacheUntilSomethingChanges) {
    settings.bandGains[0] = 3.0f;
    settings.bandFrequencies[0] = 500.0f;
    int wrote = -1;
    bins(4096, 48000.0f, 7, &wrote);
    EXPECT_EQ(wrote, 1);
    bins(4096, 48000.0f, 7, &wrote);
    EXPECT_EQ(wrote, 0);
    bins(2048, 48000.0f, 8, &wrote); // another user, another size
    EXPECT_EQ(wrote, 1);
    bins(4096, 44100.0f, 7, &wrote); // rate change
    EXPECT_EQ(wrote, 1);
    settings.bandGains[0] = 4.0f; // rebuild invalidates both
    // Read after the edit but before the call, because the redraw happens inside computeBinGains
    // and should raise the version by exactly one.
    const int before = curve->curveVersion;
    bins(4096, 44100.0f, 7, &wrote);
    EXPECT_EQ(wrote, 1);
    EXPECT_EQ(curve->curveVersion, before + 1);
    bins(2048, 48000.0f, 8, &wrote);
    EXPECT_EQ(wrote, 1);
    // This version invalidates a slot even though no band setting has changed.
    ++curve->externalVersion;
    bins(2048, 48000.0f, 8, &wrote);
    EXPECT_EQ(wrote, 1);
    std::vector<float> out(2049);
    EXPECT_EQ(curve->computeBinGains(4096, out.data(), false, 7, true, 44100.0f), 1); // forced

    // A byte copy at another address recomputes.
    auto copy = std::make_unique<EqCurve>(*curve);
    // Slot 7 was filled just above with the same size and rate, so only the new address gives a
    // reason to compute again.
    EXPECT_EQ(copy->computeBinGains(4096, out.data(), false, 7, false, 44100.0f), 1);
}

// Chain threads share one curve with a slot each: a call that meets another
// thread inside writes nothing and its slot recomputes at the next call, so
// every thread ends with the bins one thread alone computes.
TEST_F(EqCurveTest, ThreadsSharingTheCurveEachGetItsBins) {
    settings.bandGains[0] = 5.0f;
    settings.bandFrequencies[0] = 800.0f;
    const auto alone = bins(2048, 48000.0f, 40);

    // Setting the flag by hand makes the collision certain instead of leaving it to thread timing.
    curve->busy = 1; // another thread inside
    int wrote = -1;
    bins(2048, 48000.0f, 41, &wrote);
    EXPECT_EQ(wrote, 0);
    curve->busy = 0;
    EXPECT_EQ(bins(2048, 48000.0f, 41, &wrote), alone);
    EXPECT_EQ(wrote, 1);

    // Bumped before the threads start, so all of them meet the new version and none writes it
    // while another reads.
    ++curve->externalVersion;
    constexpr int kThreads = 4;
    std::vector<std::vector<float>> got(kThreads, std::vector<float>(1025, -999.0f));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // A call that finds the curve busy returns 0 and is tried again. The bound turns a
            // flag that never clears into a mismatch against -999 instead of a hang.
            for (int i = 0; i < 100000; ++i) {
                if (curve->computeBinGains(2048, got[t].data(), false, 50 + t, false, 48000.0f))
                    break;
                std::this_thread::yield();
            }
        });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(got[t], alone) << "thread " << t;
}

TEST_F(EqCurveTest, DisabledCurveKeepsItsShapeAndBinsAreRecomputed) {
    settings.bandGains[0] = 6.0f;
    settings.bandFrequencies[0] = 1000.0f;
    const auto on = bins(4096, 48000.0f, 3);
    settings.curveEnabled = 0;
    settings.bandGains[0] = -10.0f; // not drawn while frozen
    int wrote = -1;
    const auto off = bins(4096, 48000.0f, 3, &wrote);
    EXPECT_EQ(wrote, 1);
    // Equality also shows that the second call filled the bins, since -999 would differ.
    EXPECT_EQ(on, off);
    bins(4096, 48000.0f, 3, &wrote);
    EXPECT_EQ(wrote, 0);
}

TEST_F(EqCurveTest, SmallTransformsLimitTheSlopeUnlessFloored) {
    settings.bandGains[11] = 15.0f; // steep high shelf
    settings.bandFrequencies[11] = 3000.0f;
    settings.bandGains[0] = -15.0f;
    settings.bandFrequencies[0] = 300.0f;
    settings.bandWidths[0] = 8.0f;
    // With 512 points the bins are 93.75 Hz apart, so the lowest ones are many curve points from
    // each other and steep shapes make large steps.
    const auto b = bins(512, 48000.0f);
    float largest = 0.0f;
    for (size_t j = 1; j < b.size(); ++j) largest = std::max(largest, std::fabs(b[j] - b[j - 1]));
    EXPECT_LE(largest, 3.75f + 1e-4f);
    // The last bin, at half the rate, repeats the one below it.
    EXPECT_EQ(b[256], b[255]);

    curve->gainFloor = -2.0f;
    std::vector<float> floored(257);
    // The third argument turns the floor on; the bell asks for -15 dB, far below the -2 dB limit.
    curve->computeBinGains(512, floored.data(), true, 1, false, 48000.0f);
    for (float v : floored) ASSERT_GE(v, -2.0f);
}

} // namespace
