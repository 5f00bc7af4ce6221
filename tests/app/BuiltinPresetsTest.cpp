#include "app/BuiltinPresets.h"

#include "app/CommonInstance.h"
#include "app/Model.h"
#include "app/ParSetAccess.h"
#include "app/ParameterSetAccess.h"
#include "app/PresetList.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ScopeReset.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "platform/Fft.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

/// A table's settings without its preset information.
SettingsMap tableValues(const char* table) {
    SettingsMap map;
    parseSettingsText(table, std::strlen(table), map);
    map.erase("Preset info");
    return map;
}

/// True when `a` and `b` are one value as a settings file writes it: the
/// same text, or the same number to float precision (a table may write
/// 1.26 where the set writes its float back as 1.259999990).
bool sameValue(const std::string& a, const std::string& b) {
    if (a == b)
        return true;
    char* endA = nullptr;
    char* endB = nullptr;
    const double x = std::strtod(a.c_str(), &endA);
    const double y = std::strtod(b.c_str(), &endB);
    return !a.empty() && !b.empty() && *endA == '\0' && *endB == '\0' &&
           std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(y));
}

/// The "[section] key" entries of `table` that `settings` does not hold.
std::vector<std::string> unknownKeys(const SettingsMap& table, const SettingsMap& settings) {
    std::vector<std::string> unknown;
    for (const auto& [section, keys] : table)
        for (const auto& [key, value] : keys)
            if (getSettingsValue(settings, section, key, "<none>") == "<none>")
                unknown.push_back("[" + section + "] " + key);
    return unknown;
}

/// The factory settings of one save scope.
SettingsMap factoryScope(ParSet& factory, int scope) {
    std::string text;
    buildSettingsText(factory, text, scope, false);
    SettingsMap map;
    parseSettingsText(text.data(), text.size(), map);
    return map;
}

/// The settings of a whole set, without the preset information.
SettingsMap settingsOf(ParSet& set) {
    std::string text;
    buildSettingsText(set, text, ID_SAVE_TOTALINI);
    SettingsMap map;
    parseSettingsText(text.data(), text.size(), map);
    map.erase("Preset info");
    return map;
}

/// The settings of `factory` with every built-in preset's table laid over
/// them: what a first start should leave.
SettingsMap firstStartValues(ParSet& factory) {
    SettingsMap expected = settingsOf(factory);
    for (const BuiltinPresetSource& source : builtinPresetSources())
        for (const auto& [section, keys] : tableValues(source.table))
            for (const auto& [key, value] : keys)
                expected[section][key] = value;
    return expected;
}

/// Expects every setting of `set` to hold its value in `expected` or, for a
/// setting whose stored copy differs from its default, the copy in `copies`
/// (what the start-up reset gives the audio-and-FM scope).
void expectValuesOrStoredCopy(ParSet& set, const SettingsMap& expected, ParSet& copies,
                              const char* what) {
    const SettingsMap held = settingsOf(set);
    const SettingsMap stored = settingsOf(copies);
    EXPECT_EQ(held.size(), expected.size()) << what;
    for (const auto& [section, keys] : expected)
        for (const auto& [key, value] : keys) {
            const std::string v = getSettingsValue(held, section, key, "<none>");
            EXPECT_TRUE(sameValue(v, value) || v == getSettingsValue(stored, section, key, "<none>"))
                << what << ": [" << section << "] " << key << " = " << v << ", expected " << value;
        }
}

/// A parameter set after a first start: factory reset, then the two default
/// presets loaded into their scopes as the application start does. The reset
/// gives a setting of the audio-and-FM scope whose stored copy differs from
/// its default that copy (what an older file without its key meant); the
/// presets give what they cover their tables' values and factory values
/// back to the rest.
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

// Each table names only settings of its preset's scope (a misspelt key or
// section would otherwise be dropped without a word by the load) and gives
// its preset the information the preset list shows.
TEST(BuiltinPresetTables, EveryKeyNamesASettingOfThePresetsScope) {
    ParSet factory(nullptr, nullptr);
    ASSERT_FALSE(builtinPresetSources().empty());
    for (const BuiltinPresetSource& source : builtinPresetSources()) {
        SCOPED_TRACE(source.name);
        SettingsMap table;
        parseSettingsText(source.table, std::strlen(source.table), table);
        EXPECT_FALSE(getSettingsValue(table, "Preset info", "Name", "").empty());
        EXPECT_EQ(getSettingsValue(table, "Preset info", "Author", ""), "Lumivox");
        EXPECT_FALSE(getSettingsValue(table, "Preset info", "Description", "").empty());
        const SettingsMap scope = factoryScope(factory, source.scope);
        for (const std::string& entry : unknownKeys(tableValues(source.table), scope))
            ADD_FAILURE() << entry << " is not a setting of the preset's scope";
    }
    // The check itself: a misspelt key, a wrong section and a setting of
    // another scope are all reported.
    const SettingsMap processing = factoryScope(factory, ID_SAVE_PROCESSING);
    const SettingsMap typos = tableValues("[Bass Clipper]\nEnabeld=1\n[Bass Clipers]\nEnabled=1\n"
                                          "[Declipper]\nEnabled=1\n");
    EXPECT_EQ(unknownKeys(typos, processing),
              (std::vector<std::string>{"[Bass Clipers] Enabled", "[Bass Clipper] Enabeld",
                                        "[Declipper] Enabled"}));
}

// A first start writes the presets' texts from the parameter set it has
// just built on its instance, not from a set of their own: both must write
// the same texts, and the table must hold them.
TEST(BuiltinPresetTables, AnInstancesNewSetWritesTheTextsOfAFactorySet) {
    ASSERT_TRUE(platform::initFftSpecs());
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd{dir.path()};
    testsupport::ScopedHome home{dir.path().string()};
    CommonInstance instance{InstanceSetup{}, false, false};
    ASSERT_TRUE(instance.valid());
    Model model;
    ParSetAccess access{instance, model};
    ASSERT_NE(access.parSet(), nullptr);

    ParSet factory(nullptr, nullptr);
    const std::string expected = builtinPresetTextsFrom(factory);
    EXPECT_NE(expected.find("[Preset info]"), std::string::npos);
    EXPECT_EQ(builtinPresetTextsFrom(*access.parSet()), expected);

    const BuiltinPresetTable& table = builtinPresetTable();
    std::string held;
    for (int i = 0; i < table.count; ++i)
        held += table.presetText(i);
    EXPECT_EQ(held, expected);

    // A set with one value of a preset's scope moved, which no table sets,
    // writes other texts: the comparison sees a value two sets hold apart.
    const std::string moved = dir.file("moved.ini");
    {
        std::ofstream file(moved);
        file << "[BS412]\nLimit angle=0.75\n";
    }
    ASSERT_NE(expected.find("[BS412]\nLimit angle=0.5\n"), std::string::npos);
    ASSERT_TRUE(loadSettings(factory, false, moved.c_str(), ID_SAVE_AUDIO));
    const std::string texts = builtinPresetTextsFrom(factory);
    EXPECT_NE(texts.find("[BS412]\nLimit angle=0.75\n"), std::string::npos);
    EXPECT_NE(texts, expected);
}

// The presets hold their tables' values and the factory values of
// everything else in their scopes; loaded as a first start loads them, each
// table value reaches the parameter set and the rest stays at its factory
// value (or the start-up reset's stored copy).
TEST_F(FirstStartTest, TheDefaultPresetsCarryTheirTablesOverTheFactoryValues) {
    const BuiltinPresetTable& table = builtinPresetTable();
    const SettingsMap factoryValues = settingsOf(factory);
    for (const BuiltinPresetSource& source : builtinPresetSources()) {
        SCOPED_TRACE(source.name);
        const int index = table.find(source.name);
        ASSERT_GE(index, 0);
        SettingsMap preset;
        const std::string_view text = table.presetText(index);
        parseSettingsText(text.data(), text.size(), preset);
        SettingsMap info;
        parseSettingsText(source.table, std::strlen(source.table), info);
        for (const auto& [key, value] : info["Preset info"])
            EXPECT_EQ(getSettingsValue(preset, "Preset info", key, "<none>"), value) << key;
        const SettingsMap values = tableValues(source.table);
        preset.erase("Preset info");
        for (const auto& [section, keys] : preset)
            for (const auto& [key, value] : keys) {
                const std::string own = getSettingsValue(values, section, key, "<none>");
                const std::string want =
                    own != "<none>" ? own : getSettingsValue(factoryValues, section, key, "<none>");
                EXPECT_EQ(value, want) << "[" << section << "] " << key;
            }
    }
    EXPECT_EQ(table.presetText(table.count), "");

    recallCopies();
    ASSERT_TRUE(loadSettings(live, true, kDefaultProcessingPreset, ID_SAVE_AUDIO));
    ASSERT_TRUE(loadSettings(live, true, kDefaultCleanUpPreset, ID_SAVE_REPAIR));
    expectValuesOrStoredCopy(live, firstStartValues(factory), copies, "after the presets");
    const SettingsMap stored = settingsOf(copies);
    // The reset reaches the scope's stored copies (the wideband compressor's
    // type has the digital type as its copy).
    EXPECT_EQ(getSettingsValue(stored, "Singleband Compressor 2", "Compressor Type", ""), "Old");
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
    expectValuesOrStoredCopy(reloaded, firstStartValues(factory), copies, "reloaded");
    reloaded.presets = nullptr;
}

} // namespace
