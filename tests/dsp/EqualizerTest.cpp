// Equaliser block: pass-through with a flat curve, a bell's effect, caching.
#include "DspTestSupport.h"
#include "dsp/Equalizer.h"
#include "dsp/FftBuffers.h"
#include "dsp/OverlapFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using dsptest::AlignedFloats;

class EqualizerTest : public dsptest::FftSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(buffers.allocate());
        settings.reset(new EqualizerSettings);
        bands.curveEnabled = 1;
        settings->curve.bandSettings = &bands;
        eq.reset(new Equalizer(settings.get(), 3, false));
        frame.order = 12;
        frame.length = 4096;
        frame.sampleRate = 48000.0f;
    }
    void TearDown() override { buffers.release(); }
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
    EqBandSettings bands;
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
    EXPECT_FLOAT_EQ(settings->maxGain, 1.0f);
    EXPECT_EQ(eq->designCount, 1);
    eq->process(buffers, frame, planes.p, 2, &toggle);
    EXPECT_EQ(toggle, 0);
    EXPECT_EQ(eq->designCount, 1);
    eq->forceRebuild = 1;
    eq->process(buffers, frame, planes.p, 2, &toggle);
    EXPECT_EQ(eq->forceRebuild, 0);
    EXPECT_EQ(eq->designCount, 2);
    EXPECT_EQ(Equalizer::slotFor(3, false), 134);
    EXPECT_EQ(Equalizer::slotFor(3, true), 113);
}

TEST_F(EqualizerTest, BellBoostsItsBandAndLeavesOthers) {
    bands.bandGains[0] = 6.0f;
    bands.bandFrequencies[0] = 1000.0f;
    bands.bandWidths[0] = 2.0f;
    // Sines on bins 85 (996 Hz, the bell) and 9 (105 Hz, far below it).
    for (auto [bin, gainDb] : {std::pair{85, 6.0}, {9, 0.0}}) {
        const double f = bin * 48000.0 / 4096;
        fillSine(f, 1000.0f);
        const double in = rms(0);
        eq->forceRebuild = 1;
        eq->process(buffers, frame, planes.p, 2, &toggle);
        EXPECT_NEAR(20 * std::log10(rms(0) / in), gainDb, 0.3) << f;
        EXPECT_NEAR(20 * std::log10(rms(1) / in), gainDb, 0.3) << f;
    }
    EXPECT_NEAR(20 * std::log10(settings->maxGain), 6.0, 0.2);
}

} // namespace
