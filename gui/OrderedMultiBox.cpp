/*
 * Arranges child boxes in two ways: one after another along an axis, or stacked at a common
 * origin. Each box caches its children's combined minimum and preferred extents when the base
 * class reports them dirty, so a row or column needs current sizes before layoutChildren divides
 * the content length. That division offers every visible child a length through layoutHelper, and
 * a second pass sets the offsets. The stack offers ordinary children the full content and works
 * out a shift for floating ones.
 */
#include "gui/OrderedMultiBox.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gui {

namespace {

bool growable(const Box* child, int axis) { return child->getSizePolicy(axis) != 0; }

// Gaps lie between neighbours only: three children at spacing 4 need 8. The count is widened to a
// signed type first, since subtracting from an unsigned 0 would wrap.
std::int64_t gapsFor(std::uint32_t count, std::int64_t spacing) {
    return std::max<std::int64_t>(static_cast<std::int64_t>(count) - 1, 0) * spacing;
}

} // namespace

// ------------------------------------------------------ OrderedMultiBox

OrderedMultiBox::OrderedMultiBox(int a) : axis(a == 0 ? 0 : 1) {}

// spacing starts at zero and setSpacing writes only the entry for this box's axis, so the cross
// axis gains nothing here.
Dim OrderedMultiBox::getDecorationSize() {
    const Dim d = Box::getDecorationSize();
    return Dim(d.x() + gapsFor(visibleChildCount, spacing.x()),
               d.y() + gapsFor(visibleChildCount, spacing.y()));
}

void OrderedMultiBox::getContentBounds() {
    // Fewer than two visible children leave no gaps, and without a background the gaps are not
    // painted, so the base bounds suffice.
    if (visibleChildCount < 2 || backgroundOpacity <= 0.0f) {
        Box::getContentBounds();
        return;
    }
    // A painted row covers its whole content area, gaps included.
    const Rect old = contentBounds;
    contentBounds = effectivelyHidden ? Rect() : innerVisibleRect;
    if (contentBounds == old)
        return;
    if (drawsNothing() || visibleRect != contentBounds)
        invalidateRect(contentBounds, 3);
    if (parent != nullptr)
        parent->getContentBounds();
}

bool OrderedMultiBox::isAutoHidden() {
    return hideCount > 0 || (drawsNothing() && visibleChildCount == 0) ||
           visibleChildCount == visibleFillerCount;
}

// Sums along the axis and takes the largest extent across it. Equal shares must suit the largest
// child: extents 10, 30 and 20 with spacing 5 need 3 * 30 + 10 = 100, against 60 + 10 = 70 in the
// other modes.
Dim OrderedMultiBox::childExtents(bool preferred) const {
    Dim sum(0, 0), most(0, 0);
    std::int64_t n = 0;
    for (const Box* child : children) {
        if (child->isHidden())
            continue;
        const Dim& s = preferred ? child->getPreferredSize() : child->getMinSize();
        for (int a = 0; a < 2; ++a) {
            sum[a] += s[a];
            most[a] = std::max(most[a], s[a]);
        }
        ++n;
    }
    Dim r;
    const int cross = 1 - axis;
    r[cross] = most[cross];
    r[axis] = (distribution == Distribution::Equal ? n * most[axis] : sum[axis]) +
              std::max<std::int64_t>(n - 1, 0) * spacing[axis];
    return r;
}

bool OrderedMultiBox::takeMinSizeDirty() {
    if (!Box::takeMinSizeDirty())
        return false;
    childrenMinSize = childExtents(false);
    return true;
}

bool OrderedMultiBox::takePreferredSizeDirty() {
    if (!Box::takePreferredSizeDirty())
        return false;
    childrenPreferredSize = childExtents(true);
    return true;
}

Dim OrderedMultiBox::layoutHelper(Box* child, const Dim& available) {
    const int cross = 1 - axis;
    Dim offer = available;
    // Policy 0 keeps the offered cross extent while it fits; a larger one is cut to the content
    // like that of a stretching child.
    if (!(child->getSizePolicy(cross) == 0 && offer[cross] <= contentSize[cross]))
        offer[cross] = contentSize[cross];
    return Box::layoutHelper(child, offer);
}

// Dividing the rest by the children still to come spreads the rounding: 100 over three gives 33,
// 33 and 34. The last child takes the rest undivided.
void OrderedMultiBox::distributeEqually(std::int64_t available) {
    std::int64_t rest = available;
    std::int64_t left = visibleChildCount;
    for (Box* child : children) {
        if (child->isHidden())
            continue;
        const std::int64_t share = left <= 1 ? rest : rest / left;
        Dim offer = child->getSize();
        offer[axis] = share;
        layoutHelper(child, offer);
        rest -= share;
        --left;
    }
}

// A, M and P are the available, minimum and preferred totals without gaps, reduced after each
// adjusted child so that later ones absorb the rounding. With room, growable children preferring
// 20 and 40 get 33 and 67 out of 100. In a shortage every child gives way by its room above the
// minimum: preferred 30 and 50, both with minimum 10, become 20 and 30 in 50.
void OrderedMultiBox::distributeProportionally(std::int64_t A, std::int64_t M, std::int64_t P) {
    std::int64_t G = 0, PG = 0;
    for (const Box* child : children)
        if (!child->isHidden() && growable(child, axis)) {
            ++G;
            PG += child->getPreferredSize()[axis];
        }
    for (Box* child : children) {
        if (child->isHidden())
            continue;
        const std::int64_t p = child->getPreferredSize()[axis];
        const std::int64_t m = child->getMinSize()[axis];
        const bool grows = growable(child, axis);
        const std::int64_t deficit = P - A;
        const std::int64_t range = P - M;
        if (deficit <= 0 && !grows) {
            // The totals can stay as they are: A and P would fall by the same amount, and with
            // room only their difference counts.
            layoutHelper(child, child->getPreferredSize());
            continue;
        }
        float f = 0.0f;
        const float evenShare = G > 0 ? 1.0f / static_cast<float>(G) : 0.0f;
        if (deficit <= 0)
            f = PG != 0 ? static_cast<float>(p) / static_cast<float>(PG) : evenShare;
        else
            f = range != 0 ? static_cast<float>(p - m) / static_cast<float>(range) : evenShare;
        const std::int64_t extent = p + std::lroundf(-static_cast<float>(deficit) * f);
        Dim offer = child->getPreferredSize();
        offer[axis] = extent;
        layoutHelper(child, offer);
        A -= extent;
        M -= m;
        P -= p;
        if (grows) {
            --G;
            PG -= p;
        }
    }
}

// E is the length left above the minima, R the preferred room above them and S the surplus over
// the preferred total. Take growable a (minimum 10, preferred 20) and b (20 and 40) in 100 with
// LastStretches: b is placed first at min(20 + 70, 40 + 40) = 80, E drops to 10, and a reaches 20.
void OrderedMultiBox::distributeToStretchChild(std::int64_t A, std::int64_t M, std::int64_t P) {
    std::int64_t E = A - M;
    std::int64_t R = P - M;
    const std::int64_t S = std::max<std::int64_t>(A - P, 0);
    Box* stretch = nullptr;
    std::int64_t stretchExtent = 0;
    auto place = [&](Box* child) {
        const std::int64_t p = child->getPreferredSize()[axis];
        const std::int64_t m = child->getMinSize()[axis];
        const bool grows = growable(child, axis);
        std::int64_t extent = m;
        // The first growable child met becomes the stretching one, and it is served up to its
        // preferred extent before children placed later.
        if (stretch == nullptr && grows) {
            stretch = child;
            extent = std::min(m + E, p + S);
            stretchExtent = extent;
        } else if (R > 0) {
            const std::int64_t grow =
                grows ? std::lroundf(static_cast<float>(p - m) * static_cast<float>(E) /
                                     static_cast<float>(R))
                      : std::min(p - m, E);
            extent = m + grow;
        }
        Dim offer = child->getMinSize();
        offer[axis] = extent;
        layoutHelper(child, offer);
        M -= m;
        P -= p;
        R = P - M;
        E = E + m - extent;
    };
    if (distribution == Distribution::FirstStretches) {
        for (Box* child : children)
            if (!child->isHidden())
                place(child);
    } else {
        // The reverse walk only decides who stretches; offsets are assigned later, in forward
        // order.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (!(*it)->isHidden())
                place(*it);
    }
    if (stretch != nullptr) {
        // The stretch child takes up the rounding and what is left.
        Dim offer = stretch->getMinSize();
        offer[axis] = stretchExtent + E;
        layoutHelper(stretch, offer);
    }
}

void OrderedMultiBox::layoutChildren(bool) {
    if (hidden)
        return;
    const std::int64_t gaps = gapsFor(visibleChildCount, spacing[axis]);
    const std::int64_t A = contentSize[axis] - gaps;
    // childExtents included the gaps in both totals, so they come off here to be comparable with
    // A.
    const std::int64_t M = childrenMinSize[axis] - gaps;
    const std::int64_t P = childrenPreferredSize[axis] - gaps;
    switch (distribution) {
    case Distribution::Equal:
        distributeEqually(A);
        break;
    case Distribution::Proportional:
        distributeProportionally(A, M, P);
        break;
    default:
        distributeToStretchChild(A, M, P);
        break;
    }
    std::int64_t at = 0;
    for (Box* child : children) {
        if (child->isHidden())
            continue;
        Loc o(0, 0);
        o[axis] = at;
        child->setOffset(o);
        // Advances by the size the child has after layout, not by the length it was offered.
        at += child->getSize()[axis] + spacing[axis];
    }
}

void OrderedMultiBox::setSpacing(std::int64_t value) {
    if (spacing[axis] == value)
        return;
    spacing[axis] = value;
    markLayoutDirty(false, true, true);
}

void OrderedMultiBox::setDistribution(std::uint32_t mode) {
    if (distribution == mode)
        return;
    distribution = mode;
    markLayoutDirty(false, true, true);
}

// ----------------------------------------------------------- OverlayBox

void OverlayBox::addChild(Box* child, bool makeMain) {
    Box::addChild(child);
    if (makeMain && child != nullptr && child != mainChild) {
        mainChild = child;
        markLayoutDirty(true, true, true);
    }
}

void OverlayBox::setMainChild(Box* child) {
    if (child == mainChild)
        return;
    mainChild = child;
    markLayoutDirty(true, true, true);
}

bool OverlayBox::removeChild(Box* child) {
    // The pointer is cleared before the base drops the child, so sizing and hiding no longer
    // consult a child that is leaving.
    if (child != nullptr && child == mainChild) {
        mainChild = nullptr;
        setLayoutFlags();
    }
    return Box::removeChild(child);
}

bool OverlayBox::isAutoHidden() {
    return hideCount > 0 || (drawsNothing() && visibleChildCount == 0) ||
           visibleChildCount == visibleFillerCount || (mainChild != nullptr && mainChild->isHidden());
}

Dim largestExtent(const std::vector<Box*>& children, bool preferred) {
    Dim most(0, 0);
    for (const Box* child : children) {
        if (child->isHidden() || child->isFloating())
            continue;
        const Dim& s = preferred ? child->getPreferredSize() : child->getMinSize();
        most = Dim(std::max(most.x(), s.x()), std::max(most.y(), s.y()));
    }
    return most;
}

Dim OverlayBox::childExtents(bool preferred) const {
    if (mainChild != nullptr)
        return preferred ? mainChild->getPreferredSize() : mainChild->getMinSize();
    return largestExtent(children, preferred);
}

bool OverlayBox::takeMinSizeDirty() {
    if (!Box::takeMinSizeDirty())
        return false;
    childrenMinSize = childExtents(false);
    return true;
}

bool OverlayBox::takePreferredSizeDirty() {
    if (!Box::takePreferredSizeDirty())
        return false;
    childrenPreferredSize = childExtents(true);
    return true;
}

void OverlayBox::layoutChildren(bool) {
    for (std::size_t i = 0; i < children.size(); ++i) {
        Box* child = children[i];
        if (child->isHidden())
            continue;
        if (!child->isFloating()) {
            layoutHelper(child, contentSize);
            continue;
        }
        const Dim& pref = child->getPreferredSize();
        const Dim offer(std::min(contentSize.x(), pref.x()), std::min(contentSize.y(), pref.y()));
        Loc shift;
        // The shift is how far the child sticks out. With content 100 and offer 30, offset 80 ends
        // at 110 and gives 10, offset 20 gives 0, and offset -5 gives -5.
        for (int a = 0; a < 2; ++a) {
            const std::int64_t o = child->getOffset()[a];
            shift[a] = std::max(std::min<std::int64_t>(o, 0),
                                offer[a] - (contentSize[a] - std::max<std::int64_t>(o, 0)));
        }
        child->setFloatShift(shift);
        layoutHelper(child, offer);
    }
}

} // namespace gui
