/*
 * Drives a Model through initialize, updateParSet and release with fake services in place of the
 * real ones. The fakes write what happens to them as strings into one shared event log, so a test
 * can compare the exact order of passes, saves and deletions. Inputs are set on the fakes before
 * an update, and results are read back from them, from the log or from the Model's own fields. Two
 * tests at the end need no fakes: they check the presets folder name and the redraw queue.
 */
#include "app/Model.h"

#include "AppFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

// The constructor only installs the factories. Each test calls initialize itself, so it can also
// look at the Model before that call.
class ModelTest : public ::testing::Test {
protected:
    ModelTest() {
        model.factories = appfakes::fakeServices(log).model;
        // Replaces the fake instance factory so that every new instance reports a latency of 7 and
        // an alternating feature pattern, values the initialize test can recognise in the Model's
        // records.
        model.factories.makeInstance = [this](const InstanceSetup& setup) {
            auto inst = std::make_unique<appfakes::LoggingInstance>(log, setup);
            inst->latencyMode = 7;
            inst->features = {1, 0, 1, 0, 1};
            return std::unique_ptr<ProcessingInstance>(std::move(inst));
        };
    }
    // Valid only between initialize and release. A second initialize builds new fakes, so fetch
    // the reference again and set its switches anew.
    appfakes::FakeParameterSet& params() {
        return static_cast<appfakes::FakeParameterSet&>(*model.parameters);
    }
    appfakes::LoggingInstance& inst() {
        return static_cast<appfakes::LoggingInstance&>(*model.processing);
    }
    // Declared before the model, so it is destroyed after it: the fakes the model owns still log
    // while they are being deleted.
    appfakes::EventLog log;
    Model model;
};

// The changed flag is the probe: a working update clears it, so a flag still at 1 shows that the
// call returned before doing anything.
TEST_F(ModelTest, UpdateBeforeInitializeOrAfterReleaseDoesNothing) {
    model.changed = 1;
    model.updateParSet();
    EXPECT_EQ(model.changed.load(), 1);
    model.initialize(InstanceSetup{}, nullptr);
    model.release();
    model.changed = 1;
    model.updateParSet();
    EXPECT_EQ(model.changed.load(), 1);
}

TEST_F(ModelTest, InitializeBuildsInstancePresetsFolderAndParameterSetAndRecordsTheState) {
    model.initialize(InstanceSetup{}, nullptr);
    EXPECT_EQ(model.initialised, 1);
    ASSERT_NE(model.processing, nullptr);
    ASSERT_NE(model.parameters, nullptr);
    ASSERT_NE(model.presetList, nullptr);
    EXPECT_EQ(model.presetsFolder(), appfakes::testHome().file(".lumivox.rc.presets/"));
    EXPECT_TRUE(std::filesystem::is_directory(model.presetsFolder()));
    EXPECT_EQ(model.lastLatency, 7u);
    EXPECT_EQ(std::vector<int>(model.lastFeatureState, model.lastFeatureState + 5),
              (std::vector<int>{1, 0, 1, 0, 1}));
    EXPECT_EQ(model.pendingFileAction.load(), Model::kNoFileAction);
    EXPECT_EQ(model.lastGroup[2], Model::kNoGroupYet);
    model.release();
}

TEST_F(ModelTest, UpdateRunsThePassesInOrderAndPublishes) {
    model.initialize(InstanceSetup{}, nullptr);
    params().agcRestart = true;
    params().scheduleChanged = true;
    inst().agcInUse = true;
    inst().agcLevel = 50.0f;
    inst().agcInput = 0.0f;
    // Drops what initialize logged, so the list below holds this one update alone.
    log.clear();
    model.changed = 1;
    model.updateParSet();
    EXPECT_EQ(model.changed.load(), 0);
    EXPECT_EQ(log.events(),
              (std::vector<std::string>{"updateFromParams", "updating on", "updateDependents",
                                        "updating off", "paramsToModel", "parseTimeSchedule",
                                        "applyInstanceSettings", "updateAvailability"}));
    // With an input level of 0 the gain is 50 x 0.01 = 0.5, which the upper limit brings down to
    // 0.01.
    EXPECT_FLOAT_EQ(inst().lastAgcStartGain.load(), 0.01f); // 0.5 clamped
    EXPECT_FALSE(params().agcRestart);
    EXPECT_FALSE(params().scheduleChanged);
    model.release();
}

TEST_F(ModelTest, WhenTheDriverSynchronisedOnlyAvailabilityRuns) {
    model.initialize(InstanceSetup{}, nullptr);
    params().driverSynchronised = true;
    params().agcRestart = true;
    log.clear();
    model.updateParSet();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"updateFromParams", "updateAvailability"}));
    // The request stays raised because the commit that would take it was skipped.
    EXPECT_TRUE(params().agcRestart); // not consumed
    model.release();
}

TEST_F(ModelTest, DependentPassIsSkippedWhileALoadRuns) {
    model.initialize(InstanceSetup{}, nullptr);
    params().loadingFlag = true;
    log.clear();
    model.updateParSet();
    EXPECT_EQ(log.count("updateDependents"), 0);
    // The updating flag still goes up and the settings pass still runs; a load holds back the
    // dependents alone.
    EXPECT_EQ(log.count("updating on"), 1);
    EXPECT_EQ(log.count("paramsToModel"), 1);
    model.release();
}

// The exception must not leave updateParSet. The flag comes down on the way out, and neither the
// settings pass nor the publish follows.
TEST_F(ModelTest, AThrowInTheDependentsPassLowersTheUpdatingFlagAndEndsTheUpdate) {
    model.initialize(InstanceSetup{}, nullptr);
    params().dependentsThrow = true;
    log.clear();
    model.changed = 1;
    model.updateParSet();
    EXPECT_EQ(log.events(), (std::vector<std::string>{"updateFromParams", "updating on",
                                                      "updateDependents", "updating off"}));
    // Cleared even though the update failed, so the flag alone does not ask for another try.
    EXPECT_EQ(model.changed.load(), 0);
    params().dependentsThrow = false;
    model.release();
}

TEST_F(ModelTest, ReleaseSavesOnlyWhenAskedAndOnlyOnce) {
    model.initialize(InstanceSetup{}, nullptr);
    // Has to match the logged text exactly. The count of 1 further down proves the spelling,
    // without which the count of 0 would mean little.
    const std::string save =
        "save " + appfakes::testHome().file(".lumivox.rc") + " scope 3 keep-list";
    model.release();
    EXPECT_EQ(log.count(save), 0);
    EXPECT_EQ(log.count("parameters deleted"), 1);
    // The parameter set's factory is handed a reference to the instance, so the set has to go
    // first.
    EXPECT_LT(log.indexOf("parameters deleted"), log.indexOf("instance deleted"));

    model.initialize(InstanceSetup{}, nullptr);
    inst().setSaveOnExit(true);
    model.release();
    model.release(); // a second release finds nothing to save
    EXPECT_EQ(log.count(save), 1);
    // The final synchronisation runs before the save.
    EXPECT_LT(log.indexOf("updateAvailability"), log.indexOf(save));
}

TEST_F(ModelTest, TheCommitSeedsTheAgcOnRequestWithTheEnginesStartGain) {
    model.initialize(InstanceSetup{}, nullptr);
    struct Case {
        bool inUse;
        float level, input, gain, expected; // expected -1: no seed handed over
    };
    // EXPECT_FLOAT_EQ never accepts a NaN, so this case passes only if the gain really comes out
    // as 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the pre-amplifier case the fourfold gain divides 1 x 0.01 by 4, which gives 0.0025.
    const Case cases[] = {
        {true, 0.5f, 0.0f, 1.0f, 0.005f},            // input level 0: level x 0.01
        {true, 50.0f, 0.0f, 1.0f, 0.01f},            // at most 0.01
        {true, -3.0f, 0.0f, 1.0f, 0.0f},             // a negative level gives 0
        {true, 1.0f, 1.0f / 32768.0f, 4.0f, 0.0025f}, // the pre-amplifier raises the input
        {true, nan, 1.0f, 1.0f, 0.0f},
        {false, 0.5f, 0.0f, 1.0f, -1.0f}, // the instance takes no seed: the request is still taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.input << " " << c.gain);
        inst().agcInUse = c.inUse;
        inst().agcLevel = c.level;
        inst().agcInput = c.input;
        inst().agcGain = c.gain;
        // Lies outside the 0 to 0.01 range of real seeds, so a missing seed differs from a seed of
        // 0, and no value is left over from the case before.
        inst().lastAgcStartGain = -1.0f;
        params().agcRestart = true;
        model.updateParSet();
        EXPECT_FLOAT_EQ(inst().lastAgcStartGain.load(), c.expected);
        EXPECT_FALSE(params().agcRestart);
        model.updateParSet(); // no request: no seed
    }
    model.release();
}

TEST(ModelPresetsFolder, CutAt254Characters) {
    EXPECT_EQ(presetsFolderFor("/home/op/.lumivox.rc"), "/home/op/.lumivox.rc.presets/");
    // 250 characters and the nine of ".presets/" make 259; the limit of 254 leaves room for four,
    // ".pre".
    const std::string longBase(250, 'a');
    const std::string folder = presetsFolderFor(longBase.c_str());
    EXPECT_EQ(folder.size(), 254u);
    EXPECT_EQ(folder, longBase + ".pre");
}

TEST(ModelQueue, QueueingReservesForEveryViewedParameter) {
    Model model;
    model.viewedParamCount = 5000;
    // The null pointer is queued like any other entry, as the size of 1 shows. Room for all 5000
    // is taken at once, so later entries up to that number do not move the queue's storage.
    EXPECT_EQ(model.queueParamUpdate(nullptr), 0);
    EXPECT_EQ(model.redrawQueue.size(), 1u);
    EXPECT_EQ(model.redrawQueue.capacity(), 5000u);
}

} // namespace
