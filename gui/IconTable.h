#pragma once
// Icon names as the layout files write them ("fas fa-house"): a style word
// and a name, turned into the code point of a glyph of the icon fonts.
// The table is built before main and only read afterwards (any thread).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace gui {

/// The icon fonts by number: solid icons at 12, 16 and 22 points, brands at 16.
inline constexpr std::int32_t kSmallIconFont = 8;
inline constexpr std::int32_t kIconFont = 9;
inline constexpr std::int32_t kBrandIconFont = 10;
inline constexpr std::int32_t kLargeIconFont = 11;

/// Style ("fas", "fab") -> name (without "fa-") -> code point. Case-sensitive.
class IconTable {
public:
    /// The one table.
    static const IconTable& instance();

    /// The code point of `name` in `style`, or nothing.
    std::optional<std::uint32_t> find(std::string_view style, std::string_view name) const;
    /// Number of names of a style (0 for an unknown style).
    std::size_t count(std::string_view style) const;

private:
    IconTable();
    std::unordered_map<std::string, std::unordered_map<std::string, std::uint32_t>> styles;
};

/// One icon specification read: the font to draw it with, whether the
/// widget is drawn as an icon (the text was not empty), and the glyph of
/// both states (-1 when the text names none).
struct IconSpec {
    std::int32_t iconFont = kIconFont;
    bool renderAsIcon = false;
    std::int32_t iconOn = -1;
    std::int32_t iconOff = -1;
};

/// Reads "style name" (the name with or without "fa-"); words after the
/// second are ignored, two spaces in a row give an empty word.
IconSpec parseIconSpec(std::string_view text);

/// The code point of a solid icon every build has (a missing name gives
/// the "notdef" glyph). For icons fixed in the code.
std::uint32_t solidIcon(std::string_view name);

} // namespace gui
