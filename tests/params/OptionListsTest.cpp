/*
 * Feeds hand-made device, CPU preset, network and language data to the list builders and checks
 * the rows they produce. Device rows come out under unselectable headings, and the builder also
 * reports a default value through its last argument. The main input list is then built from a
 * finished device list, so that one has to be filled first.
 */
#include <gtest/gtest.h>

#include <string>

#include "params/OptionLists.h"

TEST(OptionLists, DevicesAreGroupedAndSortedByLabel) {
    const std::vector<DeviceDescription> devices = {
        {7, 8, true, "hw0 (ALSA)", "hw0"},
        {1, 5, true, "B - Input (CoreAudio)", "B"},
        {2, 5, true, "A (CoreAudio)", "A"},
        {3, 5, false, "Broken", ""},
    };
    OptionList list;
    std::int32_t def = 0;
    buildDeviceList(devices, " - Input", list, def);
    // Two headings plus three devices; device 3, marked false, gets no row.
    ASSERT_EQ(list.count(), 5);
    EXPECT_EQ(list[0].value, -997);
    EXPECT_STREQ(list[0].key, "CoreAudio");
    EXPECT_EQ(list[0].level, 1);
    EXPECT_EQ(list[0].selectable, 0);
    EXPECT_STREQ(list[1].label, "A");
    EXPECT_STREQ(list[2].label, "B");
    EXPECT_STREQ(list[2].key, "B - Input (CoreAudio)"); // only the first usable device is cut
    EXPECT_EQ(list[3].value, -995);
    EXPECT_EQ(list[4].value, 7);
    // Device 7 comes first in the input and is the default, although grouping moves it to the last
    // row.
    EXPECT_EQ(def, 7);
    OptionList none;
    buildDeviceList({}, " - Input", none, def);
    ASSERT_EQ(none.count(), 1);
    EXPECT_EQ(none[0].value, -1);
    // The variable still held 7, so this shows that an empty input overwrites it.
    EXPECT_EQ(def, -1);
}

TEST(OptionLists, FirstDeviceCutAndHifiberryDefault) {
    const std::vector<DeviceDescription> devices = {{4, 8, true, "Built-in - Input (ALSA)", ""},
                                                    {5, 8, true, "snd_rpi_hifiberry (ALSA)", ""},
                                                    {6, 8, true, "hifiberry two", ""}};
    OptionList list;
    std::int32_t def = 0;
    buildDeviceList(devices, " - Input", list, def);
    EXPECT_STREQ(list[1].key, "Built-in");
    // The name containing snd_rpi_hifiberry wins over device 4, which comes first, and over device
    // 6.
    EXPECT_EQ(def, 5);
    OptionList main;
    buildMainInputList(list, main);
    EXPECT_EQ(main.count(), 4 + list.count());
    EXPECT_EQ(main[0].value, -300000);
    EXPECT_EQ(main[0].level, 1);
}

TEST(OptionLists, CpuPresetsNetworkAndLanguages) {
    std::array<CpuPresetInfo, 16> presets{};
    for (int p : {0, 1, 3, 9})
        presets[static_cast<std::size_t>(p)].available = true;
    presets[0].matchesCoreCount = presets[3].matchesCoreCount = true;
    OptionList all, latency, throughput;
    buildCpuPresetLists(presets, all, latency, throughput);
    ASSERT_EQ(all.count(), 4);
    EXPECT_STREQ(all[0].label, "User defined");
    EXPECT_STREQ(all[2].label, "2 Hyperthreaded processing cores, optimized for latency (shared with I/O)");
    EXPECT_EQ(latency.count(), 2);
    EXPECT_EQ(throughput.count(), 2);
    EXPECT_STREQ(throughput[1].key, "1 SMT");
    OptionList network;
    buildNetworkInterfaceList({{"eth0", "192.168.1.2"}, {"wlan0", ""}, {"lo", "127.0.0.1"}}, network);
    // The entry without an address is dropped and a row precedes the interfaces, which puts eth0
    // at 1 and lo at 2.
    ASSERT_EQ(network.count(), 3);
    // The first octet is the top byte (192 is 0xC0), so the unsigned number exceeds the signed
    // range and the stored value is negative.
    EXPECT_EQ(network[1].value, static_cast<std::int32_t>(0xC0A80102u));
    EXPECT_STREQ(network[2].key, "lo");
    OptionList languages;
    // The eleven built-in languages are options 1 to 11; a file of a
    // built-in's name is not offered again.
    buildLanguageList({"Dutch (Nederlands).qkl", "x.ql"}, languages);
    ASSERT_EQ(languages.count(), 13);
    EXPECT_STREQ(languages[0].label, "Standard (English)");
    EXPECT_STREQ(languages[1].key, "Czech (Cestina)");
    EXPECT_STREQ(languages[2].key, "Dutch (Nederlands)");
    EXPECT_STREQ(languages[5].key, "German (Deutsch)");
    EXPECT_STREQ(languages[11].key, "Brazilian Portugese");
    EXPECT_EQ(languages[12].value, 12);
    EXPECT_STREQ(languages[12].key, "x.ql");
}
