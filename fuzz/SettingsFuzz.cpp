// The settings-file reader on arbitrary text: the map it builds has no line
// ends in names, keys or values, and escaping any value then unescaping it
// gives the value back.
#include "params/SettingsFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
bool hasLineEnd(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SettingsMap map;
    parseSettingsText(reinterpret_cast<const char*>(data), size, map);
    for (const auto& [name, section] : map) {
        if (hasLineEnd(name))
            std::abort();
        for (const auto& [key, value] : section) {
            if (hasLineEnd(key) || hasLineEnd(value) || key.size() > static_cast<std::size_t>(kSettingsLineLength))
                std::abort();
            std::string escaped = value;
            escapeSettingsValue(escaped);
            unescapeSettingsValue(escaped);
            if (escaped != value)
                std::abort();
        }
    }
    std::string text;
    formatSettingsText(map, text);
    return 0;
}
