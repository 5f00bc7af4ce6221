/*
 * Finds built-in presets by index or by name; reading a text goes through makeTexts when that is
 * set, while the name search uses this table's own arrays and so makes no texts.
 */
#include "params/BuiltinPresetTable.h"

#include <cstring>

std::string_view BuiltinPresetTable::presetText(int index) const {
    if (index < 0 || index >= count) {
        return {};
    }
    if (makeTexts != nullptr) {
        const BuiltinPresetTable& complete = makeTexts();
        // If makeTexts returned this same table, the call would recurse without end, so that case
        // reads as empty.
        return &complete != this ? complete.presetText(index) : std::string_view{};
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
