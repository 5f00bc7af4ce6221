#pragma once
// The root of a window's widget tree: the controller root that carries the
// window's metrics and palette, and the box root that the window lays out
// at its client size and dispatches events into. Its children are stacked
// over its whole content area. The interface loader builds the widgets
// below it. Main thread only.

#include "gui/Box.h"
#include "gui/VisualController.h"

namespace gui {

class InterfaceRoot : public VisualController, public RootBox {
public:
    explicit InterfaceRoot(EventWindow* window = nullptr) : RootBox(window) {}

    void layoutChildren(bool keepOffsets) override;
    bool takeMinSizeDirty() override;
    bool takePreferredSizeDirty() override;
    Dim getChildrenMinSize() override { return childrenMin; }
    Dim getChildrenPreferredSize() override { return childrenPreferred; }

    /// A pointer check asked for by a box of the tree.
    void requestPointerRecheck() { recheck = true; }
    /// Whether one was asked for since the last call (and forgets it).
    bool takePointerRecheck() {
        const bool r = recheck;
        recheck = false;
        return r;
    }
    void bubbleToParent() override {
        recheck = true;
        RootBox::bubbleToParent();
    }

private:
    using Box::children;

    Dim childrenMin;
    Dim childrenPreferred;
    bool recheck = false;
};

} // namespace gui
