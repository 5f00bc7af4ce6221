// The window's frame step and its input handlers read and change parameters:
// each waits for the parameters' lock while another thread holds it (the
// web interface's or a settings load's change), and goes on once it is free.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "gui/NullHost.h"
#include "gui/QK_Window.h"
#include "platform/WindowHost.h"

namespace gui {
namespace {

struct LockingWindow : QK_Window {
    explicit LockingWindow(platform::WindowHost* h) : QK_Window(nullptr, h, true) {}
    std::recursive_mutex parameters;
    std::unique_lock<std::recursive_mutex> holdParameters() override {
        return std::unique_lock<std::recursive_mutex>(parameters);
    }
    platform::HostEvents& events() { return *this; }
};

TEST(WindowParameterLock, TheFrameAndEveryInputWaitForTheLockAnotherThreadHolds) {
    NullHost host;
    LockingWindow window(&host);
    window.open();
    window.frameTick();
    const struct {
        const char* what;
        std::function<void()> step;
    } steps[] = {
        {"a frame", [&] { window.frameTick(); }},
        {"a key press", [&] { window.events().hostKeyDown(platform::HostKey::Return); }},
        {"a typed character", [&] { window.events().hostCharacter('a'); }},
        {"a button press", [&] { window.events().hostButton(0, true); }},
        {"a wheel turn", [&] { window.events().hostWheel(0.0f, 1.0f, false); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        std::atomic<bool> held{false}, release{false}, done{false};
        std::thread other([&] {
            std::lock_guard<std::recursive_mutex> hold(window.parameters);
            held = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!held)
            std::this_thread::yield();
        std::thread step([&] {
            s.step();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(done) << "ran while another thread held the parameters";
        release = true;
        other.join();
        step.join();
        EXPECT_TRUE(done);
    }
    window.destroy();
}

} // namespace
} // namespace gui
