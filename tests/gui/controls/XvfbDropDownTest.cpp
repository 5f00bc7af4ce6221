// A drop-down button in a real window on an Xvfb display, operated with
// xdotool: a click opens the popup (its area on screen changes), a click on
// another row chooses it, the parameter and the settings text follow and the
// popup closes. Screenshots are kept; no pixel goldens.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "../XvfbSupport.h"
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

std::uint32_t pixelAt(const std::string& file, std::int64_t x, std::int64_t y) {
    SDL_Surface* loaded = SDL_LoadBMP(file.c_str());
    if (loaded == nullptr)
        return 0;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (s == nullptr)
        return 0;
    std::uint32_t v = 0;
    if (x < s->w && y < s->h)
        v = static_cast<const std::uint32_t*>(s->pixels)[y * (s->pitch / 4) + x];
    SDL_FreeSurface(s);
    return v | 0xFF000000u;
}

void xdotool(const std::string& display, const std::vector<std::string>& args) {
    std::vector<std::string> a{"xdotool"};
    a.insert(a.end(), args.begin(), args.end());
    test::runForOutput(a, {"DISPLAY=" + display});
}

TEST(XvfbDropDown, AClickOpensThePopupAndAClickOnARowChoosesIt) {
    if (!test::onPath("Xvfb") || !test::onPath("xdotool"))
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    test::Xvfb x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    setenv("DISPLAY", x.display.c_str(), 1);
    test::keepWindowSystemLibrariesLoaded();
    std::string error;
    auto host = platform::SdlHost::create(&error);
    ASSERT_TRUE(host) << error;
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
        if (e == nullptr || p->type != TYPE_ENUM || !p->available || !p->isEditableInView(0) ||
            e->options == nullptr || e->optionCount < 3 || e->optionCount > 8 ||
            e->unknownActive || p->getSaveText(0) == nullptr)
            continue;
        const std::string line = std::string(p->getKeyName(0)) + "=" + p->getSaveText(0) + "\n";
        if (initialText.find(line) != std::string::npos) {
            choice = e;
            break;
        }
    }
    ASSERT_NE(choice, nullptr) << "no enumeration in the settings text";
    const int start = choice->getValue(5);
    const int startIndex = choice->indexOfValue(start);
    const int target = (startIndex + 1) % choice->optionCount;
    const int wanted = choice->options[target].value;
    const std::string key = choice->getKeyName(0);

    auto windowOwner = std::make_unique<test::ControlsWindow>(host.get(), &model);
    test::ControlsWindow& window = *windowOwner;
    auto rootOwner = std::make_unique<test::TestInterface>(&window);
    rootOwner->initRoot(nullptr, nullptr, rootOwner.get());
    test::TestInterface* root = rootOwner.get();
    window.setRoot(std::move(rootOwner));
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

    auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        bool reached = false;
        while (!reached && std::chrono::steady_clock::now() < end) {
            host->postAndWait([&] { reached = done(); }, 5000);
            if (!reached)
                std::this_thread::sleep_for(50ms);
        }
        return reached;
    };
    auto centre = [](const Box& b) {
        return Loc(b.getPosition().x() + b.getSize().x() / 2,
                   b.getPosition().y() + b.getSize().y() / 2);
    };
    Loc buttonAt, rowAt;
    std::string settingsText;
    bool found = false, laidOut = false, opened = false, chosen = false;
    std::thread driver([&] {
        const std::string id = test::waitForWindow(x.display, "Lumivox", 20s);
        found = !id.empty();
        if (found) {
            auto move = [&](const Loc& p) {
                xdotool(x.display, {"mousemove", "--window", id, std::to_string(p.x()),
                                    std::to_string(p.y())});
            };
            laidOut = until([&] {
                if (button->getSize().x() <= 0)
                    return false;
                buttonAt = centre(*button);
                return true;
            });
            host->postAndWait([&] { host->saveScreenshot("dropdown-closed.bmp"); }, 5000);
            move(buttonAt);
            xdotool(x.display, {"click", "1"});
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
            xdotool(x.display, {"click", "1"});
            chosen = until([&] { return choice->getValue(5) == wanted && !button->isOpenNow(); });
            host->postAndWait(
                [&] {
                    host->saveScreenshot("dropdown-chosen.bmp");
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
    EXPECT_TRUE(opened) << "the click did not open the popup";
    EXPECT_TRUE(chosen) << "value " << choice->getValue(5) << ", wanted " << wanted;
    EXPECT_NE(settingsText.find(key + "=" + choice->options[target].key + "\n"),
              std::string::npos)
        << key;
    // The row's place shows the popup while open and the page once closed.
    EXPECT_NE(pixelAt("dropdown-closed.bmp", rowAt.x(), rowAt.y()),
              pixelAt("dropdown-open.bmp", rowAt.x(), rowAt.y()));
    EXPECT_EQ(pixelAt("dropdown-closed.bmp", rowAt.x(), rowAt.y()),
              pixelAt("dropdown-chosen.bmp", rowAt.x(), rowAt.y()));

    choice->setByUser(start);
    window.destroy();
    root->column.removeAllChildren();
    button.reset();
    windowOwner.reset();
    host.reset();
    model.paramSet = nullptr;
    set.reset();
    unsetenv("DISPLAY");
}

} // namespace
} // namespace gui
