#pragma once
// The presets built into the program.
//
// All built-in presets are one text laid end to end, with a table of names,
// byte offsets and byte lengths into it; preset i is the slice at offset i of
// length i, and its name is the key the settings reader looks it up by.
// Names have the form of a five-character order code, "_", the author, "_-_",
// the preset name and ".qks".
//
// The texts are generated at first use from a freshly built parameter set,
// in the settings-file format, so they carry the factory values.

#include <cstdint>
#include <string_view>

/// The built-in preset table (held by the preset list, read by the settings reader).
struct BuiltinPresetTable {
    std::int32_t count = 0;
    const char* const* names = nullptr;
    const std::int32_t* offsets = nullptr;
    const std::int32_t* lengths = nullptr;
    const char* text = nullptr;

    /// The text of preset `index` (empty outside the table).
    std::string_view presetText(int index) const;
    /// The index of the preset named `name` (compared byte for byte, first
    /// match in table order), −1 when none.
    int find(const char* name) const;
};

/// The table of this program's built-in presets (built at first use; any
/// thread; lives until the program ends).
const BuiltinPresetTable& builtinPresetTable();

/// Names of the two presets a first start loads (no settings file yet).
inline constexpr const char* kDefaultProcessingPreset = "00110_Lumivox_-_Default_processing.qks";
inline constexpr const char* kDefaultCleanUpPreset = "R0010_Lumivox_-_Default_clean-up.qks";
