#pragma once
// One preset the operator can choose, as the settings files describe it, and
// the names new preset files get.

#include <cstddef>
#include <cstdint>
#include <string>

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

/// Forms the path of a new preset file: `folder`, the author and the name
/// (at most 64 bytes each; every byte other than a digit, an ASCII letter,
/// "!", "#", "(", ")" or "@" written as "_") joined by "_-_", then "_-_" and
/// the UTC time (−1 = now) as "%04d-%02d-%02d_%02d-%02d-%02d", then ".qks".
/// The result fits a 384-byte path field: author and name bytes that would
/// not fit are dropped.
std::string makeDatedPresetFileName(const std::string& folder, const char* author, const char* name,
                                    std::int64_t time);
