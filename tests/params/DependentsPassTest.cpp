// The dependents pass over the configuration and input/output groups: the
// walk, and the rules grouped by page.
#include "params/sync/DependentsPass.h"

#include "app/AnnouncementHooks.h"
#include "audio_io/InstanceIo.h"
#include "audio_io/StreamAnnouncementListener.h"
#include "engine/Common.h"
#include "params/ListParams.h"
#include "params/PEnum.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/definitions/DefinitionIds.h"
#include "params/definitions/InputOutputDefinitions.h"
#include "params/options/StartupFlags.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"
#include "platform/Fft.h"
#include "support/AllocationCounter.h"
#include "support/TempDir.h"

#include "audio_io/AnnouncementPackets.h"
#include "audio_io/NetNamespace.h"

#include "InstanceSet.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

/// A stream announcement listener's list as the tests set it.
class StreamListHooks : public InputOutputHooks {
public:
    explicit StreamListHooks(bool codec = true) : codec_(codec) {}
    std::uint32_t announcedStreamGeneration() override { return generation; }
    int copyAnnouncedStreams(DiscoveredStream* out, int max, std::uint32_t* g) override {
        ++copies;
        const int n = std::min<int>(max, static_cast<int>(streams.size()));
        for (int i = 0; i < n; ++i)
            out[i] = streams[static_cast<std::size_t>(i)];
        if (g != nullptr)
            *g = generation;
        return n;
    }
    bool hasCodec() const override { return codec_; }

    void add(int number, const char* name, int kind, bool stale = false) {
        DiscoveredStream s;
        s.streamNumber = number;
        std::snprintf(s.name, sizeof s.name, "%s", name);
        s.kind = kind;
        s.stale = stale ? 1 : 0;
        streams.push_back(s);
        ++generation;
    }
    std::vector<DiscoveredStream> streams;
    std::uint32_t generation = 0;
    int copies = 0;

private:
    bool codec_;
};

struct Fixture : paramtest::InstanceSet {
    explicit Fixture(InputOutputHooks* hooks = nullptr) : InstanceSet({}, hooks) {
        // The state after the first commit: change marks of the build taken.
        commit();
    }
    double value(int id) { return paramNumberOr(param(id), -1.0); }
    /// The commit's two passes in their order.
    void commit() {
        updateDependents(*set, *common);
        paramsToModel(*set, *common);
    }
    void dependents() { updateDependents(*set, *common); }
};

TEST(DependentsPass, WalksEveryConfigurationToTheEnd) {
    struct Case {
        paramtest::Configuration configuration;
        bool codec;
    };
    const Case cases[] = {
        {paramtest::kDefault, true},
        {paramtest::kMarkerFile, true},
        {paramtest::kHvd, true},
        {paramtest::kDefault, false},
    };
    for (const Case& c : cases) {
        const std::string name = paramtest::configurationName(c.configuration, c.codec);
        ScopedStartupFlags flags(c.configuration.flags);
        StreamListHooks hooks(c.codec);
        Fixture f(&hooks);
        EXPECT_NO_THROW(f.dependents()) << name;
        f.set->groupLengths[1] -= 1;
        EXPECT_THROW(f.dependents(), WalkMisaligned) << name;
    }
}

TEST(DependentsPass, APassAfterASliderMoveAllocatesNothing) {
    StreamListHooks hooks;
    hooks.add(4101, "Desk", 0);
    Fixture f(&hooks);
    setParamNumber(f.param(NOSAVEPARAM_INPUT1_Device), -299998);
    f.commit(); // the stream list is built here, once
    ASSERT_TRUE(setParamNumber(f.param(PARAM_INPUT1_Gain), 2.0));
    EXPECT_EQ(testsupport::allocationsIn([&] { f.dependents(); }), 0u);
}

// ---- Configuration and CPU page ------------------------------------------------

TEST(DependentsPass, CpuPreferenceChanges) {
    Fixture f;
    // Preference 2 with the latency choice changed to 1: "None", applied once
    // (the preference's own change is taken with it, nothing is left for the
    // settings pass of the same commit).
    setParamNumber(f.param(PARAM_CPU_PREFERENCES), 2);
    f.commit();
    setParamNumber(f.param(PARAM_CPU_OPT_LATENCY), 1);
    f.dependents();
    EXPECT_EQ(f.value(PARAM_CPU_PREFERENCES), 0);
    EXPECT_FALSE(f.param(PARAM_CPU_PREFERENCES)->valueChanged[kChangeMarkView]);

    // At preference 1 a latency change is only taken.
    setParamNumber(f.param(PARAM_CPU_PREFERENCES), 1);
    f.commit();
    setParamNumber(f.param(PARAM_CPU_OPT_LATENCY), 2);
    f.dependents();
    EXPECT_EQ(f.value(PARAM_CPU_PREFERENCES), 1);
    EXPECT_FALSE(f.param(PARAM_CPU_OPT_LATENCY)->valueChanged[kChangeMarkView]);

    // A thread count makes the preference "Manual" and swaps the per-thread
    // headers in the same pass.
    setParamNumber(f.param(PARAM_cpu_nof_threads), 3);
    f.dependents();
    EXPECT_EQ(f.value(PARAM_CPU_PREFERENCES), 3);
    EXPECT_TRUE(f.param(ID_OPEN_PER_THREAD_SETTINGS_ALWAYS)->visible);
    EXPECT_FALSE(f.param(ID_OPEN_PER_THREAD_SETTINGS)->visible);
}

TEST(DependentsPass, ScheduleTestsActAsARadioGroupOverEverySlot) {
    Fixture f;
    auto* list = f.set->paramAs<PListManager>(PARAM_LISTMANAGER_TIMESCHEDULE);
    ASSERT_NE(list, nullptr);
    for (int k : {0, 1, 3})
        setParamNumber(f.param(NOSAVEPARAM_PollQksTimeSchedule_Test_0 + k), 1);
    f.commit();
    f.set->timeScheduleChanged = 0;
    setParamNumber(f.param(NOSAVEPARAM_PollQksTimeSchedule_Test_0 + 2), 1);
    f.dependents();
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(f.value(NOSAVEPARAM_PollQksTimeSchedule_Test_0 + k), k == 2 ? 1 : 0) << k;
    EXPECT_EQ(f.set->timeScheduleChanged, 1);

    // The last slot lies past the listed entries: its edit still counts and
    // keeps it in the list.
    const long long before = list->value;
    ASSERT_LT(before, 12);
    f.set->timeScheduleChanged = 0;
    setParamText(f.param(NOSAVEPARAM_PollQksTimeScheduleFile_0 + 11), "night.qks");
    f.dependents();
    EXPECT_EQ(f.set->timeScheduleChanged, 1);
    EXPECT_GT(list->value, before);
    f.dependents(); // taken: nothing more
    EXPECT_EQ(f.set->timeScheduleChanged, 1);
}

TEST(DependentsPass, OldMouseBehaviourHidesAtItsDefaultWhileDeprecatedSettingsAreHidden) {
    Fixture f;
    Param* mouse = f.param(PARAM_GUI_oldmouse);
    ASSERT_NE(mouse, nullptr);
    ASSERT_TRUE(mouse->isFactoryDefault());
    f.dependents();
    EXPECT_FALSE(mouse->isVisibleByRule());
    // Shown again once deprecated settings are shown (from the next commit
    // on, when the settings pass has copied the switch) ...
    setParamNumber(f.param(PARAM_Force_show_deprecated_settings), 1);
    f.commit();
    f.dependents();
    EXPECT_FALSE(mouse->showOnlyIfChanged);
    EXPECT_TRUE(mouse->isVisibleByRule());
    // ... or when it is not at its default.
    setParamNumber(f.param(PARAM_Force_show_deprecated_settings), 0);
    f.commit();
    f.dependents();
    EXPECT_FALSE(mouse->isVisibleByRule());
    setParamNumber(mouse, paramNumberOr(mouse, 0.0) != 0.0 ? 0.0 : 1.0);
    ASSERT_FALSE(mouse->isFactoryDefault());
    f.dependents();
    EXPECT_TRUE(mouse->isVisibleByRule());
}

// ---- Inputs: the announced streams -----------------------------------------------

PEnum* devices(Fixture& f) {
    return f.set->paramAs<PEnum>(PARAM_Input1_LiveWire_LiveWireDevices);
}

std::vector<std::string> keysOf(PEnum* e) {
    std::vector<std::string> keys;
    for (int i = 0; i < e->optionCount; ++i)
        keys.emplace_back(e->options[i].key);
    return keys;
}

TEST(DependentsPass, AnnouncedLivewireStreamsBecomeTheDeviceChoices) {
    StreamListHooks hooks;
    hooks.add(4101, "Desk", 0);
    hooks.add(7, "Ravenna one", 1); // SAP: no device entry offers them
    hooks.add(4102, "Studio B", 0, true);
    Fixture f(&hooks);
    PEnum* list = devices(f);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->optionCount, 0); // not an announced-stream input yet
    EXPECT_FALSE(list->visible);

    setParamNumber(f.param(NOSAVEPARAM_INPUT1_Device), -299998); // Livewire
    f.dependents();
    EXPECT_TRUE(list->visible);
    EXPECT_EQ(keysOf(list), (std::vector<std::string>{"4101: Desk", "4102: Studio B"}));
    EXPECT_STREQ(list->options[0].label, "4101 Desk");
    EXPECT_STREQ(list->options[1].label, "4102 Studio B (offline?)");
    const int copies = hooks.copies;
    f.dependents(); // same generation and filter: no rebuild
    EXPECT_EQ(hooks.copies, copies);

    // Choosing a stream sets the channel to its number.
    setParamNumber(list, 1);
    f.dependents();
    EXPECT_EQ(f.value(PARAM_Input1_LiveWire_Port), 4102);

    // A new stream ahead of it: the choice stays on the same stream by key.
    hooks.streams.insert(hooks.streams.begin(), hooks.streams[0]);
    hooks.streams[0].streamNumber = 4000;
    std::snprintf(hooks.streams[0].name, sizeof hooks.streams[0].name, "Foyer");
    ++hooks.generation;
    f.dependents();
    ASSERT_EQ(list->optionCount, 3);
    EXPECT_STREQ(list->getSaveText(0), "4102: Studio B");
    EXPECT_FALSE(list->valueChanged[kChangeMarkView]); // a rebuild is no choice
    EXPECT_EQ(f.value(PARAM_Input1_LiveWire_Port), 4102);

    // Dante (-299997) finds nothing: the listener keeps no mDNS entries.
    setParamNumber(f.param(NOSAVEPARAM_INPUT1_Device), -299997);
    f.dependents();
    EXPECT_EQ(list->optionCount, 0);
    // A sound card empties the list and hides it.
    setParamNumber(f.param(NOSAVEPARAM_INPUT1_Device), -299998);
    f.dependents();
    EXPECT_EQ(list->optionCount, 3);
    setParamNumber(f.param(NOSAVEPARAM_INPUT1_Device), 0);
    f.dependents();
    EXPECT_EQ(list->optionCount, 0);
    EXPECT_FALSE(list->visible);
}

// The real listener, inside a loopback-only network namespace: Livewire
// advertisements sent to its group become the main input's choices.
TEST(DependentsPass, AdvertisedStreamsReachTheDeviceChoicesThroughTheListener) {
    RUN_IN_LOOPBACK_NAMESPACE([] {
        StreamAnnouncementListener listener;
        AnnouncementHooks hooks(listener);
        Fixture f(&hooks); // the default discovery switches start the listener
        setParamNumber(f.param(NOSAVEPARAM_INPUT1_Device), -299998);
        const int sender = socket(AF_INET, SOCK_DGRAM, 0);
        const unsigned char ttl = 1;
        setsockopt(sender, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(4001);
        inet_pton(AF_INET, "239.192.255.3", &to.sin_addr);
        const std::uint8_t source[4] = {10, 1, 2, 3};
        PEnum* list = devices(f);
        std::uint32_t counter = 1;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (list->optionCount < 2 && std::chrono::steady_clock::now() < until) {
            const auto packet = livewireAdvertisement(livewireLength(2), source, counter++,
                                                      {{4101, "Desk"}, {4102, "Booth"}});
            sendto(sender, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            f.commit();
        }
        close(sender);
        ASSERT_EQ(list->optionCount, 2);
        EXPECT_EQ(keysOf(list), (std::vector<std::string>{"4101: Desk", "4102: Booth"}));
        listener.stop();
    });
}

// ---- Outputs -------------------------------------------------------------------------

TEST(DependentsPass, OutputRules) {
    Fixture f;
    // Separate paths: the normal output alone does not split them, the encoder does.
    setParamNumber(f.param(PARAM_NORMALOUTPUT_Enabled), 1);
    setParamNumber(f.param(PARAM_DSO_Enabled), 0);
    setParamNumber(f.param(PARAM_QDRL_Encoder_Enabled), 0);
    // Forcing the multiplex applies only with FM on (the availability pass).
    f.param(PARAM_always_encode_for_high_sample_rate)->setAvailable(false);
    f.dependents();
    EXPECT_FALSE(separateProcessingPaths(*f.set));
    setParamNumber(f.param(PARAM_QDRL_Encoder_Enabled), 1);
    f.param(PARAM_QDRL_Encoder_Enabled)->setAvailable(true);
    f.dependents();
    EXPECT_TRUE(separateProcessingPaths(*f.set));

    // The normal output's turbo is raised to its relative adjustment.
    setParamNumber(f.param(PARAM_sample_rate_follow_speed_NORMAL), 0.01);
    setParamNumber(f.param(PARAM_sample_rate_follow_turbo_NORMAL), 0.005);
    f.dependents();
    EXPECT_FLOAT_EQ(static_cast<float>(f.value(PARAM_sample_rate_follow_turbo_NORMAL)), 0.01f);
}

TEST(DependentsPass, DriftControlDetailsShowOnlyWhileTheirControlCanRun) {
    struct Page {
        int mode;
        int details[3];
    };
    const Page pages[] = {
        {PARAM_sample_rate_follow_enabled,
         {ID_ADVANCED_SYNC_INPUT_TO_OUTPUTS, PARAM_sample_rate_follow_speed,
          PARAM_sample_rate_follow_resample_quality}},
        {PARAM_input2_sample_rate_follow_enabled,
         {ID_INPUT2_ADVANCED_SYNC_INPUT_TO_OUTPUTS, PARAM_input2_sample_rate_follow_speed,
          PARAM_input2_sample_rate_follow_resample_quality}},
        {PARAM_sample_rate_follow_enabled2_NORMAL,
         {ID_ADVANCED_SYNC_NO_TO_OTHER_IO, PARAM_sample_rate_follow_speed_NORMAL,
          PARAM_sample_rate_follow_turbo_NORMAL}},
    };
    {
        Fixture f;
        for (const Page& page : pages)
            for (int mode : {0, 1, 2}) {
                setParamNumber(f.param(page.mode), mode);
                f.dependents();
                for (int id : page.details)
                    EXPECT_EQ(f.param(id)->visible, mode != 2)
                        << paramIdentifier(id) << " with mode " << mode;
            }
    }
    // HVD mode builds no mode setting for the main input, whose details stay:
    // no drift control runs there.
    ScopedStartupFlags hvd(paramtest::kHvd.flags);
    Fixture f;
    ASSERT_EQ(f.param(PARAM_sample_rate_follow_enabled), nullptr);
    for (int id : pages[0].details)
        EXPECT_FALSE(f.param(id)->visible) << paramIdentifier(id);
}

TEST(DependentsPass, FmTiltIsHiddenBeforeTheFirstPublication) {
    testsupport::TempDir home;
    ASSERT_TRUE(platform::initFftSpecs());
    Common common(nullptr, false, home.path().string().c_str());
    ParSet set(&common, nullptr);
    setParamNumber(set.param(PARAM_DSO_Enabled), 1);
    updateDependents(set, common);
    EXPECT_FALSE(set.param(PARAM_fmoutputtilt_rc)->visible);
    paramsToModel(set, common);
    updateDependents(set, common);
    EXPECT_TRUE(set.param(PARAM_fmoutputtilt_rc)->visible);
}

// ---- Codec pages -----------------------------------------------------------------------

TEST(DependentsPass, CodecBitRatesPasswordAndGps) {
    Fixture f;
    struct Version {
        int version;
        bool v0, v1;
    };
    for (const Version& v :
         {Version{0, true, false}, Version{1, false, true}, Version{2, false, true}}) {
        setParamNumber(f.param(PARAM_QDRL_Version), v.version);
        f.dependents();
        EXPECT_EQ(f.param(PARAM_QDRL_Bitrate_V0)->visible, v.v0) << v.version;
        EXPECT_EQ(f.param(PARAM_QDRL_Bitrate_V0)->listed, v.v0) << v.version;
        EXPECT_EQ(f.param(PARAM_QDRL_Bitrate_V1)->visible, v.v1) << v.version;
    }

    Param* hint = f.param(NOSAVEPARAM_QDRL_NOHASH);
    setParamNumber(f.param(PARAM_QDRL_PasswordProtectStream), 1);
    setParamText(f.param(PARAM_QDRL_Key), "");
    f.dependents();
    EXPECT_TRUE(hint->visible);
    setParamText(f.param(PARAM_QDRL_Key), "00112233445566778899aabbccddeeff");
    f.dependents();
    EXPECT_FALSE(hint->visible);
    setParamText(f.param(PARAM_QDRL_Key), "");
    setParamNumber(f.param(PARAM_QDRL_PasswordProtectStream), 0);
    f.dependents();
    EXPECT_FALSE(hint->visible);

    struct Gps {
        int selection;
        bool name, clockOffset, baudRate;
    };
    for (const Gps& g :
         {Gps{-2, false, true, false}, Gps{-1, true, false, true}, Gps{0, false, false, true}}) {
        // -2 (the system clock) comes from the codec, not from the device list.
        auto* device = f.set->paramAs<PEnum>(PARAM_QDRL_GpsNmeaDeviceSelection);
        ASSERT_NE(device, nullptr);
        device->value = g.selection;
        f.dependents();
        EXPECT_EQ(f.param(PARAM_QDRL_GpsNmeaDeviceName)->visible, g.name) << g.selection;
        EXPECT_EQ(f.param(PARAM_QDRL_GpsSystemClockOffset)->visible, g.clockOffset) << g.selection;
        EXPECT_EQ(f.param(PARAM_QDRL_GpsNmeaDeviceBaudrate)->visible, g.baudRate) << g.selection;
    }

    // The GPS status lines follow time stamping, on and available.
    const int status[] = {NOSAVEPARAM_has_gps_lock, NOSAVEPARAM_has_nmea_timestamps,
                          NOSAVEPARAM_has_nmea_timestamps_timestamp,
                          NOSAVEPARAM_has_gps_encoderOffset,
                          NOSAVEPARAM_gpsStatus_stamperSampleRate};
    Param* stamping = f.param(PARAM_QDRL_gps_stamping_enabled);
    setParamNumber(stamping, 1);
    stamping->setAvailable(true);
    f.dependents();
    for (int id : status)
        EXPECT_TRUE(f.param(id)->visible) << id;
    stamping->setAvailable(false);
    f.dependents();
    for (int id : status)
        EXPECT_FALSE(f.param(id)->visible) << id;

    // The rate limit shows its margin on top of the total stream rate.
    auto* limit = f.set->paramAs<PInt>(PARAM_QDRL_TRPMaxBytesPerSecond);
    ASSERT_NE(limit, nullptr);
    f.common->codecSettings.totalRateKbps = 480;
    f.dependents();
    EXPECT_EQ(limit->displayOffset, 480);
}

TEST(DependentsPass, ANameChangeAloneIsNoDestinationEdit) {
    Fixture f;
    auto* list = f.set->paramAs<PListManager>(PARAM_QDRL_OUTPUTCOUNT);
    ASSERT_NE(list, nullptr);
    const int slot = static_cast<int>(list->value) + 2; // past the listed destinations
    ASSERT_LT(slot, kCodecDestinationCount);
    const long long used = list->inUseCount;
    setParamText(f.param(PARAM_QDRL_NAME_0 + slot), "Transmitter");
    f.dependents();
    EXPECT_EQ(list->inUse[slot], 0);
    EXPECT_EQ(list->inUseCount, used);
    setParamText(f.param(PARAM_QDRL_IP_0 + slot), "192.0.2.7");
    f.dependents();
    EXPECT_EQ(list->inUse[slot], 1);
    EXPECT_EQ(list->inUseCount, used + 1);
    setParamText(f.param(PARAM_QDRL_IP_0 + slot), "192.0.2.8");
    f.dependents(); // the same destination again: counted once
    EXPECT_EQ(list->inUseCount, used + 1);
}

TEST(DependentsPass, AverageBitRateText) {
    Fixture f;
    struct Case {
        float bitsPerSecond;
        const char* text;
    };
    for (const Case& c : {Case{127600.0f, "128 kbit/s"}, Case{0.0f, "0 kbit/s"},
                          Case{-1.0f, "Waiting for sufficient data"}}) {
        f.set->hooks.averageBitrate = [&] { return c.bitsPerSecond; };
        f.dependents();
        auto* text = f.set->paramAs<PString>(NOSAVEPARAM_QDRL_STATS_AVG_BITRATE);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text->value, c.text);
    }
}

} // namespace
