/*
 * Turns parameter values into formatted text shown in small trees of nested boxes. Each of the
 * three widgets links its own member boxes in the constructor, attaches its binding last, and
 * unlinks the boxes in the destructor. From then on two paths are separate: a value change
 * rewrites the texts, and a state change sets or clears kInactive, which selects the second set of
 * colours given in applyColours. The value path returns early on a null parameter, while the state
 * path treats null as unavailable.
 */
#include "gui/displays/Readouts.h"

#include <cstdio>
#include <string>

#include "gui/DPI.h"

namespace gui {

namespace {

constexpr std::uint64_t kInactive = StyleFlag::Unavailable;

/// Text colour `normal`, and `inactive` while style flag 2 is set.
void textColours(TextBox& t, const VisualController& node, int normal, int inactive) {
    // The call without a flag sets the normal colour, and the second call adds the one for
    // kInactive. Switching state therefore needs only the style flag, not another pass over the
    // palette.
    t.setTextColour(paletteColour(node, normal));
    t.setTextColour(paletteColour(node, inactive), kInactive);
}

/// The icon of the arrow between the corners (Font Awesome, icon font 8).
std::uint64_t arrowIcon(bool vertical) {
    const std::uint64_t codePoint = vertical ? 0xF338u : 0xF337u;
    // The code point goes into the upper 32 bits and the font number into the lower ones, so
    // 0xF338 becomes 0x0000F33800000008. codePoint is already 64 bits wide, so the shift loses
    // nothing.
    return codePoint << 32 | 8u;
}

} // namespace

// --- AsioInfo -----------------------------------------------------------------------------------

AsioInfo::AsioInfo(VisualController* parent, PAsioBufferInfo* param)
    : Readout<OrderedWidget>(parent, 0),
      granularityCaption(this, 0, toCodePoints(" ASIO Granularity"), TextLayout::Elided, 0, -1),
      granularityValue(this, 0, CodePoints{}, TextLayout::Whole, 0, 10),
      latencyCaption(this, 0, toCodePoints("Latency"), TextLayout::Elided, 0, -1),
      latencyValue(this, 0, CodePoints{}, TextLayout::Whole, 0, 255), binding(param, this) {
    setDistribution(2);
    // The boxes are of two classes, and a braced list in a range loop needs one element type,
    // hence the casts to the common base.
    for (Box* b : {static_cast<Box*>(&granularityCaption), static_cast<Box*>(&granularityValue),
                   static_cast<Box*>(&latencyCaption), static_cast<Box*>(&latencyValue)})
        b->setSizePolicy(4, 3);
    // Each value sits in a frame, and the frame follows its caption inside a pill. The frame gives
    // the value a minimum width of its own, and the pill carries the border around both.
    granularityFrame.addChild(&granularityValue);
    granularityPill.addChild(&granularityCaption);
    granularityPill.addChild(&granularityFrame);
    latencyFrame.addChild(&latencyValue);
    latencyPill.addChild(&latencyCaption);
    latencyPill.addChild(&latencyFrame);
    addChild(&granularityPill);
    addChild(&latencyPill);
    attachHelpAndSync(binding);
}

AsioInfo::~AsioInfo() {
    // The children are members linked by address, not objects owned by their parents. They are
    // unlinked from the inside out before the members are destroyed, because the base class
    // outlives them and would otherwise still hold pointers to the pills.
    granularityFrame.removeAllChildren();
    granularityPill.removeAllChildren();
    latencyFrame.removeAllChildren();
    latencyPill.removeAllChildren();
    removeAllChildren();
}

void AsioInfo::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t pad = metric::padding(dpi), s = metric::spacing(dpi), bevel = metric::bevelWidth(dpi),
                       line = metric::lineWidth(dpi), row = metric::rowHeight(dpi);
    setSpacing(pad);
    for (auto [caption, value, frame, pill] :
         {std::tuple{&granularityCaption, &granularityValue, &granularityFrame, &granularityPill},
          std::tuple{&latencyCaption, &latencyValue, &latencyFrame, &latencyPill}}) {
        // The pill below adds bevel as its own padding, so the caption takes only s - bevel here
        // and the two together come to s.
        caption->setPadding(s - bevel, s - bevel, 0, 0);
        value->setPadding(s, s, s, s);
        // The minimum width of two row heights belongs to the frame, so a short number does not
        // shrink the value field below it.
        frame->setMinSize(Dim(2 * row, 0));
        pill->setMinSize(display::panelSize(dpi));
        pill->setSpacing(s);
        pill->setPadding(bevel, bevel, bevel, bevel);
        pill->setBorderWidths(line, line, line, line);
    }
}

void AsioInfo::applyColours() {
    VisualController::applyColours();
    for (TextBox* t : {static_cast<TextBox*>(&granularityCaption), static_cast<TextBox*>(&granularityValue),
                       static_cast<TextBox*>(&latencyCaption), static_cast<TextBox*>(&latencyValue)})
        textColours(*t, *this, 42, 26);
    for (TextBox* v : {&granularityValue, &latencyValue}) {
        v->setBackgroundColour(paletteColour(*this, 41));
        v->setBackgroundColour(paletteColour(*this, 34), kInactive);
    }
    for (OrderedMultiBox* pill : {&granularityPill, &latencyPill}) {
        pill->setBorderColour(paletteColour(*this, 26));
        pill->setBorderColour(paletteColour(*this, 25), kInactive);
    }
}

void AsioInfo::onValueChanged() {
    const PAsioBufferInfo* p = binding.getTypedParam();
    if (p == nullptr)
        return;
    // The longest int takes 11 characters, so with the unit and the terminator the text needs at
    // most 20 of the 24 bytes.
    std::snprintf(granularityText, sizeof granularityText, "%d samples", p->granularity);
    granularityValue.setText(granularityText, true);
    // Both latencies are counted in samples, and k is the length of one sample in milliseconds.
    // With a period of 1/48000 s, 480 samples of processing and 240 of buffering read as 15.0 ms
    // (10.0 processing + 5.0 buffering).
    const double k = static_cast<double>(p->samplePeriod) * 1000.0;
    const double processing = p->processingLatency * k, buffering = p->bufferingLatency * k;
    // The sum is formed before rounding, so the printed parts need not add up to it: 1.04 and 1.04
    // show as 1.0 and 1.0 with a total of 2.1.
    std::snprintf(latencyText, sizeof latencyText, "%.1f ms (%.1f processing + %.1f buffering)",
                  processing + buffering, processing, buffering);
    latencyValue.setText(latencyText, true);
}

void AsioInfo::onStateChanged() {
    const PAsioBufferInfo* p = binding.getTypedParam();
    const bool off = p == nullptr || !p->available;
    setStyleFlags(kInactive, off);
    // The flag is set on each box that has inactive colours of its own as well as on the widget. A
    // box added with such colours has to join this list, or it is left out when the state changes.
    for (Box* b : {static_cast<Box*>(&granularityCaption), static_cast<Box*>(&granularityValue),
                   static_cast<Box*>(&latencyCaption), static_cast<Box*>(&latencyValue),
                   static_cast<Box*>(&granularityPill), static_cast<Box*>(&latencyPill)})
        b->setStyleFlags(kInactive, off);
}

// --- BandpassInfo -------------------------------------------------------------------------------

BandpassInfo::BandpassInfo(VisualController* parent, PBandpassMini* param, bool vertical_)
    : Readout<OverlayWidget>(parent), vertical(vertical_), row(vertical_ ? 1 : 0),
      lowValue(this, 0, CodePoints{}, TextLayout::Whole, 0, 10), arrow(this, arrowIcon(vertical_)),
      highValue(this, 0, CodePoints{}, TextLayout::Whole, 0, 10),
      bandValue(this, 2, CodePoints{}, TextLayout::Wrapped, 0, 16), binding(param, this) {
    row.setSizePolicy(0, 0);
    row.setDistribution(0);
    // The order of this list is the order in the row: low corner, arrow, high corner, then the
    // band note. The row runs along axis 1 when vertical, and the arrow icon is chosen from the
    // same argument so that the two agree.
    for (Box* b : {static_cast<Box*>(&lowValue), static_cast<Box*>(&arrow), static_cast<Box*>(&highValue),
                   static_cast<Box*>(&bandValue)}) {
        b->setSizePolicy(3, 3);
        row.addChild(b);
    }
    OverlayBox::addChild(&row);
    setSizePolicy(3, 3);
    attachHelpAndSync(binding);
}

BandpassInfo::~BandpassInfo() {
    // The row is a member too, so it gives up its boxes first and is then unlinked from the
    // widget.
    row.removeAllChildren();
    removeAllChildren();
}

void BandpassInfo::applyMetrics() {
    VisualController::applyMetrics();
    setMinSize(vertical ? display::graphSize(dpi) : display::panelSize(dpi));
}

void BandpassInfo::applyColours() {
    VisualController::applyColours();
    for (TextBox* t : {&lowValue, &highValue, &bandValue})
        textColours(*t, *this, 42, 26);
}

void BandpassInfo::onValueChanged() {
    const PBandpassMini* p = binding.getTypedParam();
    if (p == nullptr)
        return;
    // A band limit in force replaces the upper corner, and the note is then left out because it
    // would repeat the same number. With a high corner of 15000 and a limit of 4500, the limited
    // case shows 4500 Hz alone; otherwise mode 1 shows 15000 Hz and (AM: 4500 Hz).
    const bool limited = p->isBandLimitInForce();
    // The buffers for the corners and for the band note hold frequencies of up to six digits with
    // the terminator; snprintf cuts off longer text instead of writing past the end.
    std::snprintf(lowText, sizeof lowText, "%d Hz", p->getLowFrequency());
    lowValue.setText(lowText, true);
    std::snprintf(highText, sizeof highText, "%d Hz", limited ? p->getBandLimitFrequency() : p->getHighFrequency());
    highValue.setText(highText, true);
    const bool showBand = !limited && p->getBandMode() != 0;
    if (showBand) {
        // Mode 0 has been ruled out above, so every mode other than 1 is labelled FM.
        std::snprintf(bandText, sizeof bandText, "(%s: %d Hz)", p->getBandMode() == 1 ? "AM" : "FM",
                      p->getBandLimitFrequency());
        bandValue.setText(bandText, true);
    }
    bandValue.setShown(showBand, false);
}

void BandpassInfo::onStateChanged() {
    const PBandpassMini* p = binding.getTypedParam();
    const bool off = p == nullptr || !p->available;
    setStyleFlags(kInactive, off);
    for (Box* b : {static_cast<Box*>(&lowValue), static_cast<Box*>(&arrow), static_cast<Box*>(&highValue),
                   static_cast<Box*>(&bandValue)})
        b->setStyleFlags(kInactive, off);
}

// --- RdsBox -------------------------------------------------------------------------------------

namespace {
/// The second line while no radio text is on air: said as a state, dimmed.
constexpr const char* kNoRadioText = "(no radio text)";
} // namespace

RdsBox::RdsBox(VisualController* parent, PRds* param)
    : Readout<OrderedWidget>(parent, 0), firstValue(this, 13, CodePoints{}, TextLayout::Whole, -1, 8),
      secondValue(this, 3, toCodePoints(kNoRadioText), TextLayout::Elided, 0, 64),
      thirdValue(this, 3, CodePoints{}, TextLayout::Elided, 0, 64), binding(param, this) {
    firstValue.setSizePolicy(3, 3);
    firstFrame.setSizePolicy(0, 4);
    firstFrame.addChild(&firstValue);
    column.setDistribution(1);
    column.addChild(&secondValue);
    column.addChild(&thirdValue);
    addChild(&firstFrame);
    addChild(&column);
    attachHelpAndSync(binding);
}

RdsBox::~RdsBox() {
    firstFrame.removeAllChildren();
    column.removeAllChildren();
    removeAllChildren();
}

void RdsBox::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t line = metric::lineWidth(dpi), s = metric::spacing(dpi), bevel = metric::bevelWidth(dpi);
    // This minimum comes from the box's own font measurements and not from a pixel metric, so it
    // follows the font.
    firstValue.setMinSize(Dim(3 * firstValue.textContent().ellipsisWidth(), firstValue.getFontHeight()));
    setBorderWidths(line, line, line, line);
    setMinSize(display::panelSize(dpi));
    setSpacing(metric::padding(dpi));
    firstFrame.setPadding(bevel, 0, bevel, bevel);
    column.setPadding(0, s, bevel, s);
}

void RdsBox::applyColours() {
    VisualController::applyColours();
    setBorderColour(paletteColour(*this, 26));
    setBorderColour(paletteColour(*this, 25), kInactive);
    firstValue.setTextColour(paletteColour(*this, 42));
    firstValue.setTextColour(0, kInactive);
    firstValue.setBackgroundColour(paletteColour(*this, 41));
    firstValue.setBackgroundColour(paletteColour(*this, 25), kInactive);
    textColours(secondValue, *this, 42, 26);
    textColours(thirdValue, *this, 42, 26);
}

void RdsBox::onValueChanged() {
    PRds* p = binding.getTypedParam();
    if (p == nullptr || p->getKind() != 2)
        return;
    // The three texts share the parameter's view text: copy each before the next.
    const std::string first = p->getCurrentTextA();
    // An empty text is replaced by one space, here and for the third text, so setText is not given
    // an empty string.
    firstValue.setText(first.empty() ? " " : first.c_str(), true);
    const std::string second = p->getCurrentTextB();
    noSecondText = second.empty();
    secondValue.setText(noSecondText ? kNoRadioText : second.c_str(), true);
    secondValue.setStyleFlags(kInactive, noSecondText || !p->available);
    const std::string third = p->getCurrentTextC();
    thirdValue.setText(third.empty() ? " " : third.c_str(), true);
}

void RdsBox::onStateChanged() {
    const PRds* p = binding.getTypedParam();
    const bool off = p == nullptr || !p->available;
    setStyleFlags(kInactive, off);
    firstValue.setStyleFlags(kInactive, off);
    // Without the second condition, a parameter that becomes available again would show the
    // placeholder in the normal colour.
    secondValue.setStyleFlags(kInactive, off || noSecondText);
    thirdValue.setStyleFlags(kInactive, off);
}

} // namespace gui
