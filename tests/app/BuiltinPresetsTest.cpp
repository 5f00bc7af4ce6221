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

/// The values of both default presets.
SettingsMap presetValues() {
    const BuiltinPresetTable& table = builtinPresetTable();
    SettingsMap values;
    for (const char* name : {kDefaultProcessingPreset, kDefaultCleanUpPreset}) {
        const std::string_view text = table.presetText(table.find(name));
        parseSettingsText(text.data(), text.size(), values);
    }
    values.erase("Preset info");
    return values;
}

/// Expects every setting of `set` to hold its value in `factory` or, for a
/// setting whose stored copy differs from its default, the copy in `copies`
/// (what the start-up reset gives the audio-and-FM scope).
void expectFactoryOrStoredCopy(ParSet& set, ParSet& factory, ParSet& copies, const char* what) {
    const SettingsMap held = settingsOf(set);
    const SettingsMap values = settingsOf(factory);
    const SettingsMap stored = settingsOf(copies);
    EXPECT_EQ(held.size(), values.size()) << what;
    for (const auto& [section, keys] : values)
        for (const auto& [key, value] : keys) {
            const std::string v = getSettingsValue(held, section, key, "<none>");
            EXPECT_TRUE(v == value || v == getSettingsValue(stored, section, key, "<none>"))
                << what << ": [" << section << "] " << key << " = " << v;
        }
}

/// A parameter set after a first start: factory reset, then the two default
/// presets loaded into their scopes as the application start does. The reset
/// gives a setting of the audio-and-FM scope whose stored copy differs from
/// its default that copy (what an older file without its key meant); the
/// presets and the start's settings-to-parameters pass give factory values
/// back to what they cover.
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
    /// The settings as the start-up reset alone leaves them.
    ParSet copies{nullptr, nullptr};
    void recallCopies() { resetScope(copies, ID_SAVE_AUDIOFM, kResetModeApplicationStart, true, true); }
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

    // The presets carry the factory values.
    const SettingsMap factoryValues = settingsOf(factory);
    for (const auto& [section, keys] : presetValues())
        for (const auto& [key, value] : keys)
            EXPECT_EQ(getSettingsValue(factoryValues, section, key, "<none>"), value)
                << "[" << section << "] " << key;
    recallCopies();
    ASSERT_TRUE(loadSettings(live, true, kDefaultProcessingPreset, ID_SAVE_AUDIO));
    ASSERT_TRUE(loadSettings(live, true, kDefaultCleanUpPreset, ID_SAVE_REPAIR));
    expectFactoryOrStoredCopy(live, factory, copies, "after the presets");
    // The reset reaches the scope's stored copies (the wideband compressor's
    // type has the digital type as its copy).
    EXPECT_EQ(getSettingsValue(settingsOf(copies), "Singleband Compressor 2", "Compressor Type", ""),
              "Old");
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
    recallCopies();
    expectFactoryOrStoredCopy(reloaded, factory, copies, "reloaded");
    reloaded.presets = nullptr;
}

} // namespace
