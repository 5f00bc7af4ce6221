#pragma once
// The window metrics and palette entries the controls size and colour
// themselves with, under the names the controls use, and the colour of a
// drawn content (a text or an icon) that follows its box's style flags.
// Main thread only.

#include <cstdint>

#include "gui/DPI.h"
#include "gui/Palette.h"
#include "gui/StateColour.h"
#include "gui/VisualController.h"

namespace gui {

/// Sizes of the controls, read from the window metrics (96-dpi values
/// without metrics).
namespace metric {
inline std::int64_t of(const DPI* d, int index, std::int64_t fallback) {
    return d != nullptr ? d->size(index) : fallback;
}
/// Text padding beside labels (base 7).
inline std::int64_t padding(const DPI* d) {
    return of(d, DPI::TextMargin, 7);
}
/// Spacing between items (base 5).
inline std::int64_t spacing(const DPI* d) {
    return of(d, DPI::ItemSpacing, 5);
}
/// Width of a raised button's bevel (base 2).
inline std::int64_t bevelWidth(const DPI* d) {
    return of(d, DPI::InnerMargin, 2);
}
/// Height of a standard control row (base 35).
inline std::int64_t rowHeight(const DPI* d) {
    return of(d, DPI::ControlHeight, 35);
}
/// Height of a compact row (base 25).
inline std::int64_t compactHeight(const DPI* d) {
    return of(d, DPI::RowHeight, 25);
}
/// A wide unit: the width of a standard field (base 200).
inline std::int64_t wideUnit(const DPI* d) {
    return of(d, DPI::ColumnWidth, 200);
}
/// A frame line, never rescaled.
inline std::int64_t lineWidth(const DPI*) {
    return 1;
}
} // namespace metric

/// Style flag 8 of the controls: pressed, on, or editing (by control).
inline constexpr std::uint64_t kOnFlag = 8;

/// Palette entries by the names the controls use.
namespace PaletteEntry {
inline constexpr int accent = 20;
inline constexpr int highlight = 21;
inline constexpr int mistWhite = 24;
inline constexpr int faintWhite = 25;
inline constexpr int softWhite = 26;
inline constexpr int dimWhite = 27;
inline constexpr int halfBlack = 28;
inline constexpr int black = 33;
inline constexpr int darkFace = 34;
inline constexpr int white = 35;
inline constexpr int text = 42;
inline constexpr int editText = 44;
inline constexpr int selection = 45;
inline constexpr int alarm = 46;
inline constexpr int ok = 47;
} // namespace PaletteEntry

/// Palette entry `entry` of the node's palette (the built-in one without).
inline ARGB paletteColour(const VisualController& node, int entry) {
    return (node.colours() != nullptr ? *node.colours() : getPalette()).colour(entry);
}

/// The colour of a drawn content: state colours, an opacity, and the
/// effective colour (alpha = opacity x 255, truncated, when the opacity is
/// not 1).
struct ContentColour {
    StateColour colour;
    float opacity = 1.0f;
    ARGB effective = 0;

    /// Resolves for `flags`; true when the effective colour changed.
    bool update(std::uint64_t flags) {
        colour.resolve(flags);
        ARGB e = colour.current();
        if (opacity != 1.0f)
            e = (static_cast<ARGB>(static_cast<std::uint32_t>(opacity * 255.0f)) << 24) |
                (e & 0xFFFFFFu);
        if (e == effective)
            return false;
        effective = e;
        return true;
    }
    void set(ARGB argb, std::uint64_t mask = 0, bool blend = false) {
        if (mask == 0)
            colour.setDefault(argb);
        else
            colour.setForState(argb, mask, blend);
    }
};

} // namespace gui
