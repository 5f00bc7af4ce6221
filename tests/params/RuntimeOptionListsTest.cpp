// The option lists the parameter set builds from the machine: the sound cards
// the audio library reports, the CPU presets, the network interfaces and the
// language files, handed to the device, interface, CPU and language choices.
#include "params/RuntimeOptionLists.h"

#include "app/Model.h"
#include "audio_io/PortAudioHost.h"
#include "params/PEnum.h"
#include "params/ParSet.h"
#include "params/StatusServices.h"
#include "platform/CpuDetection.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

/// An audio library with a fixed set of devices: index, host interface type
/// and channel counts.
class DeviceListHost : public PortAudioHost {
public:
    struct Device {
        std::string name;
        PaHostApiTypeId type;
        int inputs;
        int outputs;
    };
    explicit DeviceListHost(std::vector<Device> devices) : devices_(std::move(devices)) {
        describe();
        setPortAudioHost(this);
    }
    ~DeviceListHost() override { setPortAudioHost(nullptr); }
    /// A device appears after the last one, as a new JACK client does.
    void add(const Device& d) {
        devices_.push_back(d);
        describe();
    }
    /// The last device goes.
    void removeLast() {
        devices_.pop_back();
        describe();
    }

    void describe() {
        apis_.clear();
        infos_.clear();
        for (const Device& d : devices_) {
            PaHostApiInfo api{};
            api.structVersion = 1;
            api.type = d.type;
            api.name = d.type == paALSA ? "ALSA" : "JACK Audio Connection Kit";
            apis_.push_back(api);
            PaDeviceInfo info{};
            info.structVersion = 2;
            info.name = d.name.c_str();
            info.hostApi = static_cast<PaHostApiIndex>(apis_.size() - 1);
            info.maxInputChannels = d.inputs;
            info.maxOutputChannels = d.outputs;
            info.defaultSampleRate = 48000;
            infos_.push_back(info);
        }
    }

    PaError initialize() override { return paNoError; }
    PaError terminate() override { return paNoError; }
    PaDeviceIndex getDeviceCount() override { return static_cast<PaDeviceIndex>(infos_.size()); }
    const PaDeviceInfo* getDeviceInfo(PaDeviceIndex d) override {
        return d >= 0 && d < getDeviceCount() ? &infos_[static_cast<std::size_t>(d)] : nullptr;
    }
    const PaHostApiInfo* getHostApiInfo(PaHostApiIndex a) override {
        return a >= 0 && a < static_cast<PaHostApiIndex>(apis_.size()) ? &apis_[static_cast<std::size_t>(a)]
                                                                      : nullptr;
    }
    PaError isFormatSupported(const PaStreamParameters*, const PaStreamParameters*, double) override {
        return paNoError;
    }
    PaError openStream(PaStream**, const PaStreamParameters*, const PaStreamParameters*, double,
                       unsigned long, PaStreamFlags, PaStreamCallback*, void*) override {
        return paInvalidDevice;
    }
    PaError startStream(PaStream*) override { return paNoError; }
    PaError stopStream(PaStream*) override { return paNoError; }
    PaError closeStream(PaStream*) override { return paNoError; }
    const char* getErrorText(PaError) override { return "error"; }
    const PaHostErrorInfo* getLastHostErrorInfo() override { return &hostError_; }

private:
    std::vector<Device> devices_;
    std::vector<PaHostApiInfo> apis_;
    std::vector<PaDeviceInfo> infos_;
    PaHostErrorInfo hostError_{};
};

std::vector<std::string> keys(const PEnum& choice) {
    std::vector<std::string> out;
    for (int i = 0; i < choice.optionCount; ++i)
        out.emplace_back(choice.options[i].key);
    return out;
}

TEST(RuntimeOptionLists, TheDeviceChoicesListTheSoundCardsTheLibraryReports) {
    DeviceListHost host(
        {{"system", paJACK, 4, 4}, {"capture only", paJACK, 2, 0}, {"hw:Loopback", paALSA, 2, 2}});
    Model model;
    ParSet set(nullptr, &model);
    auto* main = dynamic_cast<PEnum*>(set.paramNamed("NOSAVEPARAM_INPUT1_Device"));
    auto* second = dynamic_cast<PEnum*>(set.paramNamed("NOSAVEPARAM_INPUT2_Device"));
    auto* fm = dynamic_cast<PEnum*>(set.paramNamed("NOSAVEPARAM_DSO_Device"));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(fm, nullptr);
    // The main input: the four audio-over-IP entries, then the devices by
    // host interface group (ALSA's group before JACK's), sorted by label.
    const std::vector<std::string> mainKeys = keys(*main);
    ASSERT_EQ(mainKeys.size(), 9u);
    EXPECT_EQ(mainKeys[0], "AES67");
    EXPECT_EQ(mainKeys[4], "ALSA");
    EXPECT_EQ(main->options[4].value, 5 - 1000);
    EXPECT_EQ(main->options[5].value, 2);
    EXPECT_EQ(mainKeys[6], "Jack");
    EXPECT_EQ(main->options[7].value, 1);
    EXPECT_EQ(main->options[8].value, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(keys(*second), std::vector<std::string>(mainKeys.begin() + 4, mainKeys.end()));
    // The outputs: a device without output channels is not offered.
    ASSERT_EQ(fm->optionCount, 4);
    EXPECT_EQ(fm->options[1].value, 2);
    EXPECT_EQ(fm->options[3].value, 0);
}

/// The value of the option whose key holds `part` (-12345 without one).
int valueWith(const PEnum& choice, const std::string& part) {
    for (int i = 0; i < choice.optionCount; ++i)
        if (std::string(choice.options[i].key).find(part) != std::string::npos)
            return choice.options[i].value;
    return -12345;
}

// A device that appears is offered once the sound-card layer reports the
// change; a chosen device that goes keeps the choice (shown as not detected,
// saved by its name) and is selected again when it comes back.
TEST(RuntimeOptionLists, DeviceChoicesFollowTheDevicesTheLayerReports) {
    DeviceListHost host({{"system", paJACK, 2, 2}, {"hw:Loopback", paALSA, 2, 2}});
    Model model;
    ParSet set(nullptr, &model);
    auto* main = dynamic_cast<PEnum*>(set.paramNamed("NOSAVEPARAM_INPUT1_Device"));
    auto* fm = dynamic_cast<PEnum*>(set.paramNamed("NOSAVEPARAM_DSO_Device"));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(fm, nullptr);
    EXPECT_FALSE(refreshDeviceLists(set)); // nothing reported yet
    host.add({"player", paJACK, 2, 2});
    EXPECT_FALSE(refreshDeviceLists(set));
    EXPECT_EQ(valueWith(*main, "player"), -12345);

    deviceListGeneration().fetch_add(1);
    EXPECT_TRUE(refreshDeviceLists(set));
    EXPECT_FALSE(refreshDeviceLists(set)); // once per report
    ASSERT_EQ(valueWith(*main, "player"), 2);
    EXPECT_EQ(valueWith(*fm, "player"), 2);
    EXPECT_EQ(valueWith(*main, "AES67 Dante"), -299997); // the fixed entries stay
    ASSERT_TRUE(main->setValue(2));
    ASSERT_TRUE(fm->setValue(valueWith(*fm, "system")));
    const std::string playerKey = main->getSaveText(0);

    host.removeLast();
    deviceListGeneration().fetch_add(1);
    EXPECT_TRUE(refreshDeviceLists(set));
    EXPECT_EQ(valueWith(*main, "player"), -12345);
    EXPECT_EQ(main->value, 2); // the route keeps its device
    EXPECT_TRUE(main->unknownActive);
    EXPECT_EQ(std::string(main->getSaveText(0)), playerKey);
    EXPECT_NE(std::string(main->unknownLabel).find("(not detected)"), std::string::npos);
    EXPECT_EQ(fm->value, valueWith(*fm, "system"));
    EXPECT_FALSE(fm->unknownActive);

    host.add({"player", paJACK, 2, 2});
    deviceListGeneration().fetch_add(1);
    EXPECT_TRUE(refreshDeviceLists(set));
    EXPECT_EQ(main->value, 2);
    EXPECT_FALSE(main->unknownActive);
    EXPECT_EQ(std::string(main->getSaveText(0)), playerKey);
}

TEST(RuntimeOptionLists, WithoutSoundCardsTheChoicesSayNoneWasFound) {
    DeviceListHost host({});
    Model model;
    ParSet set(nullptr, &model);
    auto* fm = dynamic_cast<PEnum*>(set.paramNamed("NOSAVEPARAM_DSO_Device"));
    ASSERT_NE(fm, nullptr);
    ASSERT_EQ(fm->optionCount, 1);
    EXPECT_STREQ(fm->options[0].label, "No sound cards found");
    EXPECT_EQ(fm->options[0].value, -1);
}

TEST(RuntimeOptionLists, CpuPresetsInterfacesAndLanguagesAreFilled) {
    testsupport::TempDir dir;
    for (const char* name : {"Deutsch.qkl", "Dansk.qkl", "notes.txt"})
        std::ofstream(dir.path() / name) << "x=y\n";
    std::filesystem::create_directory(dir.path() / "folder.qkl");
    EXPECT_EQ(languageFiles(dir.path().string()), (std::vector<std::string>{"Dansk.qkl", "Deutsch.qkl"}));

    probeProcessor();
    RuntimeOptionLists lists;
    lists.build(nullptr, {}, {}, dir.path().string());
    ASSERT_EQ(lists.languages.count(), 14); // the standard one, the eleven built in, two files
    EXPECT_STREQ(lists.languages[0].key, "Standard (English)");
    EXPECT_STREQ(lists.languages[12].key, "Dansk");
    ASSERT_EQ(lists.networkInterfaces.count(), 1);
    EXPECT_STREQ(lists.networkInterfaces[0].key, "Automatic");
    // Preset 0 ("User defined") is always available.
    ASSERT_GE(lists.cpuPresets.count(), 1);
    EXPECT_STREQ(lists.cpuPresets[0].key, "User defined");
}

} // namespace
