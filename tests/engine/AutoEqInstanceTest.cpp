// The auto EQ inside the whole instance at its factory settings: samples go
// in through the per-sample entry at FFT order 12, through the main chain's
// auto EQ stage, and come out with their band balance corrected but their
// level kept: never lower than the largest cut of its bands allows, never
// higher than the largest boost.
#include "engine/Common.h"
#include "engine/chain/ChainSettings.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/Fft.h"
#include "support/InstanceFeed.h"
#include "support/PinkNoise.h"
#include "support/TempDir.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 48000.0f;
constexpr float kTwoPi = 6.2831853f;
constexpr int kSeconds = 4;
constexpr double kPi = 3.14159265358979;

/// RMS level (dB re full scale 32,768) of `x` over its last second.
double levelDb(const std::vector<float>& x) {
    double e = 0.0;
    const std::size_t from = x.size() - static_cast<std::size_t>(kRate);
    for (std::size_t i = from; i < x.size(); ++i)
        e += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(e / kRate + 1e-30) - 20.0 * std::log10(32768.0);
}

class AutoEqInstanceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }

    /// Runs `input` (one value per frame, both channels) through a fresh
    /// instance with the auto EQ of `record` switched `on` and `configure`
    /// applied; returns the left output.
    std::vector<float> run(bool on, const std::vector<float>& input,
                           const std::function<void(Multiband3Settings&)>& configure,
                           Multiband3Settings chain::ChainSettings::*record) {
        auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
        c->fftOrderSetting = 12;
        chain::ChainSettings& s = *c->processingSettings;
        Multiband3Settings& eq = s.*record;
        eq.enabled = on;
        if (configure)
            configure(eq);
        c->applyInstanceSettings();
        std::vector<float> left = input, right = input;
        testsupport::feedStereo(*c, left, right, true, kRate);
        return left;
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

std::vector<float> tone(float hz, double dbfs) {
    const float a = static_cast<float>(32768.0 * std::sqrt(2.0) * std::pow(10.0, dbfs / 20.0));
    std::vector<float> x(kSeconds * static_cast<int>(kRate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = a * std::sin(kTwoPi * hz * static_cast<float>(i) / kRate);
    return x;
}

std::vector<float> pink(double dbfs) {
    std::vector<float> x = testsupport::pinkNoise(11, kSeconds * static_cast<int>(kRate), 1.0f);
    double e = 0.0;
    for (float v : x)
        e += static_cast<double>(v) * v;
    const double scale = 32768.0 * std::pow(10.0, dbfs / 20.0) / std::sqrt(e / x.size());
    for (float& v : x)
        v = static_cast<float>(v * scale);
    return x;
}

/// Every band at full effect strength and a largest cut of 12 dB.
void fullStrength(Multiband3Settings& eq) {
    for (int b = 0; b < Multiband3Settings::kBands; ++b) {
        eq.normaliseAmount[b] = 1.0f;
        eq.gainFloorDb[b] = -12.0f;
    }
}

TEST_F(AutoEqInstanceTest, TheOutputLevelStaysBetweenTheLargestCutAndTheLargestBoost) {
    // The factory's five bands cut by at most 2 dB (band 5) and boost by at
    // most 8 dB; at full strength the cut may reach 12 dB. A lone 8 kHz tone
    // is far above the share the targets give its bands, so at full
    // strength it is cut, by more than 3 dB.
    // The bass auto EQ (three bands up to 250 Hz, the largest cut 0.5 dB)
    // is built the same way.
    constexpr auto kMain = &chain::ChainSettings::peMultiband;
    constexpr auto kBass = &chain::ChainSettings::agcSectionMultiband;
    struct Case {
        const char* name;
        std::vector<float> input;
        bool full;
        double lowest, highest; ///< dB against the auto EQ off
        Multiband3Settings chain::ChainSettings::*record = kMain;
    };
    const Case cases[] = {
        {"1 kHz at -10 dBFS", tone(1000.0f, -10.0), false, -2.0, 8.0},
        {"1 kHz at -30 dBFS", tone(1000.0f, -30.0), false, -2.0, 8.0},
        {"100 Hz at -20 dBFS", tone(100.0f, -20.0), false, -2.0, 8.0},
        {"8 kHz at -20 dBFS", tone(8000.0f, -20.0), false, -2.0, 8.0},
        {"pink noise at -10 dBFS", pink(-10.0), false, -2.0, 8.0},
        {"pink noise at -30 dBFS", pink(-30.0), false, -2.0, 8.0},
        {"full strength, 8 kHz at -20 dBFS", tone(8000.0f, -20.0), true, -12.0, -3.0},
        {"full strength, pink noise at -30 dBFS", pink(-30.0), true, -12.0, 8.0},
        {"bass auto EQ, 100 Hz at -10 dBFS", tone(100.0f, -10.0), false, -0.5, 8.0, kBass},
        {"bass auto EQ, pink noise at -30 dBFS", pink(-30.0), false, -0.5, 8.0, kBass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double off = levelDb(run(false, c.input, nullptr, c.record));
        const double on = levelDb(run(true, c.input, c.full ? fullStrength : nullptr, c.record));
        std::printf("%-40s off %7.2f dB, on %7.2f dB (%+.2f)\n", c.name, off, on, on - off);
        EXPECT_GT(on - off, c.lowest - 0.5);
        EXPECT_LT(on - off, c.highest + 0.5);
    }
}

TEST_F(AutoEqInstanceTest, ABandBelowItsSilenceThresholdIsBoostedNoFurtherThanUnity) {
    // A quiet 8 kHz tone beside a loud 100 Hz one: its bands' share is far
    // below their targets', so they are boosted up to the largest boost
    // (8 dB) unless the silence threshold holds them, which moves their
    // ceiling back to unity gain at the silence speed.
    std::vector<float> x = tone(100.0f, -20.0), quiet = tone(8000.0f, -60.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] += quiet[i];
    auto gainAt8k = [&](const std::vector<float>& out) {
        const int n = static_cast<int>(kRate);
        const double a = testsupport::toneAmplitude(out.data() + out.size() - n, n, 8000.0, kRate);
        const double b = testsupport::toneAmplitude(x.data() + x.size() - n, n, 8000.0, kRate);
        return 20.0 * std::log10(a / b);
    };
    constexpr auto kMain = &chain::ChainSettings::peMultiband;
    const double free = gainAt8k(run(true, x, nullptr, kMain));
    const double held = gainAt8k(run(
        true, x,
        [](Multiband3Settings& eq) {
            for (int b = 0; b < Multiband3Settings::kBands; ++b) {
                eq.gateThreshold[b] = 0.5f;
                eq.gateRiseRate[b] = 12.0f;
            }
        },
        kMain));
    std::printf("8 kHz: %+.2f dB without the silence threshold, %+.2f dB with it\n", free, held);
    EXPECT_GT(free, 6.0);
    EXPECT_NEAR(held, 0.0, 1.0);
}

/// One tone in each of the factory's five bands (68, 350, 1,410, 4,530 and
/// 10,000 Hz) at -25 dBFS, the middle one at `before` dBFS and from
/// `stepAt` seconds on at `after` dBFS.
std::vector<float> levelStep(double before, double after, double stepAt, double seconds) {
    const int n = static_cast<int>(seconds * kRate);
    std::vector<float> x(n);
    auto amplitude = [](double dbfs) { return 32768.0 * std::sqrt(2.0) * std::pow(10.0, dbfs / 20.0); };
    const double others = amplitude(-25.0), a0 = amplitude(before), a1 = amplitude(after);
    const int step = static_cast<int>(stepAt * kRate);
    for (int i = 0; i < n; ++i) {
        const double t = i / static_cast<double>(kRate);
        double y = (i < step ? a0 : a1) * std::sin(2.0 * kPi * 1410.0 * t);
        for (double f : {68.0, 350.0, 4530.0, 10000.0})
            y += others * std::sin(2.0 * kPi * f * t);
        x[i] = static_cast<float>(y);
    }
    return x;
}

/// The auto EQ's gain (dB) on the 1.4 kHz tone of `on` against `off` in
/// the 50 ms window from `t` seconds.
double toneGainAt(const std::vector<float>& on, const std::vector<float>& off, double t) {
    const int from = static_cast<int>(t * kRate), w = static_cast<int>(0.05 * kRate);
    const double a = testsupport::toneAmplitude(on.data() + from, w, 1410.0, kRate);
    const double b = testsupport::toneAmplitude(off.data() + from, w, 1410.0, kRate);
    return 20.0 * std::log10(a / b);
}

/// Seconds after `stepAt` until the gain on the tone has covered 63 % of
/// its way from just before the step to the end of `on` (the length of
/// the rest when it never gets there); `start` and `end` receive the two.
double responseTime(const std::vector<float>& on, const std::vector<float>& off, double stepAt,
                    double& start, double& end) {
    const double length = static_cast<double>(on.size()) / kRate;
    start = toneGainAt(on, off, stepAt - 0.1);
    end = toneGainAt(on, off, length - 0.1);
    const double target = start + 0.63 * (end - start);
    for (double t = stepAt; t < length - 0.1; t += 0.025)
        if ((end < start) == (toneGainAt(on, off, t) <= target))
            return t - stepAt;
    return length - stepAt;
}

TEST_F(AutoEqInstanceTest, ABandFollowsAStepInItsLevelInAboutTheAdjustmentTime) {
    // The middle band's tone rises by 20 dB: from 10 dB below the other
    // bands' (the band boosted) to 10 dB above them (the band cut). The band's gain moves
    // from the one to the other over about the adjustment time; a shorter
    // adjustment time answers faster, and so does a shorter kick time (the
    // gain's fall after a sudden rise).
    // The bands settle for 8 s first: with the symmetrical RMS detection
    // the block gives its band compressors, the slowest adjustment time
    // (2.5 s) takes about 6 s to reach its boost.
    constexpr double kStep = 8.0;
    const std::vector<float> x = levelStep(-35.0, -15.0, kStep, 16.0);
    constexpr auto kMain = &chain::ChainSettings::peMultiband;
    const std::vector<float> off = run(false, x, nullptr, kMain);
    auto timeFor = [&](float adjustMs, float kick) {
        const std::vector<float> on = run(
            true, x,
            [&](Multiband3Settings& eq) {
                fullStrength(eq);
                eq.releaseMultiplier = adjustMs;
                eq.attackMultiplier = kick;
            },
            kMain);
        double start = 0.0, end = 0.0;
        const double t = responseTime(on, off, kStep, start, end);
        std::printf("adjustment %4.0f ms, kick x%.1f: %+.1f dB before the step, %+.1f dB at "
                    "the end, 63 %% after %.2f s\n",
                    adjustMs, kick, start, end, t);
        EXPECT_GT(start - end, 6.0); // the band moved from a boost to a cut
        return t;
    };
    const double quick = timeFor(500.0f, 1.0f);
    const double factory = timeFor(1000.0f, 1.0f);
    const double slow = timeFor(2500.0f, 1.0f);
    const double kicked = timeFor(1000.0f, 2.0f);
    EXPECT_LT(quick, factory);
    EXPECT_LT(factory, slow);
    EXPECT_LT(kicked, factory);
    // About the adjustment time: the slowest takes several times the quickest.
    EXPECT_GT(slow, 2.5 * quick);
    EXPECT_GT(factory, 0.1);
    EXPECT_LT(factory, 2.0);
}

TEST_F(AutoEqInstanceTest, ABandHeldAtItsLargestBoostAnswersARiseSoonerWithItsGainFedBack) {
    // The middle band's tone is so quiet that the band wants far more than
    // its largest boost and is held there (no reduction on speech here);
    // then it rises by 45 dB. Fed back, the held gain keeps the band's
    // engine near the ceiling, so the band comes down from it sooner than
    // when the engine's gain wound on.
    constexpr double kStep = 6.0;
    const std::vector<float> x = levelStep(-60.0, -15.0, kStep, 12.0);
    constexpr auto kMain = &chain::ChainSettings::peMultiband;
    const std::vector<float> off = run(false, x, nullptr, kMain);
    struct Result {
        double start, end, time;
    };
    auto respond = [&](bool feedback) {
        const std::vector<float> on = run(
            true, x,
            [&](Multiband3Settings& eq) {
                fullStrength(eq);
                std::fill(std::begin(eq.gateVoiceWeight), std::end(eq.gateVoiceWeight), 0.0f);
                eq.noGainFeedback = !feedback;
            },
            kMain);
        Result r{};
        r.time = responseTime(on, off, kStep, r.start, r.end);
        std::printf("gain %s: %+.1f dB before the rise, %+.1f dB at the end, 63 %% after %.2f s\n",
                    feedback ? "fed back" : "not fed back", r.start, r.end, r.time);
        return r;
    };
    const Result fed = respond(true), free = respond(false);
    EXPECT_GT(fed.start, 5.0); // boosted as far as it goes, both ways
    EXPECT_NEAR(fed.start, free.start, 0.5);
    EXPECT_NEAR(fed.end, free.end, 0.5);
    EXPECT_LT(fed.time, free.time);
}

} // namespace
