// A slider in a real window on an Xvfb display, dragged with xdotool: the
// drag changes the parameter, the slider shows the new value and the
// settings text written from the parameter agrees. Screenshots before and
// after are kept; no pixel goldens.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "../XvfbHost.h"
#include "ControlsTestSupport.h"
#include "gui/controls/Slider.h"
#include "params/PInt.h"
#include "params/ParamTypes.h"
#include "params/SettingsIo.h"
#include "platform/SdlHost.h"
#include "support/PeerSkip.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

TEST(XvfbSlider, DraggingTheTrackChangesTheParameterAndTheSettingsText) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::XvfbHost screen;
    ASSERT_TRUE(screen.start()) << screen.error;
    const test::Xvfb& x = screen.x;
    platform::SdlHost* host = screen.host.get();
    inputState() = InputState{};
    armedSlider() = nullptr;

    Model model;
    auto set = std::make_unique<ParSet>(nullptr, &model);
    model.paramSet = set.get();
    // A whole-number setting of the settings file that the operator may drag.
    std::string initialText;
    buildSettingsText(*set, initialText, ID_SAVE_TOTALINI);
    PInt* level = nullptr;
    for (Param* p : set->ordered()) {
        auto* i = dynamic_cast<PInt*>(p);
        if (i == nullptr || p->type != TYPE_INT || !p->available || !p->isEditableInView(0) ||
            i->maximum - i->minimum < 50 || p->getSaveText(0) == nullptr)
            continue;
        const std::string line = std::string(p->getKeyName(0)) + "=" + p->getSaveText(0) + "\n";
        if (initialText.find(line) != std::string::npos) {
            level = i;
            break;
        }
    }
    ASSERT_NE(level, nullptr) << "no whole-number setting in the settings text";
    const long long start = level->getValue(5);
    level->setByUser(level->minimum);
    const std::string key = level->getKeyName(0);

    auto windowOwner = std::make_unique<test::ControlsWindow>(host, &model);
    test::ControlsWindow& window = *windowOwner;
    test::TestInterface* root = test::attachTestInterface(window);
    root->setBackgroundColour(0xFF202020);
    root->setPadding(20, 20, 20, 20);
    root->column.setSizePolicy(0, 0);
    root->addChild(&root->column);
    auto slider = std::make_unique<Slider>(root, level, true);
    root->column.addChild(slider.get());
    window.position = Loc(20, 20);
    window.frameSize = Dim(500, 200);
    ASSERT_NE(window.open(), nullptr);
    root->applyColours();

    const auto until = [&](const std::function<bool()>& done) { return screen.until(done); };
    Loc from, to;
    std::string settingsText, shown;
    long long dragged = -1;
    bool found = false, laidOut = false, moved = false;
    std::thread driver([&] {
        const std::string id = test::waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        if (found) {
            laidOut = until([&] {
                const Box& t = slider->track;
                if (t.getSize().x() <= 0)
                    return false;
                const std::int64_t y = t.getPosition().y() + t.getSize().y() / 2;
                from = Loc(t.getPosition().x() + t.getSize().x() / 10, y);
                to = Loc(t.getPosition().x() + t.getSize().x() * 7 / 10, y);
                return true;
            });
            host->postAndWait([&] { host->saveScreenshot("slider-before.bmp"); }, 5000);
            auto move = [&](const Loc& p) {
                test::xdotool(x.display, {"mousemove", "--window", id, std::to_string(p.x()),
                                          std::to_string(p.y())});
            };
            move(from);
            test::xdotool(x.display, {"mousedown", "1"});
            for (int step = 1; step <= 6; ++step)
                move(Loc(from.x() + (to.x() - from.x()) * step / 6, from.y()));
            test::xdotool(x.display, {"mouseup", "1"});
            moved = until([&] {
                return level->getValue(5) > level->minimum &&
                       !slider->track.getDragOrigin().isValid();
            });
            host->postAndWait(
                [&] {
                    dragged = level->getValue(5);
                    for (std::uint32_t c : slider->valueText.codePoints())
                        shown.push_back(static_cast<char>(c));
                    host->saveScreenshot("slider-after.bmp");
                    buildSettingsText(*set, settingsText, ID_SAVE_TOTALINI);
                },
                5000);
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    ASSERT_TRUE(laidOut);
    EXPECT_TRUE(moved) << "value after the drag: " << level->getValue(5);
    EXPECT_GT(dragged, level->minimum);
    EXPECT_EQ(level->getValue(5), dragged) << "released where the drag ended";
    EXPECT_NE(shown.find(std::to_string(dragged)), std::string::npos) << shown;
    EXPECT_NE(settingsText.find(key + "=" + std::to_string(dragged) + "\n"), std::string::npos)
        << key;
    level->setByUser(start);

    window.destroy();
    root->column.removeAllChildren();
    slider.reset();
    windowOwner.reset();
    screen.host.reset();
    model.paramSet = nullptr;
    set.reset();
    unsetenv("DISPLAY");
}

} // namespace
} // namespace gui
