/*
 * Lays items out in lines that wrap, by creating an ordered box for each item added and later
 * moving the items among those boxes. The items list keeps the order, while the lines are the
 * box's real children. Sizes are reported first, the preferred one as if the items shared a line;
 * layout then has wrap choose the lines. Both the preferred size and wrap rely on the count made
 * by updateHiddenState, and the deferring flag folds a run of changes into one update.
 */
#include "gui/ResizableMultiBox.h"

#include <algorithm>

namespace gui {

ResizableMultiBox::ResizableMultiBox(int a, bool equalLines) : OrderedMultiBox(a) {
    lineSizePolicy[0] = sizePolicy[0];
    lineSizePolicy[1] = sizePolicy[1];
    lineSizePolicy[axis] = 4;
    // Copied before equalLines can change it: the lines share out their items by the original
    // mode, and only the stacking of the lines becomes Equal.
    lineDistribution = distribution;
    if (equalLines)
        distribution = Distribution::Equal;
}

ResizableMultiBox::~ResizableMultiBox() {
    // The lines go first; the items belong to their owner and lose only
    // their link to the line.
    children.clear();
    lines.clear();
}

std::int64_t ResizableMultiBox::crossSpacing() const {
    return lines.empty() ? 0 : lines.front()->getSpacing()[1 - axis];
}

// Adding a line with each item guarantees enough lines even when every item ends up alone on one.
// A null or already listed item is ignored.
void ResizableMultiBox::addChild(Box* item) {
    if (item == nullptr || std::find(items.begin(), items.end(), item) != items.end())
        return;
    const int cross = 1 - axis;
    items.push_back(item);
    auto line = std::make_unique<OrderedMultiBox>(cross);
    // The first line takes the spacing stored by setSpacing; later ones copy the first line's.
    line->setSpacing(lines.empty() ? spacing[cross] : crossSpacing());
    line->Box::setSizePolicy(lineSizePolicy[0], lineSizePolicy[1]);
    line->setDistribution(lineDistribution);
    line->addChild(item);
    OrderedMultiBox* raw = line.get();
    lines.push_back(std::move(line));
    Box::addChild(raw);
}

bool ResizableMultiBox::removeChild(Box* item) {
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        return Box::removeChild(item);
    // Unlisted first, so that if the parent is this box the nested call falls through to
    // Box::removeChild instead of coming back here.
    items.erase(it);
    if (item->parentBox() != nullptr)
        item->parentBox()->removeChild(item);
    return true;
}

void ResizableMultiBox::setSpacing(std::int64_t value) { setSpacing(value, value); }

void ResizableMultiBox::setSpacing(std::int64_t x, std::int64_t y) {
    const Dim v(x, y);
    const int cross = 1 - axis;
    if (spacing[axis] == v[axis] && (lines.empty() || crossSpacing() == v[cross]) &&
        spacing[cross] == v[cross])
        return;
    spacing[cross] = v[cross]; // kept for lines added later
    for (auto& line : lines)
        line->setSpacing(v[cross]);
    OrderedMultiBox::setSpacing(v[axis]);
    markLayoutDirty(false, true, true);
}

void ResizableMultiBox::setMaxPerLine(std::uint32_t n) {
    if (n == maxPerLine)
        return;
    maxPerLine = n;
    markLayoutDirty(false, true, true);
}

void ResizableMultiBox::setSizePolicy(std::int32_t x, std::int32_t y) {
    lineSizePolicy[0] = x;
    lineSizePolicy[1] = y;
    lineSizePolicy[axis] = 4;
    for (auto& line : lines)
        line->Box::setSizePolicy(lineSizePolicy[0], lineSizePolicy[1]);
    std::int32_t own[2] = {sizePolicy[0], sizePolicy[1]};
    // This box takes just the stacking-axis value and keeps its own policy across; the lines take
    // the cross value.
    own[axis] = axis == 0 ? x : y;
    Box::setSizePolicy(own[0], own[1]);
}

void ResizableMultiBox::setDistribution(std::uint32_t mode) {
    lineDistribution = mode;
    for (auto& line : lines)
        line->setDistribution(mode);
}

void ResizableMultiBox::deferUpdates(bool on) {
    deferring = on;
    // Nothing is marked unless a change arrived while updates were held back.
    if (!on && deferredUpdate) {
        deferredUpdate = false;
        markLayoutDirty(true, true, true);
    }
}

bool ResizableMultiBox::updateHiddenState() {
    if (deferring) {
        deferredUpdate = true;
        return false;
    }
    visibleItemCount = 0;
    for (const Box* item : items)
        if (!item->isHidden())
            ++visibleItemCount;
    return Box::updateHiddenState();
}

bool ResizableMultiBox::takeMinSizeDirty() {
    // Deferred, the sizes stay marked for the one update at the end: each
    // item's change would otherwise cost a pass over every line and item.
    if (deferring) {
        deferredUpdate = deferredUpdate || minSizeDirty;
        return false;
    }
    if (!OrderedMultiBox::takeMinSizeDirty())
        return false;
    // Any item may end alone on a line.
    std::int64_t most = 0;
    for (const Box* item : items)
        most = std::max(most, item->getMinSize()[1 - axis]);
    childrenMinSize[1 - axis] = most;
    return true;
}

bool ResizableMultiBox::takePreferredSizeDirty() {
    if (deferring) {
        deferredUpdate = deferredUpdate || preferredSizeDirty;
        return false;
    }
    if (!OrderedMultiBox::takePreferredSizeDirty())
        return false;
    // The one-line extent, so that a parent that can offer it gets one line.
    const int cross = 1 - axis;
    // With maxPerLine 3, spacing 10 and five items preferring 40, 60, 50, 70 and 70, k is 3 and
    // the extent is 150 + 20 = 170. Equal distribution needs 3 * 60 + 20 = 200, since the widest
    // sets every share.
    std::int64_t k = visibleItemCount;
    if (maxPerLine >= 1)
        k = std::min<std::int64_t>(k, maxPerLine);
    std::int64_t sum = 0, most = 0, taken = 0;
    for (const Box* item : items) {
        if (item->isHidden() || taken == k)
            continue;
        sum += item->getPreferredSize()[cross];
        most = std::max(most, item->getPreferredSize()[cross]);
        ++taken;
    }
    if (lineDistribution == Distribution::Equal)
        sum = most * k;
    childrenPreferredSize[cross] = sum + std::max<std::int64_t>(k - 1, 0) * crossSpacing();
    return true;
}

Dim ResizableMultiBox::layout(const Dim& s) {
    if (hidden)
        return s;
    if (updateLevel == 3 || s != allocatedSize) {
        // The size is set before wrap, which measures its lines against contentSize.
        setAllocatedSize(s);
        wrap();
    }
    return Box::layout(s);
}

void ResizableMultiBox::wrap() {
    if (lines.empty())
        return;
    const int cross = 1 - axis;
    const std::int64_t W = contentSize[cross];
    const std::int64_t s = crossSpacing();
    const std::size_t last = lines.size() - 1;
    std::int64_t remaining = visibleItemCount;
    std::size_t L = 0;
    std::int64_t count = 0;
    std::int64_t fill = 0;
    std::int64_t widest = 0; // the widest item on the current line
    auto attach = [&](Box* item, std::size_t index) {
        Box::attachInOrder(item, lines[std::min(index, last)].get(), &items);
    };
    // Each item moved to another line would have this box recount and
    // re-measure every line and item: once, after the last move, serves.
    const bool wasDeferring = deferring;
    deferring = true;
    for (Box* item : items) {
        // A hidden item stays in order on the current line but uses no width and leaves both
        // counters alone.
        if (item->isHidden()) {
            attach(item, L);
            continue;
        }
        if (item->getSizePolicy(cross) == kLineBreakPolicy) {
            if (count > 0) {
                attach(item, L + 1);
                L += 2;
            } else {
                attach(item, L);
                L += 1;
            }
            L = std::min(L, last);
            count = 0;
            fill = 0;
            widest = 0;
            --remaining;
            continue;
        }
        const std::int64_t e = item->getPreferredSize()[cross];
        fill += e;
        // The first item stays even if wider than W, and the last line takes whatever is left, so
        // L never passes the end.
        bool stay = count == 0 || L == last;
        if (!stay) {
            // remaining + count is the items on this line plus those unplaced, the current one
            // included. At four the limit drops to 2, so with maxPerLine 3 four items split 2 + 2
            // instead of 3 + 1, and seven split 3 + 2 + 2.
            const std::int64_t limit = remaining + count == 4 ? 2 : maxPerLine;
            const bool underLimit = maxPerLine == 0 || (count < maxPerLine && count < limit);
            const bool fitsAcross = W - s * count >= fill;
            bool equalShareFits = true;
            if (lineDistribution == Distribution::Equal) {
                // With W 200 and s 10, widths 120 and 60 fit by sum (180 against 190), but an
                // equal share is 95, below 120, so the second item starts a new line.
                const std::int64_t q = (W - s * count) / (count + 1);
                equalShareFits = q >= e && q >= widest;
            }
            stay = underLimit && fitsAcross && equalShareFits;
        }
        if (stay) {
            ++count;
            widest = std::max(widest, e);
        } else {
            ++L;
            fill = e;
            count = 1;
            widest = e;
        }
        attach(item, L);
        --remaining;
    }
    deferring = wasDeferring;
    // If the caller was already deferring, the flag is left set for deferUpdates(false) to handle.
    if (!deferring && deferredUpdate) {
        deferredUpdate = false;
        requestUpdate(3);
    }
    if (adaptCrossPolicy) {
        const bool oneLine = L == 0 || (L == 1 && lines[1]->visibleChildren() == 0 &&
                                        lines[1]->childBoxes().empty());
        if (oneLine)
            setSizePolicy(3, 4);
        else
            setSizePolicy(4, 4);
    }
}

} // namespace gui
