// The controls in a real window on an Xvfb display with real input from
// xdotool: a click on a parameter switch changes the parameter (and the
// settings text written from it agrees) and colours the switch; text typed
// into a parameter field is committed through the parameter; a button whose
// parameter is unavailable looks different and runs nothing. Screenshots of
// the window before and after are kept; no pixel goldens.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "../XvfbHost.h"
#include "ControlsTestSupport.h"
#include "gui/controls/ParamButtons.h"
#include "gui/controls/ParamTextFields.h"
#include "gui/controls/Switches.h"
#include "params/PBool.h"
#include "params/SettingsIo.h"
#include "params/definitions/DefinitionIds.h"
#include "platform/SdlHost.h"
#include "support/PeerSkip.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

constexpr ARGB kRootColour = 0xFF202020;

/// A button parameter whose presses are counted.
struct CountedButton : PButton {
    CountedButton(ParamOwner* o, char* buffer, int id, const char* name)
        : PButton(o, buffer, id, nullptr, ParamNamesRecord{name}) {}
    void press(int) override { ++presses; }
    std::atomic<int> presses{0};
};

TEST(XvfbControls, ASwitchAndATextFieldChangeTheirParametersAndAnUnavailableButtonRefuses) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::XvfbHost screen;
    ASSERT_TRUE(screen.start()) << screen.error;
    const test::Xvfb& x = screen.x;
    platform::SdlHost* host = screen.host.get();
    inputState() = InputState{};

    Model model;
    auto set = std::make_unique<ParSet>(nullptr, &model);
    model.paramSet = set.get();
    auto* tooltips = set->paramAs<PBool>(defid::PARAM_GUI_show_tooltips);
    auto* title = set->paramAs<PString>(defid::PARAM_NOVST_TITLE_EXTRA_INFO);
    ASSERT_NE(tooltips, nullptr);
    ASSERT_NE(title, nullptr);
    const bool before = tooltips->getValue(5);
    CountedButton usable(&model, set->textBuffer(), 12990, "Reset A|");
    CountedButton refused(&model, set->textBuffer(), 12991, "Reset B|");
    refused.setAvailable(false);

    auto windowOwner = std::make_unique<test::ControlsWindow>(host, &model);
    test::ControlsWindow& window = *windowOwner;
    test::TestInterface* root = test::attachTestInterface(window);
    root->setBackgroundColour(kRootColour);
    root->setPadding(20, 20, 20, 20);
    root->column.setSizePolicy(0, 0);
    root->column.setSpacing(20);
    root->addChild(&root->column);
    auto sw = std::make_unique<ParamSwitch<PBool>>(root, tooltips, WidgetStyle{}, WidgetOptions{});
    auto field = std::make_unique<TextField<PString>>(root, title, true, true);
    auto ok = std::make_unique<ThickParamButton>(root, &usable, nullptr, false);
    auto no = std::make_unique<ThickParamButton>(root, &refused, nullptr, false);
    for (Box* b : std::initializer_list<Box*>{sw.get(), field.get(), ok.get(), no.get()})
        root->column.addChild(b);
    window.position = Loc(20, 20);
    window.frameSize = Dim(600, 400);
    ASSERT_NE(window.open(), nullptr);
    root->applyColours();

    const auto until = [&](const std::function<bool()>& done) { return screen.until(done); };
    // Where to click and look, read on the main thread once laid out.
    Loc switchAt, toggleCorner, fieldAt, okAt, noAt;
    std::string settingsText;
    bool found = false, laidOut = false, switched = false, typed = false, pressed = false;
    auto centre = [](const Box& b) {
        return Loc(b.getPosition().x() + b.getSize().x() / 2,
                   b.getPosition().y() + b.getSize().y() / 2);
    };
    auto move = [&](const std::string& id, const Loc& p) {
        test::xdotool(x.display,
                      {"mousemove", "--window", id, std::to_string(p.x()), std::to_string(p.y())});
    };
    std::thread driver([&] {
        const std::string id = test::waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        if (found) {
            laidOut = until([&] {
                if (sw->getSize().x() <= 0 || field->entry.getSize().x() <= 0)
                    return false;
                switchAt = centre(*sw);
                toggleCorner =
                    Loc(sw->toggle.getPosition().x() + 3, sw->toggle.getPosition().y() + 3);
                fieldAt = centre(field->entry);
                okAt = centre(*ok);
                noAt = centre(*no);
                return true;
            });
            host->postAndWait([&] { host->saveScreenshot("controls-before.bmp"); }, 5000);
            move(id, switchAt);
            test::xdotool(x.display, {"click", "1"});
            switched = until(
                [&] { return tooltips->getValue(5) != before && sw->toggle.getState() != before; });
            move(id, fieldAt);
            test::xdotool(x.display, {"click", "1"});
            until([&] { return field->entry.isEditing(); });
            test::xdotool(x.display, {"windowfocus", "--sync", id});
            test::xdotool(x.display, {"key", "ctrl+a", "BackSpace"});
            test::xdotool(x.display, {"type", "--delay", "20", "FM 98.1"});
            test::xdotool(x.display, {"key", "Return"});
            typed = until([&] {
                return std::string(title->getValue(5)) == "FM 98.1" && !field->entry.isEditing();
            });
            move(id, okAt);
            test::xdotool(x.display, {"click", "1"});
            move(id, noAt);
            test::xdotool(x.display, {"click", "1"});
            move(id, okAt);
            test::xdotool(x.display, {"click", "1"});
            // The second press on the usable button comes after the one on
            // the refused button: once it counts, both were taken.
            pressed = until([&] { return usable.presses.load() == 2; });
            host->postAndWait(
                [&] {
                    host->saveScreenshot("controls-after.bmp");
                    buildSettingsText(*set, settingsText, ID_SAVE_TOTALINI); // the settings file
                },
                5000);
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    ASSERT_TRUE(laidOut);

    EXPECT_TRUE(switched) << "the click did not flip the parameter";
    EXPECT_NE(settingsText.find(std::string("Show tooltips=") + (before ? "0" : "1")),
              std::string::npos);
    EXPECT_TRUE(typed) << "typed: \"" << title->getValue(5) << "\"";
    EXPECT_NE(settingsText.find("Extra info in title bar=FM 98.1"), std::string::npos);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(refused.presses.load(), 0) << "an unavailable button runs nothing";

    // The switch's square fills with the highlight while on (and is empty
    // while off); the unavailable button's face is not the usable one's.
    const ARGB highlight = paletteColour(*root, PaletteEntry::highlight);
    const std::uint32_t cornerBefore =
        test::pixelAt("controls-before.bmp", toggleCorner.x(), toggleCorner.y());
    const std::uint32_t cornerAfter =
        test::pixelAt("controls-after.bmp", toggleCorner.x(), toggleCorner.y());
    EXPECT_NE(cornerBefore, cornerAfter);
    EXPECT_EQ(before ? cornerBefore : cornerAfter, highlight);
    EXPECT_NE(test::pixelAt("controls-after.bmp", noAt.x() - ok->getSize().x() / 2 + 6, noAt.y()),
              test::pixelAt("controls-after.bmp", okAt.x() - ok->getSize().x() / 2 + 6, okAt.y()));

    window.destroy();
    root->column.removeAllChildren();
    sw.reset();
    field.reset();
    ok.reset();
    no.reset();
    windowOwner.reset();
    screen.host.reset();
    model.paramSet = nullptr;
    set.reset();
    unsetenv("DISPLAY");
}

} // namespace
} // namespace gui
