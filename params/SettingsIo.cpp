/*
 * Builds settings text from the parameter set and reads, edits, copies and deletes preset files.
 * Everything passes through a SettingsMap: a save collects the preset information, the parameters
 * of the scope and possibly the noise profiles in one map, formats it and writes it atomically.
 * Descriptions and string parameters are escaped on the way in, and readPresetInfo undoes this for
 * the description. Saving and deleting take the settings lock themselves; the other functions do
 * not, so it is up to their callers. Operations that change the files on disk may also rescan the
 * preset list.
 */
#include "params/SettingsIo.h"

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "params/BandLayout.h"
#include "params/NoiseProfiles.h"
#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamOwner.h"
#include "params/ParamText.h"
#include "params/ParamTypes.h"
#include "params/ParamValues.h"
#include "params/PresetStore.h"
#include "params/SaveScopes.h"
#include "params/definitions/PSecretString.h"
#include "params/options/StartupFlags.h"

namespace {

constexpr const char* kPresetInfo = "Preset info";
constexpr const char* kRecentPresets = "Recent presets";

/// The classes of a scope, as the serialiser and the loader use them.
struct ScopeClasses {
    bool audio = false;      // full
    bool complete = false;   // configuration scopes of the serialiser
    bool cleanup = false;    // repair
    bool noise = false;      // noise reduction
    bool processing = false;
    bool fm = false;
    bool limiting = false;
    bool loudnessPages = false;
    bool transmitter = false;
    bool configuration = false;
    bool codec = false;
};

// The flags build on each other, so the order of the assignments matters. ID_SAVE_ALLSETTINGS sets
// audio and complete, and through them cleanup, noise, processing and fm; ID_SAVE_AUDIO sets audio
// but not fm.
ScopeClasses classesOf(const ParSet& set, int scope) {
    ScopeClasses c;
    // The sign test keeps a negative scope from matching a page name.
    const auto is = [&](const char* identifier) { return scope >= 0 && scope == set.idOf(identifier); };
    c.audio = scope == ID_SAVE_AUDIO || scope == ID_SAVE_AUDIOFM || scope == ID_SAVE_ALLSETTINGS ||
              scope == ID_SAVE_TOTALINI;
    c.complete = scope == ID_SAVE_ALLSETTINGS || scope == ID_SAVE_TOTALINI;
    c.cleanup = c.audio || scope == ID_SUBLEVEL_TOP1 || scope == ID_SAVE_REPAIR || scope == ID_SAVE_REPAIR_NOPNR;
    c.noise = c.cleanup || scope == ID_SUBLEVEL_PNR;
    c.processing = c.audio || scope == ID_SAVE_PROCESSING || scope == ID_SUBLEVEL_TOP2;
    c.fm = scope == ID_SAVE_AUDIOFM || c.complete;
    c.loudnessPages = is("ID_SUBLEVEL_LOUDNESS") || is("ID_SUBLEVEL_LOUDNESS_BASS") ||
                      is("ID_SUBLEVEL_LOUDNESS_HIGHS") || is("ID_SUBLEVEL_LOUDNESS_CPU") ||
                      is("ID_SUBLEVEL_LOUDNESS_DISTORTION") || is("ID_SUBLEVEL_LOUDNESS_OPEN") ||
                      is("ID_SUBLEVEL_LOUDNESS_ZOROZO") || is("ID_SUBLEVEL_LOUDNESS_PRELIMITER");
    c.limiting = c.processing || is("ID_SUBLEVEL_LIMITINGCLIPPING") || is("ID_SUBLEVEL_LOUDNESS");
    c.transmitter = c.audio || is("ID_SUBLEVEL_FM");
    c.configuration = c.complete || is("ID_SUBLEVEL_GLOBAL") || is("ID_SUBLEVEL_IO");
    static const char* const kCodecPages[] = {
        "ID_SUBLEVEL_SOUNDCARDS",       "ID_SUBLEVEL_SOUNDCARDS_GENERIC", "ID_SUBLEVEL_SOUNDCARDS_ASIO",
        "ID_SUBLEVEL_SOUNDCARDS_INPUT", "ID_SUBLEVEL_SOUNDCARDS_SCAINPUT", "ID_SUBLEVEL_SOUNDCARDS_NORMAL",
        "ID_SUBLEVEL_SOUNDCARDS_FM",    "ID_SUBLEVEL_SOUNDCARDS_LQLL",    "ID_SUBLEVEL_SOUNDCARDS_SELFTEST",
        "ID_SUBLEVEL_FM_CALIBRATE",     "ID_SUBLEVEL_AM",                 "ID_SUBLEVEL_TOP3",
        "ID_SUBLEVEL_TOP3A",            "ID_SUBLEVEL_QDRL",               "ID_SUBLEVEL_STREAMOUTPUT",
        "ID_SUBLEVEL_IO"};
    c.codec = c.audio;
    for (const char* page : kCodecPages)
        c.codec = c.codec || is(page);
    return c;
}

/// A decimal integer that stops at the first non-digit (0 when unparsable).
long long lenientInteger(const std::string& text) { return leadingInteger(text.c_str()); }

bool isFile(const char* path) {
    struct stat info {};
    return path != nullptr && ::stat(path, &info) == 0;
}

} // namespace

std::string singleLine(const char* text) {
    // A null text becomes an empty one. Line ends must go because the reader would end the value
    // there and take the rest for another line; a CR LF pair becomes two spaces, so the length
    // stays the same.
    std::string out = text != nullptr ? text : "";
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

// --- Serialiser ---------------------------------------------------------------------------

void buildSettingsText(ParSet& set, std::string& text, int scope, bool includeSecrets) {
    const ScopeClasses classes = classesOf(set, scope);
    NoiseProfileStore* noise = set.noiseProfiles();
    bool writeNoise = false;
    if (classes.noise) {
        const bool flag = noise != nullptr && noise->newValidData != 0;
        // The parameter is set before the parameters are collected, so its saved value agrees with
        // whether the profile sections are written below.
        setParamNumber(set.paramNamed("PARAM_pnr_new_valid_data_available"), flag ? 1.0 : 0.0);
        writeNoise = flag;
    }
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    saveScopeRange(set, scope, first, last);

    SettingsMap map;
    // Sections added later do not invalidate this reference, because a std::map leaves its
    // elements in place.
    SettingsSection& info = map[kPresetInfo];
    const PresetEntry* current = set.presets != nullptr ? &set.presets->currentInfo : nullptr;
    info["Author"] = singleLine(current != nullptr ? current->getAuthor() : "");
    info["Name"] = singleLine(current != nullptr ? current->getName() : "");
    info["Contains Cleanup"] = classes.cleanup ? "1" : "0";
    info["Contains Processing"] = classes.processing ? "1" : "0";
    info["Contains FM"] = classes.fm ? "1" : "0";
    // This follows the complete class, not the configuration class, so saving the global page
    // alone writes "0".
    info["Contains Configuration"] = classes.complete ? "1" : "0";
    info["Software version"] = "10.01";
    info["Software name"] = "Korvan Lumivox";
    info["Software class"] = "Korvan";
    char date[32];
    formatInto(date, sizeof(date), "%" PRId64, current != nullptr ? current->getDate() : std::int64_t{0});
    info["Date"] = date;
    std::string description = current != nullptr ? current->getDescription() : "";
    // The description is escaped instead of flattened, so its line breaks survive a save and a
    // load.
    escapeSettingsValue(description);
    info["Description"] = description;
    info["Format"] = singleLine(current != nullptr ? current->getFormat() : "");

    if (scope == ID_SAVE_TOTALINI && set.presets != nullptr) {
        SettingsSection& recent = map[kRecentPresets];
        // The entries are used only between this call and unlockEntries, so a new early exit in
        // between would have to unlock as well.
        const std::vector<PresetEntry*>& entries = set.presets->lockEntries();
        char key[32];
        for (std::size_t n = 0; n < entries.size(); ++n) {
            const PresetEntry& e = *entries[n];
            // Numbers start at 1 and are padded with zeros so that the map's byte order equals the
            // list order: "00002_Name" sorts before "00010_Name".
            formatInto(key, sizeof(key), "%05d_Name", static_cast<int>(n + 1));
            recent[key] = singleLine(e.getPath());
            formatInto(key, sizeof(key), "%05d_Internal", static_cast<int>(n + 1));
            recent[key] = e.builtIn ? "Yes" : "No";
            formatInto(key, sizeof(key), "%05d_Activated", static_cast<int>(n + 1));
            recent[key] = std::to_string(e.getUsageNumber());
        }
        set.presets->unlockEntries();
    }

    const auto& list = set.ordered();
    for (std::uint32_t i = first; i < last && i < list.size(); ++i) {
        Param* p = list[i];
        // A parameter counts as secret by its own flag or by its class, and either keeps it out
        // unless the caller asks for secrets.
        if (!p->isSaved() || ((p->secret || PSecretString::isSecret(p)) && !includeSecrets))
            continue;
        const int keys = p->getSaveKeyCount();
        if (keys <= 0)
            continue;
        std::string section = p->getSectionName();
        std::string firstKey;
        std::string previousKey;
        for (int k = 0; k < keys; ++k) {
            const char* saveText = p->getSaveText(k);
            if (saveText == nullptr)
                continue;
            const std::string key = p->getKeyName(k);
            // Keys that agree in their first 127 bytes count as the same key. The comparison is
            // with the last key accepted, so only neighbouring repeats are dropped.
            if (k > 0 && key.compare(0, 127, previousKey, 0, 127) == 0)
                continue;
            previousKey = key;
            if (k == 0) {
                std::string value = saveText;
                if (p->type == TYPE_STRING) {
                    // A carriage return would end the line on reading and cut the value.
                    std::erase(value, '\r');
                    // Other types are written as their save text stands; only strings can hold
                    // what a user typed over several lines.
                    escapeSettingsValue(value);
                }
                // Two parameters with the same section and key share one entry, and the later one
                // in the list wins.
                map[section][key] = value;
                firstKey = key;
            } else {
                // Further keys follow the first key line, in key order.
                std::string& value = map[section][firstKey];
                // The map would sort the further keys among the others, so they are packed into
                // the first value. "Gain" with 1 and "Gain R" with 2 become the value "1", a line
                // feed and "Gain R=2", which the formatter writes as two lines and the reader
                // takes as two keys.
                value += '\n';
                value += key;
                value += '=';
                value += saveText;
            }
        }
    }

    if (writeNoise && noise != nullptr) {
        char name[96];
        char key[32];
        char number[64];
        for (int p = 0; p < 2; ++p) {
            const NoiseProfile& profile = noise->profiles[p];
            formatInto(name, sizeof(name), "PNR %s", kNoiseProfileNames[p]);
            SettingsSection& header = map[name];
            header["Block size"] = std::to_string(profile.blockSize);
            header["Overlap"] = std::to_string(profile.overlap);
            header["Channels"] = std::to_string(profile.channels);
            header["Samplerate"] = std::to_string(profile.sampleRate);
            // A profile without a block size keeps its header section but gets no curves.
            if (profile.blockSize <= 0)
                continue;
            // The channel count is brought into the range 0 to 2: a profile of 6 channels writes
            // two, a negative count none.
            const int channels = profile.channels <= 0 ? 0 : (profile.channels == 1 ? 1 : 2);
            // Block sizes beyond the curves write the bins that exist.
            const int bins = profile.storedBins();
            for (int c = 0; c < channels; ++c) {
                formatInto(name, sizeof(name), "PNR %s channel %d", kNoiseProfileNames[p], c + 1);
                SettingsSection& curves = map[name];
                for (int b = 0; b < bins; ++b) {
                    // The bin is padded with spaces to four places. A space sorts before the
                    // digits, so bin 7 comes before bin 12 in the file, and the order holds up to
                    // 9999.
                    formatInto(key, sizeof(key), "Min %4d", b);
                    formatInto(number, sizeof(number), "%f", static_cast<double>(profile.minimum[c][b]));
                    curves[key] = number;
                    formatInto(key, sizeof(key), "Avg %4d", b);
                    formatInto(number, sizeof(number), "%f", static_cast<double>(profile.average[c][b]));
                    curves[key] = number;
                    formatInto(key, sizeof(key), "Sig %4d", b);
                    formatInto(number, sizeof(number), "%f", static_cast<double>(profile.signal[c][b]));
                    curves[key] = number;
                }
            }
        }
    }
    formatSettingsText(map, text);
}

bool saveSettings(ParSet& set, const char* path, int scope, bool keepList, bool includeSecrets) {
    // The lock spans both the collecting and the writing, so another thread that takes it cannot
    // change settings or write between the two.
    std::lock_guard<std::recursive_mutex> lock(set.settingsLock);
    std::string text;
    buildSettingsText(set, text, scope, includeSecrets);
    const bool saved = saveFileAtomically(path, text);
    // After a failed save the list stays as it was, and keepList leaves it alone after a good one
    // too.
    if (saved && !keepList && set.presets != nullptr) {
        set.presets->rescan(nullptr);
        // The path is marked as used for the four active-preset ids, whatever scope was saved.
        for (int id : {ID_PRESETVELTA_ACTIVE_CONFIG, ID_PRESETVELTA_ACTIVE_REPAIR, ID_PRESETVELTA_ACTIVE_PROCESSING,
                       ID_PRESETVELTA_ACTIVE_TRANSMITTER})
            set.presets->markUsed(id, path);
    }
    return saved;
}

// --- Preset information -------------------------------------------------------------------

void readPresetInfo(const char* path, const SettingsMap& map, PresetEntry& entry, bool builtIn) {
    const std::string source = path != nullptr ? path : "";
    std::string name = "New preset";
    // The name comes from the path when the file stores none. "/presets/Rock.v2.ini" gives
    // "Rock.v2", and "/a.b/Rock" gives "Rock" because its dot belongs to a folder. A built-in name
    // loses only its ending and keeps slashes; a path without a dot gives "New preset".
    const std::size_t dot = source.rfind('.');
    if (dot != std::string::npos) {
        if (builtIn) {
            name = source.substr(0, dot);
        } else {
            const std::size_t slash = source.find_last_of("/\\");
            const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
            name = slash != std::string::npos && dot < slash ? source.substr(start) : source.substr(start, dot - start);
        }
    }
    const auto value = [&](const char* key, const char* fallback) {
        return getSettingsValue(map, kPresetInfo, key, fallback);
    };
    const std::string date = value("Date", "0");
    std::string description = value("Description", "");
    const std::string author = value("Author", "Unknown author");
    std::string stored = value("Name", name.c_str());
    // This one stored text counts as no name and gives way to the name from the path.
    if (stored == "Imported from Lumivox")
        stored = name;
    entry.setName(singleLine(stored.c_str()).c_str());
    entry.setAuthor(singleLine(author.c_str()).c_str());
    entry.setDate(lenientInteger(date));
    // Unlike the name and the author, the description is not flattened, so it may hold several
    // lines.
    unescapeSettingsValue(description);
    entry.setDescription(description.c_str());
    entry.setFormat(singleLine(value("Format", "").c_str()).c_str());
    entry.setSoftware(value("Software version", "0").c_str(), value("Software name", "N/A").c_str(),
                      value("Software class", "N/A").c_str());
    // The latency comes from the "Common" section, where the parameters are saved, not from the
    // preset information.
    entry.setLatency(static_cast<std::int32_t>(lenientInteger(getSettingsValue(map, "Common", "Latency (samples)", "0"))));
    entry.setContents(lenientInteger(value("Contains Cleanup", "0")) != 0,
                      lenientInteger(value("Contains Processing", "0")) != 0,
                      lenientInteger(value("Contains FM", "0")) != 0,
                      lenientInteger(value("Contains Configuration", "0")) != 0);
}

// Changes name, author and description inside an existing preset file. The whole file goes through
// the map, so its other keys survive, while lines the reader skips are gone after the rewrite.
bool updatePresetSummary(ParSet& set, PresetEntry& entry) {
    // A built-in preset has no file; writing one named after it would land in
    // the working directory.
    if (entry.builtIn)
        return false;
    SettingsMap map;
    if (!readSettingsFile(false, entry.getPath(), map, nullptr))
        return false;
    std::string description = entry.getDescription();
    // The map holds the text as it stands in the file, so the entry's description must be escaped
    // before the two are compared.
    escapeSettingsValue(description);
    SettingsSection& info = map[kPresetInfo];
    const std::string name = singleLine(entry.getName());
    const std::string author = singleLine(entry.getAuthor());
    // When nothing differs the file is not touched and the call still succeeds.
    if (info["Name"] == name && info["Author"] == author && info["Description"] == description)
        return true;
    info["Name"] = name;
    info["Author"] = author;
    info["Description"] = description;
    std::string text;
    formatSettingsText(map, text);
    if (!saveFileAtomically(entry.getPath(), text)) {
        // The entry carries the new texts but the save failed, so the list is scanned again.
        if (set.presets != nullptr)
            set.presets->rescan(nullptr);
        return false;
    }
    if (Param* listParam = set.param(ID_ENUMACTION_PRESETVELTA))
        listParam->markChanged(kAllViews);
    return true;
}

// The copy is written from the parsed map, not byte for byte, so its sections and keys come out
// sorted. This also lets a built-in preset, which has no file, be copied to one. Values stay
// escaped throughout, so they need no conversion.
bool copySettingsFile(ParSet& set, const PresetEntry& source, const char* destination) {
    SettingsMap map;
    if (!readSettingsFile(source.builtIn != 0, source.getPath(), map,
                          set.presets != nullptr ? &set.presets->builtins() : nullptr))
        return false;
    std::string text;
    formatSettingsText(map, text);
    return saveFileAtomically(destination, text);
}

bool deletePresetFile(ParSet& set, const PresetEntry& entry) {
    std::lock_guard<std::recursive_mutex> lock(set.settingsLock);
    // The path is copied because the rescan below still needs it and may change the list the entry
    // belongs to.
    const std::string path = entry.getPath();
    ::unlink((path + ".bak").c_str());
    // A file that is already gone is not a failure: the call goes on to the rescan so that the
    // list can drop it.
    if (!isFile(path.c_str())) {
        std::fputs("Deleted file already did not exist anymore\n", stderr);
    } else if (std::rename(path.c_str(), (path + ".bak").c_str()) != 0) {
        return false;
    }
    if (set.presets == nullptr)
        return true;
    // Deletion counts as done only when the rescan gives no entry for this path.
    return set.presets->rescan(path.c_str()) == nullptr;
}
