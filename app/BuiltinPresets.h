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
#include <string>

class ParSet;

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

/// Makes the texts now rather than at their first read, from `fresh`: a
/// parameter set just built, which no setting has reached yet, so that its
/// values are the factory values (a first start, which loads the texts
/// next). Texts made before are kept. Any thread; `fresh` is read only
/// during the call.
void makeBuiltinPresetTexts(ParSet& fresh);

/// The sources of the built-in presets, in table order.
std::span<const BuiltinPresetSource> builtinPresetSources();

/// The presets' texts end to end in table order, written from `set`'s values
/// as the table writes them from its own: what the table holds when `set`
/// holds the factory values.
std::string builtinPresetTextsFrom(ParSet& set);

/// Names of the two presets a first start loads (no settings file yet).
inline constexpr const char* kDefaultProcessingPreset = "00110_Lumivox_-_Default_processing.qks";
inline constexpr const char* kDefaultCleanUpPreset = "R0010_Lumivox_-_Default_clean-up.qks";
