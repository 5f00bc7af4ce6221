// The context menu in a real window on an Xvfb display, tried as an
// operator would with xdotool: a right click on a slider opens the menu,
// Escape closes it, and "Reset to factory default" chosen from it puts the
// slider back to its default. Screenshots of each step are kept; no pixel
// goldens.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "../XvfbHost.h"
#include "StructureTestSupport.h"
#include "gui/ContextMenu.h"
#include "gui/FreeflowSection.h"
#include "gui/MenuBox.h"
#include "gui/controls/Slider.h"
#include "platform/SdlHost.h"
#include "support/PeerSkip.h"

namespace gui::test {
namespace {

using namespace std::chrono_literals;

TEST(XvfbContextMenu, ARightClickOnASliderOffersItsResetsAndEscapeClosesTheMenu) {
    if (!haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    XvfbHost screen;
    ASSERT_TRUE(screen.start()) << screen.error;
    const Xvfb& x = screen.x;
    platform::SdlHost* host = screen.host.get();
    // Pointer state and the armed slider are shared across the process, so whatever an earlier
    // test left there is cleared first.
    inputState() = InputState{};
    armedSlider() = nullptr;

    Model model;
    ParSet set(nullptr, &model, ParSet::TreeBuilder{});
    model.paramSet = &set;
    int counter = 0;
    set.registerParam(new PSubLevel(&model, set.textBuffer(), 100, {"Main"}, 0), counter);
    set.registerParam(new PHr(&model, set.textBuffer(), 200, {"Group"}), counter);
    auto* gain = new PFloat(&model, set.textBuffer(), 300, 3, 1, {}, {1, "S"}, {1, "Gain"},
                            {"Gain|%.1f"}, false, false, 0.0f, 10.0f, 10.0f, 5.0f, 1.0f, 1.0f);
    set.registerParam(gain, counter);
    gain->setStoredState(3);

    auto window = std::make_unique<StructureWindow>(host, &model);
    const nlohmann::json layout{{"top", 100}, {"pages", {pageItem(100, "/", {sectionOf(-1, 200, {300})})}}};
    auto ui = loadStructure(*window, &model, layout.dump(), "no-such-dir/layout.json");
    Interface* root = ui.get();
    window->setRoot(std::move(ui));
    window->position = Loc(0, 0);
    window->frameSize = Dim(800, 500);
    ASSERT_NE(window->open(), nullptr);
    root->applyColours();
    // Three different values tell the outcomes apart: 3 is loaded, 8 is current and 5 is the
    // default, so ending at 5 cannot be mistaken for the loaded value or for no change.
    gain->setLoadedValue(3.0f);
    gain->setValue(8.0f);

    ContextMenu& menu = root->contextMenu();
    // Follows the layout down to its single widget: first section, first menu, first column, first
    // box. The interface owns the slider, so this pointer must not be used after the window is
    // destroyed.
    Slider* slider = dynamic_cast<Slider*>(
        root->navigation().pageAt("/")->menuHolders[0]->menus[0]->columns[0]->childBoxes()[0]);
    ASSERT_NE(slider, nullptr);

    const auto until = [&](const std::function<bool()>& done) { return screen.until(done); };
    bool found = false, pointed = false, opened = false, closedByEscape = false, reopened = false,
         reset = false;
    std::vector<int> shown;
    // The xdotool steps need their own thread because the event loop occupies the test's thread.
    // The driver only records results in the captured variables; they are judged after join().
    std::thread driver([&] {
        const std::string id = waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        if (found) {
            auto clickAt = [&](const Loc& p, const char* button) {
                xdotool(x.display, {"mousemove", "--window", id, std::to_string(p.x()),
                                    std::to_string(p.y()), "click", button});
            };
            Loc face;
            // The face has no width until it has been laid out, so its centre is recomputed on
            // each poll until the width is positive.
            until([&] {
                const Box& f = slider->face;
                face = Loc(f.getPosition().x() + f.getSize().x() / 2,
                           f.getPosition().y() + f.getSize().y() / 2);
                return f.getSize().x() > 0;
            });
            // As an operator does, onto the slider first and then the click:
            // on a loaded machine a click made at once, just after the window
            // was shown, was once not the window's (2 runs in about 120).
            xdotool(x.display, {"mousemove", "--window", id, std::to_string(face.x()),
                                std::to_string(face.y())});
            pointed = until([&] { return inputState().pointerPos == face; });
            clickAt(face, "3");
            // Being unhidden is not enough: a height above zero shows that the menu has been laid
            // out too.
            opened = until([&] { return !menu.isHidden() && menu.getSize().y() > 0; });
            host->postAndWait(
                [&] {
                    // Collects the indices of the visible entries, compared after the loop with 0,
                    // 3 and 4.
                    for (int e = 0; e < ContextMenu::kEntries; ++e)
                        if (!menu.item(e).isHidden())
                            shown.push_back(e);
                    host->saveScreenshot("context-menu-open.bmp");
                },
                5000);
            xdotool(x.display, {"key", "Escape"});
            closedByEscape = until([&] { return menu.isHidden(); });
            clickAt(face, "3");
            Loc item;
            // The entry's centre is read afresh on each poll, so the value kept is the one from
            // the poll that found the menu open and the entry with a width.
            reopened = until([&] {
                const Box& b = menu.item(4);
                item = Loc(b.getPosition().x() + b.getSize().x() / 2,
                           b.getPosition().y() + b.getSize().y() / 2);
                return !menu.isHidden() && b.getSize().x() > 0;
            });
            // Without an open menu the stored centre may be meaningless, so the click is skipped
            // and reset stays false.
            if (reopened) {
                clickAt(item, "1");
                // Both conditions must hold together: the value is back at 5 and choosing the
                // entry has closed the menu.
                reset = until([&] { return gain->getValue(5) == 5.0f && menu.isHidden(); });
            }
            host->postAndWait([&] { host->saveScreenshot("context-menu-reset.bmp"); }, 5000);
        }
        // Reached even when the window was not found; otherwise runEventLoop() would keep the
        // test's thread waiting and join() would never be reached.
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    EXPECT_TRUE(pointed) << "the window sees the pointer on the slider";
    EXPECT_TRUE(opened) << "a right click on the slider opens the menu";
    EXPECT_EQ(shown, (std::vector<int>{0, 3, 4}));
    EXPECT_TRUE(closedByEscape);
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(reset) << "value: " << gain->getValue(5);

    // The window goes before the host it was built on. The model's pointer is cleared because the
    // set, declared after the model, is destroyed before it.
    window->destroy();
    window.reset();
    screen.host.reset();
    model.paramSet = nullptr;
    // Keeps later code in this process from picking up the display name of a screen that belonged
    // to this test.
    unsetenv("DISPLAY");
}

} // namespace
} // namespace gui::test
