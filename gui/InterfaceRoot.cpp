/*
 * Caches the children's largest extents whenever RootBox reports a size as dirty, and gives each
 * child that is not hidden the full content size at the origin, so siblings overlap.
 */
#include "gui/InterfaceRoot.h"

#include "gui/OrderedMultiBox.h"

namespace gui {

bool InterfaceRoot::takeMinSizeDirty() {
    if (!RootBox::takeMinSizeDirty())
        return false;
    childrenMin = largestExtent(children, false);
    return true;
}

bool InterfaceRoot::takePreferredSizeDirty() {
    if (!RootBox::takePreferredSizeDirty())
        return false;
    childrenPreferred = largestExtent(children, true);
    return true;
}

void InterfaceRoot::layoutChildren(bool) {
    for (Box* c : children) {
        if (c->isHidden())
            continue;
        layoutHelper(c, contentSize);
        c->setOffset(Loc(0, 0));
    }
}

} // namespace gui
