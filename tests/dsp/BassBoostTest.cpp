// Bass boost: identity settings, where the new harmonics go, difference
// listening, the meters and a missing scratch buffer.
#include "dsp/BassBoost.h"
#include "dsp/VectorPaths.h"

#include "support/ThreadFrame.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;

struct Tone {
    double hz;
    float amplitude;
};

class BassBoostTest : public ::testing::Test {
protected:
    BassBoostTest() : boost(std::make_unique<BassBoost>(&settings)) { geometry(12); }

    void geometry(int order) {
        n = 1 << order;
        t.useRealWindows(order, n, n / 4, kRate);
    }
    /// An interleaved stereo frame (room for the mirrored half of short
    /// frames): the same tones on both sides, the right at 0.5 of the left.
    std::vector<float> frame(std::initializer_list<Tone> tones) const {
        std::vector<float> x(8768, 0.0f);
        for (int i = 0; i < n; ++i) {
            double v = 0.0;
            for (const Tone& tone : tones)
                v += tone.amplitude * std::sin(2.0 * M_PI * tone.hz * i / kRate);
            x[2 * i] = static_cast<float>(v);
            x[2 * i + 1] = static_cast<float>(0.5 * v);
        }
        return x;
    }
    std::vector<float> run(std::vector<float> x) {
        reset_ss(t.pool);
        boost->process(t.buffers, nullptr, t.frame, nullptr, t.pool, x.data());
        return x;
    }
    double amplitude(const std::vector<float>& x, double hz) const {
        return testsupport::toneAmplitude(x.data(), n, hz, kRate, 2);
    }

    testsupport::ThreadFrame t;
    BassBoostSettings settings;
    std::unique_ptr<BassBoost> boost;
    int n = 0;
};

TEST_F(BassBoostTest, SilenceStaysSilentWithMetersAtZero) {
    for (int order : {12, 9}) {
        SCOPED_TRACE(order);
        geometry(order);
        const std::vector<float> out = run(std::vector<float>(8768, 0.0f));
        for (int i = 0; i < 2 * n; ++i)
            ASSERT_EQ(out[i], 0.0f) << i;
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(boost->display.valueA[c].get(), 0.0f);
            EXPECT_EQ(boost->display.valueB[c].get(), 0.0f);
            EXPECT_EQ(boost->bassInPeak[c], 0.0f);
        }
    }
}

TEST_F(BassBoostTest, NeutralDriveAndNoStrengthReturnTheInput) {
    // Drive 0.5 is a pre-gain of exactly 1; strength 0 puts nothing back.
    settings.drive = 0.5f;
    settings.strength = 0.0f;
    boost->clipLevel = 2000.0f;
    for (int order : {12, 9}) {
        for (std::uint8_t preserve : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "order " << order << " preserve " << int(preserve));
            geometry(order);
            settings.preserveLouderPeaks = preserve;
            const std::vector<float> in = frame({{50.0, 12000.0f}, {220.0, 3000.0f},
                                                 {1000.0, 2000.0f}});
            const std::vector<float> out = run(in);
            for (int i = 0; i < 2 * n; ++i)
                ASSERT_NEAR(out[i], in[i], 0.05f) << i;
        }
    }
}

TEST_F(BassBoostTest, AShortFramesMirroredHalfCarriesThePreGainOnce) {
    // Below saturation the block is linear in its pre-gain, which the end
    // divides out again: the drive then changes nothing, as long as the
    // mirrored half that extends a short frame is scaled as the frame is.
    geometry(9);
    settings.preserveLouderPeaks = 0;
    boost->clipLevel = 1e9f;
    const std::vector<float> in = frame({{60.0, 10000.0f}, {700.0, 2000.0f}});
    settings.drive = 0.5f;
    const std::vector<float> unity = run(in);
    settings.drive = 2.0f;
    const std::vector<float> driven = run(in);
    for (int i = 0; i < 2 * n; ++i)
        ASSERT_NEAR(driven[i], unity[i], 0.5f) << i;
}

TEST_F(BassBoostTest, ADrivenToneGainsHarmonicsOnlyBelowTheOutputLowpass) {
    // 50 Hz far past the clip level: its odd harmonics appear up to the
    // output low-pass (120 .. 250 Hz) and none above it.
    settings.preserveLouderPeaks = 0;
    settings.inputFilterStart = 100.0f;
    boost->clipLevel = 3000.0f;
    const std::vector<float> in = frame({{50.0, 20000.0f}});
    const std::vector<float> out = run(in);
    std::vector<float> added(2 * n);
    for (int i = 0; i < 2 * n; ++i)
        added[i] = out[i] - in[i];
    const double third = amplitude(added, 150.0);
    EXPECT_GT(third, 300.0);
    for (double hz : {350.0, 450.0, 550.0, 1000.0})
        EXPECT_LT(amplitude(added, hz), 1e-3 * third) << hz;
    // The band is replaced by its saturated version: far less than the input.
    EXPECT_LT(amplitude(out, 50.0), 0.5 * 20000.0);
}

// The saturation's vector form gives the plain form's frame and meters bit
// for bit: full and short frames, with and without louder peaks kept, a
// tone driven far past the clip level (both clamps) and one below it.
TEST_F(BassBoostTest, TheVectorSaturationGivesThePlainResults) {
    struct Case {
        int order;
        std::uint8_t preserve;
    };
    boost->clipLevel = 3000.0f;
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    for (const Case c : {Case{12, 0}, Case{12, 1}, Case{9, 0}, Case{9, 1}}) {
        SCOPED_TRACE(testing::Message() << "order " << c.order << " preserve " << int(c.preserve));
        geometry(c.order);
        settings.preserveLouderPeaks = c.preserve;
        std::vector<float> in, out[2];
        float meters[2][4] = {};
        for (int path = 0; path < 2; ++path) {
            applyVectorSetting(path == 1);
            boost = std::make_unique<BassBoost>(&settings);
            boost->clipLevel = 3000.0f;
            for (float level : {20000.0f, 1000.0f}) {
                in = frame({{50.0, level}, {90.0, 0.3f * level}, {700.0, 2000.0f}});
                out[path] = run(in);
            }
            for (int ch = 0; ch < 2; ++ch) {
                meters[path][ch] = boost->display.valueA[ch].get();
                meters[path][2 + ch] = boost->display.valueB[ch].get();
            }
        }
        EXPECT_EQ(out[0], out[1]);
        for (int m = 0; m < 4; ++m) EXPECT_EQ(meters[0][m], meters[1][m]) << "meter " << m;
        EXPECT_GT(meters[1][2], 0.0f);
        EXPECT_NE(out[1], in);
    }
    applyVectorSetting(vectors);
    boost = std::make_unique<BassBoost>(&settings);
}

TEST_F(BassBoostTest, DifferenceListeningNeedsThePermission) {
    settings.difference = 1;
    boost->clipLevel = 3000.0f;
    struct Case {
        bool allowed;
        bool highsKept;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(c.allowed);
        boost->differenceAllowed = c.allowed;
        const std::vector<float> out = run(frame({{50.0, 10000.0f}, {1000.0, 4000.0f}}));
        if (c.highsKept) {
            EXPECT_NEAR(amplitude(out, 1000.0), 4000.0, 40.0);
        } else {
            EXPECT_LT(amplitude(out, 1000.0), 1.0);
        }
        EXPECT_GT(amplitude(out, 50.0), 1000.0); // the processed bass is heard in both
    }
}

TEST_F(BassBoostTest, HoldMetersRestartOnlyWhenTaken) {
    // A 50 Hz tone inside the input band at half the clip level reads about
    // 0.5 on the left, 0.25 on the right (peak over clip level).
    settings.preserveLouderPeaks = 0;
    settings.inputFilterStart = 100.0f;
    boost->clipLevel = 32768.0f;
    run(frame({{50.0, 16384.0f}}));
    EXPECT_NEAR(boost->display.valueA[0].get(), 0.5f, 0.02f);
    EXPECT_NEAR(boost->display.valueA[1].get(), 0.25f, 0.01f);
    EXPECT_EQ(boost->display.taken.get(), 0);
    const float loud = boost->display.valueA[0].get();

    run(frame({{50.0, 4096.0f}}));
    EXPECT_EQ(boost->display.valueA[0].get(), loud); // later blocks only raise the hold
    EXPECT_EQ(boost->bassInPeak[0], loud);

    boost->display.taken.set(1); // the display has read the holds
    run(frame({{50.0, 4096.0f}}));
    EXPECT_NEAR(boost->display.valueA[0].get(), 0.125f, 0.01f);
    EXPECT_EQ(boost->bassInPeak[0], loud);
    EXPECT_EQ(boost->metersUpdated[0], 1);
}

TEST_F(BassBoostTest, WithoutAScratchBufferTheFramePassesAndIsCounted) {
    const std::vector<float> in = frame({{50.0, 20000.0f}});
    std::vector<float> x = in;
    reset_ss(t.pool);
    while (claim_ss(t.pool)) {
    }
    boost->clipLevel = 3000.0f;
    boost->process(t.buffers, nullptr, t.frame, nullptr, t.pool, x.data());
    EXPECT_EQ(x, in);
    EXPECT_EQ(boost->passThroughCount.load(), 1u);
}

} // namespace
