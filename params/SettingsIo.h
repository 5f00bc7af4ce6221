#pragma once
// Settings and preset files as the parameter set writes and reads them: the
// serialiser (a scope into a settings text), the save, the load with its
// conversions of older files, the preset information section, copying and
// deleting preset files.
//
// Threads: the save, load and delete hold the parameter set's settings lock
// (recursive); the preset list's lock is taken inside it, never around it.

#include <string>

#include "params/SettingsFile.h"

class ParSet;
class PresetEntry;
class PresetStore;

/// Turns `scope` (a save scope or a page) into a settings text. With
/// `includeSecrets` false, secret values (the codec stream key) are left out:
/// settings downloads and exports do so unless the operator asks for them.
void buildSettingsText(ParSet& set, std::string& text, int scope, bool includeSecrets = true);

/// Builds and writes `scope` to `path` crash-safely; with `keepList` clear a
/// successful save also rescans the preset list and makes the file the active
/// preset of every category.
bool saveSettings(ParSet& set, const char* path, int scope, bool keepList, bool includeSecrets = true);

/// Reads `source` (a file, or the built-in preset of that name) and applies it
/// to `scope`; false (nothing changed) when it cannot be read.
bool loadSettings(ParSet& set, bool builtIn, const char* source, int scope);

/// The start-up load of the settings file at `path` (the whole file's scope).
/// A file that is there but yields no key any parameter reads (empty, junk, a
/// folder, a FIFO, too large) is reported on standard error and renamed to
/// `path`.bad (or .bad.2, ...: never deleted, never replacing an earlier one);
/// false then, and for a missing file, so the caller starts as on a first start.
bool loadStartupSettingsFile(ParSet& set, const char* path);

/// Applies a read settings map to `scope` (see loadSettings).
void applySettings(ParSet& set, bool builtIn, const SettingsMap& map, int scope, const char* source);

/// Reads the "Preset info" section (and the latency) of `map` into `entry`.
void readPresetInfo(const char* path, const SettingsMap& map, PresetEntry& entry, bool builtIn);

/// Rewrites the name, author and description of a stored preset's file after
/// an edit; false when the preset cannot be read or written (or is built in).
bool updatePresetSummary(ParSet& set, PresetEntry& entry);

/// Copies a preset (normalised) to `destination`.
bool copySettingsFile(ParSet& set, const PresetEntry& source, const char* destination);

/// Moves a preset file to its ".bak" name; true when the preset list no
/// longer lists its path.
bool deletePresetFile(ParSet& set, const PresetEntry& entry);

/// Single-line fields of the preset information never carry a line end.
std::string singleLine(const char* text);
