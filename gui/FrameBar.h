#pragma once
// A strip of the window's frame around the pages: the buttons row under
// the top bar and the status line at the bottom. It holds the widgets the
// layout lists for it side by side, in the top bar's colours. Main thread
// only.

#include "gui/OrderedMultiBox.h"
#include "gui/VisualController.h"

namespace gui {

class FrameBar : public VisualController, public OrderedMultiBox {
public:
    explicit FrameBar(VisualController* parent);
    ~FrameBar() override;

    void applyMetrics() override;
    void applyColours() override;
    /// Adds a widget after the ones placed before.
    void addWidget(Box* widget);
    /// A bar without widgets takes no room.
    bool isAutoHidden() override { return hideCount > 0 || visibleChildren() == 0; }
};

} // namespace gui
