/*
 * Declares the boolean parameter as a set of overrides that ValueParam<bool> and Param call for
 * comparing, storing, text and slider conversion. The style picks the widget, and at construction
 * it also decides whether the parameter can be saved and edited.
 */
#pragma once
// An on/off setting or status: a check box, a switch, or a read-only lamp.

#include "params/ValueParam.h"

class PBool : public ValueParam<bool> {
public:
    enum Style { CheckBox = 0, Switch = 1, Status = 2 };

    /// A status (style 2) is neither saved nor editable from views.
    PBool(ParamOwner* owner, char* textBuffer, int id, bool defaultValue, int style,
          const ShortCodeRecord& codes, const NamePairRecord& section, const NamePairRecord& key,
          const ParamNamesRecord& names, bool showInverted);

    static bool isTypeOf(const void*, const Param* p);

    bool applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                          ViewRecordContext* record) override;
    void appendViewUpdate(const ViewContext& view, ViewRecordContext* record, std::uint16_t* out,
                          int* pos) override;
    int getWidgetKind() override;
    const char* getSaveText(int index) override;
    const char* getDisplayText() override;
    float getSliderIndex(int index) override;
    char* valueText(int view, int option, bool v) override;
    bool isOfOwnType() override { return type == 2; }
    bool equals(bool a, bool b) override { return a == b; }
    void assign(bool* target, bool v) override { *target = v; }
    bool parseText(int index, const char* text) override;
    // The middle position counts as on. The 0.0 and 1.0 that getSliderIndex returns convert back
    // to the same value.
    bool fromSliderIndex(float position) override { return position >= 0.5f; }

    std::int32_t style;
    // Changes the answer in valueText and is sent in the initial view record; the stored value,
    // its settings text and its slider position are unaffected.
    bool showInverted;
};
