#include "params/ParamTextfield.h"

#include <bit>
#include <cmath>

#include "params/Param.h"
#include "params/ParamSlider.h"

namespace {
constexpr int kMaxSentText = 8192;
constexpr int kMaxTypedText = 2048;
} // namespace

void appendTextfieldUpdate(ParamTextfield& field, Param& param, const ViewRecordContext& record,
                           std::uint16_t* out, int* pos) {
    if (record.initial) {
        putWord(out, pos, static_cast<std::uint32_t>(field.getFieldWidth()));
        putWord(out, pos, field.isPassword() ? 1u : 0u);
        putWord(out, pos, field.supportsNewline() ? 1u : 0u);
        putInt32(out, pos, field.getHashWith());
    }
    packViewText(param.getValueText(record.targetView, 0), kMaxSentText, out, pos);
    // Both texts may live in the target view's slice: take the edit text only
    // after the display text is packed.
    packViewText(field.getText(record.targetView), kMaxSentText, out, pos);
}

void readTypedText(const std::int32_t* words, int count, int at, int limit, char* text) {
    int n = count >= at ? words[at] : 0;
    const int present = count - at;
    if (n > limit)
        n = limit;
    if (n > present)
        n = present;
    if (n < 0)
        n = 0;
    for (int i = 0; i < n; ++i)
        text[i] = static_cast<char>(words[at + 1 + i] & 0xFF);
    text[n] = '\0';
}

bool applySliderTextMessage(ParamSlider& slider, ParamTextfield& field, Param& param,
                            const ViewContext& view, const std::int32_t* words, int count,
                            bool acceptText) {
    if (count < 1)
        return false;
    const int kind = words[1];
    if (kind == 1 || kind == 2) {
        // The position (or step count) and the mode must both be present.
        if (count < 3 || !param.isEditableInView(view.view))
            return false;
        const float amount = std::bit_cast<float>(words[2]);
        // A position or step count that is not a number moves nothing.
        if (!std::isfinite(amount))
            return false;
        if (kind == 1)
            slider.moveTo(words[3], amount);
        else
            slider.stepBy(words[3], amount);
        return true;
    }
    if (kind == 3 && count >= 2) {
        int limit = field.getFieldWidth();
        if (limit > kMaxTypedText)
            limit = kMaxTypedText;
        // The field's width is the number of characters it shows (a PI code's
        // four digits): a value typed to the full width is taken whole.
        char text[kMaxTypedText + 1];
        readTypedText(words, count, 2, limit, text);
        if (acceptText && param.isEditableInView(view.view))
            return field.setFromText(text);
    }
    return false;
}
