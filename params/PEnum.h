#pragma once
// A choice from a list of options. The value is the chosen option's integer;
// settings files store the option's key. A choice that is not in the list can
// be held as an extra unknown option (value -9999) instead of being lost.
//
// The option table is not owned; code that refills it in place sets
// optionCount, calls markOptionsChanged(-1), re-selects the stored key with
// setFromSaveText and takes view 30's value flag (see setOptions).

#include "params/ValueParam.h"
#include "params/options/OptionEntry.h"

#include <atomic>

class PEnum : public ValueParam<int> {
public:
    /// `type` is 11 (or 12 for PEnumAction). A default of -9999 with
    /// allowUnknown starts with the unknown option active.
    PEnum(ParamOwner* owner, char* textBuffer, int id, int type, const OptionEntry* options,
          bool allowUnknown, int optionCount, int valueStep, int defaultValue,
          const ShortCodeRecord& codes, const NamePairRecord& section, const NamePairRecord& key,
          const ParamNamesRecord& names, bool treeOptions);

    static bool isTypeOf(const void*, const Param* p);

    char* getViewText(int view, int option) override;
    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    bool takeOptionsChanged(int view) override { return takeViewFlag(optionsChangedInView, view); }
    bool optionsChanged(int view) override { return viewFlag(optionsChangedInView, view); }
    bool isSaved() override;
    const char* getSaveText(int index) override;
    const char* getDisplayText() override;
    float getSliderIndex(int index) override;
    Param* markOptionsChanged(int view) override;
    bool setValue(int v) override;
    char* valueText(int view, int option, int v) override;
    bool isOfOwnType() override { return type >= 11 && type <= 13; }
    bool equals(int a, int b) override { return a == b; }
    void assign(int* target, int v) override { *target = v; }
    int parseText(int index, const char* text) override;
    int fromSliderIndex(float position) override;

    /// The action of the choice (PEnumAction); false.
    virtual bool execute() { return false; }
    /// Refreshes the choices before a list opens (PEnumAction).
    virtual void refreshChoices() {}

    /// Index of the first option with value `v`; the option count when there is
    /// none or v is -9999.
    int indexOfValue(int v) const;
    /// True when `index` is not below the option count (or there are no
    /// options); reports it for a type-11 list without the unknown option.
    bool isIndexOutOfRange(int index) const;
    /// Reports on standard error, once a run, that the value's index lies
    /// outside a list of at least one option while the unknown entry is off.
    /// A list with no options (filled at run time, or none by design) holds
    /// no value to be outside of and is never reported. Any thread.
    void reportIndexOutOfRange(int index) const;
    /// Points the parameter at a refilled table: sets the count, marks every
    /// view's option list, re-selects the stored key and takes view 30's flag.
    void setOptions(const OptionEntry* newOptions, int count);
    /// As setOptions, selecting the option of `key` (a copy the caller took
    /// while the old table was still intact: for a table refilled in place).
    void setOptions(const OptionEntry* newOptions, int count, const char* key);
    /// The rows the parameter knows.
    OptionRows rows() const;
    /// Whether a view may choose `key`: a listed option's, or that of the
    /// unknown choice the parameter holds (a value a file named that this
    /// machine lacks is kept, never taken from a view).
    bool offersKey(const char* key) const;

    bool allowUnknown;
    bool treeOptions;
    const OptionEntry* options;
    std::int32_t optionCount;
    std::int32_t valueStep;
    char unknownKey[128] = {};
    char unknownLabel[129] = {};
    bool unknownActive = false;
    ViewBytes optionsChangedInView = filledViewBytes(1);

private:
    /// Set by the first report: every view asks again at each refresh.
    mutable std::atomic<bool> outOfRangeReported_{false};
};

/// An enumeration whose choice runs an action (the reset of a settings group).
class PEnumAction : public PEnum {
public:
    PEnumAction(ParamOwner* owner, char* textBuffer, int id, const OptionEntry* options,
                bool allowUnknown, int optionCount, int valueStep, int defaultValue,
                const ShortCodeRecord& codes, const NamePairRecord& section,
                const NamePairRecord& key, const ParamNamesRecord& names, bool treeOptions);

    static bool isTypeOf(const void*, const Param* p);

    bool isOfOwnType() override { return type == 12 || type == 13; }
    /// The reset action resets the chosen scope; other ids are reported.
    bool execute() override;
    /// Asks the Model to rebuild the scope choices, then refreshes the widgets.
    void refreshChoices() override;
    /// What the action shows while no option is chosen (the on-air preset's
    /// name): its unknown option's label; every view redraws it when it changed.
    void setIdleLabel(const char* text);
};
