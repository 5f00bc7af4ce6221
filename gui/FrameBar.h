#pragma once
// A strip of the window's frame around the pages: the buttons row under
// the top bar and the status line at the bottom. It holds the widgets the
// layout lists for it side by side, in the top bar's colours, each at the
// width its text needs; where the window is too narrow for one line the
// widgets that do not fit go on to a further line, so that every text shows
// whole and every widget stays in view. The strip asks the window for no
// width beyond its widest widget. Main thread only.

#include "gui/ResizableMultiBox.h"
#include "gui/VisualController.h"

namespace gui {

class FrameBar : public VisualController, public ResizableMultiBox {
public:
    explicit FrameBar(VisualController* parent);
    ~FrameBar() override;

    void applyMetrics() override;
    void applyColours() override;
    /// Adds a widget after the ones placed before.
    void addWidget(Box* widget);
    /// A bar without widgets takes no room.
    bool isAutoHidden() override { return hideCount > 0 || visibleChildren() == 0; }
    /// One line's height: the further lines of a narrow window come from
    /// the preferred height (the window's column gives the strips theirs
    /// before the pages), and do not raise the window's least height.
    Dim getChildrenMinSize() override;
};

} // namespace gui
