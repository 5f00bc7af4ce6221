/*
 * Shows one glyph in a box of the glyph's size, clipped to the visible area and redrawn when its
 * effective colour changes.
 */
#include "gui/controls/IconBox.h"

#include "gui/DrawBuffer.h"

namespace gui {

IconBox::IconBox(VisualController* parent, std::uint64_t icon) : VisualController(parent) {
    glyph = std::make_unique<Icon>(this, icon);
    glyph->setSize(glyph->computeSize());
    markLayoutDirty(true, true, true);
}

void IconBox::applyMetrics() {
    VisualController::applyMetrics();
    markLayoutDirty(false, true, true);
}

void IconBox::addOwnContentBounds() {
    // Rect takes both x edges, then both y edges: origin (10, 20) and a 16 by 16 glyph give 10,
    // 26, 20, 36.
    Rect r(contentOrigin.x(), contentOrigin.x() + glyph->contentSize().x(), contentOrigin.y(),
           contentOrigin.y() + glyph->contentSize().y());
    r.intersect(visibleRect);
    contentBounds.unite(r);
}

void IconBox::drawContent(DrawBuffer& buffer) {
    const Rect saved = buffer.pushClip(visibleRect);
    if (!buffer.currentClip().isEmpty())
        glyph->draw(buffer, contentOrigin, colour.effective);
    // Runs even when nothing was drawn, or later drawing would keep this box's clip.
    buffer.replaceClip(saved);
}

void IconBox::onStyleFlagsChanged() {
    if (colour.update(styleFlags))
        invalidateVisible();
}

void IconBox::setIconColour(ARGB argb, std::uint64_t mask, bool blend) {
    colour.set(argb, mask, blend);
    if (colour.update(styleFlags))
        invalidateVisible();
}

} // namespace gui
