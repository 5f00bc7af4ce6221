// The main chain's per-block switches: the derivation rules and their way
// from the instance's settings into a running chain thread.
#include "engine/ChainSwitchDerivation.h"

#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct RuleCase {
    const char* name;
    void (*set)(ChainSwitchInputs&, chain::ChainSettings&);
    bool (*check)(const chain::ChainSwitches&);
};

const RuleCase kRules[] = {
    {"bypass", [](ChainSwitchInputs& in, chain::ChainSettings&) { in.bypass = true; },
     [](const chain::ChainSwitches& s) { return s.bypass; }},
    {"differenceButtonsOff",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.differenceButtons = false; },
     [](const chain::ChainSwitches& s) { return !s.differenceAllowed; }},
    {"multibandFlagAboveOrder8",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.stageSwitch = true; in.fftOrder = 9; },
     [](const chain::ChainSwitches& s) { return s.multibandFlag; }},
    {"multibandFlagNotAtOrder8",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.stageSwitch = true; in.fftOrder = 8; },
     [](const chain::ChainSwitches& s) { return !s.multibandFlag; }},
    {"deLossifierNeedsLongFrames",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         s.deLossifier.enabled = true;
         in.fftOrder = 11;
     },
     [](const chain::ChainSwitches& s) { return !s.useDeLossifier; }},
    {"deLossifierAtOrder12",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         s.deLossifier.enabled = true;
         in.fftOrder = 12;
     },
     [](const chain::ChainSwitches& s) { return s.useDeLossifier; }},
    {"resampled", [](ChainSwitchInputs& in, chain::ChainSettings&) { in.decimation = 2; },
     [](const chain::ChainSwitches& s) { return s.rateReduced && !s.frameMismatch; }},
    {"reducedInternalRate", [](ChainSwitchInputs& in, chain::ChainSettings&) { in.sameFrame = false; },
     [](const chain::ChainSwitches& s) { return s.frameMismatch && !s.rateReduced; }},
    {"outputModeWithOverrideOnFm",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         in.overrideActive = true;
         in.fmPathActive = true;
         in.processingMode = 5;
     },
     [](const chain::ChainSwitches& s) { return s.outputMode == 5; }},
    {"outputModeWithoutFm",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         in.overrideActive = true;
         in.processingMode = 5;
     },
     [](const chain::ChainSwitches& s) { return s.outputMode == 1; }},
    {"declipHeld",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.declip = in.declipHold = true; },
     [](const chain::ChainSwitches& s) { return !s.useDeclip; }},
    {"declip", [](ChainSwitchInputs& in, chain::ChainSettings&) { in.declip = true; },
     [](const chain::ChainSwitches& s) { return s.useDeclip; }},
    {"fmAnalysis",
     [](ChainSwitchInputs& in, chain::ChainSettings&) {
         in.fmAnalysisInput = true;
         in.fmAnalysisType = 1;
     },
     [](const chain::ChainSwitches& s) { return s.useFmDeemphasis && s.fmDeemphasisType == 1; }},
    {"startup", [](ChainSwitchInputs& in, chain::ChainSettings&) { in.startupPeriod = true; },
     [](const chain::ChainSwitches& s) { return s.startupPeriodActive; }},
    {"singlebandHeld",
     [](ChainSwitchInputs& in, chain::ChainSettings& s) {
         s.singleband.enabled = true;
         in.singlebandHold = true;
     },
     [](const chain::ChainSwitches& s) { return !s.useSb1; }},
    {"bassEnhancerParts",
     [](ChainSwitchInputs&, chain::ChainSettings& s) {
         s.bassEnhancer.enabled = true;
         s.bassEnhancer.part2.enabled = true;
         s.bassEnhancer.position = 2;
     },
     [](const chain::ChainSwitches& s) {
         return !s.useBassPart1 && s.useBassPart2 && s.bassPosition == 2;
     }},
    {"microphoneInput",
     [](ChainSwitchInputs& in, chain::ChainSettings&) { in.microphoneInput = true; },
     [](const chain::ChainSwitches& s) { return s.useMicChain; }},
    {"noMicrophoneChainWithoutTheMicrophoneInput",
     [](ChainSwitchInputs&, chain::ChainSettings& s) { s.micPnr.enabled = true; },
     [](const chain::ChainSwitches& s) { return !s.useMicChain; }},
    {"recordsSwitchStages",
     [](ChainSwitchInputs&, chain::ChainSettings& s) {
         s.multiband3.enabled = true;
         s.noiseGate.enabled = true;
         s.finalClipper.enabled = true;
     },
     [](const chain::ChainSwitches& s) {
         return s.useMultiband3 && s.useNoiseGate && s.useFinalClipping && !s.useLateMultiband3;
     }},
};

TEST(ChainSwitchDerivation, EachRuleSetsItsSwitches) {
    for (const RuleCase& rule : kRules) {
        SCOPED_TRACE(rule.name);
        ChainSwitchInputs in;
        auto settings = std::make_unique<chain::ChainSettings>();
        rule.set(in, *settings);
        EXPECT_TRUE(rule.check(deriveChainSwitches(chain::ChainSwitches{}, *settings, in)));
    }
}

// The post-AGC and wideband stages of each generation run while their
// parameter record is on and its compressor type names that generation.
TEST(ChainSwitchDerivation, CompressorStagesFollowTheirSwitchAndType) {
    struct Case {
        bool on;
        int type;
        bool firstGeneration, secondGeneration;
    };
    const Case cases[] = {
        {true, 1, true, false}, {true, 2, false, true}, {false, 1, false, false},
        {false, 2, false, false}, {true, 0, false, false}, {true, 3, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << " type " << c.type);
        auto settings = std::make_unique<chain::ChainSettings>();
        for (CompressorCommonSettings* p :
             {settings->agcCompressor.params, settings->agcCompressor2.common,
              settings->singlebandCompressor.params, settings->singlebandCompressor2.common}) {
            p->enabled = c.on;
            p->i1 = c.type;
        }
        const auto sw = deriveChainSwitches(chain::ChainSwitches{}, *settings, ChainSwitchInputs{});
        EXPECT_EQ(sw.useCompressor, c.firstGeneration);
        EXPECT_EQ(sw.useSb2, c.firstGeneration);
        EXPECT_EQ(sw.useCompressor2, c.secondGeneration);
        EXPECT_EQ(sw.useIcn2, c.secondGeneration);
    }
    // Each stage reads its own record.
    auto settings = std::make_unique<chain::ChainSettings>();
    settings->singlebandCompressor.params->enabled = true;
    settings->singlebandCompressor.params->i1 = 1;
    const auto sw = deriveChainSwitches(chain::ChainSwitches{}, *settings, ChainSwitchInputs{});
    EXPECT_TRUE(sw.useSb2);
    EXPECT_FALSE(sw.useCompressor || sw.useCompressor2 || sw.useIcn2);
}

TEST(ChainSwitchDerivation, FieldsItDoesNotOwnKeepTheirValue) {
    chain::ChainSwitches before;
    before.useReverb = true;
    before.clipValue = 0.25f;
    auto settings = std::make_unique<chain::ChainSettings>();
    const auto after = deriveChainSwitches(before, *settings, ChainSwitchInputs{});
    EXPECT_TRUE(after.useReverb);
    EXPECT_EQ(after.clipValue, 0.25f);
    EXPECT_EQ(after.outputMode, 1);
}

// The instance publishes at a block start; the chain thread that takes the
// next block works with that set.
TEST(ChainSwitchDerivation, TheSwitchesReachTheChainThreads) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    auto c = std::make_unique<Common>(nullptr, false, dir.path().string().c_str());
    ASSERT_NE(c->mainChain, nullptr);
    c->chainSettings->multiband3.enabled = true;
    c->differenceButtonsOn = false;
    c->declipOn = true;
    c->declipHold = true;
    c->fftOrderSetting = 11;
    c->microphoneInputMode = true;
    float frame[2] = {0.0f, 0.0f};
    for (int f = 0; f < 3 * 2048; ++f) {
        frame[0] = frame[1] = 100.0f;
        c->processInterleaved(frame, f % 1024 == 0, 1, nullptr, 48000.0f);
    }
    const chain::ChainSwitches live = c->mainChain->switches().load();
    EXPECT_EQ(live.useMultiband3, c->mainChain->multiband3 != nullptr);
    EXPECT_FALSE(live.differenceAllowed);
    EXPECT_FALSE(live.useDeclip);
    EXPECT_FALSE(live.bypass);
    EXPECT_TRUE(live.useMicChain);
    chain::ChainThreadState* ts = c->mainChain->threadState(0);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->sw.useMultiband3, live.useMultiband3);
    EXPECT_FALSE(ts->sw.differenceAllowed);
    c->bypass = true;
    for (int f = 0; f < 2 * 2048; ++f)
        c->processInterleaved(frame, f % 1024 == 0, 1, nullptr, 48000.0f);
    EXPECT_TRUE(c->mainChain->switches().load().bypass);
    EXPECT_TRUE(ts->sw.bypass);
}

} // namespace
