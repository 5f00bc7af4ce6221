#include "app/BuiltinPresets.h"

#include <cstring>

namespace {

// The built-in presets, end to end, with carriage return and line feed line
// ends. Each holds its preset information; a key that a preset leaves out
// keeps the value the scope had before the load, so these two carry the
// factory defaults of their scopes.
#define LUMIVOX_PROCESSING_PRESET                                                                  \
    "[Preset info]\r\n"                                                                            \
    "Author=Lumivox\r\n"                                                                           \
    "Contains Cleanup=0\r\n"                                                                       \
    "Contains Configuration=0\r\n"                                                                 \
    "Contains FM=0\r\n"                                                                            \
    "Contains Processing=1\r\n"                                                                    \
    "Date=1664625600\r\n"                                                                          \
    "Description=The factory processing settings.\r\n"                                             \
    "Format=Lumivox settings\r\n"                                                                  \
    "Name=Default processing\r\n"                                                                  \
    "Software class=Lumivox\r\n"                                                                   \
    "Software name=Lumivox\r\n"                                                                    \
    "Software version=0.1.0\r\n"

#define LUMIVOX_CLEANUP_PRESET                                                                     \
    "[Preset info]\r\n"                                                                            \
    "Author=Lumivox\r\n"                                                                           \
    "Contains Cleanup=1\r\n"                                                                       \
    "Contains Configuration=0\r\n"                                                                 \
    "Contains FM=0\r\n"                                                                            \
    "Contains Processing=0\r\n"                                                                    \
    "Date=1664625600\r\n"                                                                          \
    "Description=The factory clean-up settings.\r\n"                                               \
    "Format=Lumivox settings\r\n"                                                                  \
    "Name=Default clean-up\r\n"                                                                    \
    "Software class=Lumivox\r\n"                                                                   \
    "Software name=Lumivox\r\n"                                                                    \
    "Software version=0.1.0\r\n"

constexpr char kText[] = LUMIVOX_PROCESSING_PRESET LUMIVOX_CLEANUP_PRESET;
constexpr std::int32_t kProcessingLength = sizeof(LUMIVOX_PROCESSING_PRESET) - 1;
constexpr std::int32_t kCleanUpLength = sizeof(LUMIVOX_CLEANUP_PRESET) - 1;

constexpr const char* kNames[] = {kDefaultProcessingPreset, kDefaultCleanUpPreset};
constexpr std::int32_t kOffsets[] = {0, kProcessingLength};
constexpr std::int32_t kLengths[] = {kProcessingLength, kCleanUpLength};
static_assert(kProcessingLength + kCleanUpLength == sizeof(kText) - 1);

#undef LUMIVOX_PROCESSING_PRESET
#undef LUMIVOX_CLEANUP_PRESET

} // namespace

std::string_view BuiltinPresetTable::presetText(int index) const {
    if (index < 0 || index >= count) {
        return {};
    }
    return std::string_view(text + offsets[index], static_cast<std::size_t>(lengths[index]));
}

int BuiltinPresetTable::find(const char* name) const {
    if (name == nullptr) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(names[i], name) == 0) {
            return i;
        }
    }
    return -1;
}

const BuiltinPresetTable& builtinPresetTable() {
    static const BuiltinPresetTable table{2, kNames, kOffsets, kLengths, kText};
    return table;
}
