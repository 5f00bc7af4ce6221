// Bass enhancer bands: the restored fundamental, what they add in silence and
// speech, an envelope decayed to zero, meters, channel order, missing buffers.
#include "dsp/ZiduVoVizaVeru.h"
#include "dsp/VectorPaths.h"

#include "support/ThreadFrame.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kN = 4096;
constexpr int kOverlap = 1024;
constexpr int kHop = kN - kOverlap;
constexpr int kStride = 4224;
constexpr float kRate = 48000.0f;

class ZiduVoVizaVeruTest : public ::testing::Test {
protected:
    ZiduVoVizaVeruTest() : enhancer(std::make_unique<ZiduVoVizaVeru>(&settings)) {
        t.useRealWindows(12, kN, kOverlap, kRate);
    }
    /// Frame k of a stream of sines (Hz, amplitude) on both channels, the
    /// right at half level, weighted by the frame window as the chain's
    /// frames arrive.
    std::vector<float> frame(int k, std::initializer_list<std::pair<double, float>> tones) const {
        std::vector<float> x(2 * kStride, 0.0f);
        const float* w = t.windows->outputWindow();
        for (int i = 0; i < kN; ++i) {
            double v = 0.0;
            for (const auto& [hz, a] : tones)
                v += a * std::sin(2.0 * M_PI * hz * (k * kHop + i) / kRate);
            x[i] = static_cast<float>(v) * w[i];
            x[kStride + i] = 0.5f * x[i];
        }
        return x;
    }
    /// What band 1 adds to `frames` consecutive frames; the last one's output.
    std::vector<float> added(int frames, std::initializer_list<std::pair<double, float>> tones) {
        std::vector<float> out(2 * kStride, 0.0f);
        for (int k = 0; k < frames; ++k) {
            const std::vector<float> in = frame(k, tones);
            reset_ss(t.pool);
            enhancer->part1.process(t.buffers, t.frame, in.data(), out.data(), 2, &toggle);
        }
        return out;
    }
    /// Amplitude at `hz` over the frame's middle (where the window is 1).
    double middleAmplitude(const std::vector<float>& x, double hz) const {
        return testsupport::toneAmplitude(x.data() + kOverlap, kHop - kOverlap, hz, kRate);
    }

    testsupport::ThreadFrame t;
    ZiduVoVizaVeruSettings settings;
    std::unique_ptr<ZiduVoVizaVeru> enhancer;
    std::uint8_t toggle = 0;
};

TEST_F(ZiduVoVizaVeruTest, TwoPartialsFiftyHertzApartGiveTheirFundamental) {
    const std::vector<float> two = added(4, {{100.0, 8000.0f}, {150.0, 8000.0f}});
    const double restored = middleAmplitude(two, 50.0);
    EXPECT_GT(restored, 400.0);
    enhancer->reset();
    const std::vector<float> one = added(4, {{150.0, 8000.0f}});
    EXPECT_LT(middleAmplitude(one, 50.0), 0.1 * restored);
    EXPECT_GT(enhancer->part1.display.level[0].get(), 0.0f);
}

TEST_F(ZiduVoVizaVeruTest, SilenceAndFullSpeechReductionAddNothing) {
    struct Case {
        const char* name;
        float amplitude, speech, reduction;
    };
    for (const Case c : {Case{"silence", 0.0f, 0.0f, 1.0f}, Case{"speech", 8000.0f, 1.0f, 1.0f}}) {
        SCOPED_TRACE(c.name);
        enhancer->reset();
        enhancer->part1.speechLevel = c.speech;
        enhancer->part1.reduceOnSpeech = c.reduction;
        const std::vector<float> out = added(3, {{100.0, c.amplitude}, {150.0, c.amplitude}});
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kN; ++i)
                ASSERT_EQ(out[ch * kStride + i], 0.0f) << ch << " " << i;
        EXPECT_EQ(enhancer->part1.display.level[0].get(), 0.0f);
    }
}

TEST_F(ZiduVoVizaVeruTest, AnEnvelopeDecayedToZeroAllowsNoChangeInsteadOfANaN) {
    // After long digital silence with denormals flushed both envelopes reach 0.
    for (auto& e : enhancer->part1.envelopes)
        e[0] = e[1] = 0.0f;
    const std::vector<float> out = added(1, {{100.0, 0.0f}});
    for (int i = 0; i < kN; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    // The per-sample limits (the drop step reuses only the first bins' worth).
    for (int i = kN / 2; i < kN; ++i)
        ASSERT_EQ(enhancer->part1.changeLimit[i], 0.0f) << i;
    const std::vector<float> next = added(1, {{100.0, 8000.0f}, {150.0, 8000.0f}});
    for (int i = 0; i < kN; ++i)
        ASSERT_TRUE(std::isfinite(next[i])) << i;
}

TEST_F(ZiduVoVizaVeruTest, TheMeterHoldsUntilTakenAndTheOrderAlternates) {
    added(3, {{100.0, 8000.0f}, {150.0, 8000.0f}});
    const float loud = enhancer->part1.display.level[0].get();
    EXPECT_GT(loud, 0.0f);
    EXPECT_EQ(toggle, 1); // three calls from 0
    added(1, {{100.0, 1000.0f}, {150.0, 1000.0f}});
    EXPECT_EQ(enhancer->part1.display.level[0].get(), loud);
    EXPECT_EQ(toggle, 0);
    enhancer->part1.display.taken[0].set(1);
    added(1, {{100.0, 1000.0f}, {150.0, 1000.0f}});
    EXPECT_LT(enhancer->part1.display.level[0].get(), 0.5f * loud);
    EXPECT_EQ(enhancer->part1.display.taken[0].get(), 0);
}

TEST_F(ZiduVoVizaVeruTest, WithoutItsBuffersABandAddsNothingAndIsCounted) {
    const std::vector<float> in = frame(0, {{100.0, 8000.0f}, {150.0, 8000.0f}});
    std::vector<float> out(2 * kStride, 5.0f);
    reset_ss(t.pool);
    while (claim_ss(t.pool)) {
    }
    enhancer->part2.process(t.buffers, t.frame, in.data(), out.data(), 2, &toggle);
    for (int i = 0; i < kN; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(enhancer->part2.passThroughCount.load(), 1u);
}

// The change limit gives the plain form's output and meter bit for bit in its
// vector form, on a full frame and one that is no multiple of four long; a
// loud pair of partials meets the limit and a quiet one stays inside it.
TEST_F(ZiduVoVizaVeruTest, TheChangeLimitGivesThePlainResultsInItsVectorForm) {
    initialiseVectorPaths(true); // a test process has not probed the processor
    const bool vectors = vectorPaths();
    for (const int length : {kN, 4094}) {
        t.useRealWindows(12, length, 1023, kRate);
        for (const float amplitude : {12000.0f, 300.0f}) {
            SCOPED_TRACE(testing::Message() << "length " << length << " amplitude " << amplitude);
            std::vector<float> out[2];
            float meter[2] = {};
            for (int path = 0; path < 2; ++path) {
                applyVectorSetting(path == 1);
                enhancer->reset();
                out[path] = added(3, {{100.0, amplitude}, {150.0, amplitude}, {40.0, amplitude}});
                meter[path] = enhancer->part1.display.level[1].get();
            }
            EXPECT_EQ(out[0], out[1]);
            EXPECT_EQ(meter[0], meter[1]);
            EXPECT_GT(meter[1], 0.0f) << "the band adds something";
        }
    }
    applyVectorSetting(vectors);
    t.useRealWindows(12, kN, kOverlap, kRate);
}

} // namespace
