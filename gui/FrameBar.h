#pragma once
// A strip of the window's frame around the pages: the buttons row under
// the top bar and the status line at the bottom. It holds the widgets the
// layout lists for it side by side, in the top bar's colours. A strip on
// its own asks the window for no width: the window keeps the size it was
// given, and in a narrow one the widgets shrink to their least widths and
// those that still find no room are cut off at the right edge. A strip in
// a scroller (the buttons row) keeps its widgets' least width, and the
// scroller lets a narrow window scroll along it. Main thread only.

#include "gui/OrderedMultiBox.h"
#include "gui/VisualController.h"

namespace gui {

class FrameBar : public VisualController, public OrderedMultiBox {
public:
    /// `scrolled`: the strip is a scroller's content and keeps its width.
    explicit FrameBar(VisualController* parent, bool scrolled = false);
    ~FrameBar() override;

    void applyMetrics() override;
    void applyColours() override;
    /// Adds a widget after the ones placed before.
    void addWidget(Box* widget);
    /// A bar without widgets takes no room.
    bool isAutoHidden() override { return hideCount > 0 || visibleChildren() == 0; }
    /// Only the height of the widgets, unless scrolled: their widths stay
    /// out of the window's least size (the row's own layout still shares
    /// by them).
    Dim getChildrenMinSize() override {
        return scrolled ? childrenMinSize : Dim(0, childrenMinSize.y());
    }

private:
    bool scrolled;
};

} // namespace gui
