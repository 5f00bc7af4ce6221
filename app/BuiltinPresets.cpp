#include "app/BuiltinPresets.h"

#include "params/ParSet.h"
#include "params/definitions/InputOutputDefinitions.h"
#include "params/ParamIds.h"
#include "params/SettingsFile.h"
#include "params/SettingsIo.h"
#include "presets/BuiltinPresetTexts.inc"

#include <malloc.h>

#include <atomic>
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

/// A parameter set as built, handed over for the texts by the thread that
/// built it (null: the texts take a set of their own).
std::atomic<ParSet*> freshSet{nullptr};

/// The hooks of the set the texts are written from.
class FactoryHooks : public InputOutputHooks {
public:
    bool listsSoundCards() const override { return false; }
};

/// Appends each preset's text to `text` in table order: `set`'s values of
/// the preset's scope with the preset's table laid over them, in the
/// settings-file format. `offsets` and `lengths` (when given) receive where
/// each text lies.
void writePresetTexts(ParSet& set, std::string& text, std::vector<std::int32_t>* offsets,
                      std::vector<std::int32_t>* lengths) {
    for (const BuiltinPresetSource& source : kSources) {
        std::string values;
        buildSettingsText(set, values, source.scope, false);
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
        if (offsets != nullptr) {
            offsets->push_back(static_cast<std::int32_t>(text.size()));
        }
        if (lengths != nullptr) {
            lengths->push_back(static_cast<std::int32_t>(preset.size()));
        }
        text += preset;
    }
}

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

    /// From `fresh`, or where that is null from a set of their own.
    explicit GeneratedPresets(ParSet* fresh) {
        if (fresh != nullptr) {
            writeTexts(*fresh);
        } else {
            // The factory values of these scopes hold no device: the set
            // lists no sound cards, so that making the texts never asks the
            // audio library about a device the sound-card layer may be
            // opening meanwhile.
            {
                FactoryHooks hooks;
                ParSet factory(nullptr, nullptr, &hooks);
                writeTexts(factory);
            }
            // Made beside the live parameter set, the set's freed pages
            // would stay with the process: they go back to the system.
            malloc_trim(0);
        }
        table = BuiltinPresetTable{static_cast<std::int32_t>(names.size()), names.data(),
                                   offsets.data(), lengths.data(), text.c_str()};
    }

    void writeTexts(ParSet& set) {
        writePresetTexts(set, text, &offsets, &lengths);
        for (const BuiltinPresetSource& source : kSources) {
            names.push_back(source.name);
        }
    }
};

} // namespace

std::span<const BuiltinPresetSource> builtinPresetSources() {
    return kSources;
}

std::string builtinPresetTextsFrom(ParSet& set) {
    std::string text;
    writePresetTexts(set, text, nullptr, nullptr);
    return text;
}

namespace {

/// The table with its texts, made at the first read of a text (thread-safe
/// static initialisation) and kept for the program's lifetime.
const BuiltinPresetTable& generatedTable() {
    static const GeneratedPresets presets(freshSet.load());
    return presets.table;
}

} // namespace

void makeBuiltinPresetTexts(ParSet& fresh) {
    freshSet.store(&fresh);
    (void)generatedTable();
    freshSet.store(nullptr);
}

const BuiltinPresetTable& builtinPresetTable() {
    // The names at once; the texts, which take a parameter set of their own,
    // when the first is read (a load of a built-in preset, a read of one's
    // information).
    static const std::vector<const char*> names = [] {
        std::vector<const char*> list;
        for (const BuiltinPresetSource& source : kSources) {
            list.push_back(source.name);
        }
        return list;
    }();
    static const BuiltinPresetTable table{static_cast<std::int32_t>(names.size()), names.data(),
                                          nullptr, nullptr, nullptr, &generatedTable};
    return table;
}
