#include "app/ModelActions.h"

#include "AppFakes.h"
#include "app/Lumivox.h"
#include "app/PresetList.h"
#include "params/PButton.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"

#include <gtest/gtest.h>

namespace {

class ModelActionsTest : public ::testing::Test {
protected:
    ModelActionsTest() : app(appfakes::fakeServices(log)) { app.createInstance(InstanceSetup{}); }
    ~ModelActionsTest() override { app.model.release(); }
    appfakes::FakeParameterSet& params() {
        return static_cast<appfakes::FakeParameterSet&>(*app.model.parameters);
    }
    appfakes::EventLog log;
    Lumivox app;
};

TEST_F(ModelActionsTest, FileButtonsLeaveTheLatestActionForTheNextFrame) {
    app.model.exportPresetAction(0);
    app.model.createPresetAction(0);
    EXPECT_EQ(app.model.pendingFileAction.load(), 14480);
    app.model.exportCurrentSettingsAction(0);
    EXPECT_EQ(app.model.pendingFileAction.load(), 14482);
}

TEST_F(ModelActionsTest, SaveCurrentSettingsWithoutInformationUsesTheEmptyDatedName) {
    app.model.saveCurrentSettingsAction(0);
    const std::string path = app.model.presetsFolder() + "_-__-_1970-01-01_00-00-00.qks";
    EXPECT_EQ(log.count("save " + path + " id " + std::to_string(ID_SAVE_ALLSETTINGS)), 1);
    EXPECT_STREQ(app.model.presetList->currentInfo.getPath(), path.c_str());

    params().saveSucceeds = false;
    testing::internal::CaptureStderr();
    app.model.saveCurrentSettingsAction(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Save unsuccessful\n");
}

TEST_F(ModelActionsTest, CloseYesStopsTheProgram) {
    app.model.closeYesAction(0);
    EXPECT_EQ(app.quit.load(), 1);
}

TEST_F(ModelActionsTest, ClearingRecentPresetsRestartsTheUsageNumbers) {
    PresetList& list = *app.model.presetList;
    list.markUsed(PresetList::kActiveConfigId, kDefaultProcessingPreset);
    list.markUsed(PresetList::kActiveConfigId, kDefaultProcessingPreset);
    app.model.clearRecentPresetsAction(0);
    list.markUsed(PresetList::kActiveConfigId, kDefaultCleanUpPreset);
    EXPECT_EQ(list.rescan(kDefaultCleanUpPreset)->getUsageNumber(), 0);
    EXPECT_EQ(list.rescan(kDefaultProcessingPreset)->getUsageNumber(), -1);
}

TEST(ModelActionFor, EveryButtonKindOfTheTablesHasItsAction) {
    EXPECT_EQ(modelActionFor(ButtonAction::None), nullptr);
    EXPECT_EQ(modelActionFor(ButtonAction::LogIn), &Model::logInAction);
    EXPECT_EQ(modelActionFor(ButtonAction::RestartSoundCards), &Model::restartSoundCardsAction);
    for (ButtonAction kind : {ButtonAction::VisitWebsite, ButtonAction::ExportLanguage,
                              ButtonAction::ResetMedians, ButtonAction::LogOut}) {
        EXPECT_NE(modelActionFor(kind), nullptr);
    }
}

TEST(ModelActionFor, TheBuiltSetsButtonsRunTheirModelActions) {
    Model model;
    ParSet set(nullptr, &model);
    model.paramSet = &set;
    std::vector<int> cleared;
    set.hooks.clearBandDisplayHistory = [&cleared](int block) { cleared.push_back(block); };
    auto* resetMedians = dynamic_cast<PButton*>(set.paramNamed("PARAM_ALL_RESETMEDIAN"));
    ASSERT_NE(resetMedians, nullptr);
    EXPECT_EQ(resetMedians->action, &Model::resetMediansAction);
    resetMedians->press(0);
    EXPECT_EQ(cleared, (std::vector<int>{0, 1, 2, 3, 4}));
    model.paramSet = nullptr;
}

} // namespace
