// One update of the Model over the real parameter set and processing
// instance, as the program runs it: the commit happens once per update, a
// settings file with the keep-deprecated switch keeps its clean-up pending
// until the switch goes off, and the announced streams become the input's
// choices with the channel following the chosen stream.
#include "app/CommonInstance.h"
#include "app/Lumivox.h"
#include "app/Model.h"
#include "app/ParSetAccess.h"
#include "audio_io/InstanceIo.h"
#include "audio_io/SCInstance.h"
#include "audio_io/StreamAnnouncementListener.h"
#include "dsp/AgcMultiband.h"
#include "engine/Common.h"
#include "engine/ProcessingChain.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/LanguageTable.h"
#include "params/PEnum.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamTextfield.h"
#include "params/ParamValues.h"
#include "params/definitions/DefinitionIds.h"
#include "params/definitions/InputOutputDefinitions.h"
#include "params/sync/InputOutputRows.h"
#include "platform/Fft.h"
#include "platform/LastActivity.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::ScopedHome;

/// The real instance, counting its publishes.
class CountingInstance : public CommonInstance {
public:
    using CommonInstance::CommonInstance;
    void applyInstanceSettings() override {
        ++publishes;
        CommonInstance::applyInstanceSettings();
    }
    std::atomic<int> publishes{0};
};

/// Two announced Livewire streams.
class TwoStreams : public InputOutputHooks {
public:
    TwoStreams() {
        for (int i = 0; i < 2; ++i) {
            streams[i].streamNumber = 21 + i;
            std::snprintf(streams[i].name, sizeof streams[i].name, "%s",
                          i == 0 ? "Studio A" : "Studio B");
        }
    }
    std::uint32_t announcedStreamGeneration() override { return 1; }
    int copyAnnouncedStreams(DiscoveredStream* out, int max, std::uint32_t* generation) override {
        for (int i = 0; i < 2 && i < max; ++i)
            out[i] = streams[i];
        *generation = 1;
        return 2;
    }
    DiscoveredStream streams[2];
};

class ModelSynchronisationTest : public ::testing::Test {
protected:
    ModelSynchronisationTest() : cwd(dir.path()), home(dir.path().string()) {
        EXPECT_TRUE(platform::initFftSpecs());
        model.factories.makeInstance = [](const InstanceSetup& setup) {
            return std::unique_ptr<ProcessingInstance>(
                std::make_unique<CountingInstance>(setup, false, false));
        };
        model.factories.makeParameterSet = [this](ProcessingInstance& instance, Model& m) {
            return std::unique_ptr<ParameterSetAccess>(
                std::make_unique<ParSetAccess>(instance, m, &streams));
        };
        model.initialize(InstanceSetup{}, nullptr);
        set = model.paramSet;
        // Count the availability runs, the driver's included.
        set->passWatch = [this](SyncPass pass, bool starting) {
            availabilityRuns += pass == SyncPass::Availability && starting ? 1 : 0;
        };
        model.updateParSet();
    }
    ~ModelSynchronisationTest() override { model.release(); }

    CountingInstance& instance() { return static_cast<CountingInstance&>(*model.processing); }
    Param* param(int id) { return set->param(id); }
    void counted(int& publishes, int& availability) {
        instance().publishes = 0;
        availabilityRuns = 0;
        model.updateParSet();
        publishes = instance().publishes;
        availability = availabilityRuns;
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd;
    ScopedHome home;
    TwoStreams streams;
    Model model;
    ParSet* set = nullptr;
    int availabilityRuns = 0;
};

TEST_F(ModelSynchronisationTest, EveryUpdateCommitsOnce) {
    int publishes = 0, availability = 0;
    setParamNumber(param(PARAM_INPUT1_Gain), 2.0);
    counted(publishes, availability);
    EXPECT_EQ(publishes, 1);
    EXPECT_EQ(availability, 1);
}

TEST_F(ModelSynchronisationTest,
       ASettingsFileThatKeepsDeprecatedSettingsCleansUpOnceTheSwitchIsOff) {
    const std::string file = dir.file("kept.qks");
    setParamNumber(param(PARAM_Force_keep_deprecated_settings), 1);
    model.updateParSet();
    ASSERT_TRUE(model.parameters->saveSettings(file.c_str(), SaveScope::TotalIni, true));

    instance().publishes = 0;
    availabilityRuns = 0;
    ASSERT_TRUE(model.parameters->loadSettings(file.c_str(), SaveScope::TotalIni, false));
    // The load publishes once itself and its update once more; the clean-up waits.
    EXPECT_EQ(instance().publishes, 2);
    EXPECT_EQ(set->pendingLoadCount, 1);
    EXPECT_EQ(set->loading.load(), 0);
    EXPECT_EQ(set->updating.load(), 0);

    int publishes = 0, availability = 0;
    setParamNumber(param(PARAM_Force_keep_deprecated_settings), 0);
    counted(publishes, availability); // the settings pass takes the switch in this commit
    EXPECT_EQ(set->pendingLoadCount, 1);
    counted(publishes, availability); // the clean-up, up to the processing pages' end
    EXPECT_EQ(set->pendingLoadCount, 0);
    EXPECT_EQ(set->cleanupCount, set->orderOf(ID_BEGIN_PROCESSING_END));
    EXPECT_EQ(publishes, 1);
    EXPECT_EQ(availability, 2);
}

// The start's language load works out every text-field width, once the
// texts are final: a window opened later finds them all in place, the widths
// a pass over the whole set at that point gives.
TEST_F(ModelSynchronisationTest, TheStartLeavesEveryTextWidthWorkedOut) {
    std::vector<int> started;
    int pending = 0;
    for (Param* p : set->ordered()) {
        pending += p->textWidthPending ? 1 : 0;
        if (auto* field = dynamic_cast<ParamTextfield*>(p))
            started.push_back(field->getFieldWidth());
    }
    EXPECT_EQ(pending, 0);
    ASSERT_GT(started.size(), 500u);
    loadLanguage(*set, nullptr, nullptr);
    std::vector<int> again;
    for (Param* p : set->ordered())
        if (auto* field = dynamic_cast<ParamTextfield*>(p))
            again.push_back(field->getFieldWidth());
    EXPECT_EQ(again, started);
}

// The "Framerate" setting is the interface's frame rate: the window's refresh
// interval and the meters' hold timing follow it from the next update.
TEST_F(ModelSynchronisationTest, TheFramerateSettingPacesTheInterface) {
    struct Case {
        double framesPerSecond;
        std::uint32_t intervalMs;
    };
    for (const Case c : {Case{60.0, 16u}, Case{30.0, 33u}, Case{0.5, 2000u}}) {
        setParamNumber(param(PARAM_Framerate), c.framesPerSecond);
        model.updateParSet();
        EXPECT_FLOAT_EQ(model.getScreenUpdateRate(), static_cast<float>(c.framesPerSecond));
        EXPECT_EQ(refreshIntervalMs(true, model.getScreenUpdateRate()), c.intervalMs)
            << c.framesPerSecond << " frames a second";
    }
}

TEST_F(ModelSynchronisationTest, TheChannelFollowsTheChosenStream) {
    setParamNumber(param(NOSAVEPARAM_INPUT1_Device), -299998);
    model.updateParSet();
    auto* devices = set->paramAs<PEnum>(PARAM_Input1_LiveWire_LiveWireDevices);
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(devices->optionCount, 2);
    EXPECT_TRUE(devices->visible);
    EXPECT_STREQ(devices->options[1].key, "22: Studio B");
    setParamNumber(devices, 1);
    model.updateParSet();
    EXPECT_EQ(paramNumberOr(param(PARAM_Input1_LiveWire_Port), -1), 22);
}

TEST_F(ModelSynchronisationTest, TheAgcIsSeededOnlyBeforeTheFirstBlock) {
    Common& common = *instance().common();
    ASSERT_NE(common.mainChain, nullptr);
    ASSERT_NE(common.mainChain->agc, nullptr);
    // The AGC page's target and startup input levels give the start gain.
    setParamNumber(set->param(PARAM_DualbandVol1), 16384.0);
    setParamNumber(set->param(PARAM_agc_startup_input_level), 1.0);
    set->agcRestartRequest = 1;
    model.updateParSet();
    EXPECT_FLOAT_EQ(common.mainChain->agc->requestedBandGain(), 0.005f); // 0.01 x 16384 / 32768
    EXPECT_EQ(set->agcRestartRequest, 0);

    std::vector<float> block(2 * 64, 0.0f);
    instance().processInterleaved(block.data(), false, 64, nullptr, 48000.0f);
    EXPECT_FALSE(common.awaitingFirstBlock.load());
    setParamNumber(set->param(PARAM_DualbandVol1), 8192.0);
    set->agcRestartRequest = 1;
    model.updateParSet();
    EXPECT_EQ(set->agcRestartRequest, 0); // taken, but the running AGC keeps its gains
    EXPECT_FLOAT_EQ(common.mainChain->agc->requestedBandGain(), 0.005f);
}

// A group of the settings pass that fails ends the update: what the groups
// before it wrote stays written, the publishing step is skipped and the
// last-activity text names the update. Here the settings pass walks the
// configuration group one element short, so the input/output group finds
// the walk out of step at its start.
TEST_F(ModelSynchronisationTest, AFailingGroupKeepsEarlierSettingsAndSkipsThePublish) {
    Common& common = *instance().common();
    bool misaligned = true;
    set->passWatch = [this, &misaligned](SyncPass pass, bool starting) {
        availabilityRuns += pass == SyncPass::Availability && starting ? 1 : 0;
        if (pass == SyncPass::ParamsToModel && misaligned)
            set->groupLengths[0] += starting ? -1 : 1;
    };
    ASSERT_FALSE(common.bypass.load());
    setParamNumber(param(PARAM_Bypass), 1); // a configuration group row
    clearLastErrorText();
    const std::uint64_t version = common.settingsVersions->version();
    int publishes = 0, availability = 0;
    counted(publishes, availability);
    EXPECT_TRUE(common.bypass.load());
    EXPECT_EQ(publishes, 0);
    EXPECT_EQ(common.settingsVersions->version(), version);
    EXPECT_EQ(lastErrorText(), "Parset update by model");
    misaligned = false;
    counted(publishes, availability);
    EXPECT_EQ(publishes, 1);
    EXPECT_GT(common.settingsVersions->version(), version);
    set->passWatch = nullptr; // it reads this test's switch
}

// The latency the frame step compares (its warning when the latency went
// down) is the one the settings pass wrote.
TEST_F(ModelSynchronisationTest, TheInstanceAnswersTheLatencyThePassWrote) {
    EXPECT_EQ(instance().latencySetting(), 12);
    setParamNumber(param(PARAM_QualityLatency_BlockSize), 10);
    model.updateParSet();
    EXPECT_EQ(instance().common()->fftOrderSetting.load(), 10);
    EXPECT_EQ(instance().latencySetting(), 10);
}

// The FM page's layout lock follows the instance's multiplex output as its
// block configuration finds it, frame by frame.
TEST_F(ModelSynchronisationTest, TheFmLayoutLockFollowsTheMultiplexOutput) {
    Common& common = *instance().common();
    float frame[2] = {0.0f, 0.0f};
    const auto blocksThenFrame = [&] {
        for (int f = 0; f < 2 * 2048; ++f)
            instance().processInterleaved(frame, f % 1024 == 0, 1, nullptr, 48000.0f);
        model.prepareParSet(0);
        return paramNumberOr(param(LOCK_FMMPX_ON), -1);
    };
    EXPECT_EQ(blocksThenFrame(), 0);
    common.multiplexForced = true;
    EXPECT_EQ(blocksThenFrame(), 1);
    common.multiplexForced = false;
    EXPECT_EQ(blocksThenFrame(), 0);
}

// Input 2 as its settings use it reaches the sound-card layer at the publish
// step: its route opens only while it is on, added to the main input or as
// its backup it is linked there, and for the microphones, the SCA audio or
// an external RDS multiplex it travels with each block.
TEST_F(ModelSynchronisationTest, InputTwoReachesTheSoundCardLayerAsItsModeUsesIt) {
    struct Case {
        bool on;
        int mode;
        bool added, backup, carried;
    } cases[] = {{true, 0, false, false, true},  {true, 1, true, false, false},
                 {true, 2, true, true, false},   {true, 3, false, false, true},
                 {true, 4, false, false, true},  {false, 0, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "on " << c.on << " mode " << c.mode);
        setParamNumber(param(PARAM_INPUT2_Enabled), c.on ? 1 : 0);
        setParamNumber(param(PARAM_INPUT2_Mode), c.mode);
        model.updateParSet();
        SCInstanceState& state = instance().ioState();
        EXPECT_EQ(instance().io().routeEnabled[routecode::kInput2].load(), c.on);
        EXPECT_EQ(state.secondInputUsed.load(), c.on);
        EXPECT_EQ(state.secondInputMixed.load(), c.added);
        EXPECT_EQ(state.secondInputAsBackup.load(), c.backup);
        EXPECT_EQ(state.carrySecondInput[0].load() && state.carrySecondInput[1].load(), c.carried);
        EXPECT_EQ(instance().common()->microphoneInputMode.load(), c.on && c.mode == 0);
        EXPECT_EQ(instance().common()->scaInputMode.load(), c.on && c.mode == 4);
    }
}

} // namespace

// Each save scope carries its own pages: the configuration and the input and
// output pages only in all settings, the processing pages in every scope that covers them. A scope whose
// range were empty would save and load nothing and still report success.
TEST_F(ModelSynchronisationTest, EachSaveScopeSavesAndLoadsThePagesItCovers) {
    struct Case {
        int scope;
        const char* name;
        bool coversConfiguration;
    };
    const Case cases[] = {
        {ID_SAVE_ALLSETTINGS, "all settings", true},
        {ID_SAVE_AUDIOFM, "audio and FM", false},
        {ID_SAVE_AUDIO, "audio", false},
        {ID_SAVE_PROCESSING, "processing", false},
    };
    Param* equalizer = set->param(set->idOf("PARAM_equalizer_on"));
    Param* gain = param(PARAM_INPUT1_Gain); // input and output pages
    ASSERT_NE(equalizer, nullptr);
    ASSERT_NE(gain, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(std::string("scope-") + std::to_string(c.scope) + ".qks");
        setParamNumber(equalizer, 1);
        setParamNumber(gain, 2.0);
        model.updateParSet();
        ASSERT_TRUE(model.parameters->saveSettingsOf(file.c_str(), c.scope, true));

        ASSERT_TRUE(setParamNumber(equalizer, 0));
        ASSERT_TRUE(setParamNumber(gain, 1.0));
        model.updateParSet();
        ASSERT_TRUE(model.parameters->loadSettingsInto(file.c_str(), c.scope, false));
        model.updateParSet();
        EXPECT_EQ(paramNumberOr(equalizer, -1), 1);
        EXPECT_EQ(paramNumberOr(gain, -1), c.coversConfiguration ? 2.0 : 1.0);
    }
}
