#pragma once
// The interface's window: it owns the root of one widget tree, the pixel
// buffer the tree is painted into and the metrics, shows the buffer in a
// native window through its host, turns the host's raw input into the
// tree's events, runs the frame (parameter changes, layout, painting,
// presenting), and follows the hidden, minimised, normal, maximised, full
// height and full screen presentations.
//
// Threads: the application thread opens, closes and destroys the window;
// the refresh thread only calls timerTick; everything else, every host
// notification included, runs on the main thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/DPI.h"
#include "gui/DrawBuffer.h"
#include "gui/Events.h"
#include "gui/Geometry.h"
#include "gui/Palette.h"
#include "platform/Thread.h"
#include "platform/WindowHost.h"

class Model;

namespace gui {

class InterfaceRoot;
class TextFloater;

/// Presentation codes of the window.
namespace WindowState {
inline constexpr std::int32_t Hidden = 0;
inline constexpr std::int32_t Minimised = 1; ///< only as a requested start-up state
inline constexpr std::int32_t Normal = 2;
inline constexpr std::int32_t Maximised = 3;
inline constexpr std::int32_t FullHeight = 4;
inline constexpr std::int32_t FullScreen = 5;
} // namespace WindowState

/// The current presentation and the ones a toggle or an un-hide return to.
struct WindowStateMachine {
    std::int32_t initialState = WindowState::Normal;
    std::int32_t state = WindowState::Normal;
    std::int32_t otherState = WindowState::Normal;
    std::int32_t stateBeforeHide = WindowState::Normal;
    /// The slot a toggle writes to.
    std::int32_t& toggleSlot() { return state < 2 ? stateBeforeHide : otherState; }
};

/// Frame and idle times of the last 256 frames, in host clock ticks (ns).
struct FrameTiming {
    std::int64_t frameStart = 0;
    std::int64_t frameEnd = 0;
    float idle = 0.0f;
    float frameTimes[256] = {};
    float idleTimes[256] = {};
    std::int32_t writeIndex = 0;
};

/// The settings that choose the first presentation.
struct PresentationSettings {
    bool startMinimised = false;
    bool fullScreen = false;
    bool fullHeight = false;
    bool maximised = false;
};

class QK_Window : public EventWindow, public platform::HostEvents {
public:
    /// `host` is not owned and outlives the window; `model` may be null.
    QK_Window(Model* model, platform::WindowHost* host, bool carriesModelParams);
    ~QK_Window() override;

    // ---- Virtual operations, in their fixed order ----
    /// Creates the native window, sets the metrics and the geometry, starts
    /// the timed events and applies the first presentation. Returns the
    /// native handle (null without one).
    virtual void* open();
    /// After every pointer, wheel and key event.
    virtual void afterInputEvent() {}
    virtual void onMoved() {}
    virtual void onResized() {}
    virtual void onMaximizedChanged() {}
    virtual void onDpiChanged() {}
    virtual void setFrameAndFocus(const Loc& position, const Dim& size, bool focus);
    virtual void onHidden(bool) {}
    virtual void onStateRestored() {}

    // ---- Window ----
    /// Takes the root of the widget tree (the window owns it).
    void setRoot(std::unique_ptr<InterfaceRoot> root);
    InterfaceRoot* rootInterface() const { return root.get(); }
    void deleteRoot();
    /// Stops the timed events, closes and destroys the native window.
    void destroy();
    void destroyNativeWindow();
    /// Raises the size to the root's minimum; false when it equals the
    /// current client size.
    bool setClientSize(const Dim& size);
    /// Asks the main thread for a frame when the window is open (refresh thread).
    void timerTick();
    /// One frame; true when it resized the window instead of drawing.
    bool frameTick();
    /// A dirty rectangle of the tree, before it is painted.
    void invalidateRect(const Rect& r);
    void setTitle(const std::string& utf8);
    /// Stops the long-press timer thread (application thread, at shut-down).
    void stopTimedEventsNow() { stopTimedEvents(); }

    // ---- Presentation ----
    void close();
    void hide(bool apply, bool minimised);
    void restoreState(bool apply);
    bool onNativeResize(const Dim& frame);
    /// The full-screen command: flips the full-screen setting.
    virtual bool toggleFullScreen() { return false; }

    // ---- Input ----
    bool dispatchPointerEvent(int kind);
    void flushPointerMove();
    bool dispatchKeyDown(int keyCode);
    void dispatchCharacter(std::uint32_t c);
    void dispatchModifiers(const std::uint8_t bytes[6]);
    void dispatchScroll(float x, float y, bool inverted);
    void onTimedEvent(int code);
    /// A native pointer position in content pixels.
    void pointerMovedTo(std::int64_t x, std::int64_t y);
    void requestPaste();
    /// Inserts the clipboard's text into `text` from `position` while below
    /// `limit`; a text at `capacity` loses its last code point first.
    /// Returns how many code points went in.
    int pasteInto(std::vector<std::uint32_t>& text, std::size_t capacity, int limit, int position);
    void copyToClipboard(const std::vector<std::uint32_t>& text);

    void setCursorKind(std::int32_t kind) override;
    void checkPointer() override;

    // ---- Queries ----
    bool isOpen() const { return open_.load(); }
    bool hasNativeWindow() const { return host != nullptr && host->hasWindow(); }
    void* nativeWindowHandle() const { return host != nullptr ? host->nativeHandle() : nullptr; }
    DPI& metrics() { return dpi; }
    const Palette& colours() const { return palette; }
    DrawBuffer* pixelBuffer() const { return drawBuffer.get(); }
    const FrameTiming& timing() const { return timing_; }
    /// The title the window shows (or shows from its next frame on).
    const std::string& windowTitle() const { return title; }
    /// How many frames put pixels on the screen (a frame with nothing
    /// changed presents nothing).
    std::uint64_t presentedFrames() const { return presentedFrames_; }
    /// The frames run over the last whole second or more (0 until then).
    float framesPerSecond() const { return framesPerSecond_; }
    std::int32_t longPressCountdown() const { return countdown.load(); }
    bool isPastePending() const { return pastePending; }
    /// Whether a frame is running (any thread).
    bool frameRunning() const { return inFrame.load(); }

    WindowStateMachine states;
    /// False while the native window is in full screen.
    bool windowed = true;
    /// A full-screen transition is requested or under way.
    bool bordersChanging = false;
    Dim clientSize{kNoValue, kNoValue};
    Loc position{kNoValue, kNoValue};
    Dim frameSize{kNoValue, kNoValue};
    std::int32_t geometryDpi = 96;
    bool layoutPending = true;

protected:
    // ---- Host notifications ----
    void hostPointerMoved(std::int64_t x, std::int64_t y) override;
    void hostButton(int button, bool down) override;
    void hostWheel(float x, float y, bool inverted) override;
    bool hostKeyDown(int keyCode) override;
    void hostCharacter(std::uint32_t codePoint) override;
    void hostModifiers(const std::uint8_t bytes[6]) override;
    void hostPointerCrossed(bool entered) override;
    void hostAfterInput() override;
    void hostMoved() override;
    void hostResized(std::int64_t frameWidth, std::int64_t frameHeight) override;
    void hostMinimised() override;
    void hostRestored() override;
    void hostFullScreen(int phase) override;
    void hostCloseRequested() override;
    void hostRedraw() override { frameTick(); }

    /// The close button: the base closes the window (no warning to ask with).
    virtual bool shouldClose();
    /// After the close button closed the window.
    virtual void onCloseAccepted() {}
    /// After the client size changed (the main window shows it in its settings).
    virtual void onClientSizeChanged() {}
    /// The settings that choose the first presentation (the base: none set).
    virtual PresentationSettings presentationSettings() { return {}; }
    /// Marks the window shown or not shown in the model (with a save when
    /// not shown); the base has no model to tell.
    virtual void markShown(bool) {}
    /// The frame's parameter work (the model's changes and the client-size
    /// limits); the base has none.
    virtual void processModelChanges() {}
    /// The lock that guards the parameters the widgets show, held while the
    /// frame lays its boxes out (the base: none).
    virtual std::unique_lock<std::recursive_mutex> holdParameters() { return {}; }

    // The steps after an event.
    void dropHoverBox();
    void releaseCaptureIfAllowed();
    void clearPointerTarget();
    /// The steps after an event: the capture, the pointer target, and the
    /// text box that no longer has a caret.
    void afterEventSteps();
    bool dispatchIntoRoot(int kind);
    void updateModifierStates();
    void applyInitialState();
    void enterFullScreenState(std::int32_t code);
    /// The first presentation maximised (nothing when the host already is).
    void maximiseAtStart();
    void startTimedEvents();
    void stopTimedEvents();
    void timedEventsLoop();

    Model* model;
    platform::WindowHost* host;
    bool carriesModelParams;
    bool pastePending = false;
    std::string title = "Uninitialized window title";
    bool titleChanged = false;
    DPI dpi;
    /// The colours the tree draws with (the root and every node point here).
    Palette palette;
    std::unique_ptr<InterfaceRoot> root;
    std::atomic<bool> open_{false};
    std::unique_ptr<DrawBuffer> drawBuffer;
    bool pointerMoved = false;
    FrameTiming timing_;
    std::uint64_t presentedFrames_ = 0;
    /// The frame count: every frame run, and the counts at the start of the
    /// second being counted. With LUMIVOX_DEBUG_FRAMES set each second's
    /// rate is printed on standard output.
    void countFrame();
    std::uint64_t frames_ = 0, countedFrames_ = 0, countedPresented_ = 0;
    std::chrono::steady_clock::time_point countStart_{};
    float framesPerSecond_ = 0.0f;
    /// The interface's hover bubble (null without one).
    TextFloater* textFloater() const;
    /// The long-press countdown in ms (-1: disarmed), written by the main
    /// and the timer thread.
    std::atomic<std::int32_t> countdown{-1};
    std::atomic<bool> timerStop{false};
    platform::Thread timerThread;
    bool timerRunning = false;
    /// Set while a frame runs: its dirty rectangles are presented at its end.
    std::atomic<bool> inFrame{false};
};

} // namespace gui
