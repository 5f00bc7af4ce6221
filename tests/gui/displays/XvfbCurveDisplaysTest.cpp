// An equaliser in a real window on an Xvfb display, drawn on with xdotool:
// a stroke across the display sets the points under it to the level of the
// stroke, and the picture of the display's area changes with its curve.
// The screenshots before and after are kept; no pixel goldens.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../XvfbHost.h"
#include "../controls/ControlsTestSupport.h"
#include "gui/displays/ParametricEQ.h"
#include "platform/SdlHost.h"
#include "support/PeerSkip.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

/// The pixels of `r` in a BMP screenshot, row by row (empty when unreadable).
std::vector<std::uint32_t> pixelsIn(const std::string& file, const Rect& r) {
    std::vector<std::uint32_t> out;
    SDL_Surface* loaded = SDL_LoadBMP(file.c_str());
    if (loaded == nullptr)
        return out;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (s == nullptr)
        return out;
    for (std::int64_t y = r.y0(); y < r.y1() && y < s->h; ++y)
        for (std::int64_t x = r.x0(); x < r.x1() && x < s->w; ++x)
            out.push_back(static_cast<const std::uint32_t*>(s->pixels)[y * (s->pitch / 4) + x] | 0xFF000000u);
    SDL_FreeSurface(s);
    return out;
}

TEST(XvfbCurveDisplays, AStrokeAcrossTheEqualiserSetsItsPointsAndRedrawsTheCurve) {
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
    EqCurve flat;
    flat.curveLength = 256;
    int counter = 0;
    auto* peq = new PPeq(&model, set->textBuffer(), 12990, false, flat, 12, nullptr, NamePairRecord{},
                         NamePairRecord{}, {"EQ"});
    set->registerParam(peq, counter);

    auto windowOwner = std::make_unique<test::ControlsWindow>(host, &model);
    test::ControlsWindow& window = *windowOwner;
    test::TestInterface* root = test::attachTestInterface(window);
    root->setBackgroundColour(0xFF202020);
    root->setPadding(20, 20, 40, 20);
    root->column.setSizePolicy(0, 0);
    root->addChild(&root->column);
    root->popups.setBackgroundOpacity(0.0f);
    root->popups.setBorderOpacity(0.0f);
    root->addChild(&root->popups);
    auto eq = std::make_unique<ParametricEQ>(root, peq);
    root->column.addChild(eq.get());
    window.position = Loc(20, 20);
    window.frameSize = Dim(600, 320);
    ASSERT_NE(window.open(), nullptr);
    root->applyColours();

    Loc from, to;
    Rect area;
    bool found = false, laidOut = false, stroked = false;
    std::thread driver([&] {
        const std::string id = test::waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        if (found) {
            laidOut = screen.until([&] {
                const Loc o = eq->getContentOrigin();
                const Dim s = eq->getContentSize();
                if (s.x() < 64 || s.y() < 32 || peq->binCount == 0)
                    return false;
                // A quarter down: +6 dB, from a tenth to nine tenths across.
                from = Loc(o.x() + s.x() / 10, o.y() + s.y() / 4);
                to = Loc(o.x() + s.x() * 9 / 10, from.y());
                area = Rect(o.x(), o.x() + s.x(), o.y(), o.y() + s.y());
                return true;
            });
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot("equaliser-before.bmp"); }, 5000);
            auto move = [&](const Loc& p) {
                test::xdotool(x.display, {"mousemove", "--window", id, std::to_string(p.x()),
                                          std::to_string(p.y())});
            };
            move(from);
            test::xdotool(x.display, {"mousedown", "1"});
            // Let the press be handled where it happened before the pointer
            // moves on (a loaded machine can otherwise see it late).
            screen.until([&] { return eq->getDragOrigin().isValid(); }, 5s);
            for (int step = 1; step <= 4; ++step)
                move(Loc(from.x() + (to.x() - from.x()) * step / 4, from.y()));
            test::xdotool(x.display, {"mouseup", "1"});
            stroked = screen.until([&] { return !eq->getDragOrigin().isValid() && peq->getValueAt(128) > 5.0f; });
            std::this_thread::sleep_for(300ms);
            host->postAndWait([&] { host->saveScreenshot("equaliser-after.bmp"); }, 5000);
        }
        host->terminateEventLoop();
    });
    host->runEventLoop();
    driver.join();
    ASSERT_TRUE(found) << "the window never appeared";
    ASSERT_TRUE(laidOut);
    EXPECT_TRUE(stroked);

    // Every point between the stroke's ends is at the stroke's level (the
    // fast moves left no gaps); those outside it stay flat.
    const int first = static_cast<int>(std::lround(0.1 * 256)), last = static_cast<int>(std::lround(0.9 * 256)) - 1;
    for (int i = first + 1; i < last; ++i)
        EXPECT_NEAR(peq->getValueAt(i), 6.0f, 0.5f) << i;
    EXPECT_EQ(peq->getValueAt(0), 0.0f);
    EXPECT_EQ(peq->getValueAt(255), 0.0f);

    // The display's area shows the new curve.
    const auto before = pixelsIn("equaliser-before.bmp", area);
    const auto after = pixelsIn("equaliser-after.bmp", area);
    ASSERT_EQ(before.size(), after.size());
    ASSERT_FALSE(before.empty());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        changed += before[i] != after[i] ? 1 : 0;
    EXPECT_GT(changed, static_cast<std::size_t>(area.x1() - area.x0())) << "pixels changed in the display";

    window.destroy();
    root->column.removeAllChildren();
    eq.reset();
    windowOwner.reset();
    screen.host.reset();
    model.paramSet = nullptr;
    set.reset();
    unsetenv("DISPLAY");
}

} // namespace
} // namespace gui
