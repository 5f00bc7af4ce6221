#pragma once
// Event kinds, handlers, the window side of pointer dispatch, and the
// process-wide input and wheel state that every box reads.
//
// Everything here runs on the interface's main thread only; the process-wide
// states are unguarded for that reason.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/Geometry.h"

namespace gui {

class Box;
class EventWindow;

/// Event kinds: kind k is bit k of a 64-bit mask.
namespace EventKind {
inline constexpr int PointerMove = 0;
inline constexpr int Wheel = 1;
inline constexpr int LeftPress = 2;
inline constexpr int LeftRelease = 3;
inline constexpr int Activate = 4;
inline constexpr int LeftDrag = 5;
inline constexpr int LongPress = 6;
inline constexpr int RightPress = 7;
inline constexpr int RightRelease = 8;
inline constexpr int RightDrag = 10;
inline constexpr int MiddlePress = 11;
inline constexpr int MiddleRelease = 12;
inline constexpr int MiddleDrag = 14;
inline constexpr int PanStart = 15;
inline constexpr int PanEnd = 16;
inline constexpr int PanMove = 17;
inline constexpr int AltDown = 18;
inline constexpr int AltUp = 19;
inline constexpr int CtrlDown = 21;
inline constexpr int CtrlUp = 22;
inline constexpr int SelectAll = 23;
inline constexpr int Copy = 24;
inline constexpr int Cut = 25;
inline constexpr int PasteRequest = 26;
inline constexpr int Undo = 27;
inline constexpr int ShiftDown = 30;
inline constexpr int ShiftUp = 31;
inline constexpr int Escape = 32;
inline constexpr int Return = 34;
inline constexpr int Backspace = 35;
inline constexpr int Delete = 36;
inline constexpr int Home = 37;
inline constexpr int End = 38;
inline constexpr int Paste = 40;
inline constexpr int Character = 41;
inline constexpr int Left = 42;
inline constexpr int Right = 43;
inline constexpr int Down = 44;
inline constexpr int Up = 45;
inline constexpr int Count = 52;
} // namespace EventKind

/// The pointer kinds below 18 as a mask: only they set the pointer target.
inline constexpr std::uint64_t kPointerKindMask = 0x3BB9F;

constexpr bool isPointerKind(int kind) {
    return kind >= 0 && kind < 18 && ((kPointerKindMask >> kind) & 1u) != 0;
}
constexpr std::uint64_t kindBit(int kind) { return std::uint64_t{1} << kind; }

/// A handler: `call` says whether the event was consumed. Handler objects
/// belong to the widget that installs them.
class ControlFunctionBase {
public:
    virtual ~ControlFunctionBase() = default;
    virtual bool call(EventWindow* window) = 0;
};

/// Calls a member of W that takes the window.
template <typename W>
class ControlFunction : public ControlFunctionBase {
public:
    using Member = bool (W::*)(EventWindow*);
    ControlFunction(W* widget, Member member) : widget_(widget), member_(member) {}
    bool call(EventWindow* window) override { return (widget_->*member_)(window); }

private:
    W* widget_;
    Member member_;
};

/// Calls a member of W that takes nothing.
template <typename W>
class ControlFunctionW : public ControlFunctionBase {
public:
    using Member = bool (W::*)();
    ControlFunctionW(W* widget, Member member) : widget_(widget), member_(member) {}
    bool call(EventWindow*) override { return (widget_->*member_)(); }

private:
    W* widget_;
    Member member_;
};

/// Calls a plain function.
class ControlFunctionS : public ControlFunctionBase {
public:
    using Function = bool (*)(EventWindow*);
    explicit ControlFunctionS(Function function) : function_(function) {}
    bool call(EventWindow* window) override { return function_ != nullptr && function_(window); }

private:
    Function function_;
};

/// The process-wide pointer and keyboard state the window keeps up to date.
struct InputState {
    Loc pointerPos{kNoValue, kNoValue};
    /// Where the pointer is held while a widget has hidden the cursor.
    Loc hiddenCursorPos{kNoValue, kNoValue};
    /// Where the left button was last pressed (unset after every relayout).
    Loc leftPressPos{kNoValue, kNoValue};
    /// Where each button went down; unset while it is up.
    Loc leftDragOrigin{kNoValue, kNoValue};
    Loc rightDragOrigin{kNoValue, kNoValue};
    Loc middleDragOrigin{kNoValue, kNoValue};
    /// Either byte of a pair set means the key is held.
    std::uint8_t leftAlt = 0, rightAlt = 0, leftShift = 0, rightShift = 0, leftCtrl = 0,
                 rightCtrl = 0;
    /// The pairs combined (kept in step with the bytes by the window).
    bool shiftDown = false;
    bool ctrlDown = false;
    bool altDown = false;
    bool cursorHidden = false;
    /// The last typed character.
    std::uint32_t lastChar = 0;
    /// How many windows have a pointer target at the moment.
    std::int32_t pointerTargetCount = 0;
};
InputState& inputState();

/// Values of interruptScrolling.
enum class ScrollInterrupt : int { Reset = 0, PointerMoved = 1, NoEffect = 2 };

/// The state of the current scroll gesture, one per process.
struct WheelState {
    float amount[2] = {0.0f, 0.0f};
    bool flag[2] = {false, false};
    Loc scrollStart{kNoValue, kNoValue};
    std::chrono::steady_clock::time_point lastEvent[2];
    Box* gestureOwner[2] = {nullptr, nullptr};
};
WheelState& wheelState();

/// Ends the scroll gesture: 0 always, 1 once the pointer has left the circle
/// of 20 pixels around the gesture's start, 2 never; any other value prints
/// "Unknown ScrollInterrupt" on standard error.
void interruptScrolling(int interrupt);

/// Hides or shows the mouse cursor for a widget (a fine drag): stores the
/// state and, when it changed, tells the window's host through the hook.
void setCursorHidden(bool hidden);
/// The host's side of setCursorHidden (none without a window).
void (*&cursorVisibilityHook())(bool hidden);

/// The track box that arrow keys and the wheel act on (none by default).
Box*& armedSlider();

/// The window side of event dispatch: pointer target, hover box, capture
/// and cursor kind. The window object derives from it; tests use it as it is.
/// Every live window is registered process-wide, so that a box leaving the
/// tree or being destroyed can withdraw itself from all of them.
class EventWindow {
public:
    EventWindow();
    virtual ~EventWindow();
    EventWindow(const EventWindow&) = delete;
    EventWindow& operator=(const EventWindow&) = delete;

    Box* pointerTarget() const { return target_; }
    /// Changes the target and refreshes the hover style of the old and the new.
    void setPointerTarget(Box* box);
    Box* hoverBox() const { return hover_; }
    /// Changes the hover box and refreshes the hover style of the old and the new.
    void setHoverBox(Box* box);
    Box* captureBox() const { return capture_; }
    /// Grants the pointer capture to `box`; returns whether it holds it.
    virtual bool grantCapture(Box* box);
    void releaseCapture() { capture_ = nullptr; }
    std::int32_t cursorKind() const { return cursorKind_; }
    /// Stores the kind; a window shows it when it changed.
    virtual void setCursorKind(std::int32_t kind) { cursorKind_ = kind; }
    /// Asked by the root when the pointer must be tested again.
    virtual void checkPointer() { ++pointerChecks_; }
    int pointerChecks() const { return pointerChecks_; }

    /// Delivers one event at `root` the way the window does: dispatch, clear
    /// the pointer target, drop the hover box after an unconsumed pointer
    /// move or Escape, and drop the capture when its holder allows it.
    bool deliver(Box& root, int kind);
    /// A wheel event at `root` with its two amounts.
    bool deliverWheel(Box& root, float x, float y, bool flag);

    /// Drops `box` and every box below it from the target, hover and capture
    /// of every window, from the scroll gesture and from the armed slider.
    static void withdraw(const Box* box);

private:
    Box* target_ = nullptr;
    Box* hover_ = nullptr;
    Box* capture_ = nullptr;
    std::int32_t cursorKind_ = 0;
    int pointerChecks_ = 0;
};

/// The context menu of an interface, reached through this interface.
class ContextMenuAccess {
public:
    virtual ~ContextMenuAccess() = default;
    /// Registers `box` as offering entry `entry` (0 to 5).
    virtual void registerEntry(Box* box, int entry, int labelCapacity) = 0;
    /// Opens the menu for `box` at `position`.
    virtual void openFor(Box* box, const Loc& position) = 0;
    /// The box the menu is open for (none while it is closed).
    virtual Box* openBox() const { return nullptr; }
};

} // namespace gui
