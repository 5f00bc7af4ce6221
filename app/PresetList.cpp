#include "app/PresetList.h"

#include "app/Model.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>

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
    if (gmtime_r(&value, &t) == nullptr || t.tm_year + 1900 > 9999 || t.tm_year + 1900 < 0) {
        const std::time_t zero = 0;
        gmtime_r(&zero, &t);
    }
    return t;
}

/// Index of an active-preset id in the four path fields, −1 for others.
int activeIndex(int id) {
    return id >= PresetList::kActiveConfigId && id <= PresetList::kActiveTransmitterId
               ? id - PresetList::kActiveConfigId
               : -1;
}

bool endsWithQks(const char* name) {
    const std::size_t n = std::strlen(name);
    return n >= 4 && std::memcmp(name + n - 4, ".qks", 4) == 0;
}

} // namespace

// --- PresetEntry -----------------------------------------------------------------

PresetEntry::PresetEntry() {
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
    std::snprintf(usageText_, sizeof usageText_, "%d", static_cast<int>(number));
    updateDisplayText();
}

void PresetEntry::setContents(bool cleanup, bool processing, bool fm, bool configuration) {
    contents_ =
        (cleanup ? 1u : 0u) | (processing ? 2u : 0u) | (fm ? 4u : 0u) | (configuration ? 8u : 0u);
}

bool PresetEntry::hasPath(const char* path) const {
    return path != nullptr && std::strncmp(path_, path, kPresetPathSize) == 0;
}

// --- PresetList ------------------------------------------------------------------

PresetList::PresetList(Model* model, const std::string& folder, const BuiltinPresetTable& table,
                       InfoReader reader)
    : model_(model), folder_(folder.substr(0, 255)), builtins_(table), reader_(std::move(reader)) {
    currentInfo.newPreset = 1;
    currentInfo.present = 1;
    currentInfo.setUsageNumber(-1);
    for (int i = 0; i < builtins_.count; ++i) {
        auto entry = std::make_unique<PresetEntry>();
        entry->builtIn = 1;
        entry->present = 1;
        entry->setPath(builtins_.names[i]);
        // A built-in preset whose text cannot be read is not listed.
        if (!reader_ || reader_(*entry)) {
            all_.push_back(std::move(entry));
        }
    }
    rescan(nullptr);
}

PresetList::~PresetList() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    sorted_.clear();
    all_.clear();
}

void PresetList::insertSorted(PresetEntry* entry) {
    // Before the first entry strictly older: equal dates keep their order.
    const auto at = std::find_if(sorted_.begin(), sorted_.end(), [entry](const PresetEntry* e) {
        return e->getDate() < entry->getDate();
    });
    sorted_.insert(at, entry);
}

PresetEntry* PresetList::findByPath(const char* path) const {
    for (const auto& e : all_) {
        if (e->hasPath(path)) {
            return e.get();
        }
    }
    return nullptr;
}

bool PresetList::modelInitialised() const {
    return model_ != nullptr && model_->initialised;
}

PresetEntry* PresetList::rescan(const char* path) {
    PresetEntry* match = nullptr;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        sorted_.clear();
        for (const auto& e : all_) {
            e->present = e->builtIn;
            if (e->builtIn) {
                insertSorted(e.get());
                if (path != nullptr && match == nullptr && e->hasPath(path)) {
                    match = e.get();
                }
            }
        }
        if (DIR* dir = ::opendir((folder_ + ".").c_str())) {
            while (const dirent* item = ::readdir(dir)) {
                if (!endsWithQks(item->d_name)) {
                    continue;
                }
                char full[kPresetPathSize];
                std::snprintf(full, sizeof full, "%s%s", folder_.c_str(), item->d_name);
                PresetEntry* entry = findByPath(full);
                if (entry == nullptr) {
                    auto created = std::make_unique<PresetEntry>();
                    created->present = 1;
                    created->setPath(full);
                    if (reader_) {
                        reader_(*created);
                    }
                    entry = created.get();
                    all_.push_back(std::move(created));
                    changed = true;
                } else {
                    entry->present = 1;
                    if (entry->missing) {
                        entry->missing = 0;
                        entry->setUsageNumber(-1);
                    }
                    const std::string name = entry->getName();
                    const std::string author = entry->getAuthor();
                    const std::string description = entry->getDescription();
                    if (reader_) {
                        reader_(*entry);
                    }
                    changed = changed || name != entry->getName() || author != entry->getAuthor() ||
                              description != entry->getDescription();
                }
                if (path != nullptr && match == nullptr && entry->hasPath(path)) {
                    match = entry;
                }
                insertSorted(entry);
            }
            ::closedir(dir);
        }
        for (const auto& e : all_) {
            if (!e->present && !e->missing) {
                e->missing = 1;
                e->setUsageNumber(-1);
                changed = true;
            }
        }
        count_ = static_cast<int>(sorted_.size());
    }
    if (modelInitialised()) {
        for (int id = kActiveConfigId; id <= kActiveTransmitterId; ++id) {
            syncActivePreset(id);
        }
        if (parameters != nullptr) {
            parameters->setPresetCount(count_);
            if (changed) {
                parameters->markListChanged();
            }
        }
    }
    return match;
}

bool PresetList::setActive(int id, const char* path) {
    if (parameters != nullptr) {
        return parameters->setActivePath(id, path);
    }
    char* field = activePath(id);
    if (field == nullptr || std::strncmp(field, path, kPresetPathSize) == 0) {
        return false;
    }
    std::snprintf(field, kPresetPathSize, "%s", path);
    return true;
}

void PresetList::syncActivePreset(int id) {
    char* field = activePath(id);
    if (field == nullptr) {
        return;
    }
    char path[kPresetPathSize];
    std::snprintf(path, sizeof path, "%s", field);
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (id == kActiveConfigId) {
            currentName_[0] = 0;
        }
        const auto it = std::find_if(sorted_.begin(), sorted_.end(),
                                     [&path](const PresetEntry* e) { return e->hasPath(path); });
        if (it == sorted_.end()) {
            path[0] = 0;
        } else if (id == kActiveConfigId) {
            copyField(currentName_, (*it)->getName());
        }
    }
    setActive(id, path);
}

void PresetList::markUsed(int id, const char* path) {
    if (activePath(id) == nullptr) {
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        const auto it = std::find_if(sorted_.begin(), sorted_.end(),
                                     [path](const PresetEntry* e) { return e->hasPath(path); });
        PresetEntry* entry = it != sorted_.end() ? *it : nullptr;
        if (entry != nullptr) {
            entry->setUsageNumber(++usageCounter_);
            if (id == kActiveConfigId) {
                copyField(currentName_, entry->getName());
            }
        } else if (id == kActiveConfigId) {
            currentName_[0] = 0;
        }
        setActive(id, entry != nullptr ? entry->getPath() : "");
    }
    if (parameters != nullptr) {
        parameters->markListChanged();
    }
}

void PresetList::clearUsageNumbers() {
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (PresetEntry* e : sorted_) {
            e->setUsageNumber(-1);
        }
        usageCounter_ = -1;
    }
    if (parameters != nullptr) {
        parameters->markListChanged();
    }
}

const std::vector<PresetEntry*>& PresetList::lockEntries() {
    lock_.lock();
    return sorted_;
}

void PresetList::unlockEntries() {
    lock_.unlock();
}

char* PresetList::activePath(int id) {
    const int index = activeIndex(id);
    return index < 0 ? nullptr : activePaths_[index];
}

void PresetList::setUsageCounter(std::int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    usageCounter_ = value;
}

std::string makeDatedPresetFileName(const std::string& folder, const char* author, const char* name,
                                    std::int64_t time) {
    // ".qks" and "_-_YYYY-MM-DD_hh-mm-ss" must still fit the 384-byte field.
    constexpr std::size_t kTail = 26;
    constexpr std::size_t kLimit = kPresetPathSize - 1 - kTail;
    std::string out = folder.substr(0, std::min(folder.size(), kLimit));
    const auto append = [&out](const char* text) {
        const std::size_t length = text != nullptr ? std::strlen(text) : 0;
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
    return out + stamp;
}
