/*
 * Implements the on/off parameter over ValueParam<bool>, which keeps the value. A view's message
 * passes the edit check and goes to setByUser, and appendViewUpdate sends the value back as one
 * word. The settings text is "1" or "0", while the texts for people are "YES" and "NO", turned
 * round in valueText when the label is inverted.
 */
#include "params/PBool.h"

#include <cstdlib>

#include "params/ParamText.h"
#include "params/ParamTypes.h"

PBool::PBool(ParamOwner* owner_, char* textBuffer_, int id_, bool defaultValue_, int style_,
             const ShortCodeRecord& codes, const NamePairRecord& section,
             const NamePairRecord& key, const ParamNamesRecord& names, bool showInverted_)
    : ValueParam<bool>(owner_, textBuffer_, id_, TYPE_BOOL, names, codes, section, key),
      style(style_), showInverted(showInverted_) {
    initValues(defaultValue_);
    // Overrides the flags after the base class has set them up, so a status stays out of the
    // settings and view edits are refused.
    if (style == Status) {
        saved = false;
        editable = false;
    }
}

bool PBool::isTypeOf(const void*, const Param* p) { return p != nullptr && p->type == TYPE_BOOL; }

bool PBool::applyViewMessage(const ViewContext& view, const std::int32_t* words, int count,
                             ViewRecordContext*) {
    if (count < 1 || !isEditableInView(view.view))
        return false;
    // Any nonzero word counts as on. The value is in words[1]; words[0] is not read here.
    return setByUser(words[1] != 0);
}

void PBool::appendViewUpdate(const ViewContext&, ViewRecordContext* record, std::uint16_t* out,
                             int* pos) {
    // The inversion flag goes before the value, and in the initial record only; later records hold
    // just the value word.
    if (record->initial)
        putWord(out, pos, showInverted ? 1u : 0u);
    putWord(out, pos, value ? 1u : 0u);
}

int PBool::getWidgetKind() {
    switch (style) {
    case CheckBox:
        return WIDGET_BOOL_CHECK;
    case Switch:
        return WIDGET_BOOL_SWITCH;
    case Status:
        return WIDGET_BOOL_STATUS;
    default:
        return Param::getWidgetKind();
    }
}

const char* PBool::getSaveText(int) {
    formatInto(valueTextBuffer, 16, "%d", value ? 1 : 0);
    return valueTextBuffer;
}

// Gives the real value, without regard to showInverted, unlike valueText.
const char* PBool::getDisplayText() { return value ? "YES" : "NO"; }

float PBool::getSliderIndex(int) { return value ? 1.0f : 0.0f; }

char* PBool::valueText(int view, int option, bool v) {
    if (option < 0 || option >= currentNames.count)
        return nullptr;
    char* slice = viewSlice(view);
    // The label of a switch shown inverted names the opposite of the value
    // ("Hide ..." over a "show" setting): its answer follows the label.
    formatViewText(slice, currentNames.names[option], v != showInverted ? "YES" : "NO");
    return slice;
}

bool PBool::parseText(int, const char* text) { return leadingInteger(text) != 0; }
