/*
 * Drives a preset browser parameter with the words a view would send and checks its answers
 * against real files in a temporary folder. The fixture writes one preset file and builds a list
 * over it. A test takes the path from entryPath, packs a command and its texts with appendText and
 * passes them to send. The outcome comes back as flags in a ViewRecordContext, which is compared
 * with what is on disk.
 */
#include "ParamTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

#include "app/BuiltinPresets.h"
#include "app/PresetList.h"
#include "params/PPresetBrowserList.h"
#include "params/SettingsIo.h"
#include "params/StructureParams.h"
#include "support/TempDir.h"

namespace {

// A text travels as its length followed by one word per character. Going through unsigned char
// keeps bytes above 127 from becoming negative words.
void appendText(std::vector<std::int32_t>& words, const std::string& text) {
    words.push_back(static_cast<std::int32_t>(text.size()));
    for (char c : text)
        words.push_back(static_cast<unsigned char>(c));
}

} // namespace

class PresetBrowserTest : public paramtest::ParamFixture {
protected:
    void SetUp() override {
        // Names are joined to the folder by plain concatenation, so it has to end in a slash.
        folder = dir.path().string() + "/";
        // Written before the list is built, as no test asks for a rescan. The built-in table is
        // empty, so index 0 in the tests means this file.
        saveFileAtomically((folder + "Studio_-_Rock.qks").c_str(), "[Preset info]\nName=Rock\nDate=100\n");
        const BuiltinPresetTable empty;
        presets = std::make_unique<PresetList>(&model, folder, empty, [this](PresetEntry& entry) {
            SettingsMap map;
            if (!readSettingsFile(entry.builtIn != 0, entry.getPath(), map, nullptr))
                return false;
            readPresetInfo(entry.getPath(), map, entry, entry.builtIn != 0);
            return true;
        });
        model.presetList = presets.get();
        set.presets = presets.get();
        list = add(new PPresetBrowserList(&model, buffer(), ID_ENUMACTION_PRESETVELTA, 1000, {}, {}, {}, {"|"}));
    }
    void TearDown() override {
        // The model and the set live in the base fixture and outlast this class's members, so
        // their pointers are cleared before the list is destroyed.
        model.presetList = nullptr;
        set.presets = nullptr;
    }
    ViewRecordContext send(std::vector<std::int32_t> words) {
        ViewRecordContext record;
        // The count leaves out the first word, which holds the parameter id.
        list->applyViewMessage(ViewContext{3}, words.data(), static_cast<int>(words.size()) - 1, &record);
        return record;
    }
    std::string entryPath(int i) {
        const auto& entries = presets->lockEntries();
        // Copied under the lock, so the path stays usable after a delete changes the list.
        std::string path = entries.at(static_cast<std::size_t>(i))->getPath();
        presets->unlockEntries();
        return path;
    }

    testsupport::TempDir dir;
    std::string folder;
    std::unique_ptr<PresetList> presets;
    PPresetBrowserList* list = nullptr;
};

TEST_F(PresetBrowserTest, LoadTargets) {
    EXPECT_EQ(PPresetBrowserList::loadTarget(0), -1);
    EXPECT_EQ(PPresetBrowserList::loadTarget(2), ID_SAVE_PROCESSING);
    EXPECT_EQ(PPresetBrowserList::loadTarget(30), -1);
    EXPECT_EQ(PPresetBrowserList::loadTarget(10208), ID_SUBLEVEL_FMHISS);
}

TEST_F(PresetBrowserTest, LoadRefusesAPathThatDiffers) {
    std::vector<std::int32_t> words{ID_ENUMACTION_PRESETVELTA, 1, 0, 3};
    std::string path = entryPath(0);
    // Turns .qks into .qkx: index 0 still names an entry, and only the path disagrees with it.
    path.back() = 'x';
    appendText(words, path);
    const ViewRecordContext record = send(words);
    EXPECT_TRUE(record.loadFailed);
    EXPECT_FALSE(record.loadSucceeded);
}

TEST_F(PresetBrowserTest, DeleteMovesTheFileAsideOnce) {
    const std::string path = entryPath(0);
    std::vector<std::int32_t> words{ID_ENUMACTION_PRESETVELTA, 99, 0};
    appendText(words, path);
    EXPECT_TRUE(send(words).deleteSucceeded);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(path + ".bak"));
    // A second delete of index 0 names no entry any more.
    EXPECT_TRUE(send(words).deleteFailed);
}

TEST_F(PresetBrowserTest, SaveAsWritesADatedFileAndTheListCarriesIt) {
    std::vector<std::int32_t> words{ID_ENUMACTION_PRESETVELTA, 3};
    appendText(words, std::string(100, 'N')); // cut to 64, the next text still read from the right word
    appendText(words, "Studio 7");
    appendText(words, "A description");
    const ViewRecordContext record = send(words);
    ASSERT_TRUE(record.saveSucceeded);
    const std::string saved = presets->currentInfo.getPath();
    // A prefix test: rfind at position 0 can match only at the start. Spaces become underscores in
    // the file name, while the author checked below keeps its space.
    EXPECT_EQ(saved.rfind(folder + "Studio_7_-_" + std::string(64, 'N') + "_-_", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_STREQ(presets->currentInfo.getAuthor(), "Studio 7");
    std::vector<std::uint16_t> out(1 << 16);
    int pos = 0;
    list->appendViewUpdate(ViewContext{3}, const_cast<ViewRecordContext*>(&record), out.data(), &pos);
    EXPECT_EQ(out[1], 2); // save succeeded
    EXPECT_EQ(out[2], 0); // no failure
}

TEST_F(PresetBrowserTest, ViewsThatMayNotEditAreRefused) {
    list->setEditable(false);
    std::vector<std::int32_t> words{ID_ENUMACTION_PRESETVELTA, 99, 0};
    appendText(words, entryPath(0));
    EXPECT_TRUE(send(words).deleteFailed);
    // Looking the path up again also shows that the entry is still listed.
    EXPECT_TRUE(std::filesystem::exists(entryPath(0)));
}
