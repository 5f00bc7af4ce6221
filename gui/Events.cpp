/*
 * Tracks which boxes each window's pointer is aimed at, hovering over or captured by, together
 * with input and scroll state shared by the process. deliver and deliverWheel send an event into
 * the box tree and then tidy up these pointers. They are raw and not owned, so a box must be
 * passed to withdraw before it goes away.
 */
#include "gui/Events.h"

#include <algorithm>
#include <cstdio>

#include "gui/Box.h"

namespace gui {

namespace {

// Built on first use, inside the first window's constructor, so it also outlives windows with
// static storage.
std::vector<EventWindow*>& liveWindows() {
    static std::vector<EventWindow*> windows;
    return windows;
}

void clearGesture(WheelState& ws) {
    ws.amount[0] = ws.amount[1] = 0.0f;
    ws.gestureOwner[0] = ws.gestureOwner[1] = nullptr;
    ws.scrollStart.setInvalid();
}

// Whether `held` is `box` or lies below it.
bool within(const Box* held, const Box* box) {
    return held != nullptr && box->isBoxOrAncestorOf(held);
}

} // namespace

InputState& inputState() {
    static InputState state;
    return state;
}

WheelState& wheelState() {
    static WheelState state;
    return state;
}

// Returns a reference so that the host can assign its function through the call.
void (*&cursorVisibilityHook())(bool) {
    static void (*hook)(bool) = nullptr;
    return hook;
}

void setCursorHidden(bool hidden) {
    InputState& in = inputState();
    if (in.cursorHidden == hidden)
        return;
    in.cursorHidden = hidden;
    if (cursorVisibilityHook() != nullptr)
        cursorVisibilityHook()(hidden);
}

Box*& armedSlider() {
    static Box* armed = nullptr;
    return armed;
}

void interruptScrolling(int interrupt) {
    WheelState& ws = wheelState();
    switch (interrupt) {
    case 0:
        clearGesture(ws);
        break;
    case 1: {
        if (!ws.scrollStart.isValid())
            break;
        const Loc& p = inputState().pointerPos;
        // Compares squared distances: an offset of (12, 16) gives 400 and keeps the gesture, (20,
        // 1) gives 401 and ends it.
        const std::int64_t dx = p.x() - ws.scrollStart.x();
        const std::int64_t dy = p.y() - ws.scrollStart.y();
        // The gesture survives moves inside a circle of 20 pixels.
        if (dx * dx + dy * dy >= 401)
            clearGesture(ws);
        break;
    }
    case 2:
        break;
    default:
        std::fputs("Unknown ScrollInterrupt\n", stderr);
        break;
    }
}

EventWindow::EventWindow() { liveWindows().push_back(this); }

EventWindow::~EventWindow() {
    auto& w = liveWindows();
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

void EventWindow::setPointerTarget(Box* box) {
    if (box == target_)
        return;
    Box* old = target_;
    // The count follows windows, not boxes, so replacing one target by another leaves it alone.
    if (old == nullptr)
        ++inputState().pointerTargetCount;
    else if (box == nullptr)
        --inputState().pointerTargetCount;
    // Stored before the refreshes, so both boxes see the new target when they ask this window.
    target_ = box;
    if (old != nullptr)
        old->refreshHoverStyle(this);
    if (box != nullptr)
        box->refreshHoverStyle(this);
}

void EventWindow::setHoverBox(Box* box) {
    if (box == hover_)
        return;
    Box* old = hover_;
    hover_ = box;
    if (old != nullptr)
        old->refreshHoverStyle(this);
    if (box != nullptr)
        box->refreshHoverStyle(this);
    else if (cursorKind_ != 0)
        setCursorKind(0); // nothing hovered: the arrow
}

bool EventWindow::grantCapture(Box* box) {
    // A second box is refused until the holder lets go; the holder itself may ask again.
    if (capture_ != nullptr && capture_ != box)
        return false;
    capture_ = box;
    return true;
}

bool EventWindow::deliver(Box& root, int kind) {
    const bool consumed = root.dispatch(kind, this);
    // The target lasts for one dispatch only; clearing it through the setter also lowers the
    // shared count.
    setPointerTarget(nullptr);
    if (!consumed && (kind == EventKind::PointerMove || kind == EventKind::Escape))
        setHoverBox(nullptr);
    // Read after the dispatch, as handlers may have granted, released or withdrawn the capture
    // meanwhile.
    if (capture_ != nullptr && capture_->mayReleaseCapture())
        capture_ = nullptr;
    return consumed;
}

bool EventWindow::deliverWheel(Box& root, float x, float y, bool flag) {
    const bool consumed = root.dispatchWheel(this, x, y, flag);
    setPointerTarget(nullptr);
    if (capture_ != nullptr && capture_->mayReleaseCapture())
        capture_ = nullptr;
    return consumed;
}

void EventWindow::withdraw(const Box* box) {
    // Held boxes are cleared without calling into them: the box may be in
    // its destructor.
    for (EventWindow* w : liveWindows()) {
        if (within(w->target_, box)) {
            // Bypasses setPointerTarget, which would call into the box, so the count is lowered by
            // hand.
            w->target_ = nullptr;
            --inputState().pointerTargetCount;
        }
        if (within(w->hover_, box))
            w->hover_ = nullptr;
        if (within(w->capture_, box))
            w->capture_ = nullptr;
    }
    WheelState& ws = wheelState();
    for (Box*& owner : ws.gestureOwner)
        if (within(owner, box))
            owner = nullptr;
    if (within(armedSlider(), box))
        armedSlider() = nullptr;
}

} // namespace gui
