/*
 * Shows parameters as text and turns typed text back into parameter values. An edit starts in
 * loadEditText, and commit passes the typed text through the parameter's view storage and the
 * field's acceptance test before setting it. The other direction runs from the binding through
 * refreshValue and refreshAvailability into the boxes. The bound widgets synchronise as the last
 * step of binding, so their child boxes and the binding itself must exist by then.
 */
#include "gui/controls/ParamTextFields.h"

#include <cmath>
#include <cstring>
#include <string>

#include "params/PFloat.h"
#include "params/ParamOwner.h"
#include "params/ParamText.h"

namespace gui {

namespace {

using namespace PaletteEntry;
constexpr std::uint64_t kHovered = StyleFlag::Hovered;
constexpr std::uint64_t kUnavailable = StyleFlag::Unavailable;

/// The digits after the decimal point of the number `text` begins with.
int decimalsOf(const std::string& text) {
    // A comma counts as a decimal point too. In "0.25 dB" the point is at 1 and the digits end at
    // 4, which gives 4 - 1 - 1 = 2; "12 dB" gives 0.
    const std::size_t point = text.find_first_of(".,");
    if (point == std::string::npos)
        return 0;
    std::size_t end = point + 1;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return static_cast<int>(end - point - 1);
}

} // namespace

std::string typedValueNotice(const std::string& typed, const std::string& value) {
    // A value's text may keep a blank for the sign of a zero (" 0.00 dB").
    const std::size_t first = value.find_first_not_of(' ');
    const std::string shown = first == std::string::npos ? std::string() : value.substr(first);
    double asked = 0.0;
    // Text that parses to infinity or NaN gets the same notice as text that is no number, so the
    // tolerance below works on finite values.
    if (!parseTypedNumber(typed.c_str(), asked) || !std::isfinite(asked))
        return "\"" + typed + "\" is not a number: the value stays " + shown + ".";
    // The shown value rounds the stored one to its decimals: a typed number
    // within that rounding is the value the setting has.
    double got = 0.0;
    // Half a unit of the last shown decimal is allowed, plus a small relative part for
    // floating-point error. Against "10.00" the margin is about 0.005, so 10.004 gives no notice
    // and 12 does; against "12" it is about 0.5, so 12.4 counts as the same. A value that does not
    // parse never counts as the same.
    const bool same = parseTypedNumber(shown.c_str(), got) &&
                      std::fabs(asked - got) <= 1e-6 * std::fmax(1.0, std::fabs(asked)) +
                                                    std::pow(10.0, -decimalsOf(shown)) / 2;
    return same ? std::string()
                : typed + " is outside what this setting takes: it is " + shown + ".";
}

// ---------------------------------------------------------------- ParamTextEntryField

ParamTextEntryField::ParamTextEntryField(VisualController* parent, ParamTextfield* f,
                                         bool overwrite)
    : TextEntryField(parent, overwrite, f != nullptr && f->supportsNewline()), field(f) {
    password = field != nullptr && field->isPassword();
    // textChanged runs only when the masking really switches.
    if (password != content->isMasked()) {
        content->setMasked(password);
        textChanged();
    }
    setCapacity(field != nullptr ? field->getFieldWidth() : 0);
}

void ParamTextEntryField::restoreSnapshot() {
    Param* p = param();
    setText(p != nullptr ? p->getValueText(0, 0) : "", false);
}

void ParamTextEntryField::loadEditText() {
    setText(field != nullptr ? field->getText(0) : "", false);
}

// Text that acceptsText refuses returns before the snapshot changes and before setFromText runs.
// Accepted text is set directly when the hash-with id is -1; with another id it goes through the
// conversion buffer first.
void ParamTextEntryField::commit() {
    Param* p = param();
    if (p == nullptr || field == nullptr)
        return;
    const char* entered = p->storeViewText(0, editBuffer);
    if (!field->acceptsText(entered)) {
        setRejectedStyle(true);
        return;
    }
    snapshot = editBuffer;
    if (field->getHashWith() == -1) {
        // The notice quotes the typed text after setFromText has run, so it uses a copy that does
        // not depend on the storage behind entered.
        const std::string typed = entered;
        // A number the setting does not take leaves the value as it was:
        // the operator is told so, as a number typed again is not.
        if (!field->setFromText(typed.c_str()) &&
            (dynamic_cast<PFloat*>(p) != nullptr || dynamic_cast<PInt*>(p) != nullptr)) {
            // The value text is read after the attempt, so the notice names the value now in
            // force. An empty notice means the typed number equals it, and nothing is shown.
            const char* value = p->getValueText(0, 0);
            const std::string notice = typedValueNotice(typed, value != nullptr ? value : "");
            if (!notice.empty() && p->owner != nullptr)
                p->owner->showNotice(notice.c_str());
        }
    } else {
        // The conversion gets the entered text already in its buffer (cut to
        // 64 bytes and terminated), so a conversion that writes nothing
        // stores the text itself, and nothing is written past the buffer.
        char converted[kEnteredTextBuffer];
        // With 70 characters entered, n is 64 and the terminator lands in the last byte, index 64.
        const std::size_t n = strnlen(entered, kEnteredTextBuffer - 1);
        std::memcpy(converted, entered, n);
        converted[n] = '\0';
        if (auto* text = dynamic_cast<PString*>(field))
            text->convertEnteredText(this, entered, converted, kEnteredTextBuffer);
        // Terminates once more, in case a conversion filled the buffer to its last byte.
        converted[kEnteredTextBuffer - 1] = '\0';
        field->setFromText(converted);
    }
    // Also reached when setFromText refused the text: the rejected style marks only what
    // acceptsText turned down.
    setRejectedStyle(false);
}

// A TextField calls this on each value refresh, so a changed password flag or field width is
// picked up together with the value.
void ParamTextEntryField::refreshFromParam() {
    password = field != nullptr && field->isPassword();
    setCapacity(field != nullptr ? field->getFieldWidth() : 0);
    restoreSnapshot();
}

// ---------------------------------------------------------------- TextField

template <typename P>
TextField<P>::TextField(VisualController* parent, P* param, bool overwrite, bool showLabel,
                        Param* linked)
    : Bound<ControllerRow>(parent, 0), entry(this, static_cast<ParamTextfield*>(param), overwrite),
      binding(param, this, linked) {
    // param must not be null when showLabel is set, as the label text is read from it. The label
    // joins the row before the entry and so comes first among its children.
    if (showLabel) {
        label = std::make_unique<TextBox>(this, 0, param->getLabelCodePoints(), TextLayout::Elided,
                                          10, -1);
        label->setSizePolicy(4, 3);
        addChild(label.get());
    }
    addChild(&entry);
    attachHelpAndSync(binding);
}

template <typename P> void TextField<P>::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t bevel = metric::bevelWidth(dpi), line = metric::lineWidth(dpi);
    setMinSize(Dim(metric::wideUnit(dpi), metric::rowHeight(dpi)));
    setSpacing(metric::spacing(dpi));
    setPadding(bevel, bevel, bevel, bevel);
    setBorderWidths(line, line, line, line);
    if (label) {
        // The row already pads by bevel, so the label adds only the rest: with a spacing of 6 and
        // a bevel of 2 it takes 4, and the text sits 6 inside the border.
        const std::int64_t side = metric::spacing(dpi) - bevel;
        label->setPadding(side, side, 0, 0);
    }
}

template <typename P> void TextField<P>::applyColours() {
    VisualController::applyColours();
    setBorderColour(paletteColour(*this, softWhite));
    setBorderColour(paletteColour(*this, faintWhite), kUnavailable);
    setBackgroundColour(paletteColour(*this, softWhite), kHovered, true);
    if (label) {
        label->setTextColour(paletteColour(*this, PaletteEntry::text));
        label->setTextColour(paletteColour(*this, softWhite), kUnavailable);
        label->setBackgroundColour(paletteColour(*this, softWhite), kHovered, true);
    }
}

template <typename P> void TextField<P>::refreshAvailability() {
    Param* p = binding.param;
    if (p == nullptr)
        return;
    // The frame and the entry follow the bound parameter, while the label follows the linked one
    // if there is one.
    const bool off = !p->available;
    setStyleFlags(kUnavailable, off);
    entry.setStyleFlags(kUnavailable, off);
    if (label) {
        const Param* source = binding.linkedParam != nullptr ? binding.linkedParam : p;
        label->setStyleFlags(kUnavailable, !source->available);
    }
}

// The member definitions live in this source file and the header declares these instantiations
// extern, so a TextField of a further parameter class needs a line in both places.
template class TextField<PDisplayText>;
template class TextField<PString>;
template class TextField<PHex>;
template class TextField<PDec>;
template class TextField<PInt>;

// ---------------------------------------------------------------- ParamLabel

ParamLabel::ParamLabel(VisualController* parent, int fontId, bool framed_, bool wrap)
    : Bound<ActiveTextBox>(parent, fontId, CodePoints{},
                           wrap ? TextLayout::Wrapped : TextLayout::Elided, 0, -1),
      framed(framed_) {
    setSizePolicy(4, 3);
}

void ParamLabel::setParam(Param* param) {
    if (binding || param == nullptr)
        return;
    setCapacity(param->getLabelLength(0) + 2);
    // Stored before the synchronisation, because refreshValue and refreshAvailability return early
    // while binding is empty.
    binding = std::make_unique<ParamController<Param>>(param, this);
    attachHelpAndSync(*binding);
}

void ParamLabel::applyMetrics() {
    TextBox::applyMetrics();
    // An unframed label gets no border or padding here, only a square minimum size of the compact
    // height.
    if (!framed) {
        const std::int64_t h = metric::compactHeight(dpi);
        setMinSize(Dim(h, h));
        return;
    }
    const std::int64_t row = metric::rowHeight(dpi), line = metric::lineWidth(dpi);
    setMinSize(Dim(row, row));
    setBorderWidths(line, line, line, line);
    setPadding(metric::spacing(dpi), metric::spacing(dpi), 0, 0);
}

void ParamLabel::applyColours() {
    ActiveTextBox::applyColours();
    setTextColour(paletteColour(*this, PaletteEntry::text));
    setTextColour(paletteColour(*this, softWhite), kUnavailable);
    setBorderColour(paletteColour(*this, softWhite));
    setBorderColour(paletteColour(*this, faintWhite), kUnavailable);
}

void ParamLabel::refreshValue() {
    if (!binding || binding->param == nullptr)
        return;
    // The text is the parameter's label and not its value, so each value refresh reads the label
    // anew.
    const char* label = binding->param->getLabel(0, 0);
    ActiveTextBox::setText(label != nullptr ? label : "", false);
}

void ParamLabel::refreshAvailability() {
    if (binding && binding->param != nullptr)
        setStyleFlags(kUnavailable, !binding->param->available);
}

// ---------------------------------------------------------------- StaticText

StaticText::StaticText(VisualController* parent, int fontId, Param* param)
    : Bound<TextBox>(parent, fontId, param != nullptr ? param->getLabelCodePoints() : CodePoints{},
                     TextLayout::Whole, 0, -1),
      binding(param, this) {
    if (param != nullptr && param->type == 2)
        setSizePolicy(3, 4);
    attachHelpAndSync(binding);
}

void StaticText::applyColours() {
    VisualController::applyColours();
    invalidateVisible();
    setTextColour(paletteColour(*this, PaletteEntry::text));
}

void StaticText::refreshAvailability() {
    if (binding.param != nullptr)
        setStyleFlags(kUnavailable, !binding.param->available);
}

} // namespace gui
