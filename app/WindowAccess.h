#pragma once
// The main window and the native event loop as the application core drives them.
//
// The window host (a native window showing the interface drawn by the
// program) plugs in here. A headless run (--no-gui, no display, or a build
// without a window host) has no WindowAccess at all: no window, no refresh
// thread, no event loop.

#include <cstdint>

/// The main window seen from the application core.
class WindowAccess {
public:
    virtual ~WindowAccess() = default;

    /// Runs the native event loop on the main thread until terminateEventLoop().
    virtual void runEventLoop() = 0;
    /// Asks the event loop to end (any thread).
    virtual void terminateEventLoop() = 0;

    /// Loads the interface layout into the window. Application thread.
    virtual bool loadLayout() = 0;
    /// Opens the native window without a parent and starts its timed-events thread.
    virtual void open() = 0;
    /// Whether the window is open without a border, so that the client size
    /// settings apply (false for a window host that has no such mode).
    virtual bool borderless() const { return false; }
    /// The native window handle, null while the window has none.
    virtual void* nativeWindow() const = 0;
    /// Asks the main thread to repaint when the window is open. Refresh thread.
    virtual void timerTick() = 0;
    /// The zoom or compactness setting changed (any thread): the window
    /// takes the settings at its next frame.
    virtual void zoomChanged() {}

    // --- Shut-down ---------------------------------------------------------------
    virtual void setClosing(bool closing) = 0;
    /// Widgets still busy in a frame.
    virtual std::uint32_t busyCount() const = 0;
    virtual void stopTimedEvents() = 0;
    /// Clears the window-shown flags, lets the Model save, hides the window.
    virtual void close() = 0;
    /// Detaches and frees the native window on the main thread.
    virtual void destroyNativeWindow() = 0;
    /// Deletes the root interface.
    virtual void deleteRootInterface() = 0;
};
