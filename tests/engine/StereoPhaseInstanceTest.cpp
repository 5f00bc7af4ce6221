// The stereo and phase blocks seen end to end through the processing
// instance's own entry, the rest of the chain at factory settings and the
// records written directly: the phase rotator changes a square wave's
// waveform and keeps its spectrum, the inversion fix puts an anti-phase feed
// back in phase, the stereo delay leaves mono alone and widens narrow
// stereo by a delayed copy of its side, and the multiband enhancer widens
// the side band by band without moving the programme in time.
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"

#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;

class StereoPhaseInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    void SetUp() override {
        c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        ASSERT_NE(c->mainChain, nullptr);
        c->fftOrderSetting = 11; // 2,048-sample frames: the FFT form of the rotator
        c->channels = 2;
        c->applyInstanceSettings();
    }
    /// Runs `seconds` of the stereo programme `source(channel, frame)` through
    /// the instance's entry in chunks of 512 frames, with the block-start
    /// publication every 4,096 frames as the host's display flag gives it;
    /// returns the output.
    std::vector<float> run(double seconds, const std::function<float(int, int)>& source) {
        const int frames = static_cast<int>(seconds * kRate);
        std::vector<float> x(std::size_t(frames) * 2);
        for (int f = 0; f < frames; ++f)
            for (int ch = 0; ch < 2; ++ch)
                x[2 * f + ch] = source(ch, f);
        for (int f = 0; f < frames; f += 512)
            c->processInterleaved(x.data() + 2 * f, f % 4096 == 0, std::min(512, frames - f),
                                  nullptr, kRate);
        return x;
    }
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    std::unique_ptr<Common> c;
};

/// The lag (0 … maxLag) at which `out` best matches `in` (channel `ch`).
int bestLag(const std::vector<float>& in, const std::vector<float>& out, int ch, int maxLag,
            int from, int count, double* correlation = nullptr) {
    int best = 0;
    double bestC = -2.0;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (int i = from; i < from + count; ++i) {
            const double a = in[2 * (i - lag) + ch], b = out[2 * i + ch];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        const double r = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
        if (r > bestC) {
            bestC = r;
            best = lag;
        }
    }
    if (correlation)
        *correlation = bestC;
    return best;
}

/// Magnitude in dB of the harmonic at `bin` of a 64-sample period, over
/// `periods` whole periods of channel `ch` from frame `from`.
double harmonicDb(const std::vector<float>& x, int ch, int from, int periods, int harmonic) {
    double re = 0, im = 0;
    const int n = 64 * periods;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * harmonic * i / 64.0;
        re += x[2 * (from + i) + ch] * std::cos(a);
        im -= x[2 * (from + i) + ch] * std::sin(a);
    }
    return 20 * std::log10(std::hypot(re, im) / n);
}

/// A band-limited 750 Hz square wave (odd harmonics up to 18.75 kHz); its
/// harmonics fall on bins of the 2,048-point frames.
float square(int f) {
    double v = 0;
    for (int h = 1; h <= 25; h += 2)
        v += std::sin(2 * M_PI * h * f / 64.0) / h;
    return static_cast<float>(8000.0 * v);
}

TEST_F(StereoPhaseInstanceTest, TheRotatorChangesASquareWavesWaveformAndKeepsItsSpectrum) {
    c->processingSettings->phaseRotation.enabled = 1;
    c->applyInstanceSettings();
    const auto out = run(3.0, [](int, int f) { return square(f); });
    std::vector<float> ref(out.size());
    for (std::size_t f = 0; f < out.size() / 2; ++f)
        ref[2 * f] = ref[2 * f + 1] = square(static_cast<int>(f));
    const int from = 48000;
    for (int h = 1; h <= 25; h += 2)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(harmonicDb(out, ch, from, 600, h), harmonicDb(ref, ch, from, 600, h), 0.1)
                << "harmonic " << h << " channel " << ch;
    double r = 0;
    bestLag(ref, out, 0, 64, from, 20000, &r); // the best match within a period
    EXPECT_LT(r, 0.9) << "the waveform should change";
    EXPECT_TRUE(c->mainChain->switches().load().usePhaseRotationEarly);
}

TEST_F(StereoPhaseInstanceTest, AnInvertedRightChannelComesBackInPhaseAfterTheFixsDelayAndRamp) {
    c->processingSettings->stereo.inversionFix = 1;
    c->applyInstanceSettings();
    std::mt19937 rng(9);
    std::normal_distribution<float> d(0.0f, 3000.0f);
    std::vector<float> left(static_cast<std::size_t>(8 * kRate));
    for (float& v : left)
        v = d(rng);
    const auto out = run(8.0, [&](int ch, int f) { return ch ? -left[f] : left[f]; });
    auto agreement = [&](int from, int count) {
        double diff = 0, sum = 0;
        for (int i = from; i < from + count; ++i) {
            diff += std::fabs(out[2 * i] - out[2 * i + 1]);
            sum += std::fabs(out[2 * i]) + std::fabs(out[2 * i + 1]);
        }
        return diff / sum;
    };
    EXPECT_GT(agreement(48000, 48000), 0.9); // the first seconds: still anti-phase
    EXPECT_LT(agreement(7 * 48000, 24000), 0.02); // after 5 s and the ramp: in phase
    EXPECT_EQ(c->mainChain->stereo->inputRotation, 1.0f);
}

TEST_F(StereoPhaseInstanceTest, TheStereoDelayLeavesMonoAloneAndWidensNarrowStereo) {
    c->processingSettings->stereoDelay.enabled = 1;
    c->applyInstanceSettings();
    std::mt19937 rng(10);
    std::normal_distribution<float> d(0.0f, 3000.0f);
    const int frames = static_cast<int>(6 * kRate);
    std::vector<float> mid(frames), side(frames);
    for (int i = 0; i < frames; ++i) {
        mid[i] = d(rng);
        side[i] = 0.1f * d(rng);
    }
    // Mono: out the same, only delayed.
    const auto mono = run(6.0, [&](int, int f) { return mid[f]; });
    std::vector<float> monoIn(2 * frames);
    for (int i = 0; i < frames; ++i)
        monoIn[2 * i] = monoIn[2 * i + 1] = mid[i];
    const int lag = bestLag(monoIn, mono, 0, 8192, 4 * 48000, 4096);
    double worst = 0;
    for (int i = 4 * 48000; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            worst = std::max(worst, double(std::fabs(mono[2 * i + ch] - monoIn[2 * (i - lag) + ch])));
    EXPECT_LT(worst, 0.5);
    // Narrow stereo: L + R as it was, L − R with a 10 ms copy of itself added.
    const auto narrow = run(6.0, [&](int ch, int f) { return ch ? mid[f] - side[f] : mid[f] + side[f]; });
    double sumErr = 0, sumRef = 0, xy = 0, xx = 0, yy = 0;
    for (int i = 4 * 48000; i < frames; ++i) {
        const float outSum = narrow[2 * i] + narrow[2 * i + 1];
        sumErr += std::fabs(outSum - 2 * mid[i - lag]);
        sumRef += std::fabs(2 * mid[i - lag]);
        const double added = (narrow[2 * i] - narrow[2 * i + 1]) - 2.0 * side[i - lag];
        const double delayed = 2.0 * side[i - lag - 480];
        xy += added * delayed;
        xx += added * added;
        yy += delayed * delayed;
    }
    EXPECT_LT(sumErr / sumRef, 1e-3);
    EXPECT_GT(std::fabs(xy) / std::sqrt(xx * yy), 0.8); // the side's delayed copy
}

TEST_F(StereoPhaseInstanceTest, ThePhaseEqualizersLookAheadCountsAsLatencyWhileItRuns) {
    run(0.5, [](int, int f) { return square(f); });
    const int before = c->latency.load();
    EXPECT_EQ(c->lookAheadFrames.load(), 0);
    c->processingSettings->phaseEqualizer.enabled = 1;
    c->applyInstanceSettings();
    run(0.5, [](int, int f) { return square(f); });
    const int lookAhead = c->mainChain->phaseEqualizer->lookAheadSamples();
    EXPECT_EQ(lookAhead, 16); // a flat curve at the default quality
    EXPECT_EQ(c->lookAheadFrames.load(), lookAhead);
    EXPECT_EQ(c->latency.load(), before + lookAhead);
    c->processingSettings->phaseEqualizer.enabled = 0;
    c->applyInstanceSettings();
    run(0.5, [](int, int f) { return square(f); });
    EXPECT_EQ(c->lookAheadFrames.load(), 0);
    EXPECT_EQ(c->latency.load(), before);
}

TEST_F(StereoPhaseInstanceTest, TheEnhancerWidensTheSideAndKeepsMonoAndTheReportedLatency) {
    std::mt19937 rng(11);
    std::normal_distribution<float> d(0.0f, 3000.0f);
    const int frames = static_cast<int>(4 * kRate);
    std::vector<float> mid(frames), side(frames);
    for (int i = 0; i < frames; ++i) {
        mid[i] = d(rng);
        side[i] = 0.2f * d(rng);
    }
    std::vector<float> monoIn(2 * frames);
    for (int i = 0; i < frames; ++i)
        monoIn[2 * i] = monoIn[2 * i + 1] = mid[i];
    const int from = 2 * 48000;
    // The chain's delay and reported latency without the enhancer ...
    const int plainLag = bestLag(monoIn, run(4.0, [&](int, int f) { return mid[f]; }), 0, 8192,
                                 from, 4096);
    const int before = c->latency.load();
    chain::ChainSettings& s = *c->processingSettings;
    s.stereo2.boostOn = 1;
    for (int b = 0; b < 11; ++b) {
        s.multiband2.threshold[b] = 0.005f * 32768.0f; // pairs: 1 % of full scale
        s.multiband2.release[b] = 0.00001f;
        s.multiband2.attack[b] = 0.01f;
    }
    c->applyInstanceSettings();
    // ... stay as they were with it: the programme comes out as it went in.
    const auto mono = run(4.0, [&](int, int f) { return mid[f]; });
    EXPECT_TRUE(c->mainChain->switches().load().useStereoBoost);
    EXPECT_EQ(c->latency.load(), before);
    const int lag = bestLag(monoIn, mono, 0, 8192, from, 4096);
    EXPECT_EQ(lag, plainLag);
    double worst = 0;
    for (int i = from; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            worst = std::max(worst, double(std::fabs(mono[2 * i + ch] - monoIn[2 * (i - lag) + ch])));
    EXPECT_LT(worst, 1.0);

    const auto wide = run(4.0, [&](int ch, int f) { return ch ? mid[f] - side[f] : mid[f] + side[f]; });
    double sumErr = 0, sumRef = 0, sideOut = 0, sideIn = 0;
    for (int i = from; i < frames; ++i) {
        sumErr += std::fabs(wide[2 * i] + wide[2 * i + 1] - 2 * mid[i - lag]);
        sumRef += std::fabs(2 * mid[i - lag]);
        sideOut += std::pow(wide[2 * i] - wide[2 * i + 1], 2);
        sideIn += std::pow(2 * side[i - lag], 2);
    }
    EXPECT_LT(sumErr / sumRef, 0.02);
    EXPECT_GT(std::sqrt(sideOut / sideIn), 1.5); // up to threefold above the lowest band
}

} // namespace
