/*
 * Files presets under the browser's tabs and finds typed text in their names, authors and
 * descriptions. searchTextOf and searchQueryOf fold both sides alike, so that occurrencesOf can
 * compare them character for character.
 */
#include "gui/PresetSearch.h"

namespace gui {

namespace {

// Folding swaps one character for one, so a position in the folded text is also the position in
// the shown text.
constexpr char32_t lowerAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c; }

} // namespace

const char* presetTabLabel(PresetTab tab, bool compact) {
    switch (tab) {
    case PresetTab::Recent: return "Recent";
    case PresetTab::Custom: return "Custom";
    case PresetTab::Repair: return "Repair";
    case PresetTab::Processing: return compact ? "Proc" : "Processing";
    case PresetTab::Transmitting: return compact ? "Transmt" : "Transmitting";
    }
    return "Custom";
}

bool presetInTab(PresetTab tab, std::int32_t usage, bool builtIn, std::uint32_t contents) {
    switch (tab) {
    case PresetTab::Recent: return usage >= 0;
    case PresetTab::Custom: return !builtIn;
    case PresetTab::Repair: return (contents & 1u) != 0;
    case PresetTab::Processing: return (contents & 2u) != 0;
    case PresetTab::Transmitting: return (contents & 4u) != 0;
    }
    return false;
}

std::u32string searchTextOf(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    // Where char is signed, byte 0xE9 would widen to a huge value and never equal a typed U+00E9.
    for (char b : bytes)
        out.push_back(lowerAscii(static_cast<unsigned char>(b)));
    return out;
}

std::u32string searchQueryOf(const std::vector<std::uint32_t>& typed) {
    std::u32string out;
    out.reserve(typed.size());
    for (std::uint32_t c : typed)
        out.push_back(lowerAscii(static_cast<char32_t>(c)));
    return out;
}

std::vector<std::int32_t> occurrencesOf(const std::u32string& text, const std::u32string& query) {
    std::vector<std::int32_t> starts;
    if (query.empty())
        return starts;
    // Looking for "aa" in "aaaa" gives 0, 1 and 2.
    for (std::size_t at = text.find(query); at != std::u32string::npos; at = text.find(query, at + 1))
        starts.push_back(static_cast<std::int32_t>(at));
    return starts;
}

} // namespace gui
