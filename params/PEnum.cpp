/*
 * Implements a parameter that chooses from a table of option rows, and its variant that triggers
 * an action. The table is not copied, so it must outlive its use here. A stored key that no row
 * offers is held in unknownKey and unknownLabel, with unknownActive marking that state, so it can
 * be shown and saved again. View messages go through applyViewMessage to setByUser and then
 * execute(); updates send the value, and the rows when they have changed. Replacing the options
 * carries the choice over by key.
 */
#include "params/PEnum.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamOwner.h"
#include "params/ParamText.h"
#include "params/ParamTypes.h"
#include "params/ScopeReset.h"

namespace {
constexpr int kMaxSentLabel = 129;
} // namespace

PEnum::PEnum(ParamOwner* owner_, char* textBuffer_, int id_, int type_, const OptionEntry* options_,
             bool allowUnknown_, int optionCount_, int valueStep_, int defaultValue_,
             const ShortCodeRecord& codes, const NamePairRecord& section,
             const NamePairRecord& key, const ParamNamesRecord& names, bool treeOptions_)
    : ValueParam<int>(owner_, textBuffer_, id_, type_, names, codes, section, key),
      allowUnknown(allowUnknown_), treeOptions(treeOptions_), options(options_),
      optionCount(options_ != nullptr && optionCount_ > 0 ? optionCount_ : 0), valueStep(valueStep_) {
    initValues(defaultValue_);
    markOptionsChanged(kAllViews);
    // Run after initValues so that unknownActive is set when the default is not among the rows.
    // The change mark this leaves for kChangeMarkView is then taken back, so construction does not
    // count as a change there.
    setValue(defaultValue_);
    takeViewFlag(valueChanged, kChangeMarkView);
}

bool PEnum::isTypeOf(const void*, const Param* p) {
    // Relies on the enum types having consecutive numbers from TYPE_ENUM to TYPE_ENUMACTION2.
    return p != nullptr && p->type >= TYPE_ENUM && p->type <= TYPE_ENUMACTION2;
}

OptionRows PEnum::rows() const {
    return optionCount > 0 ? OptionRows(options, static_cast<std::size_t>(optionCount)) : OptionRows();
}

// A held unknown key counts as offered while it is active; null is treated as an empty key.
bool PEnum::offersKey(const char* key) const {
    const char* safe = key != nullptr ? key : "";
    return findOptionByKey(rows(), safe) != nullptr || (unknownActive && std::strcmp(unknownKey, safe) == 0);
}

// A value without a row gives optionCount, one past the last row, which isIndexOutOfRange then
// recognises. The result must be checked before it is used as an index.
int PEnum::indexOfValue(int v) const {
    if (v == kUnknownOptionValue)
        return optionCount;
    const int index = optionIndexOfValue(rows(), v);
    return index < 0 ? optionCount : index;
}

bool PEnum::isIndexOutOfRange(int index) const {
    if (type == TYPE_ENUM && !unknownActive)
        reportIndexOutOfRange(index);
    return index >= optionCount || optionCount == 0;
}

void PEnum::reportIndexOutOfRange(int index) const {
    // The exchange lets one message through per parameter, even when several threads arrive
    // together.
    if (optionCount > 0 && index >= optionCount && !outOfRangeReported_.exchange(true))
        std::fprintf(stderr, "Enum %s index is %d/%d while unknown is not active\n",
                     paramIdentifier(id), index, optionCount);
}

char* PEnum::getViewText(int view, int option) {
    // While the unknown choice is active its marker is passed instead of the stored value, so the
    // unknown label is shown.
    return valueText(view, option, unknownActive ? kUnknownOptionValue : value);
}

char* PEnum::valueText(int view, int option, int v) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    const char* text = unknownLabel;
    const int index = indexOfValue(v);
    if (!isIndexOutOfRange(index))
        text = options[index].selectable != 0 ? options[index].label : "";
    char* slice = viewSlice(view);
    formatViewText(slice, currentNames.names[option], text);
    return slice;
}

// Accepts a listed value, falls back to the default, or enters the unknown state. With options 0,
// 1, 2 and default 1, setting 7 stores 1; with allowUnknown it stores 7 and turns unknownActive
// on. The result is true also when just the unknown state changed.
bool PEnum::setValue(int v) {
    if (v == kUnknownOptionValue && unknownActive)
        return ValueParam<int>::setValue(v);
    const bool found = findOptionByValue(rows(), v) != nullptr;
    if (!found && !allowUnknown) {
        // With no rows, or for TYPE_ENUMACTION2, an unlisted value is refused and the current one
        // stays.
        if (optionCount == 0 || type == TYPE_ENUMACTION2)
            return false;
        v = defaultValue;
    }
    if (found || !allowUnknown) {
        const bool changed = ValueParam<int>::setValue(v);
        // Leaving the unknown state removes the extra row the views were sent, so the options must
        // go out again even if the number stayed the same.
        if (unknownActive) {
            unknownActive = false;
            markOptionsChanged(kAllViews);
            return true;
        }
        return changed;
    }
    const bool changed = ValueParam<int>::setValue(v);
    if (!unknownActive) {
        unknownActive = true;
        markOptionsChanged(kAllViews);
        return true;
    }
    return changed;
}

// Converts a key to its row's value. A missing key has a side effect: it is remembered in
// unknownKey before the unknown marker is returned, which lets getSaveText write it back later.
int PEnum::parseText(int, const char* text) {
    const char* safe = text != nullptr ? text : "";
    if (const OptionEntry* row = findOptionByKey(rows(), safe))
        return row->value;
    copyBounded(unknownKey, safe, static_cast<int>(sizeof(unknownKey)) - 1);
    // An action with no option chosen is no missing device: it keeps the
    // label it shows while idle.
    if (type != TYPE_ENUMACTION)
        formatInto(unknownLabel, sizeof(unknownLabel), "%.113s (not detected)", unknownKey);
    return kUnknownOptionValue;
}

bool PEnum::isSaved() {
    if (!saved)
        return false;
    // An empty list still saves when unknown choices are allowed, because the held key would
    // otherwise be lost.
    return optionCount > 0 ? true : allowUnknown;
}

const char* PEnum::getSaveText(int) {
    const OptionEntry* row = unknownActive ? nullptr : findOptionByValue(rows(), value);
    // The key is written, not the number, so a choice survives renumbered rows. Without a matching
    // row the held key is used.
    copyBounded(valueTextBuffer, row != nullptr ? row->key : unknownKey, 127);
    return valueTextBuffer;
}

const char* PEnum::getDisplayText() {
    if (unknownActive)
        return "---";
    return optionLabelForValue(rows(), value);
}

float PEnum::getSliderIndex(int) {
    return valueStep != 0 ? static_cast<float>(value) / static_cast<float>(valueStep) : 0.0f;
}

int PEnum::fromSliderIndex(float position) {
    // The offset, signed like the position, absorbs float rounding before trunc. With step 10,
    // value 30 gives position 3.0, and 30.125 truncates back to 30; a product just below 30 would
    // otherwise become 29.
    const float offset = position < 0.0f ? -0.125f : 0.125f;
    return static_cast<int>(std::trunc(static_cast<float>(valueStep) * position + offset));
}

Param* PEnum::markOptionsChanged(int view) {
    markViewGroup(optionsChangedInView, view, false);
    // The value is marked as well, because the rows travel in the same record behind it.
    markViewGroup(valueChanged, view, false);
    queue();
    return this;
}

bool PEnum::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                             ViewRecordContext*) {
    if (count < 1 || !isEditableInView(view.view))
        return false;
    const auto low = static_cast<std::uint32_t>(words[1]) & 0xFFFFu;
    const auto high = count >= 2 ? static_cast<std::uint32_t>(words[2]) & 0xFFFFu : 0u;
    // The value arrives as two 16-bit halves, low half first: 0xFC19 and 0xFFFF make -999. With a
    // single word the high half is zero, so negative values need both.
    const auto v = static_cast<std::int32_t>(low | (high << 16));
    // The unknown choice holds what a settings file named and this machine
    // lacks; a view chooses among the listed options (or keeps the held one).
    if (allowUnknown && findOptionByValue(rows(), v) == nullptr && !(v == kUnknownOptionValue && unknownActive))
        return false;
    const bool changed = setByUser(v);
    // Runs even when the value did not change, so choosing the same entry again repeats an action.
    execute();
    return changed;
}

void PEnum::appendViewUpdate(const ViewContext&, ViewRecordContext* record, std::uint16_t* out,
                             int* pos) {
    putInt32(out, pos, unknownActive ? kUnknownOptionValue : value);
    if (!takeOptionsChanged(record->targetView))
        return;
    // The count includes the extra unknown row and must match the rows written below, or a reader
    // would lose its place in the record.
    putWord(out, pos, static_cast<std::uint32_t>(optionCount + (unknownActive ? 1 : 0)));
    for (const OptionEntry& row : rows()) {
        putInt32(out, pos, row.value);
        putWord(out, pos, static_cast<std::uint32_t>(row.level) & 0xFFFFu);
        putWord(out, pos, row.selectable != 0 ? 1u : 0u);
        packViewText(row.label, kMaxSentLabel, out, pos);
    }
    if (unknownActive) {
        putInt32(out, pos, kUnknownOptionValue);
        putWord(out, pos, 0xFFFFu);
        putWord(out, pos, 1u);
        packViewText(unknownLabel, kMaxSentLabel, out, pos);
    }
}

void PEnum::setOptions(const OptionEntry* newOptions, int count) {
    char storedKey[128];
    // Reads the key through the old rows, so these must still be alive here. If the list was
    // already cleared or rebuilt, pass the key to the other overload instead.
    copyBounded(storedKey, getSaveText(0), 127);
    setOptions(newOptions, count, storedKey);
}

void PEnum::setOptions(const OptionEntry* newOptions, int count, const char* key) {
    char storedKey[128];
    // Copied first because `key` may point into valueTextBuffer or into texts that change during
    // the switch.
    copyBounded(storedKey, key != nullptr ? key : "", 127);
    options = newOptions;
    optionCount = newOptions != nullptr && count > 0 ? count : 0;
    markOptionsChanged(kAllViews);
    setFromSaveText(0, storedKey);
    takeViewFlag(valueChanged, kChangeMarkView);
}

// --- PEnumAction -------------------------------------------------------------------

PEnumAction::PEnumAction(ParamOwner* owner_, char* textBuffer_, int id_, const OptionEntry* options_,
                         bool allowUnknown_, int optionCount_, int valueStep_, int defaultValue_,
                         const ShortCodeRecord& codes, const NamePairRecord& section,
                         const NamePairRecord& key, const ParamNamesRecord& names,
                         bool treeOptions_)
    : PEnum(owner_, textBuffer_, id_, TYPE_ENUMACTION, options_, allowUnknown_, optionCount_,
            valueStep_, defaultValue_, codes, section, key, names, treeOptions_) {}

bool PEnumAction::isTypeOf(const void*, const Param* p) {
    return p != nullptr && (p->type == TYPE_ENUMACTION || p->type == TYPE_ENUMACTION2);
}

// The idle label shares unknownLabel with the unknown choice; parseText leaves it alone for
// TYPE_ENUMACTION. An unchanged label returns early and sends no update.
void PEnumAction::setIdleLabel(const char* text) {
    const char* safe = text != nullptr ? text : "";
    if (std::strncmp(unknownLabel, safe, sizeof(unknownLabel) - 1) == 0)
        return;
    copyBounded(unknownLabel, safe, static_cast<int>(sizeof(unknownLabel)) - 1);
    markOptionsChanged(kAllViews);
    markChanged(kAllViews);
}

// Handles the reset action, with the chosen value as the scope, and clears the multiband display
// histories afterwards. It returns false on each path, so the result does not tell whether a reset
// ran.
bool PEnumAction::execute() {
    if (id != ID_ENUMACTION_RESET) {
        std::fputs("Trying to execute an unknown PEnumAction\n", stderr);
        return false;
    }
    if (owner != nullptr && owner->paramSet != nullptr) {
        resetScope(*owner->paramSet, value, 0, true, true);
        owner->paramSet->clearMultibandDisplayHistories();
    }
    return false;
}

void PEnumAction::refreshChoices() {
    // The owner updates the choices first, so that the bound controls are refreshed with the new
    // ones.
    if (owner != nullptr)
        owner->updateScopeChoices(this);
    refreshBoundControls();
}
