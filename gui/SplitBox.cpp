/*
 * Places two parts with a divider between them and turns presses, drags and wheel steps into moves
 * of that divider. The size passes cache the parts' minimums, from which layoutParts derives
 * freeLength, the axis length left to share out, so they have to run before it. onPress starts a
 * drag, onDrag collects pointer movement in dragAccum, and the subclass's applyDrag changes the
 * position and lays out again. Movement that a limit refuses stays in dragAccum for the next
 * event.
 */
#include "gui/SplitBox.h"

#include <algorithm>
#include <cmath>

#include "gui/DPI.h"

namespace gui {

// ------------------------------------------------------------ SplitBox

template <int Mode>
SplitBox<Mode>::SplitBox(VisualController* parentNode, int a)
    : VisualController(parentNode), OrderedMultiBox(a) {
    // The handlers are members bound to this object, so the registered addresses hold only while
    // the box stays where it was built.
    setHandler(EventKind::LeftDrag, &dragHandler);
    setHandler(EventKind::LeftPress, &pressHandler);
    setHandler(EventKind::LeftRelease, &releaseHandler);
    setHandler(EventKind::PointerMove, &moveHandler);
    // The divider's resize cursor: up and down for a column, sideways for a row.
    setCursorKind(axis == 1 ? 5 : 6);
}

template <int Mode>
bool SplitBox<Mode>::addPart(Box* box) {
    // Hidden parts count towards the two as well.
    if (box == nullptr || children.size() >= 2)
        return false;
    // The call is qualified because addChild of this class leads back here; a virtual call would
    // recurse without end.
    Box::addChild(box);
    return box->parentBox() == this;
}

template <int Mode>
void SplitBox<Mode>::addChild(Box* child) {
    addPart(child);
}

template <int Mode>
bool SplitBox<Mode>::isHandleActive(EventWindow* window) {
    return capturePointer(window) && window->hoverBox() == this;
}

template <int Mode>
bool SplitBox<Mode>::endSplitDrag(EventWindow*) {
    // A release with no drag under way returns false and leaves the state alone.
    if (!dragOrigin.isValid())
        return false;
    dragAccum = 0;
    pendingRatio = 0.0f;
    endDrag();
    for (Box* p : children)
        p->setStyleFlags(StyleFlag::FineDrag, false);
    return true;
}

template <int Mode>
bool SplitBox<Mode>::countVisibleChildren() {
    if (!Box::countVisibleChildren())
        return false;
    if (visibleChildCount == 0) {
        sizedPart = otherPart = -1;
        direction = 0;
        return true;
    }
    const bool firstHidden = children.empty() || children[0]->isHidden();
    if (Mode == 0 || distribution == Distribution::FirstStretches)
        sizedPart = firstHidden ? 1 : 0;
    else
        sizedPart = 1; // the second pane keeps its size
    otherPart = 1 - sizedPart;
    // Gives +1 for part 0, which grows as the divider moves forward, and -1 for part 1, which
    // shrinks then. Multiplying by it converts between pointer movement and growth of the sized
    // part.
    direction = 1 - 2 * sizedPart;
    return true;
}

template <int Mode>
void SplitBox<Mode>::updatePartSizes() {
    Box* sized = sizedPart >= 0 ? part(static_cast<std::size_t>(sizedPart)) : nullptr;
    if (visibleChildCount == 0 || sized == nullptr) {
        sizedPartRoom = 0;
        return;
    }
    // The room below is preferred size less minimum, so a new minimum on the axis asks for the
    // preferred size to be taken again.
    if (sizedPartMin[axis] != sized->getMinSize()[axis])
        preferredSizeDirty = true;
    sizedPartMin = sized->getMinSize();
    Box* other = part(static_cast<std::size_t>(otherPart));
    otherPartMin = visibleChildCount >= 2 && other != nullptr ? other->getMinSize() : Dim(0, 0);
    // A preferred size of 130 with a minimum of 50 leaves a room of 80; a preferred size below the
    // minimum counts as 0.
    sizedPartRoom = std::max<std::int64_t>(sized->getPreferredSize()[axis] - sizedPartMin[axis], 0);
}

template <int Mode>
bool SplitBox<Mode>::takeMinSizeDirty() {
    const bool r = OrderedMultiBox::takeMinSizeDirty();
    if (r)
        updatePartSizes();
    return r;
}

template <int Mode>
bool SplitBox<Mode>::takePreferredSizeDirty() {
    const bool r = OrderedMultiBox::takePreferredSizeDirty();
    if (r)
        updatePartSizes();
    return r;
}

template <int Mode>
void SplitBox<Mode>::layoutParts() {
    if (hidden || visibleChildCount == 0)
        return;
    const int cross = 1 - axis;
    // A lone visible part gets the whole content, with no spacing taken off for a divider.
    if (visibleChildCount == 1 || children.size() < 2) {
        for (Box* p : children) {
            if (p->isHidden())
                continue;
            layoutHelper(p, contentSize);
            p->setOffset(Loc(0, 0));
        }
        return;
    }
    // With a content length of 310, spacing 10 and minimums of 50 each, L is 200. It turns
    // negative when the box is smaller than both minimums and the spacing.
    const std::int64_t L = contentSize[axis] - spacing[axis] - sizedPartMin[axis] - otherPartMin[axis];
    std::int64_t e = 0;
    if (Mode == 1) {
        // Both changes are measured against the previous layout, so the stored values are replaced
        // right here. For part 0, a position of 60 with a room of 80 moves to 80 when L grows by
        // 30. Shrinking does not touch splitPosition by itself; it only limits e below.
        const std::int64_t dL = L - freeLength;
        const std::int64_t dRoom = sizedPartRoom - previousRoom;
        freeLength = L;
        previousRoom = sizedPartRoom;
        if (followRoom && (dL > 0 || dRoom != 0))
            splitPosition = std::min(sizedPartRoom,
                                     splitPosition + (dRoom + std::max<std::int64_t>(dL, 0)) * direction);
        // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
        e = std::clamp<std::int64_t>(splitPosition, 0, std::max<std::int64_t>(L, 0));
        const float r = L < 1 ? 0.0f : static_cast<float>(L - e) / static_cast<float>(L);
        // ratio is the share of the free length before the divider, whichever part is sized. With
        // L 200 and e 60 it becomes 0.3 for part 0 and 0.7 for part 1.
        ratio = sizedPart == 0 ? 1.0f - r : r;
        if (L < 1)
            ratio = 0.0f;
    } else {
        freeLength = L;
        previousRoom = sizedPartRoom;
        e = std::lroundf(static_cast<float>(L) * ratio) * direction;
    }
    Box* sized = children[static_cast<std::size_t>(sizedPart)];
    Box* other = children[static_cast<std::size_t>(otherPart)];
    Dim offer;
    offer[axis] = sizedPartMin[axis] + e;
    offer[cross] = sizePolicy[cross] == 4
                       ? contentSize[cross]
                       : std::min(contentSize[cross], sized->getAllocatedSize()[cross]);
    layoutHelper(sized, offer);
    // This equals the content length less the spacing and what the sized part really took, so a
    // part that deviates from its offer leaves no gap or overlap: 310 - 10 - 110 gives 190.
    offer[axis] = L - sized->getAllocatedSize()[axis] + sizedPartMin[axis] + otherPartMin[axis];
    offer[cross] = sizePolicy[cross] == 4 ? contentSize[cross] : 0;
    layoutHelper(other, offer);
    children[0]->setOffset(Loc(0, 0));
    Loc second(0, 0);
    second[axis] = children[0]->getAllocatedSize()[axis] + spacing[axis];
    children[1]->setOffset(second);
    Rect h;
    h.v[axis] = Dim(children[0]->getAllocatedSize()[axis],
                    children[0]->getAllocatedSize()[axis] + spacing[axis]);
    h.v[cross] = Dim(0, contentSize[cross]);
    // Repaints only when the divider itself moved or changed size.
    if (h != handleRect) {
        handleRect = h;
        invalidateRect(contentBounds, 3);
    }
}

template <int Mode>
void SplitBox<Mode>::applyMetrics() {
    VisualController::applyMetrics();
    if (metrics() != nullptr)
        grabMargin = metrics()->size(DPI::GrabMargin);
}

template <int Mode>
Rect SplitBox<Mode>::grabRect() const {
    // handleRect is relative to the content, so it is shifted before being compared with the
    // pointer. The limits keep the margin from catching presses outside the box.
    const std::int64_t g = grabMargin;
    Rect r = handleRect.translated(contentOrigin);
    r.v[axis].start() = std::max(r.v[axis].start() - g, position[axis]);
    r.v[axis].end() = std::min(r.v[axis].end() + g, position[axis] + size[axis]);
    return r;
}

template <int Mode>
bool SplitBox<Mode>::beginSplitDrag() {
    if (hidden || !grabRect().contains(inputState().pointerPos))
        return false;
    // Leftovers of an earlier drag would otherwise move the divider on the first event.
    dragAccum = 0;
    pendingRatio = 0.0f;
    recordDragStart();
    return true;
}

template <int Mode>
float SplitBox<Mode>::getHandleRatio() {
    return contentSize[axis] != 0
               ? static_cast<float>(spacing[axis]) / static_cast<float>(contentSize[axis])
               : 0.0f;
}

template <int Mode>
int SplitBox<Mode>::dragModeNow() {
    const InputState& in = inputState();
    // A hidden cursor takes precedence over Shift.
    return in.cursorHidden ? DragMode::Fine : in.shiftDown ? DragMode::Coarse : DragMode::Plain;
}

template <int Mode>
bool SplitBox<Mode>::onPress(EventWindow* window) {
    // The order matters: beginSplitDrag may already move the handle in a subclass, so it runs only
    // once the handle is known to be active.
    if (!isHandleActive(window) || !beginSplitDrag())
        return false;
    window->setCursorKind(getCursorKind());
    return true;
}

template <int Mode>
bool SplitBox<Mode>::onDrag(EventWindow* window) {
    if (!dragOrigin.isValid() || !isHandleActive(window))
        return false;
    // Adds just the movement since the last event, because the origin is recorded anew below;
    // otherwise earlier movement would count twice.
    dragAccum += inputState().pointerPos[axis] - dragOrigin[axis];
    // Derived from the whole of dragAccum, including what the last applyDrag left over: 10 pixels
    // of a free length of 200 give 0.05.
    if (Mode == 0)
        pendingRatio = freeLength != 0
                           ? static_cast<float>(dragAccum) / static_cast<float>(freeLength)
                           : 1.0f;
    recordDragStart();
    applyDrag(dragModeNow());
    return true;
}

// The member definitions live in this source file, so both modes are instantiated here for other
// users of the header to link against.
template class SplitBox<0>;
template class SplitBox<1>;

// ---------------------------------------------------- AbsoluteSplitBox

AbsoluteSplitBox::AbsoluteSplitBox(VisualController* parentNode, int a) : SplitBox<1>(parentNode, a) {
    setHandler(EventKind::PointerMove, &paneMoveHandler);
}

void AbsoluteSplitBox::applyDrag(int) {
    if (visibleChildCount == 0 || sizedPart < 0)
        return;
    Box* sized = children[static_cast<std::size_t>(sizedPart)];
    const std::int64_t cur = sized->isHidden() ? 0 : sized->getAllocatedSize()[axis];
    // The share of the free length held by the sized pane.
    const float r = sizedPart == 1 ? 1.0f - ratio : ratio;
    const std::int64_t delta = direction * dragAccum;
    // With part 1 sized, freeLength 200 and ratio 0.7, the pane holds 60 above its minimum.
    // Dragging forward by 20 gives a delta of -20 and a target of 40.
    const std::int64_t target =
        std::min(std::lroundf(static_cast<float>(freeLength) * r) + delta, freeLength);
    // After a drag, later layouts adjust the position by themselves only if the pane was being
    // enlarged and its room covers the whole free length.
    followRoom = delta > 0 && freeLength <= sizedPartRoom;
    // Nothing would move, so dragAccum is kept whole for the next event.
    if (cur == sizedPartMin[axis] + std::max<std::int64_t>(target, 0))
        return;
    splitPosition = std::max<std::int64_t>(target, 0);
    layoutParts();
    // Movement beyond a limit stays accumulated and is used up first when
    // the pointer comes back.
    dragAccum -= (sized->getAllocatedSize()[axis] - cur) * direction;
}

bool AbsoluteSplitBox::onPointerMove(EventWindow* window) {
    if (!grabRect().contains(inputState().pointerPos))
        return false;
    return Box::updateHover(window);
}

// -------------------------------------------------- ScrollableSplitBox

ScrollableSplitBox::ScrollableSplitBox(VisualController* parentNode, int a, bool invert, bool slider)
    : SplitBox<0>(parentNode, a), sliderMode(slider), invertPrecise(invert) {
    setHandler(EventKind::PointerMove, &trackMoveHandler);
    setHandler(EventKind::Wheel, &wheelHandler);
    setHandler(EventKind::MiddlePress, &middleHandler);
}

bool ScrollableSplitBox::isHandleActive(EventWindow* window) {
    if (capturePointer(window) && window->hoverBox() == this) {
        armedSlider() = this;
        return true;
    }
    // Disarms only itself; a different slider that is armed stays so.
    if (armedSlider() == this)
        armedSlider() = nullptr;
    return false;
}

bool ScrollableSplitBox::beginSplitDrag() {
    if (SplitBox<0>::beginSplitDrag()) {
        if (inputState().ctrlDown)
            onFineDrag();
        return true;
    }
    const Loc& p = inputState().pointerPos;
    if (hidden || !contentBounds.contains(p) || children.size() < 2)
        return false;
    // A click on the track puts the handle's centre under the pointer.
    const std::int64_t lo = contentBounds.v[axis].start();
    const std::int64_t hi = contentBounds.v[axis].end();
    const std::int64_t s = spacing[axis];
    const std::int64_t m0 = children[0]->getMinSize()[axis];
    const std::int64_t m1 = children[1]->getMinSize()[axis];
    // The handle's centre at ratio 0. For content from 0 to 310, spacing 10 and minimums of 50,
    // start is 55 and span 200, so a click at 155 asks for 0.5. Writing the end as s / 2 - s keeps
    // the span exact for odd spacings too.
    const std::int64_t start = lo + s / 2 + m0;
    const std::int64_t span = hi + s / 2 - s - m1 - start;
    pendingRatio = span != 0 ? static_cast<float>(p[axis] - start) / static_cast<float>(span) : 1.0f;
    // The same jump in pixels, for overrides of jumpToPending; the one in this class clears it.
    dragAccum = std::lroundf(static_cast<float>(freeLength) * (pendingRatio - ratio));
    recordDragStart();
    jumpToPending(dragModeNow());
    return true;
}

void ScrollableSplitBox::applyDrag(int) {
    // What the clamp in setRatio cut off is kept. From 0.9, a pending 0.3 ends at 1.0 and leaves
    // 0.2, or 40 pixels of 200. dragAccum has to hold it as well, since onDrag computes
    // pendingRatio afresh from there.
    const float old = ratio;
    setRatio(old + pendingRatio);
    pendingRatio = old - ratio + pendingRatio;
    dragAccum = std::lroundf(static_cast<float>(freeLength) * pendingRatio);
}

bool ScrollableSplitBox::setRatio(float r) {
    // The comparison precedes the clamp, so 1.2 at ratio 1.0 still lays out and returns true.
    if (r == ratio)
        return false;
    ratio = std::clamp(r, 0.0f, 1.0f);
    layoutParts();
    return true;
}

void ScrollableSplitBox::stepPending(int) {
    stepping = true;
    // Steps scale with the handle: a handle ratio of 0.25 and a pending 2 move the ratio by 0.25 *
    // 0.2 * 2 = 0.1.
    setRatio(ratio + getHandleRatio() * stepFraction * pendingRatio);
    pendingRatio = 0.0f;
}

void ScrollableSplitBox::jumpToPending(int) {
    // Here pendingRatio is the target itself, not an offset as in applyDrag and stepPending.
    setRatio(pendingRatio);
    pendingRatio = 0.0f;
    dragAccum = 0;
}

bool ScrollableSplitBox::onFineDrag() { return false; }

bool ScrollableSplitBox::onPointerMove(EventWindow* window) {
    if (!isPointerTarget(window)) {
        stepping = false;
        hovered = false;
        return false;
    }
    window->setHoverBox(this);
    window->setCursorKind(grabRect().contains(inputState().pointerPos) ? getCursorKind() : 2);
    if (armedSlider() != nullptr && armedSlider() != this)
        armedSlider() = nullptr;
    hovered = true;
    return true;
}

bool ScrollableSplitBox::onWheel(EventWindow* window) {
    // In slider mode the wheel works only after a press has armed this slider, and hovering alone
    // does nothing. Otherwise isHandleActive arms it on the spot.
    if (sliderMode) {
        if (armedSlider() != this || window == nullptr || window->hoverBox() != this)
            return false;
    } else if (!isHandleActive(window)) {
        return false;
    }
    // Both axes are stepped before the results are joined; a direct || would skip the second one
    // after a success.
    const bool x = wheelStep(0);
    const bool y = wheelStep(1);
    return x || y;
}

bool ScrollableSplitBox::wheelStep(int wheelAxis) {
    WheelState& ws = wheelState();
    // With perAxisWheel on, the wheel axis across the track counts in reverse.
    const float f = !perAxisWheel || wheelAxis == axis ? 1.0f : -1.0f;
    const float s = ws.flag[wheelAxis] ? (invertPrecise ? -1.0f : 1.0f) : -1.0f;
    const float d = s * f * ws.amount[wheelAxis];
    if (d == 0.0f)
        return false;
    Box*& owner = ws.gestureOwner[wheelAxis];
    // Another box owns the gesture on this axis, so the amount is left in place for it.
    if (owner != nullptr && owner != this)
        return false;
    pendingRatio += d;
    ws.amount[wheelAxis] = 0.0f;
    // At an end, a step further is dropped rather than kept for later.
    if ((pendingRatio >= 0.0f && ratio == 1.0f) || (pendingRatio <= 0.0f && ratio == 0.0f)) {
        pendingRatio = 0.0f;
        dragAccum = 0;
    }
    const InputState& in = inputState();
    stepPending(in.ctrlDown ? DragMode::Fine : in.shiftDown ? DragMode::Coarse : DragMode::Plain);
    bubbleToParent();
    // Claimed even when the handle is already at an end, so the rest of the gesture stays with
    // this box.
    owner = this;
    return true;
}

} // namespace gui
