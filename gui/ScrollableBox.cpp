/*
 * Shows a content box through a viewport that may be smaller, shifted by the ratios of two scroll
 * bars. Layout measures the content, settles which bars are shown, then gives the content the
 * viewport as its size while its allocated size keeps the full extent. Size minus allocated size,
 * zero or negative, is the overflow from which scrolling, panning and anchoring all work. A moved
 * bar reports through Scrollbar::setRatio to onBarMoved, and applyScroll turns the ratios into
 * pixel offsets and fades. An anchored box is brought back into view during layout until the
 * anchor is dropped.
 */
#include "gui/ScrollableBox.h"

#include <algorithm>
#include <cmath>

#include "gui/DPI.h"
#include "gui/Palette.h"

namespace gui {

namespace {

std::int64_t insetsOn(const BorderWidths& w, int axis) {
    return axis == 0 ? w.left + w.right : w.top + w.bottom;
}

// Passed as a viewport margin, this leaves that axis's two margins as they are, so one axis can be
// set alone.
constexpr std::int64_t kKeep = -1000;
constexpr int kBarColour = 33;
constexpr int kHandleColour = 35;
constexpr int kHandleOpacity = 17;
constexpr int kTrackOpacity = 18;

} // namespace

// ------------------------------------------------------------ Scrollbar

Scrollbar::Scrollbar(ScrollableBox* owner_, int a)
    : ScrollableSplitBox(owner_, a, true, false), owner(owner_) {
    perAxisWheel = false;
    addPart(&before);
    addPart(&after);
}

// Rounds to the nearest pixel: a track of 200 with a fraction of 0.25 gives 50, which becomes the
// spacing between the two parts.
std::int64_t Scrollbar::handleLength(std::int64_t trackLength) const {
    return std::lroundf(static_cast<float>(trackLength) * handleFraction);
}

void Scrollbar::setHandleFraction(float f) {
    if (f == handleFraction)
        return;
    handleFraction = f;
    setSpacing(handleLength(contentSize[axis]));
    layoutParts();
}

void Scrollbar::applyMetrics() {
    ScrollableSplitBox::applyMetrics();
    if (metrics() == nullptr)
        return;
    // Borders on the two long sides only: the ends stay open.
    const std::int64_t w = metrics()->size(DPI::BorderWidth);
    if (axis == 0)
        setBorderWidths(0, 0, w, w);
    else
        setBorderWidths(w, w, 0, 0);
}

void Scrollbar::applyColours() {
    ScrollableSplitBox::applyColours();
    if (colours() == nullptr)
        return;
    const Palette& p = *colours();
    setBorderColour(p.colour(kBarColour));
    setBorderOpacity(p.opacity(kTrackOpacity));
    // The handle is the gap between the parts: it shows the bar's own background.
    setBackgroundColour(p.colour(kHandleColour));
    setBackgroundOpacity(p.opacity(kHandleOpacity));
    for (Box* part : {&before, &after}) {
        part->setBackgroundColour(p.colour(kBarColour));
        part->setBackgroundOpacity(p.opacity(kTrackOpacity));
    }
}

bool Scrollbar::isHandleActive(EventWindow* window) {
    return isPointerTarget(window) || (window != nullptr && window->hoverBox() == this);
}

// Takes the spacing from the current content size first, so that the handle fits the track
// whenever the parts are placed.
void Scrollbar::layoutParts() {
    setSpacing(handleLength(contentSize[axis]));
    ScrollableSplitBox::layoutParts();
}

// The owner is told only after the base has accepted the ratio, because applyScroll reads it back
// through getRatio.
bool Scrollbar::setRatio(float r) {
    if (!ScrollableSplitBox::setRatio(r))
        return false;
    if (owner != nullptr)
        owner->onBarMoved();
    return true;
}

Dim Scrollbar::layout(const Dim& s) {
    const int cross = 1 - axis;
    Dim offer = s;
    offer[cross] = minSize[cross];
    // contentSize may still hold the previous layout's value here, so the track length comes from
    // the offer: 204 with insets totalling 4 leaves 200.
    setSpacing(handleLength(offer[axis] - insetsOn(insets, axis)));
    return ScrollableSplitBox::layout(offer);
}

// -------------------------------------------------------- ScrollableBox

ScrollableBox::ScrollableBox(VisualController* parentNode, Box* content_, bool measure)
    : VisualController(parentNode), content(content_), measureLaidOut(measure),
      horizontalBar(this, 0), verticalBar(this, 1) {
    if (content != nullptr)
        addChild(content);
    // Bars and corner start hidden and come after the content in the child list; layoutChildren
    // shows them once the content overflows.
    horizontalBar.hide();
    verticalBar.hide();
    addChild(&horizontalBar);
    addChild(&verticalBar);
    corner.hide();
    addChild(&corner);
    marginBox.setPointerTransparent(true);
    marginBox.setBackgroundOpacity(0.0f);
    marginBox.setFadingBorder();
    setHandler(EventKind::Wheel, &wheelHandler);
    setHandler(EventKind::PanStart, &panStartHandler);
    setHandler(EventKind::PanEnd, &panEndHandler);
    setHandler(EventKind::PanMove, &panMoveHandler);
}

// Works once: when a content is already set, or box is null, nothing changes.
void ScrollableBox::adoptContent(Box* box) {
    if (content != nullptr || box == nullptr)
        return;
    content = box;
    Box::addChild(box);
    // Below the bars, as a content given at construction.
    std::vector<Box*>& c = Box::children;
    // The new box is the last child, so the rotation turns horizontal bar, vertical bar, corner,
    // box into box, horizontal bar, vertical bar, corner.
    std::rotate(c.begin(), c.end() - 1, c.end());
    markLayoutDirty(true, true, true);
}

void ScrollableBox::enableScrolling(int axis, std::int64_t minVisibleExtent) {
    axis = axis == 0 ? 0 : 1;
    activeBar[axis] = &bar(axis);
    // Zero leaves an earlier minimum in place. Otherwise two bar thicknesses plus the insets are
    // the floor: asking for 10 with bars of 12 and insets totalling 4 gives 28.
    if (minVisibleExtent != 0) {
        const std::int64_t v =
            std::max(minVisibleExtent, 2 * barThickness[axis] + insetsOn(insets, axis));
        minVisible[axis] = v;
    }
    markLayoutDirty(false, true, true);
}

void ScrollableBox::setViewportMargins(std::int64_t x, std::int64_t y) {
    // The fade box joins the children on the first call, even if no margin changes; from then on
    // layoutChildren sizes it to the viewport.
    if (!marginBoxAdded) {
        marginBoxAdded = true;
        addChild(&marginBox);
    }
    const std::int64_t next[4] = {x == kKeep ? margins[0] : x, x == kKeep ? margins[1] : x,
                                  y == kKeep ? margins[2] : y, y == kKeep ? margins[3] : y};
    if (std::equal(next, next + 4, margins))
        return;
    std::copy(next, next + 4, margins);
    applyScroll();
}

void ScrollableBox::setScrollbarSize(std::int64_t x, std::int64_t y) {
    if (barSpace[0] == x && barSpace[1] == y)
        return;
    barSpace[0] = x;
    barSpace[1] = y;
    markLayoutDirty(false, true, true);
}

void ScrollableBox::setScrollAnchor(Box* box, std::uint32_t mode) {
    if (anchor == box && anchorMode == mode)
        return;
    anchor = box;
    anchorMode = mode;
    requestUpdate(2);
}

void ScrollableBox::applyMetrics() {
    VisualController::applyMetrics();
    if (metrics() == nullptr)
        return;
    const std::int64_t t = metrics()->size(DPI::ScrollBar);
    barThickness[0] = barThickness[1] = t;
    // The minimum size doubles as the bar's thickness, since Scrollbar::layout takes the cross
    // size from it.
    horizontalBar.setMinSize(Dim(t, t));
    verticalBar.setMinSize(Dim(t, t));
    corner.setMinSize(Dim(t, t));
    const std::int64_t w = metrics()->size(DPI::BorderWidth);
    corner.setBorderWidths(w, w, w, w);
    markLayoutDirty(false, true, true);
}

void ScrollableBox::applyColours() {
    VisualController::applyColours();
    if (colours() == nullptr)
        return;
    const Palette& p = *colours();
    marginBox.setBorderColour(p.colour(kBarColour)); // the fades run from it
    corner.setBackgroundColour(p.colour(kHandleColour));
    corner.setBackgroundOpacity(p.opacity(kHandleOpacity));
    corner.setBorderColour(p.colour(kBarColour));
    corner.setBorderOpacity(p.opacity(kTrackOpacity));
}

// ---------------------------------------------------------------- sizes

std::int64_t ScrollableBox::barAllowance(int barAxis) const {
    // A vertical bar takes width, a horizontal one height.
    const int taken = 1 - barAxis;
    // Both values are indexed by the axis that loses room, not by the bar's own: a vertical bar of
    // thickness 12 with a barSpace[0] of 3 costs 15 of width.
    return barShown[barAxis] ? barThickness[taken] + barSpace[taken] : 0;
}

// On a scrollable axis the content's minimum counts only up to minVisible, as the rest can be
// scrolled to: with a minVisible of 60, content of 400 asks for 60 and content of 40 asks for 40.
// Without a minVisible the axis asks for 0. Room for shown bars is added on top.
Dim ScrollableBox::getChildrenMinSize() {
    Dim m = content != nullptr && !content->isHidden() ? content->getMinSize() : Dim(0, 0);
    for (int a = 0; a < 2; ++a)
        if (activeBar[a] != nullptr)
            m[a] = minVisible[a] < 1 ? 0 : std::min(minVisible[a], m[a]);
    m[0] += barAllowance(1);
    m[1] += barAllowance(0);
    return m;
}

Dim ScrollableBox::getChildrenPreferredSize() {
    Dim p = content != nullptr && !content->isHidden() ? content->getPreferredSize() : Dim(0, 0);
    p[0] += barAllowance(1);
    p[1] += barAllowance(0);
    return p;
}

bool ScrollableBox::isAutoHidden() {
    return (content != nullptr && content->isHidden()) || hideCount > 0 ||
           (drawsNothing() && hasNoVisibleChildren());
}

void ScrollableBox::resize(const Dim& s) {
    Dim r = s;
    // With both axes scrollable and no minimum extent on either, even a request below the minimum
    // size is accepted.
    const bool unbounded = activeBar[0] != nullptr && minVisible[0] <= 0 &&
                           activeBar[1] != nullptr && minVisible[1] <= 0;
    // Raised to the minimum only when the request is below it on both axes.
    if (!unbounded && r.x() <= minSize.x() && r.y() <= minSize.y())
        r = minSize;
    for (int a = 0; a < 2; ++a)
        if (sizePolicy[a] == 0)
            r[a] = std::min(r[a], preferredSize[a]);
    setAllocatedSize(r);
    updateLevel = std::min(updateLevel, 2);
}

// --------------------------------------------------------------- layout

Dim ScrollableBox::availableForContent() const {
    Dim a(contentSize.x() - barAllowance(1), contentSize.y() - barAllowance(0));
    // Content measured by its laid-out size is offered at least its preferred size on a scrollable
    // axis; offered only the viewport, it could be squeezed to fit and show no overflow. With a
    // width of 300, a shown vertical bar of 12, no bar space and a preferred width of 500, the
    // offer is max(288, 512) = 512.
    if (measureLaidOut && content != nullptr) {
        for (int ax = 0; ax < 2; ++ax) {
            if (activeBar[ax] == nullptr)
                continue;
            const int otherBar = 1 - ax; // the bar that takes room on this axis
            const std::int64_t extra = barShown[otherBar] ? barThickness[ax] : 0;
            a[ax] = std::max(a[ax], content->getPreferredSize()[ax] + extra);
        }
    }
    return a;
}

Dim ScrollableBox::measuredExtent() const {
    if (content == nullptr)
        return Dim(0, 0);
    // This extent comes from the content's latest layout, so layoutHelper has to run on the
    // content before the bars are decided.
    if (measureLaidOut)
        return content->isHidden() ? Dim(0, 0) : content->getAllocatedSize();
    return content->getMinSize();
}

void ScrollableBox::decideBars(bool need[2]) const {
    const Dim m = measuredExtent();
    need[0] = activeBar[0] != nullptr && contentSize.x() < m.x();
    need[1] = activeBar[1] != nullptr && contentSize.y() < m.y();
    // One bar takes room from the other axis, which may then overflow too.
    if (need[1] && !need[0])
        need[0] = activeBar[0] != nullptr && contentSize.x() - barThickness[0] < m.x();
    else if (need[0] && !need[1])
        need[1] = activeBar[1] != nullptr && contentSize.y() - barThickness[1] < m.y();
}

void ScrollableBox::layoutChildren(bool keepOffsets) {
    if (hidden)
        return;
    Dim available = availableForContent();
    if (content != nullptr)
        layoutHelper(content, available);
    bool need[2];
    decideBars(need);
    // A bar that appears or goes changes the offer, and content laid out anew may measure
    // differently, so the bars are decided once more. The second pass applies that decision but
    // makes no further one, so bars that keep changing each other's need cannot loop forever.
    for (int pass = 0; pass < 2; ++pass) {
        if (need[0] != barShown[0] || need[1] != barShown[1]) {
            barShown[0] = need[0];
            barShown[1] = need[1];
            // The bars' room is part of this box's sizes.
            minSizeDirty = preferredSizeDirty = true;
        }
        const Dim again = availableForContent();
        if (again == available || content == nullptr)
            break;
        available = again;
        layoutHelper(content, available);
        if (pass == 0)
            decideBars(need);
    }

    const Dim contentAllocated = content != nullptr ? content->getAllocatedSize() : Dim(0, 0);
    // Capped at the allocated size, so content of 80 in room for 300 gets a viewport of 80 and an
    // overflow of 0, not a positive one.
    const Dim viewport(std::min(contentSize.x() - barAllowance(1), contentAllocated.x()),
                       std::min(contentSize.y() - barAllowance(0), contentAllocated.y()));
    if (content != nullptr) {
        content->setSize(viewport);
        content->setOffset(Loc(0, 0));
    }
    if (marginBoxAdded) {
        layoutHelper(&marginBox, viewport);
        marginBox.setOffset(Loc(0, 0));
    }

    for (int a = 0; a < 2; ++a) {
        Scrollbar* b = activeBar[a];
        if (b == nullptr)
            continue;
        b->setShown(barShown[a], false);
        const std::int64_t extent = contentAllocated[a];
        // A viewport of 100 over an extent of 400 gives 0.25. An empty extent gives a full-length
        // handle instead of a division by zero.
        b->setHandleFraction(extent != 0 ? static_cast<float>(viewport[a]) /
                                               static_cast<float>(extent)
                                         : 1.0f);
        Dim offer = b->getMinSize();
        offer[a] = viewport[a];
        layoutHelper(b, offer);
        b->setOffset(a == 0 ? Loc(0, contentSize.y() - barThickness[1])
                            : Loc(contentSize.x() - barThickness[0], 0));
    }

    corner.setShown(barShown[0] && barShown[1], false);
    corner.setOffset(Loc(contentSize.x() - barThickness[0], contentSize.y() - barThickness[1]));
    layoutHelper(&corner, Dim(barThickness[0], barThickness[1]));

    // The search must come before the other calls, which dereference the anchor. The whole step
    // must follow setSize above, because scrollIntoView reads the viewport from the content's
    // size.
    if (anchor != nullptr && contentHolds(anchor))
        scrollIntoView(positionInContent(anchor), anchor->getSize());

    if (keepOffsets && (scrollOffset[0] != 0 || scrollOffset[1] != 0) && content != nullptr) {
        // Keep the content where it was in pixels.
        for (int a = 0; a < 2; ++a) {
            if (activeBar[a] == nullptr)
                continue;
            // Offset and overflow are both zero or negative, so their quotient is not negative: an
            // offset of -50 with an overflow that is now -200 gives a ratio of 0.25.
            const std::int64_t overflow = content->getSize()[a] - content->getAllocatedSize()[a];
            setRatioKeepingAnchor(a, overflow != 0 ? static_cast<float>(scrollOffset[a]) /
                                                         static_cast<float>(overflow)
                                                   : 0.0f);
        }
    }
    // Needed even when no ratio changed, since new sizes alter the overflow and with it the
    // offsets and fades.
    applyScroll();
}

void ScrollableBox::applyScroll() {
    if (content == nullptr)
        return;
    std::int64_t overflow[2];
    for (int a = 0; a < 2; ++a) {
        // Content of 400 in a viewport of 100 overflows by -300, and a ratio of 0.5 shifts it by
        // -150. An axis without an active bar stays at 0.
        overflow[a] = std::min<std::int64_t>(content->getSize()[a] - content->getAllocatedSize()[a], 0);
        scrollOffset[a] = activeBar[a] != nullptr
                              ? std::lroundf(static_cast<float>(overflow[a]) * activeBar[a]->getRatio())
                              : 0;
        content->setAlignOffset(a, scrollOffset[a]);
    }
    content->reapplyAlignment();
    if (marginBoxAdded) {
        // A fade is only as wide as the content hidden beyond its edge.
        marginBox.setBorderWidths(std::min(-scrollOffset[0], margins[0]),
                                  std::min(scrollOffset[0] - overflow[0], margins[1]),
                                  std::min(-scrollOffset[1], margins[2]),
                                  std::min(scrollOffset[1] - overflow[1], margins[3]));
    }
}

// movingBars marks ratio changes made by the box itself. Without it, scrollIntoView would drop the
// very anchor it is serving.
void ScrollableBox::onBarMoved() {
    if (!movingBars)
        anchor = nullptr;
    applyScroll();
}

// setRatio calls onBarMoved before it returns, so the flag need only span this call. The axis must
// have an active bar, which the callers check.
void ScrollableBox::setRatioKeepingAnchor(int axis, float r) {
    movingBars = true;
    activeBar[axis]->setRatio(r);
    movingBars = false;
}

bool ScrollableBox::contentHolds(const Box* box) const {
    if (content == nullptr)
        return false;
    std::vector<const Box*> pending{content};
    while (!pending.empty()) {
        const Box* b = pending.back();
        pending.pop_back();
        if (b == box)
            return true;
        for (const Box* c : b->childBoxes())
            pending.push_back(c);
    }
    return false;
}

Loc ScrollableBox::positionInContent(const Box* box) const {
    Loc p(0, 0);
    // Sums offsets and parent insets up to the content, whose own insets count but whose offset
    // does not. A box at 30 in a panel with an inset of 2, itself at 10 in content with an inset
    // of 5, lies at 47.
    for (const Box* b = box; b != nullptr && b != content; b = b->parentBox()) {
        p[0] += b->getOffset().x();
        p[1] += b->getOffset().y();
        if (const Box* up = b->parentBox()) {
            p[0] += up->getInsets().left;
            p[1] += up->getInsets().top;
        }
    }
    return p;
}

void ScrollableBox::scrollIntoView(const Loc& pos, const Dim& sz) {
    if (content == nullptr)
        return;
    for (int a = 0; a < 2; ++a) {
        if (activeBar[a] == nullptr)
            continue;
        const std::int64_t V = content->getSize()[a];
        const std::int64_t C = content->getAllocatedSize()[a];
        if (V - C >= 0)
            continue;
        std::int64_t p = pos[a];
        std::int64_t s = sz[a];
        // Widening the target by the fade margins keeps it clear of the fades once it is in view.
        if (marginBoxAdded) {
            p -= margins[2 * a];
            s += margins[2 * a] + margins[2 * a + 1];
        }
        // The wanted offset. In mode 1, take a viewport of 100, content of 400 and a target at 250
        // of length 30. From offset 0 it becomes -180, which just shows the target's end; -200
        // already shows it and stays; -280 becomes -250, the target's start. A target longer than
        // the viewport is aligned by its start.
        std::int64_t o = 0;
        if (anchorMode == 0)
            o = -p;
        else if (anchorMode == 1)
            o = std::max(std::min(std::max(V - s - p, -p), scrollOffset[a]), -p);
        setRatioKeepingAnchor(a, static_cast<float>(o) / static_cast<float>(V - C));
    }
}

// The latest request replaces the anchor, whatever set it. A repeated one requests no new update
// here but still reaches the base.
void ScrollableBox::childRequestsVisible(Box* origin) {
    if (!(origin == anchor && anchorMode == 1)) {
        anchor = origin;
        anchorMode = 1;
        requestUpdate(2);
    }
    Box::childRequestsVisible(origin);
}

void ScrollableBox::childCancelsVisible(Box* origin) {
    // A cancel from a box that is no longer the anchor must not clear a newer request.
    if (origin == anchor)
        anchor = nullptr;
    Box::childCancelsVisible(origin);
}

// --------------------------------------------------------------- events

bool ScrollableBox::onWheel(EventWindow* window) {
    if (!isHovered(window)) {
        // The pointer has left: a gesture held by a bar of this box ends.
        WheelState& ws = wheelState();
        for (Box*& owner : ws.gestureOwner)
            if (owner == &horizontalBar || owner == &verticalBar)
                owner = nullptr;
        return false;
    }
    auto usable = [](const Scrollbar& b) { return !b.isHidden() && !b.getVisibleRect().isEmpty(); };
    // Each bar is offered its own wheel axis first; the horizontal bar gets the vertical wheel
    // only if the vertical bar is unusable or takes no step.
    if (usable(horizontalBar) && horizontalBar.takeWheelStep(0))
        return true;
    if (usable(verticalBar) && verticalBar.takeWheelStep(1))
        return true;
    // A vertical wheel scrolls a box that scrolls only sideways.
    return usable(horizontalBar) && horizontalBar.takeWheelStep(1);
}

bool ScrollableBox::onPanStart(EventWindow* window) {
    if (!capturePointer(window) || content == nullptr)
        return false;
    panStart = inputState().pointerPos;
    for (int a = 0; a < 2; ++a) {
        const std::int64_t overflow = content->getSize()[a] - content->getAllocatedSize()[a];
        const float r = activeBar[a] != nullptr ? activeBar[a]->getRatio() : 0.0f;
        // Kept as a positive distance, rounded to the nearest pixel: an overflow of -300 at a
        // ratio of 0.5 gives 150.
        panStartOffset[a] = static_cast<std::int64_t>(std::floor(-static_cast<float>(overflow) * r + 0.5f));
    }
    return true;
}

bool ScrollableBox::onPanMove(EventWindow*) {
    // This position means that no pan is under way, so moves before a start or after an end are
    // ignored.
    if (panStart == Loc(-1000, -1000) || content == nullptr)
        return false;
    const Loc& p = inputState().pointerPos;
    for (int a = 0; a < 2; ++a) {
        const std::int64_t overflow = content->getSize()[a] - content->getAllocatedSize()[a];
        if (activeBar[a] == nullptr || overflow == 0)
            continue;
        // The content follows the pointer: dragging from 200 to 180 with a start offset of 150
        // gives 170, and 170 / 300 is about 0.57. This calls setRatio without movingBars set, so a
        // pan that moves a bar also drops the anchor.
        activeBar[a]->setRatio(static_cast<float>(panStart[a] - p[a] + panStartOffset[a]) /
                               static_cast<float>(-overflow));
    }
    return true;
}

bool ScrollableBox::onPanEnd(EventWindow*) {
    panStart = Loc(-1000, -1000);
    panStartOffset[0] = panStartOffset[1] = 0;
    return false;
}

} // namespace gui
