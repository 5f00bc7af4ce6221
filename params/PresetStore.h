#pragma once
// The list of stored presets as the parameter set uses it: the settings
// reader and writer, the preset browser and the loads reach the list through
// this interface; the application's preset list implements it.

#include "params/BuiltinPresetTable.h"
#include "params/PresetEntry.h"

#include <cstdint>
#include <string>
#include <vector>

class PresetStore {
public:
    virtual ~PresetStore() = default;

    /// Rebuilds the sorted list; returns the listed entry whose path equals
    /// `path` (null for none).
    virtual PresetEntry* rescan(const char* path = nullptr) = 0;
    /// Gives the listed entry of `path` the next usage number and makes it the
    /// active preset of the category `id` (one of the four active-preset ids).
    virtual void markUsed(int id, const char* path) = 0;
    /// Empties the active path of category `id` when no listed entry has it.
    virtual void syncActivePreset(int id) = 0;

    /// The sorted entries, with the list's lock held until unlockEntries.
    virtual const std::vector<PresetEntry*>& lockEntries() = 0;
    virtual void unlockEntries() = 0;
    /// Gives the listed entry of `path` the usage number `usage` (the loader
    /// restores them from "Recent presets"); false when none has the path.
    virtual bool restoreUsageNumber(const char* path, std::int32_t usage) = 0;
    /// The number of listed entries.
    virtual int listedCount() = 0;
    /// Sets the list's entry count (what the preset list parameter shows),
    /// held within 0 .. the listed entries.
    virtual void setEntryCount(int count) = 0;

    /// The presets folder (ending in "/").
    virtual const std::string& folder() const = 0;
    /// The presets built into the program.
    virtual const BuiltinPresetTable& builtins() const = 0;
    /// Name of the active configuration preset, for display.
    virtual const char* currentName() const = 0;
    /// The active-preset path of category `id` (storage of its parameter).
    virtual char* activePath(int id) = 0;
    /// The usage counter (the loader restores it from "Recent presets").
    virtual void setUsageCounter(std::int32_t value) = 0;
    virtual std::int32_t usageCounter() const = 0;

    /// The current preset's information (what the serialiser writes into
    /// "Preset info"); its path is the current preset's file.
    PresetEntry currentInfo;
};
