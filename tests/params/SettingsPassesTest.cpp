#include "params/sync/SettingsPasses.h"

#include "app/Model.h"
#include "app/PresetList.h"
#include "audio_io/InstanceIo.h"
#include "engine/Common.h"
#include "engine/DownsampleBlock.h"
#include "engine/Framework.h"
#include "engine/settings/ProcessingSettings.h"
#include "params/BuiltinLanguages.h"
#include "params/CpuPreferences.h"
#include "params/ListParams.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/definitions/DefinitionIds.h"
#include "params/definitions/InputOutputDefinitions.h"
#include "params/options/StartupFlags.h"
#include "params/SettingsIo.h"
#include "params/sync/InputOutputRows.h"
#include "dsp/SelfTest.h"
#include "dsp/Tilt.h"
#include "dsp/VectorPaths.h"
#include "engine/settings/AppSettings.h"
#include "params/definitions/ConfigurationDefaults.h"
#include "params/sync/SyncState.h"
#include "support/AllocationCounter.h"
#include "support/ScopedHome.h"

#include "InstanceSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

/// Records the listener calls the passes make.
class RecordingHooks : public InputOutputHooks {
public:
    explicit RecordingHooks(bool codec = true) : codec_(codec) {}
    void restartAnnouncementListener(std::uint32_t) override { calls.push_back("restart"); }
    void startAnnouncementListener() override { calls.push_back("start"); }
    void stopAnnouncementListener() override { calls.push_back("stop"); }
    void closeLivewireSocket() override { calls.push_back("close livewire"); }
    void closeMdnsSocket() override { calls.push_back("close mdns"); }
    void closeSapSocket() override { calls.push_back("close sap"); }
    bool hasCodec() const override { return codec_; }
    std::vector<std::string> calls;

private:
    bool codec_;
};

struct Fixture : paramtest::InstanceSet {
    explicit Fixture(InputOutputHooks* hooks = nullptr) : InstanceSet({}, hooks) {}
    void clearChangeMarks() {
        for (Param* p : set->ordered())
            p->takeChanged(kChangeMarkView);
    }
    int changeMarks() {
        int n = 0;
        for (Param* p : set->ordered())
            n += p->takeChanged(kChangeMarkView) ? 1 : 0;
        return n;
    }
};

TEST(SettingsPasses, BothPassesWalkEveryConfigurationToTheEnd) {
    struct Case {
        paramtest::Configuration configuration;
        bool codec;
        int group1, group2;
    };
    const Case cases[] = {
        {paramtest::kDefault, true, 19 + 167 + 58, 838},
        {paramtest::kMarkerFile, true, 19 + 164 + 48, 829},
        {paramtest::kHvd, true, 19 + 105 + 47, 768},
        {paramtest::kDefault, false, 19 + 167 + 58, -1},
        {paramtest::kHvd, false, 19 + 105 + 47, -1},
    };
    for (const Case& c : cases) {
        const std::string name = paramtest::configurationName(c.configuration, c.codec);
        ScopedStartupFlags flags(c.configuration.flags);
        RecordingHooks hooks(c.codec);
        Fixture f(&hooks);
        EXPECT_EQ(f.set->groupLengths[0], c.group1) << name;
        if (c.group2 >= 0)
            EXPECT_EQ(f.set->groupLengths[1], c.group2) << name;
        else
            EXPECT_LT(f.set->groupLengths[1], 768) << name; // the codec pages are left out
        EXPECT_NO_THROW(paramsToModel(*f.set, *f.common)) << name;
        EXPECT_NO_THROW(modelToParams(*f.set, *f.common)) << name;
        EXPECT_NO_THROW(paramsToModel(*f.set, *f.common)) << name;

        // A walk that counts one element short is caught at the next group's start.
        f.set->groupLengths[0] -= 1;
        try {
            paramsToModel(*f.set, *f.common);
            ADD_FAILURE() << name << ": a short walk went unnoticed";
        } catch (const WalkMisaligned& e) {
            EXPECT_NE(std::string(e.what()).find("ID_SUBLEVEL_GLOBAL_WEB"), std::string::npos)
                << e.what();
        }
    }
}

TEST(SettingsPasses, SettingsSurvivePassCThenPassD) {
    Fixture f;
    paramsToModel(*f.set, *f.common);
    Common& c = *f.common;
    c.bypass = true;
    c.fftOrderSetting = 11;
    c.overlapSetting = 0.5f;
    c.chainThreadSetting = 3;
    c.pendingThreadCounts = (std::uint64_t{2} << 32) | 3u;
    c.webEnabled = 1;
    c.webPort = 8123;
    c.setWhitelist("10.1.0.0/16");
    c.soundCardSampleRate = 48000;
    c.displaySync = 2;
    c.schedule.enabled = 1;
    c.schedule.fileEnabled = 1;
    c.schedule.fileLoadAll = 1;
    std::snprintf(c.schedule.fileName, sizeof c.schedule.fileName, "/srv/presets/now.ini");
    std::snprintf(c.schedule.times[4], sizeof c.schedule.times[4], "mo 7:30");
    std::snprintf(c.schedule.files[4], sizeof c.schedule.files[4], "morning.ini");
    InstanceIo& io = *c.io;
    constexpr int kNormal = routecode::kNormalOutput;
    io.routeLevel[2] = 2.5f;        // input 1 gain
    io.routeLevel[3] = 3.0f;        // input 2 gain
    io.routeLevel[kNormal] = 0.25f; // normal output volume
    io.routeLevel[routecode::kLowLatencyOutput] = 0.125f;
    io.routeLevel[0] = 0.5f;        // FM output level
    io.routeRightLevel[0] = 0.75f;  // its separate right level
    io.separateRightLevel[0] = true;
    io.bufferMode[2] = 2;
    io.bufferFrames[2] = 480;
    io.bufferMode[kNormal] = 1;
    io.bufferFrames[kNormal] = 960;
    io.bufferFrames[0] = 2048;
    // The outputs' buffer sizes (their buffering), not a network input's.
    io.routeLatency[kNormal] = 0.25f;
    io.routeLatency[0] = 0.5f;
    io.routeLatency[routecode::kLowLatencyOutput] = 0.0625f;
    io.channelPairs[2][0] = 5;
    io.channelPairs[2][1] = 6;
    io.channelPairs[kNormal][0] = 7;
    io.channelPairs[kNormal][1] = 8;
    // The outputs' restart by fill, and the FM output's two multiplex outputs.
    io.fillMonitorEnabled[kNormal] = true;
    io.minFill[kNormal] = 0.5f;
    io.maxFill[kNormal] = 1.5f;
    io.fillMonitorEnabled[0] = true;
    io.minFill[0] = 0.25f;
    io.maxFill[0] = 1.75f;
    io.delayEnabled = true;
    io.delayChannel = 0;
    io.delayInvert = true;
    io.delaySamples = 37.0f;
    io.outputOffsetSeconds = -0.25f;
    c.calibrationOn = true;
    CalibrateSettings& cal = c.mainFramework->calibration->staged();
    cal.volume[4] = 1.5f;
    cal.phase[17] = -0.125f;
    CodecSettingsRecord& codec = c.codecSettings;
    codec.encoderEnabled = 1;
    codec.version = 1;
    codec.bitrateV1 = 384;
    codec.resetInterval = 2.5f;
    codec.redundancyPacketDelay = 100;
    codec.gpsDeviceSelection = 2;
    std::snprintf(codec.password, sizeof codec.password, "open sesame");
    std::snprintf(codec.gpsDeviceName, sizeof codec.gpsDeviceName, "/dev/ttyS3");
    codec.destinations[7].enabled = 1;
    codec.destinations[7].port = 9000;
    std::snprintf(codec.destinations[7].address, sizeof codec.destinations[7].address, "239.1.2.3");
    std::snprintf(codec.destinations[7].name, sizeof codec.destinations[7].name, "Site B");
    const CodecSettingsRecord wanted = codec;
    AppSettings& app = c.appSettings;
    app.zoom = 1.25f;
    app.compactness = 0.75f;
    std::snprintf(app.titleExtraInfo, sizeof app.titleExtraInfo, "Studio 2");
    app.framerate = 30.0f;
    const AppSettings appWanted = app;
    // Every general setting away from its default.
    using GS = GeneralSettings;
    const struct {
        std::atomic<std::int32_t> GS::*field;
        std::int32_t value;
    } generalWanted[] = {
        {&GS::hearAndDifference, 0},      {&GS::collectImmediately, 1}, {&GS::hideMedian, 1},
        {&GS::blockHeavyProcessing, 0},   {&GS::processAt38k, 1},       {&GS::processAt38kAuto, 0},
        {&GS::processAt38kTarget, 17000}, {&GS::showHeavyMonitoring, 0},
    };
    for (const auto& g : generalWanted)
        (c.general.*g.field).store(g.value);
    SyncState& sync = syncStateOf(*f.set);
    sync.displayIntervals[0] = 40;
    sync.displayIntervals[1] = 600;
    modelToParams(*f.set, c);

    // Overwrite the instance, then pass D must restore every value from the parameters.
    c.bypass = false;
    c.fftOrderSetting = 12;
    c.overlapSetting = 1.0f;
    c.chainThreadSetting = 1;
    c.pendingThreadCounts = 1;
    c.webEnabled = 0;
    c.webPort = 8080;
    c.setWhitelist("");
    c.soundCardSampleRate = 44100;
    c.displaySync = 1;
    c.schedule.enabled = 0;
    c.schedule.fileEnabled = c.schedule.fileLoadAll = 0;
    c.schedule.fileName[0] = '\0';
    c.schedule.times[4][0] = c.schedule.files[4][0] = '\0';
    io.init(false);
    c.calibrationOn = false;
    cal = CalibrateSettings{};
    codec = CodecSettingsRecord{};
    app = AppSettings{};
    const GS fresh;
    for (const auto& g : generalWanted)
        (c.general.*g.field).store((fresh.*g.field).load());
    sync.displayIntervals[0] = sync.displayIntervals[1] = 0;
    paramsToModel(*f.set, c);

    EXPECT_FLOAT_EQ(app.zoom, appWanted.zoom);
    EXPECT_FLOAT_EQ(app.compactness, appWanted.compactness);
    EXPECT_STREQ(app.titleExtraInfo, "Studio 2");
    EXPECT_FLOAT_EQ(app.framerate, 30.0f);
    for (const auto& g : generalWanted)
        EXPECT_EQ((c.general.*g.field).load(), g.value) << "general setting " << &g - generalWanted;
    EXPECT_EQ(sync.displayIntervals[0], 40);
    EXPECT_EQ(sync.displayIntervals[1], 600);

    EXPECT_TRUE(c.bypass.load());
    EXPECT_EQ(c.fftOrderSetting.load(), 11);
    EXPECT_FLOAT_EQ(c.overlapSetting.load(), 0.5f);
    EXPECT_EQ(c.chainThreadSetting.load(), 3);
    EXPECT_EQ(c.pendingThreadCounts.load(), (std::uint64_t{2} << 32) | 3u);
    EXPECT_EQ(c.webEnabled.load(), 1);
    EXPECT_EQ(c.webPort.load(), 8123u);
    char whitelist[64];
    c.copyWhitelist(whitelist, sizeof whitelist);
    EXPECT_STREQ(whitelist, "10.1.0.0/16");
    EXPECT_EQ(c.soundCardSampleRate.load(), 48000);
    EXPECT_EQ(c.displaySync.load(), 2);
    EXPECT_EQ(c.schedule.enabled, 1);
    EXPECT_STREQ(c.schedule.times[4], "mo 7:30");
    EXPECT_STREQ(c.schedule.files[4], "morning.ini");
    EXPECT_EQ(c.schedule.fileEnabled, 1);
    EXPECT_EQ(c.schedule.fileLoadAll, 1);
    EXPECT_STREQ(c.schedule.fileName, "/srv/presets/now.ini");
    EXPECT_FLOAT_EQ(io.routeLevel[2], 2.5f);
    EXPECT_FLOAT_EQ(io.routeLevel[3], 3.0f);
    EXPECT_FLOAT_EQ(io.routeLevel[kNormal], 0.25f);
    EXPECT_FLOAT_EQ(io.routeLevel[routecode::kLowLatencyOutput], 0.125f);
    EXPECT_FLOAT_EQ(io.routeLevel[0], 0.5f);
    EXPECT_FLOAT_EQ(io.routeRightLevel[0], 0.75f);
    EXPECT_TRUE(io.separateRightLevel[0]);
    EXPECT_EQ(io.bufferMode[2], 2);
    EXPECT_EQ(io.bufferFrames[2], 480);
    EXPECT_EQ(io.bufferMode[kNormal], 1);
    EXPECT_EQ(io.bufferFrames[kNormal], 960);
    EXPECT_EQ(io.bufferFrames[0], 2048);
    EXPECT_FLOAT_EQ(io.routeLatency[kNormal], 0.25f);
    EXPECT_FLOAT_EQ(io.routeLatency[0], 0.5f);
    EXPECT_FLOAT_EQ(io.routeLatency[routecode::kLowLatencyOutput], 0.0625f);
    EXPECT_EQ(io.channelPairs[2][0], 5);
    EXPECT_EQ(io.channelPairs[2][1], 6);
    EXPECT_EQ(io.channelPairs[kNormal][0], 7);
    EXPECT_EQ(io.channelPairs[kNormal][1], 8);
    EXPECT_TRUE(io.fillMonitorEnabled[kNormal]);
    EXPECT_FLOAT_EQ(io.minFill[kNormal], 0.5f);
    EXPECT_FLOAT_EQ(io.maxFill[kNormal], 1.5f);
    EXPECT_TRUE(io.fillMonitorEnabled[0]);
    EXPECT_FLOAT_EQ(io.minFill[0], 0.25f);
    EXPECT_FLOAT_EQ(io.maxFill[0], 1.75f);
    EXPECT_TRUE(io.delayEnabled);
    EXPECT_EQ(io.delayChannel, 0);
    EXPECT_TRUE(io.delayInvert);
    EXPECT_FLOAT_EQ(io.delaySamples, 37.0f);
    EXPECT_FLOAT_EQ(io.outputOffsetSeconds, -0.25f);
    EXPECT_TRUE(c.calibrationOn);
    EXPECT_FLOAT_EQ(cal.volume[4], 1.5f);
    EXPECT_FLOAT_EQ(cal.phase[17], -0.125f);
    EXPECT_EQ(codec.encoderEnabled, wanted.encoderEnabled);
    EXPECT_EQ(codec.version, wanted.version);
    EXPECT_EQ(codec.bitrateV1, wanted.bitrateV1);
    EXPECT_FLOAT_EQ(codec.resetInterval, wanted.resetInterval);
    EXPECT_EQ(codec.redundancyPacketDelay, wanted.redundancyPacketDelay);
    EXPECT_EQ(codec.gpsDeviceSelection, wanted.gpsDeviceSelection);
    EXPECT_STREQ(codec.password, wanted.password);
    EXPECT_STREQ(codec.gpsDeviceName, wanted.gpsDeviceName);
    EXPECT_EQ(codec.destinations[7].enabled, 1);
    EXPECT_EQ(codec.destinations[7].port, 9000);
    EXPECT_STREQ(codec.destinations[7].address, "239.1.2.3");
    EXPECT_STREQ(codec.destinations[7].name, "Site B");
}

// A settings file's configuration section reaches the instance: bypass, the
// interface and CPU page switches, the screen-update choices.
TEST(SettingsPasses, TheConfigurationSectionOfASettingsFileReachesTheInstance) {
    Fixture f;
    const std::string file = f.home.file("configuration.qks");
    {
        std::ofstream out(file);
        out << "[Lumivox Configuration]\nBypass Lumivox=1\nIgnore high frequencies=1\n"
               "Ignore high frequencies above=17500\nFramerate=30\n"
               "CPU usage - Screen refresh optimize for low latency=1\n"
               "CPU usage - Screen refresh x1000 pixels per ms=12\nHide medians=1\n"
               "HACK: LowLatencyDualProcessingHack=1\nUnlimited draw mode=1\n";
    }
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI)); // runs the pass
    const Common& c = *f.common;
    EXPECT_TRUE(c.bypass.load());
    EXPECT_EQ(c.general.processAt38k.load(), 1);
    EXPECT_EQ(c.general.processAt38kTarget.load(), 17500);
    EXPECT_EQ(c.general.hideMedian.load(), 1);
    // ... and hides the median markers of all five multiband displays.
    const ProcessingSettings& s = *c.processingSettings;
    for (const Multiband3Settings* m : {&s.multiband3, &s.lateMultiband3, &s.peMultiband,
                                        &s.agcSectionMultiband, &s.micMultiband})
        EXPECT_TRUE(m->hideMedian);
    EXPECT_FLOAT_EQ(c.appSettings.framerate, 30.0f);
    // The switches the instance keeps no copy of stay with their parameters.
    EXPECT_EQ(paramNumberOr(f.param(PARAM_HACK_LowLatencyDualProcessingHack), 0), 1.0);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_OVERRULE_GUI_BEHAVIOR_TEST_FULL_REDRAW), 0), 1.0);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_OVERRULE_GUI_BEHAVIOR), 0), 1.0);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_OVERRULE_GUI_BEHAVIOR_LINES_PER_STEP), 0), 12.0);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_OperatingMode), -1), 1.0)
        << "a key the file leaves out keeps its default";
}

// The tilt correction of each input, as a settings file sets it, reaches the
// instance: the main input's switch and its filter's time constants, speed
// and link; the second input's switch and time constant. Pass C gives both
// switches back.
TEST(SettingsPasses, EachInputsTiltCorrectionReachesTheInstance) {
    Fixture f;
    const std::string file = f.home.file("tilt.qks");
    {
        std::ofstream out(file);
        out << "[Soundcard - Input]\nTilt correction - Enabled=1\nTilt correction - RC=1.5\n"
               "Tilt correction - Use RC value for RC2=0\nTilt correction - RC 2=2.5\n"
               "Tilt correction - Fade speed=0.25\n"
               "[Soundcard - Input 2]\nTilt correction - Enabled=1\nTilt correction - RC=3.5\n";
    }
    ASSERT_TRUE(loadSettings(*f.set, false, file.c_str(), ID_SAVE_TOTALINI));
    paramsToModel(*f.set, *f.common);
    Common& c = *f.common;
    ASSERT_NE(c.tiltAnalysers[0], nullptr);
    ASSERT_NE(c.tiltAnalysers[1], nullptr);
    EXPECT_TRUE(c.inputTiltOn.load());
    EXPECT_FLOAT_EQ(c.tiltAnalysers[0]->rc.load(), 1.5f);
    EXPECT_FALSE(c.tiltAnalysers[0]->useRcForRc2.load());
    EXPECT_FLOAT_EQ(c.tiltAnalysers[0]->rc2.load(), 2.5f);
    EXPECT_FLOAT_EQ(c.tiltAnalysers[0]->fadeSpeed.load(), 0.25f);
    EXPECT_TRUE(c.fmAnalyser.secondInputTilt.load());
    EXPECT_FLOAT_EQ(c.tiltAnalysers[1]->rc.load(), 3.5f);
    EXPECT_FLOAT_EQ(c.tiltAnalysers[2]->rc.load(), 5.0f) << "the FM output's correction keeps its own";

    c.inputTiltOn = false;
    c.fmAnalyser.secondInputTilt = false;
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_inputtilt_on), -1), 0);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_inputtilt2_on), -1), 0);
}

// The analyser decodes two inputs while the second analyser runs beside the
// first, one otherwise.
TEST(SettingsPasses, TheAnalysersInputCountFollowsBothSwitches) {
    FmAnalyserSwitches switches;
    const struct {
        bool first, second;
        int inputs;
    } cases[] = {{false, false, 1}, {true, false, 1}, {false, true, 1}, {true, true, 2}};
    for (const auto& k : cases) {
        switches.on = k.first;
        switches.secondOn = k.second;
        EXPECT_EQ(switches.load().inputCount, k.inputs) << k.first << k.second;
    }
}

// The calibration page's test buttons and the selector they drive: a press
// selects its test, and at the end of the pass every button shows the
// selector, so at most one stays on.
TEST(SettingsPasses, OneCalibrationTestAtMost) {
    struct Press {
        int id;
        bool on;
    };
    struct Case {
        const char* name;
        std::vector<Press> presses; // one pass each
        std::int32_t mode, band;
        std::vector<int> on; // the buttons on afterwards
    };
    const Case cases[] = {
        {"volume test of band 5 after the phase test of band 3",
         {{PARAM_FM_Calibrate_PhaseTone_0 + 2, true}, {PARAM_FM_Calibrate_VolTone_0 + 4, true}},
         1, 5, {PARAM_FM_Calibrate_VolTone_0 + 4}},
        {"band 12 has no phase test button of its own", {{PARAM_FM_Calibrate_PhaseTone_0 + 11, true}}, 2, 12, {}},
        {"band 11's phase test keeps the band",
         {{PARAM_FM_Calibrate_VolTone_0 + 6, true}, {PARAM_FM_Calibrate_PhaseTone_0 + 10, true}},
         3, 7, {PARAM_FM_Calibrate_PhaseTone_0 + 10}},
        {"band 13's phase test", {{PARAM_FM_Calibrate_PhaseTone_0 + 12, true}}, 4, 10,
         {PARAM_FM_Calibrate_PhaseTone_0 + 12}},
        {"band 16's phase test", {{PARAM_FM_Calibrate_PhaseTone_0 + 15, true}}, 5, 9,
         {PARAM_FM_Calibrate_PhaseTone_0 + 15}},
        {"stereo test 2 switches everything else off",
         {{PARAM_FM_Calibrate_VolTone_0 + 1, true}, {PARAM_FM_Calibrate_StereoTest_2, true}}, -1, -3,
         {PARAM_FM_Calibrate_StereoTest_2}},
        {"switching the running test off ends it",
         {{PARAM_FM_Calibrate_VolTone_0 + 8, true}, {PARAM_FM_Calibrate_VolTone_0 + 8, false}}, 0, 9, {}},
        {"a test replaced by another is not ended by its own button going off",
         {{PARAM_FM_Calibrate_VolTone_0 + 8, true}, {PARAM_FM_Calibrate_PhaseTone_0 + 3, true},
          {PARAM_FM_Calibrate_VolTone_0 + 8, false}},
         2, 4, {PARAM_FM_Calibrate_PhaseTone_0 + 3}},
    };
    for (const Case& c : cases) {
        Fixture f;
        paramsToModel(*f.set, *f.common);
        for (const Press& press : c.presses) {
            Param* button = f.param(press.id);
            ASSERT_NE(button, nullptr) << c.name;
            setParamNumber(button, press.on ? 1 : 0);
            paramsToModel(*f.set, *f.common);
        }
        const CalibrateSettings& cal = f.common->mainFramework->calibration->staged();
        EXPECT_EQ(cal.mode, c.mode) << c.name;
        EXPECT_EQ(cal.testFrequencyIndex, c.band) << c.name;
        std::vector<int> on;
        for (int id = PARAM_FM_Calibrate_VolTone_0; id <= PARAM_FM_Calibrate_StereoTest_2; ++id)
            if (Param* p = f.param(id); p != nullptr && paramNumberOr(p, 0) != 0)
                on.push_back(id);
        EXPECT_EQ(on, c.on) << c.name;
    }
}

// A calibration that pass D writes reaches the output stage only through the
// publishing step, and then whole.
TEST(SettingsPasses, PassDWritesTheCalibrationThatTheNextPublishHandsOver) {
    Fixture f;
    Framework::CalibrationVersions& versions = *f.common->mainFramework->calibration;
    paramsToModel(*f.set, *f.common);
    f.common->applyInstanceSettings();
    for (int k = 0; k < 19; ++k)
        setParamNumber(f.param(PARAM_FM_Calibrate_Volume_0 + k), 0.5 + 0.05 * k);
    paramsToModel(*f.set, *f.common);
    {
        BlockLatch<CalibrateSettings, 4> block(versions);
        EXPECT_FLOAT_EQ(block.begin().volume[18], 1.0f); // not published yet
    }
    f.common->applyInstanceSettings();
    BlockLatch<CalibrateSettings, 4> block(versions);
    const CalibrateSettings& live = block.begin();
    for (int k = 0; k < 19; ++k)
        EXPECT_FLOAT_EQ(live.volume[k], static_cast<float>(0.5 + 0.05 * k)) << k;
}

// The passes run after every edit: a slider move costs no allocation in either.
TEST(SettingsPasses, PassesAfterASliderMoveAllocateNothing) {
    Fixture f;
    paramsToModel(*f.set, *f.common);
    modelToParams(*f.set, *f.common);
    ASSERT_TRUE(setParamNumber(f.param(PARAM_INPUT1_Gain), 2.0));
    EXPECT_EQ(testsupport::allocationsIn([&] { paramsToModel(*f.set, *f.common); }), 0u);
    EXPECT_EQ(testsupport::allocationsIn([&] { modelToParams(*f.set, *f.common); }), 0u);
    EXPECT_FLOAT_EQ(f.common->io->routeLevel[2], 2.0f);
}

TEST(SettingsPasses, CodecStatisticsAndRedundancyTexts) {
    const struct {
        float rate;
        const char* text;
    } rates[] = {{319600.0f, "320 kbit/s"}, {319499.0f, "319 kbit/s"}, {0.0f, "0 kbit/s"},
                 {-1.0f, "Waiting for sufficient data"}, {std::nanf(""), "Waiting for sufficient data"}};
    for (const auto& c : rates) {
        char text[31];
        averageBitrateText(c.rate, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.rate;
    }
    const struct {
        bool on;
        int delay, overhead;
        const char* text;
    } redundancy[] = {{true, 100, 10, "Minimum required decoder latency for error correction: 1.2 seconds"},
                      {true, 0, 10, ""},
                      {true, 100, 0, ""},
                      {false, 100, 10, ""}};
    for (const auto& c : redundancy) {
        char text[96] = "stale";
        redundancyText(c.on, c.delay, c.overhead, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.delay << " " << c.overhead;
    }
    // Pass D writes them into their displays.
    Fixture f;
    setParamNumber(f.param(PARAM_QDRL_Encoder_Enabled), 1);
    setParamNumber(f.param(PARAM_QDRL_RedundancyPacketDelay), 100);
    setParamNumber(f.param(PARAM_QDRL_RedundancyPacketOverhead), 10);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(paramText(f.param(NOSAVEPARAM_QDRL_FEC_INFO)), redundancy[0].text);
    EXPECT_EQ(paramText(f.param(NOSAVEPARAM_QDRL_STATS_AVG_BITRATE)), "Waiting for sufficient data");
}

TEST(SettingsPasses, PassCOverUnchangedSettingsChangesNoParameter) {
    Fixture f;
    paramsToModel(*f.set, *f.common);
    f.clearChangeMarks();
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(f.changeMarks(), 0);
    // And pass D over unchanged parameters raises no schedule re-parse.
    f.set->timeScheduleChanged = 0;
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(f.set->timeScheduleChanged, 0);
}

TEST(SettingsPasses, DeviceKindsAndStreamIndex) {
    struct Case {
        std::int32_t selection, kind, stream;
    };
    const Case cases[] = {{-250000, 3, 49999}, {-300000, 3, -1 + 0}, {-200001, 3, 99998},
                          {-200000, 1, -1},    {-400000, 4, -1},     {-500000, 5, -1},
                          {3, 0, -1},          {-2, 0, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(deviceKindOf(c.selection), c.kind) << c.selection;
        EXPECT_EQ(streamIndexOf(c.selection), c.stream) << c.selection;
    }
}

TEST(SettingsPasses, DeviceValuesReachTheIoBlockWithTheirKinds) {
    Fixture f;
    InstanceIo& io = *f.common->io;
    paramsToModel(*f.set, *f.common);
    const int ids[] = {NOSAVEPARAM_DSO_Device, NOSAVEPARAM_NORMALOUTPUT_Device, NOSAVEPARAM_INPUT1_Device,
                       NOSAVEPARAM_INPUT2_Device};
    for (int code = 0; code < 4; ++code) {
        Param* p = f.param(ids[code]);
        ASSERT_NE(p, nullptr) << code;
        const auto v = static_cast<std::int32_t>(paramNumberOr(p, -9));
        EXPECT_EQ(io.deviceSelection[code].load(), v) << code;
        EXPECT_EQ(io.deviceKind[code].load(), deviceKindOf(v)) << code;
    }
    EXPECT_EQ(io.addressScheme[2].load(), addressSchemeOf(io.deviceSelection[2].load()));
}

// The I/O self test page reaches the framework's self test: its kind and
// threshold, and the sending switch, which puts the script on the output of
// a running instance; pass C shows the values back.
TEST(SettingsPasses, TheSelfTestPageDrivesTheFrameworksSelfTest) {
    Fixture f;
    Common& c = *f.common;
    SelfTestSettings& test = *c.mainFramework->selfTestSettings;
    setParamNumber(f.param(PARAM_RUNSELFTEST_TYPE), 1);
    setParamNumber(f.param(PARAM_RUNSELFTEST_GLITCH_THRESHOLD), 2.5);
    setParamNumber(f.param(NOSAVEPARAM_RUNSELFTEST_INPUT), 1);
    paramsToModel(*f.set, c);
    EXPECT_EQ(test.testType.load(), 1);
    EXPECT_FLOAT_EQ(test.glitchThreshold.load(), 2.5f);
    EXPECT_EQ(test.checkAudio.load(), 1);
    EXPECT_EQ(test.sendAudio.load(), 0);

    c.fftOrderSetting = 9;
    c.applyInstanceSettings();
    const auto feedSilence = [&c](int frames) {
        std::vector<float> block(std::size_t(2) * frames, 0.0f);
        c.processInterleaved(block.data(), true, frames, nullptr, 48000.0f);
        float peak = 0.0f;
        for (float v : block)
            peak = std::max(peak, std::fabs(v));
        return peak;
    };
    EXPECT_LT(feedSilence(4096), 1e-6f);
    setParamNumber(f.param(NOSAVEPARAM_RUNSELFTEST_OUTPUT), 1);
    paramsToModel(*f.set, c);
    EXPECT_EQ(test.sendAudio.load(), 1);
    EXPECT_GT(feedSilence(48000), 1000.0f) << "the script plays on the output";

    test.glitchThreshold = 7.0f;
    test.sendAudio = 0;
    modelToParams(*f.set, c);
    EXPECT_DOUBLE_EQ(paramNumberOr(f.param(PARAM_RUNSELFTEST_GLITCH_THRESHOLD), -1.0), 7.0);
    EXPECT_DOUBLE_EQ(paramNumberOr(f.param(NOSAVEPARAM_RUNSELFTEST_OUTPUT), -1.0), 0.0);
    c.mainFramework->stop();
}

// The self test's "Output folder" reaches the framework's self test, which
// writes its report there; whoever named the folder, it has to lie inside
// the instance's home (a folder outside it leaves the report in memory).
// Pass C shows the folder back.
TEST(SettingsPasses, TheSelfTestReportGoesToTheOutputFolderInsideTheHome) {
    Fixture f;
    Common& c = *f.common;
    SelfTestSettings& test = *c.mainFramework->selfTestSettings;
    const std::string home = c.mainFramework->selfTestBaseFolder;
    ASSERT_FALSE(home.empty());
    const struct {
        std::string folder;
        std::string reportIn; // empty: no report file
    } cases[] = {
        {"selftest-reports", home + "/selftest-reports"},
        {home + "/selftest-absolute", home + "/selftest-absolute"},
        {"../outside-the-home", ""},
        {"/etc", ""},
        {"", ""},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(setParamText(f.param(PARAM_RUNSELFTEST_DIRECTORY), k.folder.c_str()) ||
                    k.folder.empty())
            << k.folder;
        paramsToModel(*f.set, c);
        EXPECT_EQ(std::string(test.directory), k.folder);
        SelfTest report;
        report.settings = &test;
        report.setBaseFolder(home);
        report.startReport();
        if (k.reportIn.empty()) {
            EXPECT_TRUE(report.reportPath.empty()) << k.folder << ": " << report.reportPath;
        } else {
            EXPECT_EQ(report.reportPath.rfind(k.reportIn + "/SelfTest_", 0), 0u)
                << k.folder << ": " << report.reportPath;
            EXPECT_TRUE(std::filesystem::is_directory(k.reportIn)) << k.reportIn;
            std::filesystem::remove_all(k.reportIn);
        }
    }
    std::snprintf(test.directory, sizeof test.directory, "%s", "from-the-record");
    modelToParams(*f.set, c);
    const char* shown = f.param(PARAM_RUNSELFTEST_DIRECTORY)->getSaveText(0);
    EXPECT_STREQ(shown != nullptr ? shown : "", "from-the-record");
    c.mainFramework->stop();
}

// The outputs' "Buffer size" is their buffering, which the route
// configuration hands to the output targets; a network input's receive
// buffering is another setting and keeps its own value.
TEST(SettingsPasses, TheOutputsBufferSizesAreTheirBuffering) {
    Fixture f;
    InstanceIo& io = *f.common->io;
    const struct {
        int id;
        int code;
        double seconds;
    } cases[] = {{PARAM_NORMALOUTPUT_BufferSize, routecode::kNormalOutput, 0.25},
                 {PARAM_DSO_BufferSize, 0, 2.5},
                 {PARAM_LQLL_BufferSize, routecode::kLowLatencyOutput, 0.04}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const float receive = io.bufferTime[c.code].load();
        setParamNumber(f.param(c.id), c.seconds);
        paramsToModel(*f.set, *f.common);
        EXPECT_FLOAT_EQ(io.routeLatency[c.code].load(), static_cast<float>(c.seconds));
        EXPECT_FLOAT_EQ(io.bufferTime[c.code].load(), receive);
    }
}

// Choosing an audio-over-IP input: its stream number, subrange, interface
// and jitter reach the I/O block, and the choice gives the group's form.
TEST(SettingsPasses, AudioOverIpSettingsReachTheIoBlock) {
    Fixture f;
    InstanceIo& io = *f.common->io;
    struct Case {
        std::int32_t selection, scheme;
    } cases[] = {{-299999, 0}, {-299998, 1}, {-299997, 2}};
    for (const Case& c : cases) {
        setParamNumber(f.param(NOSAVEPARAM_INPUT1_Device), c.selection);
        setParamNumber(f.param(PARAM_Input1_LiveWire_Port), 1234);
        setParamNumber(f.param(PARAM_Input1_LiveWire_SubIP), 44);
        setParamNumber(f.param(PARAM_Input1_LiveWIre_NIC), 0x7F000001);
        setParamNumber(f.param(PARAM_Input1_LiveWire_MaxDelay), 0.05);
        paramsToModel(*f.set, *f.common);
        EXPECT_EQ(io.deviceSelection[2].load(), c.selection);
        EXPECT_EQ(io.deviceKind[2].load(), 3);
        EXPECT_EQ(io.addressScheme[2].load(), c.scheme) << c.selection;
        EXPECT_EQ(io.streamNumber[2].load(), 1234);
        EXPECT_EQ(io.secondOctet[2].load(), 44);
        EXPECT_EQ(io.interfaceAddress[2].load(), 0x7F000001u);
        EXPECT_FLOAT_EQ(io.bufferTime[2].load(), 0.05f);
    }
}

// A settings file names a device that is not connected: the sound-card layer
// opens the default device in its place, and pass C must not write that
// stand-in over the name, or the next save would lose the operator's device.
TEST(SettingsPasses, ADeviceNamedInAFileIsKept) {
    Fixture f;
    Param* device = f.param(NOSAVEPARAM_INPUT1_Device);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->setFromSaveText(0, "Studio Card 7 - Input"));
    paramsToModel(*f.set, *f.common);
    InstanceIo& io = *f.common->io;
    // The layer opens a listed device in its place (here the AES67 entry).
    io.deviceSelection[2] = -300000;
    modelToParams(*f.set, *f.common);
    EXPECT_STREQ(device->getSaveText(0), "Studio Card 7 - Input");
    // Nor does the next pass close the device opened in its place.
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(io.deviceSelection[2].load(), -300000);

    // A device chosen from the list is shown as the layer holds it.
    ASSERT_TRUE(setParamNumber(device, -299999));
    paramsToModel(*f.set, *f.common);
    io.deviceSelection[2] = -300000;
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(paramNumberOr(device, 0), -300000);
}

// The normal output's page feeds the route the sound-card layer plays as the
// normal output, the low-latency page the low-latency route; a fresh start
// plays the normal output at 0 dB on the instance's first channel pair.
TEST(SettingsPasses, OutputPagesFeedTheirOwnRoutes) {
    Fixture f;
    paramsToModel(*f.set, *f.common);
    InstanceIo& io = *f.common->io;
    // The routes as the sound-card layer numbers them (InstanceIo::init).
    constexpr int kNormal = 4, kLow = 1;
    EXPECT_FLOAT_EQ(io.routeLevel[kNormal].load(), 1.0f);
    EXPECT_EQ(io.channelPairs[kNormal][0].load(), 0);
    EXPECT_EQ(io.channelPairs[kNormal][1].load(), 1);

    struct Case {
        int id;
        double value;
        std::atomic<float>* level;      // the field it must reach (or)
        std::atomic<std::int32_t>* whole;
        std::atomic<float>* untouched;  // the other output's level
    };
    const Case cases[] = {
        {PARAM_NORMALOUTPUT_Volume, 0.25, &io.routeLevel[kNormal], nullptr, &io.routeLevel[kLow]},
        {PARAM_LQLL_Volume, 0.375, &io.routeLevel[kLow], nullptr, &io.routeLevel[kNormal]},
        {PARAM_AsioNormOut1, 3, nullptr, &io.channelPairs[kNormal][0], &io.routeLevel[kLow]},
        {PARAM_AsioNormOut2, 2, nullptr, &io.channelPairs[kNormal][1], &io.routeLevel[kLow]},
        {PARAM_NORMALOUTPUT_Blocksize_samples, 512, nullptr, &io.bufferFrames[kNormal],
         &io.routeLevel[kLow]},
    };
    for (const Case& c : cases) {
        ASSERT_NE(f.param(c.id), nullptr) << c.id;
        const float other = c.untouched->load();
        ASSERT_TRUE(setParamNumber(f.param(c.id), c.value)) << c.id;
        paramsToModel(*f.set, *f.common);
        if (c.level != nullptr)
            EXPECT_FLOAT_EQ(c.level->load(), static_cast<float>(c.value)) << c.id;
        else
            EXPECT_EQ(c.whole->load(), static_cast<int>(c.value)) << c.id;
        EXPECT_FLOAT_EQ(c.untouched->load(), other) << c.id;
    }
}

// The input pages and the three "synchronize to output" blocks feed the I/O
// block that the sound-card layer takes at the publish: each parameter its
// own field, and pass C shows the field again.
TEST(SettingsPasses, InputSettingsAndSynchronisationReachTheIoBlock) {
    Fixture f;
    paramsToModel(*f.set, *f.common);
    InstanceIo& io = *f.common->io;
    using Read = double (*)(const InstanceIo&);
    struct Case {
        int id;
        double value;
        Read read;
    };
    constexpr int kMain = InstanceIo::kFollowMainInput, kSecond = InstanceIo::kFollowInput2,
                  kNormal = InstanceIo::kFollowNormalOutput;
    const Case cases[] = {
        {PARAM_INPUT1_Gain_Balance, 1.25, [](const InstanceIo& o) -> double { return o.inputBalance; }},
        {PARAM_TRIPLEAUDIO_select_different_channels, 1000,
         [](const InstanceIo& o) -> double { return o.inputChannelMode; }},
        {PARAM_AsioInput2_1, 4, [](const InstanceIo& o) -> double { return o.channelPairs[3][0]; }},
        {PARAM_AsioInput2_2, 7, [](const InstanceIo& o) -> double { return o.channelPairs[3][1]; }},
        {PARAM_INPUT2_AddToInput1_AsBackup_Level, 0.125,
         [](const InstanceIo& o) -> double { return o.backupLevel; }},
        {PARAM_INPUT2_AddToInput1_AsBackup_Time, 12.5,
         [](const InstanceIo& o) -> double { return o.backupTime; }},
        {PARAM_sample_rate_follow_enabled, 1,
         [](const InstanceIo& o) -> double { return o.follow[kMain].mode; }},
        {PARAM_sample_rate_follow_speed, 0.02,
         [](const InstanceIo& o) -> double { return o.follow[kMain].slowGain; }},
        {PARAM_sample_rate_follow_resample_quality, 24,
         [](const InstanceIo& o) -> double { return o.follow[kMain].taps; }},
        {PARAM_sample_rate_follow_turbo, 0.25,
         [](const InstanceIo& o) -> double { return o.follow[kMain].fastGain; }},
        {PARAM_sample_rate_follow_maxchange, 0.03,
         [](const InstanceIo& o) -> double { return o.follow[kMain].maxCorrection; }},
        {PARAM_sample_rate_follow_maxchange_CONST, 0.004,
         [](const InstanceIo& o) -> double { return o.follow[kMain].clockAllowance; }},
        {PARAM_sample_rate_follow_extraoffset, 0.125,
         [](const InstanceIo& o) -> double { return o.follow[kMain].targetOffset; }},
        {PARAM_input2_sample_rate_follow_enabled, 2,
         [](const InstanceIo& o) -> double { return o.follow[kSecond].mode; }},
        {PARAM_input2_sample_rate_follow_speed, 0.04,
         [](const InstanceIo& o) -> double { return o.follow[kSecond].slowGain; }},
        {PARAM_input2_sample_rate_follow_resample_quality, 8,
         [](const InstanceIo& o) -> double { return o.follow[kSecond].taps; }},
        {PARAM_sample_rate_follow_enabled2_NORMAL, 1,
         [](const InstanceIo& o) -> double { return o.follow[kNormal].mode; }},
        {PARAM_sample_rate_follow_speed_NORMAL, 0.015,
         [](const InstanceIo& o) -> double { return o.follow[kNormal].slowGain; }},
        {PARAM_sample_rate_follow_resample_quality_NORMAL, 12,
         [](const InstanceIo& o) -> double { return o.follow[kNormal].taps; }},
        {PARAM_sample_rate_follow_turbo_NORMAL, 0.3,
         [](const InstanceIo& o) -> double { return o.follow[kNormal].fastGain; }},
        {PARAM_sample_rate_follow_maxchange_NORMAL, 0.05,
         [](const InstanceIo& o) -> double { return o.follow[kNormal].maxCorrection; }},
        {PARAM_sample_rate_follow_maxchange_NORMAL_CONST, 0.002,
         [](const InstanceIo& o) -> double { return o.follow[kNormal].clockAllowance; }},
        {PARAM_sample_rate_follow_extraoffset_NORMAL, -0.25,
         [](const InstanceIo& o) -> double { return o.follow[kNormal].targetOffset; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(setParamNumber(f.param(c.id), c.value));
        paramsToModel(*f.set, *f.common);
        EXPECT_FLOAT_EQ(static_cast<float>(c.read(io)), static_cast<float>(c.value));
    }
    // Input 2 recovers at its relative adjustment (it has no turbo) and
    // takes the main input's extra delay.
    EXPECT_FLOAT_EQ(io.follow[kSecond].fastGain, 0.04f);
    EXPECT_FLOAT_EQ(io.follow[kSecond].targetOffset, 0.125f);
    // The normal output's own settings never reach the inputs' controls.
    EXPECT_FLOAT_EQ(io.follow[kMain].maxCorrection, 0.03f);
    EXPECT_EQ(io.follow[kSecond].taps, 8);

    // Pass C shows the fields.
    io.follow[kNormal].mode = 2;
    io.follow[kMain].taps = 30;
    io.inputChannelMode = 3;
    io.backupTime = 90.0f;
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_sample_rate_follow_enabled2_NORMAL), -1), 2);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_sample_rate_follow_resample_quality), -1), 30);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_TRIPLEAUDIO_select_different_channels), -1), 3);
    EXPECT_FLOAT_EQ(static_cast<float>(paramNumberOr(f.param(PARAM_INPUT2_AddToInput1_AsBackup_Time), -1)),
                    90.0f);
}

// The CPU feature settings are process-wide: pass D applies them (the vector
// paths follow the SSE2 setting where the processor has SSE2), pass C shows
// them. Every pass also shows the version line and clears the uptime line.
TEST(SettingsPasses, CpuFeatureSettingsAndVersionTexts) {
    Fixture f;
    initialiseVectorPaths(true);
    ASSERT_TRUE(setParamNumber(f.param(PARAM_CPUFEATURES_TARGET_SSE2), 0));
    ASSERT_TRUE(setParamNumber(f.param(PARAM_CPUFEATURES_TARGET_AVX2), 0));
    setParamText(f.param(NOSAVEPARAM_SWUPTIME), "3 days");
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(vectorPaths());
    EXPECT_EQ(avx2SettingOn.load(), 0);
    EXPECT_EQ(paramText(f.param(NOSAVEPARAM_SWUPTIME)), "");
    EXPECT_EQ(paramText(f.param(NOSAVEPARAM_SWVERSION)), ConfigurationDefaults{}.versionText);

    // Pass C shows the process-wide choice, not what the parameters hold.
    setParamNumber(f.param(PARAM_CPUFEATURES_TARGET_SSE2), 1);
    setParamNumber(f.param(PARAM_CPUFEATURES_TARGET_AVX2), 1);
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_CPUFEATURES_TARGET_SSE2), -1), 0);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_CPUFEATURES_TARGET_AVX2), -1), 0);
    EXPECT_FALSE(vectorPaths());

    ASSERT_TRUE(setParamNumber(f.param(PARAM_CPUFEATURES_TARGET_SSE2), 1));
    ASSERT_TRUE(setParamNumber(f.param(PARAM_CPUFEATURES_TARGET_AVX2), 1));
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(vectorPaths());
    EXPECT_EQ(avx2SettingOn.load(), 1);

    // On a processor with AVX2 the setting chooses the AVX2 forms; without
    // AVX2 the setting alone never does.
    initialiseVectorPaths(true, true);
    ASSERT_TRUE(setParamNumber(f.param(PARAM_CPUFEATURES_TARGET_AVX2), 0));
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(avx2Paths());
    EXPECT_TRUE(vectorPaths());
    ASSERT_TRUE(setParamNumber(f.param(PARAM_CPUFEATURES_TARGET_AVX2), 1));
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(avx2Paths());
    initialiseVectorPaths(true, false);
    paramsToModel(*f.set, *f.common);
    EXPECT_FALSE(avx2Paths());
    initialiseVectorPaths(true);
}

// Choosing a language loads its translation from the language folder in the
// same pass; choosing the standard language again drops it.
TEST(SettingsPasses, ALanguageChosenIsLoaded) {
    Fixture f;
    const std::filesystem::path folder = f.home.path() / ".lumivox.languages";
    std::filesystem::create_directories(folder);
    {
        std::ofstream file(folder / "Test.qkl");
        file << "Bypass processing.0=Umgehen\n";
    }
    testsupport::ScopedHome home(f.home.path().string());
    f.set = std::make_unique<ParSet>(f.common.get(), nullptr); // lists the language
    Param* bypass = f.param(PARAM_Bypass);
    paramsToModel(*f.set, *f.common);
    EXPECT_STREQ(bypass->currentNames.names[0], "Bypass processing|%s");

    // The first language file comes after the built-in languages.
    ASSERT_TRUE(setParamNumber(f.param(PARAM_Language), 1 + kBuiltinLanguageCount));
    paramsToModel(*f.set, *f.common);
    EXPECT_STREQ(bypass->currentNames.names[0], "Umgehen|%s");

    ASSERT_TRUE(setParamNumber(f.param(PARAM_Language), 0));
    paramsToModel(*f.set, *f.common);
    EXPECT_STREQ(bypass->currentNames.names[0], "Bypass processing|%s");
}

// The four active-preset names are the preset list's: a name edited in the
// tree reaches the list, and the list's name is shown back.
TEST(SettingsPasses, ActivePresetNamesAreThePresetListsOwn) {
    Fixture f;
    Model model;
    PresetList presets(&model, f.home.path().string() + "/");
    model.presetList = &presets;
    f.set = std::make_unique<ParSet>(f.common.get(), &model);
    ASSERT_TRUE(setParamText(f.param(ID_PRESETVELTA_ACTIVE_PROCESSING), "/srv/presets/Talk.qks"));
    paramsToModel(*f.set, *f.common);
    EXPECT_STREQ(presets.activePath(ID_PRESETVELTA_ACTIVE_PROCESSING), "/srv/presets/Talk.qks");
    EXPECT_STREQ(presets.activePath(ID_PRESETVELTA_ACTIVE_CONFIG), "");

    std::snprintf(presets.activePath(ID_PRESETVELTA_ACTIVE_REPAIR), kPresetPathSize, "Restore.qks");
    modelToParams(*f.set, *f.common);
    EXPECT_EQ(paramText(f.param(ID_PRESETVELTA_ACTIVE_REPAIR)), "Restore.qks");
    EXPECT_EQ(paramText(f.param(ID_PRESETVELTA_ACTIVE_PROCESSING)), "/srv/presets/Talk.qks");
    f.set.reset();
    model.presetList = nullptr;
}

TEST(SettingsPasses, CpuThreadsChangeTheThreadSetAndMakeThePreferenceManual) {
    Fixture f;
    paramsToModel(*f.set, *f.common);
    ASSERT_TRUE(setParamNumber(f.param(PARAM_cpu_nof_threads), 4));
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(f.common->chainThreadSetting.load(), 4);
    EXPECT_EQ(f.common->pendingThreadCounts.load() & 0xffffffffu, 4u);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_CPU_PREFERENCES), -1), 3);
    // The per-thread headers follow the preference in the same pass.
    EXPECT_TRUE(f.param(ID_OPEN_PER_THREAD_SETTINGS_ALWAYS)->visible);
    EXPECT_FALSE(f.param(ID_OPEN_PER_THREAD_SETTINGS)->visible);
}

// "Show GUI elements that are CPU heavy" (stored as shown, the switch reads
// inverted) switches the RF analyser of the multiplex with the other heavy
// displays.
TEST(SettingsPasses, TheHeavyMonitoringSwitchesTheRfAnalyser) {
    Fixture f;
    for (const int on : {1, 0, 1}) {
        SCOPED_TRACE(on);
        setParamNumber(f.param(OUTPUT_FM_RF_On), on);
        paramsToModel(*f.set, *f.common);
        EXPECT_EQ(f.common->rfDisplayOn.load(), on != 0);
        EXPECT_EQ(f.common->general.showHeavyMonitoring.load(), on);
    }
}

// The CPU preference chooses the threads: a fresh set already runs the
// threads of its preference's option, and a file's preference does again
// on a load whatever thread count the file holds, unless it is "Manual".
TEST(SettingsPasses, TheCpuPreferenceChoosesTheThreadsFromTheStartAndOnALoad) {
    Fixture f;
    // The fresh set prefers latency: the threads are its latency option's.
    ASSERT_EQ(paramNumberOr(f.param(PARAM_CPU_PREFERENCES), -1), 2);
    const int option = static_cast<int>(paramNumberOr(f.param(PARAM_CPU_OPT_LATENCY), -1));
    const CpuPresetLayout layout = cpuPresetLayout(option);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_cpu_nof_threads), -1), layout.threads);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_ALLOW_MULTICORE_new), -1), layout.multiCore ? 1 : 0);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(f.common->chainThreadSetting.load(), layout.threads);

    const int other = layout.threads == 1 ? 3 : 1;
    const struct {
        const char* preference;
        int threads;
    } cases[] = {{"Latency", layout.threads}, {"Manual", other}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preference);
        Fixture g;
        const std::string file = g.home.file("settings.ini");
        {
            std::ofstream out(file);
            out << "[Lumivox Configuration]\nCPU preferences=" << c.preference
                << "\nCPU opt latency=" << option << "\nCPU threads=" << other << "\n";
        }
        ASSERT_TRUE(loadSettings(*g.set, false, file.c_str(), ID_SAVE_TOTALINI));
        paramsToModel(*g.set, *g.common);
        EXPECT_EQ(paramNumberOr(g.param(PARAM_cpu_nof_threads), -1), c.threads);
        EXPECT_EQ(g.common->chainThreadSetting.load(), c.threads);
    }
}

TEST(SettingsPasses, ScheduleSlots) {
    Fixture f;
    paramsToModel(*f.set, *f.common);
    f.set->timeScheduleChanged = 0;

    // Editing the time of entry 3 copies it and asks for the re-parse.
    ASSERT_TRUE(setParamText(f.param(NOSAVEPARAM_PollQksTimeScheduleTime_0 + 3), "sa 12:00"));
    paramsToModel(*f.set, *f.common);
    EXPECT_STREQ(f.common->schedule.times[3], "sa 12:00");
    EXPECT_EQ(f.set->timeScheduleChanged, 1);
    // The edited entry is in use for the list, so the list keeps showing it.
    auto* list = dynamic_cast<PListManager*>(f.param(PARAM_LISTMANAGER_TIMESCHEDULE));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->inUse[3], 1);
    EXPECT_EQ(list->inUse[4], 0);

    // One test flag at a time: switching on slot 7 switches slot 2 off.
    setParamNumber(f.param(NOSAVEPARAM_PollQksTimeSchedule_Test_0 + 2), 1);
    paramsToModel(*f.set, *f.common);
    setParamNumber(f.param(NOSAVEPARAM_PollQksTimeSchedule_Test_0 + 7), 1);
    paramsToModel(*f.set, *f.common);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(paramNumberOr(f.param(NOSAVEPARAM_PollQksTimeSchedule_Test_0 + k), -1), k == 7 ? 1 : 0)
            << k;
        EXPECT_EQ(f.common->schedule.tests[k], k == 7 ? 1 : 0) << k;
    }

    // The active flag shows the entry the scheduler last carried out.
    f.common->schedule.currentIndex = 5;
    paramsToModel(*f.set, *f.common);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(paramNumberOr(f.param(NOSAVEPARAM_PollQksTimeSchedule_Active_0 + k), -1), k == 5 ? 1 : 0)
            << k;
}

TEST(SettingsPasses, Input2ModeTable) {
    struct Row {
        int mode;
        Input2Switches on;
    };
    const Row rows[] = {{0, {true, false, false, false}},
                        {1, {false, true, false, false}},
                        {2, {false, true, true, false}},
                        {3, {false, false, false, true}},
                        {4, {false, false, false, false}}};
    for (const Row& r : rows) {
        const Input2Switches on = input2SwitchesOf(r.mode, true);
        const Input2Switches off = input2SwitchesOf(r.mode, false);
        EXPECT_EQ(on.rivu, r.on.rivu) << r.mode;
        EXPECT_EQ(on.addToInput1, r.on.addToInput1) << r.mode;
        EXPECT_EQ(on.asBackup, r.on.asBackup) << r.mode;
        EXPECT_EQ(on.externalRds, r.on.externalRds) << r.mode;
        EXPECT_FALSE(off.rivu || off.addToInput1 || off.asBackup || off.externalRds) << r.mode;
        EXPECT_EQ(input2ModeOf(r.on.rivu, r.on.addToInput1, r.on.asBackup, r.on.externalRds), r.mode);
    }
}

TEST(SettingsPasses, Input2ModeWhileDisabledThenEnabled) {
    Fixture f;
    paramsToModel(*f.set, *f.common);
    setParamNumber(f.param(PARAM_INPUT2_Enabled), 0);
    setParamNumber(f.param(PARAM_INPUT2_Mode), 0); // microphones
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_INPUT2_MODE_RIVU), -1), 1);
    EXPECT_FALSE(f.common->microphoneInputMode.load()); // input 2 is off

    setParamNumber(f.param(PARAM_INPUT2_Enabled), 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_TRUE(f.common->microphoneInputMode.load());
    EXPECT_FALSE(f.common->externalRdsInput.load());

    // Switching the external RDS switch on picks mode 3 for the mode parameter.
    setParamNumber(f.param(PARAM_INPUT2_MODE_RIVU), 0);
    setParamNumber(f.param(PARAM_INPUT2_ExternalRDS), 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(paramNumberOr(f.param(PARAM_INPUT2_Mode), -1), 3);
    EXPECT_TRUE(f.common->externalRdsInput.load());
    EXPECT_FALSE(f.common->microphoneInputMode.load());
}

TEST(SettingsPasses, AnnouncementListenerControl) {
    RecordingHooks hooks;
    DiscoveryState state;
    using Calls = std::vector<std::string>;

    controlAnnouncementListener(hooks, state, {true, false, false});
    EXPECT_EQ(hooks.calls, (Calls{"start", "close livewire"}));
    hooks.calls.clear();
    // Dante on beside Livewire: the listener keeps running, the mDNS socket reopens.
    controlAnnouncementListener(hooks, state, {true, true, false});
    EXPECT_EQ(hooks.calls, (Calls{"close mdns"}));
    hooks.calls.clear();
    // Livewire off: no socket is closed, its reopen is requested.
    state.livewireReopen = false;
    controlAnnouncementListener(hooks, state, {false, true, false});
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_TRUE(state.livewireReopen);
    // All off stops it; all off again does nothing.
    controlAnnouncementListener(hooks, state, {false, false, false});
    EXPECT_EQ(hooks.calls, (Calls{"stop"}));
    hooks.calls.clear();
    controlAnnouncementListener(hooks, state, {false, false, false});
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_FALSE(state.running);
}

TEST(SettingsPasses, DiscoverySwitchesInTheTreeDriveTheListener) {
    RecordingHooks hooks;
    Fixture f(&hooks);
    using Calls = std::vector<std::string>;
    paramsToModel(*f.set, *f.common);
    ASSERT_TRUE(f.set->discovery->running); // Livewire and Ravenna discovery are on by default
    hooks.calls.clear();
    for (int id : {PARAM_Input1_Livewire_Discovery_Enabled, PARAM_Input1_Dante_Discovery_Enabled,
                   PARAM_Input1_Ravenna_Discovery_Enabled})
        setParamNumber(f.param(id), 0);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(hooks.calls, (Calls{"stop"}));
    hooks.calls.clear();
    paramsToModel(*f.set, *f.common); // nothing changed: no call
    EXPECT_TRUE(hooks.calls.empty());
    setParamNumber(f.param(PARAM_Input1_Dante_Discovery_Enabled), 1);
    paramsToModel(*f.set, *f.common);
    EXPECT_EQ(hooks.calls, (Calls{"start", "close mdns"}));
}

} // namespace

// A fresh instance shown back on its pages (the start-up pass) leaves every
// saved setting at its factory default, in each configuration: the records
// start where the pages do, so a reset to defaults changes nothing. The
// output levels, the normal output's resampling quality, the low-latency
// chain's latency, quality and buffer, the delayed multiplex channel and the
// glitch threshold are the values both sides start from.
TEST(SettingsPasses, AFreshInstanceShowsEverySavedSettingAtItsFactoryDefault) {
    const struct {
        int id;
        double value;
    } starts[] = {
        {PARAM_DSO_Volume, 0.707f},
        {PARAM_DSO_Volume2, 0.707f},
        {PARAM_sample_rate_follow_resample_quality_NORMAL, 6},
        {PARAM_sample_rate_follow_resample_quality, 16},
        {PARAM_fm_mpx12_sync_channel, 1},
        {PARAM_RUNSELFTEST_GLITCH_THRESHOLD, 1},
        {PARAM_LQLL_Volume, 0.5},
        {PARAM_QualityLatency_BlockSize_LQLL, 8},
        {PARAM_QualityLatency_Quality2_LQLL, 0},
        {PARAM_LQLL_BufferSize, 0.08f},
    };
    for (const paramtest::Configuration& configuration : paramtest::kConfigurations) {
        ScopedStartupFlags flags(configuration.flags);
        Fixture f;
        modelToParams(*f.set, *f.common);
        int saved = 0;
        for (Param* p : f.set->ordered()) {
            if (p == nullptr || p->id < 0 || !p->isSaved())
                continue;
            ++saved;
            EXPECT_TRUE(p->isFactoryDefault())
                << configuration.name << ": " << paramIdentifier(p->id) << " starts at "
                << paramNumberOr(p, -12345.0);
        }
        EXPECT_GT(saved, 4000) << configuration.name;
        for (const auto& start : starts) {
            if (f.param(start.id) != nullptr) { // the low-latency rows need its chain
                EXPECT_FLOAT_EQ(f.value(start.id), start.value)
                    << configuration.name << ": " << paramIdentifier(start.id);
            }
        }
    }
}
