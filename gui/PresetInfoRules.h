#pragma once
// What the preset information page shows for a preset, and how a typed
// name, author or description becomes the bytes a preset file stores.
// Kept apart from the page's widgets; main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace gui {

/// The page's parts that come and go with the preset shown.
struct PresetInfoParts {
    bool fieldsEditable = false;
    bool descriptionShown = false;
    bool saveShown = false;
    bool dateShown = false;
    bool optionsShown = false;
    bool deleteShown = false;
    /// Load repair; processing; repair and processing; repair, processing
    /// and FM; all settings.
    bool load[5] = {};
};

/// The parts for a preset: built in or not, the new-preset entry or a
/// listed one, its contents bits (0 clean-up, 1 processing, 2 FM), whether
/// it has a date and an empty description. The load and delete buttons of
/// the new-preset entry keep `previous`'s state (its options are hidden).
PresetInfoParts presetInfoParts(bool builtIn, bool newPreset, std::uint32_t contents, bool hasDate,
                                bool descriptionEmpty, const PresetInfoParts& previous = {});

/// A typed preset text as stored: code points up to U+00FF as their byte,
/// any other as "?". False, with `out` untouched, when the text is longer
/// than `limit` characters (a text is never cut without a word).
bool presetTextBytes(const std::vector<std::uint32_t>& typed, std::size_t limit, std::string& out);

/// The longest name, author and description a preset keeps.
inline constexpr std::size_t kPresetNameLimit = 64;
inline constexpr std::size_t kPresetAuthorLimit = 64;
inline constexpr std::size_t kPresetDescriptionLimit = 384;

} // namespace gui
