#pragma once
// A table of presets built into the program: all their texts laid end to end,
// with a table of names, byte offsets and byte lengths into it. Preset i is
// the slice at offset i of length i; its name is the key the settings reader
// looks it up by.

#include <cstdint>
#include <string_view>

/// The built-in preset table (held by the preset list, read by the settings reader).
struct BuiltinPresetTable {
    std::int32_t count = 0;
    const char* const* names = nullptr;
    const std::int32_t* offsets = nullptr;
    const std::int32_t* lengths = nullptr;
    const char* text = nullptr;
    /// For a table whose texts are made when first read: makes them (once)
    /// and gives the complete table, which presetText reads instead. Null
    /// when the arrays above hold the texts.
    const BuiltinPresetTable& (*makeTexts)() = nullptr;

    /// The text of preset `index` (empty outside the table); makes the
    /// texts first where they are made when first read.
    std::string_view presetText(int index) const;
    /// The index of the preset named `name` (compared byte for byte, first
    /// match in table order), −1 when none.
    int find(const char* name) const;
};
