#pragma once
// The window system as the interface's window sees it: one native window
// showing a pixel buffer, its geometry and presentation, the pointer and
// cursor, the clipboard, and the main thread's event loop and task queue.
//
// The window host calls its window back through HostEvents on the main
// thread; the window calls the host from any thread, and the host carries
// out every operation that touches the native window on the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

/// A rectangle or a point and size in window-system pixels.
struct HostRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

/// What the host reports to its window; every call arrives on the main thread.
class HostEvents {
public:
    virtual ~HostEvents() = default;
    /// The pointer moved to (x, y) in content pixels from the top left.
    virtual void hostPointerMoved(std::int64_t x, std::int64_t y) = 0;
    /// Button 0 (left) or 1 (right) went down or up.
    virtual void hostButton(int button, bool down) = 0;
    virtual void hostWheel(float x, float y, bool inverted) = 0;
    /// A key (the codes of HostKey); true: handled, its text is not typed.
    virtual bool hostKeyDown(int keyCode) = 0;
    /// A typed character (a code point up to 0xFF).
    virtual void hostCharacter(std::uint32_t codePoint) = 0;
    /// Left Alt, right Alt, left Shift, right Shift, left Ctrl, right Ctrl.
    virtual void hostModifiers(const std::uint8_t bytes[6]) = 0;
    /// The pointer entered or left the window.
    virtual void hostPointerCrossed(bool entered) = 0;
    /// After every pointer, wheel and key event.
    virtual void hostAfterInput() = 0;
    virtual void hostMoved() = 0;
    /// The native frame size after a resize.
    virtual void hostResized(std::int64_t frameWidth, std::int64_t frameHeight) = 0;
    virtual void hostMinimised() = 0;
    virtual void hostRestored() = 0;
    /// Full-screen transitions (FullScreenPhase).
    virtual void hostFullScreen(int phase) = 0;
    /// The close button.
    virtual void hostCloseRequested() = 0;
    /// Time to draw a frame (redraw requests coalesce into one).
    virtual void hostRedraw() = 0;
};

/// The phases of hostFullScreen.
namespace FullScreenPhase {
inline constexpr int WillEnter = 0;
inline constexpr int Entered = 1;
inline constexpr int WillExit = 2;
inline constexpr int Left = 3;
} // namespace FullScreenPhase

/// Key codes the host reports (a key that no row names gets Other).
namespace HostKey {
inline constexpr int A = 0, S = 1, D = 2, Z = 6, X = 7, C = 8, V = 9, P = 35;
inline constexpr int Equal = 24, Minus = 27, KeypadPlus = 69, KeypadMinus = 78;
inline constexpr int Return = 36, Backspace = 51, Delete = 117, Home = 115, End = 119;
inline constexpr int Left = 123, Right = 124, Down = 125, Up = 126;
inline constexpr int Escape = 53, F11 = 103;
inline constexpr int Other = 0xFFFF;
} // namespace HostKey

/// The native actions of applyNativeState.
namespace NativeAction {
inline constexpr int Hide = 0;
inline constexpr int Minimise = 1;
inline constexpr int RestoreIfMaximised = 2;
inline constexpr int None = 3;
inline constexpr int Maximise = 4;
} // namespace NativeAction

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // --- Main thread and queue ------------------------------------------------
    /// Runs the event loop on the main thread until terminateEventLoop.
    virtual void runEventLoop() = 0;
    /// Ends the event loop (any thread).
    virtual void terminateEventLoop() = 0;
    /// Runs `task` on the main thread later (at once when already there
    /// and the host runs tasks synchronously).
    virtual void post(std::function<void()> task) = 0;
    /// Runs `task` on the main thread and waits for it (at once on the main
    /// thread). False when it did not run within `timeoutMs`: it is then
    /// cancelled and never runs.
    virtual bool postAndWait(std::function<void()> task, int timeoutMs) = 0;

    // --- The native window ----------------------------------------------------
    /// Creates the hidden native window (waits for the main thread).
    virtual bool createWindow(HostEvents* events) = 0;
    /// Destroys it (waits for the main thread).
    virtual void destroyWindow() = 0;
    virtual bool hasWindow() const = 0;
    /// The native window handle, null without a window.
    virtual void* nativeHandle() const = 0;
    virtual void setTitle(const std::string& utf8) = 0;
    /// Frame origin and size (the content plus the borders).
    virtual HostRect frame() = 0;
    /// The content size (in the origin fields: 0).
    virtual HostRect content() = 0;
    /// The output pixels per window pixel, integer part (1 or 2).
    virtual int backingScale() = 0;
    /// The usable bounds of the first display from (0, 0); empty when the
    /// query did not complete within one second.
    virtual HostRect screen() = 0;
    virtual void setFrame(const HostRect& frame, bool focus) = 0;
    virtual void setContentMinSize(std::int64_t width, std::int64_t height) = 0;
    virtual void applyNativeState(int action) = 0;
    virtual void enterFullScreen() = 0;
    virtual void leaveFullScreen() = 0;
    virtual bool isMinimised() = 0;
    virtual bool isMaximised() = 0;
    /// Asks for a redraw; requests coalesce into one frame.
    virtual void requestRedraw() = 0;
    /// Shows `width` x `height` pixels of 0xAARRGGBB, scaled to the output.
    /// Main thread, inside hostRedraw.
    virtual void present(const std::uint32_t* pixels, std::int64_t width, std::int64_t height) = 0;
    /// Writes what the window shows to a BMP file (main thread).
    virtual bool saveScreenshot(const std::string& path) = 0;

    // --- Pointer, cursor and clipboard ----------------------------------------
    /// Cursor kinds 0 arrow, 1 crosshair, 2 hand, 3 text beam, 4 not
    /// allowed, 5 resize up/down, 6 resize left/right; others the arrow.
    virtual void setCursorKind(int kind) = 0;
    virtual void setCursorHidden(bool hidden) = 0;
    /// Moves the system pointer to (x, y) in content pixels.
    virtual void warpPointer(std::int64_t x, std::int64_t y) = 0;
    virtual void setClipboardText(const std::string& utf8) = 0;
    /// The clipboard's text; none when it holds none.
    virtual std::optional<std::string> clipboardText() = 0;
};

} // namespace platform
