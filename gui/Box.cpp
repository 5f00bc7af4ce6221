/*
 * Implements the node of a widget tree that places, hides, colours and repaints its children and
 * passes events to them. Size changes climb: requestUpdate() settles hidden state and sizes and
 * marks the ancestors, and layout() later walks down through the marked boxes. Positions flow down
 * from the parent's contentOrigin and innerVisibleRect, while contentBounds and
 * descendantEventMask are gathered upwards. Repaint requests collect in dirtyRect and dirtyLevel,
 * which paint() uses and clears on its way down. These cached values build on each other, so
 * hidden state is settled before geometry, and geometry before colours.
 */
#include "gui/Box.h"

#include <algorithm>
#include <cmath>

#include "gui/DrawBuffer.h"
#include "params/ParamControlBase.h"
#include "platform/LastActivity.h"

namespace gui {

namespace {

Loc plus(const Loc& a, const Loc& b) { return Loc(a.x() + b.x(), a.y() + b.y()); }

std::int64_t insetsOn(const BorderWidths& w, int axis) {
    return axis == 0 ? w.left + w.right : w.top + w.bottom;
}

bool sameWidths(const BorderWidths& a, const BorderWidths& b) {
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

// The painted colour: alpha from the opacity (truncated), channels of the
// resolved colour composited over what lies beneath.
ARGB effectiveColour(ARGB resolved, float opacity, ARGB under) {
    // Opacity goes only into the alpha byte; the channels come from blendOver() alone. An opacity
    // of 0.5 gives 127.5, cut to 127 (0x7F). Opacity has to stay within 0 to 1 for the product to
    // fit the byte.
    const auto alpha = static_cast<std::uint32_t>(opacity * 255.0f);
    return (alpha << 24) | (blendOver(under, resolved) & 0xFFFFFFu);
}

Rect rectAt(const Loc& p, const Dim& s) { return Rect(p.x(), p.x() + s.x(), p.y(), p.y() + s.y()); }

} // namespace

Box::Box() = default;

Box::~Box() {
    EventWindow::withdraw(this);
    // Children outlive their parent in the widget layer; they must not keep
    // a link to it. Only plain data is touched: the parent may itself be in
    // its destructor.
    for (Box* child : children)
        if (child->parent == this)
            child->parent = nullptr;
    // Erased directly and not through removeChild(), because setParent() would recompute geometry
    // and colours on a box that is being destroyed.
    if (parent != nullptr) {
        auto& c = parent->children;
        c.erase(std::remove(c.begin(), c.end(), this), c.end());
        parent->setLayoutFlags();
    }
}

// Climbs from `other` to the root. A box counts as its own ancestor here, and null gives false.
bool Box::isBoxOrAncestorOf(const Box* other) const {
    for (const Box* b = other; b != nullptr; b = b->parent)
        if (b == this)
            return true;
    return false;
}

// ---------------------------------------------------------------- slots

bool Box::updateHover(EventWindow* window) {
    // Only the current pointer target becomes the hover box. It also disarms a slider armed
    // elsewhere, so that at most the box under the pointer stays armed. The `hovered` field
    // changes here without the style flag, which refreshHoverStyle() sets.
    if (window != nullptr && window->pointerTarget() == this) {
        window->setHoverBox(this);
        window->setCursorKind(getCursorKind());
        if (armedSlider() != nullptr && armedSlider() != this)
            armedSlider() = nullptr;
        hovered = true;
        return true;
    }
    hovered = false;
    return false;
}

bool Box::endDrag() {
    dragOrigin.setInvalid();
    setCursorHidden(false);
    return false;
}

bool Box::mayReleaseCapture() { return true; }

void Box::setEnabled(bool on) {
    if (enabled == on)
        return;
    enabled = on;
    setStyleFlags(StyleFlag::Enabled, on);
}

// Turns a change of the wanted state into exactly one hide() or unhide(). Calling
// setVisible(false) twice therefore adds one to hideCount, and a single setVisible(true) takes it
// back. The parent is asked to re-evaluate even when nothing changed here; the result speaks for
// this box only.
bool Box::applyVisible() {
    bool changed = false;
    if (visible != isWantedVisible()) {
        visible = !visible;
        changed = true;
        if (!visible)
            hide();
        else
            unhide();
    }
    if (parent != nullptr)
        parent->applyVisible();
    return changed;
}

// Two independent switches: the box is wanted only while it is both set visible and not unlisted,
// so neither setter can override the other.
bool Box::isWantedVisible() const { return wantVisible && !unlisted; }
void Box::onParamValueChanged() {}
void Box::onParamOptionsChanged() {}
void Box::refreshState() {}
void Box::onPositionMoved() {}
void Box::onContentOriginMoved() {}
void Box::requestVisible() { childRequestsVisible(this); }
void Box::cancelVisible() { childCancelsVisible(this); }

// The base version only passes the request on, so it climbs until a class that overrides it
// answers, or ends at the root.
void Box::childRequestsVisible(Box* origin) {
    if (parent != nullptr)
        parent->childRequestsVisible(origin);
}

void Box::childCancelsVisible(Box* origin) {
    if (parent != nullptr)
        parent->childCancelsVisible(origin);
}

Dim Box::getDecorationSize() { return Dim(insetsOn(insets, 0), insetsOn(insets, 1)); }

// Takes the offered size and returns the one used. updateLevel decides the work: 0 nothing, 1 only
// some descendant needs layout, 2 the children must be placed again, 3 the box must also be
// resized. A hidden box returns the offer untouched and keeps its level.
Dim Box::layout(const Dim& s) {
    if (hidden)
        return s;
    if (s == allocatedSize) {
        if (updateLevel == 1) {
            // Cleared before the children run, so that a request one of them raises during the
            // loop is still seen by the tests below and leads to a further step in this same call.
            updateLevel = 0;
            inLayout = true;
            for (std::size_t i = 0; i < children.size(); ++i)
                children[i]->layout(children[i]->allocatedSize);
            inLayout = false;
        }
        if (updateLevel == 0)
            return allocatedSize;
    } else {
        // A different offer forces the full path, whatever level was pending.
        updateLevel = 3;
    }
    inLayout = true;
    if (updateLevel == 3)
        resize(s);
    if (updateLevel >= 2) {
        // Reset before placing the children for the same reason: a request made while they are
        // placed stays recorded for the next layout.
        updateLevel = 0;
        layoutChildren(true);
        applyAlignment();
    }
    inLayout = false;
    return allocatedSize;
}

// Unites what the visible children cover. A child that draws nothing counts with its own
// contentBounds, so an empty container does not enlarge the area. The parent is told only on a
// change, which ends the climb early.
void Box::getContentBounds() {
    const Rect old = contentBounds;
    contentBounds = Rect();
    if (!effectivelyHidden) {
        for (Box* child : children) {
            if (child->hidden)
                continue;
            contentBounds.unite(child->drawsNothing() ? child->contentBounds : child->visibleRect);
        }
        addOwnContentBounds();
    }
    if (contentBounds != old && parent != nullptr)
        parent->getContentBounds();
}

void Box::setSize(const Dim& s) {
    if (s == size)
        return;
    size = s;
    updateGeometry();
}

void Box::setStyleFlags(std::uint64_t mask, bool on) {
    if (((styleFlags & mask) == mask) == on)
        return;
    styleFlags ^= mask;
    const int changed = recomputeColours();
    // Bit 1 means the background changed. The children's colours are composited over it, so they
    // must follow; a border change (bit 2) concerns this box alone and shows only if the border
    // has a width.
    if ((changed & 1) != 0) {
        invalidateVisible();
        recolourChildren();
    }
    if ((changed & 2) != 0 && !borderWidths.allZero())
        invalidateVisible();
    onStyleFlagsChanged();
}

// Policies as used here: 0 caps the box at its preferred size, 2 puts the content at the far end,
// 3 centres it, and 4 or more lets the content fill the inner size. Switching to 0 can change the
// box's size and needs level 3; for other values placing the content again is enough.
void Box::setSizePolicy(std::int32_t x, std::int32_t y) {
    if (sizePolicy[0] == x && sizePolicy[1] == y)
        return;
    sizePolicy[0] = x;
    sizePolicy[1] = y;
    requestUpdate(x == 0 || y == 0 ? 3 : 2);
}

void Box::refreshHoverStyle(EventWindow* window) {
    hovered = window != nullptr && (window->pointerTarget() == this || window->hoverBox() == this);
    setStyleFlags(StyleFlag::Hovered, hovered);
}

// A box also hides itself when it neither paints anything nor has a visible child, so an empty
// container takes no room. The child count it relies on must be up to date, see
// updateHiddenState().
bool Box::isAutoHidden() { return hideCount > 0 || (drawsNothing() && hasNoVisibleChildren()); }

void Box::invalidate(const Rect& r) { addDirtyRect(r, 3); }

void Box::addChild(Box* child) {
    if (child == nullptr || child == this || child->parent == this)
        return;
    if (child->parent != nullptr)
        child->parent->removeChild(child);
    // The list is changed before setParent(), because the update requested there already counts
    // and measures the children. removeChild() erases first for the same reason.
    children.push_back(child);
    setParent(child, this);
}

bool Box::removeChild(Box* child) {
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end())
        return false;
    children.erase(it);
    setParent(child, nullptr);
    return true;
}

void Box::removeAllChildren() {
    while (!children.empty())
        removeChild(children.back());
}

void Box::addOwnContentBounds() {}

// Raises the offer to the minimum, then caps it at the preferred size where the policy is 0. With
// a minimum of 50 and a preferred size of 120, an offer of 200 gives 120 under policy 0 and 200
// under others; an offer of 30 gives 50.
void Box::resize(const Dim& s) {
    Dim r(std::max(s.x(), minSize.x()), std::max(s.y(), minSize.y()));
    for (int a = 0; a < 2; ++a)
        if (sizePolicy[a] == 0)
            r[a] = std::min(r[a], preferredSize[a]);
    setAllocatedSize(r);
    // setAllocatedSize() may have raised the level to 3 again. The sizing is done at this point,
    // so only the placing of children (level 2) is left for layout().
    updateLevel = std::min(updateLevel, 2);
}

void Box::layoutChildren(bool) {}

Dim Box::layoutHelper(Box* child, const Dim& available) {
    child->layout(available);
    // The room the child takes from its container is capped at what was offered: a child that
    // insists on 140 with 100 available reports 100, while its own allocatedSize stays 140.
    Dim result(std::min(available.x(), child->allocatedSize.x()),
               std::min(available.y(), child->allocatedSize.y()));
    if (child->floating) {
        // The reach of a floating child within `available`; the shift that
        // its container set when offering the space stays a fixed point.
        Loc shift = child->floatShift;
        for (int a = 0; a < 2; ++a) {
            const std::int64_t o = child->offset[a];
            const std::int64_t extent = result[a] - shift[a];
            const std::int64_t reach = std::min(std::max<std::int64_t>(o, 0) + extent, available[a]);
            shift[a] = std::max(std::min<std::int64_t>(o, 0), reach - extent);
            result[a] = reach;
        }
        if (shift != child->floatShift) {
            child->floatShift = shift;
            child->updateGeometry();
        }
    }
    return result;
}

// Recounts only while the count is marked dirty; the result tells whether it did. Whoever changes
// a child's hidden or filler state must set visibleCountDirty on the parent.
bool Box::countVisibleChildren() {
    if (!visibleCountDirty)
        return false;
    visibleCountDirty = false;
    visibleChildCount = 0;
    visibleFillerCount = 0;
    for (Box* child : children) {
        if (child->hidden)
            continue;
        ++visibleChildCount;
        if (child->filler)
            ++visibleFillerCount;
    }
    return true;
}

bool Box::takeMinSizeDirty() {
    const bool d = minSizeDirty;
    minSizeDirty = false;
    return d;
}

bool Box::takePreferredSizeDirty() {
    const bool d = preferredSizeDirty;
    preferredSizeDirty = false;
    return d;
}

// Brings `hidden` in line with isAutoHidden() and returns whether it changed. The count comes
// first because isAutoHidden() reads it.
bool Box::updateHiddenState() {
    countVisibleChildren();
    const bool h = isAutoHidden();
    if (h == hidden)
        return false;
    // Must be read before `hidden` changes: the pointer has to be checked again both when a box
    // vanishes from under it and when one appears there.
    const bool wasUnder = isUnderPointer();
    hidden = h;
    const bool oldEffective = effectivelyHidden;
    updateEffectivelyHidden();
    if (oldEffective != effectivelyHidden) {
        // The area it covered (or now covers) must be repainted.
        updateGeometry();
        // Colours are not followed while a box is out of view, so they are recomputed when it
        // comes back.
        if (!effectivelyHidden && (recomputeColours() & 1) != 0)
            recolourChildren();
    }
    if (wasUnder || isUnderPointer())
        bubbleToParent();
    return true;
}

Dim Box::getChildrenMinSize() { return Dim(0, 0); }
Dim Box::getChildrenPreferredSize() { return Dim(0, 0); }
Dim Box::getContentPreferredSize() { return getChildrenPreferredSize(); }

void Box::refreshChildren() {
    for (Box* child : children)
        if (!child->hidden)
            child->recomputeOnAttach();
}

void Box::onStyleFlagsChanged() {}

// Recomputes the children against this box's new background. It requests no repaint, so callers
// must invalidate the area themselves.
void Box::recolourChildren() {
    for (Box* child : children) {
        child->backgroundColour.resolve(child->styleFlags);
        child->borderColour.resolve(child->styleFlags);
        const ARGB bg = effectiveColour(child->backgroundColour.current(), child->backgroundOpacity,
                                        effectiveBackground);
        child->effectiveBorder = effectiveColour(child->borderColour.current(),
                                                 child->borderOpacity, effectiveBackground);
        // The descent stops at a child whose background came out the same, for example a fully
        // covering one, since nothing below it can change then.
        if (bg != child->effectiveBackground) {
            child->effectiveBackground = bg;
            child->recolourChildren();
        }
    }
}

bool Box::hasNoVisibleChildren() const { return visibleChildCount == 0; }

// A box without a parent is not on screen and counts as hidden; RootBox overrides this for the top
// of the tree.
bool Box::computeEffectivelyHidden() const {
    return hidden || parent == nullptr || parent->effectivelyHidden;
}

// Used when only child areas are dirty (level 1). If the dirty area touches a child that is not
// opaque, this box must paint its own background first, or the child would be blended over its old
// pixels; hence the jump to level 3. Opaque children need nothing beneath them.
void Box::collectDirtyRects() {
    for (Box* child : children) {
        if (child->hidden || child->isOpaque())
            continue;
        if (child->addDirtyRect(dirtyRect, 3) >= 2) {
            dirtyLevel = 3;
            break;
        }
    }
}

void Box::bubbleToParent() {
    if (parent != nullptr)
        parent->bubbleToParent();
}

void Box::drawContent(DrawBuffer&) {}

// ---------------------------------------------------------------- tree

void Box::attachInOrder(Box* box, Box* parent, const std::vector<Box*>* order) {
    if (parent == nullptr || box == nullptr)
        return;
    // Attaching a child again normally moves it to the end, which is on top. This is skipped when
    // it already is last or, given an order, when each child after it ranks higher, which saves a
    // detach and a full update.
    if (box->parent == parent) {
        const auto& c = parent->children;
        if (!c.empty() && c.back() == box)
            return;
        if (order != nullptr) {
            auto rank = [order](const Box* b) {
                auto it = std::find(order->begin(), order->end(), b);
                return it == order->end() ? -1 : static_cast<long>(it - order->begin());
            };
            // With the order A, B, C and the children B, A, C, attaching B finds A ranking lower
            // and moves B to the end (A, C, B). Attaching C next gives A, B, C. A box missing from
            // the order ranks -1 and therefore counts as out of order.
            const long mine = rank(box);
            auto it = std::find(c.begin(), c.end(), box);
            bool inOrder = mine >= 0;
            for (++it; inOrder && it != c.end(); ++it)
                inOrder = rank(*it) > mine;
            if (inOrder)
                return;
        }
    }
    if (box->parent != nullptr)
        box->parent->removeChild(box);
    parent->addChild(box);
}

void Box::setParent(Box* child, Box* newParent) {
    if (child->parent == newParent)
        return;
    // This and the pointer check climb through the old parent, so both must run before the link
    // changes.
    child->cancelVisible();
    if (child->isUnderPointer())
        child->bubbleToParent();
    Box* old = child->parent;
    if (old != nullptr) {
        if (!old->effectivelyHidden && !child->hidden) {
            // Done while the child still hangs on its old parent, so that visibleRect is current
            // and the old parent repaints exactly the area being given up.
            child->recomputeOnAttach();
            old->invalidateRect(child->visibleRect, 3);
        }
        old->setLayoutFlags();
        old->requestUpdate(3);
    }
    if (newParent == nullptr)
        EventWindow::withdraw(child);
    child->parent = newParent;
    child->applyVisible();
    // Has to follow the new parent link, since the result depends on the parent; the geometry
    // below depends on it in turn.
    child->updateEffectivelyHidden();
    if (newParent == nullptr) {
        // Without a parent the child is now effectively hidden, so this empties its visibleRect.
        child->updateGeometry();
        return;
    }
    if (!newParent->effectivelyHidden && !child->hidden)
        child->recomputeOnAttach();
    newParent->setLayoutFlags();
    newParent->requestUpdate(3);
    // Handlers set while the child was detached could not reach any ancestor, so its event kinds
    // are announced now.
    newParent->enterEventMask(child->ownEventMask() | child->descendantEventMask);
    newParent->refreshState();
}

// ------------------------------------------------------------ geometry

void Box::setOffset(const Loc& o) {
    if (o == offset)
        return;
    offset = o;
    if (floating) {
        // Keeps a floating box inside its parent. With a parent size of 100, a box size of 40 and
        // an offset of 80, d is 20 and the shift is max(0, min(100, 40) - 20) = 20, so the box
        // starts at 60 and ends at 100. An offset of -10 gives a shift of -10 and a start at 0. A
        // box larger than the parent is aligned with its start.
        const Dim W = parent != nullptr && !parent->hidden ? parent->size : Dim(0, 0);
        for (int a = 0; a < 2; ++a) {
            const std::int64_t d = W[a] - o[a];
            floatShift[a] = std::max(std::min<std::int64_t>(o[a], 0),
                                     std::min(std::max<std::int64_t>(o[a], 0) + d, size[a]) - d);
        }
    }
    updateGeometry();
}

void Box::setFloatShift(const Loc& shift) {
    if (shift == floatShift)
        return;
    floatShift = shift;
    updateGeometry();
}

// Derives position and visibleRect from the parent, so the parent's contentOrigin and
// innerVisibleRect must be current. While effectively hidden the box keeps its last position and
// only loses its visible area.
void Box::updateGeometry() {
    const Rect oldVisible = visibleRect;
    const Loc oldPosition = position;
    if (effectivelyHidden) {
        visibleRect = Rect();
    } else {
        position = parent != nullptr ? plus(parent->contentOrigin, offset) : Loc(0, 0);
        if (floating)
            position = Loc(position.x() - floatShift.x(), position.y() - floatShift.y());
        visibleRect = rectAt(position, size);
        if (parent != nullptr)
            visibleRect.intersect(parent->innerVisibleRect);
    }
    const bool moved = position != oldPosition;
    // Two empty rectangles count as equal even with different coordinates, so a box that stays out
    // of sight causes no work.
    if (!moved && (visibleRect == oldVisible || (oldVisible.isEmpty() && visibleRect.isEmpty())))
        return;
    const bool innerChanged = updateInnerGeometry();
    // If the box draws nothing itself and its inner geometry changed, updateInnerGeometry() has
    // already requested the repaint of the old and new contents.
    if (!(innerChanged && drawsNothing())) {
        dirtyLevel = 0;
        dirtyRect = Rect();
        invalidateRect(visibleRect, 3);
        // The old area lies partly outside the box now, but invalidateRect() hands it on
        // unclipped, so the ancestors repaint what was uncovered.
        invalidateRect(oldVisible, 3);
    }
    if (moved)
        onPositionMoved();
}

bool Box::updateInnerGeometry() {
    const Rect oldInner = innerVisibleRect;
    const Loc oldOrigin = contentOrigin;
    if (effectivelyHidden) {
        innerVisibleRect = Rect();
    } else {
        contentOrigin = Loc(position.x() + alignOffset.x() + insets.left,
                            position.y() + alignOffset.y() + insets.top);
        innerVisibleRect = rectAt(contentOrigin, contentSize);
        // The window through which content shows. Content scrolled back may run across the inset
        // but not past the box edge: with position 100 and a left inset of 10, an alignOffset of
        // -30 puts the left limit at 100, and an offset of 0 puts it at 110.
        const Rect inner(position.x() + insets.left + std::max(alignOffset.x(), -insets.left),
                         position.x() + insets.left + innerSize.x(),
                         position.y() + insets.top + std::max(alignOffset.y(), -insets.top),
                         position.y() + insets.top + innerSize.y());
        innerVisibleRect.intersect(inner);
        innerVisibleRect.intersect(visibleRect);
    }
    const bool originMoved = contentOrigin != oldOrigin;
    if (!originMoved &&
        (innerVisibleRect == oldInner || (oldInner.isEmpty() && innerVisibleRect.isEmpty())))
        return false;
    // Children come first, because contentBounds is built from their updated rectangles.
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i]->updateGeometry();
    const Rect oldBounds = contentBounds;
    getContentBounds();
    invalidateRect(contentBounds, 3);
    invalidateRect(oldBounds, 3);
    if (originMoved)
        onContentOriginMoved();
    return true;
}

void Box::setAlignOffset(int axis, std::int64_t value) {
    if (alignOffset[axis] == value)
        return;
    alignOffset[axis] = value;
    updateInnerGeometry();
}

// Places the content within spare room. With an inner size of 100 and content of 61, d is 39:
// policy 2 shifts by 39, policy 3 by 20, others by 0.
void Box::applyAlignment() {
    bool changed = false;
    for (int a = 0; a < 2; ++a) {
        const std::int64_t d = innerSize[a] - contentSize[a];
        // Content larger than the room, or already shifted back by a negative offset, keeps its
        // position on that axis.
        if (d < 0 || alignOffset[a] < 0)
            continue;
        std::int64_t v = 0;
        if (sizePolicy[a] == 2)
            v = d;
        else if (sizePolicy[a] == 3)
            v = (d + 1) / 2; // half away from zero, d >= 0
        if (v != alignOffset[a]) {
            alignOffset[a] = v;
            changed = true;
        }
    }
    if (changed)
        updateInnerGeometry();
}

// ------------------------------------------------------- visibility

void Box::setVisible(bool on) {
    wantVisible = on;
    applyVisible();
}

void Box::setUnlisted(bool on) {
    if (unlisted == on)
        return;
    unlisted = on;
    applyVisible();
}

// Hides are counted, and each needs its own unhide(). An update is requested only if the box was
// still showing; surplus calls to unhide() do nothing.
void Box::hide() {
    ++hideCount;
    if (!hidden) {
        setLayoutFlags();
        requestUpdate(3);
    }
}

void Box::unhide() {
    if (hideCount == 0)
        return;
    --hideCount;
    // The count reaching zero is not enough: a box that draws nothing and has no visible children
    // stays hidden.
    if (!isAutoHidden()) {
        setLayoutFlags();
        requestUpdate(3);
    }
}

// Without `stack` repeated hides count once, so two setShown(false) calls are undone by one
// setShown(true). With `stack` each call counts, and two are needed.
void Box::setShown(bool show, bool stack) {
    if (show)
        unhide();
    else if (stack || hideCount == 0)
        hide();
}

void Box::markAsFiller() {
    if (filler)
        return;
    filler = true;
    if (parent != nullptr) {
        parent->visibleCountDirty = true;
        parent->requestUpdate(3);
    }
}

bool Box::drawsNothing() const {
    return backgroundOpacity == 0.0f && (borderOpacity == 0.0f || borderWidths.allZero());
}

void Box::updateEffectivelyHidden() {
    const bool e = computeEffectivelyHidden();
    // Stopping here is sound because the children derive their state from this value; if it stays,
    // theirs stay too.
    if (e == effectivelyHidden)
        return;
    effectivelyHidden = e;
    // Only the flags are passed down here; the callers bring the geometry up to date afterwards.
    for (std::size_t i = 0; i < children.size(); ++i)
        children[i]->updateEffectivelyHidden();
    if (paramControl != nullptr && *paramControl != nullptr)
        (*paramControl)->setShown(!e);
}

// Refreshes the whole visible subtree: refreshChildren() calls this again for each child that is
// not hidden. Geometry goes first, from parent to child, as each child is clipped by its parent.
void Box::recomputeOnAttach() {
    updateGeometry();
    refreshChildren();
    if (!effectivelyHidden && (recomputeColours() & 1) != 0)
        recolourChildren();
}

// ----------------------------------------------------------- colours

int Box::recomputeColours() {
    backgroundColour.resolve(styleFlags);
    borderColour.resolve(styleFlags);
    const ARGB under = parent != nullptr ? parent->effectiveBackground : 0;
    const ARGB bg = effectiveColour(backgroundColour.current(), backgroundOpacity, under);
    const ARGB border = effectiveColour(borderColour.current(), borderOpacity, under);
    int changed = 0;
    if (bg != effectiveBackground)
        changed |= 1;
    if (border != effectiveBorder)
        changed |= 2;
    effectiveBackground = bg;
    effectiveBorder = border;
    return changed;
}

void Box::setBackgroundColour(ARGB argb, std::uint64_t stateMask, bool blendOverLower) {
    // A mask of 0 sets the default colour; other masks set a colour for those style states.
    if (stateMask == 0)
        backgroundColour.setDefault(argb);
    else
        backgroundColour.setForState(argb, stateMask, blendOverLower);
    if ((recomputeColours() & 1) != 0) {
        invalidateVisible();
        recolourChildren();
    }
}

void Box::setBorderColour(ARGB argb, std::uint64_t stateMask, bool blendOverLower) {
    if (stateMask == 0)
        borderColour.setDefault(argb);
    else
        borderColour.setForState(argb, stateMask, blendOverLower);
    if ((recomputeColours() & 2) != 0 && !borderWidths.allZero())
        invalidateVisible();
}

void Box::setBackgroundOpacity(float v) {
    if (v == backgroundOpacity)
        return;
    // Opacity can decide whether the box hides itself. A childless box going from 0 to 0.5 begins
    // to draw, appears and needs room, so the state before and after is compared.
    const bool wasAuto = isAutoHidden();
    backgroundOpacity = v;
    if (isAutoHidden() != wasAuto) {
        setLayoutFlags();
        requestUpdate(3);
    }
    if ((recomputeColours() & 1) != 0) {
        invalidateVisible();
        recolourChildren();
    }
}

void Box::setBorderOpacity(float v) {
    if (v == borderOpacity)
        return;
    const bool wasAuto = isAutoHidden();
    borderOpacity = v;
    if (isAutoHidden() != wasAuto) {
        setLayoutFlags();
        requestUpdate(3);
    }
    if ((recomputeColours() & 2) != 0 && !borderWidths.allZero())
        invalidateVisible();
}

// ------------------------------------------------------------ layout

void Box::setMinSize(const Dim& s) {
    if (s == explicitMinSize)
        return;
    explicitMinSize = s;
    minSizeDirty = true;
    requestUpdate(3);
}

void Box::setPreferredSize(int axis, std::int64_t value) {
    if (explicitPreferredSize[axis] == value)
        return;
    explicitPreferredSize[axis] = value;
    preferredSizeDirty = true;
    requestUpdate(3);
}

// The old insets are passed by value on purpose: callers hand in `insets` itself, and with a
// reference the comparison below would see no change. Padding 2 and border 1 give an inset of 3; a
// fading border lies over the content and leaves it at 2.
void Box::applyInsets(BorderWidths oldInsets) {
    if (fadingBorder) {
        insets = padding;
    } else {
        insets.left = padding.left + borderWidths.left;
        insets.right = padding.right + borderWidths.right;
        insets.top = padding.top + borderWidths.top;
        insets.bottom = padding.bottom + borderWidths.bottom;
    }
    if (!sameWidths(insets, oldInsets)) {
        minSizeDirty = true;
        preferredSizeDirty = true;
        requestUpdate(3);
    }
    updateInnerGeometry();
}

void Box::setPadding(std::int64_t left, std::int64_t right, std::int64_t top, std::int64_t bottom) {
    const BorderWidths p{left, right, top, bottom};
    if (sameWidths(p, padding))
        return;
    padding = p;
    applyInsets(insets);
}

void Box::setBorderWidths(std::int64_t left, std::int64_t right, std::int64_t top,
                          std::int64_t bottom) {
    const BorderWidths w{left, right, top, bottom};
    if (sameWidths(w, borderWidths))
        return;
    const bool wasAuto = isAutoHidden();
    borderWidths = w;
    if (isAutoHidden() != wasAuto) {
        setLayoutFlags();
        requestUpdate(3);
    } else if (fadingBorder) {
        // The width of a fading border is not part of the insets, so applyInsets() sees no change
        // and the repaint must be requested here.
        invalidateVisible();
    }
    applyInsets(insets);
}

void Box::setFadingBorder() {
    if (fadingBorder)
        return;
    fadingBorder = true;
    applyInsets(insets);
}

// Tells whether the present allocation still suffices. If so, a change that alters no size needs
// only a new placing of children (level 2) and not a full pass.
bool Box::fits() const {
    if (allocatedSize < preferredSize)
        return false;
    for (int a = 0; a < 2; ++a)
        if (sizePolicy[a] < 4 && contentSize[a] > preferredSize[a])
            return false;
    return true;
}

void Box::markLayoutDirty(bool visibleCount, bool min, bool preferred) {
    // Flags are only added, so work marked by an earlier call is not lost.
    visibleCountDirty = visibleCountDirty || visibleCount;
    minSizeDirty = minSizeDirty || min;
    preferredSizeDirty = preferredSizeDirty || preferred;
    if (!visibleCount && !min && !preferred)
        requestUpdate(fits() ? 2 : 3);
    else
        requestUpdate(3);
}

// Records needed layout work; no child is placed here. Level 3 recomputes the hidden state, then
// the minimum, then the preferred size, and climbs as long as it affects the parent. While
// teardowns_ is above zero nothing is recorded.
void Box::requestUpdate(int level) {
    if (teardowns_ > 0)
        return;
    if (level <= 2) {
        updateLevel = std::max(updateLevel, level);
        // Ancestors are raised to at least 1, since layout() with an unchanged size would
        // otherwise return before reaching this box.
        for (Box* p = parent; p != nullptr; p = p->parent)
            p->updateLevel = std::max(p->updateLevel, 1);
        return;
    }
    updateLevel = 3;
    const bool hiddenChanged = updateHiddenState();
    bool minChanged = false;
    bool prefChanged = false;
    // A box that was hidden already takes no room, so its parent is left alone. One that has just
    // been hidden drops its sizes to zero; they come back only through the dirty flags tested
    // below.
    if (hidden) {
        if (!hiddenChanged)
            return;
        minChanged = minSize.x() >= 1 && minSize.y() >= 1;
        if (minChanged)
            preferredSizeDirty = true;
        prefChanged = preferredSize.x() >= 1 && preferredSize.y() >= 1;
        minSize = Dim(0, 0);
        preferredSize = Dim(0, 0);
    } else {
        if (takeMinSizeDirty()) {
            const Dim m = getChildrenMinSize();
            // With insets of 4 and 4, children needing 30 and an explicit minimum of 20, the
            // result is max(20, 38) = 38. A new minimum also marks the preferred size dirty, which
            // may not lie below it.
            const Dim n(std::max(explicitMinSize.x(), insetsOn(insets, 0) + m.x()),
                        std::max(explicitMinSize.y(), insetsOn(insets, 1) + m.y()));
            if (n != minSize) {
                minSize = n;
                minChanged = true;
                preferredSizeDirty = true;
            }
        }
        if (takePreferredSizeDirty()) {
            const Dim p = getContentPreferredSize();
            Dim n;
            for (int a = 0; a < 2; ++a) {
                // An explicit preferred size is the whole box, with no insets added, while the
                // content's size gets them. An explicit 25 against a minimum of 38 gives 38.
                const std::int64_t candidate = explicitPreferredSize[a] != kNoValue
                                                   ? explicitPreferredSize[a]
                                                   : insetsOn(insets, a) + p[a];
                n[a] = std::max(candidate, minSize[a]);
            }
            if (n != preferredSize) {
                preferredSize = n;
                prefChanged = true;
            }
        }
    }
    if (parent == nullptr)
        return;
    parent->visibleCountDirty = parent->visibleCountDirty || hiddenChanged;
    parent->minSizeDirty = parent->minSizeDirty || minChanged;
    parent->preferredSizeDirty = parent->preferredSizeDirty || prefChanged;
    if (hiddenChanged || minChanged || prefChanged)
        parent->requestUpdate(3);
    else if (!parent->inLayout)
        // A parent in the middle of placing its children places this one
        // anyway; asking it again would cost a further pass for nothing.
        parent->requestUpdate(parent->fits() ? 2 : 3);
}

void Box::setAllocatedSize(const Dim& s) {
    const bool allocatedChanged = s != allocatedSize;
    allocatedSize = s;
    innerSize = Dim(s.x() - insetsOn(insets, 0), s.y() - insetsOn(insets, 1));
    const Dim p = getChildrenPreferredSize();
    const Dim oldContent = contentSize;
    // With 100 allocated and insets of 10 on both sides the inner size is 80. Children preferring
    // 50 get 50 under policies below 4, and 80 from 4 on.
    for (int a = 0; a < 2; ++a)
        contentSize[a] = sizePolicy[a] < 4 ? std::min(p[a], innerSize[a]) : innerSize[a];
    if (allocatedChanged) {
        // Requested before the geometry changes; resize() brings the level back to 2 afterwards.
        requestUpdate(3);
        setSize(allocatedSize);
    }
    if (contentSize != oldContent) {
        if (!allocatedChanged)
            requestUpdate(2);
        updateInnerGeometry();
    }
}

// ------------------------------------------------------------ repaint

int Box::addDirtyRect(const Rect& r, int level) {
    // Adds `r` to the dirty area and returns the resulting level: 0 clean, 1 only areas of
    // children, 2 content and children, 3 background and border as well. The earlier dirty area is
    // clipped first, because the box may have shrunk or moved since.
    const bool border = borderVisible();
    if (backgroundOpacity != 0.0f) {
        dirtyRect.intersect(visibleRect);
    } else {
        if (!border)
            dirtyLevel = std::min(dirtyLevel, 2);
        dirtyRect.intersect(border ? visibleRect : contentBounds);
    }
    if (!fadingBorder) {
        Rect part = r;
        part.intersect(drawsNothing() ? contentBounds : visibleRect);
        dirtyRect.unite(part);
    } else {
        // With a fading border only the four edge bands count. For a box from x 100 to 300 with
        // widths of 20 these are 100 to 120 and 280 to 300; a rectangle wholly between the bands
        // adds nothing.
        const std::int64_t x0 = position.x(), x1 = position.x() + size.x();
        const std::int64_t y0 = position.y(), y1 = position.y() + size.y();
        const Rect bands[4] = {Rect(x0, x0 + borderWidths.left, y0, y1),
                               Rect(x1 - borderWidths.right, x1, y0, y1),
                               Rect(x0, x1, y0, y0 + borderWidths.top),
                               Rect(x0, x1, y1 - borderWidths.bottom, y1)};
        for (const Rect& band : bands) {
            Rect part = r;
            part.intersect(band);
            if (!part.isEmpty())
                dirtyRect.unite(part);
        }
    }
    // An area that ended up empty makes the box clean again; otherwise the higher level wins.
    dirtyLevel = dirtyRect.isEmpty() ? 0 : std::max(dirtyLevel, level);
    return dirtyLevel;
}

// Marks this box and then all its ancestors. If the area is opaquely covered here, or was further
// down (level 1), the ancestors need not repaint their own background and get 1. Otherwise they
// get 3, because they show through.
void Box::invalidateRect(const Rect& r, int level) {
    if (r.isEmpty())
        return;
    addDirtyRect(r, level);
    if (parent != nullptr)
        parent->invalidateRect(r, level == 1 || coversOpaquely(r) ? 1 : 3);
}

bool Box::isOpaque() const {
    return backgroundOpacity == 1.0f && !fadingBorder &&
           (borderOpacity == 1.0f || borderWidths.allZero());
}

bool Box::coversOpaquely(const Rect& r) const {
    if (isOpaque())
        return visibleRect.containsRect(r);
    if (drawsNothing())
        return contentBounds.containsRect(r);
    // A single child has to cover the whole of `r`; two children covering half each do not count.
    for (const Box* child : children)
        if (!child->hidden && child->coversOpaquely(r))
            return true;
    return false;
}

// From level 2 up the box's own rectangle is reported and the children are not visited; at level 1
// the search goes on below for smaller areas.
void Box::queueScreenRects(const std::function<void(const Rect&)>& sink) {
    if (dirtyLevel >= 2) {
        if (!dirtyRect.isEmpty())
            sink(dirtyRect);
    } else if (dirtyLevel == 1) {
        for (Box* child : children)
            if (!child->hidden)
                child->queueScreenRects(sink);
    }
}

// Paints the dirty part from back to front: background, border, own content, then the children in
// list order, so later ones lie on top.
void Box::paint(DrawBuffer& buffer) {
    if (dirtyLevel != 0) {
        const Rect saved = buffer.pushClip(dirtyRect);
        if (!buffer.currentClip().isEmpty()) {
            // Must precede the test for level 3, since a translucent child can raise the level.
            if (dirtyLevel == 1)
                collectDirtyRects();
            if (dirtyLevel == 3) {
                if (backgroundOpacity == 1.0f)
                    buffer.fill(effectiveBackground);
                else if (backgroundOpacity > 0.0f)
                    buffer.blendFill(effectiveBackground);
                if (!borderWidths.allZero()) {
                    const Rect full = rectAt(position, size);
                    if (fadingBorder)
                        buffer.drawEdgeFade(full, borderWidths, effectiveBorder);
                    else if (borderOpacity == 1.0f)
                        buffer.drawBorder(full, borderWidths, effectiveBorder);
                    else if (borderOpacity > 0.0f)
                        buffer.drawBlendedBorder(full, borderWidths, effectiveBorder);
                }
                // Background and border are done; level 2 makes the content and the children
                // follow, as they were just painted over.
                dirtyLevel = 2;
            }
            if (dirtyLevel == 2)
                drawContent(buffer);
            for (std::size_t i = 0; i < children.size(); ++i) {
                Box* child = children[i];
                if (child->hidden)
                    continue;
                // Tested anew for each child, since a child painted earlier may have raised this
                // box's level through the call below.
                if (dirtyLevel >= 2)
                    child->addDirtyRect(dirtyRect, 3);
                child->paint(buffer);
            }
            // The parent is usually in the middle of its own child loop. Adding this area to its
            // dirty rectangle makes it repaint the later siblings that overlap it, which would
            // otherwise be left painted over.
            if (parent != nullptr)
                parent->invalidate(dirtyRect);
        }
        buffer.replaceClip(saved);
    }
    dirtyLevel = 0;
    dirtyRect = Rect();
}

// ------------------------------------------------------------- events

HandlerTable& Box::table() {
    if (!handlerTable)
        handlerTable = std::make_unique<HandlerTable>();
    return *handlerTable;
}

void Box::enterEventMask(std::uint64_t mask) {
    // Climbs only while an ancestor lacks one of the bits. This relies on each box's bits being
    // present in all its ancestors, so the climb can stop at the first one that has them.
    for (Box* p = this; p != nullptr && (mask & ~p->descendantEventMask) != 0; p = p->parent)
        p->descendantEventMask |= mask;
}

void Box::setHandler(int kind, ControlFunctionBase* handler) {
    // Each kind is one bit of a 64-bit mask, hence 0 to 63.
    if (kind < 0 || kind >= 64)
        return;
    HandlerTable& t = table();
    const std::uint64_t bit = kindBit(kind);
    const bool had = (t.kindMask & bit) != 0;
    t.set(kind, handler);
    t.kindMask |= bit;
    if (!had && parent != nullptr)
        parent->enterEventMask(bit);
}

// Children get the event before the box itself, and the masks skip subtrees that have no handler
// for this kind. Returns true once the event is consumed.
bool Box::dispatch(int kind, EventWindow* window) {
    const std::uint64_t bit = kindBit(kind);
    if (((ownEventMask() | descendantEventMask) & bit) == 0)
        return false;
    if ((descendantEventMask & bit) != 0 && deliverToChildren(kind, window))
        return true;
    return callHandler(kind, window);
}

bool Box::deliverToChildren(int kind, EventWindow* window) {
    const std::uint64_t bit = kindBit(kind);
    const bool pointer = isPointerKind(kind);
    bool consumed = false;
    // Topmost first; a handler may change the children, so the index is
    // checked on every step.
    for (std::size_t i = children.size(); i-- > 0;) {
        if (i >= children.size())
            continue;
        Box* child = children[i];
        if (child->hidden || ((child->ownEventMask() | child->descendantEventMask) & bit) == 0)
            continue;
        bool r = false;
        if ((child->descendantEventMask & bit) != 0)
            r = child->deliverToChildren(kind, window);
        if (!r)
            r = child->callHandler(kind, window);
        // Keyboard-like kinds end at the first child that consumes them. Pointer kinds go on to
        // the remaining siblings.
        if (!pointer) {
            if (r)
                return true;
            continue;
        }
        // When a child consumed the event or holds the pointer target, this box is made the target
        // instead, so the target climbs one level with each return.
        consumed = consumed || r;
        if (window != nullptr && (r || window->pointerTarget() == child))
            window->setPointerTarget(this);
    }
    if (consumed)
        return true;
    // No child claimed the pointer, yet it is over this box, so the box claims it.
    if (window != nullptr && window->pointerTarget() == nullptr && !pointerTransparent && pointer &&
        !hidden && isUnderPointer())
        window->setPointerTarget(this);
    return false;
}

bool Box::callHandler(int kind, EventWindow* window) {
    // The pointer is claimed before the handler lookup, so a box without a handler for this kind
    // can become the target too.
    if (window != nullptr && window->pointerTarget() == nullptr && !pointerTransparent &&
        isPointerKind(kind) && !hidden && isUnderPointer())
        window->setPointerTarget(this);
    if (!handlerTable || (handlerTable->kindMask & kindBit(kind)) == 0)
        return false;
    ControlFunctionBase* handler = handlerTable->find(kind);
    if (handler == nullptr)
        return false;
    // An exception must not leave the event loop through here: it is recorded, and the event
    // counts as not consumed.
    try {
        return handler->call(window);
    } catch (...) {
        recordFailure("Widget message handler");
        onHandlerException();
        return false;
    }
}

bool Box::dispatchWheel(EventWindow* window, float x, float y, bool flag) {
    // The amounts are stored before delivery, since handlers receive only the window and read them
    // from the shared wheel state.
    WheelState& ws = wheelState();
    ws.amount[0] = x;
    ws.amount[1] = y;
    ws.flag[0] = ws.flag[1] = flag;
    bool consumed = false;
    if ((descendantEventMask & kindBit(EventKind::Wheel)) != 0)
        consumed = deliverToChildren(EventKind::Wheel, window);
    if (!consumed)
        consumed = callHandler(EventKind::Wheel, window);
    // Set by the first wheel event only and kept until it is made invalid elsewhere, while the
    // time is renewed with each event, consumed or not.
    if (!ws.scrollStart.isValid())
        ws.scrollStart = inputState().pointerPos;
    ws.lastEvent[0] = ws.lastEvent[1] = std::chrono::steady_clock::now();
    return consumed;
}

// A box that paints something is hit anywhere in its visible area, one that paints nothing only
// within the bounds of its contents, and a pointer-transparent one only through its children.
bool Box::isUnderPointer() const {
    if (pointerTransparent) {
        for (const Box* child : children)
            if (!child->hidden && child->isUnderPointer())
                return true;
        return false;
    }
    const Loc& p = inputState().pointerPos;
    if (backgroundOpacity != 0.0f || borderVisible())
        return visibleRect.contains(p);
    return contentBounds.contains(p);
}

bool Box::isContentUnderPointer() const {
    if (contentBounds.contains(inputState().pointerPos))
        return true;
    if (pointerTransparent)
        for (const Box* child : children)
            if (!child->hidden && child->isUnderPointer())
                return true;
    return false;
}

void Box::setPointerTransparent(bool on) {
    pointerTransparent = on;
    if (isUnderPointer())
        bubbleToParent();
}

bool Box::isPointerTarget(const EventWindow* window) const {
    return window != nullptr && window->pointerTarget() == this;
}

bool Box::isHovered(const EventWindow* window) const {
    return window != nullptr && (window->pointerTarget() == this || window->hoverBox() == this);
}

void Box::becomeHoverBox(EventWindow* window) {
    if (window != nullptr)
        window->setHoverBox(this);
}

// Asking again while holding the capture succeeds. Otherwise the capture must be free and the box
// hovered, and the window has the last word.
bool Box::capturePointer(EventWindow* window) {
    if (window == nullptr)
        return false;
    if (window->captureBox() == this)
        return true;
    if (window->captureBox() != nullptr || !isHovered(window))
        return false;
    return window->grantCapture(this);
}

bool Box::hasPointerCapture(const EventWindow* window) const {
    return window != nullptr && window->captureBox() == this;
}

void Box::setCursorKind(std::int32_t kind) {
    // The cursor kind lives in the handler table, so a box needs a handler or a menu entry before
    // this has an effect.
    if (!handlerTable || handlerTable->cursorKind == kind)
        return;
    handlerTable->cursorKind = kind;
    bubbleToParent();
}

void Box::recordDragStart() {
    const InputState& in = inputState();
    // While the cursor is hidden during a drag, the position stored at hiding is the valid one.
    dragOrigin = in.hiddenCursorPos.isValid() ? in.hiddenCursorPos : in.pointerPos;
}

void Box::addContextMenuEntry(ContextMenuAccess* owner, int entry, std::function<void()> action,
                              std::function<bool(int, int)> enabledPredicate,
                              std::function<std::string(int)> labelProvider, int labelCapacity) {
    if (entry < 0 || entry > 5)
        return;
    HandlerTable& t = table();
    if (!t.contextMenu) {
        // The first entry installs the right-press handler. The entries own it and the table keeps
        // a plain pointer, so the two must live equally long.
        t.contextMenu = std::make_unique<ContextMenuEntries>();
        t.contextMenu->pressHandler =
            std::make_unique<ControlFunction<Box>>(this, &Box::contextMenuPressed);
        const bool had = (t.kindMask & kindBit(EventKind::RightPress)) != 0;
        t.set(EventKind::RightPress, t.contextMenu->pressHandler.get());
        t.kindMask |= kindBit(EventKind::RightPress);
        if (!had && parent != nullptr)
            parent->enterEventMask(kindBit(EventKind::RightPress));
    }
    ContextMenuEntries& m = *t.contextMenu;
    // One menu serves all entries of a box: the owner passed last replaces earlier ones, and an
    // entry number used again replaces its functions.
    m.menu = owner;
    if (owner != nullptr)
        owner->registerEntry(this, entry, labelCapacity);
    m.action[entry] = std::move(action);
    m.label[entry] = std::move(labelProvider);
    m.enabled[entry] = std::move(enabledPredicate);
}

// Opens the menu only if this box holds or obtains the pointer capture. The press counts as
// consumed from then on, even with no menu set. contextMenu is not null here, because this handler
// is installed together with it.
bool Box::contextMenuPressed(EventWindow* window) {
    if (window == nullptr)
        return false;
    const bool holds = window->captureBox() == this ||
                       (window->captureBox() == nullptr && isHovered(window) &&
                        window->grantCapture(this));
    if (!holds)
        return false;
    if (handlerTable->contextMenu->menu != nullptr)
        handlerTable->contextMenu->menu->openFor(this, inputState().pointerPos);
    return true;
}

std::string Box::contextMenuLabel(int entry) const {
    const ContextMenuEntries* m = handlerTable ? handlerTable->contextMenu.get() : nullptr;
    if (m == nullptr || entry < 0 || entry > 5 || !m->label[entry])
        return {};
    return m->label[entry](entry);
}

bool Box::isContextMenuEntryEnabled(int entry, int argument) const {
    const ContextMenuEntries* m = handlerTable ? handlerTable->contextMenu.get() : nullptr;
    // An entry without a predicate is enabled, and so is one that does not exist;
    // runContextMenuEntry() still returns false for an entry without an action.
    if (m == nullptr || entry < 0 || entry > 5 || !m->enabled[entry])
        return true;
    return m->enabled[entry](entry, argument);
}

bool Box::runContextMenuEntry(int entry) const {
    const ContextMenuEntries* m = handlerTable ? handlerTable->contextMenu.get() : nullptr;
    if (m == nullptr || entry < 0 || entry > 5 || !m->action[entry])
        return false;
    m->action[entry]();
    return true;
}

// --------------------------------------------------------------- root

RootBox::RootBox(EventWindow* window) : window_(window) { effectivelyHidden = false; }

// The root has no parent by design, so the base rule, which treats such a box as hidden, must not
// apply.
bool RootBox::computeEffectivelyHidden() const { return hidden; }

// Here the climb of bubbleToParent() ends: the window checks again what lies under the pointer
// after boxes changed. Without a window nothing happens.
void RootBox::bubbleToParent() {
    if (window_ != nullptr)
        window_->checkPointer();
}

} // namespace gui
