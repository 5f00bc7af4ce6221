#include "gui/displays/FrequencyDisplay.h"

#include <algorithm>

// The services of the interface a node belongs to, under the header's newer
// name where the tree has it.
#if __has_include("gui/InterfaceServices.h")
#include "gui/InterfaceServices.h"
#else
#include "gui/Interface.h"
#endif

namespace gui {

bool addToOverlay(VisualController& node, Box& box) {
    auto* root = node.rootObject();
    Box* layer = root != nullptr ? root->getOverlayLayer() : nullptr;
    box.setFloating(true);
    box.setSizePolicy(0, 0); // its own size, wherever its offset puts it
    if (layer == nullptr)
        return false;
    layer->addChild(&box);
    return true;
}

void removeFromOverlay(Box& box) {
    if (box.parentBox() != nullptr)
        box.parentBox()->removeChild(&box);
}

ValueMarker::ValueMarker(VisualController* readout)
    : label(readout, 0, CodePoints{}, 0, -1, 32), dot(readout, iconOf(6, 0x2022)) {
    label.setBackgroundOpacity(0.2f);
    dot.setBackgroundOpacity(0.0f);
    addToOverlay(label, label);
    addToOverlay(dot, dot);
    label.hide();
    dot.hide();
}

ValueMarker::~ValueMarker() {
    removeFromOverlay(dot);
    removeFromOverlay(label);
}

void ValueMarker::setColour(const VisualController& palette, ARGB colour) {
    label.setBackgroundColour(paletteColour(palette, 33));
    label.setTextColour(colour);
    dot.setIconColour(colour);
}

void ValueMarker::setShown(bool show) {
    label.setShown(show, false);
    dot.setShown(show, false);
}

void ValueMarker::setText(const char* t) {
    std::snprintf(text, sizeof text, "%s", t);
    label.setText(text, false);
}

void ValueMarker::place(std::int64_t x, std::int64_t y, const Rect& inside) {
    const Dim d = dot.getPreferredSize();
    const Dim l = label.getPreferredSize();
    const Loc o = overlayOrigin(dot);
    dot.setOffset(Loc(x - d.x() / 2 - o.x(), y - d.y() / 2 - o.y()));
    // The label right of the dot, or left of it where the display ends
    // first, and never above or below the display.
    std::int64_t lx = x + d.x() / 2;
    if (lx + l.x() > inside.x1())
        lx = x - d.x() / 2 - l.x();
    lx = std::max(lx, inside.x0());
    std::int64_t ly = y - 2 * (l.y() / 3);
    ly = std::max(std::min(ly, inside.y1() - l.y()), inside.y0());
    label.setOffset(Loc(lx - o.x(), ly - o.y()));
}

} // namespace gui
