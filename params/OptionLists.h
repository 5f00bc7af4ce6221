#pragma once
// The option lists the parameter set builds at run time, before the
// definitions run: the CPU preset lists, the sound-card device lists, the
// audio-over-IP entries of the main input, the network interfaces and the
// languages. Every list is an array of OptionEntry rows whose texts the list
// owns (stable addresses, so parameters may keep pointers into it).

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "params/options/OptionEntry.h"

/// A growable option list that owns its texts.
class OptionList {
public:
    void clear();
    void reserve(std::size_t n) { rows_.reserve(n); }
    /// Appends a row (first flag: level, second flag: selectable).
    void add(std::int32_t value, const std::string& key, const std::string& label, std::int32_t level = 0,
             std::int32_t selectable = 1);
    /// Inserts a row before position `at`.
    void insert(std::size_t at, std::int32_t value, const std::string& key, const std::string& label,
                std::int32_t level = 0, std::int32_t selectable = 1);
    /// Appends every row of `other` (texts copied).
    void append(const OptionList& other);
    const OptionEntry* data() const { return rows_.data(); }
    int count() const { return static_cast<int>(rows_.size()); }
    const OptionEntry& operator[](std::size_t i) const { return rows_[i]; }
    OptionRows rows() const { return OptionRows(rows_.data(), rows_.size()); }

private:
    OptionEntry make(std::int32_t value, const std::string& key, const std::string& label, std::int32_t level,
                     std::int32_t selectable);
    std::vector<OptionEntry> rows_;
    std::deque<std::string> texts_;
};

/// Per CPU preset 0 .. 15: available on this computer, and shares its cores with I/O.
struct CpuPresetInfo {
    bool available = false;
    bool matchesCoreCount = false;
};

/// The all-presets, latency and throughput lists.
void buildCpuPresetLists(const std::array<CpuPresetInfo, 16>& presets, OptionList& all, OptionList& latency,
                         OptionList& throughput);

/// One device as the sound-card layer describes it.
struct DeviceDescription {
    std::int32_t index = 0;
    /// The host interface type number (PortAudio's host API type id).
    std::int32_t hostType = 0;
    bool usable = true;
    /// The device name followed by its host interface.
    std::string nameWithInterface;
    /// The display text (empty: nameWithInterface).
    std::string display;
};

/// The group of a host interface type (0 .. 15).
int deviceGroupOf(int hostType);

/// A device list grouped by host interface (a header per group, devices
/// sorted by label); "No sound cards found" (-1) when none is usable.
/// `cutText` is " - Input" or " - Output" (cut from the first usable device);
/// `defaultDevice` receives the first usable device (or the first "hifiberry"
/// one), -1 without any.
void buildDeviceList(const std::vector<DeviceDescription>& devices, const char* cutText, OptionList& list,
                     std::int32_t& defaultDevice);

/// The main input list: the four audio-over-IP entries, then the devices.
void buildMainInputList(const OptionList& devices, OptionList& list);

/// "Automatic", then each interface with an IPv4 address (value: the address,
/// first octet most significant; key and label: the name).
void buildNetworkInterfaceList(const std::vector<std::pair<std::string, std::string>>& nameAndIpv4,
                               OptionList& list);

/// "Standard (English)", the built-in languages (options 1 to 11), then each
/// other language file's name without ".qkl".
void buildLanguageList(const std::vector<std::string>& files, OptionList& list);
