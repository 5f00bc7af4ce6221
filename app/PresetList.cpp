/*
 * Keeps the list of presets from a built-in table and the .qks files of a folder, newest first,
 * and tracks which ones are active and recently used. all_ owns the entries, including files that
 * have vanished, while sorted_ holds plain pointers to the listed ones. A scan rebuilds sorted_
 * and, once the model is initialised, brings the active paths in line with it. Texts of built-in
 * presets are read late, on the first request that needs them. The recursive lock guards the
 * lists, and helpers such as listedEntry() and readBuiltinInfo() expect it to be held.
 */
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
    std::snprintf(field, N, "%s", text != nullptr ? text : "");
}

/// Index of an active-preset id in the four path fields, −1 for others.
int activeIndex(int id) {
    return id >= PresetList::kActiveConfigId && id <= PresetList::kActiveTransmitterId
               ? id - PresetList::kActiveConfigId
               : -1;
}

bool endsWithQks(const char* name) {
    const std::size_t n = std::strlen(name);
    // The length test comes first, since name + n - 4 would point before the start of a shorter
    // name. The match is case-sensitive: a.qks passes, a.QKS does not.
    return n >= 4 && std::memcmp(name + n - 4, ".qks", 4) == 0;
}

} // namespace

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
        all_.push_back(std::move(entry));
    }
    builtinInfoPending_ = static_cast<bool>(reader_);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    scan(nullptr);
}

void PresetList::readBuiltinInfo() {
    if (!builtinInfoPending_) {
        return;
    }
    builtinInfoPending_ = false;
    // A built-in preset whose text cannot be read is not listed. The list is
    // sorted again as a scan sorts it: the built-in presets in table order,
    // then the files in the order they were listed, each before the first
    // strictly older entry.
    std::vector<PresetEntry*> files;
    for (PresetEntry* e : sorted_) {
        if (!e->builtIn) {
            files.push_back(e);
        }
    }
    // Emptied before the erase, which would otherwise leave pointers to deleted entries.
    sorted_.clear();
    // The entries live on the heap, so pointers put into sorted_ stay good while erase_if shifts
    // the unique_ptrs. The info is read before the insertion because the place depends on the
    // date.
    std::erase_if(all_, [this](const std::unique_ptr<PresetEntry>& e) {
        if (!e->builtIn) {
            return false;
        }
        if (!reader_(*e)) {
            return true;
        }
        insertSorted(e.get());
        return false;
    });
    for (PresetEntry* e : files) {
        insertSorted(e);
    }
    count_ = static_cast<int>(sorted_.size());
}

PresetEntry* PresetList::listedEntry(const char* path, bool withInfo) {
    const auto find = [this, path] {
        const auto it = std::find_if(sorted_.begin(), sorted_.end(),
                                     [path](const PresetEntry* e) { return e->hasPath(path); });
        return it != sorted_.end() ? *it : nullptr;
    };
    PresetEntry* entry = find();
    if (entry != nullptr && entry->builtIn && withInfo && builtinInfoPending_) {
        readBuiltinInfo();
        // Searched again because the reading may have deleted the entry found before.
        entry = find();
    }
    return entry;
}

int PresetList::count() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The count has to wait for the built-in texts, since unreadable presets drop out;
    // listedCount() does not do this and can be higher before.
    readBuiltinInfo();
    return count_;
}

bool PresetList::restoreUsageNumber(const char* path, std::int32_t usage) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    PresetEntry* entry = listedEntry(path, false);
    if (entry == nullptr) {
        return false;
    }
    entry->setUsageNumber(usage);
    return true;
}

void PresetList::setEntryCount(int count) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // With 12 listed entries, 20 becomes 12 and -3 becomes 0. The next scan replaces the value by
    // the full count.
    count_ = std::clamp(count, 0, static_cast<int>(sorted_.size()));
}

int PresetList::listedCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return static_cast<int>(sorted_.size());
}

PresetList::~PresetList() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    sorted_.clear();
    all_.clear();
}

void PresetList::insertSorted(PresetEntry* entry) {
    // Before the first entry strictly older: equal dates keep their order.
    const auto at = std::find_if(sorted_.begin(), sorted_.end(), [entry](const PresetEntry* e) {
        // With dates 30, 20 and 10, a new 20 goes between 20 and 10.
        return e->getDate() < entry->getDate();
    });
    sorted_.insert(at, entry);
}

// Searches all_ and not sorted_, so a file that had gone missing gets its old entry back instead
// of a second one.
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
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        readBuiltinInfo();
    }
    return scan(path);
}

PresetEntry* PresetList::scan(const char* path) {
    PresetEntry* match = nullptr;
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        sorted_.clear();
        for (const auto& e : all_) {
            // Built-in entries start as present and files as absent until the directory shows
            // them; files still absent after the loop are marked missing.
            e->present = e->builtIn;
            if (e->builtIn) {
                insertSorted(e.get());
                if (path != nullptr && match == nullptr && e->hasPath(path)) {
                    match = e.get();
                }
            }
        }
        // The folder name must end with a slash, because the dot and the file names are appended
        // directly. If it cannot be opened, all file entries end up missing.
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
                        // A file that returns starts again as unused.
                        entry->setUsageNumber(-1);
                    }
                    // Copied before the reader may overwrite them, to find out whether the listed
                    // texts changed.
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
            // Entries already marked are skipped, so a file that stays away is reported as a
            // change only once.
            if (!e->present && !e->missing) {
                e->missing = 1;
                e->setUsageNumber(-1);
                changed = true;
            }
        }
        count_ = static_cast<int>(sorted_.size());
    }
    if (modelInitialised()) {
        // An active preset may have disappeared in this scan; syncActivePreset() then blanks its
        // path.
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
    // The list's field follows what it sets at once, so that a settings load
    // reads the path it just settled (the passes copy it later as well).
    char* field = activePath(id);
    const bool fieldChanged = field != nullptr && std::strncmp(field, path, kPresetPathSize) != 0;
    if (fieldChanged) {
        std::snprintf(field, kPresetPathSize, "%s", path);
    }
    if (parameters != nullptr) {
        // The parameter's answer takes precedence over fieldChanged, since the two may have held
        // different paths.
        return parameters->setActivePath(id, path);
    }
    return fieldChanged;
}

void PresetList::syncActivePreset(int id) {
    char* field = activePath(id);
    if (field == nullptr) {
        return;
    }
    // The parameter's value is the one a settings load gave: the list's
    // field only follows the parameter when the list sets it.
    const char* held = parameters != nullptr ? parameters->activePathOf(id) : nullptr;
    char path[kPresetPathSize];
    // Worked on as a copy, because setActive() writes to the field this may come from.
    std::snprintf(path, sizeof path, "%s", held != nullptr ? held : field);
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (id == kActiveConfigId) {
            currentName_[0] = 0;
        }
        // Only the configuration preset needs its name, so only that id makes the built-in texts
        // be read.
        const PresetEntry* entry = listedEntry(path, id == kActiveConfigId);
        if (entry == nullptr) {
            path[0] = 0;
        } else if (id == kActiveConfigId) {
            copyField(currentName_, entry->getName());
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
        keptOnAirName_.clear();
        PresetEntry* entry = listedEntry(path, id == kActiveConfigId);
        if (entry != nullptr) {
            // Higher means more recent: after clearUsageNumbers() the counter is -1, so the first
            // preset used gets 0 and the next 1.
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
        // Missing files are not in sorted_, but the scan already set theirs to -1.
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
    // The lock stays held on return, so the caller must call unlockEntries() on the same thread,
    // once per call, and not use the list afterwards.
    lock_.lock();
    readBuiltinInfo();
    return sorted_;
}

void PresetList::unlockEntries() {
    lock_.unlock();
}

char* PresetList::activePath(int id) {
    const int index = activeIndex(id);
    return index < 0 ? nullptr : activePaths_[index];
}

std::string PresetList::nameAt(const char* path, std::int32_t* usage) {
    // Set first, so an empty path or an unlisted preset also leaves a defined value.
    if (usage != nullptr)
        *usage = -1;
    if (path == nullptr || path[0] == 0)
        return "";
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const PresetEntry* entry = listedEntry(path, false);
    if (entry != nullptr && usage != nullptr)
        *usage = entry->getUsageNumber();
    return entry != nullptr ? entry->getName() : "";
}

void PresetList::keepOnAirName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    keptOnAirName_ = name;
}

// Returns a copy made under the lock, so a later markUsed(), which clears the name, does not
// affect it.
std::string PresetList::keptOnAirName() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return keptOnAirName_;
}

void PresetList::setUsageCounter(std::int32_t value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The next markUsed() that finds its preset gives out value + 1, so a restored 7 is followed
    // by 8.
    usageCounter_ = value;
}
