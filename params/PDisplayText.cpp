/*
 * Implements a read-only text line whose width covers the text and whatever the current name adds
 * around it. A name is a label, a bar, then a format for the value. Width and label length come
 * from the first current name and have to be worked out again when that name changes.
 */
#include "params/PDisplayText.h"

#include <cstring>

#include "params/ParamText.h"
#include "params/ParamTypes.h"

namespace {

/// Length of the value part (after the first bar) of `name` formatted with an empty text.
int emptyValuePartLength(const char* name) {
    // The name serves as the format string, so it may hold no conversion other than one for a
    // single string. "Level|%s dB" becomes "Level| dB", which gives 3.
    char formatted[kNameBytes * 2];
    formatInto(formatted, sizeof(formatted), name, "");
    const char* bar = std::strchr(formatted, '|');
    return bar != nullptr ? static_cast<int>(std::strlen(bar + 1)) : 0;
}

} // namespace

PDisplayText::PDisplayText(ParamOwner* owner_, char* textBuffer_, int id_, int maxLength_,
                           const char* initial, const ParamNamesRecord& names)
    : PString(owner_, textBuffer_, id_, TYPE_DISPLAYTEXT, maxLength_, initial, ShortCodeRecord{},
              NamePairRecord{}, NamePairRecord{}, names),
      fieldWidth(maxLength) {
    // Set after the PString constructor, which sets up an ordinary string parameter.
    saved = false;
    editable = false;
    savedAlt = false;
    if (currentNames.count > 0)
        fieldWidth = maxLength + emptyValuePartLength(currentNames.names[0]);
}

bool PDisplayText::isTypeOf(const void*, const Param* p) {
    return p != nullptr && p->type == TYPE_DISPLAYTEXT;
}

void PDisplayText::updateTextWidth() {
    const int width =
        maxLength + (currentNames.count > 0 ? emptyValuePartLength(currentNames.names[0]) : 0);
    // Views are marked only when the width really differs. With maxLength 20, a change from
    // "Level|%s" to "Level|%s dB" takes the width from 20 to 23.
    if (width != fieldWidth) {
        fieldWidth = width;
        markChanged(kAllViews);
    }
}

bool PDisplayText::isLabelOnly() const {
    if (currentNames.count < 1)
        return true;
    const char* bar = std::strchr(currentNames.names[0], '|');
    // "Info" and "Info|" are both label only; "Info|%s" is not.
    return bar == nullptr || bar[1] == '\0';
}

int PDisplayText::getLabelLength(int view) {
    if (!isLabelOnly())
        return Param::getLabelLength(view);
    const char* name = currentNames.count > 0 ? currentNames.names[0] : "";
    const char* bar = std::strchr(name, '|');
    const int label = bar != nullptr ? static_cast<int>(bar - name) : static_cast<int>(std::strlen(name));
    // The text has no value part of its own here, so its room is added to the label: "Info|" with
    // maxLength 20 gives 24.
    return label + maxLength;
}
