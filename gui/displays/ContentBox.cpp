#include "gui/displays/ContentBox.h"

#include "app/Model.h"
#include "gui/Palette.h"

namespace gui::display {

void fillRect(DrawBuffer& buffer, const Rect& r, ARGB colour) {
    const Rect saved = buffer.pushClip(r);
    if (!buffer.currentClip().isEmpty()) {
        if ((colour >> 24) == 0xFFu)
            buffer.fill(colour);
        else
            buffer.blendFill(colour);
    }
    buffer.replaceClip(saved);
}

BitmapAllocator& bitmapAllocator() {
    static BitmapAllocator allocator = &std::malloc;
    return allocator;
}

const Palette& paletteOf(const VisualController& node) {
    return node.colours() != nullptr ? *node.colours() : getPalette();
}

Model* ownerModel(const Param* p) {
    return p != nullptr ? dynamic_cast<Model*>(p->owner) : nullptr;
}

} // namespace gui::display
