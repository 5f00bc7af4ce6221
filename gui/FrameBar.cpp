#include "gui/FrameBar.h"

#include "gui/StructureLook.h"

namespace gui {

FrameBar::FrameBar(VisualController* parent, bool scrolled_)
    : VisualController(parent), OrderedMultiBox(0), scrolled(scrolled_) {
    setDistribution(0);
    // As wide as the window and as tall as its widgets: the pages between
    // the two strips take the height that is left.
    setSizePolicy(4, 0);
}

FrameBar::~FrameBar() { OrderedMultiBox::removeAllChildren(); }

void FrameBar::addWidget(Box* widget) {
    if (widget == nullptr)
        return;
    addChild(widget);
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
