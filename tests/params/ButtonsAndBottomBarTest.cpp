#include "ParamTestSupport.h"

#include "LookedUpIdentifiers.h"
#include "app/PresetList.h"
#include "audio_io/InstanceIo.h"
#include "engine/Common.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/ListParams.h"
#include "params/MeterParams.h"
#include "params/PBool.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PPopup.h"
#include "params/PString.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"
#include "params/SettingsIo.h"
#include "params/StructureParams.h"
#include "params/definitions/ButtonsAndBottomBarDefinitions.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/definitions/DefinitionBuilders.h"
#include "params/definitions/ParSetDefinitionTarget.h"
#include "params/sync/ButtonsAndBottomBarRows.h"
#include "params/WaveParams.h"
#include "params/sync/AvailabilityPass.h"
#include "params/sync/DependentsPass.h"
#include "params/sync/HearPlaces.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/VisibilityPass.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include "InstanceSet.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using paramtest::ParamFixture;

namespace {

// ---- The layout rules -------------------------------------------------------------------

TEST(BottomBarLayout, TheThreeSwitchesShapeTheVerticalBar) {
    struct Case {
        LayoutSwitches s;
        BarLayout levels, output, mpx;
    };
    const Case cases[] = {
        // the construction values: MPX meters off, level scale on, level meters shown
        {{false, true, false}, {true, 4, 7}, {true, 1, 7}, {false, 1, 7}},
        {{true, true, true}, {true, 1, 7}, {false, 1, 10}, {true, 1, 7}},
        {{true, true, false}, {true, 5, 17}, {true, 1, 10}, {true, 1, 7}},
        {{false, false, true}, {false, 0, 0}, {false, 1, 0}, {false, 1, 0}},
    };
    for (const Case& c : cases) {
        const BarLayout levels = levelsHeaderLayout(c.s);
        const BarLayout output = outputScaleLayout(c.s);
        const BarLayout mpx = mpxScaleLayout(c.s);
        const std::string name = std::to_string(c.s.mpxMeters) + std::to_string(c.s.levelScale) +
                                 std::to_string(c.s.hideLevelMeters);
        EXPECT_EQ(levels.shown, c.levels.shown) << name;
        EXPECT_EQ(levels.columns, c.levels.columns) << name;
        EXPECT_EQ(levels.width, c.levels.width) << name;
        EXPECT_EQ(output.shown, c.output.shown) << name;
        EXPECT_EQ(output.width, c.output.width) << name;
        EXPECT_EQ(mpx.shown, c.mpx.shown) << name;
        EXPECT_EQ(mpx.width, c.mpx.width) << name;
    }
}

TEST(BottomBarLayout, AgcGroupCountsItsMeters) {
    struct Case {
        const char* name;
        AgcMeterInputs in;
        int unit;
        int columns, width;
        bool pre;
    };
    AgcMeterInputs twoBand{.type = 2, .bands = -1, .dualPre = true, .high = true, .bass = true};
    AgcMeterInputs none{.type = 1};
    AgcMeterInputs every{.type = 1, .high = true, .bass = true, .bars = {true, true, true, true},
                         .side = true, .singleband1 = true, .singleband2 = true};
    AgcMeterInputs fourBands{.type = 2, .bands = 4, .extraBand = true};
    const Case cases[] = {
        // high, bass, b1 (two bands), b2, x (the pre-stage): 5 columns, (1 + 1) x 7
        {"type 2, bands read as two", twoBand, 7, 5, 14, true},
        {"type 1, no meter", none, 7, 1, 7, false},
        {"type 1, every meter", every, 7, 10, 21, false},
        {"type 2, four bands with the extra band", fourBands, 7, 5, 14, false},
        {"level scale off", twoBand, 0, 5, 0, true},
    };
    for (const Case& c : cases) {
        const AgcLayout l = agcLayoutOf(c.in, c.unit);
        EXPECT_EQ(l.columns, c.columns) << c.name;
        EXPECT_EQ(l.width, c.width) << c.name;
        EXPECT_EQ(l.preStage, c.pre) << c.name;
    }
}

// ---- The group built over stand-ins of the groups it reads --------------------------------

/// The group-9 builder on its own, after stand-ins for the placement
/// selectors, switches and band locks of the groups before it.
class BottomBarFixture : public ParamFixture {
protected:
    void SetUp() override {
        set.identifierResolver = [this](std::string_view identifier) {
            const auto found = ids.find(identifier);
            return found != ids.end() ? found->second : paramIdFromIdentifier(identifier);
        };
        // Stand-ins take ids of a run no element uses.
        for (const char* name : {"PARAM_BassKestris_place", "PARAM_BassClipper_Location",
                                 "PARAM_biyf_before_mb", "LOCK_NCME_BASS_BANDS", "LOCK_MB5_BANDS"})
            numbers[name] = number(name);
        for (const char* name : {"PARAM_BassKestris_Enabled", "PARAM_BassClipper_Enabled",
                                 "PARAM_biyf_on", "PARAM_multiband3_on", "PARAM_MultibandEnabled"})
            switches[name] = flag(name);
        ParSetDefinitionTarget target(set);
        ConfigurationDefaults defaults;
        DefinitionContext context(target, counter, defaults);
        const int start = counter;
        defineButtonsAndBottomBar(context);
        set.groupLengths[8] = counter - start;
        finishButtonsAndBottomBar(set);
    }
    PInt* number(const char* name) {
        return add(new PInt(&model, buffer(), ids[name] = nextId++, 8, -100, 100, 100, 0, {},
                            {1, "S"}, {1, name}, {"N|%d"}));
    }
    PBool* flag(const char* name) {
        return add(new PBool(&model, buffer(), ids[name] = nextId++, false, 1, {}, {1, "S"},
                             {1, name}, {"B|%s"}, false));
    }
    /// Runs the bar rules over the group, as the passes do.
    void applyBars() {
        const BottomBarInputs in = readBottomBarInputs(set, set.instance);
        const int first = set.orderOf(ID_SUBLEVEL_BUTTONS);
        for (int i = first; i < first + set.groupLengths[8]; ++i)
            applyBottomBarRule(set, set.ordered()[i], in);
    }
    Param* p(int id) { return set.param(id); }
    int columns(int id) { return set.paramAs<PHr>(id)->span; }

    std::map<std::string, int, std::less<>> ids;
    std::map<std::string, PInt*> numbers;
    std::map<std::string, PBool*> switches;
    int nextId = 9200;
};

TEST_F(BottomBarFixture, OnePlacementCopyPerMovableBlockAndBandCountColumns) {
    constexpr int kKestris[6] = {ID_OPEN_BASSKESTRIS_OUT3_0, ID_OPEN_BASSKESTRIS_OUT3_1,
                                 ID_OPEN_BASSKESTRIS_OUT3_2, ID_OPEN_BASSKESTRIS_OUT3_3,
                                 ID_OPEN_BASSKESTRIS_OUT3_4, ID_OPEN_BASSKESTRIS_OUT3_5};
    struct Case {
        int place;
        bool kestrisOn;
        int clipperPlace;
        int mbBands;
        int bassBands;
        int bassColumns;
        bool clipperOn = true;
    };
    const Case cases[] = {
        {3, false, 0, 0, 0, 0, false}, {3, true, 1, 5, 4, 3, false}, {0, true, 1, 0, 1, 0},
        {5, true, 0, 8, -2, 0}, {6, true, 0, 0, 5, 4}, // place 6: no copy at all
    };
    for (const Case& c : cases) {
        numbers["PARAM_BassKestris_place"]->setValue(c.place);
        switches["PARAM_BassKestris_Enabled"]->setValue(c.kestrisOn);
        switches["PARAM_BassClipper_Enabled"]->setValue(c.clipperOn);
        numbers["PARAM_BassClipper_Location"]->setValue(c.clipperPlace);
        numbers["LOCK_NCME_BASS_BANDS"]->setValue(c.bassBands);
        setParamNumber(p(LOCK_MB_BANDS), c.mbBands);
        applyBars();
        const std::string name = "place " + std::to_string(c.place) + ", " +
                                 std::to_string(c.mbBands) + " bands";
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(p(kKestris[k])->listed, k == c.place) << name << ", copy " << k;
            EXPECT_EQ(p(kKestris[k])->visible, k == c.place && c.kestrisOn) << name << ", copy " << k;
        }
        EXPECT_EQ(p(ID_OPEN_CLIPPER_BC3)->listed, c.clipperPlace == 0) << name;
        EXPECT_EQ(p(ID_OPEN_CLIPPER_BC3_1)->listed, c.clipperPlace == 1) << name;
        // A bass clipper that is off keeps its header at its place, hidden;
        // the scale of the first place stays laid out, the second's does not.
        EXPECT_EQ(p(ID_OPEN_CLIPPER_BC3)->visible, c.clipperPlace == 0 && c.clipperOn) << name;
        EXPECT_EQ(p(PARAM_CLIP_BC_Display_DBS3)->listed, c.clipperPlace == 0) << name;
        EXPECT_EQ(p(PARAM_CLIP_BC_Display_DBS3_1)->listed, c.clipperPlace == 1 && c.clipperOn)
            << name;
        const bool old = c.mbBands == 0;
        for (int id : {ID_OPEN_MULTIBAND_OUT3, ID_OPEN_MULTIBAND_OUT3_QKXFP, PARAM_MBOLD_Display_DBS})
            EXPECT_EQ(p(id)->listed, old) << name << ", " << paramIdentifier(id);
        for (int id : {ID_OPEN_MULTIBAND3_OUT3, PARAM_MULTIBAND3_Display_DBS,
                       PARAM_MULTIBAND5_Display_DBS})
            EXPECT_EQ(p(id)->listed, !old) << name << ", " << paramIdentifier(id);
        if (!old) {
            EXPECT_EQ(columns(ID_OPEN_MULTIBAND3_OUT3), c.mbBands) << name;
        }
        EXPECT_EQ(columns(ID_OPEN_NCME_BASS_OUT3), c.bassColumns) << name;
        EXPECT_EQ(columns(ID_OPEN_NCME_BASS_OUT3_1), c.bassColumns) << name;
    }
}

TEST_F(BottomBarFixture, FirstStateOfTheBars) {
    // Built with the construction switches: levels header 4 columns, 7 wide.
    EXPECT_EQ(columns(ID_OPEN_LEVELS5), 4);
    EXPECT_EQ(p(ID_OPEN_LEVELS5)->layoutWidth, 7);
    EXPECT_TRUE(p(PARAM_OutputLevel_Display_DBS)->listed);
    EXPECT_FALSE(p(PARAM_MpxputLevel_Display_DBS)->listed);
    EXPECT_EQ(p(ID_OPEN_LEVELS7)->layoutWidth, 10);
    // The level meters' overload lamps and thresholds.
    auto* in = set.paramAs<PDisplayTwo>(OUTPUT_LEVEL_INPUT2);
    auto* out = set.paramAs<PDisplayTwo>(OUTPUT_LEVEL_HARDLIMIT2);
    auto* out2 = set.paramAs<PDisplayTwo>(OUTPUT_LEVEL_HARDLIMIT);
    ASSERT_TRUE(in && out && out2);
    EXPECT_EQ(in->overloadMode, 1);
    EXPECT_EQ(out->overloadMode, 2);
    EXPECT_EQ(in->overloadColour, 16);
    EXPECT_FLOAT_EQ(out->overloadThreshold, 1.0005f); // no rate conversion
    EXPECT_FLOAT_EQ(out2->overloadThreshold, 1.0000117f);
    EXPECT_EQ(out->webBoxWidth, 1800);
    EXPECT_EQ(out->webBoxHeight, 0);
    // An instance that has not reconfigured yet converts no rate; one whose
    // chain runs its frames at another rate does.
    Common& instance = attachInstance();
    applyBars();
    EXPECT_FLOAT_EQ(out->overloadThreshold, 1.0005f);
    instance.planSampleRate = 48000.0f;
    instance.planBlockRate = 32000.0f;
    applyBars();
    EXPECT_FLOAT_EQ(out->overloadThreshold, 1.025f);
    instance.planBlockRate = 48000.0f;
    applyBars();
    EXPECT_FLOAT_EQ(out->overloadThreshold, 1.0005f);
    EXPECT_FLOAT_EQ(out2->overloadThreshold, 1.0000117f);
    // Pages of the bar are never translated; the download button is not shown;
    // the third bar and the FM levels start hidden; scales take no box width.
    EXPECT_FALSE(p(ID_SUBLEVEL_BOTTOM2B)->translatable);
    EXPECT_FALSE(p(ID_ENUMACTION_DOWNLOAD)->listed);
    EXPECT_FALSE(p(ID_SUBLEVEL_BOTTOM3)->visible);
    EXPECT_FALSE(p(ID_FM_LRBar)->visible);
    EXPECT_EQ(p(PARAM_NoiseGate_Display_DBS)->webBoxHeight, 85);
    EXPECT_EQ(p(PARAM_CLIP_Display_DBS)->webBoxWidth, 0);
    EXPECT_EQ(p(ID_BOTTOM_SWITCH)->type, 43);
    EXPECT_EQ(p(ID_BOTTOM_SWITCH)->webBoxWidth, 200);
    // Group headers lead to the processing top page once it exists.
    EXPECT_EQ(set.paramAs<PHr>(ID_OPEN_LEVELS4)->linkedPage, ID_SUBLEVEL_TOP2);
    // The FM levels follow the lock of the FM and multiplex output.
    setParamNumber(p(LOCK_FMMPX_ON), 1);
    applyBars();
    EXPECT_TRUE(p(ID_SUBLEVEL_FM2)->listed);
    EXPECT_TRUE(p(ID_FM_LRBar)->visible);
}

TEST_F(BottomBarFixture, SaveCurrentSettingsFollowsTheActivePreset) {
    EXPECT_FALSE(p(ID_PRESETVELTA_SAVE_TO_CURRENT)->visible); // no active preset here
    auto* active = add(new PString(&model, buffer(), ID_PRESETVELTA_ACTIVE_CONFIG, 384, "", {},
                                   {1, "S"}, {1, "Active"}, {"A|%s"}));
    setParamText(active, "/presets/a.qks");
    applyBars();
    EXPECT_TRUE(p(ID_PRESETVELTA_SAVE_TO_CURRENT)->visible);
    setParamText(active, "");
    applyBars();
    EXPECT_FALSE(p(ID_PRESETVELTA_SAVE_TO_CURRENT)->visible);
}

// ---- The whole tree ---------------------------------------------------------------------

struct TreeFixture : paramtest::InstanceSet {
    explicit TreeFixture(int instanceNumber = 0)
        : InstanceSet({}, nullptr,
                      [instanceNumber](Common& c) { c.instanceNumber = instanceNumber; }) {}
};

TEST(ButtonsAndBottomBar, LookedUpIdentifiersResolveInTheGroup) { expectGroupResolves(9); }

TEST(ButtonsAndBottomBar, ScopeActionsAndLinks) {
    TreeFixture f;
    EXPECT_EQ(f.set->groupLengths[8], 212);
    // The notices end the tree, after the questions and the last warnings.
    EXPECT_EQ(f.set->ordered()[f.set->orderOf(ID_SUBLEVEL_BUTTONS) + 211]->id,
              ID_MESSAGE_PNR_CONTIN_BUTTON);
    // Until the Model fills their options the scope actions are not saved.
    for (int id : {ID_ENUMACTION_RESET, ID_ENUMACTION_LOAD, ID_ENUMACTION_SAVE}) {
        EXPECT_FALSE(f.param(id)->isSaved()) << paramIdentifier(id);
        EXPECT_EQ(f.param(id)->webBoxWidth, 85);
    }
    auto* load = f.set->paramAs<PEnumAction>(ID_ENUMACTION_LOAD);
    ASSERT_NE(load, nullptr);
    testing::internal::CaptureStderr();
    load->execute();
    f.set->paramAs<PEnumAction>(ID_ENUMACTION_SAVE)->execute();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Trying to execute an unknown PEnumAction\nTrying to execute an unknown PEnumAction\n");
    // The web page, named for the screen: load links before save links,
    // paths bare for instance 0.
    EXPECT_STREQ(f.param(ID_SUBLEVEL_BUTTONS_WEBINTERFACE)->getViewText(3, 0), "Settings files");
    const int web = f.set->orderOf(ID_SUBLEVEL_BUTTONS_WEBINTERFACE);
    const int order[] = {ID_LINK_LOAD_AUDIO, ID_LINK_LOAD_AUDIO_FM, ID_LINK_LOAD_ALL,
                         ID_LINK_SAVE_AUDIO, ID_LINK_SAVE_AUDIO_FM, ID_LINK_SAVE_ALL};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.set->ordered()[web + 1 + i]->id, order[i]);
    EXPECT_EQ(f.set->paramAs<PLink>(ID_LINK_LOAD_ALL)->targetPath, "/upload/preset/10386/");
    EXPECT_EQ(f.set->paramAs<PLink>(ID_LINK_SAVE_AUDIO)->upload, 0);

    TreeFixture second(1);
    EXPECT_EQ(second.set->paramAs<PLink>(ID_LINK_LOAD_ALL)->targetPath,
              "/instance2/upload/preset/10386/");
}

TEST(ButtonsAndBottomBar, DontWarnMeAgainIsKeptInTheSettingsFile) {
    testsupport::TempDir dir;
    const std::string file = (dir.path() / "settings.qks").string();
    {
        TreeFixture f;
        auto* noiseGate = f.set->paramAs<PWarning>(PARAM_WARNING_NOISEGA);
        auto* agc = f.set->paramAs<PWarning>(PARAM_WARNING_AGC);
        ASSERT_TRUE(noiseGate && agc);
        ASSERT_NE(noiseGate->rememberSetting, nullptr);
        noiseGate->setShown(true);
        noiseGate->toggleDontWarnAgain(); // the box ticked, then Close
        noiseGate->closeAnswer.execute(0);
        agc->setShown(true);
        agc->closeAnswer.execute(0); // Close with the box clear
        modelToParams(*f.set, *f.common);
        EXPECT_EQ(noiseGate->rememberSetting->getValue(5), 4);
        EXPECT_EQ(agc->rememberSetting->getValue(5), 0);
        // Stored once: a second run keeps the value and the popup follows it.
        modelToParams(*f.set, *f.common);
        EXPECT_EQ(noiseGate->rememberSetting->getValue(5), 4);
        EXPECT_FALSE(noiseGate->answerPending);
        ASSERT_TRUE(saveSettings(*f.set, file.c_str(), ID_SAVE_TOTALINI, false));
    }
    TreeFixture restarted;
    ASSERT_TRUE(loadSettings(*restarted.set, false, file.c_str(), ID_SAVE_TOTALINI));
    modelToParams(*restarted.set, *restarted.common);
    auto* noiseGate = restarted.set->paramAs<PWarning>(PARAM_WARNING_NOISEGA);
    auto* agc = restarted.set->paramAs<PWarning>(PARAM_WARNING_AGC);
    EXPECT_EQ(noiseGate->rememberSetting->getValue(5), 4);
    noiseGate->setShown(true); // raised: the remembered answer closes it at once
    EXPECT_FALSE(noiseGate->listed);
    agc->setShown(true);
    EXPECT_TRUE(agc->listed);
    // A warning without a remembered choice shows every time.
    auto* exception = restarted.set->paramAs<PWarning>(PARAM_WARNING_EXCEPTION);
    EXPECT_EQ(exception->rememberSetting, nullptr);
    exception->setShown(true);
    EXPECT_TRUE(exception->listed);
}

TEST(ButtonsAndBottomBar, QuestionsRememberTheirAnswers) {
    TreeFixture f;
    auto* bands = f.set->paramAs<PQuestion>(PARAM_WARNING_MBBANDS);
    auto* close = f.set->paramAs<PQuestion>(PARAM_WARNING_CLOSE);
    ASSERT_TRUE(bands && close);
    ASSERT_EQ(bands->answers.size(), 4u);
    ASSERT_EQ(close->answers.size(), 3u);
    // "Always ask" and the two remembering answers.
    ASSERT_EQ(bands->answerOptions.size(), 3u);
    EXPECT_EQ(bands->answerOptions[2].value, 1);
    bands->setShown(true);
    bands->answers[3]->execute(0); // "No, and don't ask again"
    EXPECT_FALSE(bands->listed);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(bands->rememberSetting->getValue(5), 1);
    // From now on a change of the band count answers at once, unasked.
    ASSERT_NE(bands->selectedAnswer, nullptr);
    EXPECT_EQ(bands->selectedAnswer->answerValue, 1);
    bands->setShown(true);
    EXPECT_FALSE(bands->listed);
    modelToParams(*f.set, *f.common); // the passes that follow the unasked answer
    EXPECT_EQ(bands->rememberSetting->getValue(5), 1);
    // "Always ask" in the setting (as a settings file may hold) asks again.
    bands->rememberSetting->setValue(0);
    paramsToModel(*f.set, *f.common);
    modelToParams(*f.set, *f.common);
    bands->setShown(true);
    EXPECT_TRUE(bands->listed);
    // "No" alone remembers nothing.
    close->setShown(true);
    close->answers[0]->execute(0);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(close->rememberSetting->getValue(5), 0);
}

TEST(ButtonsAndBottomBar, ExclusiveHearEndsTheGroup) {
    TreeFixture f;
    HearRecord& hear = f.common->processingSettings->hear;
    hear.flags[0] = 1;
    hear.flags[26] = 1;
    hear.lastSelected = 0;
    // The newer switch wins; the rerun of the passes settles in one level.
    EXPECT_TRUE(runExclusiveHearStep(*f.set, f.common.get()));
    EXPECT_EQ(hear.flags[0], 0);
    EXPECT_EQ(hear.flags[26], 1);
    EXPECT_FALSE(runExclusiveHearStep(*f.set, f.common.get()));
    // While a settings file loads the record is made exclusive all the same.
    f.set->loading = 1;
    hear.flags[0] = 1;
    EXPECT_TRUE(runExclusiveHearStep(*f.set, f.common.get()));
    EXPECT_EQ(hear.flags[0] + hear.flags[26], 1);
    f.set->loading = 0;
}

// A hear switch turned on in a view reaches the processing through the
// publish step; a second one wins, and the first shows off again after the
// one nested rerun of the passes.
TEST(ButtonsAndBottomBar, TheNewerHearSwitchWinsInTheViewsAndTheProcessing) {
    TreeFixture f;
    Param* dehummer = f.set->paramNamed("PARAM_pnr_hear");
    Param* gate = f.set->paramNamed("PARAM_NoiseHear");
    ASSERT_NE(dehummer, nullptr);
    ASSERT_NE(gate, nullptr);
    HearRecord& hear = f.common->processingSettings->hear;
    auto heardAfterPublish = [&] {
        f.common->applyInstanceSettings();
        f.common->latchChainSettings(0);
        return f.common->heardPlace.load();
    };
    auto viewSets = [&](Param* p, double v) {
        setParamNumber(p, v);
        resetHearStepStats();
        paramsToModel(*f.set, *f.common);
    };

    viewSets(dehummer, 1);
    EXPECT_EQ(hear.flags[0], 1);
    EXPECT_EQ(hear.firstActive, 0);
    EXPECT_EQ(hearStepStats().reruns, 1);
    EXPECT_EQ(hearStepStats().deepestNesting, 1) << "a rerun ends after one level";
    EXPECT_EQ(heardAfterPublish(), 0);

    // One switch on and nothing moved: no pass reruns.
    resetHearStepStats();
    paramsToModel(*f.set, *f.common);
    updateAvailability(*f.set, *f.common);
    updateDependents(*f.set, *f.common);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(hearStepStats().reruns, 0);

    viewSets(gate, 1);
    EXPECT_EQ(hear.flags[0], 0);
    EXPECT_EQ(hear.flags[7], 1);
    EXPECT_EQ(hear.firstActive, 7);
    EXPECT_EQ(paramNumberOr(dehummer, -1), 0.0) << "the older switch shows off";
    EXPECT_EQ(paramNumberOr(gate, -1), 1.0);
    EXPECT_EQ(hearStepStats().reruns, 1);
    EXPECT_EQ(hearStepStats().deepestNesting, 1);
    EXPECT_EQ(heardAfterPublish(), 7);

    // During a settings load the record is made exclusive without a rerun.
    f.set->loading = 1;
    viewSets(dehummer, 1);
    f.set->loading = 0;
    EXPECT_EQ(hear.flags[0], 1);
    EXPECT_EQ(hear.flags[7], 0);
    EXPECT_EQ(hearStepStats().reruns, 0);
    EXPECT_EQ(paramNumberOr(gate, -1), 1.0) << "no settings-to-parameters pass ran";

    // Switched off in the view: nothing is heard any more.
    viewSets(dehummer, 0);
    viewSets(gate, 0);
    EXPECT_EQ(hear.firstActive, HearRecord::kNone);
    EXPECT_EQ(heardAfterPublish(), HearRecord::kNone);
}

// While a block is heard, the blocks behind it stand aside in the chain and
// their settings are unavailable in every group's rules; the blocks before
// it, the heard one and every hear switch keep theirs. Switched off again,
// everything is available as before. Movable blocks follow their placement.
TEST(ButtonsAndBottomBarAvailability, SettingsBehindAHeardBlockAreUnavailable) {
    struct Case {
        const char* hear;
        std::vector<std::pair<const char*, double>> placements;
        std::vector<const char*> behind;
        std::vector<const char*> before;
    };
    const Case cases[] = {
        {"PARAM_declipper_Hear",
         {},
         {"PARAM_DeReverb_Enabled", "PARAM_FmHiss_on", "PARAM_NoiseEnabled", "PARAM_equalizer_on"},
         {"PARAM_pnr_on", "PARAM_declipper_on", "PARAM_NoiseHear", "PARAM_AllPhase_Enabled"}},
        {"PARAM_NoiseHear",
         {},
         {"PARAM_StereoDelay_Enabled", "PARAM_PhaseRotator_Enabled", "PARAM_equalizer_on",
          "PARAM_BE_on", "PARAM_FinalLimiterEnabled"},
         {"PARAM_pnr_on", "PARAM_DeReverb_Enabled", "PARAM_FmHiss_on", "PARAM_NoiseEnabled",
          "PARAM_equalizer_hear", "PARAM_BE_hear"}},
        // The highs exciter after the multiband (52) stands aside, before it (36) not.
        {"PARAM_multiband3_Hear",
         {{"PARAM_HE_place", 2}},
         {"PARAM_HE_on", "PARAM_BE_on", "PARAM_Singleband2_on"},
         {"PARAM_equalizer_on"}},
        {"PARAM_multiband3_Hear", {{"PARAM_HE_place", 0}}, {"PARAM_BE_on"}, {"PARAM_HE_on"}},
        // The bass clipper before the wideband compressor (57) or at the end (61).
        {"PARAM_BassClipper_Hear",
         {{"PARAM_BassClipper_Location", 1}},
         {"PARAM_Singleband2_on", "PARAM_FinalLimiterEnabled"},
         {"PARAM_BE_on", "PARAM_BassClipper_Enabled"}},
        {"PARAM_BassClipper_Hear",
         {{"PARAM_BassClipper_Location", 0}},
         {"PARAM_FinalLimiterEnabled"},
         {"PARAM_Singleband2_on", "PARAM_BassClipper_Enabled"}},
    };
    for (const Case& c : cases) {
        TreeFixture f;
        auto element = [&](const char* name) {
            Param* p = f.set->paramNamed(name);
            EXPECT_NE(p, nullptr) << name;
            return p;
        };
        auto commit = [&] {
            resetHearStepStats();
            paramsToModel(*f.set, *f.common);
            updateAvailability(*f.set, *f.common);
        };
        for (const auto& [name, value] : c.placements)
            setParamNumber(element(name), value);
        commit();
        auto expectAvailable = [&](const std::vector<const char*>& names, bool available,
                                   const char* when) {
            for (const char* name : names) {
                if (Param* p = element(name)) {
                    EXPECT_EQ(p->available, available) << c.hear << " " << when << ": " << name;
                }
            }
        };
        expectAvailable(c.behind, true, "off");
        expectAvailable(c.before, true, "off");

        setParamNumber(element(c.hear), 1);
        commit();
        EXPECT_EQ(hearStepStats().reruns, 1) << c.hear;
        EXPECT_EQ(hearStepStats().deepestNesting, 1) << c.hear;
        expectAvailable(c.behind, false, "on");
        expectAvailable(c.before, true, "on");
        EXPECT_TRUE(element(c.hear)->available) << c.hear;

        // The same pass again changes nothing.
        commit();
        EXPECT_EQ(hearStepStats().reruns, 0) << c.hear;
        expectAvailable(c.behind, false, "on, again");

        setParamNumber(element(c.hear), 0);
        commit();
        expectAvailable(c.behind, true, "off again");
        expectAvailable(c.before, true, "off again");
    }
}

// A heard block that moves takes its per-place flag along in the pass that
// sees the move (the dependents pass here, before the move reaches the
// settings), and with it what stands aside; the move itself stands.
TEST(ButtonsAndBottomBar, AHeardBlockMovedTakesItsPlaceAlongInOnePass) {
    TreeFixture f;
    HearRecord& hear = f.common->processingSettings->hear;
    Param* location = f.set->paramNamed("PARAM_BassClipper_Location");
    ASSERT_NE(location, nullptr);
    setParamNumber(location, 0);
    setParamNumber(f.set->paramNamed("PARAM_BassClipper_Hear"), 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(hear.flags[61], 1);
    EXPECT_EQ(hear.firstActive, 61);
    setParamNumber(location, 1);
    updateDependents(*f.set, *f.common);
    EXPECT_EQ(paramNumberOr(location, -1), 1) << "the move stands";
    EXPECT_EQ(hear.flags[61], 0);
    EXPECT_EQ(hear.flags[57], 1);
    EXPECT_EQ(hear.firstActive, 57);
    EXPECT_FALSE(f.set->paramNamed("PARAM_Singleband2_on")->available)
        << "the nested availability pass saw the new place";
}

// With the hear and difference buttons disabled the chain hears nothing
// (HearPositionsTest), so nothing stands aside.
TEST(ButtonsAndBottomBarAvailability, NothingStandsAsideWithoutTheHearButtons) {
    TreeFixture f;
    setParamNumber(f.set->paramNamed("PARAM_pnr_hear"), 1);
    paramsToModel(*f.set, *f.common);
    updateAvailability(*f.set, *f.common);
    ASSERT_EQ(f.common->processingSettings->hear.firstActive, 0);
    EXPECT_FALSE(f.set->paramNamed("PARAM_equalizer_on")->available);
    setParamNumber(f.set->paramNamed("PARAM_GUI_enable_hear_and_difference"), 0);
    paramsToModel(*f.set, *f.common);
    updateAvailability(*f.set, *f.common);
    EXPECT_TRUE(f.set->paramNamed("PARAM_equalizer_on")->available);
    EXPECT_TRUE(f.set->paramNamed("PARAM_declipper_on")->available);
}

// Every row of the block table names an element of the default tree, in
// tree order, and no hear switch is gated by it.
TEST(ButtonsAndBottomBarAvailability, TheBlockTableFollowsTheTree) {
    TreeFixture f;
    int last = -1;
    for (const HearBlock& b : hearBlocks()) {
        const int position = f.set->orderOf(f.set->idOf(b.first));
        EXPECT_GT(position, last) << b.first;
        last = std::max(last, position);
    }
    updateAvailability(*f.set, *f.common);
    int gated = 0;
    for (const Param* p : f.set->ordered())
        gated += p->heardAway != nullptr;
    EXPECT_GT(gated, 3000) << "the blocks' pages are bound";
    for (const HearSwitch& h : hearSwitches()) {
        if (const Param* p = f.set->paramNamed(h.identifier)) {
            EXPECT_EQ(p->heardAway, nullptr) << h.identifier;
        }
    }
}

} // namespace

namespace {

TEST(ButtonsAndBottomBarAvailability, WaveSpansLocksAndTheFmSummary) {
    TreeFixture f;
    auto* master = f.set->paramAs<PWave>(PARAM_INPUT_WAVE);
    ASSERT_NE(master, nullptr);
    struct Case {
        float span;
        bool available;
    };
    // Strictly above the shortest span, in single precision; NaN shows nothing.
    const Case cases[] = {{0.0025025f, false}, {0.0026f, true}, {std::nanf(""), false}};
    for (const Case& c : cases) {
        master->value = c.span;
        updateAvailability(*f.set, *f.common);
        EXPECT_EQ(f.param(OUTPUT_NORMAL_WAVE)->available, c.available) << c.span;
        EXPECT_EQ(f.param(OUTPUT_FM_WAVE)->available, c.available) << c.span;
        // Exactly one of the two output waves is drawn.
        EXPECT_NE(f.param(OUTPUT_NORMAL_WAVE)->visible, f.param(OUTPUT_FM_WAVE)->visible);
    }
    // The FM output's route on and FM processing on: the scope shows the
    // multiplex only while the instance's last configuration made a
    // high-rate one (below 30 kHz the output cannot carry it), and never
    // with FM processing off.
    f.set->paramAs<PBool>(PARAM_DSO_Enabled)->setValue(true);
    f.common->stagedSyncSwitch[InstanceIo::kFmOutputSwitch] = true;
    f.common->applyInstanceSettings();
    struct FmCase {
        bool fmOn;
        float rate;
        bool fmWave;
    };
    const FmCase fmCases[] = {{true, 48000.0f, true},
                              {true, 22050.0f, false},
                              {true, 32000.0f, true},
                              {false, 48000.0f, false}};
    for (const FmCase& c : fmCases) {
        f.set->paramAs<PBool>(PARAM_FM_Enabled)->setValue(c.fmOn);
        f.common->fmPathActive = c.fmOn;
        f.common->updateBlockConfiguration(c.rate);
        updateAvailability(*f.set, *f.common);
        EXPECT_EQ(f.param(OUTPUT_FM_WAVE)->visible, c.fmWave) << c.fmOn << " " << c.rate;
        EXPECT_EQ(f.param(OUTPUT_NORMAL_WAVE)->visible, !c.fmWave) << c.fmOn << " " << c.rate;
    }
    // As every frame runs it: nothing allocated.
    ParamCursor cursor(f.set->ordered(), f.set->ordered().size());
    cursor.skip(static_cast<std::size_t>(f.set->orderOf(ID_SUBLEVEL_BUTTONS)));
    EXPECT_EQ(testsupport::allocationsIn([&] {
                  updateAvailabilityButtonsAndBottomBar(*f.set, *f.common, cursor);
              }),
              0u);
    EXPECT_FALSE(f.param(LOCK_MB_BANDS)->available);
    EXPECT_FALSE(f.param(LOCK_FMMPX_ON)->available);
    // The layout locks are numbers for the passes: no page draws one.
    int locks = 0;
    for (Param* q : f.set->ordered()) {
        if (std::string_view(paramIdentifier(q->id)).starts_with("LOCK_")) {
            ++locks;
            EXPECT_FALSE(q->visible) << paramIdentifier(q->id);
        }
    }
    EXPECT_GE(locks, 10);
    EXPECT_TRUE(f.param(ID_CPUMINI)->available);
    EXPECT_TRUE(f.param(PARAM_WARNING_CLOSE)->available);
    Param* fm = f.set->paramNamed("PARAM_FM_Enabled");
    ASSERT_NE(fm, nullptr);
    for (const bool on : {true, false}) {
        setParamNumber(fm, on ? 1 : 0);
        updateAvailability(*f.set, *f.common);
        EXPECT_EQ(f.param(ID_FMMINI)->available, on);
        EXPECT_EQ(f.param(ID_FMMINI)->visible, on); // it hides while unavailable
    }
}

} // namespace

namespace {

/// The bar as the views lay it out: shown, drawn, columns and reserved width
/// of every element whose flags no availability drives.
std::string barLayout(ParSet& set) {
    std::string out;
    const int first = set.orderOf(ID_SUBLEVEL_BUTTONS);
    for (int i = first; i < first + set.groupLengths[8]; ++i) {
        Param* p = set.ordered()[i];
        if (p->availabilityDrivesListed || p->availabilityDrivesVisible)
            continue;
        auto* h = dynamic_cast<PHr*>(p);
        out += std::to_string(p->id) + (p->listed ? "s" : "-") + (p->visible ? "v" : "-") +
               std::to_string(h != nullptr ? h->span : 0) + "/" + std::to_string(p->layoutWidth) +
               " ";
    }
    return out;
}

TEST_F(BottomBarFixture, EveryPassLaysTheBarOutAlike) {
    testsupport::TempDir home;
    ASSERT_TRUE(platform::initFftSpecs());
    Common common(nullptr, false, home.path().string().c_str());
    using GroupPass = void (*)(ParSet&, Common&, ParamCursor&);
    const std::pair<const char*, GroupPass> passes[] = {
        {"availability", updateAvailabilityButtonsAndBottomBar},
        {"dependents", updateDependentsButtonsAndBottomBar},
        {"parameters to settings", paramsToModelButtonsAndBottomBar},
        {"settings to parameters", modelToParamsButtonsAndBottomBar},
    };
    struct State {
        int place, mbBands, bassBands, clipperPlace;
    };
    const State states[] = {{3, 0, 4, 1}, {0, 6, 0, 0}, {5, 3, 2, 1}};
    auto enter = [&](const State& s) {
        numbers["PARAM_BassKestris_place"]->setValue(s.place);
        numbers["LOCK_NCME_BASS_BANDS"]->setValue(s.bassBands);
        numbers["PARAM_BassClipper_Location"]->setValue(s.clipperPlace);
        switches["PARAM_BassKestris_Enabled"]->setValue(true);
        setParamNumber(p(LOCK_MB_BANDS), s.mbBands);
    };
    const std::size_t first = static_cast<std::size_t>(set.orderOf(ID_SUBLEVEL_BUTTONS));
    // The visibility pass head sizes the per-position tables.
    set.requiredLevels.assign(set.ordered().size(), 100);
    set.categoryBits.assign(set.ordered().size(), 0);
    for (std::size_t i = 0; i < 3; ++i) {
        const State& s = states[i];
        enter(s);
        applyBars();
        const std::string expected = barLayout(set);
        for (const auto& [name, pass] : passes) {
            // Each pass starts from the bar of another state.
            enter(states[(i + 1) % 3]);
            applyBars();
            ASSERT_NE(barLayout(set), expected);
            enter(s);
            ParamCursor cursor(set.ordered(), set.ordered().size());
            cursor.skip(first);
            pass(set, common, cursor);
            EXPECT_EQ(cursor.position(), first + 212) << name;
            EXPECT_EQ(barLayout(set), expected) << name << ", place " << s.place;
        }
        enter(states[(i + 1) % 3]);
        applyBars();
        enter(s);
        ParamCursor cursor(set.ordered(), set.ordered().size());
        cursor.skip(first);
        applyLevelVisibilityButtonsAndBottomBar(set, cursor);
        EXPECT_EQ(barLayout(set), expected) << "visibility, place " << s.place;
    }
}

} // namespace

// The preset list parameter's value becomes the preset list's entry count
// at every pass to the settings, held within the listed entries; the pass
// back shows the listed count again.
TEST(ButtonsAndBottomBar, ThePresetListParameterSetsTheListsEntryCount) {
    TreeFixture f;
    testsupport::TempDir dir;
    PresetList presets(nullptr, dir.path().string() + "/");
    f.set->presets = &presets;
    const int listed = presets.listedCount();
    ASSERT_GE(listed, 2); // the built-in presets
    Param* count = f.param(ID_ENUMACTION_PRESETVELTA);
    for (const auto& [value, expected] :
         {std::pair{1.0, 1}, {0.0, 0}, {static_cast<double>(listed), listed}, {500.0, listed}}) {
        setParamNumber(count, value);
        paramsToModel(*f.set, *f.common);
        EXPECT_EQ(presets.count(), expected) << value;
    }
    setParamNumber(count, 1.0);
    modelToParams(*f.set, *f.common);
    double shown = 0.0;
    ASSERT_TRUE(paramNumber(count, shown));
    EXPECT_EQ(shown, listed);
    f.set->presets = nullptr;
}
