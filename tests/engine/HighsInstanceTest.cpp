// The highs engine seen end to end through the processing instance's own
// entry, the rest of the chain at factory settings and the features' records
// written directly: music low-passed near 9 kHz comes out with new content
// above the working frequency and as it was below it; a bass tone comes out
// with its second and third harmonics; with the delossifier on, the hole
// filler runs in the input stage and hands its cut-off to the generator.
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"

#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;

/// Energy between `lo` and `hi` Hz of channel `ch` of an interleaved stereo
/// signal over a Hann-windowed stretch of 2^15 frames from `from` on.
double bandEnergy(const std::vector<float>& x, int ch, long from, float lo, float hi) {
    constexpr int kOrder = 15, kN = 1 << kOrder;
    std::vector<float> buf(kN + 2, 0.0f);
    for (int i = 0; i < kN; ++i)
        buf[i] = x[2 * (from + i) + ch] * float(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / kN));
    platform::fftForwardInPlace(platform::fftSpec(kOrder), buf.data(), nullptr);
    double e = 0.0;
    for (int k = 0; k <= kN / 2; ++k) {
        const float f = float(k) * kRate / kN;
        if (f >= lo && f < hi)
            e += double(buf[2 * k]) * buf[2 * k] + double(buf[2 * k + 1]) * buf[2 * k + 1];
    }
    return e;
}

/// Steady partials of three voices below `top` Hz.
float music(long t, float top) {
    double v = 0.0;
    for (double f0 : {110.0, 164.8, 246.9}) {
        for (int h = 1; f0 * h < top; ++h)
            v += 1000.0 / h * std::sin(2.0 * M_PI * f0 * h * double(t) / kRate + 0.7 * h);
    }
    return float(v);
}

class HighsInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    void SetUp() override {
        c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        ASSERT_NE(c->mainChain, nullptr);
        c->channels = 2;
        c->applyInstanceSettings();
    }
    /// Runs `seconds` of `source(channel, frame)` through the instance's entry
    /// in chunks of 512 frames; returns the input and the output.
    void run(double seconds, const std::function<float(int, long)>& source) {
        const int frames = static_cast<int>(seconds * kRate);
        in.assign(std::size_t(frames) * 2, 0.0f);
        for (int f = 0; f < frames; ++f)
            for (int ch = 0; ch < 2; ++ch)
                in[2 * f + ch] = source(ch, f);
        out = in;
        for (int f = 0; f < frames; f += 512)
            c->processInterleaved(out.data() + 2 * f, f % 4096 == 0, std::min(512, frames - f),
                                  nullptr, kRate);
    }
    long lastStretch() const { return long(out.size() / 2) - (1L << 15) - 100; }
    /// The music's band below the working frequency and the highs above it,
    /// in and out, over the last stretch of channel `ch`.
    struct Split {
        double inBelow, outBelow, inAbove, outAbove;
        double belowDb() const { return 10.0 * std::log10(outBelow / inBelow); }
    };
    Split split(int ch) const {
        const long from = lastStretch();
        return {bandEnergy(in, ch, from, 100.0f, 8500.0f), bandEnergy(out, ch, from, 100.0f, 8500.0f),
                bandEnergy(in, ch, from, 9400.0f, 20000.0f), bandEnergy(out, ch, from, 9400.0f, 20000.0f)};
    }
    chain::ChainSettings& settings() { return *c->processingSettings; }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    std::unique_ptr<Common> c;
    std::vector<float> in, out;
};

TEST_F(HighsInstanceTest, LowPassedMusicGainsHighsAboveTheWorkingFrequencyAndKeepsTheRest) {
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "parallel" : "serial");
        SetUp();
        settings().highs.on = 1;
        settings().highs.blockDuringShapeCollection = 1;
        c->pendingStageSwitch = parallel ? 1 : 0; // channel 1 on the helper thread
        c->applyInstanceSettings();
        run(4.0, [](int ch, long t) { return music(t + 331 * ch, 8800.0f); });
        for (int ch = 0; ch < 2; ++ch) {
            const Split e = split(ch);
            EXPECT_NEAR(e.belowDb(), 0.0, 0.5) << ch;
            EXPECT_GT(e.outAbove, 1e3 * e.inAbove) << ch;
            EXPECT_GT(e.outAbove, 1e-5 * e.inBelow) << ch;
        }
    }
}

// The highs' noise gate works on what the generator adds: at its bottom
// (every band threshold 0.1) the split stays off and the new highs come
// through; at its top (thresholds of 40,960, far above what the generator
// adds) the split runs and takes them back by more than 30 dB, and the
// music below the working frequency stays as it was either way.
TEST_F(HighsInstanceTest, TheHighsGateTakesBackWhatTheGeneratorAdds) {
    double added[2][2] = {}; // [gate bottom, gate top][channel]: energy above, over the input's
    for (int top = 0; top < 2; ++top) {
        SCOPED_TRACE(top ? "gate at its top" : "gate at its bottom");
        SetUp();
        chain::ChainSettings& s = settings();
        s.highs.on = 1;
        s.highs.blockDuringShapeCollection = 1;
        for (int b = 0; b < 7; ++b)
            s.highsMultiband.threshold[b] = top ? 40960.0f : 0.1f; // as the gate's level sets them
        c->applyInstanceSettings();
        run(4.0, [](int ch, long t) { return music(t + 331 * ch, 8800.0f); });
        for (int ch = 0; ch < 2; ++ch) {
            const Split e = split(ch);
            added[top][ch] = e.outAbove / e.inAbove;
            std::printf("gate %s, channel %d: above %.3g of the input's, below %+.2f dB\n",
                        top ? "top" : "bottom", ch, added[top][ch], e.belowDb());
            EXPECT_NEAR(e.belowDb(), 0.0, 0.5) << ch;
        }
    }
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_GT(added[0][ch], 1e3) << ch;
        EXPECT_LT(added[1][ch], 1e-3 * added[0][ch]) << ch;
    }
}

TEST_F(HighsInstanceTest, ABassToneGainsItsSecondAndThirdHarmonicsFromTheBassExciter) {
    chain::ChainSettings& s = settings();
    s.endHighs.on = 1;
    s.endHighs.maximumWorkingAbove = 60.0f;
    s.endHighs.rangeLow = 300.0f;
    s.endHighs.rangeHigh = 400.0f;
    s.endHighs.blockDuringShapeCollection = 1;
    // Both products at full level over their whole range.
    for (int k = 0; k < 3; ++k) {
        for (int h = 0; h < 2; ++h) {
            s.endHighs.curveCorner[k][h] = 0.0f;
            s.endHighs.curveLevel[k][h] = 1.0f;
        }
    }
    c->applyInstanceSettings();
    run(3.0, [](int, long t) { return 8000.0f * float(std::sin(2.0 * M_PI * 100.0 * t / kRate)); });
    const long from = lastStretch();
    const double fundamental = bandEnergy(out, 0, from, 90.0f, 110.0f);
    const double second = bandEnergy(out, 0, from, 190.0f, 210.0f);
    const double third = bandEnergy(out, 0, from, 290.0f, 310.0f);
    const double between = bandEnergy(out, 0, from, 230.0f, 270.0f);
    EXPECT_GT(second, 1e-6 * fundamental);
    EXPECT_GT(third, 1e-7 * fundamental);
    EXPECT_GT(second, 100.0 * between);
    EXPECT_GT(third, 100.0 * between);
}

// At order 11 the delossifier itself stands aside (it needs longer frames)
// while the hole filler still follows its switch.
TEST_F(HighsInstanceTest, TheHoleFillerRunsBehindTheDelossifierAndReportsItsCutOff) {
    for (const int order : {12, 11}) {
        SCOPED_TRACE(order);
        SetUp();
        c->fftOrderSetting = order;
        chain::ChainSettings& s = settings();
        s.deLossifier.enabled = true;
        s.inputHighs.blockDuringShapeCollection = 1;
        c->applyInstanceSettings();
        run(6.0, [](int ch, long t) { return music(t + 331 * ch, 16000.0f); });
        ProcessingChain& chain = *c->mainChain;
        HighInYourFace* filler = chain.lastInputHighs.load();
        ASSERT_NE(filler, nullptr);
        EXPECT_GT(filler->calls.load(), 0u);
        EXPECT_NEAR(chain.highsLevel.load(), 16000.0f, 1000.0f);
    }
}

} // namespace
