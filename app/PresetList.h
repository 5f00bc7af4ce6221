#pragma once
// The list of stored presets: the built-in presets and the ".qks" files of
// the presets folder, sorted newest first, with the usage order of recent
// presets and the four active-preset paths.

#include "app/BuiltinPresets.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Model;

/// Field sizes of a preset entry, terminator included.
inline constexpr std::size_t kPresetPathSize = 384;
inline constexpr std::size_t kPresetNameSize = 65; ///< at most 64 bytes
inline constexpr std::size_t kPresetDescriptionSize = 385;
inline constexpr std::size_t kPresetFormatSize = 257;
inline constexpr std::size_t kPresetSoftwareSize = 33;
inline constexpr std::size_t kPresetExtraSize = 65;
inline constexpr std::size_t kPresetUsageTextSize = 12; ///< a 32-bit number
inline constexpr std::size_t kPresetDisplaySize = 1024; ///< at most 1,023 bytes

/// One preset the operator can choose: its path (or built-in name), its
/// preset information, its usage number and its display line. Guarded by
/// the preset list's lock while listed.
class PresetEntry {
public:
    PresetEntry();

    /// Rebuilds the display line: author, " - ", name, " (", latency, ")",
    /// "; (", usage text, ")" (cut to 1,023 bytes).
    void updateDisplayText();
    /// Sets the name or author (cut to 64 bytes) and rebuilds the display line.
    void setName(const char* text);
    void setAuthor(const char* text);
    /// Sets the description (cut to 384 bytes).
    void setDescription(const char* text);
    /// Sets the date (seconds since 1970) and its UTC text.
    void setDate(std::int64_t seconds);
    void setPath(const char* text);
    void setFormat(const char* text);
    void setSoftware(const char* version, const char* name, const char* softwareClass);
    void setLatency(std::int32_t samples);
    /// Sets the usage number and its text (display line rebuilt).
    void setUsageNumber(std::int32_t number);
    /// Sets the four contains flags (cleanup, processing, FM, configuration).
    void setContents(bool cleanup, bool processing, bool fm, bool configuration);

    const char* getName() const { return name_; }
    const char* getAuthor() const { return author_; }
    const char* getDescription() const { return description_; }
    const char* getExtraText() const { return extra_; }
    const char* getPath() const { return path_; }
    const char* getFormat() const { return format_; }
    const char* getDisplayText() const { return display_; }
    const char* getUsageText() const { return usageText_; }
    std::int64_t getDate() const { return date_; }
    const char* getDateText() const { return dateText_; }
    std::int32_t getUsageNumber() const { return usage_; }
    std::int32_t getLatency() const { return latency_; }
    /// Bit 0 cleanup, bit 1 processing, bit 2 FM, bit 3 configuration.
    std::uint32_t getContentsMask() const { return contents_; }
    /// True when `path` equals the entry's path (over 384 bytes).
    bool hasPath(const char* path) const;

    /// 1 only for the list's current preset information record.
    std::uint8_t newPreset = 0;
    std::uint8_t builtIn = 0;
    /// Set while a rescan finds the entry; built-in entries always are.
    std::uint8_t present = 0;
    /// Set when the entry's file vanished.
    std::uint8_t missing = 0;

private:
    char path_[kPresetPathSize] = {};
    char name_[kPresetNameSize] = {};
    char author_[kPresetNameSize] = {};
    char description_[kPresetDescriptionSize] = {};
    char format_[kPresetFormatSize] = {};
    char softwareVersion_[kPresetSoftwareSize] = {};
    char softwareName_[kPresetSoftwareSize] = {};
    char softwareClass_[kPresetSoftwareSize] = {};
    char extra_[kPresetExtraSize] = {};
    char usageText_[kPresetUsageTextSize] = {};
    char dateText_[64] = {};
    char display_[kPresetDisplaySize] = {};
    std::int32_t latency_ = 0;
    std::int64_t date_ = 0;
    std::int32_t usage_ = -1;
    std::uint32_t contents_ = 0;
};

/// The parameters the preset list drives, as the list needs them.
class PresetListParameters {
public:
    virtual ~PresetListParameters() = default;
    /// Sets active-preset parameter `id` to `path`; true when its value changed
    /// (the implementation shows its change popup and sets the Model's flag).
    virtual bool setActivePath(int id, const char* path) = 0;
    /// Sets the preset list parameter to the number of listed presets.
    virtual void setPresetCount(int count) = 0;
    /// Gives the preset list parameter the full change mark (every view).
    virtual void markListChanged() = 0;
};

/// Every preset the operator can choose. One per Model, created by
/// Model::initialize; every operation takes the list's recursive lock,
/// except that the preset browser holds it between lockEntries and
/// unlockEntries. Lock order: the parameter set's settings lock first.
class PresetList {
public:
    /// Ids of the parameters the list drives.
    static constexpr int kPresetListId = 11060;   ///< the preset browser's list
    static constexpr int kActiveConfigId = 14467; ///< active configuration preset
    static constexpr int kActiveRepairId = 14468;
    static constexpr int kActiveProcessingId = 14469;
    static constexpr int kActiveTransmitterId = 14470;

    /// Reads a preset (its path, or built-in name when built in) into the
    /// entry's information; false when it cannot be read.
    using InfoReader = std::function<bool(PresetEntry& entry)>;

    /// Lists the built-in presets of `table` and the files of `folder` (cut to
    /// 255 bytes, ending in "/"). Not for audio threads.
    PresetList(Model* model, const std::string& folder,
               const BuiltinPresetTable& table = builtinPresetTable(), InfoReader reader = {});
    ~PresetList();
    PresetList(const PresetList&) = delete;
    PresetList& operator=(const PresetList&) = delete;

    /// Rebuilds the sorted list from the built-in presets and the folder;
    /// returns the listed entry whose path equals `path` (null for none).
    PresetEntry* rescan(const char* path = nullptr);
    /// Gives the listed entry of `path` the next usage number and makes it the
    /// active preset of the category `id` (one of the four active-preset ids).
    void markUsed(int id, const char* path);
    /// Empties the active path of category `id` when no listed entry has it.
    void syncActivePreset(int id);
    /// Clears every listed entry's usage number; the next preset used gets 0.
    void clearUsageNumbers();

    /// The sorted entries, with the lock held until unlockEntries.
    const std::vector<PresetEntry*>& lockEntries();
    void unlockEntries();

    const std::string& folder() const { return folder_; }
    const BuiltinPresetTable& builtins() const { return builtins_; }
    /// Number of listed entries after the last rescan.
    int count() const { return count_; }
    /// Name of the active configuration preset, for display.
    const char* currentName() const { return currentName_; }
    /// The active-preset path of category `id` (storage of its parameter).
    char* activePath(int id);
    /// Sets the usage counter (the loader restores it from "Recent presets").
    void setUsageCounter(std::int32_t value);
    std::int32_t usageCounter() const { return usageCounter_; }

    /// The current preset's information (what the serialiser writes into
    /// "Preset info"); its path is the current preset's file.
    PresetEntry currentInfo;
    /// The parameters the list drives; null until the parameter set exists.
    PresetListParameters* parameters = nullptr;

private:
    void insertSorted(PresetEntry* entry);
    PresetEntry* findByPath(const char* path) const;
    /// Sets the active path of `id` through its parameter (or the field).
    bool setActive(int id, const char* path);
    bool modelInitialised() const;

    Model* model_;
    std::string folder_;
    const BuiltinPresetTable& builtins_;
    InfoReader reader_;
    char currentName_[kPresetNameSize] = {};
    char activePaths_[4][kPresetPathSize] = {};
    int count_ = 0;
    std::int32_t usageCounter_ = 0;
    std::vector<PresetEntry*> sorted_;
    std::vector<std::unique_ptr<PresetEntry>> all_;
    std::recursive_mutex lock_;
};

/// Forms the path of a new preset file: `folder`, the author and the name
/// (at most 64 bytes each; every byte other than a digit, an ASCII letter,
/// "!", "#", "(", ")" or "@" written as "_") joined by "_-_", then "_-_" and
/// the UTC time (−1 = now) as "%04d-%02d-%02d_%02d-%02d-%02d", then ".qks".
/// The result fits a 384-byte path field: author and name bytes that would
/// not fit are dropped.
std::string makeDatedPresetFileName(const std::string& folder, const char* author, const char* name,
                                    std::int64_t time);
