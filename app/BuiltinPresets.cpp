#include "app/BuiltinPresets.h"

#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

/// One built-in preset: its name, the save scope its values come from and
/// its own preset information. The writer's own information keys (contents,
/// software) stay: the reader decides from the software version how values
/// are escaped.
struct BuiltinPresetSource {
    const char* name;
    int scope;
    const char* info;
};

// The preset information of each preset, in the settings-file format.
// Scopes: the processing preset holds the processing settings only, so
// loading it into the audio scope leaves the rest of that scope alone.
const BuiltinPresetSource kSources[] = {
    {kDefaultProcessingPreset, ID_SAVE_PROCESSING,
     "[Preset info]\n"
     "Author=Lumivox\n"
     "Date=1664625600\n"
     "Description=The factory processing settings.\n"
     "Format=Lumivox settings\n"
     "Name=Default processing\n"},
    {kDefaultCleanUpPreset, ID_SAVE_REPAIR,
     "[Preset info]\n"
     "Author=Lumivox\n"
     "Date=1664625600\n"
     "Description=The factory clean-up settings.\n"
     "Format=Lumivox settings\n"
     "Name=Default clean-up\n"},
};

/// The presets' texts end to end with the table's arrays. The texts are
/// written from a freshly built parameter set, so they always hold exactly
/// the factory values of their scopes, whatever the definitions hold.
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
            SettingsMap info;
            parseSettingsText(source.info, std::strlen(source.info), info);
            for (auto& [section, keys] : info) {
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

const BuiltinPresetTable& builtinPresetTable() {
    // Built at first use (thread-safe static initialisation) and kept for the
    // program's lifetime.
    static const GeneratedPresets presets;
    return presets.table;
}
