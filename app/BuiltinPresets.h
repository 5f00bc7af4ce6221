#pragma once
// The presets built into the program.
//
// Names have the form of a five-character order code, "_", the author, "_-_",
// the preset name and ".qks".
//
// The texts are generated at first use: the factory values of the preset's
// scope, written from a freshly built parameter set in the settings-file
// format, with the preset's own table laid over them. The tables live in
// resources/presets/ and are built into the program.

#include "params/BuiltinPresetTable.h"

#include <span>

/// The table of this program's built-in presets (built at first use; any
/// thread; lives until the program ends).
const BuiltinPresetTable& builtinPresetTable();

/// One built-in preset: its name, the save scope its values come from and
/// what it sets over that scope's factory values (its preset information
/// included), in the settings-file format.
struct BuiltinPresetSource {
    const char* name;
    int scope;
    const char* table;
};

/// Makes the texts now rather than at their first read: for a start that
/// loads them (a first start), before its parameter set is built, which then
/// takes over the memory the texts' own parameter set frees (texts made later
/// give that memory back to the system). Any thread.
void makeBuiltinPresetTexts();

/// The sources of the built-in presets, in table order.
std::span<const BuiltinPresetSource> builtinPresetSources();

/// Names of the two presets a first start loads (no settings file yet).
inline constexpr const char* kDefaultProcessingPreset = "00110_Lumivox_-_Default_processing.qks";
inline constexpr const char* kDefaultCleanUpPreset = "R0010_Lumivox_-_Default_clean-up.qks";
