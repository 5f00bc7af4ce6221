#include "app/BuiltinPresets.h"

#include "app/ParameterSetAccess.h"
#include "app/PresetList.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ScopeReset.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// The settings of a whole set, without the preset information.
SettingsMap settingsOf(ParSet& set) {
    std::string text;
    buildSettingsText(set, text, ID_SAVE_TOTALINI);
    SettingsMap map;
    parseSettingsText(text.data(), text.size(), map);
    map.erase("Preset info");
    return map;
}

/// A parameter set after a first start: factory reset, then the two default
/// presets loaded into their scopes as the application start does.
class FirstStartTest : public ::testing::Test {
protected:
    FirstStartTest() : list(nullptr, dir.path().string() + "/", builtinPresetTable(), {}) {
        live.presets = &list;
        factory.presets = &list;
        resetScope(live, ID_SAVE_AUDIOFM, kResetModeApplicationStart, true, true);
    }
    ~FirstStartTest() override {
        live.presets = nullptr;
        factory.presets = nullptr;
    }

    testsupport::TempDir dir;
    PresetList list;
    ParSet live{nullptr, nullptr};
    ParSet factory{nullptr, nullptr};
};

TEST_F(FirstStartTest, TheDefaultPresetsCarryTheFactoryValues) {
    const BuiltinPresetTable& table = builtinPresetTable();
    for (const char* name : {kDefaultProcessingPreset, kDefaultCleanUpPreset}) {
        const int index = table.find(name);
        ASSERT_GE(index, 0) << name;
        SettingsMap preset;
        const std::string_view text = table.presetText(index);
        parseSettingsText(text.data(), text.size(), preset);
        EXPECT_FALSE(getSettingsValue(preset, "Preset info", "Name", "").empty()) << name;
        EXPECT_EQ(getSettingsValue(preset, "Preset info", "Author", ""), "Lumivox") << name;
    }
    EXPECT_EQ(table.presetText(table.count), "");

    const SettingsMap before = settingsOf(live);
    EXPECT_EQ(before, settingsOf(factory));
    ASSERT_TRUE(loadSettings(live, true, kDefaultProcessingPreset, ID_SAVE_AUDIO));
    ASSERT_TRUE(loadSettings(live, true, kDefaultCleanUpPreset, ID_SAVE_REPAIR));
    EXPECT_EQ(settingsOf(live), settingsOf(factory));
}

TEST_F(FirstStartTest, TheSavedFileOfAFirstStartRoundTrips) {
    ASSERT_TRUE(loadSettings(live, true, kDefaultProcessingPreset, ID_SAVE_AUDIO));
    ASSERT_TRUE(loadSettings(live, true, kDefaultCleanUpPreset, ID_SAVE_REPAIR));
    const std::string path = dir.file("settings.ini");
    ASSERT_TRUE(saveSettings(live, path.c_str(), ID_SAVE_TOTALINI, true));

    ParSet reloaded(nullptr, nullptr);
    reloaded.presets = &list;
    ASSERT_TRUE(loadSettings(reloaded, false, path.c_str(), ID_SAVE_TOTALINI));
    EXPECT_EQ(settingsOf(reloaded), settingsOf(live));
    EXPECT_EQ(settingsOf(reloaded), settingsOf(factory));
    reloaded.presets = nullptr;
}

} // namespace
