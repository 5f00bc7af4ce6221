#pragma once
// The records with which the interface builder hands a control its look: the
// style of the group it sits in and the options of its layout entry.

#include <cstdint>

class Param;

namespace gui {

class Box;

/// A glyph code point that is not given.
inline constexpr std::uint32_t kNoIcon = 0xFFFFFFFFu;

struct WidgetStyle {
    /// The overlay box popups and floating boxes go into.
    Box* popupLayer = nullptr;
    bool noLabel = false;
    bool plain = false;
    bool compact = false;
    bool vertical = false;
    bool verticalFlag2 = false;
    /// In a "checkbox" group: the switch parameter of the group's first widget.
    Param* linkedParameter = nullptr;
    float sizeFactor = 1.0f;
};

struct WidgetOptions {
    std::uint32_t iconFont = 9;
    bool iconOnly = false;
    std::uint32_t iconCode = kNoIcon;
    std::uint32_t offIconCode = kNoIcon;
    /// 1 fixed, 2 otherwise.
    int sizePolicy = 2;
    bool mono = false;
    bool flat = false;
};

} // namespace gui
