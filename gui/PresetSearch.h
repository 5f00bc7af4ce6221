#pragma once
// The rules the preset browser files and finds its cards by: which tab a
// preset belongs in, the tabs' labels, and the search over a preset's name,
// author and description. Kept apart from the browser's widgets so that a
// refresh and a keystroke cost only these comparisons. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

/// The browser's tabs, in their order.
enum class PresetTab : int { Recent = 0, Custom = 1, Repair = 2, Processing = 3, Transmitting = 4 };
inline constexpr int kPresetTabCount = 5;

/// A tab's label; the compact browser shortens two of them.
const char* presetTabLabel(PresetTab tab, bool compact);

/// Whether a preset has a card in `tab`: Recent once it was used (usage 0
/// or more), Custom unless built in, the three category tabs by contents
/// bits 0 (clean-up), 1 (processing) and 2 (FM).
bool presetInTab(PresetTab tab, std::int32_t usage, bool builtIn, std::uint32_t contents);

/// A preset text as the search compares it: one character per byte, the
/// byte taken as unsigned (ISO 8859-1), and only A to Z lower-cased, so
/// that bytes above 0x7F compare as themselves.
std::u32string searchTextOf(std::string_view bytes);
/// A typed query lower-cased the same way (A to Z only).
std::u32string searchQueryOf(const std::vector<std::uint32_t>& typed);

/// The start of every occurrence of `query` in `text`, overlapping ones
/// included (the next search starts one character after the last start);
/// none for an empty query.
std::vector<std::int32_t> occurrencesOf(const std::u32string& text, const std::u32string& query);

} // namespace gui
