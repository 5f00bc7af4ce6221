#pragma once
// An overlay that shows exactly one of its children, the selected one,
// which is also its main child and gives it its size. Switches, page
// stacks, slider views and tabs are built on it. Main thread only.

#include "gui/OrderedMultiBox.h"

namespace gui {

class SelectorBox : public OverlayBox {
public:
    /// With `requireSelection` the box always has a selected child once it
    /// has any, and selecting nothing is refused.
    explicit SelectorBox(bool requireSelection) : requireSelection_(requireSelection) {}

    using OverlayBox::addChild;
    /// The first child of a box that requires a selection is selected; every
    /// other child starts with one hide.
    void addChild(Box* child) override;
    /// Shows `child` (nullptr: nothing) and hides the previous selection,
    /// which first receives Escape so it can close what it had open.
    void select(Box* child);
    Box* selected() const { return mainChild; }

private:
    bool requireSelection_;
};

} // namespace gui
