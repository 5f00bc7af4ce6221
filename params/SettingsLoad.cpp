// Loading settings: the general rule that sets every parameter of a scope from
// its keys, the bookkeeping of the active presets, the noise profiles, and the
// conversions of keys and values that older files store.

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "engine/Common.h"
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
#include "params/SettingsIo.h"
#include "params/SettingsReport.h"
#include "params/options/StartupFlags.h"
#include "params/sync/UpdateDriver.h"

namespace {

constexpr const char* kPresetInfo = "Preset info";

/// The scope classes the loader's rows name.
struct LoadClasses {
    // The classes overlap on purpose. `full` covers four save scopes and `complete` just two of
    // them, and a full scope also sets processing, repair, noise, limiting, transmitter and codec.
    // A conversion row can therefore test one flag for its page and still run on whole-file loads.
    bool full, complete, processing, repair, noise, limiting, loudnessPages, transmitter, configuration,
        codec;
};

/// One load: the map, the set and the helpers the conversion rows share.
class Loader {
public:
    // Works out once which groups of conversions the scope reaches. The map is kept by reference,
    // so it has to outlive the loader. Comparing `scope >= 0` first keeps a negative scope from
    // matching an identifier for which `idOf` gives a negative number.
    Loader(ParSet& set, const SettingsMap& map, int scope) : set_(set), map_(map), scope_(scope) {
        const auto is = [&](const char* identifier) { return scope >= 0 && scope == set.idOf(identifier); };
        c.full = scope == ID_SAVE_AUDIO || scope == ID_SAVE_AUDIOFM || scope == ID_SAVE_ALLSETTINGS ||
                 scope == ID_SAVE_TOTALINI;
        c.complete = scope == ID_SAVE_ALLSETTINGS || scope == ID_SAVE_TOTALINI;
        c.processing = c.full || scope == ID_SUBLEVEL_TOP2 || scope == ID_SAVE_PROCESSING;
        c.repair = c.full || scope == ID_SUBLEVEL_TOP1 || scope == ID_SAVE_REPAIR || scope == ID_SAVE_REPAIR_NOPNR;
        c.noise = c.repair || scope == ID_SUBLEVEL_PNR;
        c.loudnessPages = is("ID_SUBLEVEL_LOUDNESS") || is("ID_SUBLEVEL_LOUDNESS_BASS") ||
                          is("ID_SUBLEVEL_LOUDNESS_HIGHS") || is("ID_SUBLEVEL_LOUDNESS_CPU") ||
                          is("ID_SUBLEVEL_LOUDNESS_DISTORTION") || is("ID_SUBLEVEL_LOUDNESS_OPEN") ||
                          is("ID_SUBLEVEL_LOUDNESS_ZOROZO") || is("ID_SUBLEVEL_LOUDNESS_PRELIMITER");
        // The loudness main page counts as limiting here, but its sub-pages (bass, highs and so
        // on) set `loudnessPages` alone. Rows that test `limiting` therefore do not run when just
        // a sub-page is loaded.
        c.limiting = c.processing || is("ID_SUBLEVEL_LIMITINGCLIPPING") || is("ID_SUBLEVEL_LOUDNESS");
        c.transmitter = c.full || is("ID_SUBLEVEL_FM");
        c.configuration = c.complete || is("ID_SUBLEVEL_GLOBAL") || is("ID_SUBLEVEL_IO");
        c.codec = c.full;
        for (const char* page :
             {"ID_SUBLEVEL_SOUNDCARDS", "ID_SUBLEVEL_SOUNDCARDS_GENERIC", "ID_SUBLEVEL_SOUNDCARDS_ASIO",
              "ID_SUBLEVEL_SOUNDCARDS_INPUT", "ID_SUBLEVEL_SOUNDCARDS_SCAINPUT", "ID_SUBLEVEL_SOUNDCARDS_NORMAL",
              "ID_SUBLEVEL_SOUNDCARDS_FM", "ID_SUBLEVEL_SOUNDCARDS_LQLL", "ID_SUBLEVEL_SOUNDCARDS_SELFTEST",
              "ID_SUBLEVEL_FM_CALIBRATE", "ID_SUBLEVEL_AM", "ID_SUBLEVEL_TOP3", "ID_SUBLEVEL_TOP3A",
              "ID_SUBLEVEL_QDRL", "ID_SUBLEVEL_STREAMOUTPUT", "ID_SUBLEVEL_IO"})
            c.codec = c.codec || is(page);
    }

    bool scopeIs(const char* identifier) const { return scope_ >= 0 && scope_ == set_.idOf(identifier); }
    Param* p(const char* identifier) const { return set_.paramNamed(identifier); }
    std::string value(const char* section, const char* key, const char* fallback = "") const {
        return getSettingsValue(map_, section, key, fallback);
    }
    // A missing key and a key stored with no text look the same here. The conversions use this to
    // tell older files apart: the old key has text, its newer counterpart has none.
    bool empty(const char* section, const char* key) const { return value(section, key).empty(); }
    // An absent key reads as empty text, so it matches neither "0" nor "1". Testing for "0" is
    // thus not the same as testing for "not 1".
    bool is(const char* section, const char* key, const char* text) const { return value(section, key) == text; }
    // Sets the first save value by identifier and passes over an identifier that this parameter
    // set does not have, so a row need not check for it.
    void setText(const char* identifier, const char* text) const {
        if (Param* target = p(identifier))
            target->setFromSaveText(0, text);
    }
    // A parameter that does not exist reads as 0, and `on` takes it as off. Code that must tell
    // "off" from "not there" has to ask `p` as well.
    double number(const char* identifier) const { return paramNumberOr(p(identifier), 0.0); }
    bool on(const char* identifier) const { return number(identifier) != 0.0; }
    void setNumber(const char* identifier, double v) const { setParamNumber(p(identifier), v); }

    void generalRule();
    void activePresets(bool builtIn, const char* source);
    void noiseProfiles();
    /// An older file's keys read into today's settings: the noise profile
    /// marker, the codec and AGC switches, the clipper protection, mono bass.
    void earlyUpgrades();
    void microphoneBalance();
    /// The loudness stage's switch, bass-clipping fallback level and
    /// smooth-slope marker for a file that lacks their keys.
    void loudnessUpgrades();
    /// An older file's negative expander subtraction amounts, turned positive.
    void positiveExpanderSubtractions();
    /// The compressor, RDS, delossifier and input settings an older file
    /// holds under former keys.
    void pageUpgrades();
    /// The CPU preferences and their throughput and latency options.
    void cpuPreferences();

    LoadClasses c{};
    // Filled by `earlyUpgrades` from the file alone, whatever the scope, and read again near the
    // end of `applySettings`, so it has to survive the steps between.
    bool legacyKeysBothEmpty = false;

private:
    void progressiveRatios(const char* section, const char* family);
    void symmetricRelease(const char* release, const char* compressorOn, const char* type,
                          const char* feedback, const char* bands);
    std::string afList(const char* keyFormat) const;

    ParSet& set_;
    const SettingsMap& map_;
    int scope_;
};

// Walks the parameters in the order of the save scope and sets each save value from its key. The
// parameter's current value is the fallback, so a key the file lacks changes nothing. This is why
// `earlyUpgrades` can put its values in beforehand: they stay unless the file holds the newer key.
void Loader::generalRule() {
    const double version = parseLeadingDouble(value(kPresetInfo, "Software version").c_str());
    // Texts are stored escaped from version 9.7 on, and a version that parses as 0 is treated the
    // same way. So 9.8 and 0 are unescaped, while text from a 9.6 file is taken as it stands.
    const bool unescape = version >= 9.7 || version == 0.0;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    saveScopeRange(set_, scope_, first, last);
    const bool whole = scope_ == ID_SAVE_TOTALINI;
    const auto& list = set_.ordered();
    for (std::uint32_t i = first; i < last && i < list.size(); ++i) {
        // Parameters are skipped when they are not saved, have no save key, or may not be loaded
        // in this kind of load; `isLoadable` is told whether the whole settings file is being
        // read.
        Param* param = list[i];
        if (!param->isSaved() || !param->isLoadable(whole) || param->getSaveKeyCount() < 1)
            continue;
        for (int k = 0; k < param->getSaveKeyCount(); ++k) {
            const char* current = param->getSaveText(k);
            if (current == nullptr)
                continue;
            const NamePairRecord* sectionRecord = param->getSectionRecord();
            const NamePairRecord* keyRecord = param->getKeyRecord(k);
            if (sectionRecord == nullptr || keyRecord == nullptr)
                continue;
            if (k == 212 && param->type == TYPE_PEQ && param->getSaveKeyCount() == 256) {
                // The 256-point curve names its point 212 "6298"; files with
                // "6299" are read through this fallback.
                std::string stored = getSettingsValue(map_, *sectionRecord, *keyRecord, "");
                // The first lookup has an empty fallback so that a missing "6298" can be noticed.
                // Only the second lookup falls back to the current value; passing that value to
                // the first would hide the gap and "6299" would never be tried.
                if (stored.empty()) {
                    std::string alternative = keyRecord->effective();
                    const std::size_t at = alternative.find("6298");
                    if (at != std::string::npos) {
                        alternative.replace(at, 4, "6299");
                        stored = getSettingsValue(map_, sectionRecord->effective(), alternative, current);
                    }
                }
                if (!stored.empty())
                    param->setFromSaveText(212, stored.c_str());
                continue;
            }
            if (param->type == TYPE_STRING) {
                // The fallback is escaped because the result is unescaped below whether it came
                // from the file or not. Without this, a current text containing escape characters
                // would be altered by a file that does not mention it.
                std::string fallback = current;
                escapeSettingsValue(fallback);
                const bool present = map_.count(sectionRecord->effective()) != 0 &&
                                     map_.at(sectionRecord->effective()).count(keyRecord->effective()) != 0;
                std::string stored = getSettingsValue(map_, *sectionRecord, *keyRecord, fallback);
                // Files that are not unescaped would hand back the escaped fallback for a missing
                // key, so the plain current text is put back instead. A key that is present keeps
                // its text unchanged.
                if (!present && !unescape)
                    stored = current;
                else if (unescape)
                    unescapeSettingsValue(stored);
                param->setFromSaveText(k, stored.c_str());
                continue;
            }
            const std::string stored = getSettingsValue(map_, *sectionRecord, *keyRecord, current);
            param->setFromSaveText(k, stored.c_str());
            // A report is active during the start-up load, which sets one up around
            // `applySettings`. The `holds` test limits the check to keys found in the file, so a
            // parameter's own fallback value is not judged as if the user had written it.
            if (SettingsFileReport* report = activeSettingsReport()) {
                const std::string section = sectionRecord->effective();
                const std::string key = keyRecord->effective();
                if (report->holds(section, key))
                    checkLoadedValue(*report, *param, k, section, key, stored);
            }
        }
    }
}

// Brings the preset list in line with what was loaded. A whole settings file restores the usage
// numbers and active presets it recorded; any other scope marks `source` as the preset in use for
// each category the scope covers. Without a preset store there is nothing to do.
void Loader::activePresets(bool builtIn, const char* source) {
    PresetStore* presets = set_.presets;
    if (presets == nullptr)
        return;
    if (scope_ == ID_SAVE_TOTALINI) {
        char key[32];
        // Entries are numbered from 00001 without gaps: the first empty name ends the list, even
        // if later numbers exist. An entry without an "Activated" key reads as -1 and is passed
        // over.
        for (int n = 1; n <= 1024; ++n) {
            formatInto(key, sizeof(key), "%05d_Name", n);
            const std::string name = value("Recent presets", key);
            if (name.empty())
                break;
            formatInto(key, sizeof(key), "%05d_Activated", n);
            const long long usage = leadingInteger(value("Recent presets", key, "-1").c_str());
            if (usage == -1)
                continue;
            if (presets->restoreUsageNumber(name.c_str(), static_cast<std::int32_t>(usage))) {
                // The counter must not stay below a restored number, or presets used later would
                // rank as older. Restoring 12, 40 and 7 leaves it at 40 or above.
                if (usage > presets->usageCounter())
                    presets->setUsageCounter(static_cast<std::int32_t>(usage));
                if (Param* listParam = set_.param(ID_ENUMACTION_PRESETVELTA))
                    listParam->markChanged(kAllViews);
            }
        }
        for (int id : {ID_PRESETVELTA_ACTIVE_CONFIG, ID_PRESETVELTA_ACTIVE_REPAIR, ID_PRESETVELTA_ACTIVE_PROCESSING,
                       ID_PRESETVELTA_ACTIVE_TRANSMITTER})
            presets->syncActivePreset(id);
        // From here on the source is the active configuration preset, not the settings file that
        // was read, so the settings file itself is never marked as a preset in use.
        source = presets->activePath(ID_PRESETVELTA_ACTIVE_CONFIG);
    }
    const auto takeInfo = [&] {
        readPresetInfo(source, map_, presets->currentInfo, builtIn);
        presets->currentInfo.setPath(source);
    };
    if (c.complete) {
        presets->markUsed(ID_PRESETVELTA_ACTIVE_CONFIG, source);
        takeInfo();
    }
    // The other categories were already synchronised above from what the settings file recorded;
    // marking them with the configuration preset's path would overwrite that.
    if (scope_ == ID_SAVE_TOTALINI)
        return;
    if (c.repair)
        presets->markUsed(ID_PRESETVELTA_ACTIVE_REPAIR, source);
    if (c.full || scope_ == ID_SAVE_PROCESSING || scope_ == ID_SUBLEVEL_TOP2) {
        presets->markUsed(ID_PRESETVELTA_ACTIVE_PROCESSING, source);
        // A complete scope has taken the information already, so it is read here just for narrower
        // scopes that include processing. Repair and transmitter loads leave the shown preset
        // information alone.
        if (!c.complete)
            takeInfo();
    }
    if (c.transmitter)
        presets->markUsed(ID_PRESETVELTA_ACTIVE_TRANSMITTER, source);
}

// Reads both noise profiles, provided the marker parameter is on after the general rule.
// `earlyUpgrades` switches that marker off first, so a file that does not set it cannot lead to
// its absent curves being read as zeros over the present ones.
void Loader::noiseProfiles() {
    if (!c.noise || !on("PARAM_pnr_new_valid_data_available"))
        return;
    NoiseProfileStore* store = set_.noiseProfiles();
    if (store == nullptr)
        return;
    char section[96];
    char key[32];
    for (int j = 0; j < 2; ++j) {
        NoiseProfile& profile = store->profiles[j];
        formatInto(section, sizeof(section), "PNR %s", kNoiseProfileNames[j]);
        profile.blockSize = static_cast<std::int32_t>(leadingInteger(value(section, "Block size", "0").c_str()));
        // All three flags are raised before the size is checked, so a profile that the file stores
        // as empty is also announced as changed.
        store->profileChanged[0] = store->profileChanged[1] = store->profileChanged[2] = 1;
        // With no block size the profile counts as empty and its other fields and curves keep
        // their earlier contents; `blockSize` is what tells that they do not apply.
        if (profile.blockSize <= 0)
            continue;
        profile.overlap = static_cast<std::int32_t>(leadingInteger(value(section, "Overlap", "0").c_str()));
        profile.channels = static_cast<std::int32_t>(leadingInteger(value(section, "Channels", "0").c_str()));
        profile.sampleRate = static_cast<std::int32_t>(leadingInteger(value(section, "Samplerate", "0").c_str()));
        if (profile.channels <= 0)
            continue;
        // A block size beyond the curves reads the bins that fit, never more.
        const int bins = profile.storedBins();
        // One channel reads one set of curves, and any higher count reads two, so a file claiming
        // 6 channels still stays within indexes 0 and 1. The section names count from 1.
        for (int ch = 0; ch < (profile.channels == 1 ? 1 : 2); ++ch) {
            formatInto(section, sizeof(section), "PNR %s channel %d", kNoiseProfileNames[j], ch + 1);
            for (int b = 0; b < bins; ++b) {
                // The bin number is padded to four places and the padding is part of the key: bin
                // 12 is "Min", three blanks, then "12". Changing the format would make every
                // lookup miss and fill the curve with zeros.
                formatInto(key, sizeof(key), "Min %4d", b);
                profile.minimum[ch][b] = static_cast<float>(parseLeadingDouble(value(section, key, "0").c_str()));
                formatInto(key, sizeof(key), "Avg %4d", b);
                profile.average[ch][b] = static_cast<float>(parseLeadingDouble(value(section, key, "0").c_str()));
                formatInto(key, sizeof(key), "Sig %4d", b);
                profile.signal[ch][b] = static_cast<float>(parseLeadingDouble(value(section, key, "0").c_str()));
            }
        }
    }
}

// Runs before the general rule, so each value set here acts as a default that the newer key, when
// the file has one, replaces. Run afterwards, these rows could overwrite values just read from the
// file.
void Loader::earlyUpgrades() {
    if (c.noise) // row 1
        setText("PARAM_pnr_new_valid_data_available", "0");
    // The two blanks belong to the stored key. With a single blank the version would seem missing
    // in every file, and each one with the codec switched off would be set to version 3.
    if (c.codec && set_.hasCodec && is("Korvan Quadrel", "Korvan Quadrel Enabled", "0") &&
        empty("Korvan Quadrel", "Korvan Quadrel  version")) // row 2 (two blanks)
        setText("PARAM_QDRL_Version", "3");
    const std::string before = value("Multiband Compressor", "Equalize before multiband-compression");
    if (c.processing && (before == "0" || before == "1")) // row 3: the old switch meant the opposite
        setText("PARAM_MultibandEqualizerBeforeMultiband", before == "0" ? "1" : "0");
    // The old pair of switches becomes a band count: "Dual band" 0 gives 1, 1 gives 2, and 1
    // together with "Third band" 1 gives 3. Any other text, or no key, leaves the parameter alone.
    const std::string dual = value("Pre Compressor", "Dual band");
    if ((c.processing || scopeIs("ID_SUBLEVEL_AGC")) && (dual == "0" || dual == "1")) // row 4
        setText("PARAM_Dualband_UseTwoBands",
                dual == "0" ? "1" : (is("Pre Compressor", "Third band", "1") ? "3" : "2"));
    legacyKeysBothEmpty =
        empty("Common", "Extra loudness - New highs gap protection - Highest highs vs lowest highs priority legacy method") &&
        empty("Common", "Extra loudness - Legacy bass killer");
    if ((c.processing || c.loudnessPages) && legacyKeysBothEmpty &&
        empty("Common", "Extra loudness - Clipper protection method")) { // row 5
        setText("PARAM_loudHighsGapProtection_high_frequency_priority_legacy_on", "0");
        setText("PARAM_clipper_bass_high_imd_reduction_legacy", "0");
    }
    // The mono bass settings of the BS412 section move to the stream only if extra loudness is on,
    // the transmitter is not on, both old values exist and neither stream key does. A file with
    // even one stream key keeps its own choice.
    if ((c.processing || c.loudnessPages) && is("Common", "Extra loudness - Enabled", "1") &&
        !is("FM Transmitter", "Enabled", "1") && !empty("BS412", "Mono bass") &&
        !empty("BS412", "Mono bass upto frequency") && empty("Common", "Stream - Mono bass") &&
        empty("Common", "Stream - Mono bass upto frequency")) { // row 6
        setText("PARAM_StreamingStereo_StereoCenterBass", value("BS412", "Mono bass").c_str());
        setText("PARAM_StreamingStereo_StereoCenterBass_Freq", value("BS412", "Mono bass upto frequency").c_str());
    }
}

// Files of older versions keep one "Balance" for both microphones: the
// second microphone takes it while the file holds no balance of its own.
void Loader::microphoneBalance() {
    Param* second = p("PARAM_MIC_Virtual_1_balance");
    if (second == nullptr || !empty("Microphone", "Mic 2 balance") || empty("Microphone", "Balance"))
        return;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    saveScopeRange(set_, scope_, first, last);
    // The parameter is set directly here, outside the general rule, so its place in the order is
    // compared with the scope's range by hand. Otherwise loading an unrelated page would change
    // the second microphone.
    const int at = set_.orderOf(second->id);
    if (at >= 0 && static_cast<std::uint32_t>(at) >= first && static_cast<std::uint32_t>(at) < last)
        second->setFromSaveText(0, value("Microphone", "Balance").c_str());
}

// These rows compute from parameter values, not just from keys, so they need the general rule to
// have run. A file without the "Extra loudness" key is left alone altogether.
void Loader::loudnessUpgrades() {
    if (!c.limiting || empty("Common", "Extra loudness"))
        return;
    // Before the switch had a key of its own, the amount decided: an amount of 1.0 or less counts
    // as off, 1.5 as on.
    if (empty("Common", "Extra loudness - Enabled")) // row 7
        setNumber("PARAM_LoudnessOn", number("PARAM_Loudness") > 1.0 ? 1.0 : 0.0);
    if (!empty("Common", "Extra loudness - New Bass Protection - Strict clipping - Never dynamically raise bass level above") &&
        empty("Common", "Extra loudness - New Bass Protection - Delay clipping - Fallback clipping level")) { // row 8
        const double x = number("PARAM_Loudness_strict_never_raise_above");
        // The fallback lies a little above the strict level but never below it. A level of 0.4
        // gives 0.6 (the +0.2 step), 0.8 gives 0.9 (halfway to 1), and 1.2 stays 1.2, because
        // halfway to 1 would be lower.
        setNumber("PARAM_bass_clipping_delay_maxlevel", std::max(x, std::min(0.5 * x + 0.5, x + 0.2)));
    }
    if (empty("Common", "Extra loudness - New Bass Protection - Smooth Slope")) { // row 9
        const bool all = paramAvailableAndOn(p("PARAM_FM_Enabled")) && on("PARAM_bass_clipping_smooth_slope") &&
                         on("PARAM_LoudnessOn") && on("PARAM_bass_clip_enabled");
        // A relaxed store is enough for the flag's own value but orders nothing else: a thread
        // that sees the marker may not conclude from it that the other settings have arrived.
        if (set_.instance != nullptr)
            set_.instance->presetUpgradeMarker.store(all ? 1u : 0u, std::memory_order_relaxed);
    }
}

void Loader::positiveExpanderSubtractions() {
    if (!(c.full || scopeIs("ID_SUBLEVEL_NATURALYDYNAMICS3") || scope_ == ID_SAVE_PROCESSING ||
          scope_ == ID_SUBLEVEL_TOP2))
        return;
    char name[64];
    for (int b = 0; b <= 8; ++b) {
        formatInto(name, sizeof(name), "PARAM_Expander_NewSub_band%d", b);
        const double v = number(name);
        // The sign is flipped only below -0.09, so -3 becomes 3 while -0.05 stays as it is. A
        // converted value is positive, so running this again does no harm.
        if (v < -0.09)
            setNumber(name, -v);
    }
}

// Switches a symmetric release option on unless the loaded settings depend on its being off: the
// compressor is on, its type is 2 and some band uses feedback. A null `type` skips the type test,
// and a null `feedback` skips the band test. Everything is read from parameters, so the general
// rule must have run.
void Loader::symmetricRelease(const char* release, const char* compressorOn, const char* type,
                              const char* feedback, const char* bands) {
    // `on` is also false for a missing parameter, hence the second test: there is nothing to set
    // then.
    if (on(release) || p(release) == nullptr)
        return;
    bool keepOff = on(compressorOn) && (type == nullptr || number(type) == 2.0);
    if (keepOff && feedback != nullptr) {
        bool anyFeedback = false;
        const int count = bands != nullptr ? static_cast<int>(number(bands)) : 1;
        char name[96];
        // Feedback names count from 0, so 3 bands test indexes 0 to 2. The limit of 10 bounds the
        // loop whatever band count the file brought in.
        for (int b = 0; b < count && b < 10; ++b) {
            formatInto(name, sizeof(name), "%s%d", feedback, b);
            anyFeedback = anyFeedback || on(name);
        }
        keepOff = anyFeedback;
    }
    if (!keepOff)
        setNumber(release, 1.0);
}

// Splits the old progressive switch into two ratios: the band's ratio moves to its maximum and the
// ratio itself becomes 1. Keys count bands from 1, parameters from 0, so band 2 with ratio 4 sets
// `band1_max` to 4 and `band1` to 1. Call it once per general rule: a second pass over the same
// map would copy the 1 into the maximum.
void Loader::progressiveRatios(const char* section, const char* family) {
    char key[96];
    char name[96];
    for (int b = 1; b <= 9; ++b) {
        formatInto(key, sizeof(key), "Ratio progressive band %d __UPDATED__", b);
        const bool updated = !empty(section, key);
        formatInto(key, sizeof(key), "Ratio progressive band %d", b);
        if (!updated && is(section, key, "1")) {
            formatInto(name, sizeof(name), "PARAM_%s_ratio_band%d", family, b - 1);
            const double ratio = number(name);
            char maxName[96];
            formatInto(maxName, sizeof(maxName), "PARAM_%s_ratio_band%d_max", family, b - 1);
            setNumber(maxName, ratio);
            setNumber(name, 1.0);
        }
        // The marker is set for every band, converted or not, since after this step all nine hold
        // the newer form.
        formatInto(name, sizeof(name), "PARAM_%s_ratio_progressive_UPDATED_band%d", family, b - 1);
        setNumber(name, 1.0);
    }
}

// Collects the frequencies switched on in the file, 87.5 to 107.9 in steps of 0.1, as one text
// separated by blanks. `keyFormat` must contain exactly one conversion for a double, since it
// serves as the format string.
std::string Loader::afList(const char* keyFormat) const {
    std::string list;
    char key[32];
    char frequency[16];
    for (int k = 0; k <= 204; ++k) {
        const double f = (875 + k) / 10.0;
        formatInto(key, sizeof(key), keyFormat, f);
        if (!is("FM Transmitter", key, "1"))
            continue;
        formatInto(frequency, sizeof(frequency), "%.1f", f);
        const std::size_t extra = std::strlen(frequency) + (list.empty() ? 0 : 1);
        // The length is checked before appending, blank included, so the list ends with a whole
        // number and never a cut one. All 205 frequencies together take 1104 characters, which
        // fits.
        if (list.size() + extra > 1440)
            break;
        if (!list.empty())
            list += ' ';
        list += frequency;
    }
    return list;
}

// These conversions read ratios, bands and switches as the general rule left them, and they finish
// before the band layout and the model are brought up to date, so both work from converted values.
void Loader::pageUpgrades() {
    const bool mb3 = c.full || scope_ == ID_SUBLEVEL_TOP2 || scope_ == ID_SAVE_PROCESSING ||
                     scopeIs("ID_SUBLEVEL_MULTIBAND3");
    const bool mb5 = c.full || scope_ == ID_SUBLEVEL_TOP2 || scope_ == ID_SAVE_PROCESSING ||
                     scopeIs("ID_SUBLEVEL_MULTIBAND5");
    const bool sb2 = c.full || scope_ == ID_SUBLEVEL_TOP2 || scope_ == ID_SAVE_PROCESSING ||
                     scopeIs("ID_SUBLEVEL_SINGLEBAND2");
    if (mb3) {
        if (!empty("Multiband Compressor 3", "Flat frequency response") &&
            empty("Multiband Compressor 3", "Flat frequency response new")) { // row 11
            const double flat = number("PARAM_Multiband3_flat_frequency_response");
            // The new scale follows a square root: an old value of 0.25 becomes 0.38. Zero and
            // below give 0, which also keeps a negative number out of the root.
            setNumber("PARAM_Multiband3_flat_frequency_response_new", flat > 0.0 ? 0.76 * std::sqrt(flat) : 0.0);
        }
        symmetricRelease("PARAM_Multiband4_symmetric_release_threshold_autopow2", "PARAM_multiband3_on",
                         "PARAM_Multiband34_Type12", "PARAM_Multiband4_feedback_pow2_band",
                         "PARAM_Multiband3_Bands"); // row 12
        progressiveRatios("Multiband Compressor 3", "Multiband3"); // row 13
    }
    if (mb5) {
        symmetricRelease("PARAM_Multiband5_symmetric_release_threshold_autopow2", "PARAM_multiband5_on", nullptr,
                         "PARAM_Multiband5_feedback_pow2_band", "PARAM_Multiband5_Bands"); // row 14
        progressiveRatios("Multiband Compressor 5", "Multiband5");                          // row 15
    }
    if (sb2) { // row 16
        // The same move as in `progressiveRatios`, for the one band here. The file's marker is
        // what prevents a second conversion: without that test, a newer file's ratio would replace
        // its own maximum.
        if (empty("Singleband Compressor 2", "Ratio progressive __UPDATED__") &&
            is("Singleband Compressor 2", "Ratio progressive", "1")) {
            setNumber("PARAM_Singleband3_ratio_max", number("PARAM_Singleband2_ratio"));
            setNumber("PARAM_Singleband2_ratio", 1.0);
        }
        setNumber("PARAM_Singleband3_ratio_progressive_UPDATED", 1.0);
    }
    // The single method B list becomes list 0 of the multiple form. Its main frequency is kept if
    // the file names none, while the other two texts are replaced even when the file yields an
    // empty list.
    if (c.transmitter && is("FM Transmitter", "AF method", "B")) { // row 17
        setText("PARAM_FM_RDS_AFAB", "B multiple");
        const std::string tuning = value("FM Transmitter", "RDS AF method B tuning frequency");
        if (!tuning.empty())
            setParamText(p("NOSAVEPARAM_Rds_AFBMULTIPLE_STRING_MAIN_0"), tuning.c_str());
        setParamText(p("NOSAVEPARAM_Rds_AFBMULTIPLE_STRING_SAME_0"), afList("AF same %.1f").c_str());
        setParamText(p("NOSAVEPARAM_Rds_AFBMULTIPLE_STRING_REGIONAL_0"), afList("AF local %.1f").c_str());
        char name[80];
        // Lists 1 to 4 have no counterpart in the old form, so they are emptied; otherwise entries
        // from the settings in use before would be mixed with the loaded ones.
        for (int list = 1; list <= 4; ++list)
            for (const char* kind : {"MAIN", "SAME", "REGIONAL"}) {
                formatInto(name, sizeof(name), "NOSAVEPARAM_Rds_AFBMULTIPLE_STRING_%s_%d", kind, list);
                setParamText(p(name), "");
            }
    }
    if (c.transmitter && !empty("FM Transmitter", "Advanced RDS") &&
        empty("FM Transmitter", "Advanced RDS UECP")) { // row 18
        // Any text other than "0" counts as on. The state goes both to the parameter and to
        // `rdsAdvanced`, which have to agree.
        const bool advanced = !is("FM Transmitter", "Advanced RDS", "0");
        setNumber("PARAM_FM_RDS_Advanced_nonUECP", advanced ? 1.0 : 0.0);
        set_.rdsAdvanced = advanced ? 1 : 0;
    }
    symmetricRelease("PARAM_Singleband3_symmetric_release_threshold_autopow2", "PARAM_Singleband2_on",
                     "PARAM_Singleband2_Type12", "PARAM_Singleband3_feedback_pow2", nullptr); // row 19
    if ((c.repair || scopeIs("ID_SUBLEVEL_DELOSSIFIER")) &&
        empty("Delossifier", "Spectral hole filler - Reconstruct top style")) { // row 20
        const std::string likely = value("Delossifier", "Spectral hole filler - Reconstruct top part if likely");
        const std::string top = value("Delossifier", "Spectral hole filler - Reconstruct top part");
        if (!likely.empty() && !top.empty()) {
            // Two switches become one of three styles: "likely" 1 gives Smart whatever the other
            // says, 0 with 0 gives Never, and 0 with 1 gives Always. Other texts give null, and
            // the present style stays.
            const char* style = likely == "1" ? "Smart" : (likely == "0" && top == "0") ? "Never"
                              : (likely == "0" && top == "1")                           ? "Always"
                                                                                        : nullptr;
            if (style != nullptr)
                setText("PARAM_Delossifier_SpectralHole_reconstruct_top_type", style);
        }
    }
    if (c.configuration) { // row 21
        const std::string aes = value("Soundcard - Input", "AES67 Type");
        if (is("Soundcard - Input", "Use AES67 for Normal Input Enabled", "1") && !aes.empty())
            setText("NOSAVEPARAM_INPUT1_Device", ("AES67 " + aes).c_str());
    }
    if (c.configuration && hvdMode.load() == 0 &&
        is("Direct soundcard access", "FM transmitter synchronization enabled", "1") &&
        is("Soundcard - Input", "Device ID", "Stream (via VLC)")) // row 22
        setText("PARAM_sample_rate_follow_enabled", "1");
}

void Loader::cpuPreferences() {
    if (!c.complete)
        return;
    const std::string preferences = value("Lumivox Configuration", "CPU preferences");
    if (!preferences.empty()) {
        if (Param* presets = p("PARAM_CPU_PRESETS"))
            presets->takeChanged(kChangeMarkView);
        setText("PARAM_CPU_PREFERENCES", preferences.c_str());
        // A missing option is read as "0", so options left from the previous settings do not stay
        // on beside newly loaded preferences.
        setText("PARAM_CPU_OPT_THRGHPT", value("Lumivox Configuration", "CPU opt throughput", "0").c_str());
        setText("PARAM_CPU_OPT_LATENCY", value("Lumivox Configuration", "CPU opt latency", "0").c_str());
    } else {
        std::fputs("No new style CPU preferences found, will use converted legacy settings\n", stderr);
        std::fflush(stdout);
    }
}

} // namespace

// The order matters: early conversions supply defaults, the general rule reads the keys, later
// conversions work on the results, and only then are the band layout, model and dependents
// updated. It takes no lock itself; `loadSettings` and `loadStartupSettingsFile` call it while
// holding a `LoadScope`.
void applySettings(ParSet& set, bool builtIn, const SettingsMap& map, int scope, const char* source) {
    Loader load(set, map, scope);
    load.earlyUpgrades();                      // steps 2, 3
    load.generalRule();                        // step 4
    load.microphoneBalance();
    load.activePresets(builtIn, source);       // step 5
    load.loudnessUpgrades();                   // step 6
    load.positiveExpanderSubtractions();
    if (load.c.full || load.scopeIs("ID_SUBLEVEL_AGC") || scope == ID_SAVE_PROCESSING || scope == ID_SUBLEVEL_TOP2)
        set.agcRestartRequest = 1;
    load.noiseProfiles();                      // step 7
    load.pageUpgrades();                       // step 8
    initBandLayout(set, false);                // step 9
    load.cpuPreferences();                     // step 10
    set.runPass(SyncPass::ParamsToModel);                 // step 11
    // The flag is tested instead of the scope, so a request raised elsewhere is served too. It
    // waits until the pass to the model is done, and is cleared before the call, as the schedule
    // flag below is.
    if (set.agcRestartRequest != 0) {          // step 12
        set.agcRestartRequest = 0;
        set.pushAgcStartGain();
    }
    if (set.timeScheduleChanged != 0) {        // step 13
        set.timeScheduleChanged = 0;
        set.parseTimeSchedule();
    }
    set.publishSettings();                     // step 14
    {                                          // step 15
        // The braces limit the updating state to this one pass; it has ended before the remaining
        // flags are set and the model is told.
        UpdatingScope updating(set);
        set.runPass(SyncPass::Dependents);
    }
    if (load.legacyKeysBothEmpty)              // step 16
        set.legacyClipperRecheck = 1;
    set.pendingLoadCount = 1;                  // step 17
    if (set.model != nullptr)                  // step 18
        set.model->updateParSet();
}

namespace {

/// What every load holds while it reads and applies: the settings lock and
/// the loading flag (cleared on every way out, a failure included), taken
/// once the update in progress (if any) has had its chance to end.
class LoadScope {
public:
    // The lock comes first, then the loading flag, then a wait of about 100 ms at most for an
    // update still under way. After that the load goes on even if `updating` is still set, so a
    // stuck update cannot block loading for good.
    explicit LoadScope(ParSet& set) : set_(set), lock_(set.settingsLock) {
        set_.loading = 1;
        for (int i = 0; i < 100 && set_.updating != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The destructor body runs before the members are destroyed, so the flag is cleared while the
    // lock is still held and the next load cannot have its own flag wiped.
    ~LoadScope() { set_.loading = 0; }
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

private:
    ParSet& set_;
    std::lock_guard<std::recursive_mutex> lock_;
};

/// Whether `map` holds at least one key that a parameter of `scope` reads.
bool holdsKnownKey(ParSet& set, const SettingsMap& map, int scope) {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    saveScopeRange(set, scope, first, last);
    // The callback returns false to stop at the first key found, which makes the walk itself
    // return false; the negation turns that into "found one". The key's value plays no part.
    return !forEachLoadableKey(
        set, map, first, last,
        [](Param&, const std::string&, const std::string&, const std::string&) { return false; });
}

/// Renames `path` to the first free name of `path`.bad, `path`.bad.2, ...
/// (an earlier bad file is never replaced); the name taken, or empty.
std::string setAside(const char* path) {
    for (int n = 1; n <= 100; ++n) {
        std::string aside = std::string(path) + ".bad";
        if (n > 1)
            aside += '.' + std::to_string(n);
        struct stat info {};
        // `rename` would silently replace an existing file, so each name is checked first. `lstat`
        // does not follow links, so a link to nowhere also counts as a taken name.
        if (::lstat(aside.c_str(), &info) == 0)
            continue;
        if (::rename(path, aside.c_str()) == 0)
            return aside;
        // A failed rename is not tried under another name. The caller prints `errno`, so nothing
        // that could change it belongs between the rename and that message.
        return {};
    }
    return {};
}

/// The text of the settings file the reader took: `path`, or its ".bak"
/// when `path` is missing (empty when neither reads).
std::string readTextOf(const char* path) {
    std::string text;
    std::string message;
    // Only a missing file leads to the ".bak". One that exists but cannot be read does not, so the
    // report is not built from a different file than the one at `path`.
    if (readRegularFile(path, kSettingsFileMaxBytes, text, message) == FileRead::Missing)
        readRegularFile((std::string(path) + ".bak").c_str(), kSettingsFileMaxBytes, text, message);
    return text;
}

} // namespace

bool loadSettings(ParSet& set, bool builtIn, const char* source, int scope) {
    LoadScope loading(set);
    SettingsMap map;
    const bool read =
        readSettingsFile(builtIn, source, map, set.presets != nullptr ? &set.presets->builtins() : nullptr);
    // Nothing is applied unless the source was read, so a failed load leaves every parameter as it
    // was. The built-in presets can be looked up only when the set has a preset store.
    if (read)
        applySettings(set, builtIn, map, scope, source);
    return read;
}

// A typical recovery takes both rounds: the first finds junk and renames it, and the second finds
// `path` missing, so the reader can turn to the ".bak". If that holds no known key either, the
// `lstat` below fails and the result is false.
bool loadStartupSettingsFile(ParSet& set, const char* path) {
    LoadScope loading(set);
    // Twice at most: once the file is aside, the ".bak" of a save that was
    // cut short may still hold the settings.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SettingsMap map;
        const bool read = readSettingsFile(false, path, map, nullptr);
        if (read && holdsKnownKey(set, map, ID_SAVE_TOTALINI)) {
            // The report gets the file's text, read again here, because it must exist before the
            // general rule runs and checks values against it.
            SettingsFileReport report(readTextOf(path));
            {
                // Makes the report the active one for the general rule, and only inside these
                // braces; the closing lines are drawn up after the load has finished noting.
                ActiveSettingsReport noting(report);
                applySettings(set, false, map, ID_SAVE_TOTALINI, path);
            }
            for (const std::string& line : report.finish(set))
                std::fprintf(stderr, "%s\n", line.c_str());
            return true;
        }
        struct stat info {};
        // `lstat` looks at the name itself, so a folder, a FIFO or a broken link counts as present
        // and is moved aside like a junk file.
        if (path == nullptr || ::lstat(path, &info) != 0)
            return false; // no settings file (a useless ".bak" alone is left alone)
        const std::string aside = setAside(path);
        if (aside.empty()) {
            std::fprintf(stderr, "The settings file %s yields no setting and could not be moved aside: %s\n", path,
                         std::strerror(errno));
            return false;
        }
        std::fprintf(stderr, "The settings file %s yields no setting: kept as %s, starting as on a first start\n",
                     path, aside.c_str());
    }
    return false;
}
