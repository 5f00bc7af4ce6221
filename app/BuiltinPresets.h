#pragma once
// The presets built into the program.
//
// Names have the form of a five-character order code, "_", the author, "_-_",
// the preset name and ".qks".
//
// The texts are generated at first use from a freshly built parameter set,
// in the settings-file format, so they carry the factory values.

#include "params/BuiltinPresetTable.h"

/// The table of this program's built-in presets (built at first use; any
/// thread; lives until the program ends).
const BuiltinPresetTable& builtinPresetTable();

/// Names of the two presets a first start loads (no settings file yet).
inline constexpr const char* kDefaultProcessingPreset = "00110_Lumivox_-_Default_processing.qks";
inline constexpr const char* kDefaultCleanUpPreset = "R0010_Lumivox_-_Default_clean-up.qks";
