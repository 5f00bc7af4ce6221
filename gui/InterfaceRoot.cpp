#include "gui/InterfaceRoot.h"

#include <algorithm>

namespace gui {

Dim InterfaceRoot::largestChild(bool preferred) const {
    Dim d(0, 0);
    for (const Box* c : children) {
        if (c->isHidden())
            continue;
        const Dim& s = preferred ? c->getPreferredSize() : c->getMinSize();
        d = Dim(std::max(d.x(), s.x()), std::max(d.y(), s.y()));
    }
    return d;
}

bool InterfaceRoot::takeMinSizeDirty() {
    if (!RootBox::takeMinSizeDirty())
        return false;
    childrenMin = largestChild(false);
    return true;
}

bool InterfaceRoot::takePreferredSizeDirty() {
    if (!RootBox::takePreferredSizeDirty())
        return false;
    childrenPreferred = largestChild(true);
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
