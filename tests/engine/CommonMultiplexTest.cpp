// The instance's multiplex side: the SCA subcarriers it generates per frame,
// the input tilt of the per-sample entry and the block's multiplex switches.
#include "engine/Common.h"

#include "audio_io/InstanceIo.h"
#include "dsp/BS412Limiter.h"
#include "dsp/Tilt.h"
#include "engine/Framework.h"
#include "engine/Mpx.h"
#include "engine/ProcessingChain.h"
#include "engine/RDS.h"
#include "engine/RdsPreparation.h"
#include "engine/chain/ChainSettings.h"
#include "engine/settings/ProcessingSettings.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

class CommonMultiplexTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(platform::initFftSpecs()); }
    std::unique_ptr<Common> make() {
        return std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
    }
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
};

/// The FM output switch as the publishing step applies it to the I/O block.
void setFmOutput(Common& c, bool on) {
    c.stagedSyncSwitch[InstanceIo::kFmOutputSwitch] = on;
    c.applyInstanceSettings();
}

/// The FM path on with its output, stereo with a 9 % pilot and RDS at 4 %.
void stereoWithRds(Common& c) {
    c.fmPathActive = true;
    setFmOutput(c, true);
    c.stereoEncoding = true;
    c.rdsEncoding = true;
    c.pilotLevel = 9.0f;
    c.rdsLevel = 4.0f;
}

/// Amplitude of `freq` in x (a correlation with a sine and a cosine).
double amplitude(const float* x, int n, double freq, double rate) {
    double s = 0, c = 0;
    for (int i = 0; i < n; ++i) {
        const double ph = 2 * M_PI * freq * i / rate;
        s += x[i] * std::sin(ph);
        c += x[i] * std::cos(ph);
    }
    return 2.0 * std::sqrt(s * s + c * c) / n;
}

/// Feeds stereo frames at 48 kHz with `audio` as the second value (the SCA
/// audio) until `frames` have gone in and the current thread's slot ring
/// holds at least `need` samples; returns the newest `need` of them.
std::vector<float> scaSamples(Common& c, int frames, float audio, int need) {
    Framework& fw = *c.mainFramework;
    float pair[2] = {0.0f, 0.0f};
    const float second[2] = {audio, audio};
    for (int f = 0; f < frames || fw.slotRingWrite(fw.currentThread()) < need; ++f) {
        pair[0] = pair[1] = 0.0f;
        c.processInterleaved(pair, f == 0, 1, second, 48000.0f);
    }
    const int t = fw.currentThread();
    const int end = fw.slotRingWrite(t);
    const float* ring = fw.slotRing(t);
    return std::vector<float>(ring + end - need, ring + end);
}

void enableSca(Common& c, float lowpass = 7000.0f) {
    c.fmPathActive = true;
    setFmOutput(c, true); // 48 kHz: a 192 kHz multiplex
    c.scaOn[0] = true;
    c.scaInputMode = true;
    c.scaLevel[0] = 10.0f;
    c.scaFrequency[0] = 67000.0f;
    c.fmTransmitter.scaLowpass = lowpass; // the SCA page's low-pass: the deviation
}

// The subcarrier stands at its carrier with its level (10 % of full scale),
// band-limited around it, and moves by the SCA audio times the deviation,
// which the SCA page's low-pass sets.
TEST_F(CommonMultiplexTest, TheScaToneStandsAtItsCarrierAndFollowsItsAudio) {
    for (const float lowpass : {7000.0f, 4000.0f}) {
        SCOPED_TRACE(lowpass);
        auto c = make();
        enableSca(*c, lowpass);
        const int n = 4096;
        const auto idle = scaSamples(*c, 20000, 0.0f, n);
        EXPECT_TRUE(c->scaGeneration.load());
        EXPECT_EQ(c->plan.scaSteps, 4);
        EXPECT_FLOAT_EQ(c->plan.multiplexRate, 192000.0f);
        EXPECT_NEAR(amplitude(idle.data(), n, 67000.0, 192000.0), 3276.8, 3276.8 * 0.05);
        EXPECT_LT(amplitude(idle.data(), n, 92000.0, 192000.0), 30.0);
        EXPECT_LT(amplitude(idle.data(), n, 19000.0, 192000.0), 30.0);
        // Half of full scale on the SCA input: half the deviation up.
        const auto moved = scaSamples(*c, 20000, 16384.0f, n);
        EXPECT_NEAR(amplitude(moved.data(), n, 67000.0 + lowpass / 2, 192000.0), 3276.8, 3276.8 * 0.05);
        EXPECT_LT(amplitude(moved.data(), n, 67000.0, 192000.0), 300.0);
        for (float v : moved)
            ASSERT_TRUE(std::isfinite(v));
    }
}

// The band filter keeps the whole channel up to carrier + deviation +
// 250 Hz: a subcarrier swung to 100 Hz below that edge keeps its level, where
// the filter's automatic transition (about 215 Hz) would halve it.
TEST_F(CommonMultiplexTest, TheScaBandFilterCutsHardAtTheChannelEdge) {
    auto c = make();
    enableSca(*c);
    const int n = 4096;
    const double edge = 67000.0 + 7000.0 + 250.0;
    const float audio = static_cast<float>((edge - 100.0 - 67000.0) / 7000.0 * 32768.0);
    const auto inside = scaSamples(*c, 20000, audio, n);
    EXPECT_NEAR(amplitude(inside.data(), n, edge - 100.0, 192000.0), 3276.8, 3276.8 * 0.1);
    // 300 Hz beyond the edge nothing passes.
    const float beyond = static_cast<float>((edge + 300.0 - 67000.0) / 7000.0 * 32768.0);
    const auto outside = scaSamples(*c, 20000, beyond, n);
    EXPECT_LT(amplitude(outside.data(), n, edge + 300.0, 192000.0), 3276.8 * 0.02);
}

TEST_F(CommonMultiplexTest, NoScaWithoutTheMultiplexOutputOrTheScaInput) {
    for (int which = 0; which < 2; ++which) {
        auto c = make();
        enableSca(*c);
        if (which == 0) {
            setFmOutput(*c, false);
            c->fmTransmitter.alwaysEncode = false;
        } else
            c->scaInputMode = false;
        float pair[2] = {0.0f, 0.0f};
        const float second[2] = {1000.0f, 1000.0f};
        for (int f = 0; f < 3000; ++f)
            c->processInterleaved(pair, f == 0, 1, second, 48000.0f);
        EXPECT_FALSE(c->scaGeneration.load()) << which;
        EXPECT_EQ(c->scaSamples.load(), 0u) << which;
        EXPECT_FALSE(c->mainFramework->scaOn.load()) << which;
    }
}

// The first tilt analyser corrects channels 0 and 1 before they enter the
// framework, unless the block's input is analysed as an FM multiplex.
TEST_F(CommonMultiplexTest, TheInputTiltCorrectsTheEnteringChannels) {
    auto c = make();
    Tilt* t = c->tiltAnalysers[0];
    ASSERT_NE(t, nullptr);
    t->rc = 0.001f;
    t->fadeSpeed = 0.5f;
    c->inputTiltOn = true;
    c->updateBlockConfiguration(48000.0f);
    Tilt reference;
    reference.rc = 0.001f;
    reference.fadeSpeed = 0.5f;
    reference.sampleRate = 48000.0f;
    reference.updateCoefficients();
    float worst = 0.0f, last = 0.0f;
    for (int f = 0; f < 500; ++f) {
        float s = 5000.0f;
        c->processSample(s, false, 0, 48000.0f, 0.0f);
        const float want = reference.processSample(0, 5000.0f);
        last = c->exchange.input[0];
        worst = std::max(worst, std::fabs(last - want));
        float r = 0.0f;
        c->processSample(r, false, 1, 48000.0f, 0.0f);
    }
    EXPECT_LT(worst, 0.01f);
    EXPECT_GT(last, 5000.0f * 1.2f); // the step was lifted
    c->fmAnalysisInput = true;
    float s = 5000.0f;
    c->processSample(s, false, 0, 48000.0f, 0.0f);
    EXPECT_NEAR(c->exchange.input[0], 5000.0f, 0.01f);
}

TEST_F(CommonMultiplexTest, TheBlockStartPublishesTheMultiplexSwitchesAndTheEncoder) {
    auto c = make();
    stereoWithRds(*c);
    c->bs412On = true; // the limiter's meter follows the limiter
    float s = 0.0f;
    c->processSample(s, true, 0, 48000.0f, 0.0f);
    Framework& fw = *c->mainFramework;
    EXPECT_TRUE(fw.multiplexOn.load());
    EXPECT_FLOAT_EQ(fw.pilotLevel.load(), 9.0f);
    EXPECT_FLOAT_EQ(fw.rdsLevel.load(), 4.0f);
    EXPECT_FLOAT_EQ(fw.injectionFraction.load(), 0.13f);
    EXPECT_TRUE(fw.bs412Metering.load());
    EXPECT_EQ(fw.sharedMpx.load(), c->mpx);
    EXPECT_EQ(fw.rdsEncoder.load(), c->rds);
    ASSERT_NE(c->rds, nullptr);
    c->rds->adoptRequest(); // what the next block's preparation does
    EXPECT_TRUE(c->rds->stereoCopy);
    EXPECT_TRUE(c->rds->rdsEnabled);
    EXPECT_EQ(c->rds->pilotHz, 19000);
    EXPECT_FLOAT_EQ(c->rds->sampleRate, 192000.0f);
    EXPECT_EQ(c->rdsSyncSink, c->rds);
    // A muted pilot leaves the RDS; without the multiplex output nothing is
    // on, unless the FM page forces the multiplex without an output.
    c->pilotMuted = true;
    c->processSample(s, true, 0, 48000.0f, 0.0f);
    EXPECT_EQ(fw.pilotLevel.load(), 0.0f);
    setFmOutput(*c, false);
    c->processSample(s, true, 0, 48000.0f, 0.0f);
    EXPECT_TRUE(fw.multiplexOn.load()) << "forced by \"Force generate Composite\"";
    c->fmTransmitter.alwaysEncode = false;
    c->processSample(s, true, 0, 48000.0f, 0.0f);
    EXPECT_FALSE(fw.multiplexOn.load());
    EXPECT_TRUE(fw.bs412Metering.load()) << "the limiter runs without the multiplex output too";
    c->bs412On = false;
    c->processSample(s, true, 0, 48000.0f, 0.0f);
    EXPECT_FALSE(fw.bs412Metering.load());
}

// The BS.412 limiter takes pilot and RDS off the programme's budget and
// scales it by the injection gain of the configuration before: 1.0 at the
// first one, 0.87 (9 % pilot, 4 % RDS) from the second on; in the latched
// mode the output takes no gain and the budget is not scaled.
TEST_F(CommonMultiplexTest, TheLimiterBudgetTakesThePreviousInjectionGain) {
    auto c = make();
    stereoWithRds(*c);
    ASSERT_TRUE(c->mainChain && c->mainChain->bs412);
    BS412Limiter& limiter = *c->mainChain->bs412;
    float s = 0.0f;
    c->processSample(s, true, 0, 48000.0f, 0.0f);
    EXPECT_TRUE(limiter.multiplexCarried.load());
    EXPECT_FLOAT_EQ(limiter.injectionGain.load(), 1.0f);
    c->processSample(s, true, 0, 48000.0f, 0.0f);
    EXPECT_NEAR(limiter.injectionGain.load(), 0.87f, 1e-6);
    EXPECT_NEAR(c->mainFramework->multiplexInjectionGain.load(), 0.87f, 1e-6);
    const Bs412Settings settings;
    const double whole = 5869.854, pilot = 231.70474 * 9, rds = 231.70474 * 4;
    const double budget = std::sqrt(whole * whole - pilot * pilot - rds * rds);
    EXPECT_NEAR(deriveBs412Levels(settings, limiter.multiplex()).audio, budget / 0.87, 0.05);
    // The switch latches after a configuration; the next one takes it.
    c->latchedSwitchSetting = true;
    c->processSample(s, true, 0, 48000.0f, 0.0f);
    c->processSample(s, true, 0, 48000.0f, 0.0f);
    EXPECT_TRUE(limiter.latchedMode.load());
    EXPECT_FLOAT_EQ(c->mainFramework->multiplexInjectionGain.load(), 1.0f);
    EXPECT_NEAR(deriveBs412Levels(settings, limiter.multiplex()).audio, budget, 0.05);
    c->fmPathActive = false;
    c->latchedSwitchSetting = false;
    c->processSample(s, true, 0, 48000.0f, 0.0f);
    EXPECT_FALSE(limiter.multiplexCarried.load());
    EXPECT_NEAR(deriveBs412Levels(settings, limiter.multiplex()).audio, whole, 1e-3);
}

// Single-sideband stereo reaches the multiplex generators with its switch
// and method, allowed only while the composite clipper makes the multiplex;
// a method of 0 (none of the list) leaves it off.
TEST_F(CommonMultiplexTest, SingleSidebandStereoFollowsItsSwitchMethodAndTheCompositeClipper) {
    auto c = make();
    c->fmPathActive = true;
    setFmOutput(*c, true);
    c->stereoEncoding = true;
    ASSERT_NE(c->processingSettings, nullptr);
    struct Case {
        bool ssb;
        std::int32_t type;
        bool composite;
        bool on;
        std::uint32_t method;
        bool allowed;
    };
    const Case cases[] = {
        {true, 4, true, true, 4, true},   {true, 2, true, true, 2, true},
        {false, 4, true, false, 4, true}, {true, 0, true, false, 3, true},
        {true, 1, false, true, 1, false},
    };
    Framework& fw = *c->mainFramework;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.type);
        // As the settings pass stages them and the publish makes them live.
        c->processingSettings->clip2Ch.ssbOn = k.ssb;
        c->processingSettings->clip2Ch.ssbType = k.type;
        c->applyInstanceSettings();
        c->compositeSwitch = k.composite;
        float s = 0.0f;
        c->processSample(s, true, 0, 48000.0f, 0.0f);
        MultiplexSwitches sw;
        fw.loadMultiplexSwitches(sw);
        EXPECT_EQ(sw.sidebandOn, k.on);
        EXPECT_EQ(sw.sidebandType, k.method);
        EXPECT_EQ(sw.sidebandAllowed, k.allowed);
    }
}

// The composite clipper's measuring flags reach the multiplex generators:
// the RF-mask measure while the mask limiter is on with composite clipping
// (or forced without it) and the multiplex goes out, and the multipath
// clipper with its own switch.
TEST_F(CommonMultiplexTest, TheMaskAndMultipathClipperFlagsFollowTheirSwitches) {
    auto c = make();
    c->fmPathActive = true;
    c->stereoEncoding = true;
    c->fmTransmitter.alwaysEncode = false; // the multiplex only for the FM output
    ASSERT_NE(c->processingSettings, nullptr);
    struct Case {
        bool fmOutput, mask, composite, forced, multipath;
        bool maskOn, multipathOn;
    };
    const Case cases[] = {
        {true, true, true, false, false, true, false},
        {true, false, true, false, false, false, false},
        {true, true, false, false, true, false, true},
        {true, true, false, true, false, true, false},
        {false, true, true, false, true, false, true},
    };
    Framework& fw = *c->mainFramework;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.fmOutput << k.mask << k.composite << k.forced);
        setFmOutput(*c, k.fmOutput);
        Clip2ChSettings& fm = c->processingSettings->clip2Ch;
        fm.maskLimiterOn = k.mask;
        fm.enabled = k.composite;
        fm.maskWithoutComposite = k.forced;
        fm.multipathOn = k.multipath;
        c->applyInstanceSettings();
        float s = 0.0f;
        c->processSample(s, true, 0, 48000.0f, 0.0f);
        MultiplexSwitches sw;
        fw.loadMultiplexSwitches(sw);
        EXPECT_EQ(sw.maskClipperOn, k.maskOn);
        EXPECT_EQ(sw.multipathClipperOn, k.multipathOn);
    }
}

// The route rates follow the block configuration: the FM output route takes
// the multiplex rate (the smallest power-of-two multiple of the rate at or
// above 120 kHz, at most four times), every other route the rate itself.
// The multiplex is made for the FM output, or without it while the FM page
// forces it ("Force generate Composite even if no output", on unless a
// caller turns it off) with the FM path on.
TEST_F(CommonMultiplexTest, RouteRatesFollowTheRateAndTheMultiplex) {
    struct Case {
        float rate;
        bool fmOutput;
        bool forced;
        bool fmPath;
        std::int32_t fmRoute;
    };
    const Case cases[] = {
        {44100.0f, true, false, true, 176400}, {48000.0f, true, false, true, 192000},
        {96000.0f, true, false, true, 192000}, {192000.0f, true, false, true, 192000},
        {44100.0f, false, false, true, 44100}, {48000.0f, false, false, true, 48000},
        {96000.0f, false, false, true, 96000}, {192000.0f, false, false, true, 192000},
        {44100.0f, false, true, true, 176400}, {48000.0f, false, true, true, 192000},
        {48000.0f, false, true, false, 48000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz, FM output " << k.fmOutput << ", forced "
                                        << k.forced << ", FM path " << k.fmPath);
        auto c = make();
        c->fmPathActive = k.fmPath;
        c->fmTransmitter.alwaysEncode = k.forced;
        setFmOutput(*c, k.fmOutput);
        c->io->routeEnabled[0] = false;
        c->updateBlockConfiguration(k.rate);
        EXPECT_EQ(c->io->routeRate[0].load(), k.fmRoute);
        for (int code = 1; code < InstanceIo::kCodes; ++code)
            EXPECT_EQ(c->io->routeRate[code].load(), static_cast<std::int32_t>(k.rate)) << code;
        EXPECT_TRUE(c->io->routeEnabled[0].load());
    }
}

// The FM wave flag needs FM processing on and the multiplex output at 120 kHz
// or more (below 30 kHz no oversampling gets there). A later configuration at
// a low rate clears it.
TEST_F(CommonMultiplexTest, TheFmWaveNeedsAHighRateMultiplexAndFmOn) {
    struct Case {
        float rate;
        bool fmPath, fmOutput, forced;
        bool fmWave;
    };
    const Case cases[] = {
        {48000.0f, true, true, false, true},   {32000.0f, true, true, false, true},
        {192000.0f, true, true, false, true},  {22050.0f, true, true, false, false},
        {48000.0f, false, true, false, false}, {48000.0f, true, false, false, false},
        {48000.0f, true, false, true, true},   {22050.0f, true, false, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rate << " Hz, FM path " << k.fmPath << ", FM output "
                                        << k.fmOutput << ", forced " << k.forced);
        auto c = make();
        c->fmPathActive = k.fmPath;
        c->fmTransmitter.alwaysEncode = k.forced;
        setFmOutput(*c, k.fmOutput);
        c->updateBlockConfiguration(k.rate);
        EXPECT_EQ(c->fmWaveShown.load(), k.fmWave);
        // The same instance moved to a rate the multiplex cannot reach.
        c->updateBlockConfiguration(22050.0f);
        EXPECT_FALSE(c->fmWaveShown.load());
    }
}

// Before the first publishing step the FM output switch is the HVD mode.
TEST_F(CommonMultiplexTest, TheFmOutputSwitchStartsAsTheHvdMode) {
    for (const bool hvd : {false, true}) {
        Common c(nullptr, false, dir.path().string().c_str(), hvd);
        EXPECT_EQ(c.fmOutputSwitch(), hvd);
        EXPECT_EQ(c.io->syncSwitch[InstanceIo::kNormalOutputSwitch].load(), !hvd);
    }
}

} // namespace
