/*
 * Carries out what a web browser asks of the preset list and packs that list for sending back. A
 * message is read word by word, its entry is checked against the list, and the load, save, edit or
 * delete is handed to the settings functions. Outcomes are kept as flags in the view's record,
 * which an update packs ahead of the entries. The list's lock is held around lookups, text changes
 * and packing, but not across the calls that work on settings files.
 */
#include "params/PPresetBrowserList.h"

#include <cstring>
#include <ctime>
#include <string>

#include "params/ParSet.h"
#include "params/ParamOwner.h"
#include "params/ParamTypes.h"
#include "params/PresetStore.h"
#include "params/ScopeReset.h"
#include "params/SettingsIo.h"

namespace {

// The path, name and description sizes serve both directions: incoming texts are cut to them and
// the update packs its texts with them.
constexpr int kPathField = 384;
constexpr int kNameField = 64;
constexpr int kDescriptionField = 384;
constexpr int kExtraField = 64;

/// Reads the message's words in order; texts are a length word and one word
/// per character, cut to their field but always skipped whole.
class MessageReader {
public:
    // `count` leaves out the header word, so the last word that may be read is words[count]. With
    // a count of 1 only the kind is there and the first read fails.
    MessageReader(const std::int32_t* words, int count) : words_(words), count_(count) {}
    bool number(std::int32_t& out) {
        if (next_ > count_)
            return false;
        out = words_[next_++];
        return true;
    }
    bool text(int field, std::string& out) {
        std::int32_t length = 0;
        if (!number(length) || length < 0)
            return false;
        out.clear();
        // Each character word is consumed even when the field is full. A name of 70 characters
        // keeps 64, yet next_ moves past all 70, so the following text starts at its own length
        // word.
        for (std::int32_t i = 0; i < length; ++i) {
            if (next_ > count_)
                return false; // the message ended inside the text: refused
            const char c = static_cast<char>(words_[next_++] & 0xFF);
            if (static_cast<int>(out.size()) < field)
                out += c;
        }
        return true;
    }

private:
    const std::int32_t* words_;
    int count_;
    int next_ = 2; // word 0 is the header, word 1 the kind
};

/// The listed entry at `index` when its path equals `path`, else null.
PresetEntry* findListed(PresetStore& presets, std::int32_t index, const std::string& path) {
    PresetEntry* found = nullptr;
    const std::vector<PresetEntry*>& entries = presets.lockEntries();
    // Comparing one character more than the field takes in the end of a full 384-character path,
    // so a longer listed path that merely begins with it does not match.
    if (index >= 0 && static_cast<std::size_t>(index) < entries.size() &&
        std::strncmp(entries[static_cast<std::size_t>(index)]->getPath(), path.c_str(), kPathField + 1) == 0)
        found = entries[static_cast<std::size_t>(index)];
    presets.unlockEntries();
    return found;
}

// Sets both flags each time, so a success clears an earlier failure of the same operation and the
// reverse.
void result(bool ok, bool& succeeded, bool& failed) {
    succeeded = ok;
    failed = !ok;
}

} // namespace

PPresetBrowserList::PPresetBrowserList(ParamOwner* owner_, char* textBuffer_, int id_, long long maximum_,
                                       const ShortCodeRecord& codes, const NamePairRecord& section,
                                       const NamePairRecord& key, const ParamNamesRecord& names)
    : PInt(owner_, textBuffer_, id_, TYPE_INT, 0, maximum_, maximum_, 0, codes, section, key, names) {}

// The position in the table is the number sent in a load message, so entries must keep their
// places. Value 4 gives the id of ID_SAVE_AUDIOFM; 0, negative values and 25 to 10000 give -1;
// above 10000 the value is itself the id, so 11060 gives 11060.
int PPresetBrowserList::loadTarget(int value) {
    static const char* const kTargets[25] = {
        nullptr,                          "ID_SAVE_REPAIR",
        "ID_SAVE_PROCESSING",             "ID_SAVE_AUDIO",
        "ID_SAVE_AUDIOFM",                "ID_SAVE_ALLSETTINGS",
        "ID_SUBLEVEL_GLOBAL",             "ID_SUBLEVEL_PNR",
        "ID_SUBLEVEL_DECLIPPER",          "ID_SUBLEVEL_DELOSSIFIER",
        "ID_SUBLEVEL_NOISE",              "ID_SUBLEVEL_FMHISS",
        "ID_SUBLEVEL_NATURALYDYNAMICS3",  "ID_SUBLEVEL_AGC",
        "ID_SUBLEVEL_STEREO_AZIMUTH",     "ID_SUBLEVEL_STEREO",
        "ID_SUBLEVEL_EQ",                 "ID_SUBLEVEL_MULTIBAND3",
        "ID_SUBLEVEL_MULTIBAND5",         "ID_SUBLEVEL_BANDPASS",
        "ID_SUBLEVEL_PHASEROTATION",      "ID_SUBLEVEL_SINGLEBAND2",
        "ID_SUBLEVEL_LIMITINGCLIPPING",   "ID_SAVE_REPAIR_NOPNR",
        "ID_SUBLEVEL_NCME",
    };
    if (value >= 0 && value < 25)
        return kTargets[value] != nullptr ? paramIdFromIdentifier(kTargets[value]) : -1;
    return value > 10000 ? value : -1;
}

bool PPresetBrowserList::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                                          ViewRecordContext* record) {
    // A count of 1 is the least that lets words[1], the kind, be read. Each known kind writes its
    // outcome to `record`, so callers must pass one.
    if (count < 1 || owner == nullptr || owner->paramSet == nullptr || owner->presetStore() == nullptr)
        return false;
    ParSet& set = *owner->paramSet;
    PresetStore& presets = *owner->presetStore();
    // A view without edit rights is not turned away here: the known kinds then change no preset or
    // setting and report a failure.
    const bool allowed = isEditableInView(view.view);
    MessageReader in(words, count);
    std::int32_t index = -1;
    std::string path, name, author, description, extra;
    switch (words[1]) {
    case 1: { // load
        std::int32_t target = 0;
        PresetEntry* entry = nullptr;
        if (allowed && in.number(index) && in.number(target) && in.text(kPathField, path))
            entry = findListed(presets, index, path);
        bool loaded = false;
        if (entry != nullptr) {
            const int scope = loadTarget(target);
            // The scope is reset before the file is applied, so settings the load does not set
            // keep their reset values, not those in use before.
            resetScope(set, scope, 1, true, false);
            loaded = loadSettings(set, entry->builtIn != 0, entry->getPath(), scope);
        }
        result(loaded, record->loadSucceeded, record->loadFailed);
        return loaded;
    }
    case 2:   // save the current preset
    case 3: { // save as a new preset
        // Reading stops at the first unreadable text, and the current preset stays untouched
        // unless the whole message was read.
        bool ok = allowed;
        if (words[1] == 2)
            ok = ok && in.text(kExtraField, extra);
        else
            ok = ok && in.text(kNameField, name) && in.text(kNameField, author) &&
                 in.text(kDescriptionField, description);
        if (ok) {
            PresetEntry& current = presets.currentInfo;
            presets.lockEntries(); // the window's browser reads the new-preset entry
            if (words[1] == 3) {
                // The file name is made from the stored author, name and date, so these are set
                // before the path. The description is not passed through singleLine but stored as
                // received.
                current.setName(singleLine(name.c_str()).c_str());
                current.setAuthor(singleLine(author.c_str()).c_str());
                current.setDescription(description.c_str());
                current.setDate(static_cast<std::int64_t>(std::time(nullptr)));
                current.setPath(makeDatedPresetFileName(presets.folder(), current.getAuthor(), current.getName(),
                                                        current.getDate())
                                    .c_str());
            } else if (current.getPath()[0] == '\0') {
                // Saving the current preset otherwise reuses its path and writes to the same file;
                // only one without a path is given a name here.
                current.setPath(makeDatedPresetFileName(presets.folder(), current.getAuthor(), current.getName(),
                                                        current.getDate())
                                    .c_str());
            }
            // Copied under the lock, because the path is needed after the release, when the
            // entry's own text may change.
            const std::string target = current.getPath();
            presets.unlockEntries();
            ok = saveSettings(set, target.c_str(), ID_SAVE_ALLSETTINGS, false);
        }
        result(ok, record->saveSucceeded, record->saveFailed);
        return ok;
    }
    case 98: { // edit a stored preset's information
        PresetEntry* entry = nullptr;
        if (allowed && in.number(index) && in.text(kPathField, path) && in.text(kNameField, name) &&
            in.text(kNameField, author) && in.text(kDescriptionField, description))
            entry = findListed(presets, index, path);
        bool ok = false;
        if (entry != nullptr) {
            // The view number indexes presetSlots, so isViewSlot must hold first.
            if (isViewSlot(view.view))
                owner->presetSlots[view.view] = entry;
            // The window's preset browser reads these texts on its own
            // thread: write them under the list's lock, and let go before the
            // file is written (the settings lock comes first).
            presets.lockEntries();
            entry->setName(singleLine(name.c_str()).c_str());
            entry->setAuthor(singleLine(author.c_str()).c_str());
            entry->setDescription(description.c_str());
            presets.unlockEntries();
            ok = updatePresetSummary(set, *entry);
        }
        result(ok, record->saveSucceeded, record->saveFailed);
        return ok;
    }
    case 99: { // delete a stored preset
        PresetEntry* entry = nullptr;
        if (allowed && in.number(index) && in.text(kPathField, path))
            entry = findListed(presets, index, path);
        const bool ok = entry != nullptr && deletePresetFile(set, *entry);
        result(ok, record->deleteSucceeded, record->deleteFailed);
        return ok;
    }
    default:
        return false;
    }
}

void PPresetBrowserList::appendViewUpdate(const ViewContext&, ViewRecordContext* record, std::uint16_t* out,
                                          int* pos) {
    putWord(out, pos, static_cast<std::uint32_t>(value) & 0xFFFFu);
    // Both words use bit 0 for load, bit 1 for save and bit 2 for delete: a load that worked and a
    // later save that failed give 1 here and 2 in the next word. Packing does not clear the flags.
    putWord(out, pos, (record->loadSucceeded ? 1u : 0u) | (record->saveSucceeded ? 2u : 0u) |
                          (record->deleteSucceeded ? 4u : 0u));
    putWord(out, pos, (record->loadFailed ? 1u : 0u) | (record->saveFailed ? 2u : 0u) |
                          (record->deleteFailed ? 4u : 0u));
    PresetStore* presets = owner != nullptr ? owner->presetStore() : nullptr;
    packViewText(presets != nullptr ? presets->currentName() : "", kNameField, out, pos);
    if (presets == nullptr)
        return;
    // Held through the whole loop, because an edit message changes these texts under the same
    // lock. Nothing in between may return without unlocking.
    const std::vector<PresetEntry*>& entries = presets->lockEntries();
    for (const PresetEntry* e : entries) {
        putInt32(out, pos, e->getUsageNumber());
        putWord(out, pos, e->builtIn);
        putWord(out, pos, e->getContentsMask());
        putWord(out, pos, static_cast<std::uint32_t>(e->getLatency()) & 0xFFFFu);
        // The 64-bit date goes out as four words, lowest first: 0x12345678 is sent as 0x5678,
        // 0x1234, 0, 0.
        const auto date = static_cast<std::uint64_t>(e->getDate());
        for (int k = 0; k < 4; ++k)
            putWord(out, pos, static_cast<std::uint32_t>((date >> (16 * k)) & 0xFFFFu));
        packViewText(e->getPath(), kPathField, out, pos);
        packViewText(e->getAuthor(), kNameField, out, pos);
        packViewText(e->getName(), kNameField, out, pos);
        packViewText(e->getDescription(), kDescriptionField, out, pos);
        packViewText(e->getFormat(), 256, out, pos);
    }
    presets->unlockEntries();
}
