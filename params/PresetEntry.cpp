/*
 * Stores a preset's details in fixed-size text fields and forms the names of new preset files. The
 * display line is derived from author, name, latency and usage text, so the setters of those four
 * store first and then rebuild it; the other setters leave it alone. The file name builder works
 * apart from any entry and shares only the UTC conversion with the date setter.
 */
#include "params/PresetEntry.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

/// Copies at most size − 1 bytes of `text` and terminates.
template <std::size_t N> void copyField(char (&field)[N], const char* text) {
    const int written = std::snprintf(field, N, "%s", text != nullptr ? text : "");
    (void)written; // cut to the field by design
}

/// UTC broken-down time of `seconds`; the epoch when it has none.
std::tm utcTime(std::int64_t seconds) {
    std::tm t{};
    const std::time_t value = static_cast<std::time_t>(seconds);
    // Keeping the year within 0 to 9999 holds "%04d" to four digits, which the fixed tail length
    // in makeDatedPresetFileName relies on. Anything else becomes 1970-01-01 00:00:00.
    if (gmtime_r(&value, &t) == nullptr || t.tm_year + 1900 > 9999 || t.tm_year + 1900 < 0) {
        const std::time_t zero = 0;
        gmtime_r(&zero, &t);
    }
    return t;
}

} // namespace

// --- PresetEntry -----------------------------------------------------------------

PresetEntry::PresetEntry() {
    // Going through the setters also fills the derived texts: usage "-1", date "1970-01-01
    // 00:00:00" and a first display line.
    setUsageNumber(-1);
    setDate(0);
}

void PresetEntry::updateDisplayText() {
    // Cut at 1,023 bytes by design; the fields' limits keep the usage in view.
    const int written = std::snprintf(display_, sizeof display_, "%s - %s (%d); (%s)", author_,
                                      name_, static_cast<int>(latency_), usageText_);
    (void)written;
}

void PresetEntry::setName(const char* text) {
    copyField(name_, text);
    updateDisplayText();
}

void PresetEntry::setAuthor(const char* text) {
    copyField(author_, text);
    updateDisplayText();
}

void PresetEntry::setDescription(const char* text) {
    copyField(description_, text);
}
void PresetEntry::setPath(const char* text) {
    copyField(path_, text);
}
void PresetEntry::setFormat(const char* text) {
    copyField(format_, text);
}

void PresetEntry::setSoftware(const char* version, const char* name, const char* softwareClass) {
    copyField(softwareVersion_, version);
    copyField(softwareName_, name);
    copyField(softwareClass_, softwareClass);
}

void PresetEntry::setDate(std::int64_t seconds) {
    date_ = seconds;
    const std::tm t = utcTime(seconds);
    const int written =
        std::snprintf(dateText_, sizeof dateText_, "%04d-%02d-%02d %02d:%02d:%02d",
                      t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    (void)written;
}

void PresetEntry::setLatency(std::int32_t samples) {
    latency_ = samples;
    updateDisplayText();
}

void PresetEntry::setUsageNumber(std::int32_t number) {
    usage_ = number;
    // The text must be written before the rebuild, which reads it. The longest value,
    // "-2147483648", takes 11 bytes plus the terminator and so just fits.
    std::snprintf(usageText_, sizeof usageText_, "%d", static_cast<int>(number));
    updateDisplayText();
}

void PresetEntry::setContents(bool cleanup, bool processing, bool fm, bool configuration) {
    contents_ =
        (cleanup ? 1u : 0u) | (processing ? 2u : 0u) | (fm ? 4u : 0u) | (configuration ? 8u : 0u);
}

// Null matches nothing, while an empty path matches an entry whose path is empty.
bool PresetEntry::hasPath(const char* path) const {
    return path != nullptr && std::strncmp(path_, path, kPresetPathSize) == 0;
}

std::string makeDatedPresetFileName(const std::string& folder, const char* author, const char* name,
                                    std::int64_t time) {
    // ".qks" and "_-_YYYY-MM-DD_hh-mm-ss" must still fit the 384-byte field.
    constexpr std::size_t kTail = 26;
    // 384 − 1 − 26 = 357 bytes for folder, author, separator and name; with the 26-byte tail that
    // makes 383, leaving one for the terminator.
    constexpr std::size_t kLimit = kPresetPathSize - 1 - kTail;
    std::string out = folder.substr(0, std::min(folder.size(), kLimit));
    const auto append = [&out](const char* text) {
        const std::size_t length = text != nullptr ? std::strlen(text) : 0;
        // Works byte by byte, so "Rock & Pop" becomes "Rock___Pop" and a multi-byte character
        // gives one "_" per byte. The folder is not filtered, which keeps its slashes.
        for (std::size_t i = 0; i < length && i < 64 && out.size() < kLimit; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                              (c >= 'A' && c <= 'Z') || c == '!' || c == '#' || c == '(' ||
                              c == ')' || c == '@';
            out += kept ? static_cast<char>(c) : '_';
        }
    };
    append(author);
    for (const char c : {'_', '-', '_'}) {
        if (out.size() < kLimit) {
            out += c;
        }
    }
    append(name);
    const std::tm t = utcTime(time == -1 ? static_cast<std::int64_t>(std::time(nullptr)) : time);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "_-_%04d-%02d-%02d_%02d-%02d-%02d.qks", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // The stamp is added without a length check because its room was reserved above.
    return out + stamp;
}
