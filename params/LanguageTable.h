#pragma once
// Translations of parameter names: loading a language (a ".qkl" file of
// "key=text" lines) into a table, applying it to every parameter, and
// exporting the current names as a language file that translators start from.
//
// Only names are translated; option labels and help texts never are. Language
// names are plain names looked up inside one language folder.

#include <string>
#include <unordered_map>

class ParSet;

/// Keys (a parameter's normalised English name, optionally ".0" .. ".3") to texts.
class LanguageTable {
public:
    void clear() { entries_.clear(); }
    /// Enters every entry of one line ("A=B=C" gives "A" -> "B=C" and "A=B" -> "C").
    void addLine(const std::string& line);
    /// Reads a language text (lines of at most 511 bytes; CR and LF stripped).
    void addText(const std::string& text);
    const std::string* find(const std::string& key) const;
    std::size_t size() const { return entries_.size(); }

private:
    std::unordered_map<std::string, std::string> entries_;
};

/// The parameter key of a name: the text before the first '|' (at most 127
/// characters) with the contents of braces moved into `placeholder`.
std::string translationKey(const char* name, std::string* placeholder, bool* hasFormat = nullptr);

/// Whether `name` may name a language file (no separators, no "..", not empty).
bool isPlainLanguageName(const char* name);

/// Loads the language `name` (null or empty: the standard language) from
/// `directory` (empty: the set's language folder) and applies it to every
/// parameter in tree order.
void loadLanguage(ParSet& set, const char* directory, const char* name);

/// Writes the current names as `name`.qkl into `directory` (or `fallback`
/// when that cannot be created), then re-applies the loaded table.
void exportLanguageFile(ParSet& set, const char* directory, const char* fallback, const char* name);
