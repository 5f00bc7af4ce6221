/*
 * Builds a text box that stands in for a missing control. The message is composed once, in the
 * constructor, from the parameter's id plus its label or type name. The later calls here change
 * only the look: metrics set the minimum size, colours come from the palette, and a state refresh
 * sets or clears the unavailable flag.
 */
#include "gui/controls/ErrorWidget.h"

#include <string>

namespace gui {

namespace {

// The position is the type code, so 0 gives TYPE_DUMMY, 11 TYPE_ENUM and 52 TYPE_LISTMANAGER. An
// entry inserted in the middle shifts every name after it.
constexpr const char* kTypeNames[] = {"TYPE_DUMMY",
                                      "TYPE_EMPTY",
                                      "TYPE_BOOL",
                                      "TYPE_FLOAT",
                                      "TYPE_FLOATDB",
                                      "TYPE_FLOATINVDISP",
                                      "TYPE_FLOATREV",
                                      "TYPE_TILT",
                                      "TYPE_INT",
                                      "TYPE_HEX",
                                      "TYPE_DEC",
                                      "TYPE_ENUM",
                                      "TYPE_ENUMACTION",
                                      "TYPE_ENUMACTION2",
                                      "TYPE_SUBLEVEL",
                                      "TYPE_STRING",
                                      "TYPE_PEQ",
                                      "TYPE_DISPLAYONE",
                                      "TYPE_DISPLAYTWO",
                                      "TYPE_DISPLAYDBS",
                                      "TYPE_WAVE",
                                      "TYPE_DCWAVE",
                                      "TYPE_MPX",
                                      "TYPE_PHASEROTATOR",
                                      "TYPE_AZIMUTH",
                                      "TYPE_MBBANDS",
                                      "TYPE_BS412",
                                      "TYPE_RDS",
                                      "TYPE_ASIOBUFFERINFO",
                                      "TYPE_BUTTON",
                                      "TYPE_FMHISS",
                                      "TYPE_RESAMPLE",
                                      "TYPE_WARNING",
                                      "TYPE_WARNINGMINI",
                                      "TYPE_QUESTION",
                                      "TYPE_BANDPASSMINI",
                                      "TYPE_FMMINI",
                                      "TYPE_QUALITYLATENCYMINI",
                                      "TYPE_SOUNDCARDMINI",
                                      "TYPE_HR",
                                      "TYPE_BR",
                                      "TYPE_BEGIN",
                                      "TYPE_COPY",
                                      "TYPE_BOTTOMSWITCH",
                                      "TYPE_RF",
                                      "TYPE_DISPLAYTEXT",
                                      "TYPE_PRECLIP",
                                      "TYPE_SPECTRUM",
                                      "TYPE_KORVANKOEKERROR",
                                      "TYPE_QDRLRECEIVER",
                                      "TYPE_GONIO",
                                      "TYPE_LINK",
                                      "TYPE_LISTMANAGER"};
// Ties the table to the bound in parameterTypeName. It also catches a lost comma, which would join
// two names into one entry and leave 52; it does not notice two swapped names.
static_assert(sizeof kTypeNames / sizeof kTypeNames[0] == 53);

// An unlabelled parameter with id 12 and type 8 gives "<Unimplemented widget #12: TYPE_INT>"; a
// null parameter gives "<Unimplemented widget #>".
CodePoints errorText(Param* p) {
    std::string s = "<Unimplemented widget #";
    if (p != nullptr) {
        s += std::to_string(p->id) + ": ";
        const char* label = p->getLabel(0, 0);
        if (label != nullptr && label[0] != '\0')
            s += label;
        else
            s += parameterTypeName(p->type);
    }
    s += ">";
    return toCodePoints(std::string_view(s));
}

} // namespace

const char* parameterTypeName(int code) {
    // Both range tests run before the table is read, so a code of -1 or 53 never indexes it.
    return code >= 0 && code < 53 ? kTypeNames[code] : "UNKNOWN";
}

// The text is made from the argument because the base is constructed before `binding` exists.
ErrorWidget::ErrorWidget(VisualController* parent, Param* param)
    : Bound<TextBox>(parent, 4, errorText(param), TextLayout::Clipped, 0, -1),
      binding(param, this) {
    setSizePolicy(3, 3);
    attachHelpAndSync(binding);
}

// The minimum is a square of one row height and ignores the text's length; a message wider than
// its box is clipped.
void ErrorWidget::applyMetrics() {
    TextBox::applyMetrics();
    const std::int64_t row = metric::rowHeight(dpi);
    setMinSize(Dim(row, row));
}

void ErrorWidget::applyColours() {
    VisualController::applyColours();
    invalidateVisible();
    setTextColour(paletteColour(*this, PaletteEntry::text));
}

// The flag is written on every call, so it also clears once the parameter is available again.
// Without a parameter the flags stay as they are.
void ErrorWidget::refreshAvailability() {
    if (binding.param != nullptr)
        setStyleFlags(StyleFlag::Unavailable, !binding.param->available);
}

} // namespace gui
