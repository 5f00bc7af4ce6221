#include "gui/displays/ContentBox.h"

#include "app/Model.h"
#include "gui/DPI.h"
#include "gui/Palette.h"

namespace gui::display {

void fillRect(DrawBuffer& buffer, const Rect& r, ARGB colour) {
    // The same as narrowing the clip to r and filling it, without the clip's
    // save and restore: meters draw many small rectangles.
    if ((colour >> 24) == 0xFFu)
        fillPixels(buffer.pixelData(), buffer.bufferWidth(), r, buffer.currentClip(), colour);
    else
        blendFillPixels(buffer.pixelData(), buffer.bufferWidth(), r, buffer.currentClip(), colour);
}

BitmapAllocator& bitmapAllocator() {
    static BitmapAllocator allocator = &std::malloc;
    return allocator;
}

const Palette& paletteOf(const VisualController& node) {
    return node.colours() != nullptr ? *node.colours() : getPalette();
}

// The metrics keep both pairs in one record: (wide unit, row height), then
// the graph size.
Dim panelSize(const DPI* dpi) {
    return dpi != nullptr ? Dim(dpi->boxes().x0(), dpi->boxes().x1()) : Dim(200, 35);
}

Dim graphSize(const DPI* dpi) {
    return dpi != nullptr ? Dim(dpi->boxes().y0(), dpi->boxes().y1()) : Dim(5, 100);
}

Model* ownerModel(const Param* p) {
    return p != nullptr ? dynamic_cast<Model*>(p->owner) : nullptr;
}

std::unique_lock<std::recursive_mutex> holdSettings(Model* model) {
    return model != nullptr ? model->holdSettings() : std::unique_lock<std::recursive_mutex>();
}

} // namespace gui::display
