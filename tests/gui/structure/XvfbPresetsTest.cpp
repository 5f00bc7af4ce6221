// The preset browser in a real window on an Xvfb display, on a Model with
// its whole parameter set and presets folder, tried as an operator would
// with xdotool: a preset saved from the current settings appears as a card;
// the top bar's preset button opens the browser; typing filters the cards;
// a click on the card opens its information page, whose "Load processing
// settings" loads it and closes the page, the preset bar naming it over
// the whole configuration saved before, and still after an export.
// Screenshots of each step are kept; no pixel goldens.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "../XvfbHost.h"
#include "StructureTestSupport.h"
#include "app/FileDialogs.h"
#include "app/LayoutGenerator.h"
#include "app/ParSetAccess.h"
#include "app/PresetList.h"
#include "engine/ProcessingInstance.h"
#include "gui/PresetInfoPage.h"
#include "gui/controls/DropDown.h"
#include "gui/PresetSelector.h"
#include "params/ParSet.h"
#include "params/definitions/DefinitionIds.h"
#include "platform/SdlHost.h"
#include "support/PeerSkip.h"
#include "support/ScopedHome.h"
#include "support/TempDir.h"

namespace gui::test {
namespace {

using namespace std::chrono_literals;

Loc centreOf(const Box& b) {
    return Loc(b.getPosition().x() + b.getSize().x() / 2, b.getPosition().y() + b.getSize().y() / 2);
}

/// The value text of the drop-down bound to parameter `id` that is on the
/// screen (empty when there is none).
std::string shownText(Interface& ui, int id) {
    for (const auto& w : ui.ownedWidgets()) {
        auto* d = dynamic_cast<DropDownBoxFrame*>(w.get());
        if (d != nullptr && w->paramControl != nullptr && *w->paramControl != nullptr &&
            (*w->paramControl)->param != nullptr && (*w->paramControl)->param->id == id &&
            !w->isEffectivelyHidden() && w->getSize().x() > 0) {
            const CodePoints& text = d->valueText.codePoints();
            return std::string(text.begin(), text.end());
        }
    }
    return "";
}

TEST(XvfbPresets, ASavedPresetIsFoundClickedAndLoadedFromItsCard) {
    if (!haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    // Screenshots stay in the test's folder; the program's files go to a
    // folder of its own.
    const std::string shots = std::filesystem::current_path().string();
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd(dir.path());
    testsupport::ScopedHome home(dir.path().string());

    XvfbHost screen;
    ASSERT_TRUE(screen.start()) << screen.error;
    const Xvfb& x = screen.x;
    platform::SdlHost* host = screen.host.get();
    inputState() = InputState{};

    Model model;
    useTheProgramsParameterSet(model);
    model.factories.readPresetInfo = [](PresetEntry& e) { return ParSetAccess::readPresetInformation(e); };
    model.initialize(InstanceSetup{}, nullptr);
    ASSERT_NE(model.paramSet, nullptr);
    // Before any preset is saved or loaded the settings on air are the program's own.
    model.prepareParSet(0);
    EXPECT_STREQ(model.paramSet->param(ID_ENUMACTION_LOAD)->getViewText(0, 0), "Load|Current settings");
    // The operator's own preset of the processing settings.
    model.presetList->currentInfo.setName("Evening talk");
    model.presetList->currentInfo.setAuthor("Night shift");
    const std::string path = model.presetsFolder() + "evening.qks";
    ASSERT_TRUE(model.parameters->saveSettingsOf(path.c_str(), ID_SAVE_PROCESSING, false));
    // Then the whole configuration as a preset of its own: it is on air.
    model.presetList->currentInfo.setName("Newcomer loud");
    const std::string whole = model.presetsFolder() + "newcomer.qks";
    ASSERT_TRUE(model.parameters->saveSettingsOf(whole.c_str(), ID_SAVE_ALLSETTINGS, false));
    model.prepareParSet(0);
    EXPECT_STREQ(model.paramSet->param(ID_ENUMACTION_LOAD)->getViewText(0, 0), "Load|Newcomer loud");
    // The export's save panel answers a file outside the presets folder.
    struct Dialogs : FileDialogs {
        std::string chosen;
        bool chooseSettingsSavePath(std::string& p) override { return p = chosen, true; }
        bool chooseSettingsOpenPath(std::string&) override { return false; }
    } dialogs;
    dialogs.chosen = (dir.path() / "exported.qks").string();
    model.fileDialogs = &dialogs;

    auto window = std::make_unique<StructureWindow>(host, &model);
    auto ui = loadStructure(*window, &model, generateLayoutText(*model.paramSet), "no-such-dir/layout.json");
    Interface* root = ui.get();
    std::vector<PresetSelector*> selectors;
    for (const auto& w : root->ownedWidgets())
        if (auto* s = dynamic_cast<PresetSelector*>(w.get()))
            selectors.push_back(s);
    ASSERT_FALSE(selectors.empty()) << "the layout places the preset button";
    PresetSelector* browser = selectors.front();
    window->setRoot(std::move(ui));
    window->position = Loc(0, 0);
    window->frameSize = Dim(1200, 800);
    ASSERT_NE(window->open(), nullptr);
    root->applyColours();

    const auto until = [&](const std::function<bool()>& done) { return screen.until(done); };
    const auto evening = [&]() -> PresetCardInstance* {
        for (Box* b : browser->tabs.cardContainer(0).getItems()) {
            auto* c = static_cast<PresetCardInstance*>(b);
            if (std::string(c->entry->getName()) == "Evening talk")
                return c;
        }
        return nullptr;
    };
    bool found = false, opened = false, filtered = false, infoShown = false, loaded = false;
    std::string loadShows, exportShows;
    std::string infoName;
    std::thread driver([&] {
        const std::string id = waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        if (found) {
            const auto clickAt = [&](const Loc& p) {
                xdotool(x.display, {"mousemove", "--window", id, std::to_string(p.x()), std::to_string(p.y()),
                                    "click", "1"});
            };
            Loc at;
            // The top bar's button: the one on the screen.
            until([&] {
                for (PresetSelector* s : selectors)
                    if (s->getSize().x() > 0 && !s->isEffectivelyHidden())
                        browser = s;
                at = centreOf(*browser);
                return browser->getSize().x() > 0;
            });
            clickAt(at);
            opened = until([&] {
                at = centreOf(*browser->searchField);
                return browser->page->selector->isCurrent(browser->page) && browser->searchField->getSize().x() > 0;
            });
            host->postAndWait([&] { host->saveScreenshot(shots + "/presets-browser.bmp"); }, 5000);
            clickAt(at);
            xdotool(x.display, {"type", "--delay", "50", "evening"});
            filtered = until([&] {
                PresetCardInstance* c = evening();
                if (c == nullptr || !c->isVisibleFlag() || c->getSize().x() == 0)
                    return false;
                for (Box* b : browser->tabs.cardContainer(0).getItems())
                    if (b != c && b->isVisibleFlag())
                        return false;
                at = centreOf(*c);
                return true;
            });
            host->postAndWait([&] { host->saveScreenshot(shots + "/presets-search.bmp"); }, 5000);
            if (filtered)
                clickAt(at);
            PresetInfoPage& info = *browser->infoPage;
            infoShown = until([&] {
                at = centreOf(*info.loadButtons[1]);
                return info.isOpen() && info.loadButtons[1]->getSize().x() > 0;
            });
            host->postAndWait(
                [&] {
                    infoName.assign(info.nameField.codePoints().begin(), info.nameField.codePoints().end());
                    host->saveScreenshot(shots + "/presets-information.bmp");
                },
                5000);
            if (infoShown) {
                // The page settles in its scroller under the pointer: point
                // until the button is the one under it, then press.
                const auto moveTo = [&](const Loc& p) {
                    xdotool(x.display, {"mousemove", "--window", id, std::to_string(p.x()), std::to_string(p.y())});
                };
                bool hovered = false;
                for (int tries = 0; tries < 50 && !hovered; ++tries) {
                    host->postAndWait(
                        [&] {
                            at = centreOf(*info.loadButtons[1]);
                            hovered = info.loadButtons[1]->isHoveredFlag();
                        },
                        5000);
                    if (!hovered) {
                        moveTo(at);
                        std::this_thread::sleep_for(100ms);
                    }
                }
                clickAt(at);
            }
            loaded = until([&] { return !info.isOpen(); });
            // The preset bar's actions name the preset now on air (after
            // a frame of the Model, as the main window runs one).
            until([&] {
                model.prepareParSet(0);
                model.processParamChanges();
                loadShows = shownText(*root, ID_ENUMACTION_LOAD);
                return loadShows == "Evening talk";
            });
            host->postAndWait([&] { host->saveScreenshot(shots + "/presets-loaded.bmp"); }, 5000);
            // "Export current settings to file" changes nothing on air.
            host->postAndWait([&] { model.exportCurrentSettingsAction(0); }, 5000);
            until([&] {
                model.runPendingFileAction();
                model.prepareParSet(0);
                model.processParamChanges();
                exportShows = shownText(*root, ID_ENUMACTION_LOAD);
                return std::filesystem::exists(dialogs.chosen) && exportShows == "Evening talk";
            });
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    EXPECT_TRUE(opened) << "the preset button opens the browser; button at " << browser->getPosition().x() << ","
                        << browser->getPosition().y() << " size " << browser->getSize().x();
    EXPECT_TRUE(filtered) << "typing leaves the saved preset's card alone in Recent";
    EXPECT_TRUE(infoShown) << "a click on the card opens its information page";
    EXPECT_EQ(infoName, "Evening talk");
    EXPECT_TRUE(loaded) << "the load closes the page";
    EXPECT_EQ(loadShows, "Evening talk") << "the Load action names the processing preset loaded over the whole";
    EXPECT_TRUE(std::filesystem::exists(dialogs.chosen)) << "the export wrote its file";
    EXPECT_EQ(exportShows, "Evening talk") << "after the export";
    ASSERT_NE(model.presetSlots[0], nullptr);
    EXPECT_TRUE(model.presetSlots[0]->hasPath(path.c_str())) << "the page loaded the card's preset";

    model.fileDialogs = nullptr;
    window->destroy();
    window.reset();
    screen.host.reset();
    model.release();
    unsetenv("DISPLAY");
}

} // namespace
} // namespace gui::test
