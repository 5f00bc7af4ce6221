#include "params/sync/AvailabilityPass.h"

#include "audio_io/InstanceIo.h"
#include "engine/Common.h"
#include "params/PEnum.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/definitions/DefinitionIds.h"
#include "params/definitions/InputOutputDefinitions.h"
#include "params/options/StartupFlags.h"
#include "support/AllocationCounter.h"

#include "InstanceSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class CodecHooks : public InputOutputHooks {
public:
    bool hasCodec() const override { return true; }
};

/// The hooks hold no state: one object serves every fixture.
CodecHooks codecHooks;

struct Fixture : paramtest::InstanceSet {
    Fixture() : InstanceSet({}, &codecHooks) {}
    bool available(int id) {
        Param* p = param(id);
        EXPECT_NE(p, nullptr) << id;
        return p != nullptr && p->available;
    }
    void run() { updateAvailability(*set, *common); }
};

TEST(AvailabilityPass, WalksEveryConfigurationToTheEnd) {
    const StartupFlags configurations[] = {StartupFlags{}, StartupFlags{false, false, true, true},
                                           StartupFlags{true, false, false, false}};
    for (const StartupFlags& flags : configurations) {
        ScopedStartupFlags scoped(flags);
        Fixture f;
        EXPECT_NO_THROW(f.run()) << flags.hvd << flags.lowLatency;
    }
}

TEST(AvailabilityPass, AWaveNeedsMoreThanItsMinimumSpan) {
    const struct {
        float span;
        bool available;
    } cases[] = {{0.0025f, false}, {0.0025025f, false}, {0.0026f, true}, {0.5f, true}};
    for (const auto& c : cases) {
        Fixture f;
        Param* wave = f.param(PARAM_INPUT_WAVE);
        ASSERT_NE(wave, nullptr);
        setParamNumber(wave, c.span);
        f.run();
        EXPECT_EQ(wave->available, c.available) << c.span;
    }
}

TEST(AvailabilityPass, ThreadMetersFollowTheThreadCounts) {
    Fixture f;
    setParamNumber(f.param(PARAM_cpu_nof_threads), 2);
    setParamNumber(f.param(PARAM_LQLL_Enabled), 1);
    setParamNumber(f.param(PARAM_cpu_nof_threads_LQLL), 1);
    f.run();
    EXPECT_TRUE(f.available(ID_CPU_ACTUAL_INTERNAL_THREAD_0));
    EXPECT_TRUE(f.available(ID_CPU_ACTUAL_INTERNAL_THREAD_1));
    EXPECT_FALSE(f.available(ID_CPU_ACTUAL_INTERNAL_THREAD_2));
    EXPECT_FALSE(f.available(ID_CPU_ACTUAL_INTERNAL_THREAD_6));
    // One low-latency thread: its first meter only is available and shown.
    EXPECT_TRUE(f.available(ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL));
    EXPECT_TRUE(f.param(ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL)->visible);
    for (int id : {ID_CPU_ACTUAL_INTERNAL_THREAD_1_LQLL, ID_CPU_ACTUAL_INTERNAL_THREAD_2_LQLL}) {
        EXPECT_FALSE(f.available(id)) << id;
        EXPECT_FALSE(f.param(id)->visible) << id;
    }
    // Without the low-latency output none of them can show a value.
    setParamNumber(f.param(PARAM_LQLL_Enabled), 0);
    f.run();
    EXPECT_FALSE(f.available(ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL));
}

// The low-latency pages follow the switch, or the low-latency output the
// instance last published while the switch is already off.
TEST(AvailabilityPass, LowLatencyPagesFollowTheSwitchOrThePublishedOutput) {
    const struct {
        bool enabled;
        bool published;
        bool available;
    } cases[] = {
        {false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const auto& c : cases) {
        Fixture f;
        setParamNumber(f.param(PARAM_LQLL_Enabled), c.enabled ? 1 : 0);
        setParamNumber(f.param(PARAM_cpu_nof_threads_LQLL), 1);
        f.common->io->syncSwitch[Common::kLowLatencyOutputSwitch] = c.published;
        f.run();
        // The configuration pages and the output's own rows on the I/O pages.
        for (int id :
             {ID_CPU_ACTUAL_LQLL, ID_OPEN_THREADS_LQLL, ID_CPU_ACTUAL_INTERNAL_THREAD_0_LQLL,
              NOSAVEPARAM_LQLLOUTPUT_Device, PARAM_LQLL_Volume, ID_Sc_Lqll})
            EXPECT_EQ(f.available(id), c.available) << id << " " << c.enabled << c.published;
    }
}

TEST(AvailabilityPass, AudioOverIpFieldsFollowTheInputDevice) {
    struct Case {
        std::int32_t device;
        bool subIp, interface, channel;
    };
    const Case cases[] = {
        {-299999, true, true, true},   // generic AES67: the sub-IP is set by hand
        {-250000, false, true, true},  // a stream
        {-299899, false, true, false}, // stream index 100 has no channel of its own
        {-200000, false, false, false},
        {3, false, false, false}, // a sound card
    };
    for (const Case& c : cases) {
        Fixture f;
        setParamNumber(f.param(NOSAVEPARAM_INPUT1_Device), c.device);
        f.run();
        EXPECT_EQ(f.available(PARAM_Input1_LiveWire_SubIP), c.subIp) << c.device;
        EXPECT_EQ(f.available(PARAM_Input1_LiveWIre_NIC), c.interface) << c.device;
        EXPECT_EQ(f.available(PARAM_Input1_LiveWire_Port), c.channel) << c.device;
        EXPECT_EQ(f.param(PARAM_Input1_LiveWire_LiveWireDevices)->visible, c.interface) << c.device;
    }
}

TEST(AvailabilityPass, ALivewireEntrySetsTheChannelItsTextStartsWith) {
    const struct {
        const char* entry;
        double channel;
    } cases[] = {{"12 Studio A", 12}, {"Studio B", 7}};
    for (const auto& c : cases) {
        Fixture f;
        setParamNumber(f.param(PARAM_Input1_LiveWire_Port), 7);
        f.run(); // takes the channel's own change
        ASSERT_TRUE(f.param(PARAM_Input1_LiveWire_LiveWireDevices)->setFromSaveText(0, c.entry));
        f.run();
        EXPECT_EQ(paramNumberOr(f.param(PARAM_Input1_LiveWire_Port), -1), c.channel) << c.entry;
    }
}

TEST(AvailabilityPass, SomeCalibrationBandsHaveNoPhaseControls) {
    Fixture f;
    setParamNumber(f.param(PARAM_DSO_Enabled), 1);
    setParamNumber(f.param(PARAM_FM_Calibrate_Enabled), 1);
    f.run();
    ASSERT_TRUE(f.available(PARAM_FM_Calibrate_Enabled));
    for (int band = 0; band < 19; ++band) {
        const bool phase = band != 11 && band != 14 && band != 17 && band != 18;
        EXPECT_TRUE(f.available(PARAM_FM_Calibrate_Volume_0 + band)) << band;
        EXPECT_EQ(f.available(PARAM_FM_Calibrate_Phase_0 + band), phase) << band;
        EXPECT_EQ(f.available(PARAM_FM_Calibrate_PhaseTone_0 + band), phase) << band;
    }
    // Without the FM output, the calibration cannot act at all.
    setParamNumber(f.param(PARAM_DSO_Enabled), 0);
    f.run();
    EXPECT_FALSE(f.available(PARAM_FM_Calibrate_Enabled));
    EXPECT_FALSE(f.available(PARAM_FM_Calibrate_Volume_0));
}

// The second stage of the input tilt correction is shown only where it
// differs from the first, unless deprecated settings are shown.
TEST(AvailabilityPass, TheSecondTiltStageIsShownOnlyWhereItMatters) {
    struct Case {
        bool on, link;
        double rc2;
        bool showAll, visible;
    };
    const Case cases[] = {
        {false, false, 3.0, true, false}, // the correction is off
        {true, false, 3.0, false, true},  // a second constant of its own
        {true, false, 5.0, false, false}, // the second constant at its default
        {true, false, 5.0, true, true},
        {true, true, 3.0, false, false}, // linked: the first constant serves
        {true, true, 3.0, true, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        setParamNumber(f.param(PARAM_inputtilt_on), c.on);
        setParamNumber(f.param(PARAM_inputtilt_rc2_link_to_rc), c.link);
        setParamNumber(f.param(PARAM_inputtilt_rc2), c.rc2);
        setParamNumber(f.param(PARAM_Force_show_deprecated_settings), c.showAll);
        f.run();
        EXPECT_EQ(f.param(PARAM_inputtilt_rc2)->visible, c.visible) << c.on << c.link << c.rc2 << c.showAll;
        EXPECT_EQ(f.param(PARAM_inputtilt_rc2_link_to_rc)->visible, c.visible);
    }
}

// The finer settings of a rate follow act only while the sound-card layer
// runs that follow; the normal output's also need both outputs, the inputs'
// an output at all.
TEST(AvailabilityPass, FollowSettingsActOnlyWhileTheirFollowRuns) {
    const int input1[] = {ID_ADVANCED_SYNC_INPUT_TO_OUTPUTS, PARAM_sample_rate_follow_speed,
                          PARAM_resample_view, PARAM_sample_rate_follow_resample_quality};
    const int input1Sync[] = {PARAM_sample_rate_follow_maxchange,
                              PARAM_sample_rate_follow_maxchange_CONST,
                              PARAM_sample_rate_follow_turbo, PARAM_sample_rate_follow_extraoffset};
    const int input2[] = {ID_INPUT2_ADVANCED_SYNC_INPUT_TO_OUTPUTS,
                          PARAM_input2_sample_rate_follow_speed, PARAM_input2_resample_view,
                          PARAM_input2_sample_rate_follow_resample_quality};
    const int normal[] = {ID_ADVANCED_SYNC_NO_TO_OTHER_IO,
                          PARAM_sample_rate_follow_speed_NORMAL,
                          PARAM_sample_rate_follow_maxchange_NORMAL,
                          PARAM_sample_rate_follow_maxchange_NORMAL_CONST,
                          PARAM_sample_rate_follow_turbo_NORMAL,
                          PARAM_resample_view_NORMAL,
                          PARAM_sample_rate_follow_resample_quality_NORMAL,
                          PARAM_sample_rate_follow_extraoffset_NORMAL};
    struct Case {
        bool running[3];
        bool normalOut, fmOut;
        bool input1, input1Sync, input2, normal;
    };
    const Case cases[] = {
        {{false, false, false}, true, true, false, false, false, false},
        {{true, false, false}, true, true, true, true, false, false},
        {{false, true, false}, true, true, false, false, true, false},
        {{false, false, true}, true, true, false, false, false, true},
        // The normal output's settings need the FM output too.
        {{true, true, true}, true, false, true, true, true, false},
        {{true, true, true}, false, false, false, true, false, false}, // no output in use
    };
    for (const Case& c : cases) {
        Fixture f;
        for (int k = 0; k < 3; ++k)
            f.common->io->followRunning[k] = c.running[k];
        setParamNumber(f.param(PARAM_NORMALOUTPUT_Enabled), c.normalOut);
        setParamNumber(f.param(PARAM_DSO_Enabled), c.fmOut);
        // As the instance has published them to the sound-card layer.
        f.common->io->syncSwitch[InstanceIo::kNormalOutputSwitch] = c.normalOut;
        f.common->io->syncSwitch[InstanceIo::kFmOutputSwitch] = c.fmOut;
        f.run();
        const auto tag = ::testing::Message() << c.running[0] << c.running[1] << c.running[2]
                                              << " outputs " << c.normalOut << c.fmOut;
        for (int id : input1)
            EXPECT_EQ(f.available(id), c.input1) << id << tag;
        for (int id : input1Sync)
            EXPECT_EQ(f.available(id), c.input1Sync) << id << tag;
        for (int id : input2)
            EXPECT_EQ(f.available(id), c.input2) << id << tag;
        for (int id : normal)
            EXPECT_EQ(f.available(id), c.normal) << id << tag;
    }
}

// Input 2's rows stay while the sound-card layer still has the input open
// (published on), and the sample rate is fixed by a LiveWire+ main input.
TEST(AvailabilityPass, InputRowsFollowWhatTheSoundCardLayerReports) {
    const struct {
        bool enabled, published, available;
    } input2[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const auto& c : input2) {
        Fixture f;
        setParamNumber(f.param(PARAM_INPUT2_Enabled), c.enabled);
        f.common->io->secondInputPublished = c.published;
        f.run();
        for (int id :
             {(int)NOSAVEPARAM_INPUT2_Device, (int)PARAM_INPUT2_Mode, (int)PARAM_INPUT2_Gain})
            EXPECT_EQ(f.available(id), c.available) << id << " " << c.enabled << c.published;
    }
    for (const bool livewire : {false, true}) {
        Fixture f;
        f.common->io->livewireMainInput = livewire;
        f.run();
        EXPECT_EQ(f.available(PARAM_INPUT_SampleRate), !livewire);
    }
}

// The second input's tilt correction serves the FM analyser when it analyses
// the second input; its constant, header and waves only while it is on.
TEST(AvailabilityPass, TheSecondInputsTiltFollowsTheAnalysersInput) {
    struct Case {
        bool selectorAvailable;
        double selected;
        bool on;
        bool switchAvailable, restAvailable;
    };
    const Case cases[] = {
        {true, 2, true, true, true},
        {true, 2, false, true, false},
        {true, 1, true, false, false},
        {false, 2, true, false, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        Param* selector = f.param(PARAM_FmAnalyser_SelectInput);
        ASSERT_NE(selector, nullptr);
        // The selector comes later in the tree: the tilt rows read it as the
        // previous run left it.
        setParamNumber(selector, c.selected);
        selector->setAvailable(c.selectorAvailable);
        setParamNumber(f.param(PARAM_inputtilt2_on), c.on);
        f.run();
        const auto tag = ::testing::Message() << c.selectorAvailable << c.selected << c.on;
        EXPECT_EQ(f.available(PARAM_inputtilt2_on), c.switchAvailable) << tag;
        EXPECT_EQ(f.param(PARAM_inputtilt2_on)->visible, c.switchAvailable) << tag;
        EXPECT_EQ(f.param(PARAM_inputtilt2_rc)->visible, c.switchAvailable) << tag;
        for (int id : {(int)PARAM_inputtilt2_rc, (int)ID_OPEN_INPUT2SOUNDCARDTILT2,
                       (int)INPUT2_WAVE2, (int)INPUT2_WAVE_DETILTED})
            EXPECT_EQ(f.available(id), c.restAvailable) << id << tag;
        // The group header goes with the switch one run later.
        f.run();
        EXPECT_EQ(f.available(ID_OPEN_INPUTSOUNDCARDTILT_2), c.switchAvailable) << tag;
    }
}

// What the normal output plays is offered only while it runs beside an
// FM-side consumer; the second input carries the RDS only beside a multiplex
// input and an RDS encoder, and not while mixed into the first input.
TEST(AvailabilityPass, OutputAndSecondInputChoicesNeedWhatTheyActOn) {
    struct Case {
        bool normal, fm, highRate, encoder;
        bool playsChoice;
    };
    const Case outputs[] = {
        {true, true, false, false, true}, {true, false, true, false, true},
        {true, false, false, true, true}, {true, false, false, false, false},
        {false, true, true, true, false},
    };
    for (const Case& c : outputs) {
        Fixture f;
        f.common->io->syncSwitch[InstanceIo::kNormalOutputSwitch] = false;
        f.common->io->syncSwitch[InstanceIo::kFmOutputSwitch] = false;
        setParamNumber(f.param(PARAM_NORMALOUTPUT_Enabled), c.normal);
        setParamNumber(f.param(PARAM_DSO_Enabled), c.fm);
        setParamNumber(f.param(PARAM_FM_Enabled), 1);
        setParamNumber(f.param(PARAM_always_encode_for_high_sample_rate), c.highRate);
        setParamNumber(f.param(PARAM_QDRL_Encoder_Enabled), c.encoder);
        f.run(); // the FM page's switches come later in the tree
        f.run();
        EXPECT_EQ(f.available(PARAM_DSO_WinampOutput), c.playsChoice)
            << c.normal << c.fm << c.highRate << c.encoder;
        // The processing plays the choice on the same condition.
        EXPECT_EQ(f.common->overrideSetting.load(), c.playsChoice)
            << c.normal << c.fm << c.highRate << c.encoder;
    }
    struct RdsCase {
        bool input2, encoder;
        int rate;
        bool mixed, available;
    };
    const RdsCase rds[] = {
        {true, true, 192000, false, true},   {false, true, 192000, false, false},
        {true, false, 192000, false, false}, {true, true, 120000, false, false},
        {true, true, 120001, false, true},   {true, true, 192000, true, false},
    };
    for (const RdsCase& c : rds) {
        Fixture f;
        setParamNumber(f.param(PARAM_INPUT2_Enabled), c.input2);
        setParamNumber(f.param(PARAM_FM_Enabled), 1);
        setParamNumber(f.param(PARAM_FM_RdsEncoder), c.encoder);
        setParamNumber(f.param(PARAM_INPUT2_AddToInput1), c.mixed);
        f.common->soundCardSampleRate = c.rate;
        f.run();
        f.run();
        EXPECT_EQ(f.available(PARAM_INPUT2_ExternalRDS), c.available)
            << c.input2 << c.encoder << c.rate << c.mixed;
    }
}

// The codec pages' group headers go with the encoder (the time marking's
// with the marking); what the time stamps carry is shown only while they
// come.
TEST(AvailabilityPass, CodecHeadersFollowTheEncoder) {
    const int headers[] = {ID_SUBLEVEL_QDRL_PHR_STREAM,   ID_SUBLEVEL_QDRL_PHR_TOP,
                           ID_SUBLEVEL_QDRL_PHR,          ID_OPEN_QDRL_SETTINGS_SENDTOWINAMP,
                           ID_SUBLEVEL_QDRL_PHR_RECOVERY, ID_OPEN_QDRL_SECURITY,
                           ID_OPEN_QDRL_SECURITY_TOP,     NOSAVEPARAM_QDRL_NOHASH,
                           ID_OPEN_QDRL_GPS_SFN,          ID_OPEN_QDRL_GPS,
                           ID_OPEN_QDRL_SETTINGS_GPS,     ID_OPEN_QDRL_STATIC};
    for (bool on : {false, true}) {
        Fixture f;
        setParamNumber(f.param(PARAM_FM_Enabled), 1);
        setParamNumber(f.param(PARAM_QDRL_Encoder_Enabled), on);
        // Time marking and time stamps come with the encoder on only.
        setParamNumber(f.param(PARAM_QDRL_gps_stamping_enabled), on);
        setParamNumber(f.param(NOSAVEPARAM_has_nmea_timestamps), on);
        f.run();
        f.run();
        for (int id : headers)
            EXPECT_EQ(f.available(id), on) << id;
        for (int id : {(int)ID_OPEN_QDRL_GPS_NMEA_PPS, (int)ID_OPEN_QDRL_GPS_STATUS})
            EXPECT_EQ(f.available(id), on) << id;
        for (int id :
             {(int)NOSAVEPARAM_has_nmea_timestamps_timestamp,
              (int)NOSAVEPARAM_has_gps_encoderOffset, (int)NOSAVEPARAM_gpsStatus_stamperSampleRate})
            EXPECT_EQ(f.available(id), on) << id;
    }
}

// Every frame runs the pass: it allocates nothing.
TEST(AvailabilityPass, AFrameRunAllocatesNothing) {
    Fixture f;
    f.run();
    setParamNumber(f.param(PARAM_WebserverEnable), 1);
    EXPECT_EQ(testsupport::allocationsIn([&] { f.run(); }), 0u);
    EXPECT_TRUE(f.available(PARAM_WebserverPort));
}

// A second run with nothing changed in between changes no flag and marks nothing.
TEST(AvailabilityPass, ASecondRunChangesNothing) {
    Fixture f;
    setParamNumber(f.param(PARAM_WebserverEnable), 1);
    setParamNumber(f.param(NOSAVEPARAM_INPUT1_Device), -250000);
    // Rows that read another element's availability as the previous run left
    // it (the microphone chain's page headers) settle one run later.
    f.run();
    f.run();
    std::vector<int> before;
    for (Param* p : f.set->ordered()) {
        before.push_back(p->available * 4 + p->visible * 2 + p->listed);
        p->takeChanged(kChangeMarkView);
        p->visibilityChanged.fill(0);
    }
    f.run();
    std::size_t i = 0;
    for (Param* p : f.set->ordered()) {
        EXPECT_EQ(p->available * 4 + p->visible * 2 + p->listed, before[i++]) << p->id;
        EXPECT_FALSE(p->takeChanged(kChangeMarkView)) << p->id;
        EXPECT_FALSE(viewFlag(p->visibilityChanged, 0)) << p->id;
    }
}

// The codec page's average bit rate follows the codec frame by frame, not
// only when the settings change.
TEST(AvailabilityPass, TheAverageBitRateFollowsTheCodecEveryRun) {
    Fixture f;
    float bitsPerSecond = -1.0f;
    f.set->hooks.averageBitrate = [&] { return bitsPerSecond; };
    auto* text = f.set->paramAs<PString>(NOSAVEPARAM_QDRL_STATS_AVG_BITRATE);
    ASSERT_NE(text, nullptr);
    f.run();
    EXPECT_STREQ(text->value, "Waiting for sufficient data");
    bitsPerSecond = 229600.0f;
    f.run();
    EXPECT_STREQ(text->value, "230 kbit/s");
}

} // namespace
