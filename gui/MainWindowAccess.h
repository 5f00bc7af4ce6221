#pragma once
// The main window as the application core drives it: the window host (SDL
// over the display) and the main window object together, behind the core's
// WindowAccess. Operations the core calls from its own thread that touch
// the widget tree run on the main thread.

#include <atomic>
#include <functional>
#include <memory>

#include "app/WindowAccess.h"

class Lumivox;
class Model;

namespace platform {
class WindowHost;
}

namespace gui {

class MainWindow;

class MainWindowAccess : public WindowAccess {
public:
    /// Takes `host` (owned); the window is made on it.
    MainWindowAccess(Model& model, Lumivox* app, std::unique_ptr<platform::WindowHost> host);
    ~MainWindowAccess() override;

    void runEventLoop() override;
    void terminateEventLoop() override;
    bool loadLayout() override;
    void open() override;
    void* nativeWindow() const override;
    void timerTick() override;
    /// Asks for a frame, which takes the window settings.
    void zoomChanged() override { timerTick(); }
    void setClosing(bool closing) override { closing_.store(closing); }
    /// A frame in progress.
    std::uint32_t busyCount() const override;
    void stopTimedEvents() override;
    void close() override;
    void destroyNativeWindow() override;
    void deleteRootInterface() override;

    MainWindow& window() { return *window_; }
    platform::WindowHost& host() { return *host_; }

private:
    /// Runs `task` on the main thread (at once when the loop does not answer
    /// within `waitMs`).
    void onMain(const std::function<void()>& task, int waitMs);

    Model& model_;
    std::unique_ptr<platform::WindowHost> host_;
    std::unique_ptr<MainWindow> window_;
    std::atomic<bool> closing_{false};
};

/// The program's main window over SDL, or null with one line on standard
/// error when no display can be opened (the run then goes on headless).
/// Call on the main thread.
std::unique_ptr<WindowAccess> makeMainWindow(Model& model, Lumivox& app);

} // namespace gui
