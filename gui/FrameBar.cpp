#include "gui/FrameBar.h"

#include <algorithm>

#include "gui/StructureLook.h"

namespace gui {

FrameBar::FrameBar(VisualController* parent) : VisualController(parent), ResizableMultiBox(1, false) {
    // Each line shares its room by the widgets' own widths, so that none
    // gets less than its text needs while the line has room for it.
    setDistribution(Distribution::Proportional);
    // As wide as the window and as tall as its lines: the pages between the
    // two strips take the height that is left.
    setSizePolicy(4, 0);
}

FrameBar::~FrameBar() { ResizableMultiBox::removeAllChildren(); }

void FrameBar::addWidget(Box* widget) {
    if (widget == nullptr)
        return;
    addChild(widget);
}

Dim FrameBar::getChildrenMinSize() {
    std::int64_t tallest = 0;
    for (const Box* item : getItems())
        if (!item->isHidden())
            tallest = std::max(tallest, item->getMinSize().y());
    return Dim(childrenMinSize.x(), tallest);
}

void FrameBar::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t s = look::smallSpacing(*this);
    setSpacing(s);
    setPadding(s, s, look::tinySpacing(*this), look::tinySpacing(*this));
    setMinSize(Dim(look::rowHeight(*this), look::rowHeight(*this)));
}

void FrameBar::applyColours() {
    VisualController::applyColours();
    setBackgroundColour(look::colour(*this, look::black));
}

} // namespace gui
