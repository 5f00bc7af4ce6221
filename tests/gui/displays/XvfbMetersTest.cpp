// Meters in a real window on an Xvfb display: a level meter and a
// two-channel meter are drawn with the levels their parameters hold, and a
// new level changes the meter's area on the frame the window shows. The
// screenshots before and after are kept; no pixel goldens.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../XvfbHost.h"
#include "../controls/ControlsTestSupport.h"
#include "gui/displays/BarMeter.h"
#include "platform/SdlHost.h"
#include "support/PeerSkip.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

TEST(XvfbMeters, ANewLevelRedrawsTheMeterInTheWindow) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::XvfbHost screen;
    ASSERT_TRUE(screen.start()) << screen.error;
    const test::Xvfb& x = screen.x;
    platform::SdlHost* host = screen.host.get();
    inputState() = InputState{};

    Model model;
    auto set = std::make_unique<ParSet>(nullptr, &model, ParSet::TreeBuilder{});
    model.paramSet = set.get();
    PDisplayOne level(&model, set->textBuffer(), 12995, 0, 30, 0, 6, 1, nullptr, false, true, 0, nullptr, 0,
                      false, {"Level"});
    PDisplayTwo stereo(&model, set->textBuffer(), 12996, 0, 30, 0, 6, 1, nullptr, nullptr, false, true, 0);
    level.values[0][1] = 0.2f;
    stereo.values[0][2] = 0.2f; // a of channel 0
    stereo.values[0][3] = 0.8f; // a of channel 1

    auto windowOwner = std::make_unique<test::ControlsWindow>(host, &model);
    test::ControlsWindow& window = *windowOwner;
    test::TestInterface* root = test::attachTestInterface(window);
    root->setBackgroundColour(0xFF202020);
    root->setPadding(20, 20, 20, 20);
    root->column.setSizePolicy(0, 0);
    root->column.setSpacing(20);
    root->addChild(&root->column);
    auto single = std::make_unique<BarMeter<PDisplayOne>>(root, &level, false);
    auto dual = std::make_unique<BarMeter<PDisplayTwo>>(root, &stereo, false);
    root->column.addChild(single.get());
    root->column.addChild(dual.get());
    window.position = Loc(20, 20);
    window.frameSize = Dim(400, 200);
    ASSERT_NE(window.open(), nullptr);
    root->applyColours();

    // Points inside the bars: at 60 % of the single meter, and the upper and
    // lower halves of the two-channel meter at 50 %.
    Loc singleAt, upperAt, lowerAt;
    bool found = false, laidOut = false;
    std::thread driver([&] {
        const std::string id = test::waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        if (found) {
            laidOut = screen.until([&] {
                const Box& a = single->meter;
                const Box& b = dual->meter;
                if (a.getContentSize().x() <= 0 || b.getContentSize().y() < 4)
                    return false;
                singleAt = Loc(a.getContentOrigin().x() + a.getContentSize().x() * 6 / 10,
                               a.getContentOrigin().y() + a.getContentSize().y() / 2);
                upperAt = Loc(b.getContentOrigin().x() + b.getContentSize().x() / 2,
                              b.getContentOrigin().y() + b.getContentSize().y() / 4);
                lowerAt = Loc(upperAt.x(), b.getContentOrigin().y() + b.getContentSize().y() * 3 / 4);
                return true;
            });
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot("meters-before.bmp"); }, 5000);
            host->postAndWait(
                [&] {
                    // What the frame's parameter step hands the meters when
                    // the processing's levels moved.
                    level.values[0][1] = 0.9f;
                    stereo.values[0][2] = 0.9f;
                    single->refreshValue();
                    dual->refreshValue();
                    window.timerTick(); // the frame timer's next frame
                },
                5000);
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot("meters-after.bmp"); }, 5000);
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    ASSERT_TRUE(laidOut);

    const ARGB bar = paletteColour(*root, 48);
    const ARGB background = paletteColour(*root, 33);
    EXPECT_EQ(test::pixelAt("meters-before.bmp", singleAt.x(), singleAt.y()), background);
    EXPECT_EQ(test::pixelAt("meters-after.bmp", singleAt.x(), singleAt.y()), bar);
    EXPECT_EQ(test::pixelAt("meters-before.bmp", upperAt.x(), upperAt.y()), background);
    EXPECT_EQ(test::pixelAt("meters-after.bmp", upperAt.x(), upperAt.y()), bar);
    // The second channel did not change.
    EXPECT_EQ(test::pixelAt("meters-before.bmp", lowerAt.x(), lowerAt.y()), bar);
    EXPECT_EQ(test::pixelAt("meters-after.bmp", lowerAt.x(), lowerAt.y()), bar);

    window.destroy();
    root->column.removeAllChildren();
    single.reset();
    dual.reset();
    windowOwner.reset();
    screen.host.reset();
    model.paramSet = nullptr;
    set.reset();
    unsetenv("DISPLAY");
}

} // namespace
} // namespace gui
