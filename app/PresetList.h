#pragma once
// The list of stored presets: the built-in presets and the ".qks" files of
// the presets folder, sorted newest first, with the usage order of recent
// presets and the four active-preset paths.

#include "app/BuiltinPresets.h"
#include "params/PresetStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Model;

/// The parameters the preset list drives, as the list needs them.
class PresetListParameters {
public:
    virtual ~PresetListParameters() = default;
    /// Sets active-preset parameter `id` to `path`; true when its value changed
    /// (the implementation shows its change popup and sets the Model's flag).
    virtual bool setActivePath(int id, const char* path) = 0;
    /// The path active-preset parameter `id` holds now (what a settings load
    /// gave it); null when the parameter does not exist, and the list's own
    /// field holds the path.
    virtual const char* activePathOf(int id) = 0;
    /// Sets the preset list parameter to the number of listed presets.
    virtual void setPresetCount(int count) = 0;
    /// Gives the preset list parameter the full change mark (every view).
    virtual void markListChanged() = 0;
};

/// Every preset the operator can choose. One per Model, created by
/// Model::initialize; every operation takes the list's recursive lock,
/// except that the preset browser holds it between lockEntries and
/// unlockEntries. Lock order: the parameter set's settings lock first.
class PresetList : public PresetStore {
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
    PresetEntry* rescan(const char* path = nullptr) override;
    /// Gives the listed entry of `path` the next usage number and makes it the
    /// active preset of the category `id` (one of the four active-preset ids).
    void markUsed(int id, const char* path) override;
    /// Empties the active path of category `id` when no listed entry has it.
    void syncActivePreset(int id) override;
    /// Clears every listed entry's usage number; the next preset used gets 0.
    void clearUsageNumbers();

    /// The sorted entries, with the lock held until unlockEntries.
    const std::vector<PresetEntry*>& lockEntries() override;
    void unlockEntries() override;
    bool restoreUsageNumber(const char* path, std::int32_t usage) override;
    int listedCount() override;
    void setEntryCount(int count) override;

    const std::string& folder() const override { return folder_; }
    const BuiltinPresetTable& builtins() const override { return builtins_; }
    /// Number of listed entries after the last rescan.
    int count();
    /// Name of the active configuration preset, for display.
    const char* currentName() const override { return currentName_; }
    /// The active-preset path of category `id` (storage of its parameter).
    char* activePath(int id) override;
    /// The name of the listed preset at `path` (empty: none listed there);
    /// `usage`, when given, gets its usage number (-1 for none listed).
    std::string nameAt(const char* path, std::int32_t* usage = nullptr);
    /// The name the preset bar keeps after an export to a file outside the
    /// list emptied the active presets: the settings on air did not change.
    /// Any later load or save drops it (markUsed).
    void keepOnAirName(const std::string& name);
    std::string keptOnAirName();
    /// Sets the usage counter (the loader restores it from "Recent presets").
    void setUsageCounter(std::int32_t value) override;
    std::int32_t usageCounter() const override { return usageCounter_; }

    /// The parameters the list drives; null until the parameter set exists.
    PresetListParameters* parameters = nullptr;

private:
    PresetEntry* scan(const char* path);
    /// Reads the built-in presets' information where it waits (lock held):
    /// drops those the reader cannot read and sorts the list again.
    void readBuiltinInfo();
    /// The listed entry of `path` (lock held), null for none; with
    /// `withInfo`, a built-in one has its information.
    PresetEntry* listedEntry(const char* path, bool withInfo);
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
    /// The built-in presets are listed at once, their information (read from
    /// their texts, which take a parameter set to make) when first needed:
    /// nothing the start-up reads before the audio runs needs more than
    /// their names.
    bool builtinInfoPending_ = false;
    std::int32_t usageCounter_ = 0;
    std::string keptOnAirName_;
    std::vector<PresetEntry*> sorted_;
    std::vector<std::unique_ptr<PresetEntry>> all_;
    std::recursive_mutex lock_;
};
