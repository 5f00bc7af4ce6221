/*
 * Turns a native window's notifications into widget events for one root box, and the root's
 * drawing into presented frames. Pointer moves are only recorded when they arrive; buttons, keys,
 * characters and the wheel are dispatched at once, after moves still waiting have been delivered
 * where the handler flushes them. frameTick then applies model changes, settles the size, lays
 * out, paints into the draw buffer and presents it if something is dirty. A small state record
 * (state, otherState, stateBeforeHide) is kept in step with the native window in both directions,
 * with bordersChanging and open_ telling which native resizes may change it. A timer thread shares
 * only atomics with the rest and posts its event through the host. The host may be null, so calls
 * on it are guarded.
 */
#include "gui/QK_Window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "gui/Box.h"
#include "gui/InterfaceRoot.h"
#include "gui/InterfaceServices.h"
#include "gui/Palette.h"
#include "gui/RenderSupport.h"
#include "gui/controls/ActiveTextBox.h"
#include "platform/LastActivity.h"
#include "platform/Utf8.h"

namespace gui {

namespace {

// Nanoseconds of the monotonic clock, so differences between frames do not jump when the wall
// clock is set.
std::int64_t hostTicks() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Loc unsetLoc() { return Loc(kNoValue, kNoValue); }

// One known coordinate is enough: only a location with both coordinates at kNoValue counts as
// unset.
bool isSet(const Loc& l) { return l.x() != kNoValue || l.y() != kNoValue; }

/// The window that hides and shows the native cursor for the widgets.
QK_Window*& cursorWindow() {
    // One slot for the whole program. Each open() with a host takes it over, and the destructor
    // empties it only while it still names that window.
    static QK_Window* w = nullptr;
    return w;
}

// Modifier key codes in key events and the byte each sets.
struct ModifierKey {
    int code;
    std::uint8_t InputState::*byte;
};
// A key found here only sets its byte to 1. dispatchModifiers overwrites all six bytes and is what
// clears them again.
constexpr ModifierKey kModifierKeys[] = {
    {56, &InputState::leftShift}, {58, &InputState::leftAlt},  {59, &InputState::leftCtrl},
    {60, &InputState::rightShift}, {61, &InputState::rightAlt}, {62, &InputState::rightCtrl},
};

/// The kind of an editing or navigation key without modifiers, -1 for none.
int plainKind(int code) {
    using namespace platform;
    // Escape and F11 are missing because dispatchKeyDown handles them before it asks here. A
    // result of -1 makes it report the key as not handled.
    switch (code) {
    case HostKey::Return: return EventKind::Return;
    case HostKey::Backspace: return EventKind::Backspace;
    case HostKey::Delete: return EventKind::Delete;
    case HostKey::Home: return EventKind::Home;
    case HostKey::End: return EventKind::End;
    case HostKey::Left: return EventKind::Left;
    case HostKey::Right: return EventKind::Right;
    case HostKey::Down: return EventKind::Down;
    case HostKey::Up: return EventKind::Up;
    default: return -1;
    }
}

/// The kind a key sends with Ctrl held (Alt tells apart), -1 for none.
int ctrlKind(int code, bool alt, bool shift) {
    using namespace platform;
    // Tested first so that Ctrl+Alt never reaches the plain Ctrl shortcuts: Ctrl+Alt+C gives -1,
    // not Copy. The caller still counts such a key as handled.
    if (alt) {
        if (code == HostKey::P)
            return 28;
        if (code == HostKey::S)
            return 29;
        return -1;
    }
    switch (code) {
    case HostKey::A: return EventKind::SelectAll;
    case HostKey::C: return EventKind::Copy;
    case HostKey::X: return EventKind::Cut;
    case HostKey::V: return EventKind::PasteRequest;
    case HostKey::Z: return EventKind::Undo;
    case HostKey::D: return 51;
    case HostKey::Equal:
    // Needs Shift as well: Ctrl+Plus alone gives -1, Ctrl+Shift+Plus gives 50.
    case HostKey::KeypadPlus: return shift ? 50 : -1;
    case HostKey::Minus:
    case HostKey::KeypadMinus: return shift ? 49 : -1;
    // Must be caught before the default, where plainKind would turn Ctrl+Return into an ordinary
    // Return.
    case HostKey::Return: return -1;
    // Text editing takes Ctrl with the others (word steps and deletes).
    default: return plainKind(code);
    }
}

} // namespace

// Creates nothing native; open() does that. With `carries` set, applyInitialState takes the start
// state from the presentation settings, otherwise from `states` as it stands.
QK_Window::QK_Window(Model* model_, platform::WindowHost* host_, bool carries)
    : model(model_), host(host_), carriesModelParams(carries) {}

// The normal path is destroy() before this runs; the first block only makes up for its absence.
// The timer thread's function captures this window, so it has to be joined before the members go.
// A second stopTimedEvents does nothing once timerRunning is false.
QK_Window::~QK_Window() {
    if (hasNativeWindow()) {
        std::fputs("Window destroy/cleanup should have happened earlier\n", stderr);
        stopTimedEvents();
        close();
        destroyNativeWindow();
        open_.store(false);
    }
    root.reset();
    stopTimedEvents();
    // Another window opened later may own the slot and the hook; then both are left alone.
    if (cursorWindow() == this) {
        cursorWindow() = nullptr;
        cursorVisibilityHook() = nullptr;
    }
}

void QK_Window::setRoot(std::unique_ptr<InterfaceRoot> r) {
    root = std::move(r);
    if (!root)
        return;
    // A root with its own colours keeps them, otherwise it gets the window's palette. Both the dpi
    // object and the palette are passed by address, and they live as long as this window.
    root->initRoot(&dpi, root->colours() != nullptr ? root->colours() : &palette,
                   root->rootObject());
    root->setWindow(this);
    layoutPending = true;
}

// The root is withdrawn from the event window while it still exists; after the reset its address
// would be dangling.
void QK_Window::deleteRoot() {
    if (root)
        EventWindow::withdraw(root.get());
    root.reset();
}

// Only stores the text. The next frameTick that finds a native window hands it to the host, so
// repeated changes between frames cost one native call.
void QK_Window::setTitle(const std::string& utf8) {
    title = utf8;
    titleChanged = true;
}

// ------------------------------------------------------------------ open

void* QK_Window::open() {
    // Without a host there is no draw buffer, native window or timer, yet the steps further down
    // still run and the window counts as open.
    if (host != nullptr) {
        drawBuffer = std::make_unique<DrawBuffer>();
        drawBuffer->adoptRenderSupport(makeRenderSupport());
        setTitle("Loading Korvan Lumivox");
        if (!host->createWindow(this))
            std::fprintf(stderr, "The window could not be opened: the program runs without it\n");
        // Widgets hide and show the native cursor through this window.
        cursorWindow() = this;
        // The hook captures nothing and looks the window up on each call, so it follows the slot
        // to a newer window and does nothing while the slot is empty.
        cursorVisibilityHook() = [](bool hidden) {
            if (QK_Window* w = cursorWindow(); w != nullptr && w->host != nullptr)
                w->host->setCursorHidden(hidden);
        };
    }
    if (hasNativeWindow()) {
        // 96 dots per inch for each step of the backing scale; a scale below 1 is taken as 1.
        const std::int32_t d = 96 * std::max(host->backingScale(), 1);
        if (d != dpi.dotsPerInch()) {
            dpi.setDpi(d);
            // The kept geometry was measured at geometryDpi (96 if not positive) and is converted.
            // With geometryDpi 96 and a backing scale of 2, d is 192 and f is 2, so position (100,
            // 50) becomes (200, 100). Unset values stay unset.
            const double f = static_cast<double>(d) / (geometryDpi > 0 ? geometryDpi : 96);
            auto scale = [f](std::int64_t v) {
                return v == kNoValue ? v : static_cast<std::int64_t>(std::llround(v * f));
            };
            position = Loc(scale(position.x()), scale(position.y()));
            frameSize = Dim(scale(frameSize.x()), scale(frameSize.y()));
            geometryDpi = d;
            onDpiChanged();
        }
    }
    // Comes after the dpi change and before the layout below, which measures with the new metrics.
    if (root)
        root->applyMetrics();
    if (hasNativeWindow() && root) {
        const platform::HostRect screen = host->screen();
        const platform::HostRect frame = host->frame();
        const platform::HostRect content = host->content();
        const Dim laid = root->layout(Dim(content.width, content.height));
        const Dim min = root->getMinSize();
        // Without a kept size the frame is the laid-out size plus the native borders: frame 820,
        // content 800 and a layout of 1000 give 1020.
        std::int64_t w = frameSize.x() != kNoValue ? frameSize.x()
                                                   : frame.width - content.width + laid.x();
        std::int64_t h = frameSize.y() != kNoValue ? frameSize.y()
                                                   : frame.height - content.height + laid.y();
        // The minimum wins over the screen: with a screen 1280 wide and a minimum of 1400 the
        // width is 1400.
        w = std::max(std::min(w, std::max(screen.width, min.x())), min.x());
        h = std::max(std::min(h, std::max(screen.height, min.y())), min.y());
        std::int64_t x = position.x() != kNoValue ? position.x() : frame.x;
        std::int64_t y = position.y() != kNoValue ? position.y() : frame.y;
        // Pulls the window back onto the screen. On a screen from 0 to 1920 a window 1000 wide at
        // x 1500 moves to 920. If it is wider than the screen, the outer max keeps its left edge
        // visible.
        x = std::max(std::min(x, screen.x + screen.width - w), screen.x);
        y = std::max(std::min(y, screen.y + screen.height - h), screen.y);
        position = Loc(x, y);
        frameSize = Dim(w, h);
        layoutPending = true;
    }
    startTimedEvents();
    applyInitialState();
    // Set after the initial state has been applied: until then onNativeResize takes over sizes but
    // draws no conclusions about the state from the native changes made on the way.
    open_.store(true);
    // The first presentation ran before the window counted as open, so its
    // shown mark is made here.
    if (states.state >= WindowState::Normal)
        markShown(true);
    if (host != nullptr) {
        if (root)
            host->setContentMinSize(root->getMinSize().x(), root->getMinSize().y());
        host->requestRedraw();
    }
    return nativeWindowHandle();
}

void QK_Window::setFrameAndFocus(const Loc& p, const Dim& s, bool focus) {
    // An unset position or a size that is not positive leaves the native frame as it is. Callers
    // rely on this and pass geometry that may never have been set.
    if (host == nullptr || p.x() == kNoValue || p.y() == kNoValue || s.x() <= 0 || s.y() <= 0)
        return;
    host->setFrame(platform::HostRect{p.x(), p.y(), s.x(), s.y()}, focus);
}

// --------------------------------------------------- start and shut-down

void QK_Window::destroy() {
    // The timer thread posts to the host, so it is joined before the native window is torn down.
    stopTimedEvents();
    if (hasNativeWindow())
        close();
    destroyNativeWindow();
    // Blocks the caller, checking every 10 ms, until the host reports the native window gone.
    while (hasNativeWindow())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void QK_Window::destroyNativeWindow() {
    if (host != nullptr)
        host->destroyWindow();
    // With the buffer gone frameTick neither paints nor presents, and with open_ false timerTick
    // asks for no more redraws.
    drawBuffer.reset();
    open_.store(false);
}

void QK_Window::startTimedEvents() {
    if (timerRunning || host == nullptr)
        return;
    // Both values are reset before the thread starts, or it could act on a countdown or a stop
    // request left from an earlier run. -1 means that nothing is being timed.
    countdown.store(-1);
    timerStop.store(false);
    timerRunning = timerThread.start("TimedEvents Callback", [this] { timedEventsLoop(); }, 0, 1);
}

void QK_Window::stopTimedEvents() {
    if (!timerRunning)
        return;
    // The loop looks at the flag after each 100 ms sleep, so the join can take about that long.
    // The loop lowers the flag itself as it leaves.
    timerStop.store(true);
    timerThread.join();
    timerRunning = false;
}

void QK_Window::timedEventsLoop() {
    // Times a long press. A left press stores 1000 and each pass takes off 100, so ten passes
    // reach 0 and the next one swaps 0 for -1 and posts the event. flushPointerMove stores -1 when
    // the pointer has moved, which cancels it.
    try {
        for (;;) {
            std::int32_t c = countdown.load();
            if (c > 0) {
                // A press that re-arms meanwhile wins over this step.
                countdown.compare_exchange_strong(c, std::max(c - 100, 0));
            } else if (c == 0 && !timerStop.load()) {
                // The exchange claims the expiry: it posts once, and not at all if a new press or
                // a move has changed the countdown since it was read. The event goes through the
                // host instead of being dispatched from this thread.
                if (countdown.compare_exchange_strong(c, -1))
                    host->post([this] { onTimedEvent(0); });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (timerStop.load()) {
                timerStop.store(false);
                return;
            }
        }
    } catch (...) {
        recordFailure("TimedEvents Callback");
    }
}

// ------------------------------------------------------------------ frame

bool QK_Window::setClientSize(const Dim& size) {
    // Raises the size to the root's minimum and tells whether the client size changed. With a
    // minimum of 800x600, a request for 700x900 becomes 800x900.
    const Dim min = root ? root->getMinSize() : Dim(0, 0);
    const Dim r(std::max(size.x(), min.x()), std::max(size.y(), min.y()));
    if (r == clientSize)
        return false;
    // Stored before the native frame is touched: if the host reports the new frame back with this
    // size, the comparison above ends the round trip.
    clientSize = r;
    onClientSizeChanged();
    if (host == nullptr || !host->hasWindow()) {
        layoutPending = true;
        return true;
    }
    const platform::HostRect content = host->content();
    if (content.width == clientSize.x() && content.height == clientSize.y()) {
        layoutPending = true;
        return true;
    }
    // The host sets outer frames, so the present border widths are added to the wanted client
    // size.
    const platform::HostRect frame = host->frame();
    setFrameAndFocus(Loc(frame.x, frame.y),
                     Dim(frame.width - content.width + clientSize.x(),
                         frame.height - content.height + clientSize.y()),
                     false);
    layoutPending = true;
    return true;
}

void QK_Window::timerTick() {
    if (open_.load() && host != nullptr)
        host->requestRedraw();
}

void QK_Window::invalidateRect(const Rect& r) {
    // markDirty runs even inside a frame, so the area is recorded; only the redraw request is left
    // out then, because the running frameTick presents what is dirty at its end.
    if (drawBuffer && drawBuffer->markDirty(r) && host != nullptr && !inFrame)
        host->requestRedraw();
}

void QK_Window::countFrame() {
    // Read once, at the first frame; later changes of the variable have no effect. An empty value
    // counts as off.
    static const bool traced = [] {
        const char* debug = std::getenv("LUMIVOX_DEBUG_FRAMES");
        return debug != nullptr && *debug != '\0';
    }();
    ++frames_;
    const auto now = std::chrono::steady_clock::now();
    // The first call only sets the starting point, as there is no interval to measure yet.
    if (countStart_ == std::chrono::steady_clock::time_point{}) {
        countStart_ = now;
        countedFrames_ = frames_;
        countedPresented_ = presentedFrames_;
        return;
    }
    const double seconds = std::chrono::duration<double>(now - countStart_).count();
    if (seconds < 1.0)
        return;
    // An average over at least one second: 90 frames in 1.5 seconds give 60. frames_ counts every
    // tick, presentedFrames_ only those that reached the screen.
    framesPerSecond_ = static_cast<float>(static_cast<double>(frames_ - countedFrames_) / seconds);
    if (traced) {
        std::printf("Window frames: %.1f per second, %.1f presented\n", static_cast<double>(framesPerSecond_),
                    static_cast<double>(presentedFrames_ - countedPresented_) / seconds);
        std::fflush(stdout);
    }
    countStart_ = now;
    countedFrames_ = frames_;
    countedPresented_ = presentedFrames_;
}

bool QK_Window::frameTick() {
    // Holds back redraw requests from invalidateRect until the frame ends, so both exits have to
    // lower it. The stages below have their own handlers, so a failure in one is recorded and the
    // later ones still run.
    inFrame = true;
    countFrame();
    if (hasNativeWindow() && titleChanged) {
        host->setTitle(title);
        titleChanged = false;
    }
    std::int64_t t = hostTicks();
    timing_.frameStart = t;
    timing_.idle = static_cast<float>(t - timing_.frameEnd);

    if (open_.load() && host != nullptr && root)
        host->setContentMinSize(root->getMinSize().x(), root->getMinSize().y());
    try {
        processModelChanges();
    } catch (...) {
        recordFailure("Processing parameter changes");
    }

    bool resized = false;
    if (clientSize.x() != kNoValue && clientSize.y() != kNoValue) {
        // Passing the present size again is not idle: the minimum may have grown since. A client
        // 800 wide with a minimum now at 900 becomes 900, and the result is true.
        resized = setClientSize(clientSize);
    } else if (hasNativeWindow()) {
        // No resize notification has told the size yet: take the native one.
        const platform::HostRect content = host->content();
        if (content.width > 0 && content.height > 0)
            setClientSize(Dim(content.width, content.height));
    }

    try {
        // The layout asks the parameters whether their widgets show.
        const auto hold = holdParameters();
        // Moves gathered since the last frame go out as one event, before a pending layout shifts
        // the widgets the pointer was over.
        flushPointerMove();
        if (root && layoutPending && clientSize.x() != kNoValue) {
            // Lowered before the layout runs, so a request raised during it is kept for the next
            // frame.
            layoutPending = false;
            const Dim allocated = root->layout(clientSize);
            // The buffer is replaced only when the allocated size differs, and then the whole root
            // is marked for drawing because the new buffer has none of the old picture.
            if (drawBuffer && (drawBuffer->bufferWidth() != allocated.x() ||
                               drawBuffer->bufferHeight() != allocated.y())) {
                drawBuffer->allocate(allocated);
                root->invalidateRect(Rect(0, allocated.x(), 0, allocated.y()), 3);
            }
            // Widgets may have moved beneath a resting pointer, so the hover is checked again
            // below. The last press position belongs to the old layout and is forgotten;
            // leftDragOrigin stays, so a drag goes on.
            root->requestPointerRecheck();
            inputState().leftPressPos = unsetLoc();
        }
        if (root) {
            root->layout(root->getAllocatedSize());
            // takePointerRecheck comes first in the condition, so the request is used up even when
            // no box is hovered or captured and no event is sent.
            if (root->takePointerRecheck() && (hoverBox() != nullptr || captureBox() != nullptr))
                dispatchPointerEvent(EventKind::PointerMove);
        }
    } catch (...) {
        recordFailure("Updating widget dimensions");
    }

    // Keeps the last 256 frame and idle times in a ring: after index 255 the next entry goes to 0.
    // It runs before the presentation, so the time spent presenting counts as idle time of the
    // following frame. Negative times are not stored.
    auto recordTime = [this] {
        const std::int64_t end = hostTicks();
        timing_.frameEnd = end;
        const std::int64_t d = end - timing_.frameStart;
        if (d >= 0 && timing_.idle >= 0.0f) {
            timing_.frameTimes[timing_.writeIndex] = static_cast<float>(d);
            timing_.idleTimes[timing_.writeIndex] = timing_.idle;
            timing_.writeIndex = (timing_.writeIndex + 1) % 256;
        }
    };
    // The layout at the new size is done, but painting waits for the next frame; true tells the
    // caller so.
    if (resized) {
        recordTime();
        inFrame = false;
        return true;
    }
    try {
        if (root && drawBuffer) {
            // The rectangles the root has queued become dirty marks in the buffer, which decide
            // below whether this frame is presented.
            root->queueScreenRects([this](const Rect& r) { invalidateRect(r); });
            root->paint(*drawBuffer);
        }
    } catch (...) {
        recordFailure("Drawing widgets to buffer");
    }
    recordTime();
    try {
        // A frame in which nothing was drawn leaves the screen as it is.
        if (drawBuffer && hasNativeWindow() && drawBuffer->dirtyBegin() < drawBuffer->dirtyEnd()) {
            host->present(drawBuffer->pixelData(), drawBuffer->bufferWidth(),
                          drawBuffer->bufferHeight());
            // Comes after the presentation: if that throws, the marks remain and the next frame
            // tries again.
            drawBuffer->clearDirty();
            ++presentedFrames_;
        }
    } catch (...) {
        recordFailure("Drawing buffer to screen");
    }
    inFrame = false;
    return false;
}

// ----------------------------------------------------------- presentation

void QK_Window::applyInitialState() {
    if (carriesModelParams) {
        const PresentationSettings s = presentationSettings();
        states = WindowStateMachine{};
        if (s.startMinimised)
            states.initialState = WindowState::Minimised;
        // When starting minimised, the other settings describe the state to come back to. With
        // startMinimised and fullScreen, initialState is Minimised and state is FullScreen; hide()
        // then saves FullScreen in stateBeforeHide, and restoreState returns to it.
        std::int32_t& target = s.startMinimised ? states.state : states.initialState;
        if (s.fullScreen)
            target = WindowState::FullScreen;
        else if (s.fullHeight)
            target = WindowState::FullHeight;
        if (s.maximised) {
            if (target <= WindowState::Maximised)
                target = WindowState::Maximised;
            else
                states.otherState = WindowState::Maximised;
        }
    }
    // The windowed frame is given first, so that maximising or full screen starts from it.
    setFrameAndFocus(position, frameSize, false);
    switch (states.initialState) {
    case WindowState::Hidden:
        hide(true, false);
        break;
    case WindowState::Minimised:
        hide(true, true);
        break;
    case WindowState::Normal:
        restoreState(true);
        break;
    case WindowState::Maximised:
        maximiseAtStart();
        break;
    default:
        enterFullScreenState(states.initialState);
        break;
    }
}

void QK_Window::maximiseAtStart() {
    if (host != nullptr && host->isMaximised())
        return;
    markShown(true);
    // The state left behind becomes the one restoreState swaps back to.
    states.otherState = states.state;
    states.state = WindowState::Maximised;
    if (host != nullptr)
        host->applyNativeState(platform::NativeAction::Maximise);
    dropHoverBox();
    releaseCaptureIfAllowed();
    onMaximizedChanged();
}

void QK_Window::enterFullScreenState(std::int32_t code) {
    states.otherState = states.state;
    states.state = code;
    // Raised around the native call so that resizes reported meanwhile are not read by
    // onNativeResize as the user changing the state.
    bordersChanging = true;
    windowed = false;
    if (host != nullptr)
        host->enterFullScreen();
    bordersChanging = false;
}

void QK_Window::restoreState(bool apply) {
    // Leaves a hidden state for the one saved before it, otherwise swaps state and otherState.
    // With `apply` false the native window has already changed and mostly the record follows; with
    // true the host is told to match.
    markShown(true);
    // Copied first, so Normal gets back the geometry known on entry, whatever the native
    // transitions below report.
    const Loc keptPosition = position;
    const Dim keptSize = frameSize;
    std::int32_t next;
    if (states.state == WindowState::Hidden || states.state == WindowState::Minimised) {
        next = states.stateBeforeHide;
        states.state = next;
    } else {
        next = states.otherState;
        states.otherState = states.state;
        states.state = next;
    }
    // Between Normal and Maximised each is the other's toggle target. Going from FullScreen to
    // Normal, the swap leaves FullScreen in otherState; this replaces it, so the next toggle
    // maximises.
    if (next == WindowState::Normal)
        states.otherState = WindowState::Maximised;
    else if (next == WindowState::Maximised)
        states.otherState = WindowState::Normal;
    // Still in native full screen although the new state is a windowed one: leave it before any
    // native action below.
    if (next <= WindowState::Maximised && !windowed) {
        bordersChanging = true;
        windowed = true;
        if (host != nullptr)
            host->leaveFullScreen();
        bordersChanging = false;
    }
    if (apply) {
        if (next == WindowState::Normal) {
            if (host != nullptr)
                host->applyNativeState(platform::NativeAction::RestoreIfMaximised);
            dropHoverBox();
            releaseCaptureIfAllowed();
            setFrameAndFocus(keptPosition, keptSize, true);
        } else if (next == WindowState::Maximised) {
            if (host != nullptr)
                host->applyNativeState(platform::NativeAction::Maximise);
            dropHoverBox();
            releaseCaptureIfAllowed();
        } else if (next == WindowState::FullHeight || next == WindowState::FullScreen) {
            bordersChanging = true;
            windowed = false;
            if (host != nullptr)
                host->enterFullScreen();
            bordersChanging = false;
        }
    }
    if (next >= WindowState::Normal)
        onMaximizedChanged();
    onStateRestored();
}

void QK_Window::hide(bool apply, bool minimised) {
    markShown(false);
    // A second hide must not save Hidden as the state to return to, or restoreState would have
    // nothing visible to go back to. `minimised` does not change the record; it is only passed on
    // to onHidden.
    if (states.state != WindowState::Hidden) {
        states.stateBeforeHide = states.state;
        states.state = WindowState::Hidden;
    }
    if (apply) {
        // A plain hide minimises too: the window stays reachable.
        if (host != nullptr)
            host->applyNativeState(platform::NativeAction::Minimise);
        dropHoverBox();
        releaseCaptureIfAllowed();
    }
    onHidden(minimised);
}

void QK_Window::close() {
    // Hidden and Minimised are below Normal and keep the stateBeforeHide they already have. Unlike
    // hide(), this takes the window off the screen instead of minimising it.
    if (states.state >= WindowState::Normal) {
        states.stateBeforeHide = states.state;
        states.state = WindowState::Hidden;
    }
    markShown(false);
    if (hasNativeWindow())
        host->applyNativeState(platform::NativeAction::Hide);
    dropHoverBox();
    releaseCaptureIfAllowed();
}

bool QK_Window::onNativeResize(const Dim& frame) {
    // Compares the recorded state with what the native window reports and follows it. Skipped
    // while the window is not open or a full-screen change is under way, when a difference does
    // not come from the user.
    if (open_.load() && !bordersChanging) {
        if (states.state < WindowState::Normal)
            return false;
        if (host != nullptr && host->isMinimised()) {
            markShown(false);
            if (states.state != WindowState::Hidden) {
                states.stateBeforeHide = states.state;
                states.state = WindowState::Hidden;
            }
            onHidden(false);
        }
        const bool zoomed = host != nullptr && host->isMaximised();
        // The native window is no longer zoomed though the record says Maximised: swap back
        // without any native action.
        if (states.state == WindowState::Maximised && !zoomed) {
            restoreState(false);
        } else if (states.state != WindowState::Maximised &&
                   states.state != WindowState::FullScreen && zoomed) {
            markShown(true);
            states.otherState = states.state;
            states.state = WindowState::Maximised;
            onMaximizedChanged();
        }
    }
    // A frame with neither side positive carries no size to take over.
    if (frame.x() <= 0 && frame.y() <= 0)
        return false;
    if (host != nullptr) {
        const platform::HostRect content = host->content();
        // Content larger than the reported frame cannot belong to it and is ignored: a frame of
        // 800x600 with content still at 1000x700 leaves the client size alone.
        if (content.width > 0 && content.height > 0 && content.width <= frame.x() &&
            content.height <= frame.y())
            setClientSize(Dim(content.width, content.height));
    }
    onResized();
    return true;
}

// ------------------------------------------------------- host notifications

void QK_Window::hostPointerMoved(std::int64_t x, std::int64_t y) {
    interruptScrolling(1);
    // Takes no parameters' lock because nothing is dispatched yet; flushPointerMove does that
    // later, in a frame or ahead of a press, key or wheel step.
    pointerMovedTo(x, y);
}

// The input handlers change parameters (a slider dragged, a switch
// clicked): each holds the parameters' lock while it runs.
void QK_Window::hostButton(int button, bool down) {
    const auto hold = holdParameters();
    interruptScrolling(0);
    // Buttons other than 0 and 1 only interrupt scrolling.
    if (button == 0)
        dispatchPointerEvent(down ? EventKind::LeftPress : EventKind::LeftRelease);
    else if (button == 1)
        dispatchPointerEvent(down ? EventKind::RightPress : EventKind::RightRelease);
}

void QK_Window::hostWheel(float x, float y, bool inverted) {
    const auto hold = holdParameters();
    dispatchScroll(x, y, inverted);
}

bool QK_Window::hostKeyDown(int keyCode) {
    const auto hold = holdParameters();
    return dispatchKeyDown(keyCode);
}

void QK_Window::hostCharacter(std::uint32_t codePoint) {
    const auto hold = holdParameters();
    dispatchCharacter(codePoint);
}

void QK_Window::hostModifiers(const std::uint8_t bytes[6]) {
    const auto hold = holdParameters();
    dispatchModifiers(bytes);
}

TextFloater* QK_Window::textFloater() const {
    // The root need not offer the interface services, and there may be no root; both give null,
    // which callers check.
    auto* services = dynamic_cast<InterfaceServices*>(root.get());
    return services != nullptr ? services->getTextFloater() : nullptr;
}

void QK_Window::hostPointerCrossed(bool entered) {
    interruptScrolling(0);
    if (TextFloater* tip = textFloater(); tip != nullptr && !entered)
        tip->followPointer(inputState().pointerPos, false);
    // Goes to the host directly so that the stored cursorKind() survives: leaving shows kind 0,
    // and coming back restores the widget's kind.
    if (host != nullptr)
        host->setCursorKind(entered ? cursorKind() : 0);
}

void QK_Window::hostAfterInput() {
    afterInputEvent();
    // What the input changed shows in the next frame, not at the next tick.
    if (open_.load() && host != nullptr)
        host->requestRedraw();
}

void QK_Window::hostMoved() {
    interruptScrolling(0);
    onMoved();
}

void QK_Window::hostResized(std::int64_t w, std::int64_t h) {
    interruptScrolling(0);
    onNativeResize(Dim(w, h));
}

void QK_Window::hostMinimised() {
    // The native window is already minimised, so this does the bookkeeping of hide() without a
    // native action.
    markShown(false);
    if (states.state != WindowState::Hidden) {
        states.stateBeforeHide = states.state;
        states.state = WindowState::Hidden;
    }
    onHidden(false);
}

void QK_Window::hostRestored() { restoreState(false); }

void QK_Window::hostFullScreen(int phase) {
    using namespace platform;
    switch (phase) {
    case FullScreenPhase::WillEnter:
    case FullScreenPhase::WillExit:
        // Stays raised over the whole native transition, until Entered or Left arrives.
        bordersChanging = true;
        break;
    case FullScreenPhase::Entered:
        windowed = false;
        // True when full screen was entered from outside. The state is put in the toggle slot and
        // restoreState(false) moves it into place. If enterFullScreenState began the change with
        // FullScreen, the record already agrees.
        if (states.state != WindowState::FullScreen &&
            states.toggleSlot() != WindowState::FullScreen) {
            states.toggleSlot() = WindowState::FullScreen;
            restoreState(false);
        }
        bordersChanging = false;
        break;
    case FullScreenPhase::Left:
        windowed = true;
        // The remembered states are made windowed before restoreState reads them, or it could lead
        // straight back to full screen. With state FullScreen and otherState FullHeight,
        // otherState becomes Normal and the window ends there.
        for (std::int32_t* s : {&states.otherState, &states.stateBeforeHide}) {
            if (*s == WindowState::FullScreen)
                *s = WindowState::Maximised;
            else if (*s == WindowState::FullHeight)
                *s = WindowState::Normal;
        }
        if (states.state == WindowState::FullHeight || states.state == WindowState::FullScreen)
            restoreState(false);
        bordersChanging = false;
        break;
    default:
        break;
    }
}

void QK_Window::hostCloseRequested() {
    // An accepted close has already set open_ to false. The native window is only hidden here;
    // destroy() takes it down.
    if (!shouldClose())
        return;
    if (host != nullptr)
        host->applyNativeState(platform::NativeAction::Hide);
    onCloseAccepted();
}

bool QK_Window::shouldClose() {
    open_.store(false);
    return true;
}

// --------------------------------------------------------------- input

void QK_Window::dropHoverBox() { setHoverBox(nullptr); }

void QK_Window::releaseCaptureIfAllowed() {
    // A capturing box can hold on to the capture, for instance across events, by answering false.
    if (captureBox() != nullptr && captureBox()->mayReleaseCapture())
        releaseCapture();
}

void QK_Window::clearPointerTarget() { setPointerTarget(nullptr); }

// Follows dispatched events so that no pointer target outlives the event it was set for.
void QK_Window::afterEventSteps() {
    releaseCaptureIfAllowed();
    clearPointerTarget();
    forgetInactiveTextBox();
}

void QK_Window::setCursorKind(std::int32_t kind) {
    // An unchanged kind costs no native call.
    if (kind == cursorKind())
        return;
    EventWindow::setCursorKind(kind);
    if (host != nullptr)
        host->setCursorKind(kind);
}

void QK_Window::checkPointer() {
    EventWindow::checkPointer();
    if (root)
        root->requestPointerRecheck();
}

bool QK_Window::dispatchIntoRoot(int kind) { return root && root->dispatch(kind, this); }

void QK_Window::pointerMovedTo(std::int64_t x, std::int64_t y) {
    InputState& in = inputState();
    const Loc next(x, y);
    if (next == in.pointerPos)
        return;
    // The first move with the cursor hidden notes where it was, the spot flushPointerMove puts the
    // pointer back to.
    if (in.cursorHidden && !isSet(in.hiddenCursorPos))
        in.hiddenCursorPos = in.pointerPos;
    in.pointerPos = next;
    pointerMoved = true;
}

void QK_Window::flushPointerMove() {
    if (!pointerMoved)
        return;
    // A pointer that has moved is no long press.
    countdown.store(-1);
    pointerMoved = false;
    InputState& in = inputState();
    // The move that warping the pointer back produced is no move.
    const bool warpedBack = isSet(in.hiddenCursorPos) && in.pointerPos == in.hiddenCursorPos;
    if (!warpedBack) {
        // A button is held as long as its drag origin is set. With several held, left goes before
        // right and right before middle.
        int drag = -1;
        if (isSet(in.leftDragOrigin))
            drag = EventKind::LeftDrag;
        else if (isSet(in.rightDragOrigin))
            drag = EventKind::RightDrag;
        else if (isSet(in.middleDragOrigin))
            drag = EventKind::MiddleDrag;
        bool consumed = false;
        if (drag >= 0) {
            consumed = dispatchIntoRoot(drag);
            afterEventSteps();
        }
        if (!consumed) {
            // The move sent next does the work of a waiting recheck, so the request is taken to
            // avoid a second one in this frame.
            if (root)
                root->takePointerRecheck();
            dispatchPointerEvent(EventKind::PointerMove);
        }
        if (TextFloater* tip = textFloater())
            tip->followPointer(in.pointerPos);
    }
    // Keeps a hidden cursor in place while drags still see movement. Hidden at (200, 100) and
    // moved to (205, 100), the drag is sent with 205 and the pointer is warped back; the move to
    // (200, 100) this causes is not dispatched. Once the cursor shows again the spot is forgotten.
    if (isSet(in.hiddenCursorPos)) {
        if (in.cursorHidden) {
            if (host != nullptr)
                host->warpPointer(in.hiddenCursorPos.x(), in.hiddenCursorPos.y());
        } else {
            in.hiddenCursorPos = unsetLoc();
        }
    }
}

bool QK_Window::dispatchPointerEvent(int kind) {
    InputState& in = inputState();
    switch (kind) {
    case EventKind::LeftPress:
        countdown.store(1000);
        if (isSet(in.leftDragOrigin))
            return false; // a second press without a release
        // Delivered before the origin is set, so movement from before the press arrives as a plain
        // move and not as a left drag.
        flushPointerMove();
        in.leftPressPos = in.leftDragOrigin = in.pointerPos;
        break;
    case EventKind::RightPress:
    case EventKind::MiddlePress: {
        Loc& origin = kind == EventKind::RightPress ? in.rightDragOrigin : in.middleDragOrigin;
        if (isSet(origin))
            return false;
        flushPointerMove();
        origin = in.pointerPos;
        break;
    }
    case EventKind::LeftRelease:
    case EventKind::RightRelease:
    case EventKind::MiddleRelease: {
        Loc& origin = kind == EventKind::LeftRelease    ? in.leftDragOrigin
                      : kind == EventKind::RightRelease ? in.rightDragOrigin
                                                        : in.middleDragOrigin;
        const bool wasSet = isSet(origin);
        origin = unsetLoc();
        // The cursor comes back only when the last held button is up. The extra move lets the
        // widgets see the pointer before the release itself is dispatched.
        if (!isSet(in.leftDragOrigin) && !isSet(in.rightDragOrigin) &&
            !isSet(in.middleDragOrigin) && in.cursorHidden) {
            setCursorHidden(false);
            dispatchPointerEvent(EventKind::PointerMove);
        }
        if (!wasSet)
            return false; // a release whose press was never seen
        break;
    }
    default:
        break;
    }
    const bool consumed = dispatchIntoRoot(kind);
    // Nobody took the move, so nothing is under the pointer and the old hover must go; an Escape
    // nobody took clears it too.
    if (!consumed && (kind == EventKind::PointerMove || kind == EventKind::Escape))
        dropHoverBox();
    afterEventSteps();
    return consumed;
}

void QK_Window::updateModifierStates() {
    InputState& in = inputState();
    in.altDown = in.leftAlt != 0 || in.rightAlt != 0;
    in.shiftDown = in.leftShift != 0 || in.rightShift != 0;
    in.ctrlDown = in.leftCtrl != 0 || in.rightCtrl != 0;
}

bool QK_Window::dispatchKeyDown(int code) {
    // Brings the hover up to date, so the key meets the widgets at the pointer's present place.
    flushPointerMove();
    InputState& in = inputState();
    // Taken before the byte changes, so only a real change is announced: with left Shift held,
    // pressing right Shift sets its byte but sends no second ShiftDown.
    const bool alt = in.altDown, shift = in.shiftDown, ctrl = in.ctrlDown;
    for (const ModifierKey& m : kModifierKeys) {
        if (m.code != code)
            continue;
        in.*m.byte = 1;
        updateModifierStates();
        const std::pair<bool, int> changes[] = {{!alt && in.altDown, EventKind::AltDown},
                                                {!shift && in.shiftDown, EventKind::ShiftDown},
                                                {!ctrl && in.ctrlDown, EventKind::CtrlDown}};
        for (const auto& [went, kind] : changes)
            if (went) {
                dispatchIntoRoot(kind);
                afterEventSteps();
            }
        return true;
    }
    // Alt alone has kinds for Left, Right and Return only. Other combinations send nothing but are
    // still reported as handled.
    if (ctrl || alt) {
        int kind = -1;
        if (ctrl)
            kind = ctrlKind(code, alt, shift);
        else if (code == platform::HostKey::Left)
            kind = 46;
        else if (code == platform::HostKey::Right)
            kind = 47;
        else if (code == platform::HostKey::Return)
            kind = 48;
        if (kind >= 0) {
            dispatchIntoRoot(kind);
            afterEventSteps();
        }
        return true; // never typed
    }
    if (code == platform::HostKey::Escape) {
        // Sent as a pointer event so that an Escape nobody takes also drops the hover.
        dispatchPointerEvent(EventKind::Escape);
        return true;
    }
    // Swallowed without sending any event.
    if (code == platform::HostKey::F11)
        return true;
    const int kind = plainKind(code);
    if (kind < 0)
        return false;
    dispatchIntoRoot(kind);
    afterEventSteps();
    return true;
}

void QK_Window::dispatchCharacter(std::uint32_t c) {
    InputState& in = inputState();
    // Control codes below 32 and characters typed with Alt or Ctrl are not text; the editing keys
    // come through dispatchKeyDown.
    if (c < 32 || in.altDown || in.ctrlDown)
        return;
    // The dispatch carries only the event kind, so the character has to be in the input state
    // before it.
    in.lastChar = c;
    dispatchIntoRoot(EventKind::Character);
    afterEventSteps();
}

void QK_Window::dispatchModifiers(const std::uint8_t bytes[6]) {
    InputState& in = inputState();
    const bool before[3] = {in.altDown, in.shiftDown, in.ctrlDown};
    // The bytes come in pairs of left and right for Alt, Shift and Ctrl, and give the complete
    // state, so releases show up as well.
    in.leftAlt = bytes[0];
    in.rightAlt = bytes[1];
    in.leftShift = bytes[2];
    in.rightShift = bytes[3];
    in.leftCtrl = bytes[4];
    in.rightCtrl = bytes[5];
    // All three states are settled before the first event goes out, so a widget handling one
    // change sees the others too. A key already noted by dispatchKeyDown makes no difference here
    // and is not announced twice.
    updateModifierStates();
    const bool after[3] = {in.altDown, in.shiftDown, in.ctrlDown};
    const int down[3] = {EventKind::AltDown, EventKind::ShiftDown, EventKind::CtrlDown};
    const int up[3] = {EventKind::AltUp, EventKind::ShiftUp, EventKind::CtrlUp};
    for (int i = 0; i < 3; ++i) {
        if (before[i] == after[i])
            continue;
        dispatchIntoRoot(after[i] ? down[i] : up[i]);
        afterEventSteps();
    }
}

void QK_Window::dispatchScroll(float x, float y, bool inverted) {
    flushPointerMove();
    if (root)
        root->dispatchWheel(this, x, y, inverted);
    // Like afterEventSteps but without forgetInactiveTextBox, so the wheel does not make the
    // window forget a text box.
    releaseCaptureIfAllowed();
    clearPointerTarget();
}

void QK_Window::onTimedEvent(int code) {
    if (code != 0)
        return;
    dispatchIntoRoot(EventKind::LongPress);
    afterEventSteps();
}

// ------------------------------------------------------------- clipboard

void QK_Window::requestPaste() {
    // Raised before the event goes out, so whoever handles Paste finds it set; pasteInto lowers
    // it, even when nothing gets inserted.
    pastePending = true;
    dispatchPointerEvent(EventKind::Paste);
}

int QK_Window::pasteInto(std::vector<std::uint32_t>& text, std::size_t capacity, int limit,
                         int position) {
    pastePending = false;
    // `limit` is exclusive: at or beyond it there is no room and the count is 0.
    if (host == nullptr || position < 0 || position >= limit)
        return 0;
    const std::optional<std::string> clip = host->clipboardText();
    if (!clip)
        return 0;
    auto insert = [&text, capacity](int at, std::uint32_t cp) {
        // A full text loses its last element to make room: at capacity 8, inserting at 3 shifts
        // the rest and the size stays 8. A capacity of 0 sets no bound.
        if (capacity > 0 && text.size() >= capacity)
            text.pop_back();
        const auto where = static_cast<std::size_t>(std::min<std::size_t>(at, text.size()));
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(where), cp);
    };
    int i = position;
    bool heldReturn = false;
    for (std::uint32_t cp : platform::decodeUtf8(*clip)) {
        if (i >= limit)
            break;
        // Held back until the next character is known: "a", 13, 10, "b" inserts a, 10 and b, three
        // in all, while "a", 13, "b" gives the same three.
        if (cp == 13) {
            heldReturn = true;
            continue;
        }
        // A zero ends the paste; what follows it is not inserted.
        if (cp == 0)
            break;
        if (cp > 0xFF)
            continue; // the interface's texts are 8-bit
        // A carriage return becomes a line feed unless one follows it.
        if (heldReturn && cp != 10)
            insert(i++, 10);
        heldReturn = false;
        insert(i++, cp);
    }
    // The number of characters inserted, which is how far the caret has to move on.
    return i - position;
}

void QK_Window::copyToClipboard(const std::vector<std::uint32_t>& text) {
    if (host != nullptr)
        host->setClipboardText(platform::encodeUtf8(text));
}

} // namespace gui
