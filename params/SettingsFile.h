#pragma once
// The text format of settings files, preset files, built-in presets and
// settings downloads: "[section]" lines and "key=value" lines.
//
// Reading accepts LF, CR or both as line ends, skips empty and malformed lines,
// cuts lines longer than 32,767 bytes into pieces and falls back to the file
// plus ".bak" when the file is missing. Writing sorts sections and keys in
// byte order and ends every line with LF. Saving writes the file plus ".NEW",
// moves the old file to the file plus ".bak", moves the new one into place and
// removes the ".bak", so the previous contents survive a failure or a kill at
// any step: the reader finds them in the file or in its ".bak".
//
// No operation here takes a lock; callers that touch the files of a running
// system hold the parameter set's settings lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

struct BuiltinPresetTable;
struct NamePairRecord;

/// One section: keys to values, in byte order.
using SettingsSection = std::map<std::string, std::string>;
/// Section names to sections, in byte order.
using SettingsMap = std::map<std::string, SettingsSection>;

/// Longest line the reader takes as one line.
inline constexpr int kSettingsLineLength = 32767;
/// Longest path the save and delete operations accept.
inline constexpr std::size_t kSettingsPathLength = 384;
/// Largest settings or preset file the reader takes; the largest settings
/// file the program writes is a few megabytes.
inline constexpr std::size_t kSettingsFileMaxBytes = std::size_t{64} << 20;

/// What readRegularFile found.
enum class FileRead { Ok, Missing, NotRegular, TooLarge, Failed };

/// Reads the whole of `path` into `text` when it is a regular file of at most
/// `maxBytes`. The file is opened non-blocking and checked on the opened
/// descriptor, so a FIFO or a device named in place of a file (directly or
/// through a link) is refused at once instead of blocking or growing without
/// end. Anything but Ok leaves `text` empty and says why in `message` (an
/// allocation failure included).
FileRead readRegularFile(const char* path, std::size_t maxBytes, std::string& text, std::string& message);

/// Every backslash becomes two, then every line feed a backslash and "n".
void escapeSettingsValue(std::string& text);
/// Decodes "\n" and "\\" once each; any other backslash stays as it is.
void unescapeSettingsValue(std::string& text);

/// Adds the sections and keys of `text` to `map` (the reader's line rules).
void parseSettingsText(const char* text, std::size_t length, SettingsMap& map);

/// Reads a file (or, with `builtIn`, the built-in preset named `name`) into
/// `map`. False for an empty name or when neither the file nor its ".bak"
/// can be opened; true with nothing added for a built-in name not in the table.
/// A file that is not a regular file, is larger than kSettingsFileMaxBytes or
/// cannot be held in memory is refused with a message on standard error
/// (false; nothing of it is to be applied).
bool readSettingsFile(bool builtIn, const char* name, SettingsMap& map,
                      const BuiltinPresetTable* builtins);

/// The text of `map` ("[name]" and "key=value" lines, LF ends); replaces `text`.
void formatSettingsText(const SettingsMap& map, std::string& text);

/// Writes `text` to `path` through ".NEW" and ".bak" (see above); false when
/// any step failed, with the previous contents still recoverable. A stale
/// ".NEW" is removed first and the new one is created exclusively without
/// following links, so nothing planted under that name is written through.
bool saveFileAtomically(const char* path, const std::string& text);

/// The value stored under the records' effective names, else `fallback`.
std::string getSettingsValue(const SettingsMap& map, const NamePairRecord& section,
                             const NamePairRecord& key, const std::string& fallback);
/// The same by names.
std::string getSettingsValue(const SettingsMap& map, const std::string& section,
                             const std::string& key, const std::string& fallback);

/// Failures the tests inject into saveFileAtomically, one step each.
struct SaveFaults {
    bool failCreate = false;     ///< the ".NEW" file cannot be created
    bool shortWrite = false;     ///< fewer bytes than the text are written
    bool failClose = false;      ///< closing the ".NEW" file fails
    bool failBackupMove = false; ///< the target cannot be moved to ".bak"
    bool failFinalMove = false;  ///< ".NEW" cannot be moved to the target
};
/// Sets the faults of the calling thread's next saves (tests only).
void setSaveFaultsForTesting(const SaveFaults& faults);
