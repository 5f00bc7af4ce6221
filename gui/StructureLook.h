#pragma once
// The sizes and palette entries the interface structure (pages, sections,
// menus, bars) takes from a window's metrics and palette.

#include <cmath>
#include <cstdint>

#include "gui/DPI.h"
#include "gui/Font.h"
#include "gui/controls/ControlLook.h"

namespace gui::look {

inline std::int64_t dpiSize(const VisualController& n, int index, std::int64_t fallback) {
    return n.metrics() != nullptr ? n.metrics()->size(index) : fallback;
}
inline std::int64_t spacing(const VisualController& n) { return dpiSize(n, DPI::TextMargin, 7); }
inline std::int64_t smallSpacing(const VisualController& n) { return dpiSize(n, DPI::ItemSpacing, 5); }
inline std::int64_t tinySpacing(const VisualController& n) { return dpiSize(n, DPI::InnerMargin, 2); }
inline std::int64_t buttonHeight(const VisualController& n) { return dpiSize(n, DPI::ControlHeight, 35); }
inline std::int64_t rowHeight(const VisualController& n) { return dpiSize(n, DPI::RowHeight, 25); }
inline std::int64_t columnWidth(const VisualController& n) { return dpiSize(n, DPI::ColumnWidth, 200); }
inline std::int64_t borderWidth(const VisualController&) { return 1; }
/// `px` of a standard-density screen at the node's metrics.
inline std::int64_t scaled(const VisualController& n, std::int64_t px) {
    return n.metrics() != nullptr ? static_cast<std::int64_t>(std::lround(static_cast<float>(px) * n.metrics()->scaleFactor()))
                                  : px;
}
/// The unscaled 10 px step beside the spacings (the scroll-bar base).
inline std::int64_t size19(const VisualController& n) { return dpiSize(n, DPI::ScrollBar, 10); }
/// Line height of font `id` at the node's metrics.
inline std::int64_t lineHeight(const VisualController& n, int id) {
    return n.metrics() != nullptr ? getFont(id).lineHeightAt(*n.metrics()) : 16;
}

/// Palette entries of the structure's look.
inline constexpr int accent = 21;
inline constexpr int highlight = 22;
inline constexpr int hoverWash = 26;
inline constexpr int dimOverlay = 28;
inline constexpr int inactiveTitle = 29;
inline constexpr int black = 33;
inline constexpr int panel = 34;
inline constexpr int frame = 40;
inline constexpr int text = 42;
inline constexpr int softText = 43;

inline ARGB colour(const VisualController& n, int entry) { return paletteColour(n, entry); }

inline constexpr std::uint64_t kHoveredFlag = 1;
inline constexpr std::uint64_t kInactiveFlag = 2;

} // namespace gui::look
