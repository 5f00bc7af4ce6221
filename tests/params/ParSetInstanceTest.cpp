// What the parameter set reaches of its processing instance itself: the
// passes under the settings lock, the schedule, the AGC start gain, the
// values the layout locks mirror and the dehummer's profiles; without an
// instance, the pass-through answers.
#include "params/ParSet.h"

#include "dsp/AgcMultiband.h"
#include "dsp/Multiband3.h"
#include "dsp/Pnr.h"
#include "engine/chain/ChainSettings.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/ScheduleSettings.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/NoiseProfiles.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/ParamIds.h"
#include "params/StatusServices.h"
#include "params/sync/VisibilityPass.h"

#include "InstanceSet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using InstanceFixture = paramtest::InstanceSet;

TEST(ParSetInstance, WithoutAnInstanceEveryAnswerIsThePassThroughOne) {
    ParSet set(nullptr, nullptr, ParSet::TreeBuilder{});
    EXPECT_TRUE(set.lockActions());
    set.unlockActions();
    EXPECT_FALSE(set.bypassed());
    EXPECT_TRUE(set.mainChainOutputFlag());
    GpsStatusView view;
    EXPECT_FALSE(set.streamFeedback(view));
    const LayoutSources sources = set.layoutSources();
    EXPECT_FALSE(sources.bassBoostOverride);
    EXPECT_EQ(sources.agcBands, 0.0);
    EXPECT_EQ(sources.agcStateFlag, 0.0);
    EXPECT_FALSE(sources.fmMultiplex);
    // The files keep the set's own copy of the profiles.
    EXPECT_EQ(set.noiseProfiles(), &set.noiseProfileCopy());
    // Requests without an instance do nothing (and do not crash).
    set.parseTimeSchedule();
    set.pushAgcStartGain();
    set.resetLoudnessMeasurement();
    set.copyCodecMessages();
    set.stageNoiseProfiles();
}

// The watch sees each pass start and end, the end also when the pass throws,
// and always under the settings lock.
TEST(ParSetInstance, ThePassWatchSeesEveryPassStartAndEnd) {
    ParSet set(nullptr, nullptr, ParSet::TreeBuilder{});
    std::vector<std::pair<SyncPass, bool>> seen;
    bool lockHeld = true;
    set.passWatch = [&](SyncPass pass, bool starting) {
        std::thread([&] {
            std::unique_lock<std::recursive_mutex> other(set.settingsLock, std::try_to_lock);
            lockHeld = lockHeld && !other.owns_lock();
        }).join();
        seen.emplace_back(pass, starting);
        if (pass == SyncPass::Dependents && starting)
            throw std::runtime_error("a rule failed");
    };
    set.runPass(SyncPass::ModelToParams);
    set.runPass(SyncPass::Availability);
    EXPECT_THROW(set.runPass(SyncPass::Dependents), std::runtime_error);
    const std::vector<std::pair<SyncPass, bool>> expected = {
        {SyncPass::ModelToParams, true}, {SyncPass::ModelToParams, false},
        {SyncPass::Availability, true},  {SyncPass::Availability, false},
        {SyncPass::Dependents, true},    {SyncPass::Dependents, false}};
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(lockHeld);
}

// The passes reach the set's own instance: a setting goes to the instance
// and an instance value comes back, with no hook installed.
TEST(ParSetInstance, ThePassesRunOnTheSetsInstance) {
    InstanceFixture f;
    Param* bypass = f.set->param(PARAM_Bypass);
    ASSERT_NE(bypass, nullptr);
    ASSERT_FALSE(f.common->bypass.load());
    setParamNumber(bypass, 1);
    f.set->runPass(SyncPass::ParamsToModel);
    EXPECT_TRUE(f.common->bypass.load());
    EXPECT_TRUE(f.set->bypassed());
    f.common->bypass = false;
    f.set->runPass(SyncPass::ModelToParams);
    EXPECT_EQ(paramNumberOr(bypass, -1), 0.0);
}

TEST(ParSetInstance, TheScheduleIsParsedFromTheInstancesTexts) {
    InstanceFixture f;
    ScheduleSettings& schedule = f.common->schedule;
    std::snprintf(schedule.times[0], sizeof schedule.times[0], "%s", "10:30"); // every day
    std::snprintf(schedule.times[1], sizeof schedule.times[1], "%s", "m 6");
    schedule.eventCount = 0;
    f.set->parseTimeSchedule();
    EXPECT_EQ(schedule.eventCount, 8);
}

// The start gain goes to the multiband AGC only while it is in use, from the
// level, the start-up input level and the input gain after the pre amplifier
// and its drive (a pre amplifier of 2 and a drive of 0.5 are no gain).
TEST(ParSetInstance, TheAgcStartGainReachesTheChainWhileTheAgcIsInUse) {
    InstanceFixture f;
    Common& c = *f.common;
    ASSERT_TRUE(c.mainChain != nullptr && c.mainChain->agc);
    c.agcLevel = 0.5f;
    c.agcStartupInputLevel = 0.0f;
    c.preAmp = 2.0f;
    c.processingSettings->agcLevels.inputGain = 0.5f;
    const float before = c.mainChain->agc->requestedBandGain();
    c.bandGainsOn = false;
    f.set->pushAgcStartGain();
    EXPECT_EQ(c.mainChain->agc->requestedBandGain(), before);
    c.bandGainsOn = true;
    f.set->pushAgcStartGain();
    EXPECT_FLOAT_EQ(c.mainChain->agc->requestedBandGain(), 0.005f);
}

TEST(ParSetInstance, TheLayoutSourcesAndTheOutputFlagAreTheInstances) {
    InstanceFixture f;
    Common& c = *f.common;
    c.processingSettings->lowMultiband.bandCount = 3;
    c.mainChain->lowMultiband->display.widebandLevel.set(1);
    c.compositeOutputOn = true;
    LayoutSources sources = f.set->layoutSources();
    EXPECT_EQ(sources.agcBands, 3.0);
    EXPECT_EQ(sources.agcStateFlag, 1.0);
    EXPECT_TRUE(sources.fmMultiplex);
    c.compositeOutputOn = false;
    EXPECT_FALSE(f.set->layoutSources().fmMultiplex);
    for (const bool flag : {true, false}) {
        c.mainChain->secondOutputOfBlock = flag;
        EXPECT_EQ(f.set->mainChainOutputFlag(), flag);
    }
}

/// Gives the instance's dehummer a learnt profile in its first slot.
PnrSharedState& learnFirstProfile(InstanceFixture& f) {
    PnrSharedState& pnr = f.common->chainSettings->pnr;
    PnrProfileSlot& slot = pnr.slots[0];
    slot.length = 4096;
    slot.overlap = 1024;
    slot.channels = 1;
    slot.sampleRate = 48000;
    slot.minimum[0][4] = 0.25f;
    pnr.ready = 1;
    return pnr;
}

// A save's profiles come from the instance's dehummer state; a load's go
// back to it, staged until the slot's block adopts them.
TEST(ParSetInstance, TheNoiseProfilesComeFromAndGoToTheInstancesDehummer) {
    InstanceFixture f;
    ASSERT_NE(f.common->chainSettings, nullptr);
    PnrSharedState& pnr = learnFirstProfile(f);
    NoiseProfileStore* store = f.set->noiseProfiles();
    ASSERT_EQ(store, &f.set->noiseProfileCopy());
    EXPECT_EQ(store->newValidData, 1);
    EXPECT_EQ(store->profiles[0].blockSize, 4096);
    EXPECT_FLOAT_EQ(store->profiles[0].minimum[0][4], 0.25f);

    store->profiles[1] = store->profiles[0];
    store->profiles[1].minimum[0][4] = 0.5f;
    store->profileChanged[1] = 1;
    f.set->stageNoiseProfiles();
    EXPECT_EQ(store->profileChanged[1], 0);
    auto staged = std::make_unique<PnrProfileSlot>();
    pnr.copyProfile(1, *staged);
    EXPECT_EQ(staged->length, 4096);
    EXPECT_FLOAT_EQ(staged->minimum[0][4], 0.5f);
}

// The publish step: the application's instance publishes first (the hook,
// once), then the set stages what a load changed of the profiles and the
// operating mode decides the user level, with or without an application.
TEST(ParSetInstance, ThePublishStepFollowsTheInstancesPublishWithTheProfilesAndTheLevel) {
    InstanceFixture f;
    ParSet& set = *f.set;
    ASSERT_NE(f.common->chainSettings, nullptr);
    PnrSharedState& pnr = learnFirstProfile(f);
    NoiseProfileStore* store = set.noiseProfiles();
    // A load gave the second slot a profile of its own.
    store->profiles[1] = store->profiles[0];
    store->profiles[1].minimum[0][4] = 0.75f;
    store->profileChanged[1] = 1;
    const std::int32_t before = set.userLevel;
    const double mode = before == 4 ? 0.0 : 4.0;
    ASSERT_TRUE(setParamNumber(set.param(PARAM_OperatingMode), mode));
    int publishes = 0;
    std::int32_t levelAtPublish = -2;
    std::uint8_t markAtPublish = 0;
    set.hooks.applyInstanceSettings = [&] {
        ++publishes;
        levelAtPublish = set.userLevel;
        markAtPublish = store->profileChanged[1];
    };
    set.publishSettings();
    EXPECT_EQ(publishes, 1);
    EXPECT_EQ(levelAtPublish, before) << "the instance publishes before the level moves";
    EXPECT_EQ(markAtPublish, 1) << "and before the profiles are staged";
    EXPECT_EQ(set.userLevel, operatingLevelOf(mode));
    EXPECT_EQ(store->profileChanged[1], 0);
    auto staged = std::make_unique<PnrProfileSlot>();
    pnr.copyProfile(1, *staged);
    EXPECT_FLOAT_EQ(staged->minimum[0][4], 0.75f);
}

// A settings load re-spreads the band layout, and that restarts the
// instance's start-up period, but only once it has processed a frame: the
// load before the first frame (the program's own start) leaves it alone.
TEST(ParSetInstance, ASettingsLoadRestartsTheStartUpPeriodOnceTheInstanceProcesses) {
    InstanceFixture f;
    const std::string file = f.home.file("saved.qks");
    ASSERT_TRUE(saveSettings(*f.set, file.c_str(), ID_SAVE_TOTALINI, false));
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    EXPECT_FALSE(f.common->startupRestartRequest.load());
    float frame[2] = {0.0f, 0.0f};
    f.common->processInterleaved(frame, true, 1, nullptr, 48000.0f);
    EXPECT_FALSE(f.common->startupRestartRequest.load());
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    EXPECT_TRUE(f.common->startupRestartRequest.load());
    f.common->processInterleaved(frame, true, 1, nullptr, 48000.0f);
    EXPECT_FALSE(f.common->startupRestartRequest.load());
    EXPECT_EQ(f.common->startupCounter.load(), 1);
    EXPECT_EQ(f.common->startupLimit, 192000);
}

} // namespace
