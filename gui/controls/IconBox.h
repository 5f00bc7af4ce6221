#pragma once
// The content box of one icon glyph (the code point in the high 32 bits of
// the icon value, the font id in the low 32 bits): a box as large as the
// glyph, drawn in a colour that follows the box's style flags. Buttons,
// switches and keys put their glyphs in one. Main thread only.

#include <cstdint>
#include <memory>

#include "gui/Box.h"
#include "gui/Text.h"
#include "gui/controls/ControlLook.h"

namespace gui {

/// An icon value from a font id and a code point.
constexpr std::uint64_t iconOf(std::uint32_t fontId, std::uint32_t codePoint) {
    return Icon::pack(fontId, codePoint);
}

class IconBox : public VisualController, public Box {
public:
    IconBox(VisualController* parent, std::uint64_t icon);

    void applyMetrics() override;
    Dim getChildrenMinSize() override { return glyph->contentSize(); }
    Dim getChildrenPreferredSize() override { return glyph->contentSize(); }
    bool isAutoHidden() override { return hideCount > 0; }
    bool hasNoVisibleChildren() const override { return false; }
    void addOwnContentBounds() override;
    void drawContent(DrawBuffer& buffer) override;
    void onStyleFlagsChanged() override;

    void setIconColour(ARGB argb, std::uint64_t mask = 0, bool blend = false);
    ARGB effectiveIconColour() const { return colour.effective; }
    std::uint32_t codePoint() const { return glyph->iconCodePoint(); }
    const Dim& glyphSize() const { return glyph->contentSize(); }
    /// The line height of the icon's font at the current metrics.
    std::int64_t fontLineHeight() const { return glyph->currentSizedFont().lineHeight; }

private:
    std::unique_ptr<Icon> glyph;
    ContentColour colour;
};

} // namespace gui
