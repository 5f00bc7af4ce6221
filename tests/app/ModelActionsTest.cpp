/*
 * Checks what the Model does when an operator presses a button or answers a question. The first
 * group calls the action methods directly on a Lumivox built over fake services, then reads the
 * effect from the event log, the model's atomics or captured stderr. The modelActionFor tests
 * first check the mapping from button kind to member function. The last two build a whole ParSet
 * over a Common and a Model, and follow a press through to the multiband histograms and an answer
 * through to the crossover frequencies.
 */
#include "app/ModelActions.h"

#include "dsp/Multiband3.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "platform/Fft.h"
#include "support/TempDir.h"

#include "AppFakes.h"
#include "app/Lumivox.h"
#include "app/PresetList.h"
#include "params/BandLayout.h"
#include "params/PButton.h"
#include "params/PPopup.h"
#include "params/ParamValues.h"
#include "params/ValueParam.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"

#include <gtest/gtest.h>

namespace {

class ModelActionsTest : public ::testing::Test {
protected:
    ModelActionsTest() : app(appfakes::fakeServices(log)) { app.createInstance(InstanceSetup{}); }
    // Releases the model in the destructor body, while app and the log behind its fake services
    // still exist; members are destroyed only after this body.
    ~ModelActionsTest() override { app.model.release(); }
    appfakes::FakeParameterSet& params() {
        // An unchecked cast: it holds only as long as the services from appfakes supply a
        // FakeParameterSet.
        return static_cast<appfakes::FakeParameterSet&>(*app.model.parameters);
    }
    // Must stay declared before app, because members are built in this order and app's initializer
    // already passes the log to the fakes.
    appfakes::EventLog log;
    Lumivox app;
};

TEST_F(ModelActionsTest, FileButtonsLeaveTheLatestActionForTheNextFrame) {
    // The actions only store a number in a single slot, so nothing queues up: create overwrites
    // the export before it and leaves 14480, then the export of the current settings turns that
    // into 14482.
    app.model.exportPresetAction(0);
    app.model.createPresetAction(0);
    EXPECT_EQ(app.model.pendingFileAction.load(), 14480);
    app.model.exportCurrentSettingsAction(0);
    EXPECT_EQ(app.model.pendingFileAction.load(), 14482);
}

TEST_F(ModelActionsTest, SaveCurrentSettingsWithoutInformationUsesTheEmptyDatedName) {
    app.model.saveCurrentSettingsAction(0);
    // The name is author, "_-_", preset name, "_-_" and date. With author and name both empty, the
    // two separators meet as "_-__-_" in front of the date.
    const std::string path = app.model.presetsFolder() + "_-__-_1970-01-01_00-00-00.qks";
    EXPECT_EQ(log.count("save " + path + " id " + std::to_string(ID_SAVE_ALLSETTINGS)), 1);
    EXPECT_STREQ(app.model.presetList->currentInfo.getPath(), path.c_str());

    // Only the second save is made to fail, so the path checks above belong to the successful one
    // and the captured text to the failure.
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
    // A first use numbered 0 shows that counting began again after the clear, and -1 for the other
    // preset shows that its two earlier uses were forgotten.
    list.markUsed(PresetList::kActiveConfigId, kDefaultCleanUpPreset);
    EXPECT_EQ(list.rescan(kDefaultCleanUpPreset)->getUsageNumber(), 0);
    EXPECT_EQ(list.rescan(kDefaultProcessingPreset)->getUsageNumber(), -1);
}

TEST(ModelActionFor, EveryButtonKindOfTheTablesHasItsAction) {
    // A button of kind None has no action, so a caller must check for null before calling through
    // the result.
    EXPECT_EQ(modelActionFor(ButtonAction::None), nullptr);
    EXPECT_EQ(modelActionFor(ButtonAction::LogIn), &Model::logInAction);
    EXPECT_EQ(modelActionFor(ButtonAction::RestartSoundCards), &Model::restartSoundCardsAction);
    for (ButtonAction kind : {ButtonAction::VisitWebsite, ButtonAction::ExportLanguage,
                              ButtonAction::ResetMedians, ButtonAction::LogOut}) {
        EXPECT_NE(modelActionFor(kind), nullptr);
    }
}

/// A Model over a whole built parameter set and its instance.
struct BuiltSet {
    // The order of these members matters: the FFT tables are set up before Common is built, home
    // exists before its path is used, and set comes last because it takes the addresses of common
    // and model.
    bool fft = platform::initFftSpecs();
    testsupport::TempDir home;
    Common common{nullptr, false, home.path().string().c_str()};
    Model model;
    ParSet set{&common, &model};
    BuiltSet() { model.paramSet = &set; }
    // Members are destroyed in reverse order, set before model, so the model's raw pointer is
    // cleared first and never outlives the set.
    ~BuiltSet() { model.paramSet = nullptr; }
};

TEST(ModelActionFor, TheBuiltSetsButtonsRunTheirModelActions) {
    BuiltSet built;
    ASSERT_TRUE(built.fft);
    Common& common = built.common;
    ParSet& set = built.set;
    // The five band-split blocks, in both chains where they exist, each
    // with a history to lose.
    std::vector<Multiband3*> blocks;
    for (ProcessingChain* chain : {common.mainChain, common.secondChain}) {
        if (chain == nullptr)
            continue;
        for (Multiband3* block : {chain->multiband3.get(), chain->lateMultiband3.get(),
                                  chain->peMultiband.get(), chain->agcSectionMultiband.get(),
                                  chain->micMultiband.get()})
            if (block != nullptr)
                blocks.push_back(block);
    }
    // Without this minimum the loops below could run over an empty list and pass without testing
    // anything.
    ASSERT_GE(blocks.size(), 4u);
    // Seeds one histogram counter per block with 7, so that the 0 read after the press can only
    // come from the reset.
    for (Multiband3* block : blocks)
        block->display.simpleBands[0].histogram[0].total.set(7);
    auto* resetMedians = dynamic_cast<PButton*>(set.paramNamed("PARAM_ALL_RESETMEDIAN"));
    ASSERT_NE(resetMedians, nullptr);
    EXPECT_EQ(resetMedians->action, &Model::resetMediansAction);
    resetMedians->press(0);
    for (Multiband3* block : blocks)
        EXPECT_EQ(block->display.simpleBands[0].histogram[0].total.get(), 0);
}

// The operator's change of the bass equaliser's band count asks its band
// question, and "Yes" lays the crossovers out afresh for the new count.
TEST(ModelActionFor, TheBassEqualisersBandCountAsksAndTheAnswerReSpacesIt) {
    BuiltSet built;
    ASSERT_TRUE(built.fft);
    ParSet& set = built.set;
    auto* bands = dynamic_cast<ValueParam<int>*>(set.param(PARAM_NCME_BASS_Bands));
    auto* question = set.paramAs<PQuestion>(PARAM_WARNING_NCMEBASSBANDS);
    ASSERT_TRUE(bands && question);
    const auto frequency = [&](int band) {
        // The frequency ids of the bands are consecutive, so band 2 is found at the id of band 0
        // plus 2.
        return paramNumberOr(set.param(PARAM_NCME_BASS_Freq_band0 + band), -1.0);
    };
    // Picks a count that differs from the present one, 3 if it is 2 and otherwise 2, so that the
    // call below is a real change.
    const int count = bands->getValue(5) == 2 ? 3 : 2;
    ASSERT_TRUE(bands->setByUser(count));
    EXPECT_TRUE(question->listed) << "the band question is shown";
    ASSERT_EQ(question->answers.size(), 4u);
    question->answers[0]->execute(0); // "Yes"
    EXPECT_FALSE(question->listed);
    const float* layout = defaultBandFrequencies(5, count);
    for (int b = 0; b < count; ++b)
        EXPECT_FLOAT_EQ(static_cast<float>(frequency(b)), layout[b]) << b;
}

} // namespace
