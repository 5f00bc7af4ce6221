// A slider in a real window on an Xvfb display, dragged with xdotool: the
// drag changes the parameter, the slider shows the new value and the
// settings text written from the parameter agrees. Screenshots before and
// after are kept; no pixel goldens.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "../XvfbHost.h"
#include "ControlsTestSupport.h"
#include "gui/controls/Slider.h"
#include "params/PFloatVariants.h"
#include "params/PInt.h"
#include "params/PPopup.h"
#include "params/ParamTypes.h"
#include "params/SettingsIo.h"
#include "platform/SdlHost.h"
#include "support/PeerSkip.h"

namespace gui {
namespace {

using namespace std::chrono_literals;

/// One slider for a parameter of a full parameter set in a real window on
/// its own Xvfb display; `drive` runs on a thread of its own with the
/// window's id and xdotool drags the track.
struct SliderOnScreen {
    test::XvfbHost screen;
    Model model;
    std::unique_ptr<ParSet> set;
    std::unique_ptr<test::ControlsWindow> window;
    test::TestInterface* root = nullptr;
    std::unique_ptr<Slider> slider;

    bool start() {
        if (!screen.start())
            return false;
        inputState() = InputState{};
        armedSlider() = nullptr;
        set = std::make_unique<ParSet>(nullptr, &model);
        model.paramSet = set.get();
        return true;
    }
    /// Shows the slider of `p` in a window `width` pixels wide and runs
    /// `drive` (window id) until it returns.
    void run(Param* p, const std::function<void(const std::string&)>& drive, int width = 500) {
        window = std::make_unique<test::ControlsWindow>(screen.host.get(), &model);
        root = test::attachTestInterface(*window);
        root->setBackgroundColour(0xFF202020);
        root->setPadding(20, 20, 20, 20);
        root->column.setSizePolicy(0, 0);
        root->addChild(&root->column);
        if (auto* i = dynamic_cast<PInt*>(p))
            slider = std::make_unique<Slider>(root, i, true);
        else if (auto* f = dynamic_cast<PFloatDb*>(p))
            slider = std::make_unique<Slider>(root, f, true);
        root->column.addChild(slider.get());
        window->position = Loc(20, 20);
        window->frameSize = Dim(width, 200);
        ASSERT_NE(window->open(), nullptr);
        root->applyColours();
        std::thread driver([&] {
            const std::string id = test::waitForWindow(screen.x.display, "Lumivox", 20s);
            if (!id.empty() && screen.until([&] { return slider->track.getSize().x() > 0; }))
                drive(id);
            screen.host->terminateEventLoop();
        });
        screen.host->runEventLoop();
        driver.join();
    }
    /// Presses at `from`, moves to `to` in `steps` moves and releases.
    void drag(const std::string& id, const Loc& from, const Loc& to, int steps) {
        auto move = [&](const Loc& at) {
            test::xdotool(screen.x.display, {"mousemove", "--window", id, std::to_string(at.x()),
                                             std::to_string(at.y())});
        };
        move(from);
        test::xdotool(screen.x.display, {"mousedown", "1"});
        for (int step = 1; step <= steps; ++step)
            move(Loc(from.x() + (to.x() - from.x()) * step / steps, from.y()));
        test::xdotool(screen.x.display, {"mouseup", "1"});
        screen.until([&] { return !slider->track.getDragOrigin().isValid(); });
    }
    /// The track's point at `fraction` of its width, half way down.
    Loc trackAt(double fraction) const {
        const Box& t = slider->track;
        return Loc(t.getPosition().x() + static_cast<std::int64_t>(t.getSize().x() * fraction),
                   t.getPosition().y() + t.getSize().y() / 2);
    }
    ~SliderOnScreen() {
        if (window)
            window->destroy();
        if (root != nullptr)
            root->column.removeAllChildren();
        slider.reset();
        window.reset();
        screen.host.reset();
        model.paramSet = nullptr;
        set.reset();
        unsetenv("DISPLAY");
    }
};

TEST(XvfbSlider, DraggingTheTrackChangesTheParameterAndTheSettingsText) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    SliderOnScreen rig;
    ASSERT_TRUE(rig.start()) << rig.screen.error;
    ParSet& set = *rig.set;
    // A whole-number setting of the settings file that the operator may drag.
    std::string initialText;
    buildSettingsText(set, initialText, ID_SAVE_TOTALINI);
    PInt* level = nullptr;
    for (Param* p : set.ordered()) {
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

    std::string settingsText, shown;
    long long dragged = -1;
    bool moved = false;
    rig.run(level, [&](const std::string& id) {
        platform::SdlHost* host = rig.screen.host.get();
        host->postAndWait([&] { host->saveScreenshot("slider-before.bmp"); }, 5000);
        rig.drag(id, rig.trackAt(0.1), rig.trackAt(0.7), 6);
        moved = rig.screen.until([&] { return level->getValue(5) > level->minimum; });
        host->postAndWait(
            [&] {
                dragged = level->getValue(5);
                for (std::uint32_t c : rig.slider->valueText.codePoints())
                    shown.push_back(static_cast<char>(c));
                host->saveScreenshot("slider-after.bmp");
                buildSettingsText(set, settingsText, ID_SAVE_TOTALINI);
            },
            5000);
    });
    EXPECT_TRUE(moved) << "value after the drag: " << level->getValue(5);
    EXPECT_GT(dragged, level->minimum);
    EXPECT_EQ(level->getValue(5), dragged) << "released where the drag ended";
    EXPECT_NE(shown.find(std::to_string(dragged)), std::string::npos) << shown;
    EXPECT_NE(settingsText.find(key + "=" + std::to_string(dragged) + "\n"), std::string::npos)
        << key;
    level->setByUser(start);
}

// A short drag of the post amplifier's handle, wherever the handle stands,
// moves it by a few of its own drag steps along its curve: never by more
// steps than pixels, and the way the pointer went.
TEST(XvfbSlider, ATenPixelDragOnThePostAmplifierMovesItByAtMostTenSteps) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    struct Drag {
        float from;
        int pixels;
    };
    const Drag drags[] = {{0.5f, 10}, {0.1f, 10}, {0.9f, -10}, {0.3f, 3}, {0.75f, -3}};
    // A wide track has more pixels than drag steps, a narrow one fewer.
    for (const int width : {500, 200}) {
        SliderOnScreen rig;
        ASSERT_TRUE(rig.start()) << rig.screen.error;
        auto* post = dynamic_cast<PFloatDb*>(rig.set->paramNamed("PARAM_PostAmp"));
        ASSERT_NE(post, nullptr);
        const float positions = post->getStepCount();
        std::int32_t normal = 0, grid = 0, coarse = 0;
        post->getTickSpacing(normal, grid, coarse);
        ASSERT_GT(positions / static_cast<float>(grid), 10.0f);
        rig.run(
            post,
            [&](const std::string& id) {
                for (const Drag& d : drags) {
                    float before = 0, after = 0;
                    Loc handle;
                    std::int64_t track = 0;
                    std::string shown;
                    rig.screen.host->postAndWait(
                        [&] {
                            post->setPosition(d.from);
                            rig.slider->track.syncFromParam();
                        },
                        5000);
                    ASSERT_TRUE(rig.screen.until([&] {
                        const auto& t = rig.slider->track;
                        if (std::abs(t.getRatio() - post->getPosition(5)) > 1e-4f)
                            return false;
                        const Rect r = t.getHandleRect().translated(t.getContentOrigin());
                        handle = Loc(r.v[0].start() + (r.v[0].end() - r.v[0].start()) / 2,
                                     r.v[1].start() + (r.v[1].end() - r.v[1].start()) / 2);
                        track = t.getSize().x();
                        before = post->getPosition(5);
                        return true;
                    }));
                    rig.drag(id, handle, Loc(handle.x() + d.pixels, handle.y()), 5);
                    rig.screen.host->postAndWait(
                        [&] {
                            after = post->getPosition(5);
                            for (std::uint32_t c : rig.slider->valueText.codePoints())
                                shown.push_back(static_cast<char>(c));
                        },
                        5000);
                    const float moved =
                        std::abs(after - before) * positions / static_cast<float>(grid);
                    std::printf("track of %lld px, drag of %+d px from %.0f%%: %.1f drag steps "
                                "of %d, now %s\n",
                                static_cast<long long>(track), d.pixels, d.from * 100, moved, grid,
                                shown.c_str());
                    EXPECT_LE(moved, std::abs(d.pixels) + 0.01f) << width << " from " << d.from;
                    EXPECT_GT(moved, 0.0f) << width << " from " << d.from;
                    EXPECT_EQ(after > before, d.pixels > 0) << width << " from " << d.from;
                }
            },
            width);
    }
}

// Typed on the keyboard into the value box of the ±3 dB loudness: a number
// outside the range, above or below, or no number at all leaves the value
// and raises the message popup saying so; the value typed again, or one in
// range, raises none.
TEST(XvfbSlider, ATypedValueTheSettingDoesNotTakeIsRefusedWithAMessage) {
    if (!test::haveXvfbTools())
        PEER_UNAVAILABLE("Xvfb or xdotool is not installed");
    SliderOnScreen rig;
    ASSERT_TRUE(rig.start()) << rig.screen.error;
    auto* loudness = dynamic_cast<PFloatDb*>(rig.set->paramNamed("PARAM_QUICK_ExtraLoudness"));
    auto* message = dynamic_cast<PPopup*>(rig.set->paramNamed("ID_QkMessageBox"));
    ASSERT_NE(loudness, nullptr);
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(loudness->minimum >= -3.0f && loudness->maximum <= 3.0f);
    ASSERT_TRUE(loudness->setFromText("-2"));
    struct Case {
        const char* typed;
        float decibels;
        const char* notice; ///< empty: no message
    } cases[] = {
        {"10", -2.0f, "10 is outside what this setting takes: it is -2.00 dB."},
        {"-99", -2.0f, "-99 is outside what this setting takes: it is -2.00 dB."},
        {"loud", -2.0f, "\"loud\" is not a number: the value stays -2.00 dB."},
        {"-2", -2.0f, ""},
        {"1.5", 1.5f, ""},
        // A zero shows with a blank for its sign; the message has none.
        {"0", 0.0f, ""},
        {"4", 0.0f, "4 is outside what this setting takes: it is 0.00 dB."},
    };
    rig.run(loudness, [&](const std::string& id) {
        platform::SdlHost* host = rig.screen.host.get();
        for (const Case& c : cases) {
            host->postAndWait(
                [&] {
                    message->setShown(false);
                    message->text.clear();
                    rig.slider->openEditor(rig.window.get());
                },
                5000);
            ASSERT_TRUE(rig.screen.until([&] { return rig.slider->entry.isEditing(); })) << c.typed;
            test::xdotool(rig.screen.x.display, {"windowfocus", "--sync", id});
            test::xdotool(rig.screen.x.display, {"key", "ctrl+a", "BackSpace"});
            test::xdotool(rig.screen.x.display, {"type", "--delay", "20", "--", c.typed});
            test::xdotool(rig.screen.x.display, {"key", "Return"});
            ASSERT_TRUE(rig.screen.until([&] { return !rig.slider->isEditing(); })) << c.typed;
            // The notice, where there is one, comes with the commit.
            std::string text;
            bool listed = false;
            float value = 0.0f;
            host->postAndWait(
                [&] {
                    text = message->text;
                    listed = message->listed;
                    value = loudness->getValue(5);
                },
                5000);
            EXPECT_NEAR(20.0f * std::log10(value), c.decibels, 1e-4f) << c.typed;
            EXPECT_EQ(text, c.notice) << c.typed;
            EXPECT_EQ(listed, c.notice[0] != '\0') << c.typed;
        }
    });
}

} // namespace
} // namespace gui
