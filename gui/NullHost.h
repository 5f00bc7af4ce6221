#pragma once
// A window host without a window system: it keeps the native window's
// geometry and state as plain values that the caller sets (a backing scale
// of 2, a zoomed or minimised window, the screen), records the operations
// the window asks for, and queues posted tasks until runPosted. The window
// tests drive the window object through it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowHost.h"

namespace gui {

class NullHost : public platform::WindowHost {
public:
    // --- What the window system would report --------------------------------
    platform::HostRect nativeFrame{500, 500, 1000, 1000};
    platform::HostRect nativeContent{0, 0, 1000, 1000};
    platform::HostRect screenRect{0, 0, 1920, 1080};
    int scale = 1;
    bool minimised = false;
    bool maximised = false;
    bool fullScreen = false;
    std::optional<std::string> clipboard;

    // --- What the window asked for --------------------------------------------
    std::vector<int> nativeActions;
    std::vector<platform::HostRect> frames;
    int redraws = 0;
    int presents = 0;
    int fullScreenEnters = 0;
    int fullScreenLeaves = 0;
    int cursorKind = 0;
    bool cursorHidden = false;
    std::vector<platform::HostRect> warps;
    std::string title;

    /// Runs the posted tasks, including those they post (main thread).
    void runPosted();

    void runEventLoop() override { runPosted(); }
    void terminateEventLoop() override {}
    void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
    bool postAndWait(std::function<void()> task, int) override {
        task();
        return true;
    }
    bool createWindow(platform::HostEvents* e) override {
        events = e;
        created = true;
        return true;
    }
    void destroyWindow() override {
        created = false;
        events = nullptr;
    }
    bool hasWindow() const override { return created; }
    void* nativeHandle() const override { return created ? const_cast<NullHost*>(this) : nullptr; }
    void setTitle(const std::string& utf8) override { title = utf8; }
    platform::HostRect frame() override { return nativeFrame; }
    platform::HostRect content() override { return nativeContent; }
    int backingScale() override { return scale; }
    platform::HostRect screen() override { return screenRect; }
    /// Takes the frame at once (the content follows it, without borders).
    void setFrame(const platform::HostRect& f, bool) override;
    void setContentMinSize(std::int64_t w, std::int64_t h) override { minContent = {0, 0, w, h}; }
    void applyNativeState(int action) override { nativeActions.push_back(action); }
    void enterFullScreen() override { ++fullScreenEnters; }
    void leaveFullScreen() override { ++fullScreenLeaves; }
    bool isMinimised() override { return minimised; }
    bool isMaximised() override { return maximised; }
    void requestRedraw() override { ++redraws; }
    void present(const std::uint32_t*, std::int64_t, std::int64_t) override { ++presents; }
    bool saveScreenshot(const std::string&) override { return false; }
    void setCursorKind(int kind) override { cursorKind = kind; }
    void setCursorHidden(bool hidden) override { cursorHidden = hidden; }
    void warpPointer(std::int64_t x, std::int64_t y) override { warps.push_back({x, y, 0, 0}); }
    void setClipboardText(const std::string& utf8) override { clipboard = utf8; }
    std::optional<std::string> clipboardText() override { return clipboard; }

    platform::HostEvents* events = nullptr;
    platform::HostRect minContent;

private:
    bool created = false;
    std::vector<std::function<void()>> posted;
};

} // namespace gui
