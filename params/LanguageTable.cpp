/*
 * Cuts a language text into lines and indexes them by key, and derives the lookup key from a
 * parameter name. addText hands each line holding a '=' to addLine, which stores the line and
 * enters views into it; find returns a pointer into the table, or null for an unknown key.
 */
#include "params/LanguageTable.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kLinePiece = 511;

} // namespace

void LanguageTable::addLine(const std::string& line) {
    if (line.find('=') > kMaxKeyLength)
        return;
    // A deque does not move its strings when it grows at the end, so the views in entries_ stay
    // valid until clear.
    const std::string_view kept = lines_.emplace_back(line);
    const std::size_t last = std::min(kept.size(), kMaxKeyLength + 1);
    // A key that occurs again takes the later text.
    for (std::size_t at = kept.find('='); at < last; at = kept.find('=', at + 1))
        entries_[kept.substr(0, at)] = kept.substr(at + 1);
}

void LanguageTable::addText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && end - i < kLinePiece && text[end] != '\n')
            ++end;
        std::string line = text.substr(i, end - i);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.find('=') != std::string::npos)
            addLine(line);
        i = end < text.size() && text[end] == '\n' ? end + 1 : end;
    }
}

const std::string_view* LanguageTable::find(std::string_view key) const {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
}

// "Gain {2}|x" gives the key "Gain {}", appends "2" to the placeholder and sets hasFormat; the
// braces themselves stay in the key.
std::string translationKey(const char* name, std::string* placeholder, bool* hasFormat) {
    std::string key;
    bool inBraces = false;
    bool format = false;
    for (int i = 0; i < 127 && name[i] != '\0'; ++i) {
        const char c = name[i];
        if (c == '|') {
            format = true;
            break;
        }
        if (c == '{') {
            inBraces = true;
            key += c;
        } else if (c == '}') {
            inBraces = false;
            key += c;
        } else if (inBraces) {
            if (placeholder != nullptr)
                *placeholder += c;
        } else {
            key += c;
        }
    }
    if (hasFormat != nullptr)
        *hasFormat = format;
    return key;
}

bool isPlainLanguageName(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return false;
    return std::strchr(name, '/') == nullptr && std::strchr(name, '\\') == nullptr &&
           std::strstr(name, "..") == nullptr;
}
