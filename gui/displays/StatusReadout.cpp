/*
 * Shows a status parameter as text and rewrites the text box only when the wording changes. A
 * value change runs through onValueChanged, which counts updates for two of the types, builds the
 * text and compares it with lastText. Availability takes a separate path through onStateChanged,
 * which sets a style flag that selects the colour.
 */
#include "gui/displays/StatusReadout.h"

#include <string>

#include "gui/DPI.h"
#include "params/Param.h"
#include "params/ParamTypes.h"
#include "params/ReadoutTexts.h"

namespace gui {

namespace {

constexpr std::uint64_t kInactive = StyleFlag::Unavailable;

} // namespace

bool isStatusReadoutType(int type) {
    switch (type) {
    case TYPE_FMHISS: case TYPE_WARNINGMINI: case TYPE_FMMINI: case TYPE_QUALITYLATENCYMINI:
    case TYPE_SOUNDCARDMINI: case TYPE_PRECLIP: case TYPE_KORVANKOEKERROR:
        return true;
    default:
        return false;
    }
}

std::string statusReadoutText(Param* p, long updates) {
    return p != nullptr && isStatusReadoutType(p->type) ? readoutText(*p, updates) : std::string();
}

// The error list may wrap over several lines; other types are cut short with an ellipsis. The
// parameter may be null, which gives the elided layout.
StatusReadout::StatusReadout(VisualController* parent, Param* param, bool horizontal_)
    : Readout<OverlayWidget>(parent), horizontal(horizontal_),
      value(this, 0, CodePoints{}, param != nullptr && param->type == TYPE_KORVANKOEKERROR
                                       ? TextLayout::Wrapped
                                       : TextLayout::Elided,
            0, 8192),
      binding(param, this) {
    value.setSizePolicy(horizontal ? 0 : 4, 3);
    OverlayBox::addChild(&value);
    setSizePolicy(horizontal ? 0 : 4, 3);
    attachHelpAndSync(binding);
    // The first synchronisation is not an update of the block's data.
    updates = 0;
}

StatusReadout::~StatusReadout() { removeAllChildren(); }

void StatusReadout::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t s = metric::spacing(dpi);
    value.setPadding(s, s, 0, 0);
    setMinSize(Dim(0, metric::compactHeight(dpi)));
    // Side by side in the status line each summary sits in a frame of its own.
    const std::int64_t line = horizontal ? metric::lineWidth(dpi) : 0;
    setBorderWidths(line, line, line, line);
}

void StatusReadout::applyColours() {
    VisualController::applyColours();
    value.setTextColour(paletteColour(*this, 42));
    value.setTextColour(paletteColour(*this, 26), kInactive);
    setBorderColour(paletteColour(*this, 26));
}

void StatusReadout::onValueChanged() {
    Param* p = binding.getParam();
    if (p == nullptr)
        return;
    // Counted before the text is built, so that the new text already reflects this update.
    if (p->type == TYPE_FMHISS || p->type == TYPE_PRECLIP)
        ++updates;
    std::string text = statusReadoutText(p, updates);
    if (text == lastText)
        return;
    lastText = std::move(text);
    // An empty text is shown as one space, while lastText stays empty and so does shownText().
    value.setText(lastText.empty() ? std::string(" ") : lastText, true);
}

void StatusReadout::onStateChanged() {
    const Param* p = binding.getParam();
    const bool off = p == nullptr || !p->available;
    setStyleFlags(kInactive, off);
    // The text box picks its colour by its own flags, so the flag is set on it as well as on the
    // frame.
    value.setStyleFlags(kInactive, off);
}

} // namespace gui
