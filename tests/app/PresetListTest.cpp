/*
 * Runs PresetList over a temporary folder, with a map standing in for the information inside
 * preset files, and checks ordering, rescans, usage numbers and when built-in presets are read. In
 * the fixture, file() creates a file on disk and its map record together, and reader() looks the
 * record up by path whenever the list asks. The last test uses no fake: it takes two Model
 * objects, one after the other, through real preset and settings files to imitate a restart.
 */
#include "app/PresetList.h"

#include "app/Model.h"
#include "app/ParSetAccess.h"
#include "engine/ProcessingInstance.h"
#include "params/Param.h"
#include "params/ParSet.h"
#include "params/definitions/DefinitionIds.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

/// Stands in for the settings reader: a file's information is what the test
/// put into `info` for its path.
struct FakeInfo {
    std::string name, author;
    // Zero means undated, which sorts behind every dated preset.
    std::int64_t date = 0;
};

class PresetListTest : public ::testing::Test {
protected:
    PresetList::InfoReader reader() {
        // The map is searched at call time, so records added after the list was built are found
        // too. A path without a record returns false and leaves the entry untouched. The lambda
        // holds the fixture's pointer and must not outlive it.
        return [this](PresetEntry& e) {
            const auto it = info.find(e.getPath());
            if (it == info.end()) {
                return false;
            }
            e.setName(it->second.name.c_str());
            e.setAuthor(it->second.author.c_str());
            e.setDate(it->second.date);
            return true;
        };
    }
    std::string file(const std::string& name, const FakeInfo& i) {
        const std::string path = folder + name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a list scans the folder.
        std::ofstream(path) << "[Preset info]\n";
        info[path] = i;
        return path;
    }
    std::vector<std::string> listedNames(PresetList& list) {
        std::vector<std::string> names;
        // Names are copied while the entries are locked; an early return from this loop would skip
        // the unlock below.
        for (const PresetEntry* e : list.lockEntries()) {
            names.push_back(e->getName());
        }
        list.unlockEntries();
        return names;
    }
    testsupport::TempDir dir;
    // Built from dir, so it must stay declared after it. The trailing slash matters because file
    // names are appended directly.
    std::string folder = dir.path().string() + "/";
    std::map<std::string, FakeInfo> info;
};

TEST_F(PresetListTest, NewestFirstEqualDatesInInsertionOrderUndatedLast) {
    info[kDefaultProcessingPreset] = {"Processing", "Lumivox", 1000};
    info[kDefaultCleanUpPreset] = {"Clean-up", "Lumivox", 0};
    file("old.qks", {"Old", "A", 500});
    file("new.qks", {"New", "A", 3000});
    file("same.qks", {"Same", "A", 1000});
    file("undated.qks", {"Undated", "A", 0});
    // Its date would put it first if it were listed, so a wrong match on the extension shows up at
    // once.
    file("ignored.QKS", {"Case", "A", 9999}); // the extension is case-sensitive
    std::ofstream(folder + "notes.txt") << "x";
    PresetList list(nullptr, folder, builtinPresetTable(), reader());

    const auto names = listedNames(list);
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "New");
    EXPECT_EQ(names[1], "Processing"); // built-in first among equal dates
    EXPECT_EQ(names[2], "Same");
    EXPECT_EQ(names[3], "Old");
    EXPECT_EQ(names[4], "Clean-up"); // undated built-in before undated files
    EXPECT_EQ(names[5], "Undated");
    // Two built-in presets and four .qks files; the .QKS and .txt files are not counted.
    EXPECT_EQ(list.count(), 6);
}

TEST_F(PresetListTest, VanishedFilesAreFlaggedMissingAndReturnWithoutTheirUsage) {
    const std::string path = file("rock.qks", {"Rock", "A", 100});
    PresetList list(nullptr, folder, builtinPresetTable(), reader());
    list.markUsed(PresetList::kActiveProcessingId, path.c_str());
    EXPECT_STREQ(list.activePath(PresetList::kActiveProcessingId), path.c_str());

    // Renaming takes the path out of the folder but keeps its record in info, so the same preset
    // can come back later.
    std::filesystem::rename(path, folder + "rock.qks.old");
    list.rescan();
    // Only the file was listed: the reader knows no built-in preset here.
    EXPECT_TRUE(listedNames(list).empty());
    std::filesystem::rename(folder + "rock.qks.old", path);
    PresetEntry* back = list.rescan(path.c_str());
    ASSERT_NE(back, nullptr);
    // The number given by markUsed is gone, although path and information are the same as before.
    EXPECT_EQ(back->getUsageNumber(), -1);
    EXPECT_FALSE(back->missing);
}

TEST_F(PresetListTest, UsageNumbersCountUpAndRestartAtZeroAfterClearing) {
    const std::string a = file("a.qks", {"A", "X", 1});
    const std::string b = file("b.qks", {"B", "X", 2});
    PresetList list(nullptr, folder, builtinPresetTable(), reader());
    list.markUsed(PresetList::kActiveConfigId, a.c_str());
    list.markUsed(PresetList::kActiveRepairId, b.c_str());
    // On a new list the first preset marked gets 1 and the next 2, counted across categories
    // rather than within each.
    EXPECT_EQ(list.rescan(a.c_str())->getUsageNumber(), 1);
    EXPECT_EQ(list.rescan(b.c_str())->getUsageNumber(), 2);
    // The name follows the configuration category: B was marked later, but as a repair preset.
    EXPECT_STREQ(list.currentName(), "A");

    list.clearUsageNumbers();
    list.markUsed(PresetList::kActiveConfigId, b.c_str());
    // Marked in the opposite order to the first round, so the numbers prove to follow the marking
    // and not the file order: b gets 0, a gets 1.
    list.markUsed(PresetList::kActiveConfigId, a.c_str());
    EXPECT_EQ(list.rescan(b.c_str())->getUsageNumber(), 0);
    EXPECT_EQ(list.rescan(a.c_str())->getUsageNumber(), 1);

    // A path no entry has empties the category and leaves the counter alone.
    list.markUsed(PresetList::kActiveConfigId, (folder + "gone.qks").c_str());
    EXPECT_STREQ(list.activePath(PresetList::kActiveConfigId), "");
    EXPECT_STREQ(list.currentName(), "");
    // Still the last number handed out, the 1 that a received.
    EXPECT_EQ(list.usageCounter(), 1);
}

// What a start does with the list before its audio runs (restore usage
// numbers, mark the active presets of the categories, count the entries)
// reads no built-in preset's information, whose text takes a parameter set
// to make; the first listing reads it, and so does naming the active
// configuration preset.
TEST_F(PresetListTest, BuiltInInformationIsReadWhenFirstListedOrNamed) {
    info[kDefaultProcessingPreset] = {"Processing", "Lumivox", 1000};
    info[kDefaultCleanUpPreset] = {"Clean-up", "Lumivox", 0};
    file("new.qks", {"New", "A", 3000});
    int builtInReads = 0;
    const PresetList::InfoReader counting = [this, &builtInReads](PresetEntry& e) {
        // Adds one for a built-in entry and nothing for a file, so reads of new.qks do not disturb
        // the count.
        builtInReads += e.builtIn;
        return reader()(e);
    };
    {
        PresetList list(nullptr, folder, builtinPresetTable(), counting);
        EXPECT_TRUE(list.restoreUsageNumber(kDefaultCleanUpPreset, 7));
        // A path that is not in the list is refused.
        EXPECT_FALSE(list.restoreUsageNumber("absent.qks", 1));
        list.markUsed(PresetList::kActiveProcessingId, kDefaultProcessingPreset);
        list.syncActivePreset(PresetList::kActiveRepairId);
        // Two built-in presets and new.qks, counted while the built-in ones are still unread.
        EXPECT_EQ(list.listedCount(), 3);
        EXPECT_EQ(builtInReads, 0);
        EXPECT_STREQ(list.activePath(PresetList::kActiveProcessingId), kDefaultProcessingPreset);

        EXPECT_EQ(listedNames(list), (std::vector<std::string>{"New", "Processing", "Clean-up"}));
        EXPECT_EQ(builtInReads, 2);
        // The 7 was restored before the entry's information was read and survives that reading;
        // looking the entry up again causes no further read.
        EXPECT_EQ(list.rescan(kDefaultCleanUpPreset)->getUsageNumber(), 7);
        EXPECT_EQ(builtInReads, 2);
    }
    builtInReads = 0;
    // A second list starts with its built-in presets unread, so the count from zero shows what
    // naming alone costs.
    PresetList list(nullptr, folder, builtinPresetTable(), counting);
    list.markUsed(PresetList::kActiveConfigId, kDefaultProcessingPreset);
    EXPECT_STREQ(list.currentName(), "Processing");
    // Asking for one name reads both built-in presets, not just the active one.
    EXPECT_EQ(builtInReads, 2);
}

TEST_F(PresetListTest, RescanFindsBuiltInPresetsByName) {
    // An empty reader is enough here, since finding a built-in preset by its path needs no
    // information from it.
    PresetList list(nullptr, folder, builtinPresetTable(), {});
    PresetEntry* e = list.rescan(kDefaultCleanUpPreset);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->builtIn);
    EXPECT_EQ(list.rescan("missing.qks"), nullptr);
}

TEST_F(PresetListTest, AFolderThatCannotBeOpenedListsTheBuiltInPresetsOnly) {
    PresetList list(nullptr, folder + "absent/", builtinPresetTable(), {});
    EXPECT_EQ(list.count(), builtinPresetTable().count);
}

// The preset on air outlives a restart: the settings file's preset sources,
// read at the next start, name it on the preset bar again, and the file
// saved then keeps them.
TEST(PresetListRestart, TheLoadedPresetIsStillNamedAfterARestart) {
    testsupport::TempDir dir;
    // Takes its path from dir, so it is declared after it and destroyed before it. Both models are
    // created later, while this home is in place.
    testsupport::ScopedHome home(dir.path().string());
    const auto start = [](Model& model) {
        // The factories have to be set before initialize; the tests below check right after it
        // that a parameter set exists.
        model.factories.makeParameterSet = [](ProcessingInstance& instance, Model& m) {
            return std::unique_ptr<ParameterSetAccess>(std::make_unique<ParSetAccess>(instance, m));
        };
        model.factories.readPresetInfo = [](PresetEntry& e) { return ParSetAccess::readPresetInformation(e); };
        model.initialize(InstanceSetup{}, nullptr);
    };
    const auto loadShows = [](Model& model) {
        model.prepareParSet(0);
        return std::string(model.paramSet->param(ID_ENUMACTION_LOAD)->getViewText(0, 0));
    };
    // Declared outside the block because the second model needs both paths after the first is
    // destroyed.
    std::string settings, preset;
    {
        Model model;
        start(model);
        ASSERT_NE(model.paramSet, nullptr);
        // The name is set before saving so that it travels in the preset file; the load below then
        // shows it.
        model.presetList->currentInfo.setName("Evening talk");
        preset = model.presetsFolder() + "evening.qks";
        ASSERT_TRUE(model.parameters->saveSettingsOf(preset.c_str(), ID_SAVE_ALLSETTINGS, false));
        ASSERT_TRUE(model.parameters->loadSettings(preset.c_str(), SaveScope::AllSettings, false));
        ASSERT_EQ(loadShows(model), "Load|Evening talk");
        settings = model.processing->settingsFilePath();
        ASSERT_TRUE(model.parameters->saveSettings(settings.c_str(), SaveScope::TotalIni, true));
    }
    // The first model is gone by now, so this one can learn of the preset only from what was
    // written to disk.
    Model model;
    start(model);
    ASSERT_NE(model.paramSet, nullptr);
    model.parameters->resetScope(SaveScope::AudioFm, kResetModeApplicationStart);
    ASSERT_TRUE(model.parameters->loadStartupSettings(settings.c_str()));
    model.updateParSet();
    EXPECT_EQ(loadShows(model), "Load|Evening talk");
    // One all-settings preset was loaded, yet it is recorded as the source of both the
    // configuration and the processing category.
    for (int id : {ID_PRESETVELTA_ACTIVE_CONFIG, ID_PRESETVELTA_ACTIVE_PROCESSING})
        EXPECT_STREQ(model.paramSet->param(id)->getSaveText(0), preset.c_str()) << id;
    // Saving over the same file checks that the restored sources are written again, not merely
    // displayed.
    ASSERT_TRUE(model.parameters->saveSettings(settings.c_str(), SaveScope::TotalIni, true));
    std::ifstream file(settings);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The closing line break makes the whole path match, not just its beginning.
    EXPECT_NE(text.find("Config source=" + preset + "\n"), std::string::npos) << text.substr(0, 400);
}

} // namespace
