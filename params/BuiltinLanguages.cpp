#include "params/BuiltinLanguages.h"

namespace {

// Display names are ISO 8859-1 bytes ("\xE7" is c with cedilla, "\xF1" n
// with tilde), which Windows-1252 shares for these letters. The two French
// translations are told apart by their second parenthesis.
struct Source {
    const char* fileName;
    std::string_view text;
};

constexpr Source kSources[kBuiltinLanguageCount] = {
    {"Czech (Cestina).qkl", ""},
    {"Dutch (Nederlands).qkl", "Band {} frequency.0=Band {} frequentie\r\n"
                               "Band {} frequency.1=Frq{}\r\n"},
    {"French (Fran\xE7" "ais) (first translation).qkl", ""},
    {"French (Fran\xE7" "ais) (second translation).qkl", ""},
    // Its last line has no line end.
    {"German (Deutsch).qkl", "NO=NO"},
    {"Hungarian (Magyar).qkl", ""},
    {"Spanish (Espa\xF1" "ol).qkl", ""},
    {"Romanian (Romana).qkl", ""},
    {"Russian.qkl", ""},
    {"Bulgarian.qkl", ""},
    {"Brazilian Portugese.qkl", ""},
};

constexpr std::size_t blockLength() {
    std::size_t n = 0;
    for (const Source& s : kSources)
        n += s.text.size();
    return n;
}

/// The texts back to back, with the table of where each lies.
struct Block {
    char bytes[blockLength() + 1] = {};
    std::array<BuiltinLanguage, kBuiltinLanguageCount> table{};
    std::array<std::string_view, kBuiltinLanguageCount> texts{};
};

const Block& block() {
    static const Block b = [] {
        Block out;
        std::size_t at = 0;
        for (std::size_t i = 0; i < kBuiltinLanguageCount; ++i) {
            const Source& s = kSources[i];
            out.table[i] = {s.fileName, at, s.text.size()};
            for (char c : s.text)
                out.bytes[at++] = c;
        }
        for (std::size_t i = 0; i < kBuiltinLanguageCount; ++i)
            out.texts[i] = std::string_view(out.bytes + out.table[i].offset, out.table[i].length);
        return out;
    }();
    return b;
}

} // namespace

const std::array<BuiltinLanguage, kBuiltinLanguageCount>& builtinLanguages() {
    return block().table;
}

std::string_view builtinLanguageBlock() {
    return std::string_view(block().bytes, blockLength());
}

const std::string_view* findBuiltinLanguage(std::string_view fileName) {
    const Block& b = block();
    for (std::size_t i = 0; i < kBuiltinLanguageCount; ++i)
        if (fileName == b.table[i].fileName)
            return &b.texts[i];
    return nullptr;
}

std::string_view builtinLanguageName(const BuiltinLanguage& language) {
    std::string_view name = language.fileName;
    name.remove_suffix(4);
    return name;
}
