/*
 * Turns an icon's style word and name into the code point of a glyph. The rows of IconNames.inc
 * are loaded once into a map of maps, which later calls only read. parseIconSpec splits a layout
 * text on spaces and looks the words up, and solidIcon does the same lookup with the style fixed
 * to "fas".
 */
#include "gui/IconTable.h"

#include <vector>

namespace gui {

namespace {

struct IconRow {
    const char* style;
    const char* name;
    std::uint32_t codePoint;
};

constexpr IconRow kRows[] = {
#define ICON(style, name, code) {style, name, code},
#include "gui/IconNames.inc"
#undef ICON
};

// Built before main, as the layouts are read on the application thread
// and the names are asked from any thread afterwards.
const IconTable& kBuiltAtStart = IconTable::instance();

} // namespace

IconTable::IconTable() {
    // emplace keeps an entry that is already there, so of two rows with the same style and name
    // the first one counts.
    for (const IconRow& row : kRows)
        styles[row.style].emplace(row.name, row.codePoint);
}

const IconTable& IconTable::instance() {
    static const IconTable table;
    return table;
}

std::optional<std::uint32_t> IconTable::find(std::string_view style, std::string_view name) const {
    auto s = styles.find(std::string(style));
    if (s == styles.end())
        return std::nullopt;
    auto n = s->second.find(std::string(name));
    if (n == s->second.end())
        return std::nullopt;
    return n->second;
}

std::size_t IconTable::count(std::string_view style) const {
    auto s = styles.find(std::string(style));
    return s == styles.end() ? 0 : s->second.size();
}

IconSpec parseIconSpec(std::string_view text) {
    IconSpec spec;
    spec.renderAsIcon = !text.empty();
    if (text.empty())
        return spec;
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = text.find(' ', start);
        // For "fas fa-house" the first space is at 3, giving "fas"; the next turn starts at 4,
        // finds no space and takes the rest.
        words.push_back(text.substr(start, space == std::string_view::npos ? text.npos : space - start));
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    if (words.size() < 2)
        return spec;
    spec.iconFont = words[0] == "fab" ? kBrandIconFont : kIconFont;
    std::string_view name = words[1];
    if (name.substr(0, 3) == "fa-")
        name.remove_prefix(3);
    // An unknown style or name leaves both glyphs at -1, while renderAsIcon stays true.
    if (auto code = IconTable::instance().find(words[0], name)) {
        spec.iconOn = static_cast<std::int32_t>(*code);
        spec.iconOff = spec.iconOn;
    }
    return spec;
}

std::uint32_t solidIcon(std::string_view name) {
    const IconTable& t = IconTable::instance();
    if (auto code = t.find("fas", name))
        return *code;
    return t.find("fas", "notdef").value_or(0xE1FE);
}

} // namespace gui
