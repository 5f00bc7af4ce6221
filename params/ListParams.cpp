/*
 * Keeps the state behind a link, a variable-length list, a resampler status and an error list. In
 * the list manager, setValue decides which items are active, while compact, insertItem and
 * removeItem shift items through the actions. Items may lie scattered until compact has run; from
 * then on the list is the first `value` items. The resampler takes over a status and judges its
 * rate from it. The error list reuses a fixed array in which a count of 0 marks a free entry.
 */
#include "params/ListParams.h"

#include <cmath>
#include <cstring>

#include "params/ParamText.h"
#include "params/ParamTypes.h"
#include "params/ValueParam.h"

// --- PLink ------------------------------------------------------------------------------

PLink::PLink(ParamOwner* owner_, char* textBuffer_, int id_, int instance, const char* path,
             bool upload_, const ParamNamesRecord& names)
    : Param(owner_, textBuffer_, id_, TYPE_LINK, names), upload(upload_ ? 1 : 0) {
    const std::string p = path != nullptr ? path : "";
    targetPath = instance == 0 ? p : "/instance" + std::to_string(instance + 1) + p;
}

void PLink::appendViewUpdate(const ViewContext&, ViewRecordContext* record, std::uint16_t* out,
                             int* pos) {
    // Path and upload flag go out only in the initial record.
    if (!record->initial)
        return;
    packViewText(targetPath.c_str(), static_cast<int>(targetPath.size()), out, pos);
    putWord(out, pos, upload);
}

// --- PListManager -------------------------------------------------------------------------

PListManager::PListManager(ParamOwner* owner_, char* textBuffer_, int id_, int firstEditable_,
                           int minimumCount, int maximumCount, long long sliderFullScale_,
                           long long defaultCount, const ShortCodeRecord& codes,
                           const NamePairRecord& section, const NamePairRecord& key,
                           const char* label, Actions actions_)
    : PInt(owner_, textBuffer_, id_, TYPE_LISTMANAGER, minimumCount, maximumCount, sliderFullScale_,
           defaultCount, codes, section, key, ParamNamesRecord{label}),
      firstEditable(firstEditable_), actions(std::move(actions_)),
      inUse(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(maximumCount > 0 ? maximumCount : 1))),
      inUseCount(firstEditable_) {
    for (int i = 0; i < maximumCount; ++i)
        inUse[i] = i < firstEditable ? 1 : 0;
}

bool PListManager::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_LISTMANAGER; }

// Before compacting, items in use stay active wherever they lie, and the lowest free slots are
// activated until the count is met. With a maximum of 5, items 0 and 3 in use and a count of 3,
// items 0, 1 and 3 become active. Nothing is cleared in that state.
bool PListManager::setValue(long long count) {
    const long long c = count > minimum ? count : minimum;
    if (!compacted) {
        long long k = 0;
        for (long long i = 0; i < maximum; ++i) {
            const bool active = inUse[i] != 0 || inUseCount + k < c;
            actions.setItemActive(static_cast<int>(i), active);
            if (active && inUse[i] == 0)
                ++k;
        }
    } else {
        for (long long i = 0; i < c && i < maximum; ++i)
            actions.setItemActive(static_cast<int>(i), true);
        // Once compacted, a lower count discards the contents of the items behind it.
        for (long long i = c; i < maximum; ++i) {
            actions.clearItem(static_cast<int>(i));
            actions.setItemActive(static_cast<int>(i), false);
        }
    }
    return ValueParam<long long>::setValue(count);
}

bool PListManager::restoreStoredValue(int mode, bool notify) {
    // Makes setValue keep scattered items again instead of clearing those beyond the count, until
    // compact runs.
    compacted = 0;
    return PInt::restoreStoredValue(mode, notify);
}

// `w` is the next front position to fill. With items 0 and 3 in use and a count of 3, item 0
// stays, free slot 1 becomes an empty item and item 3 moves to slot 2. The flag is set first so
// that the closing setValue empties everything from `w` on.
void PListManager::compact() {
    compacted = 1;
    long long w = 0;
    long long k = 0;
    const long long wanted = value > minimum ? value : minimum;
    for (long long i = 0; i < maximum; ++i) {
        if (inUse[i] != 0) {
            if (i > w) {
                actions.moveItem(static_cast<int>(i), static_cast<int>(w));
                actions.setItemActive(static_cast<int>(w), true);
                actions.clearItem(static_cast<int>(i));
                actions.setItemActive(static_cast<int>(i), false);
            }
            ++w;
        } else if (k + inUseCount < wanted) {
            actions.setItemActive(static_cast<int>(i), true);
            ++k;
            ++w;
        }
    }
    setValue(maximum < 1 ? 0 : w);
}

void PListManager::changeCount(long long count) {
    if (setValue(count))
        notifyUserChange(popupId);
}

void PListManager::insertItem(int view, int index) {
    if (!isEditableInView(view) || value >= maximum || index < 0)
        return;
    if (!compacted)
        compact();
    // Runs from the top down so that no item is overwritten before it has moved: with 3 items and
    // index 1, 2 goes to 3, then 1 to 2. Slot 1 is then cleared for the new item.
    for (long long j = value; j >= index + 1; --j) {
        actions.moveItem(static_cast<int>(j - 1), static_cast<int>(j));
        actions.setItemActive(static_cast<int>(j), true);
    }
    changeCount(value + 1);
    actions.clearItem(index);
    actions.setItemActive(index, true);
}

void PListManager::removeItem(int view, int index) {
    // The items below firstEditable cannot be removed, nor can the count fall below the minimum.
    if (!isEditableInView(view) || value <= minimum || value <= index || index < firstEditable)
        return;
    if (!compacted)
        compact();
    // Runs upwards, so each target is the removed item or one already moved on.
    for (long long j = index + 1; j <= value - 1; ++j) {
        actions.moveItem(static_cast<int>(j), static_cast<int>(j - 1));
        actions.setItemActive(static_cast<int>(j - 1), true);
    }
    changeCount(value - 1);
    // `value` is read after the count went down, so it names the slot just vacated at the end.
    actions.clearItem(static_cast<int>(value));
    actions.setItemActive(static_cast<int>(value), false);
}

void PListManager::markItemInUse(int index) {
    if (index < 0 || index >= maximum)
        return;
    if (compacted) {
        if (value <= index)
            setValue(index + 1);
    } else if (inUse[index] == 0) {
        inUse[index] = 1;
        ++inUseCount;
        // Called even when the count stays the same, because the active set can change: with a
        // count of 3 and only item 4 in use, items 0, 1 and 4 are active instead of 0, 1 and 2.
        setValue(inUseCount > value ? inUseCount : value);
    }
}

bool PListManager::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                                    ViewRecordContext*) {
    if (count < 3)
        return false;
    const int kind = words[1];
    // The index arrives as two 16-bit halves, low half first: 1 and 0 give 1, 0xFFFF twice gives
    // -1.
    const auto index = static_cast<std::int32_t>((static_cast<std::uint32_t>(words[2]) & 0xFFFFu) +
                                                 (static_cast<std::uint32_t>(words[3]) << 16));
    if (kind == 1) {
        removeItem(view.view, index);
        return true;
    }
    if (kind == 2) {
        insertItem(view.view, index);
        return true;
    }
    return false;
}

void PListManager::appendViewUpdate(const ViewContext&, ViewRecordContext* record,
                                    std::uint16_t* out, int* pos) {
    if (record->initial) {
        putInt32(out, pos, static_cast<std::int32_t>(minimum));
        putInt32(out, pos, static_cast<std::int32_t>(maximum));
    }
    putInt32(out, pos, static_cast<std::int32_t>(value));
}

// --- PResample ----------------------------------------------------------------------------

bool PResample::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_RESAMPLE; }

PResample::PResample(ParamOwner* owner_, char* textBuffer_, int id_, const ParamNamesRecord& names,
                     Param* toleranceA, Param* toleranceB)
    : Param(owner_, textBuffer_, id_, TYPE_RESAMPLE, names), toleranceLinks{toleranceA, toleranceB} {}

bool PResample::takeStatus(const Status& s) {
    const std::uint8_t on = s.running ? 1 : 0;
    const bool changed = running != on || enabled != on || ratio != s.ratio ||
                         fillLevel != s.fillLevel || rate != s.rate ||
                         further[0] != s.further[0] || further[1] != s.further[1];
    if (!changed)
        return false;
    running = on;
    enabled = on;
    ratio = s.ratio;
    fillLevel = s.fillLevel;
    rate = s.rate;
    further[0] = s.further[0];
    further[1] = s.further[1];
    return true;
}

bool PResample::isRateOutOfRange() const {
    if (!enabled)
        return false;
    // The second link counts only when the first is null. A link that is not a float parameter
    // falls through to the ratio test, as no link does. With a tolerance of 0.01, a rate of 1.02
    // is out of range.
    Param* link = toleranceLinks[0] != nullptr ? toleranceLinks[0] : toleranceLinks[1];
    if (auto* tolerance = dynamic_cast<ValueParam<float>*>(link))
        return std::fabs(rate - 1.0f) > tolerance->getValue(5);
    return ratio != 1.0f;
}

// --- PKorvanKoekError ---------------------------------------------------------------------

PKorvanKoekError::PKorvanKoekError(ParamOwner* owner_, char* textBuffer_, int id_)
    : Param(owner_, textBuffer_, id_, TYPE_KORVANKOEKERROR, ParamNamesRecord{"|"}) {}

bool PKorvanKoekError::clearEntries(int index) {
    bool cleared = false;
    if (index == -1) {
        for (Entry& e : entries) {
            // The count must be tested before it is zeroed; text and sequence numbers stay behind
            // in the freed entry.
            cleared = cleared || e.count != 0;
            e.count = 0;
        }
    } else if (index >= 0 && index < kEntries) {
        cleared = entries[index].count != 0;
        entries[index].count = 0;
    }
    if (cleared)
        markChanged(kAllViews);
    return cleared;
}

void PKorvanKoekError::addMessage(const char* text) {
    const char* safe = text != nullptr ? text : "";
    Entry* target = nullptr;
    // Only the first 255 characters are compared, so longer messages that differ later share an
    // entry. Cleared entries are skipped even if their text matches.
    for (Entry& e : entries)
        if (e.count > 0 && std::strncmp(e.text, safe, sizeof(e.text) - 1) == 0) {
            target = &e;
            break;
        }
    if (target == nullptr) {
        for (Entry& e : entries)
            if (e.count == 0) {
                target = &e;
                break;
            }
        if (target == nullptr) {
            target = &entries[0];
            // Replaces the message whose latest occurrence lies furthest back, not the one entered
            // first: of last numbers 5, 2 and 9, the entry with 2 goes.
            for (Entry& e : entries)
                if (e.last < target->last)
                    target = &e;
        }
        copyBounded(target->text, safe, static_cast<int>(sizeof(target->text)) - 1);
        target->count = 0;
        target->first = sequence_;
    }
    ++target->count;
    target->last = sequence_++;
    markChanged(kAllViews);
}

bool PKorvanKoekError::applyViewMessage(const ViewContext&, const std::int32_t* words, int count,
                                        ViewRecordContext*) {
    bool any = false;
    // clearEntries stands before `any` so that it runs for every word; the other way round, the
    // first success would stop further clearing.
    for (int i = 1; i <= count; ++i)
        any = clearEntries(words[i]) || any;
    return any;
}

void PKorvanKoekError::appendViewUpdate(const ViewContext&, ViewRecordContext*, std::uint16_t* out,
                                        int* pos) {
    // All entries are sent, free ones too, but text follows only a count above 0, so a reader must
    // take the count first.
    for (int k = 0; k < kEntries; ++k) {
        putWord(out, pos, static_cast<std::uint32_t>(k));
        putWord(out, pos, 0);
        putInt32(out, pos, entries[k].count);
        if (entries[k].count > 0)
            packViewText(entries[k].text, 256, out, pos);
    }
}
