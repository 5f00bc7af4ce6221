// The built-in layout's lines of controls in a real window on an Xvfb
// display: on the pages that have them, a block's on, difference and hear
// switches, and a check box with the control it switches on, each share
// one row, left to right in the layout's order; the check box of its line
// is drawn without its label, and a click on it (xdotool) switches its
// parameter. The overview opens with its meters. Screenshots of each page
// are kept; no pixel goldens.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../XvfbHost.h"
#include "StructureTestSupport.h"
#include "app/LayoutGenerator.h"
#include "gui/Navigation.h"
#include "gui/Page.h"
#include "params/PBool.h"
#include "params/ParamControlBase.h"
#include "support/PeerSkip.h"

namespace gui::test {
namespace {

using namespace std::chrono_literals;

/// The widget bound to parameter `id` that is on the screen (a parameter
/// may have widgets on several pages), else null.
Box* widgetOf(Interface& ui, int id) {
    for (const auto& w : ui.ownedWidgets())
        if (w != nullptr && w->paramControl != nullptr && *w->paramControl != nullptr &&
            (*w->paramControl)->param != nullptr && (*w->paramControl)->param->id == id &&
            !w->isEffectivelyHidden() && w->getSize().x() > 0)
            return w.get();
    return nullptr;
}

TEST(XvfbGroups, TheControlsOfALineShareARowAndTheCheckBoxSwitchesItsSetting) {
    if (!haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    const std::string shots = std::filesystem::current_path().string();
    XvfbHost screen;
    ASSERT_TRUE(screen.start()) << screen.error;
    const Xvfb& x = screen.x;
    platform::SdlHost* host = screen.host.get();
    inputState() = InputState{};

    Model model;
    ParSet set(nullptr, &model);
    model.paramSet = &set;
    auto window = std::make_unique<StructureWindow>(host, &model);
    auto built = loadStructure(*window, &model, generateLayoutText(set, LayoutKind::Window),
                               "no-such-dir/layout.json");
    Interface& ui = *built;
    window->setRoot(std::move(built));
    window->position = Loc(0, 0);
    window->frameSize = Dim(1400, 900);
    ASSERT_NE(window->open(), nullptr);
    ui.applyColours();

    const struct {
        const char* url;
        std::vector<int> line; // left to right
    } pages[] = {
        {"/repair/10206", {11, 12, 4048}},        // noise gate: on, difference, hear
        {"/ioconfig/10185/10190", {3796, 3797}},  // normal output: auto-restart and its level
        {"/ioconfig/10525", {2862, 2863}},        // AM: low-pass and its frequency
    };
    struct Seen {
        std::vector<Loc> at;
        std::vector<int> width;
        bool shown = false;
    };
    std::vector<Seen> seen(std::size(pages));
    bool found = false, overview = false, clicked = false;
    auto* lowpass = static_cast<PBool*>(set.param(2862));
    ASSERT_NE(lowpass, nullptr);
    const bool before = lowpass->getValue(5);
    std::thread driver([&] {
        const std::string id = waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        for (std::size_t i = 0; found && i < std::size(pages); ++i) {
            Page* page = nullptr;
            host->postAndWait(
                [&] {
                    page = ui.navigation().pageAt(pages[i].url);
                    ui.navigation().openUrl(pages[i].url);
                },
                5000);
            if (page == nullptr)
                continue;
            seen[i].shown = screen.until([&] {
                window->frameTick(); // the frame the refresh timer would ask for
                seen[i].at.clear();
                seen[i].width.clear();
                for (int param : pages[i].line) {
                    Box* w = widgetOf(ui, param);
                    if (w == nullptr)
                        return false;
                    seen[i].at.push_back(Loc(w->getPosition().x(), w->getPosition().y() + w->getSize().y() / 2));
                    seen[i].width.push_back(static_cast<int>(w->getSize().x()));
                }
                return ui.navigation().currentPage() == page;
            });
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot(shots + "/groups-page-" + std::to_string(i) + ".bmp"); },
                              5000);
        }
        // The AM page is open: a click on the low-pass check box switches it.
        if (found && seen[2].shown) {
            Loc box;
            host->postAndWait(
                [&] {
                    Box* w = widgetOf(ui, 2862);
                    if (w != nullptr)
                        box = Loc(w->getPosition().x() + w->getSize().x() / 2, w->getPosition().y() + w->getSize().y() / 2);
                },
                5000);
            // The pointer comes to rest over the box (its hover look drawn)
            // before the press.
            xdotool(x.display, {"mousemove", "--window", id, std::to_string(box.x()), std::to_string(box.y())});
            std::this_thread::sleep_for(300ms);
            xdotool(x.display, {"click", "1"});
            clicked = screen.until([&] {
                window->frameTick();
                return lowpass->getValue(5) != before;
            });
            host->postAndWait([&] { host->saveScreenshot(shots + "/groups-checkbox-clicked.bmp"); }, 5000);
        }
        if (found) {
            Page* meters = nullptr;
            host->postAndWait(
                [&] {
                    meters = ui.navigation().pageAt("/overview");
                    ui.navigation().openUrl("/overview");
                },
                5000);
            overview = meters != nullptr && screen.until([&] {
                window->frameTick();
                return ui.navigation().currentPage() == meters;
            });
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot(shots + "/groups-overview.bmp"); }, 5000);
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    for (std::size_t i = 0; i < std::size(pages); ++i) {
        SCOPED_TRACE(pages[i].url);
        ASSERT_TRUE(seen[i].shown) << "the page shows every control of its line";
        for (std::size_t k = 1; k < seen[i].at.size(); ++k) {
            EXPECT_NEAR(seen[i].at[k].y(), seen[i].at[0].y(), 4) << "control " << k << " shares the row";
            EXPECT_GT(seen[i].at[k].x(), seen[i].at[k - 1].x()) << "control " << k << " follows the one before";
        }
    }
    // The check box of a line shows no label: it is narrower than the
    // control it switches on.
    EXPECT_LT(seen[2].width[0], seen[2].width[1] / 2);
    EXPECT_TRUE(clicked) << "the check box switches its setting";
    EXPECT_TRUE(overview) << "the overview opens";

    window->destroy();
    window.reset();
    screen.host.reset();
    model.paramSet = nullptr;
    unsetenv("DISPLAY");
}

} // namespace
} // namespace gui::test
