#include "app/BuiltinPresets.h"

#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "presets/BuiltinPresetTexts.inc"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The preset information of each preset and what it sets, in the
// settings-file format. Scopes: the processing preset holds the processing
// settings only, so loading it into the audio scope leaves the rest of that
// scope alone. The writer's own information keys (contents, software) stay:
// the reader decides from the software version how values are escaped.
const BuiltinPresetSource kSources[] = {
    {kDefaultProcessingPreset, ID_SAVE_PROCESSING, kDefaultProcessingTable},
    {kDefaultCleanUpPreset, ID_SAVE_REPAIR, kDefaultCleanUpTable},
};

/// The presets' texts end to end with the table's arrays. The texts are
/// written from a freshly built parameter set, so what a table leaves out
/// holds exactly the factory value of its scope, whatever the definitions
/// hold.
struct GeneratedPresets {
    std::string text;
    std::vector<const char*> names;
    std::vector<std::int32_t> offsets;
    std::vector<std::int32_t> lengths;
    BuiltinPresetTable table;

    GeneratedPresets() {
        ParSet factory(nullptr, nullptr);
        for (const BuiltinPresetSource& source : kSources) {
            std::string values;
            buildSettingsText(factory, values, source.scope, false);
            SettingsMap map;
            parseSettingsText(values.data(), values.size(), map);
            SettingsMap table;
            parseSettingsText(source.table, std::strlen(source.table), table);
            for (auto& [section, keys] : table) {
                for (auto& [key, value] : keys) {
                    map[section][key] = std::move(value);
                }
            }
            std::string preset;
            formatSettingsText(map, preset);
            names.push_back(source.name);
            offsets.push_back(static_cast<std::int32_t>(text.size()));
            lengths.push_back(static_cast<std::int32_t>(preset.size()));
            text += preset;
        }
        table = BuiltinPresetTable{static_cast<std::int32_t>(names.size()), names.data(),
                                   offsets.data(), lengths.data(), text.c_str()};
    }
};

} // namespace

std::span<const BuiltinPresetSource> builtinPresetSources() {
    return kSources;
}

const BuiltinPresetTable& builtinPresetTable() {
    // Built at first use (thread-safe static initialisation) and kept for the
    // program's lifetime.
    static const GeneratedPresets presets;
    return presets.table;
}
