// A drop-down button in a real window on an Xvfb display, operated with
// xdotool: a click opens the popup (its area on screen changes), a click on
// another row chooses it, the parameter and the settings text follow and the
// popup closes. Screenshots are kept; no pixel goldens.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "../XvfbHost.h"
#include "ControlsTestSupport.h"
#include "gui/controls/DropDown.h"
#include "params/PEnum.h"
#include "params/ParamTypes.h"
#include "params/SettingsIo.h"
#include "platform/SdlHost.h"
#include "support/PeerSkip.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

// The main thread runs the event loop while a second thread sends the mouse input and waits for
// its effects. Results go into locals that are checked after the join.
TEST(XvfbDropDown, AClickOpensThePopupAndAClickOnARowChoosesIt) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::XvfbHost screen;
    ASSERT_TRUE(screen.start()) << screen.error;
    const test::Xvfb& x = screen.x;
    platform::SdlHost* host = screen.host.get();
    // The input state is shared by the process, so whatever an earlier test left in it is cleared
    // first.
    inputState() = InputState{};

    Model model;
    auto set = std::make_unique<ParSet>(nullptr, &model);
    model.paramSet = set.get();
    // A plain enumeration of the settings file with a few options.
    std::string initialText;
    buildSettingsText(*set, initialText, ID_SAVE_TOTALINI);
    PEnum* choice = nullptr;
    for (Param* p : set->ordered()) {
        auto* e = dynamic_cast<PEnum*>(p);
        // Passes over parameters that can't be operated here or whose current value isn't a listed
        // option. Three to eight options leave another row to choose and keep the list short.
        if (e == nullptr || p->type != TYPE_ENUM || !p->available || !p->isEditableInView(0) ||
            e->options == nullptr || e->optionCount < 3 || e->optionCount > 8 || e->unknownActive ||
            p->getSaveText(0) == nullptr)
            continue;
        // Only a parameter whose exact "key=value" line is already in the text will do, since the
        // last check looks for a line of the same form.
        const std::string line = std::string(p->getKeyName(0)) + "=" + p->getSaveText(0) + "\n";
        if (initialText.find(line) != std::string::npos) {
            choice = e;
            break;
        }
    }
    ASSERT_NE(choice, nullptr) << "no enumeration in the settings text";
    const int start = choice->getValue(5);
    const int startIndex = choice->indexOfValue(start);
    // The next option, wrapping at the end: with 5 options, index 4 gives (4 + 1) % 5 = 0. With at
    // least three options it always differs from the current one.
    const int target = (startIndex + 1) % choice->optionCount;
    const int wanted = choice->options[target].value;
    const std::string key = choice->getKeyName(0);

    auto windowOwner = std::make_unique<test::ControlsWindow>(host, &model);
    test::ControlsWindow& window = *windowOwner;
    test::TestInterface* root = test::attachTestInterface(window);
    root->setBackgroundColour(0xFF202020);
    root->column.setSizePolicy(0, 0);
    root->column.setPadding(20, 20, 20, 20);
    root->addChild(&root->column);
    root->addChild(&root->popups);
    auto button = std::make_unique<ParamDropDownButton>(root, &root->popups, 0, choice);
    root->column.addChild(button.get());
    window.position = Loc(20, 20);
    window.frameSize = Dim(500, 400);
    ASSERT_NE(window.open(), nullptr);
    root->applyColours();

    const auto until = [&](const std::function<bool()>& done) { return screen.until(done); };
    auto centre = [](const Box& b) {
        return Loc(b.getPosition().x() + b.getSize().x() / 2,
                   b.getPosition().y() + b.getSize().y() / 2);
    };
    // Filled in while the driver runs and used for the pixel checks only after the join.
    Loc buttonAt, rowAt;
    std::string settingsText;
    bool found = false, laidOut = false, opened = false, chosen = false;
    std::thread driver([&] {
        const std::string id = test::waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        if (found) {
            auto move = [&](const Loc& p) {
                test::xdotool(x.display, {"mousemove", "--window", id, std::to_string(p.x()),
                                          std::to_string(p.y())});
            };
            // The button has no size until it is laid out, and a centre taken earlier would send
            // the click elsewhere.
            laidOut = until([&] {
                if (button->getSize().x() <= 0)
                    return false;
                buttonAt = centre(*button);
                return true;
            });
            // Waits for the picture, so that the click can't open the popup before the closed
            // state is saved.
            host->postAndWait([&] { host->saveScreenshot("dropdown-closed.bmp"); }, 5000);
            move(buttonAt);
            test::xdotool(x.display, {"click", "1"});
            // The row count is tested before indexing: a target of 2 needs at least three rows.
            // The row also needs a height before its centre can be clicked.
            opened = until([&] {
                if (!button->isOpenNow() || button->options->rows().size() <= std::size_t(target))
                    return false;
                const Box& r = *button->options->rows()[target]->getBox();
                if (r.getSize().y() <= 0)
                    return false;
                rowAt = centre(r);
                return true;
            });
            host->postAndWait([&] { host->saveScreenshot("dropdown-open.bmp"); }, 5000);
            move(rowAt);
            test::xdotool(x.display, {"click", "1"});
            // Waits for the popup to close as well as for the value, because the next picture must
            // show the page without it.
            chosen = until([&] { return choice->getValue(5) == wanted && !button->isOpenNow(); });
            host->postAndWait(
                [&] {
                    host->saveScreenshot("dropdown-chosen.bmp");
                    buildSettingsText(*set, settingsText, ID_SAVE_TOTALINI);
                },
                5000);
        }
        // Stands outside the condition, so the loop also ends when no window was found; otherwise
        // the main thread would never reach the join.
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    // Fatal checks wait until after the join, as returning with a joinable thread would terminate
    // the program.
    ASSERT_TRUE(found) << "the window never appeared";
    ASSERT_TRUE(laidOut);
    EXPECT_TRUE(opened) << "the click did not open the popup";
    EXPECT_TRUE(chosen) << "value " << choice->getValue(5) << ", wanted " << wanted;
    // The settings text holds the option's key, not the label shown in the list.
    EXPECT_NE(settingsText.find(key + "=" + choice->options[target].key + "\n"), std::string::npos)
        << key;
    // The row's place shows the popup while open and the page once closed.
    EXPECT_NE(test::pixelAt("dropdown-closed.bmp", rowAt.x(), rowAt.y()),
              test::pixelAt("dropdown-open.bmp", rowAt.x(), rowAt.y()));
    // Equal pixels at the row's place mean that the page is drawn there again.
    EXPECT_EQ(test::pixelAt("dropdown-closed.bmp", rowAt.x(), rowAt.y()),
              test::pixelAt("dropdown-chosen.bmp", rowAt.x(), rowAt.y()));

    choice->setByUser(start);
    // The order matters: the button leaves the column before it is freed, the root is last used
    // before its window goes, the host outlives the window, and the model drops its pointer before
    // the set is deleted.
    window.destroy();
    root->column.removeAllChildren();
    button.reset();
    windowOwner.reset();
    screen.host.reset();
    model.paramSet = nullptr;
    set.reset();
    // Keeps code that runs later in this process from looking for this display.
    unsetenv("DISPLAY");
}

} // namespace
} // namespace gui
