#pragma once
// The font faces built into the program, by built-in number:
// 0 "Consolas.ttf", 1 "fas.otf", 2 "fabr.otf", 3 "segoeui.ttf",
// 4 "segoeuib.ttf", 5 "lcd.ttf". They lie one after another in one block,
// found through a table of offsets and one of sizes.

#include <cstddef>
#include <span>
#include <string_view>

namespace resources {

inline constexpr int kEmbeddedFontCount = 6;

/// The built-in name of face `index` (0 to 5).
std::string_view embeddedFontName(int index);

/// The bytes of face `index`; empty when that face was not available to the
/// build or the index is out of range.
std::span<const unsigned char> embeddedFont(int index);

/// The built-in face of a file name ("segoeui.ttf", ...); empty when the
/// name is not one of the six or its face is not built in.
std::span<const unsigned char> embeddedFontNamed(std::string_view name);

} // namespace resources
