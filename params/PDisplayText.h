#pragma once
// A read-only text that the system writes: status and information lines.
// Never saved, never editable from views.

#include "params/PString.h"

class PDisplayText : public PString {
public:
    PDisplayText(ParamOwner* owner, char* textBuffer, int id, int maxLength, const char* initial,
                 const ParamNamesRecord& names);

    static bool isTypeOf(const void*, const Param* p);

    int getFieldWidth() override {
        settleTextWidth();
        return fieldWidth;
    }
    bool isPassword() override { return false; }
    int getHashWith() override { return -1; }
    bool applyViewMessage(const ViewContext&, const std::int32_t*, int, ViewRecordContext*) override {
        return false;
    }
    bool isOfOwnType() override { return type == 45; }
    void updateTextWidth() override;
    int getLabelLength(int view) override;

    /// True when the first current name has nothing after its first bar.
    bool isLabelOnly() const;

    std::int32_t fieldWidth;
    /// Shown as a message's body: the views wrap it rather than cut it.
    bool messageDisplay = false;
};
