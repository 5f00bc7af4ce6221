// The preset browser's widgets on a small presets folder: which tab holds
// which cards and in what order, the active marks, the search (highlights,
// "No results", a search that holds across refreshes, emptied when the page
// is left), cards of a deleted file coming back, and the information page's
// parts and failure messages.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/FileDialogs.h"
#include "app/PresetList.h"
#include "gui/FreeflowSection.h"
#include "gui/Navigation.h"
#include "gui/PresetInfoPage.h"
#include "gui/PresetSelector.h"
#include "params/PInt.h"
#include "params/PString.h"
#include "params/ParamTypes.h"
#include "support/TempDir.h"
#include "StructureTestSupport.h"

namespace gui::test {
namespace {

// What the reader below puts into a preset's entry in place of parsing its file. A date of 0 means
// no date, and `contents` is a set of bits: 2 files the preset under tab 3, 7 under tabs 2, 3 and
// 4.
struct FakeInfo {
    std::string name, author, description;
    std::int64_t date = 0;
    std::uint32_t contents = 0;
};

const char* const kBuiltinNames[] = {"Factory"};
const BuiltinPresetTable kBuiltins{1, kBuiltinNames, nullptr, nullptr, nullptr};

// Runs the browser over a real temporary folder with a made-up reader. Files come first, through
// file(); open() then creates the list and the browser, and later changes in the folder need
// rescan() to be seen. Tabs are given by number: 0 is Recent, 1 is Custom, and 2 to 4 go by
// contents.
class PresetCards : public StructureFixture {
protected:
    PresetCards() {
        // Made before open(), since the layout builder and the compact browser both need the
        // list's parameter.
        listParam = add(new PInt(&model, set.textBuffer(), PresetList::kPresetListId, TYPE_INT, 0, 65536, 65536, 0,
                                 {}, {1, "S"}, {1, "Presets"}, {"Presets|%lld"}));
        // Each of these holds the path of the preset active in its category; a test sets one to
        // make a card active.
        for (int id : {PresetList::kActiveConfigId, PresetList::kActiveRepairId, PresetList::kActiveProcessingId,
                       PresetList::kActiveTransmitterId})
            active[id] = add(new PString(&model, set.textBuffer(), id, 383, "", {}, {1, "S"}, {1, "K"},
                                         {"Active|%s"}));
        // A built-in preset has no file, so the reader finds it by its name instead of a path.
        info["Factory"] = {"Factory", "Maker", "", 0, 2};
    }
    // The browsers go while the list still exists, the fixture's own one before the interface it
    // was made on. The model belongs to the base class and outlives the list, so its pointer is
    // cleared.
    ~PresetCards() override {
        ownBrowser.reset();
        window->setRoot(nullptr);
        model.presetList = nullptr;
    }

    // The file needs no more than a heading, as the reader takes everything else from `info` under
    // the same path. Calling this again with the same name replaces the entry, which is how a test
    // changes a preset. The stream is a temporary and closes at the end of its statement, so a
    // scan finds the file complete.
    std::string file(const std::string& name, const FakeInfo& i) {
        const std::string path = folder + name + ".qks";
        std::ofstream(path) << "[Preset info]\n";
        info[path] = i;
        return path;
    }
    /// The list over the files made so far, and the browser over it.
    void open(bool compact = false) {
        // Each entry is looked up by its path, and an unknown path gives false.
        list = std::make_unique<PresetList>(&model, folder, kBuiltins, [this](PresetEntry& e) {
            const auto it = info.find(e.getPath());
            if (it == info.end())
                return false;
            e.setName(it->second.name.c_str());
            e.setAuthor(it->second.author.c_str());
            e.setDescription(it->second.description.c_str());
            e.setDate(it->second.date);
            // The four bits become four flags: 5 sets the first and the third.
            const std::uint32_t c = it->second.contents;
            e.setContents(c & 1, c & 2, c & 4, c & 8);
            return true;
        });
        // The browser's constructor takes no list and gets it through the model, so this has to
        // come before build().
        model.presetList = list.get();
        // The window's own browser: the layout builder places the preset
        // list's button in the top bar.
        build(nlohmann::json{{"top", 100}, {"pages", {pageItem(100, "/")}}});
        frame();
        for (const auto& w : ui().ownedWidgets())
            if (auto* s = dynamic_cast<PresetSelector*>(w.get()))
                browser = s;
        // A fatal assertion ends only open(), not the test that called it.
        ASSERT_NE(browser, nullptr);
        // The compact browser is a second one that the fixture owns. The window's own stays in
        // place, and `browser` points to the one under test.
        if (compact) {
            ownBrowser = std::make_unique<PresetSelector>(&ui(), listParam, ui().navigation().popupSelector(), true);
            ownBrowser->catchUpWithParent();
            browser = ownBrowser.get();
        }
    }
    // The list reads the folder first; a refresh before that would show the previous scan.
    void rescan() {
        list->rescan();
        browser->refresh();
    }
    /// The names of the cards in `tab`, in order, the search's hidden ones
    /// in brackets.
    std::string cards(std::uint32_t tab) {
        std::string s;
        for (Box* b : browser->tabs.cardContainer(tab).getItems()) {
            auto* card = static_cast<PresetCardInstance*>(b);
            s += s.empty() ? "" : " ";
            s += card->isVisibleFlag() ? card->entry->getName() : "[" + std::string(card->entry->getName()) + "]";
        }
        return s;
    }
    // Searches by the entry's present name, so a renamed preset is not found under its old one.
    // Cards hidden by the search are found as well.
    PresetCardInstance* card(std::uint32_t tab, const char* name) {
        for (Box* b : browser->tabs.cardContainer(tab).getItems())
            if (std::string(static_cast<PresetCardInstance*>(b)->entry->getName()) == name)
                return static_cast<PresetCardInstance*>(b);
        return nullptr;
    }
    // There is no return inside the loop, so the entries are unlocked on every path. If two
    // entries share a name the last one is taken, whereas card() takes the first.
    PresetEntry* entry(const char* name) {
        PresetEntry* found = nullptr;
        for (PresetEntry* e : list->lockEntries())
            if (std::string(e->getName()) == name)
                found = e;
        list->unlockEntries();
        return found;
    }
    // Needs the search field, which the compact browser does not have; there a test calls
    // applySearch() itself.
    void search(const std::u32string& text) { browser->searchField->setText(text, false); }

    PInt* listParam = nullptr;
    std::map<int, PString*> active;
    testsupport::TempDir dir;
    // Built from `dir`, which therefore has to be declared before it. It ends in a slash because
    // file names are appended as they are.
    std::string folder = dir.path().string() + "/";
    std::map<std::string, FakeInfo> info;
    std::unique_ptr<PresetList> list;
    // Not owned: points into the window's widgets or to `ownBrowser`.
    PresetSelector* browser = nullptr;
    std::unique_ptr<PresetSelector> ownBrowser;
};

TEST_F(PresetCards, TabsFileEachPresetByUseKindAndContents) {
    const std::string alpha = file("alpha", {"Alpha", "Ann", "All three", 300, 7});
    const std::string beta = file("beta", {"Beta", "Bob", "", 200, 8});
    file("delta", {"Delta", "Dan", "", 100, 0});
    open();
    EXPECT_EQ(cards(0), "");
    EXPECT_TRUE(browser->tabs.showsNoResults()) << "Recent before any preset was used";
    // Cards go by date, the newest first: 300, 200, 100.
    EXPECT_EQ(cards(1), "Alpha Beta Delta") << "built-in presets are never custom";
    // Alpha's contents 7 put it in all three of the tabs 2 to 4. Beta's 8 and Delta's 0 lead to
    // none of them, and Factory's 2 leads to tab 3 only, where it comes last with its date of 0.
    EXPECT_EQ(cards(2), "Alpha");
    EXPECT_EQ(cards(3), "Alpha Factory");
    EXPECT_EQ(cards(4), "Alpha");

    // Used presets join Recent, the last used first.
    list->markUsed(PresetList::kActiveConfigId, beta.c_str());
    list->markUsed(PresetList::kActiveConfigId, alpha.c_str());
    rescan();
    EXPECT_EQ(cards(0), "Alpha Beta");
    list->markUsed(PresetList::kActiveConfigId, beta.c_str());
    rescan();
    EXPECT_EQ(cards(0), "Beta Alpha");
    EXPECT_FALSE(browser->tabs.showsNoResults());
    EXPECT_EQ(cards(1), "Alpha Beta Delta") << "other tabs keep the list's order";

    browser->tabs.selectTab(7);
    EXPECT_EQ(browser->tabs.currentTab(), 1u) << "an unknown tab is Custom";
    // The state does not mean an empty tab: Recent holds two cards by now and still reports it,
    // while the current tab does not.
    EXPECT_TRUE(browser->tabs.tabButton(0).isUnavailable());
    EXPECT_FALSE(browser->tabs.tabButton(1).isUnavailable());
}

TEST_F(PresetCards, ACardIsActiveByItsTabsCategoryRecentAndCustomByAny) {
    const std::string alpha = file("alpha", {"Alpha", "Ann", "", 300, 7});
    // Alpha belongs to all categories but is active in one, whose tab is 2. Custom accepts any
    // category; tabs 3 and 4 look at their own parameters, which are empty.
    active[PresetList::kActiveRepairId]->setFromText(alpha.c_str());
    open();
    EXPECT_TRUE(card(1, "Alpha")->isActive());
    EXPECT_TRUE(card(2, "Alpha")->isActive());
    EXPECT_FALSE(card(3, "Alpha")->isActive());
    EXPECT_FALSE(card(4, "Alpha")->isActive());
    EXPECT_FALSE(card(3, "Factory")->isActive());
}

TEST_F(PresetCards, SearchHighlightsEveryOccurrenceAndHidesWhatDoesNotMatch) {
    // All three have contents 2, so they share tab 3 with Factory.
    file("abab", {"ABAB", "Ann", "", 300, 2});
    file("aaa", {"aaa", "Bob", "", 200, 2});
    file("other", {"Other", "Zed", "talk radio", 100, 2});
    open();
    browser->tabs.selectTab(3);
    search(U"ab");
    EXPECT_EQ(cards(3), "ABAB [aaa] [Other] [Factory]");
    // "ab" occurs at 0 and 2. The ranges 0 to 2 and 2 to 4, ends excluded, touch and are joined
    // into one.
    EXPECT_EQ(card(3, "ABAB")->nameText.highlights(), (IndexRanges{{0, 4}}));
    EXPECT_EQ(card(1, "ABAB")->nameText.highlights(), (IndexRanges{{0, 4}})) << "every tab's card";
    search(U"AA");
    // "aa" occurs at 0 and 1, and the overlapping ranges 0 to 2 and 1 to 3 become 0 to 3. The
    // marks of the previous search are gone from ABAB.
    EXPECT_EQ(card(3, "aaa")->nameText.highlights(), (IndexRanges{{0, 3}})) << "overlapping occurrences";
    EXPECT_TRUE(card(3, "ABAB")->nameText.highlights().empty());
    search(U"zed");
    EXPECT_EQ(cards(3), "[ABAB] [aaa] Other [Factory]") << "the author matches";
    search(U"radio");
    EXPECT_EQ(cards(3), "[ABAB] [aaa] Other [Factory]") << "the description matches";
    EXPECT_EQ(card(3, "Other")->descriptionText.highlights(), (IndexRanges{{5, 10}}));
    search(U"nothing");
    EXPECT_TRUE(browser->tabs.showsNoResults());
    search(U"");
    EXPECT_EQ(cards(3), "ABAB aaa Other Factory");
    EXPECT_FALSE(browser->tabs.showsNoResults());
}

TEST_F(PresetCards, SearchHoldsForCardsARefreshBringsAndEndsWhenThePageIsLeft) {
    file("alpha", {"Alpha", "Ann", "", 300, 0});
    open();
    // The page has to be open for the close() below to count as leaving it.
    ASSERT_TRUE(browser->openPage());
    browser->tabs.selectTab(1);
    // Nothing matches yet. Zeta's card is made later, by the rescan, and the search must be
    // applied to it and to Beta then.
    search(U"zeta");
    file("zeta", {"Zeta", "Zoe", "", 400, 0});
    file("beta", {"Beta", "Bob", "", 50, 0});
    rescan();
    EXPECT_EQ(cards(1), "Zeta [Alpha] [Beta]");
    // Leaving the page empties the field and shows the cards again without another rescan.
    browser->page->close();
    EXPECT_TRUE(browser->searchField->codePoints().empty());
    EXPECT_EQ(cards(1), "Zeta Alpha Beta");
}

TEST_F(PresetCards, ThePresetsPageOpensAboveThePages) {
    open();
    ASSERT_TRUE(browser->openPage());
    frame();
    // The popup layer, made before the first page, still paints last.
    const std::vector<Box*>& layers = ui().navigation().childBoxes();
    ASSERT_FALSE(layers.empty());
    // Children paint in order, so the last layer is the top one. The page may sit at any depth
    // inside it.
    EXPECT_TRUE(layers.back()->isBoxOrAncestorOf(browser->page));
    EXPECT_GT(browser->page->getSize().x(), 0);
}

TEST_F(PresetCards, ADeletedFilesCardsLeaveEveryTabAndReturnWithIt) {
    const std::string alpha = file("alpha", {"Alpha", "Ann", "", 300, 7});
    open();
    PresetCardInstance* before = card(2, "Alpha");
    // Only the file goes, its record in `info` stays: the folder alone decides what is listed.
    std::filesystem::remove(alpha);
    rescan();
    for (std::uint32_t t = 0; t < PresetTabs::kTabCount; ++t)
        EXPECT_EQ(card(t, "Alpha"), nullptr) << "tab " << t;
    file("alpha", {"Alpha", "Ann", "", 300, 7});
    rescan();
    // The same pointer shows that a card is kept while its file is gone and is used again once the
    // path returns.
    EXPECT_EQ(card(2, "Alpha"), before) << "the same card comes back";
}

TEST_F(PresetCards, ARescanShowsAChangedFilesNewTextsOnItsCardsAndKeepsTheOthers) {
    file("alpha", {"Alpha", "Ann", "First words", 300, 7});
    file("beta", {"Beta", "Bob", "Kept", 200, 7});
    open();
    PresetCardInstance* alpha = card(2, "Alpha");
    ASSERT_NE(alpha, nullptr);
    // The same file name with a new preset name: the path stays, and the card is kept by the path,
    // not by the name.
    file("alpha", {"Al", "Anne-Marie", "", 0, 7});
    rescan();
    // Recent is left out, as no preset was used.
    for (std::uint32_t t : {1u, 2u, 3u, 4u}) {
        PresetCardInstance* c = card(t, "Al");
        ASSERT_NE(c, nullptr) << "tab " << t;
        EXPECT_TRUE(c->nameText.textEquals(std::string("Al")));
        EXPECT_TRUE(c->authorText.textEquals(std::string("Anne-Marie")));
        EXPECT_TRUE(c->descriptionText.codePoints().empty());
        EXPECT_TRUE(c->dateText.codePoints().empty()) << "date 0 shows no date";
    }
    EXPECT_EQ(card(2, "Al"), alpha) << "the same card, its texts changed";
    PresetCardInstance* beta = card(2, "Beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_TRUE(beta->descriptionText.textEquals(std::string("Kept")));
    EXPECT_FALSE(beta->dateText.codePoints().empty());
}

TEST_F(PresetCards, CompactCardsShowOnlyTheNameYetAnAuthorMatchKeepsThem) {
    file("alpha", {"Alpha", "Ann", "", 300, 0});
    open(true);
    EXPECT_EQ(browser->searchField, nullptr) << "no search row in the compact browser";
    PresetCardInstance* c = card(1, "Alpha");
    ASSERT_NE(c, nullptr);
    // The author has no box of its own on a compact card, yet the search below still finds it.
    EXPECT_EQ(c->childBoxes().size(), 1u);
    browser->applySearch(U"ann");
    EXPECT_TRUE(c->isVisibleFlag());
}

// ------------------------------------------------------------ information page

class PresetInfoPageTest : public PresetCards {
protected:
    // Hides the fixture's helper of the same name, which registers page parameters, within this
    // class and its tests.
    PresetInfoPage& page() { return *browser->infoPage; }
    // Reads the widgets themselves, where hides() is 0 for a button that nothing hides, in the
    // order of the load buttons.
    std::string loads() {
        std::string s;
        for (auto& b : page().loadButtons)
            s += b->hides() == 0 ? '1' : '0';
        return s;
    }
};

TEST_F(PresetInfoPageTest, ShowsWhatThePresetAllows) {
    file("cleanfm", {"CleanFm", "Ann", "", 300, 5});
    file("config", {"Config", "Ann", "Only settings", 0, 8});
    open();
    struct Case {
        const char* name;
        bool editable, description, save, date, del;
        const char* loads;
    } cases[] = {
        {"Factory", false, false, false, false, false, "01000"},
        {"CleanFm", true, true, true, true, true, "10001"},
        {"Config", true, true, true, false, true, "00001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // User presets have a card in Custom. Factory is built in and has none there, so it is
        // clicked in tab 3.
        card(1, c.name) != nullptr ? card(1, c.name)->onClick(nullptr) : card(3, c.name)->onClick(nullptr);
        EXPECT_TRUE(page().isOpen());
        EXPECT_EQ(model.presetSlots[0], entry(c.name));
        EXPECT_EQ(page().nameField.isEnabled(), c.editable);
        EXPECT_EQ(page().descriptionRow.hides() == 0, c.description);
        EXPECT_EQ(page().saveButton->hides() == 0, c.save);
        EXPECT_EQ(page().dateValue.hides() == 0, c.date);
        EXPECT_EQ(page().deleteButton->hides() == 0, c.del);
        EXPECT_EQ(loads(), c.loads);
    }
    // Config came last and has no date, which hides the field but leaves its text, so what is read
    // here was written for CleanFm.
    EXPECT_EQ(page().dateValue.codePoints().size(), 19u) << "the date text of CleanFm";
}

TEST_F(PresetInfoPageTest, NewPresetShowsFieldsAndSaveOnlyAndAnEmptyNameKeepsEditing) {
    open();
    browser->onSaveAsNew(nullptr);
    EXPECT_TRUE(page().isOpen());
    // A new preset is edited in the list's own record and not in an entry of the folder.
    EXPECT_EQ(model.presetSlots[0], &list->currentInfo);
    EXPECT_TRUE(page().nameField.isEnabled());
    EXPECT_EQ(page().saveButton->hides(), 0u);
    EXPECT_NE(page().dateValue.hides(), 0u);
    EXPECT_NE(page().optionsSection->hides(), 0u);
    page().nameField.setText(std::u32string(), false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(page().onSaveInformation(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "an empty name is no failure";
    // The name is marked as rejected and the page stays open for another try, unlike a save that
    // was attempted and failed.
    EXPECT_TRUE(page().nameField.isRejected());
    EXPECT_TRUE(page().isOpen());
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "no file";
}

TEST_F(PresetInfoPageTest, FailuresAreReportedWithThePresetsName) {
    open();
    card(3, "Factory")->onClick(nullptr);
    // This model has no parameter set: every load and save fails; a
    // built-in preset is never deleted.
    testing::internal::CaptureStderr();
    page().onLoadProcessing(nullptr);
    // The page closes even though the load failed. It still knows its preset, as the delete below
    // acts on Factory.
    EXPECT_FALSE(page().isOpen());
    page().onConfirmDelete(nullptr);
    browser->onSaveAsNew(nullptr);
    page().nameField.setText(std::u32string(U"Mine"), false);
    EXPECT_FALSE(page().onSaveInformation(nullptr));
    EXPECT_FALSE(page().isOpen()) << "a new preset's page closes whatever the outcome";
    // The three reports are collected together and searched one by one, so their order and other
    // output do not matter.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to load preset Factory\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to delete preset Factory\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to save preset\n"), std::string::npos) << err;
}

TEST_F(PresetInfoPageTest, CompactPageHasNoDateSaveOrManagementAndTheModelShowsCreatedPresets) {
    file("alpha", {"Alpha", "Ann", "", 300, 3});
    open(true);
    // The compact page still has these parts but places them nowhere, so the pointers are good and
    // only the parent is null.
    EXPECT_EQ(page().dateRow.parentBox(), nullptr);
    EXPECT_EQ(page().saveButton->parentBox(), nullptr);
    EXPECT_EQ(page().deleteButton->parentBox(), nullptr);
    EXPECT_EQ(page().exportButton->parentBox(), nullptr);
    // Two browsers exist here; the model holds the page of the compact one, which was made last.
    ASSERT_EQ(model.presetInfoPage, &page());
    model.presetInfoPage->showPreset(entry("Alpha"));
    EXPECT_TRUE(page().isOpen());
    // Contents 3 give the first three buttons, the fourth would also need bit 4, and the fifth is
    // there for a user preset.
    EXPECT_EQ(loads(), "11101");
}

TEST_F(PresetInfoPageTest, APresetCreatedFromAFileOpensOnThePage) {
    // Stands in for the file dialogs: opening returns the prepared path at once, and saving counts
    // as cancelled.
    struct Opens : FileDialogs {
        bool chooseSettingsSavePath(std::string&) override { return false; }
        bool chooseSettingsOpenPath(std::string& p) override {
            p = path;
            return true;
        }
        std::string path;
    } dialogs;
    open();
    // A settings file from elsewhere: the Model files it as a new dated
    // preset, which the reader here names after its file.
    dialogs.path = dir.path().string() + "/imported.qks";
    std::ofstream(dialogs.path) << "[Preset info]\nName=Imported\nAuthor=Ann\nDate=5\n";
    model.fileDialogs = &dialogs;
    // The action only waits here; processParamChanges() carries it out and asks the dialogs, which
    // must be set by then. They are local to this test, so the pointer is cleared afterwards.
    model.pendingFileAction = 14480; // ID_PRESETVELTA_CREATE
    model.processParamChanges();
    model.fileDialogs = nullptr;
    ASSERT_TRUE(page().isOpen());
    ASSERT_NE(model.presetSlots[0], nullptr);
    const std::string created = model.presetSlots[0]->getPath();
    // The chosen file's path begins with the folder as well, so this check alone would also accept
    // that file; the next one makes sure that a new one was created.
    EXPECT_EQ(created.rfind(folder, 0), 0u) << created;
    EXPECT_NE(created, dialogs.path);
}

} // namespace
} // namespace gui::test
