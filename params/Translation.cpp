#include "params/LanguageTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "params/BuiltinLanguages.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/SettingsFile.h"

namespace {

constexpr int kTranslatedLength = 99;

/// The folder a language of `directory` is looked up in: the one given, else
/// the set's language folder, else ".lumivox.languages" in the home folder,
/// beside the settings file.
std::string folderOf(const ParSet& set, const char* directory) {
    if (directory != nullptr && directory[0] != '\0')
        return directory;
    if (!set.languageDirectory.empty())
        return set.languageDirectory;
    const char* home = std::getenv("HOME");
    return home != nullptr && home[0] != '\0' ? std::string(home) + "/.lumivox.languages" : std::string();
}

/// The language file's path, or empty (with a message) when it would be longer
/// than a path the program keeps: a cut path would name another file.
std::string pathOf(const std::string& folder, const char* name) {
    std::string path = folder + "/" + name + ".qkl";
    if (path.size() > 254) {
        std::fprintf(stderr, "Language file name too long, not used: %s\n", path.c_str());
        path.clear();
    }
    return path;
}

/// Cuts `text` to at most `length` bytes (each byte is one character of the
/// parameter texts' encoding) without splitting a "%%" pair: a lone '%' left
/// at the end would start a conversion of the format the name is used with.
void cutWhole(std::string& text, std::size_t length) {
    if (text.size() <= length)
        return;
    text.resize(length);
    std::size_t percents = 0;
    while (percents < text.size() && text[text.size() - 1 - percents] == '%')
        ++percents;
    if (percents % 2 != 0)
        text.pop_back();
}

} // namespace

void Param::applyTranslation(const LanguageTable& table, TextWidths widths) {
    if (!translatable) {
        // Its texts stay; a width the built-in texts left pending is due now.
        if (widths == TextWidths::Now)
            settleTextWidth();
        return;
    }
    currentNames.count = definitionNames.count;
    for (int i = 0; i < definitionNames.count; ++i) {
        char* out = currentNames.names[i];
        int n = 0;
        for (const char* c = definitionNames.names[i]; *c != '\0' && n < kNameLength; ++c)
            if (*c != '{' && *c != '}')
                out[n++] = *c;
        out[n] = '\0';
    }
    // Without a language (the standard texts) no lookup can find anything.
    if (definitionNames.count < 1 || definitionNames.names[0][0] == '\0' || table.size() == 0) {
        if (widths == TextWidths::Now)
            refreshTextWidth();
        else
            textWidthPending = true;
        return;
    }
    std::string placeholder;
    bool hasFormat = false;
    const std::string key = translationKey(definitionNames.names[0], &placeholder, &hasFormat);
    for (int k = 0; k < kMaxNames; ++k) {
        const std::string_view* text = nullptr;
        std::string used;
        if (k == 0) {
            text = table.find(key);
            used = key;
            if (text == nullptr) {
                used = key + ".0";
                text = table.find(used);
            }
        } else {
            used = key + "." + std::to_string(k);
            text = table.find(used);
        }
        if (text == nullptr)
            continue;
        // The entry's own key decides which name it is for.
        std::string entryKey = used.substr(0, 127);
        int suffix = 0;
        if (entryKey.size() >= 3 && entryKey[entryKey.size() - 2] == '.') {
            suffix = entryKey.back() - '0';
            entryKey.resize(entryKey.size() - 2);
        }
        if (suffix != k || entryKey != key)
            continue;
        // The translated text, with "{}" filled and every '%' doubled so a
        // language file can never add a printf conversion of its own.
        std::string name;
        for (std::size_t i = 0; i < text->size() && name.size() < kTranslatedLength; ++i) {
            if ((*text)[i] == '{' && i + 1 < text->size() && (*text)[i + 1] == '}') {
                name += placeholder;
                ++i;
            } else if ((*text)[i] == '%') {
                name += "%%";
            } else {
                name += (*text)[i];
            }
        }
        cutWhole(name, kTranslatedLength);
        const bool emptyText = text->empty();
        if (hasFormat) {
            const char* source = k < definitionNames.count ? definitionNames.names[k] : definitionNames.names[0];
            const char* bar = std::strchr(source, '|');
            std::string format = (bar != nullptr ? std::string(bar + 1) : std::string(source)).substr(0, 127);
            // The name gives way to the format: "name|format" fits in 98
            // characters with the format whole whenever the format fits at all.
            constexpr std::size_t kWithFormat = 98;
            const std::size_t room = kWithFormat > format.size() + 1 ? kWithFormat - format.size() - 1 : 0;
            cutWhole(name, room);
            name += '|';
            name += format;
            cutWhole(name, kWithFormat);
        }
        copyBounded(currentNames.names[k], name.c_str(), kNameLength);
        if (k >= 1 && used.size() > key.size()) {
            if (!emptyText && currentNames.count < k + 1)
                currentNames.count = k + 1;
            if (emptyText && currentNames.count > k)
                currentNames.count = k;
        }
    }
    if (widths == TextWidths::Now)
        refreshTextWidth();
    else
        textWidthPending = true;
}

bool Param::getTranslationEntry(int index, char* key, char* text) {
    key[0] = '\0';
    text[0] = '\0';
    const int names = definitionNames.count > currentNames.count ? definitionNames.count : currentNames.count;
    if (!translatable || index >= names || definitionNames.count < 1)
        return false;
    std::string placeholder;
    std::string k = translationKey(definitionNames.names[0], &placeholder);
    if (index >= 1 || currentNames.count >= 2)
        k += '.' + std::to_string(index);
    copyBounded(key, k.c_str(), 129);
    if (index < currentNames.count) {
        std::string out;
        const char* name = currentNames.names[index];
        for (std::size_t i = 0; name[i] != '\0' && name[i] != '|';) {
            if (!placeholder.empty() && std::strncmp(name + i, placeholder.c_str(), placeholder.size()) == 0) {
                out += "{}";
                i += placeholder.size();
                if (name[i] != '\0' && name[i] != '|')
                    out += name[i++];
                continue;
            }
            if (name[i] == '%' && name[i + 1] == '%') {
                out += '%';
                i += 2;
                continue;
            }
            out += name[i++];
        }
        copyBounded(text, out.c_str(), kNameLength);
    }
    return key[0] != '\0' && key[0] != '%' && key[0] != '-';
}

std::string languageFolder(const ParSet& set) { return folderOf(set, nullptr); }

void loadLanguage(ParSet& set, const char* directory, const char* name, TextWidths widths) {
    set.languages.clear();
    set.languageState[0] = set.languageState[1] = -1;
    const std::string_view* builtin =
        name != nullptr && name[0] != '\0' ? findBuiltinLanguage(std::string(name) + ".qkl") : nullptr;
    if (builtin != nullptr) {
        set.languages.addText(std::string(*builtin));
    } else if (name != nullptr && name[0] != '\0' && isPlainLanguageName(name)) {
        const std::string folder = folderOf(set, directory);
        const std::string path = folder.empty() ? std::string() : pathOf(folder, name);
        if (!path.empty()) {
            std::string text;
            std::string message;
            const FileRead read = readRegularFile(path.c_str(), kLanguageFileMaxBytes, text, message);
            if (read == FileRead::Ok) {
                try {
                    set.languages.addText(text);
                } catch (const std::bad_alloc&) {
                    set.languages.clear();
                    std::fprintf(stderr, "Language file %s: not enough memory to read it\n", path.c_str());
                }
            } else if (read != FileRead::Missing) {
                std::fprintf(stderr, "Language file %s\n", message.c_str());
            }
        }
    }
    for (Param* p : set.ordered())
        p->applyTranslation(set.languages, widths);
}

void exportLanguageFile(ParSet& set, const char* directory, const char* fallback, const char* name) {
    if (isPlainLanguageName(name)) {
        const std::string path = pathOf(folderOf(set, directory), name);
        std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
        if (file == nullptr && fallback != nullptr && fallback[0] != '\0') {
            const std::string second = pathOf(fallback, name);
            file = second.empty() ? nullptr : std::fopen(second.c_str(), "wb");
        }
        if (file != nullptr) {
            std::set<std::string> written;
            char key[130];
            char text[kNameBytes];
            for (Param* p : set.ordered())
                for (int k = 0; k < 3; ++k)
                    if (p->getTranslationEntry(k, key, text) && written.insert(key).second)
                        std::fprintf(file, "%s=%s\n", key, text);
            std::fclose(file);
        }
    }
    for (Param* p : set.ordered())
        p->applyTranslation(set.languages);
}
