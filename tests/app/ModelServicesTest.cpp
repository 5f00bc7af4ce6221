// The Model's services to the parameters: popups and messages by id, the
// settings groups of the scope actions, the load choices and the frame step.

#include "app/Model.h"
#include "AppFakes.h"
using appfakes::EventLog;
using appfakes::FakeParameterSet;

#include "app/FileDialogs.h"
#include "app/PassThroughInstance.h"
#include "app/PresetList.h"
#include "app/ScopeGroups.h"
#include "params/PEnum.h"
#include "params/PPopup.h"
#include "params/ParSet.h"
#include "params/ParamControlBase.h"
#include "params/ParamIds.h"
#include "params/ParamWidget.h"
#include "params/StructureParams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counts the refreshes of values and of options separately and ignores the other widget calls, so
// a test can tell how often a frame reached the control.
struct CountingWidget : ParamWidget {
    void setVisible(bool) override {}
    void setEnabled(bool) override {}
    void refreshValue() override { ++values; }
    void refreshOptions() override { ++options; }
    void refreshState() override {}
    void addContextMenuEntry(int, std::function<void()>) override {}
    int values = 0;
    int options = 0;
};

/// A Model with a small parameter set: a warning, the three scope actions and
/// two pages.
class ModelServicesTest : public ::testing::Test {
protected:
    // The set gets no Common and an empty tree builder; the parameters these tests rely on are
    // registered by hand in the body. It takes the model's address, so model is declared before
    // it.
    ModelServicesTest() : set(nullptr, &model, ParSet::TreeBuilder{}) {
        model.paramSet = &set;
        warning = add(new PWarning(&model, set.textBuffer(), kWarningId, nullptr, "Careful", "Text",
                                   300, 100, false));
        // The order reset, load, save fixes the indexes the tests use: actions[0] is reset,
        // actions[1] load and actions[2] save.
        const int actionIds[3] = {ID_ENUMACTION_RESET, ID_ENUMACTION_LOAD, ID_ENUMACTION_SAVE};
        for (int i = 0; i < 3; ++i) {
            actions[i] = add(new PEnumAction(&model, set.textBuffer(), actionIds[i], nullptr, false,
                                             0, 1, 0, {}, {}, {}, {"Scope|%s"}, false));
        }
        // This page belongs to the configuration group, whereas 13990 below belongs to no group;
        // the scope tests need one of each.
        webPage = add(new PSubLevel(&model, set.textBuffer(),
                                    paramIdFromIdentifier("ID_SUBLEVEL_GLOBAL_WEB"), {"Web"}, 1));
        otherPage = add(new PSubLevel(&model, set.textBuffer(), 13990, {"Other"}, 1));
    }
    // The set is destroyed before the model, being declared after it, so the model must let go of
    // its pointer here.
    ~ModelServicesTest() override { model.paramSet = nullptr; }

    // Registers the parameter and hands it back with its own type, so that the fixture can keep a
    // typed pointer without a cast. The calls share one counter.
    template <typename P> P* add(P* p) {
        set.registerParam(p, counter);
        return p;
    }
    // Ties a counting widget to a parameter. The widget is made first because the control receives
    // its address, and the returned reference stays valid when the vectors grow, since only the
    // unique_ptrs move and not the widgets.
    CountingWidget& bind(Param* p) {
        widgets.push_back(std::make_unique<CountingWidget>());
        bindings.push_back(std::make_unique<ParamControlBase>(p, widgets.back().get()));
        return *widgets.back();
    }
    static std::vector<std::string> labels(const PEnum* action) {
        std::vector<std::string> out;
        // Reads only the first optionCount entries, the part of the options that is in use.
        for (int i = 0; i < action->optionCount; ++i) {
            out.emplace_back(action->options[i].label);
        }
        return out;
    }

    // Also the popup that the latency test in ModelFrameTest expects, so the number cannot be
    // changed freely.
    static constexpr int kWarningId = 10430;
    Model model;
    ParSet set;
    int counter = 0;
    PWarning* warning;
    PEnumAction* actions[3];
    PSubLevel* webPage;
    PSubLevel* otherPage;
    // Declared before bindings so that the controls, which point at these widgets, are destroyed
    // first.
    std::vector<std::unique_ptr<CountingWidget>> widgets;
    std::vector<std::unique_ptr<ParamControlBase>> bindings;
};

TEST_F(ModelServicesTest, PopupsByIdAndTheirErrors) {
    testing::internal::CaptureStderr();
    model.showPopup(-1, 1);
    model.showPopup(14503, 1);
    model.showPopup(12000, 1); // an id without a parameter
    model.showPopup(14503, 0); // asked again, as every frame does: said once
    const std::string err = testing::internal::GetCapturedStderr();
    // Four calls leave two lines: -1 passes silently, 14503 complains on its first call but not on
    // its second, and 12000 complains once under its own identifier.
    EXPECT_EQ(err, std::string("Popup ID_IDCOUNT does not exist\n") + "Popup " +
                       paramIdentifier(12000) + " does not exist\n");

    model.showPopup(kWarningId, 1);
    EXPECT_TRUE(warning->listed);
    model.showPopup(kWarningId, 0);
    EXPECT_FALSE(warning->listed);
}

TEST_F(ModelServicesTest, AMessageShownTwiceIsQueuedOnce) {
    bind(warning);
    // The queue and the warning's own flag are reset together. Clearing only the queue could leave
    // the warning marked as queued although it is no longer in it, and the count below would then
    // be wrong.
    model.redrawQueue.clear();
    warning->queued = false;
    model.showMessage(kWarningId);
    model.showMessage(kWarningId);
    EXPECT_TRUE(warning->listed);
    EXPECT_EQ(model.redrawQueue.size(), 1u);

    testing::internal::CaptureStderr();
    // Unlike 12000 above, 14600 has no identifier to print, so the text falls back to "Unknown
    // ID".
    model.showMessage(14600);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Message Unknown ID does not exist\n");
}

TEST_F(ModelServicesTest, ScopeActionsOfferThePageGroupAndTheWholeSettings) {
    // Changing the page is enough to refill the options of the three scope actions; no separate
    // update call is made here.
    model.setCurrentPage(webPage, false);
    ASSERT_EQ(model.currentPage, webPage);
    // The configuration group is loaded and saved, never reset as a group.
    EXPECT_EQ(labels(actions[0]),
              (std::vector<std::string>{"All audio settings", "All audio and FM settings",
                                        "All settings (factory reset)"}));
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(labels(actions[i]),
                  (std::vector<std::string>{"All configuration settings", "All audio settings",
                                            "All audio and FM settings", "All settings"}));
        // The option carries the id of the group, not of the page that is open: the page is
        // ID_SUBLEVEL_GLOBAL_WEB, the value ID_SUBLEVEL_GLOBAL.
        EXPECT_EQ(actions[i]->options[0].value, paramIdFromIdentifier("ID_SUBLEVEL_GLOBAL"));
    }
    EXPECT_EQ(actions[2]->options[3].value, ID_SAVE_ALLSETTINGS);

    // A page of no group: the three whole-settings choices only.
    model.setCurrentPage(otherPage, false);
    EXPECT_EQ(actions[1]->optionCount, 3);
    // -1 records that the load action last had no group. The index is the same as in actions, so 1
    // stands for load.
    EXPECT_EQ(model.lastGroup[1], -1);
}

TEST_F(ModelServicesTest, TheSameGroupAgainMarksNothingChanged) {
    model.setCurrentPage(webPage, false);
    for (PEnumAction* a : actions) {
        // The first page change has marked the options as changed, so the flags are wiped for the
        // views; a flag found later must come from the calls that follow.
        a->optionsChangedInView.fill(0);
    }
    // The direct call gets as far as working out the group, finds the one already recorded and
    // leaves the flags alone. The page change further down stops earlier, at the unchanged page.
    model.updateScopeChoices(actions[1]);
    EXPECT_FALSE(actions[1]->optionsChanged(0));
    model.setCurrentPage(webPage, false); // the same page is ignored
    EXPECT_FALSE(actions[2]->optionsChanged(0));
}

TEST_F(ModelServicesTest, FullListsHoldEveryGroupTheBuildDefines) {
    model.buildScopeChoices();
    int defined = 0;
    for (int row = 0; row < kFullListRows; ++row) {
        // A row counts only if its group id resolves, that is, if it is not negative; the expected
        // lengths thus follow the table instead of a fixed number.
        defined += scopeGroupId(kScopeGroups[row]) >= 0 ? 1 : 0;
    }
    EXPECT_EQ(actions[1]->optionCount, defined);
    // Row 0 is the configuration group, which reset leaves out. With ten defined rows including
    // row 0, load would offer ten and reset nine; if row 0 is undefined, both lists are equally
    // long.
    EXPECT_EQ(actions[0]->optionCount,
              defined - (scopeGroupId(kScopeGroups[0]) >= 0 ? 1 : 0)); // no configuration row
    EXPECT_STREQ(actions[0]->options[actions[0]->optionCount - 1].label,
                 "All settings (factory reset)");
    EXPECT_STREQ(actions[1]->options[actions[1]->optionCount - 1].label, "All settings");
}

TEST(ModelLoadChoices, TableIdsAndOutOfRangeChoices) {
    // Choices start at 1, so 0, negative numbers and 25 give -1. Small numbers such as 1, 5 and 23
    // are looked up, while a number above 10000 is already a scope id and comes back as it is, as
    // 10709 does.
    EXPECT_EQ(Model::loadChoiceScope(0), -1);
    EXPECT_EQ(Model::loadChoiceScope(25), -1);
    EXPECT_EQ(Model::loadChoiceScope(-3), -1);
    EXPECT_EQ(Model::loadChoiceScope(1), ID_SAVE_REPAIR);
    EXPECT_EQ(Model::loadChoiceScope(5), ID_SAVE_ALLSETTINGS);
    EXPECT_EQ(Model::loadChoiceScope(23), ID_SAVE_REPAIR_NOPNR);
    EXPECT_EQ(Model::loadChoiceScope(10709), ID_SAVE_PROCESSING); // an id above 10000 itself
}

/// Dialogs that the operator always cancels, counting how often they were shown.
struct CancellingDialogs : FileDialogs {
    // The comma expression counts the call and then yields false, the answer of a cancelled
    // dialog; the path is left untouched.
    bool chooseSettingsSavePath(std::string&) override { return ++saves, false; }
    bool chooseSettingsOpenPath(std::string&) override { return ++opens, false; }
    int saves = 0, opens = 0;
};

TEST_F(ModelServicesTest, FrameStepRunsOnlyTheLatestFileActionAndDrainsTheQueue) {
    CancellingDialogs dialogs;
    model.fileDialogs = &dialogs;
    // The slot is written directly, without the button methods, to show that the frame step
    // depends only on the number it finds there.
    model.pendingFileAction = 14483; // export preset...
    model.pendingFileAction = 14480; // ...replaced by create, before the frame
    // The widget is bound before the page is marked as changed, so that the change has a control
    // to refresh when the queue is drained.
    CountingWidget& widget = bind(otherPage);
    otherPage->markChanged(0);
    ASSERT_EQ(model.redrawQueue.size(), 1u);

    testing::internal::CaptureStderr();
    model.processParamChanges();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Did not create preset\n");
    // Creating a preset asks for a file to open and exporting asks for one to save, so one open
    // and no save prove that the replaced export never ran.
    EXPECT_EQ(dialogs.opens, 1);
    EXPECT_EQ(dialogs.saves, 0);
    // Both slots must be idle again even though the dialog was cancelled; a number left in the
    // pending slot would bring the dialog back on the next frame.
    EXPECT_EQ(model.pendingFileAction.load(), Model::kNoFileAction);
    EXPECT_EQ(model.runningFileAction.load(), Model::kNoFileAction);
    EXPECT_TRUE(model.redrawQueue.empty());
    EXPECT_FALSE(otherPage->queued);
    EXPECT_EQ(widget.values, 1);
    EXPECT_TRUE(model.redrawDrainedOnce.load());

    // A frame without changes touches nothing.
    testing::internal::CaptureStderr();
    model.processParamChanges();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(widget.values, 1);

    testing::internal::CaptureStderr();
    // Each number needs its own frame, because a second one stored before the step would replace
    // the first. 777 matches no action and is reported instead of being ignored.
    model.pendingFileAction = 14482;
    model.processParamChanges();
    model.pendingFileAction = 777;
    model.processParamChanges();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Did not export current settings\nUnknown modal action\n");
}

/// Dialogs that answer with a fixed path.
struct ChoosingDialogs : FileDialogs {
    // Fills the caller's string first and then yields true, as when the operator confirms. The
    // chosen path has to be set before the model asks.
    bool chooseSettingsSavePath(std::string& path) override { return path = chosen, true; }
    bool chooseSettingsOpenPath(std::string& path) override { return path = chosen, true; }
    std::string chosen;
};

TEST_F(ModelServicesTest, APresetCreatedFromAFileGetsADatedNameAndItsOwnSources) {
    testsupport::TempDir dir;
    // The trailing slash is needed because file names are appended to the folder by plain
    // concatenation.
    const std::string folder = dir.path().string() + "/presets/";
    std::filesystem::create_directory(folder);
    PresetList list(&model, folder, builtinPresetTable(), {});
    model.presetList = &list;
    const std::string source = dir.file("My_Source.qks");
    // The source has no name and no author but does hold an old config source, so the test covers
    // both the defaults and the replacement of a stale value.
    std::ofstream(source) << "[Common]\nGain=3\n[Preset info]\nConfig source=/old/path.qks\n";
    ChoosingDialogs dialogs;
    dialogs.chosen = source;
    model.fileDialogs = &dialogs;

    model.pendingFileAction = 14480;
    testing::internal::CaptureStderr();
    model.processParamChanges();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The missing author becomes "Unknown author" and the name comes from the file name without
    // its extension. Spaces turn into underscores in the file name only; the Author key keeps its
    // space.
    const std::string created = folder + "Unknown_author_-_My_Source_-_1970-01-01_00-00-00.qks";
    const std::string text = testsupport::readFile(created);
    EXPECT_NE(text.find("Name=My_Source\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Author=Unknown author\n"), std::string::npos);
    // Both source keys point at the new file: the old path is replaced, and the repair source,
    // which the input lacked, is added.
    EXPECT_NE(text.find("Config source=" + created + "\n"), std::string::npos);
    EXPECT_NE(text.find("Repair source=" + created + "\n"), std::string::npos);
    EXPECT_NE(text.find("Gain=3\n"), std::string::npos); // every other key as read
    EXPECT_NE(list.rescan(created.c_str()), nullptr);
    // The list is local and ends before the fixture's model does, so the model must drop its
    // pointer.
    model.presetList = nullptr;
}

TEST_F(ModelServicesTest, AFileThatCannotBeReadCreatesNothing) {
    testsupport::TempDir dir;
    PresetList list(&model, dir.path().string() + "/", builtinPresetTable(), {});
    model.presetList = &list;
    ChoosingDialogs dialogs;
    // The dialog succeeds with a path that does not exist, so the failure comes from reading the
    // file. The parser's message is printed first, then that of the action.
    dialogs.chosen = dir.file("missing.qks");
    model.fileDialogs = &dialogs;
    model.pendingFileAction = 14480;
    testing::internal::CaptureStderr();
    model.processParamChanges();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not parse preset file\nDid not create preset\n");
    model.presetList = nullptr;
}

TEST_F(ModelServicesTest, ABuiltInPresetIsNeverDeletedAStoredOneIs) {
    // Records the paths it is asked to delete instead of touching the disk, so the test can see
    // which requests got past the model's own check.
    struct Deleting : FakeParameterSet {
        using FakeParameterSet::FakeParameterSet;
        bool deletePresetFile(const PresetEntry& entry) override {
            deleted.push_back(entry.getPath());
            return true;
        }
        std::vector<std::string> deleted;
    };
    EventLog log;
    auto owned = std::make_unique<Deleting>(log);
    // The plain pointer is taken before ownership moves to the model and may be used only until
    // the reset at the end of the test.
    Deleting* fake = owned.get();
    model.parameters = std::move(owned);
    PresetEntry builtIn;
    builtIn.builtIn = 1;
    builtIn.setPath("Default.qks");
    PresetEntry stored;
    stored.setPath("/presets/Mine.qks");

    testing::internal::CaptureStderr();
    EXPECT_FALSE(model.deletePreset(&builtIn));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "A built-in preset cannot be deleted\n");
    EXPECT_TRUE(model.deletePreset(&stored));
    // Only the stored path is listed, which shows that the built-in preset was refused before the
    // parameter set was asked.
    EXPECT_EQ(fake->deleted, (std::vector<std::string>{"/presets/Mine.qks"}));
    // The fake was built on the local log, while the model lives on in the fixture, so it is
    // destroyed here before the log goes out of scope.
    model.parameters.reset();
}

/// The frame preparation with a pass-through instance behind the Model.
class ModelFrameTest : public ModelServicesTest {
protected:
    ModelFrameTest() {
        model.processing = std::make_unique<PassThroughInstance>();
        bs412 = add(new PWarning(&model, set.textBuffer(), ID_PARAM_WARNING_BS412, nullptr,
                                 "BS.412", "Text", 300, 100, false));
    }
    // Runs before the base destructor, so the instance goes away while the parameter set is still
    // attached to the model.
    ~ModelFrameTest() override { model.processing.reset(); }
    // The cast relies on the constructor above having installed a PassThroughInstance; a test that
    // replaces model.processing must not use it.
    PassThroughInstance& inst() { return static_cast<PassThroughInstance&>(*model.processing); }
    /// One main-window frame: preparation, then the frame step that records the state.
    void frame() {
        // Preparation compares the instance with the recorded state, and the step after it records
        // the new one. In the reverse order a change would already be recorded when it is
        // compared, and no popup would appear.
        model.prepareParSet(0);
        model.processParamChanges();
    }
    static constexpr int ID_PARAM_WARNING_BS412 = 10432;
    PWarning* bs412;
};

TEST_F(ModelFrameTest, AFeatureSwitchedOnRaisesItsPopupOnTheNextFrameOnly) {
    // The first frame records the feature as off, giving the later switch a state to differ from.
    frame();
    EXPECT_FALSE(bs412->listed);
    inst().features[1] = 1; // the BS.412 limiter switched on
    frame();
    EXPECT_TRUE(bs412->listed);
    bs412->setShown(false); // the operator closes it
    frame();
    EXPECT_FALSE(bs412->listed); // still on, already recorded: not raised again
    inst().features[1] = 0;
    // The off state needs a frame of its own to be recorded. Setting 0 and then 1 between two
    // frames would look like no change.
    frame();
    inst().features[1] = 1;
    frame();
    EXPECT_TRUE(bs412->listed); // off and on again raises it again
}

TEST_F(ModelFrameTest, WithoutFrameStepsAFeaturePopupRepeatsPerRequest) {
    // No main window: only web requests prepare, nothing records the state.
    inst().features[1] = 1;
    // View 3 is a web request. With no frame step the recorded state stays off, so each request
    // sees the feature as newly switched on and raises the popup again.
    model.prepareParSet(3);
    EXPECT_TRUE(bs412->listed);
    bs412->setShown(false);
    model.prepareParSet(3);
    EXPECT_TRUE(bs412->listed);
}

TEST_F(ModelFrameTest, LoweringTheLatencyRaisesItsWarningAndRaisingItDoesNotHideIt) {
    inst().latencyMode = 5;
    // Records 5 as the starting point. The drop from 5 to 3 then raises the warning, and the rise
    // from 3 to 8 neither raises nor closes anything, so it stays listed.
    frame();
    inst().latencyMode = 3;
    frame();
    EXPECT_TRUE(warning->listed);
    inst().latencyMode = 8;
    frame();
    EXPECT_TRUE(warning->listed);
}

TEST_F(ModelFrameTest, StatePopupsFollowEdgesAndSomeStartAsIfShown) {
    // Reads the state the model keeps for a warning, indexed by the enum's number, rather than
    // whether a popup is listed.
    auto state = [this](WarningState w) { return model.popupStates[static_cast<int>(w)]; };
    // A schedule enabled at start-up is not announced.
    inst().warnings[static_cast<std::size_t>(WarningState::ScheduleEnabled)] = 1;
    frame();
    EXPECT_EQ(state(WarningState::ScheduleEnabled), 1u);
    inst().warnings[static_cast<std::size_t>(WarningState::NoAudio)] = 1;
    // This warning carries a level instead of on or off, and the limit is exclusive: 3 is stored
    // as state 0, while 4 in the next frame is stored as 1.
    inst().warnings[static_cast<std::size_t>(WarningState::ControlPrecision)] = 3;
    frame();
    EXPECT_EQ(state(WarningState::NoAudio), 1u);
    EXPECT_EQ(state(WarningState::ControlPrecision), 0u); // 3 is not above 3
    inst().warnings[static_cast<std::size_t>(WarningState::ControlPrecision)] = 4;
    frame();
    EXPECT_EQ(state(WarningState::ControlPrecision), 1u);
    // Two frames with the same state queue nothing the second time.
    model.redrawQueue.clear();
    frame();
    EXPECT_TRUE(model.redrawQueue.empty());
    EXPECT_GE(model.viewLevel[0], 0.0f);
}

} // namespace
