/*
 * Checks ParSetAccess against a fake logging instance and a real Model: that it builds its
 * parameter set, maps save scopes to their ids, hands out requests once and publishes through the
 * instance. Requests are raised by writing the set's fields directly, then read back through the
 * access object.
 */
#include "app/ParSetAccess.h"

#include "AppFakes.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/definitions/DefinitionIds.h"

#include <gtest/gtest.h>

namespace {

class ParSetAccessTest : public ::testing::Test {
protected:
    appfakes::EventLog log;
    // Members are built in declaration order: the instance needs the log, and the access object
    // needs both the instance and the model.
    appfakes::LoggingInstance instance{log, InstanceSetup{}};
    Model model;
    ParSetAccess access{instance, model};
};

TEST_F(ParSetAccessTest, BuildsTheParameterTreeAndNamesItsScopes) {
    ASSERT_NE(access.parSet(), nullptr);
    EXPECT_GT(access.parSet()->size(), 0);
    EXPECT_NE(access.codecErrorList(), nullptr);
    EXPECT_EQ(ParSetAccess::scopeId(SaveScope::TotalIni), ID_SAVE_TOTALINI);
    EXPECT_EQ(ParSetAccess::scopeId(SaveScope::Repair), ID_SAVE_REPAIR);
}

TEST_F(ParSetAccessTest, RequestsAreTakenOnce) {
    access.parSet()->agcRestartRequest = 1;
    access.parSet()->timeScheduleChanged = 1;
    // The first take reports the request and clears it, so the second finds nothing.
    EXPECT_TRUE(access.takeAgcRestartRequest());
    EXPECT_FALSE(access.takeAgcRestartRequest());
    EXPECT_TRUE(access.takeScheduleChanged());
    EXPECT_FALSE(access.takeScheduleChanged());
}

// The schedule and the AGC start gain the set reaches on its instance itself
// (see ParSetInstanceTest); the publish goes through the application's instance.
TEST_F(ParSetAccessTest, ThePublishingHookReachesTheInstance) {
    access.parSet()->hooks.applyInstanceSettings();
    EXPECT_EQ(instance.settingsPublished.load(), 1);
}

TEST_F(ParSetAccessTest, SettingsFilesReadAsNotLoadedUntilTheReaderExists) {
    access.resetScope(SaveScope::AudioFm, kResetModeApplicationStart);
    access.restoreCodecVersion(kResetModeApplicationStart);
    access.setInstanceVisible(0); // parameters this build may not define yet
    access.setInstanceName("Studio");
    // Only this result is checked; the calls above just have to return.
    EXPECT_FALSE(access.loadSettings("/nonexistent.qks", SaveScope::TotalIni, false));
}

} // namespace
