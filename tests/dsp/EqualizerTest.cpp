// Equaliser block: pass-through with a flat curve, a bell's effect, caching.
#include "DspTestSupport.h"
#include "dsp/Equalizer.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <memory>
#include <thread>

namespace {

using dsptest::AlignedFloats;

// Two planes of 4096 samples go through an Equalizer, which filters them in place, and the level
// before and after gives the gain in dB. Because the input is overwritten, a test measures it
// first and refills the planes before the next measurement. The block reads its settings through a
// pointer to the fixture's record, so an edit made between two process calls reaches the next one.
// The FFT setups are shared by the suite, while the work buffers are allocated and released around
// each test.
class EqualizerTest : public dsptest::FftSuite {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running without its buffers.
        ASSERT_TRUE(buffers.allocate());
        settings.reset(new EqualizerSettings);
        settings->bands.curveEnabled = 1;
        eq.reset(new Equalizer(settings.get(), 3, false));
        frame.order = 12;
        frame.length = 4096;
        frame.sampleRate = 48000.0f;
    }
    void TearDown() override { buffers.release(); }
    // The channel number is added as a phase in radians, so the two planes hold different samples
    // at the same level.
    void fillSine(double freq, float amp) {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4096; ++i)
                planes[c * Audio::kPlaneFloats + i] =
                    amp * float(std::sin(2 * M_PI * freq * i / 48000.0 + c));
    }
    double rms(int c) const {
        double s = 0;
        for (int i = 0; i < 4096; ++i) s += double(planes[c * Audio::kPlaneFloats + i]) * planes[c * Audio::kPlaneFloats + i];
        return std::sqrt(s / 4096);
    }
    FftBuffers buffers;
    std::unique_ptr<EqualizerSettings> settings;
    std::unique_ptr<Equalizer> eq;
    OverlapFrame frame;
    AlignedFloats planes{2 * Audio::kPlaneFloats};
    std::uint8_t toggle = 0;
};

TEST_F(EqualizerTest, FlatCurvePassesThroughAndCachesTheGains) {
    dsptest::fillNoise(planes.p, 2 * Audio::kPlaneFloats, 5);
    std::vector<float> before(planes.p, planes.p + 2 * Audio::kPlaneFloats);
    eq->process(buffers, frame, planes.p, 2, &toggle);
    EXPECT_EQ(toggle, 1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR(planes[c * Audio::kPlaneFloats + i], before[c * Audio::kPlaneFloats + i], 1e-5);
    EXPECT_FLOAT_EQ(eq->maxGain.load(), 1.0f);
    EXPECT_EQ(eq->designCount, 1);
    eq->process(buffers, frame, planes.p, 2, &toggle);
    EXPECT_EQ(toggle, 0);
    EXPECT_EQ(eq->designCount, 1);
    // A one-shot request: the block clears it once it has rebuilt, and the design count goes from
    // 1 to 2.
    eq->forceRebuild = 1;
    eq->process(buffers, frame, planes.p, 2, &toggle);
    EXPECT_EQ(eq->forceRebuild, 0);
    EXPECT_EQ(eq->designCount, 2);
    EXPECT_EQ(Equalizer::slotFor(3, false), 134);
    EXPECT_EQ(Equalizer::slotFor(3, true), 113);
}

TEST_F(EqualizerTest, BellBoostsItsBandAndLeavesOthers) {
    EqBandSettings& bands = settings->bands;
    bands.bandGains[0] = 6.0f;
    bands.bandFrequencies[0] = 1000.0f;
    bands.bandWidths[0] = 2.0f;
    // Sines on bins 85 (996 Hz, the bell) and 9 (105 Hz, far below it).
    for (auto [bin, gainDb] : {std::pair{85, 6.0}, {9, 0.0}}) {
        const double f = bin * 48000.0 / 4096;
        fillSine(f, 1000.0f);
        // One reference serves both channels: a sine centred on a bin completes whole periods in
        // 4096 samples, so its level does not depend on its phase.
        const double in = rms(0);
        eq->forceRebuild = 1;
        eq->process(buffers, frame, planes.p, 2, &toggle);
        EXPECT_NEAR(20 * std::log10(rms(0) / in), gainDb, 0.3) << f;
        EXPECT_NEAR(20 * std::log10(rms(1) / in), gainDb, 0.3) << f;
    }
    // The maximum belongs to the curve and not to the signal: the last sine got 0 dB, yet this
    // still reads 6 dB, a linear gain of about 2.
    EXPECT_NEAR(20 * std::log10(eq->maxGain.load()), 6.0, 0.2);
}

// After a location change the blocks at the old and the new place may run
// at once on one record, and an edit is published between blocks: each block
// keeps its own curve and cache, so both follow every edit and neither
// writes the shared record.
TEST_F(EqualizerTest, BlocksAtTwoPlacesShareOneRecordWhileItIsEdited) {
    EqBandSettings& bands = settings->bands;
    bands.bandFrequencies[0] = 1000.0f;
    bands.bandWidths[0] = 2.0f;
    // Everything a block writes is kept per lane; the settings record and the frame are what the
    // lanes share.
    struct Lane {
        FftBuffers buffers;
        std::unique_ptr<Equalizer> eq;
        AlignedFloats planes{2 * Audio::kPlaneFloats};
        std::uint8_t toggle = 0;
        double gainDb = 0.0;
    };
    Lane lanes[2];
    const int places[2] = {0, 3};
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(lanes[k].buffers.allocate());
        lanes[k].eq = std::make_unique<Equalizer>(settings.get(), places[k], false);
    }
    const double f = 85 * 48000.0 / 4096; // on a bin, inside the bell
    constexpr int kRounds = 6;
    // Three parties: the two lanes and the main thread, which edits before start and reads the
    // results after done.
    std::barrier start(3), done(3);
    auto run = [&](Lane& lane) {
        for (int r = 0; r < kRounds; ++r) {
            start.arrive_and_wait();
            for (int i = 0; i < 4096; ++i)
                lane.planes[i] = lane.planes[Audio::kPlaneFloats + i] =
                    1000.0f * float(std::sin(2 * M_PI * f * i / 48000.0));
            double in = 0, out = 0;
            for (int i = 0; i < 4096; ++i)
                in += double(lane.planes[i]) * lane.planes[i];
            lane.eq->process(lane.buffers, frame, lane.planes.p, 2, &lane.toggle);
            for (int i = 0; i < 4096; ++i)
                out += double(lane.planes[i]) * lane.planes[i];
            // The sums are energies, so the factor is 10 where a ratio of levels would take 20.
            lane.gainDb = 10 * std::log10(out / in);
            done.arrive_and_wait();
        }
    };
    std::thread a(run, std::ref(lanes[0])), b(run, std::ref(lanes[1]));
    for (int r = 0; r < kRounds; ++r) {
        const float gain = r % 2 == 0 ? 6.0f : -6.0f; // the edit, published between blocks
        // Both lanes are held at the start barrier or on their way to it, so no block is
        // processing during this write.
        bands.bandGains[0] = gain;
        start.arrive_and_wait();
        done.arrive_and_wait();
        for (const Lane& lane : lanes) {
            // Checks here must not return early: the lanes would be left waiting at a barrier and
            // their threads never joined.
            EXPECT_NEAR(lane.gainDb, gain, 0.3) << "round " << r;
            // In a round with a cut the largest gain is 0 dB, from the bins outside the bell.
            EXPECT_NEAR(20 * std::log10(lane.eq->maxGain.load()), r % 2 == 0 ? 6.0 : 0.0, 0.2);
        }
    }
    a.join();
    b.join();
    for (Lane& lane : lanes)
        lane.buffers.release();
}

// A drawn curve is taken as its points stand whenever they change, and the
// parametric settings take over once they are in use.
TEST_F(EqualizerTest, ADrawnCurveIsTakenUntilTheParametricSettingsAreUsed) {
    settings->bands.curveEnabled = 0;
    for (float& point : settings->curve.curve)
        point = -6.0f;
    // The points are written directly, so this count is what tells the block that they changed.
    ++settings->curve.externalVersion;
    fillSine(85 * 48000.0 / 4096, 1000.0f);
    double in = rms(0);
    eq->process(buffers, frame, planes.p, 2, &toggle);
    EXPECT_NEAR(20 * std::log10(rms(0) / in), -6.0, 0.3);
    // The drawn points still stand at -6 dB, so a result of 0 dB shows that the parametric curve
    // has replaced them.
    settings->bands.curveEnabled = 1; // a flat parametric curve
    fillSine(85 * 48000.0 / 4096, 1000.0f);
    in = rms(0);
    eq->process(buffers, frame, planes.p, 2, &toggle);
    EXPECT_NEAR(20 * std::log10(rms(0) / in), 0.0, 0.3);
}

} // namespace
