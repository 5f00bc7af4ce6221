/*
 * Checks how icon specs are parsed into a font number and code points, and that the icon table
 * holds the right code point for each name. The table is tested against fixed values and, where
 * the icon package is installed, the rows of gui/IconNames.inc are read as text and compared with
 * its metadata. Adding or removing a row means updating the expected counts as well.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "gui/IconTable.h"
#include "support/PeerSkip.h"

namespace gui {
namespace {

// The code is signed so that -1 can stand for no icon found. The font is 10 for "fab" and 9 in the
// other cases, including an unknown style and an empty text.
struct SpecCase {
    const char* text;
    std::int32_t font;
    bool renderAsIcon;
    std::int32_t code;
};

// Only the empty text turns icon rendering off; a spec that names no known icon keeps it on with
// code -1. Words after the name are ignored.
TEST(IconSpecs, AreReadByStyleAndNameWithOrWithoutThePrefix) {
    const SpecCase cases[] = {
        {"fas fa-house", 9, true, 0xF015},
        {"fas house", 9, true, 0xF015},
        {"fab fa-square-facebook", 10, true, 0xF082},
        {"fab square-facebook", 10, true, 0xF082},
        {"fas fa-square-facebook", 9, true, -1}, // a brand name under the solid style
        {"far house", 9, true, -1},              // a style the table has not
        {"fas", 9, true, -1},                    // one word
        {"fas  fa-house", 9, true, -1},          // two spaces: the name is empty
        {"fas FA-house", 9, true, -1},           // the prefix is case-sensitive
        {"fas fa-House", 9, true, -1},           // and so are the names
        {"fas fa-house extra words", 9, true, 0xF015},
        {"", 9, false, -1},
    };
    for (const SpecCase& c : cases) {
        SCOPED_TRACE(c.text);
        const IconSpec s = parseIconSpec(c.text);
        EXPECT_EQ(s.iconFont, c.font);
        EXPECT_EQ(s.renderAsIcon, c.renderAsIcon);
        EXPECT_EQ(s.iconOn, c.code);
        // A single spec gives the same code for the on and off states.
        EXPECT_EQ(s.iconOff, c.code);
    }
}

TEST(IconTable, HoldsTheNamesTheLayoutsUseAtTheirCodePoints) {
    const IconTable& t = IconTable::instance();
    // Names are counted per style, so a new row changes one of these two numbers.
    EXPECT_EQ(t.count("fas"), 94u);
    EXPECT_EQ(t.count("fab"), 2u);
    const std::pair<const char*, std::uint32_t> rows[] = {
        {"0", 0x30}, {"9", 0x39}, {"exclamation", 0x21}, {"plus", 0x2B}, {"period", 0x2E},
        {"notdef", 0xE1FE}, {"power-off", 0xF011}, {"square-check", 0xF14A}, {"square", 0xF0C8},
        {"arrow-rotate-left", 0xF0E2}, {"folder-open", 0xF07C}, {"floppy-disk", 0xF0C7},
        {"circle-info", 0xF05A}, {"circle-xmark", 0xF057}, {"circle-stop", 0xF28D},
        {"location-dot", 0xF3C5}, {"not-equal", 0xF53E}, {"headphones", 0xF025},
        {"maximize", 0xF31E}, {"minimize", 0xF78C}};
    for (const auto& [name, code] : rows)
        EXPECT_EQ(t.find("fas", name), code) << name;
    EXPECT_EQ(t.find("fab", "square-facebook"), 0xF082u);
    EXPECT_EQ(t.find("fab", "square-twitter"), 0xF081u);
}

// The table is generated from the pinned icon package's metadata: every row
// still names the code point the installed metadata gives.
TEST(IconTable, AgreesWithTheIconPackageMetadata) {
    const std::filesystem::path meta = std::filesystem::path(LUMIVOX_SOURCE_DIR) /
                                       "node_modules/@fortawesome/fontawesome-free/metadata/icon-families.json";
    // Tested before parsing, because parsing a file that did not open throws.
    if (!std::filesystem::exists(meta))
        PEER_UNAVAILABLE("the icon package is not installed (npm ci)");
    std::ifstream in(meta);
    const nlohmann::json icons = nlohmann::json::parse(in);
    std::ifstream rows(std::filesystem::path(LUMIVOX_SOURCE_DIR) / "gui/IconNames.inc");
    // A row such as ICON("fas", "house", 0xF015) yields the style, the name and the hex digits.
    // The whole line has to match, with upper-case digits, or the row is passed over.
    const std::regex row(R"re(ICON\("(\w+)", "([\w-]+)", 0x([0-9A-F]+)\))re");
    std::string line;
    int checked = 0;
    while (std::getline(rows, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, row))
            continue;
        const std::string name = m[2];
        // The lookup must come first: indexing a const object with a missing key is undefined.
        if (!icons.contains(name))
            continue; // a plain character the package does not list
        // Both sides are read as base 16 numbers, so letter case does not matter: "f015" and
        // "F015" are both 61461.
        EXPECT_EQ(std::stoul(icons[name]["unicode"].get<std::string>(), nullptr, 16),
                  std::stoul(m[3].str(), nullptr, 16))
            << name;
        ++checked;
    }
    // Without this count, a changed row format would match nothing and the test would still pass.
    EXPECT_EQ(checked, 95);
}

} // namespace
} // namespace gui
