// Solo listening: the blocks behind the heard place stand aside in each
// block's own switches, from the hear record the settings side publishes to
// what a chain thread runs.
#include "engine/HearPositions.h"

#include "ProcessingChainRig.h"
#include "engine/Common.h"
#include "engine/settings/HearRecord.h"
#include "engine/settings/ProcessingSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using chain::ChainSwitches;
using Use = bool ChainSwitches::*;

/// Every switch that runs a block, with the movable blocks at known places:
/// immersive bass at placement 2 (place 29), bass enhancer and its equaliser
/// at 1 (42, 43), highs exciter at 2 (52), bass boost at 1 (46), bass clipper
/// at 0 (61).
struct AllOn {
    AllOn() {
        for (Use u : kAll)
            sw.*u = true;
        sw.bassPosition = 1;
        sw.highsExciterPosition = 2;
        s.bassHarmonics.placeInChain = 2;
        s.bassBoost.location = 1;
        s.bassClipper.location = 0;
    }
    static constexpr Use kAll[] = {
        &ChainSwitches::usePnr,           &ChainSwitches::useDeclip,
        &ChainSwitches::useFmHiss,        &ChainSwitches::useNoiseGate,
        &ChainSwitches::useStereoDelay,   &ChainSwitches::useReverb,
        &ChainSwitches::useNdMultiband,   &ChainSwitches::useBassHarmonics,
        &ChainSwitches::useAgc,           &ChainSwitches::useEqualizer,
        &ChainSwitches::useBassPart1,     &ChainSwitches::useBassEqualizer,
        &ChainSwitches::useMultiband3,    &ChainSwitches::useBassBoost,
        &ChainSwitches::useHighsExciter,  &ChainSwitches::useSb1,
        &ChainSwitches::useBs412,         &ChainSwitches::useBassClipper,
        &ChainSwitches::useFinalClipping, &ChainSwitches::useInputIir,
        &ChainSwitches::mainBandLimitOn,  &ChainSwitches::usePhaseFilter,
    };
    ChainSwitches sw;
    std::unique_ptr<chain::ChainSettings> settings{new chain::ChainSettings};
    chain::ChainSettings& s = *settings;
};

TEST(HearPositions, TheBlocksBehindTheHeardPlaceStandAside) {
    struct Case {
        const char* what;
        std::int32_t heard;
        std::vector<Use> running; ///< the switches left on; every other one of kAll is off
    };
    const std::vector<Use> all(std::begin(AllOn::kAll), std::end(AllOn::kAll));
    // The bandpass's filters (the input IIR high-pass among them, though it
    // runs first) sit at the bandpass's place, 55.
    const Case cases[] = {
        {"nothing heard", HearRecord::kNone, all},
        {"a place above the last", 63, all},
        {"the dehummer", 0, {&ChainSwitches::usePnr}},
        {"the reverb",
         13,
         {&ChainSwitches::usePnr, &ChainSwitches::useDeclip, &ChainSwitches::useFmHiss,
          &ChainSwitches::useNoiseGate, &ChainSwitches::useStereoDelay, &ChainSwitches::useReverb}},
        {"the immersive bass at its third place",
         29,
         {&ChainSwitches::usePnr, &ChainSwitches::useDeclip, &ChainSwitches::useFmHiss,
          &ChainSwitches::useNoiseGate, &ChainSwitches::useStereoDelay, &ChainSwitches::useReverb,
          &ChainSwitches::useNdMultiband, &ChainSwitches::useBassHarmonics, &ChainSwitches::useAgc,
          &ChainSwitches::useEqualizer}},
        {"the highs exciter at its first place after the multiband",
         44,
         {&ChainSwitches::usePnr, &ChainSwitches::useDeclip, &ChainSwitches::useFmHiss,
          &ChainSwitches::useNoiseGate, &ChainSwitches::useStereoDelay, &ChainSwitches::useReverb,
          &ChainSwitches::useNdMultiband, &ChainSwitches::useBassHarmonics, &ChainSwitches::useAgc,
          &ChainSwitches::useEqualizer, &ChainSwitches::useBassPart1,
          &ChainSwitches::useBassEqualizer, &ChainSwitches::useMultiband3}},
        {"the bandpass", 55, [&] {
             std::vector<Use> v = all;
             for (Use u : {&ChainSwitches::useSb1, &ChainSwitches::useBs412,
                           &ChainSwitches::useBassClipper, &ChainSwitches::useFinalClipping})
                 std::erase(v, u);
             return v;
         }()},
        {"the bass clipper at its last place", 61, [&] {
             std::vector<Use> v = all;
             std::erase(v, &ChainSwitches::useFinalClipping);
             return v;
         }()},
    };
    for (const Case& c : cases) {
        AllOn on;
        setAsideBehindHeard(on.sw, on.s, c.heard);
        for (std::size_t k = 0; k < std::size(AllOn::kAll); ++k) {
            const Use u = AllOn::kAll[k];
            const bool expected = std::find(c.running.begin(), c.running.end(), u) != c.running.end();
            EXPECT_EQ(on.sw.*u, expected) << c.what << ": switch " << k << " of the list";
        }
    }
}

TEST(HearPositions, MovableBlocksFollowTheirPlacement) {
    // Bass boost at placement 0 and the bass clipper at 2 have no place: never set aside.
    AllOn on;
    on.s.bassBoost.location = 0;
    on.s.bassClipper.location = 2;
    setAsideBehindHeard(on.sw, on.s, 0);
    EXPECT_TRUE(on.sw.useBassBoost);
    EXPECT_TRUE(on.sw.useBassClipper);
    // The bass clipper at placement 1 sits before the wideband compressor.
    AllOn before;
    before.s.bassClipper.location = 1;
    setAsideBehindHeard(before.sw, before.s, 57);
    EXPECT_TRUE(before.sw.useBassClipper);
    EXPECT_FALSE(before.sw.useSb1);
    EXPECT_EQ(hearPlaceOf(56, 1), 57);
    EXPECT_EQ(hearPlaceOf(15, 5), 49);
    EXPECT_EQ(hearPlaceOf(15, 6), -1);
    EXPECT_EQ(hearPlaceOf(45, 0), -1);
    EXPECT_EQ(hearPlaceOf(0, 0), -1); // not a movable block
}

// A chain thread's own copy of the switches drops the blocks behind the heard
// place; the published switches keep them, so they run again once nothing is
// heard.
TEST(HearPositions, AChainThreadRunsOnlyUpToTheHeardPlace) {
    using chaintest::ChainRig;
    ChainRig rig;
    rig.sw.usePnr = rig.sw.useFmHiss = rig.sw.useStereo = rig.sw.useAgc = true;
    rig.sw.heardPlace = 6; // the stereo block: the AGC behind it stands aside
    rig.fill(0);
    rig.runBlock(0);
    EXPECT_EQ(rig.chain->pnr->callCount(), 1u);
    EXPECT_EQ(rig.chain->fmHiss->callCount(), 1u);
    EXPECT_EQ(rig.chain->stereo->callCount(), 1u);
    EXPECT_EQ(rig.chain->agc->callCount(), 0u);
    EXPECT_FALSE(rig.chain->threadState(0)->sw.useAgc);
    EXPECT_TRUE(rig.chain->switches().load().useAgc);

    rig.sw.heardPlace = HearRecord::kNone;
    rig.fill(0);
    rig.runBlock(0);
    EXPECT_EQ(rig.chain->stereo->callCount(), 2u);
    EXPECT_EQ(rig.chain->agc->callCount(), 1u);
}

// Blocks that run without a chain switch of their own (the dereverb, the
// bass exciter) stand aside by their place too: heard before them the
// chain's output is what it is with the block off, heard after them what it
// is with the block on.
TEST(HearPositions, BlocksWithoutASwitchStandAsideByTheirPlace) {
    using chaintest::ChainRig;
    struct Case {
        const char* what;
        void (*enable)(chain::ChainSettings&, bool);
        std::int32_t heardBefore;
        std::int32_t heardAfter;
    };
    const Case cases[] = {
        {"the dereverb", [](chain::ChainSettings& s, bool on) { s.deReverb.enabled = on; }, 4, 7},
        {"the bass exciter",
         [](chain::ChainSettings& s, bool on) {
             // Shaped to work on the rig's low tones at once.
             s.endHighs.on = on;
             s.endHighs.maximumWorkingAbove = 60.0f;
             s.endHighs.rangeLow = 300.0f;
             s.endHighs.rangeHigh = 400.0f;
             s.endHighs.blockDuringShapeCollection = 1;
         },
         48, 56},
    };
    for (const Case& c : cases) {
        auto output = [&](bool on, std::int32_t heard) {
            ChainRig rig;
            c.enable(*rig.settings, on);
            rig.sw.heardPlace = heard;
            for (int block = 0; block < 16; ++block) {
                rig.fill(0, 29000.0f, block % 3 + 1);
                rig.runBlock(0);
            }
            return rig.snapshot(0);
        };
        const std::vector<float> off = output(false, HearRecord::kNone);
        const std::vector<float> on = output(true, HearRecord::kNone);
        ASSERT_NE(on, off) << c.what << " changes nothing here";
        EXPECT_EQ(output(true, c.heardBefore), off) << c.what << " heard behind";
        EXPECT_EQ(output(true, c.heardAfter), on) << c.what << " heard before";
    }
}

// The heard place goes out with the settings version the chain latches, and
// acts only while the hear and difference buttons are enabled.
TEST(HearPositions, TheHeardPlaceIsPublishedWithTheSettings) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    InstanceStartOptions options;
    auto c = std::make_unique<Common>(&options, false, dir.path().string().c_str());
    ASSERT_NE(c->mainChain, nullptr);
    c->fftOrderSetting = 11;
    c->channels = 2;
    c->applyInstanceSettings();
    std::vector<float> chunk(2 * 512, 0.1f);
    auto run = [&] {
        for (int f = 0; f < 8192; f += 512)
            c->processInterleaved(chunk.data(), f % 4096 == 0, 512, nullptr, 48000.0f);
    };
    run();
    EXPECT_EQ(c->mainChain->switches().load().heardPlace, HearRecord::kNone);

    // Staged only: the chain keeps hearing everything until the publish.
    c->processingSettings->hear.firstActive = 13;
    run();
    EXPECT_EQ(c->mainChain->switches().load().heardPlace, HearRecord::kNone);
    c->applyInstanceSettings();
    run();
    EXPECT_EQ(c->heardPlace.load(), 13);
    EXPECT_EQ(c->mainChain->switches().load().heardPlace, 13);

    c->general.hearAndDifference = 0;
    run();
    EXPECT_EQ(c->mainChain->switches().load().heardPlace, HearRecord::kNone);
    c.reset();
    platform::releaseFftSpecs();
}

} // namespace
