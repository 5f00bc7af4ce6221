#pragma once
// The parameter that holds a value: four copies of it (current, factory
// default, alternative default, last loaded), the per-view editable state, the
// settings-file section and key, and the restore, load and change logic.
//
// Abstract: the concrete class compares, assigns, parses and formats its T
// (valueText, isOfOwnType, equals, assign, parseText, fromSliderIndex, and the
// text slots getSaveText, getDisplayText, getSliderIndex). setValue does not
// clamp; range handling belongs to the concrete classes.
//
// Threads: as Param (no lock of its own).

#include <cstdint>
#include <type_traits>

#include "params/Param.h"
#include "params/ParamOwner.h"

/// The value kind of a ValueParam<T>.
template <typename T> constexpr ValueKind valueKindOf() {
    if constexpr (std::is_same_v<T, float>)
        return ValueKind::Float;
    else if constexpr (std::is_same_v<T, int>)
        return ValueKind::Int;
    else if constexpr (std::is_same_v<T, bool>)
        return ValueKind::Bool;
    else if constexpr (std::is_same_v<T, long long>)
        return ValueKind::LongLong;
    else if constexpr (std::is_same_v<T, char*>)
        return ValueKind::Text;
    else
        return ValueKind::Other;
}

template <typename T>
class ValueParam : public Param {
public:
    ValueParam(ParamOwner* owner, char* textBuffer, int id, int type, const ParamNamesRecord& names,
               const ShortCodeRecord& codes, const NamePairRecord& section,
               const NamePairRecord& key)
        : Param(owner, textBuffer, id, type, names, valueKindOf<T>()), sectionRecord(section),
          keyRecord(key), valueTextBuffer(textBuffer + kSaveTextOffset), shortCodes(codes) {
        copyBounded(sectionName, section.effective(), kNameLength);
        copyBounded(keyName, key.effective(), kNameLength);
    }

    /// Assigns `initial` to all four copies; concrete constructors call it once
    /// their own storage exists.
    void initValues(T initial) {
        assign(&value, initial);
        assign(&defaultValue, initial);
        assign(&alternativeDefault, initial);
        assign(&loadedValue, initial);
    }

    // --- Param overrides -------------------------------------------------------

    void updateVisibility(int requiredLevel, int userLevel, std::uint32_t featureMask,
                          const std::uint32_t viewMasks[kViewCount],
                          const std::uint32_t editMasks[kViewCount]) override {
        Param::updateVisibility(requiredLevel, userLevel, featureMask, viewMasks, editMasks);
        applyEditMasks(editable, editableInView, featureMask, editMasks);
    }

    bool resetWhenUnavailable() override {
        if (!available && resetToDefaultWhenUnavailable && equals(value, alternativeDefault)) {
            restoreStoredValue(1, false);
            return true;
        }
        return false;
    }

    char* getViewText(int view, int option) override { return valueText(view, option, value); }

    bool isResetByScope() override { return (storedState & 2) != 0; }
    bool hasStoredStateBit0() override { return (storedState & 1) != 0; }
    Param* setStoredState(int bits) override {
        storedState = bits;
        return this;
    }

    bool restoreStoredValue(int mode, bool notify) override {
        if (storedState == 0)
            return false;
        if (mode == 0) {
            if (!equals(loadedValue, defaultValue)) {
                assign(&loadedValue, defaultValue);
                markChanged(kAllViews);
            }
        } else if (mode == 3 || mode == 4) {
            if (mode == 4 && equals(alternativeDefault, defaultValue))
                return false;
            if (!equals(loadedValue, alternativeDefault)) {
                assign(&loadedValue, alternativeDefault);
                markChanged(kAllViews);
            }
        }
        const bool changed = setValue(mode == 1 ? defaultValue : loadedValue);
        if (notify && changed)
            notifyUserChange(popupId);
        return changed;
    }

    bool isLoadable(bool wholeSettingsFile) override {
        return loadable || (wholeSettingsFile && loadableFromWholeFile);
    }
    Param* setLoadable(bool on) override {
        loadable = on;
        return this;
    }
    Param* setLoadableFromWholeFile(bool on) override {
        loadableFromWholeFile = on;
        return this;
    }

    bool isEditableInView(int view) override {
        if (!editable || passwordLocked)
            return false;
        if (view < 0)
            return true;
        return viewFlag(editableInView, view);
    }
    Param* setEditable(bool on) override {
        if (on != editable) {
            editable = on;
            markEditableChanged(kAllViews);
        }
        return this;
    }
    Param* markEditableChanged(int view) override {
        markViewGroup(editableChanged, view);
        queue();
        return this;
    }
    bool takeEditableChanged(int view) override { return takeViewFlag(editableChanged, view); }

    const char* getSectionName() override { return sectionName; }
    const NamePairRecord* getSectionRecord() override { return &sectionRecord; }
    const NamePairRecord* getKeyRecord(int) override { return &keyRecord; }
    int getSaveKeyCount() override { return 1; }
    const char* getKeyName(int) override { return keyName; }
    bool isSaved() override { return saved; }
    Param* setSaved(bool on) override {
        saved = on;
        return this;
    }

    bool setFromSaveText(int index, const char* text) override { return setLoadedValue(parseText(index, text)); }

    /// Takes `parsed` as the current and the last loaded value (the load path).
    bool setLoadedValue(T parsed) {
        const bool changed = setValue(parsed);
        if (!equals(loadedValue, value)) {
            assign(&loadedValue, value);
            if (!changed)
                markChanged(kAllViews);
        }
        return changed;
    }

    const char* getShortCode2() override { return shortCodes.code2; }
    bool hasValue() override { return true; }
    const char* getShortCode1() override { return shortCodes.code1; }
    bool isSavedAlt() override { return savedAlt && isSaved(); }
    Param* setSavedAlt(bool on) override {
        savedAlt = on;
        return this;
    }
    bool setFromSliderIndex(float position, int) override {
        return setValue(fromSliderIndex(position));
    }
    bool isFactoryDefault() override {
        return equals(value, defaultValue) && equals(loadedValue, defaultValue);
    }

    // --- Value operations --------------------------------------------------------

    /// 0 or 1: factory default; 2: last loaded; 3 or 4: alternative default;
    /// anything else (5 is usual): the current value.
    virtual T getValue(int which) {
        switch (which) {
        case 0:
        case 1:
            return defaultValue;
        case 2:
            return loadedValue;
        case 3:
        case 4:
            return alternativeDefault;
        default:
            return value;
        }
    }

    /// Stores a new current value, marks every view's value flag, queues and
    /// re-evaluates the shown rule; false (nothing marked) for an equal value.
    virtual bool setValue(T v) {
        if (equals(value, v))
            return false;
        const bool oldShown = isShownByRule();
        const bool oldVisible = isVisibleByRule();
        assign(&value, v);
        markChanged(kAllViews);
        notifyStateChange(oldShown, oldVisible);
        return true;
    }

    /// The display text of a value in the view's slice, formatted with the
    /// option's current name; null when `option` is not below the name count.
    virtual char* valueText(int view, int option, T v) = 0;
    virtual bool isOfOwnType() = 0;
    virtual bool equals(T a, T b) = 0;
    virtual void assign(T* target, T v) = 0;
    virtual T parseText(int index, const char* text) = 0;
    virtual T fromSliderIndex(float position) = 0;

    /// setValue for an operator's change: shows the popup and sets the Model's
    /// changed flag when the value changed.
    bool setByUser(T v) {
        const bool changed = setValue(v);
        if (changed)
            notifyUserChange(popupId);
        return changed;
    }

    /// Sets the alternative default (and the reset-when-unavailable rule) when
    /// it differs; definition builders call it after construction.
    void setAlternativeDefault(T v) {
        if (equals(v, alternativeDefault))
            return;
        resetToDefaultWhenUnavailable = true;
        assign(&alternativeDefault, v);
        markChanged(kAllViews);
    }

    // --- Fields ---------------------------------------------------------------------

    T value{};
    T defaultValue{};
    T alternativeDefault{};
    T loadedValue{};
    bool editable = true;
    ViewBytes editableInView = filledViewBytes(1);
    ViewBytes editableChanged = filledViewBytes(0);
    std::int32_t storedState = 3;
    bool saved = true;
    bool loadable = true;
    bool loadableFromWholeFile = false;
    NamePairRecord sectionRecord;
    NamePairRecord keyRecord;
    char sectionName[kNameBytes] = {};
    char keyName[kNameBytes] = {};
    /// The save-text area (second half of view 0's slice).
    char* valueTextBuffer;
    ShortCodeRecord shortCodes;
    bool savedAlt = true;
    std::int32_t popupId = -1;
    bool resetToDefaultWhenUnavailable = false;
};
