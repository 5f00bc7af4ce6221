#pragma once
// The window host over SDL2: one native window with a renderer and a
// streaming texture for the pixel buffer, the event loop of the main thread
// with a task queue carried by SDL user events, and the pointer, cursor,
// clipboard and display queries of the window system.
//
// Made on the main thread (SDL video must live there); every operation that
// touches SDL runs there too: callers on other threads post it.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/WindowHost.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Cursor;
union SDL_Event;

namespace platform {

class SdlHost : public WindowHost {
public:
    /// Starts SDL video on the calling thread, which becomes the main
    /// thread; the first host opens the SDL library, which a program that
    /// makes none never maps. Null when the library or a display cannot be
    /// opened; `error` then says why.
    static std::unique_ptr<SdlHost> create(std::string* error);
    ~SdlHost() override;

    void runEventLoop() override;
    void terminateEventLoop() override;
    void post(std::function<void()> task) override;
    bool postAndWait(std::function<void()> task, int timeoutMs) override;

    bool createWindow(HostEvents* events) override;
    void destroyWindow() override;
    bool hasWindow() const override { return window_.load() != nullptr; }
    void* nativeHandle() const override { return window_.load(); }
    void setTitle(const std::string& utf8) override;
    HostRect frame() override;
    HostRect content() override;
    int backingScale() override;
    HostRect screen() override;
    void setFrame(const HostRect& frame, bool focus) override;
    void setContentMinSize(std::int64_t width, std::int64_t height) override;
    void applyNativeState(int action) override;
    void enterFullScreen() override;
    void leaveFullScreen() override;
    bool isMinimised() override;
    bool isMaximised() override;
    void requestRedraw() override;
    void present(const std::uint32_t* pixels, std::int64_t width, std::int64_t height) override;
    bool saveScreenshot(const std::string& path) override;

    void setCursorKind(int kind) override;
    void setCursorHidden(bool hidden) override;
    void warpPointer(std::int64_t x, std::int64_t y) override;
    void setClipboardText(const std::string& utf8) override;
    std::optional<std::string> clipboardText() override;

    /// Shows the last presented frame again and keeps the window system's
    /// connection served, without running the window's frame (main thread;
    /// for modal waits such as file dialogs).
    void keepAlive();

    bool onMainThread() const { return std::this_thread::get_id() == mainThread_; }

private:
    SdlHost() = default;
    /// Runs `f` at once on the main thread, else waits for it there.
    template <typename F>
    auto onMain(F&& f) -> decltype(f());
    void handle(const SDL_Event& e);
    void handleWindowEvent(const SDL_Event& e);
    void refreshModifiers();
    void drawTexture();
    void discardQueuedTasks();

    std::thread::id mainThread_;
    std::uint32_t taskEvent_ = 0;
    std::uint32_t redrawEvent_ = 0;
    std::atomic<SDL_Window*> window_{nullptr};
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::int64_t textureWidth_ = 0;
    std::int64_t textureHeight_ = 0;
    SDL_Cursor* cursors_[7] = {};
    HostEvents* events_ = nullptr;
    std::atomic<bool> quit_{false};
    std::atomic<bool> redrawPending_{false};
    std::atomic<bool> fullScreen_{false};
    bool minimised_ = false;
    bool textSuppressed_ = false;
    std::uint8_t modifiers_[6] = {};
    std::int64_t minWidth_ = -1;
    std::int64_t minHeight_ = -1;
};

/// The host's key code for an SDL key (by the keyboard layout's letter).
int hostKeyFromSdl(int sdlKey);

} // namespace platform
