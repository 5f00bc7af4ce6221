#pragma once
// The program's main window: the window object that keeps its geometry and
// presentation in the model's window settings (saved with the settings and
// restored at the next start), runs the model's frame work in every frame,
// asks with the close warning before it closes, and offers the settings
// file panels.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "app/FileDialogs.h"
#include "gui/QK_Window.h"

class Lumivox;
class Param;

namespace gui {

/// Takes a save path the panel returned: one over 255 bytes is refused
/// with a message (cut, it would name another file) and `path` stays.
bool acceptSavePath(const std::string& chosen, std::string& path);
/// The window's title once the interface is loaded: the program's name,
/// then the operator's extra information (ISO 8859-1) when it holds more
/// than spaces.
std::string loadedWindowTitle(const char* extraInfo);

class MainWindow : public QK_Window, public FileDialogs {
public:
    /// `app` may be null (tests); its quit flag ends the program when the
    /// window is closed without a close warning to ask.
    MainWindow(Model& model, Lumivox* app, platform::WindowHost* host);
    ~MainWindow() override;

    /// Takes the stored frame (96-dpi units) from the settings.
    void readStoredGeometry();
    /// A plain root interface when no layout builds a richer one: a panel
    /// (palette word 35) inset by the text margin on the background (word 34).
    void buildDefaultInterface();
    /// Builds the interface from "layout.json" (`path`), or from `builtIn`
    /// when that name does not exist; a layout that cannot be built is
    /// reported and the built-in one is used. Raises the stored frame to
    /// the interface's minimum and reopens the page of the previous run.
    /// False when not even the built-in layout builds.
    bool loadInterface(const std::string& builtIn, const std::string& path = "layout.json");

    /// Takes the zoom, compactness and skin settings, then opens.
    void* open() override;
    /// Brings the zoom, compactness, skin and brightness settings to the
    /// metrics and the palette, and the tree up to date with them when they
    /// changed. Main thread; every frame does it.
    void takeWindowSettings();

    void afterInputEvent() override;
    void onMoved() override;
    void onResized() override;
    void onMaximizedChanged() override;
    void onDpiChanged() override;
    bool toggleFullScreen() override;

    bool chooseSettingsSavePath(std::string& path) override;
    bool chooseSettingsOpenPath(std::string& path) override;

    /// Called about every 50 ms while a file panel is open.
    std::function<void()> whilePanelOpen;

protected:
    bool shouldClose() override;
    void onCloseAccepted() override;
    void onClientSizeChanged() override;
    PresentationSettings presentationSettings() override;
    void markShown(bool shown) override;
    void processModelChanges() override;
    std::unique_lock<std::recursive_mutex> holdParameters() override;

private:
    bool modelReady() const;
    Param* param(int id) const;
    /// The geometry in 96-dpi units.
    float toDesignUnits(std::int64_t v) const;
    bool flag(int id) const;
    void replaceFullScreenStates();

    Lumivox* app;
    /// Set by the model's About action (from whichever thread pressed it),
    /// taken by the next frame, which opens the about page.
    std::atomic<bool> aboutRequested{false};
    /// When the pages not built yet last looked at their parameters.
    std::chrono::steady_clock::time_point deferredPagesChecked{};
};

} // namespace gui
