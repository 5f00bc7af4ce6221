#pragma once
// Translations of parameter names: loading a language (a ".qkl" file of
// "key=text" lines) into a table, applying it to every parameter, and
// exporting the current names as a language file that translators start from.
//
// Only names are translated; option labels and help texts never are. Language
// names are plain names looked up inside one language folder.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "params/ParamNames.h"

class ParSet;

/// Largest language file read.
inline constexpr std::size_t kLanguageFileMaxBytes = std::size_t{8} << 20;

/// Keys (a parameter's normalised English name, optionally ".0" .. ".3") to texts.
///
/// Every line is kept once and its entries point into it, so a line with many
/// '=' costs one copy of the line and a small node per entry, never a copy per
/// entry: memory and time grow with the file, not with its square.
class LanguageTable {
public:
    /// Longest key a parameter can look up: a 127-character name key and ".3".
    static constexpr std::size_t kMaxKeyLength = 129;

    void clear() {
        entries_.clear();
        lines_.clear();
    }
    /// Enters every entry of one line ("A=B=C" gives "A" -> "B=C" and "A=B" -> "C")
    /// whose key is not longer than kMaxKeyLength.
    void addLine(const std::string& line);
    /// Reads a language text (lines of at most 511 bytes; CR and LF stripped).
    void addText(const std::string& text);
    const std::string_view* find(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }

private:
    std::deque<std::string> lines_;
    std::unordered_map<std::string_view, std::string_view> entries_;
};

/// The parameter key of a name: the text before the first '|' (at most 127
/// characters) with the contents of braces moved into `placeholder`.
std::string translationKey(const char* name, std::string* placeholder, bool* hasFormat = nullptr);

/// Whether `name` may name a language file (no separators, no "..", not empty).
bool isPlainLanguageName(const char* name);

/// Loads the language `name` (null or empty: the standard language) from
/// `directory` (empty: the set's language folder) and applies it to every
/// parameter in tree order, with the widest texts recomputed as `widths` says.
void loadLanguage(ParSet& set, const char* directory, const char* name,
                  TextWidths widths = TextWidths::Now);

/// The folder the set's languages are looked up in: its language folder, else
/// ".lumivox.languages" in the home folder (empty without either).
std::string languageFolder(const ParSet& set);

/// Writes the current names as `name`.qkl into `directory` (or `fallback`
/// when that cannot be created), then re-applies the loaded table.
void exportLanguageFile(ParSet& set, const char* directory, const char* fallback, const char* name);
