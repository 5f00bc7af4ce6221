/*
 * Shows a level or resampler parameter as a bar and keeps the optional text row over it in step.
 * The constructor picks a renderer by parameter class and kind, and finish() assembles the
 * overlay. After that, onStateChanged() handles availability and bypass, while onValueChanged()
 * handles new readings. Both ask the meter to redraw only when its state or data changed, and both
 * allow for a missing renderer or label row. Differences between the parameter classes are settled
 * at compile time.
 */
#include "gui/displays/BarMeter.h"

#include "params/ReadoutTexts.h"

#include <cmath>

#include <cstdio>
#include <cstring>
#include <utility>

#include "gui/displays/LevelMeter.h"
#include "gui/displays/ResampleMeters.h"

namespace gui {

namespace {

/// Copies `text` into `buffer` of `capacity` bytes, cut to fit.
void copyCut(char* buffer, std::size_t capacity, const char* text) {
    // One byte is kept for the terminator, so a 32-byte buffer holds at most 31 bytes of text. The
    // capacity must be at least 1, and null text gives an empty string.
    const std::size_t n = text != nullptr ? strnlen(text, capacity - 1) : 0;
    std::memcpy(buffer, text != nullptr ? text : "", n);
    buffer[n] = '\0';
}

/// The renderer a meter of this parameter class and kind draws with.
template <typename P>
GUI_QK_Content<P>* makeRenderer(VisualController* parent, P* param, int kind, bool vertical, bool mono) {
    if constexpr (std::is_same_v<P, PDisplayOne>)
        return new GUI_PDisplayOne(parent, vertical, param);
    else if constexpr (std::is_same_v<P, PDisplayTwo>)
        return new GUI_PDisplayTwo(parent, vertical, param, mono);
    else if (kind == kRateMeter)
        return new GUI_PResample::RateMeter(parent, param);
    else if (kind == kFillingMeter)
        return new GUI_PResample::FillingMeter(parent, param);
    // Reached only for a PResample kind that is neither of the two above; the update methods
    // therefore test content for null.
    return nullptr;
}

} // namespace

// --- MeterLabelRow ------------------------------------------------------------------------------

MeterLabelRow::MeterLabelRow(VisualController* parent)
    : label(parent, 2, CodePoints{}, 3, 0, 127), value(parent, 2, CodePoints{}, 0, -1, 31) {
    label.setBackgroundOpacity(0.0f);
    value.setBackgroundOpacity(0.0f);
    row.setBackgroundOpacity(0.0f);
    row.setDistribution(3);
    label.setSizePolicy(0, 3);
    value.setSizePolicy(1, 3);
    row.addChild(&label);
    row.addChild(&value);
}

void MeterLabelRow::setLabel(const char* text) {
    copyCut(labelText, sizeof labelText, text);
    label.setText(labelText, true);
}

void MeterLabelRow::setValue(const char* text) {
    copyCut(valueText, sizeof valueText, text);
    value.setText(valueText, false);
}

// --- BarMeter<P>::Meter -------------------------------------------------------------------------

template <typename P>
BarMeter<P>::Meter::Meter(VisualController* parent, P* param, int kind_, bool vertical_, bool mono)
    : QK_ContentBox<P, GUI_QK_Content<P>>(parent, param, ValueChangeForm::Checking), kind(kind_),
      vertical(vertical_) {
    // Assigned in the body because the renderer takes this box as its parent, which needs the base
    // to be constructed first.
    this->content = makeRenderer<P>(this, param, kind_, vertical_, mono);
}

template <typename P> BarMeter<P>::Meter::~Meter() {
    delete this->content;
    // Cleared so that the base destructor, which runs next, finds no dangling pointer.
    this->content = nullptr;
}

template <typename P> bool BarMeter<P>::Meter::isActive() {
    P* p = this->param;
    if (p == nullptr || !p->available)
        return false;
    // A bypassed resampler that is still running keeps its rate meter active, but its filling
    // meter goes inactive.
    if constexpr (std::is_same_v<P, PResample>)
        return p->isRunning() && (kind == kRateMeter || !p->isBypassed());
    else
        return !p->isBypassed();
}

// --- BarMeter<P> --------------------------------------------------------------------------------

template <typename P>
BarMeter<P>::BarMeter(VisualController* parent, P* param, bool vertical, bool mono)
    : Bound<OverlayWidget>(parent), meter(this, param, kLevelMeter, vertical, mono),
      clickHandler(this, &BarMeter::resetByClick), binding(param, this) {
    caption = ::meterCaption(param->id);
    // Only a horizontal PDisplayOne meter gets a label row here; PDisplayTwo and vertical meters
    // run without one, so labelRow stays null for them.
    finish(std::is_same_v<P, PDisplayOne> && !vertical, caption != nullptr ? caption : "");
}

template <typename P>
BarMeter<P>::BarMeter(VisualController* parent, P* param, int kind)
    : Bound<OverlayWidget>(parent), meter(this, param, kind, false, false),
      clickHandler(this, &BarMeter::resetByClick), binding(param, this) {
    finish(true, kind == kRateMeter ? "Resampling rate (turbo mode)" : "Buffer filling");
}

template <typename P> void BarMeter<P>::finish(bool withLabelRow, const char* label) {
    // The meter goes in before the label row, which is laid over it.
    OverlayBox::addChild(&meter);
    if (withLabelRow) {
        labelRow = std::make_unique<MeterLabelRow>(this);
        labelRow->setLabel(label);
        OverlayBox::addChild(&labelRow->row);
        if constexpr (std::is_same_v<P, PDisplayOne>) {
            labelRow->label.setSizePolicy(3, 3);
            labelRow->value.setSizePolicy(2, 3);
        }
    }
    // Resampler meters register no click handler, as they have no statistics to reset.
    if constexpr (!std::is_same_v<P, PResample>)
        setHandler(EventKind::RightPress, &clickHandler);
    // Comes last because the state and value handlers work on the meter and label row set up
    // above.
    attachHelpAndSync(binding);
}

template <typename P> BarMeter<P>::~BarMeter() {
    // The children are members or owned by labelRow, so they are detached before any of them is
    // destroyed; otherwise the overlay would still point at a freed row.
    removeAllChildren();
    labelRow.reset();
}

template <typename P> void BarMeter<P>::applyMetrics() {
    VisualController::applyMetrics();
    setMinSize(meter.vertical ? display::graphSize(dpi) : display::panelSize(dpi));
    if (labelRow) {
        const std::int64_t s = metric::spacing(dpi);
        labelRow->row.setSpacing(s);
        labelRow->row.setPadding(s, s, 0, 0);
    }
}

template <typename P> void BarMeter<P>::applyColours() {
    VisualController::applyColours();
    if (!labelRow)
        return;
    for (ActiveTextBox* t : {&labelRow->label, &labelRow->value}) {
        t->setTextColour(paletteColour(*this, 42));
        // This colour applies while kOnFlag is set, which onValueChanged() does when the status
        // colour behind the text is light.
        t->setTextColour(paletteColour(*this, 44), kOnFlag);
        t->setTextColour(paletteColour(*this, 26), StyleFlag::Unavailable);
    }
}

template <typename P> void BarMeter<P>::onStateChanged() {
    const bool now = meter.isActive();
    // The renderer's active flag doubles as the remembered state, so repeated calls without a
    // change cause no redraw. The widget's own flag and the row's visibility are set on every
    // call.
    if (meter.content != nullptr && now != meter.content->active) {
        meter.content->active = now;
        meter.invalidateContent(3);
        meter.setStyleFlags(StyleFlag::Unavailable, !now);
    }
    setStyleFlags(StyleFlag::Unavailable, !now);
    if (labelRow)
        labelRow->row.setShown(now, false);
}

template <typename P> void BarMeter<P>::onValueChanged() {
    // Only the bar depends on new data being reported; the texts below are refreshed on every
    // call.
    if (meter.content != nullptr && meter.content->checkNewData())
        meter.invalidateContent(2);
    if (!labelRow)
        return;
    P* p = meter.param;
    char text[160];
    if constexpr (std::is_same_v<P, PDisplayOne>) {
        char extra[128];
        // Text from the parameter wins over the caption. With neither, the label is hidden rather
        // than emptied.
        const bool hasExtra = p->copyExtraText(extra);
        if (hasExtra)
            labelRow->setLabel(extra);
        else if (caption != nullptr)
            labelRow->setLabel(caption);
        labelRow->label.setShown(hasExtra || caption != nullptr, false);
        // A captioned meter shows its loudness whatever valueInLabel says. A stored amplitude of
        // 0.1 stands for -20 LUFS.
        if (caption != nullptr) {
            // A loudness meter's reading is an amplitude of 10^(LUFS / 20).
            labelRow->setValue(::loudnessText(p->values[0][1]).c_str());
        } else if (p->valueInLabel) {
            const char* v = p->getValueText(0, 0);
            labelRow->setValue(v != nullptr ? v : "");
        }
        labelRow->value.setShown(p->valueInLabel != 0 || caption != nullptr, false);
        if (p->getColourScheme() == -1) {
            float a, g, bl, bg, m;
            p->getMeterLevels(0, &a, &g, &bl, &bg, &m);
            const ARGB c = GUI_PDisplayOne::statusColour(display::paletteOf(*this), static_cast<int>(g));
            // The channel sum runs from 0 to 765 and counts as light above 272: pure green (255)
            // is dark, yellow (510) is light.
            const bool light = ((c >> 16) & 0xFFu) + ((c >> 8) & 0xFFu) + (c & 0xFFu) > 0x110u;
            labelRow->label.setStyleFlags(kOnFlag, light);
            labelRow->value.setStyleFlags(kOnFlag, light);
        }
    } else if constexpr (std::is_same_v<P, PResample>) {
        if (meter.kind == kFillingMeter) {
            // A fill level of 1.0 prints as 50%, and 2.0 as 100%. The size policy below tests the
            // unrounded number, so 49.6 prints as 50% yet still takes policy 2.
            const float v = p->getFillLevel() * 50.0f;
            std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(v));
            labelRow->setValue(text);
            labelRow->value.setSizePolicy(v >= 50.0f ? 1 : 2, 3);
        } else {
            // Replaces the label given at construction, so the turbo suffix shows only while the
            // rate is out of range.
            const bool out = p->isRateOutOfRange();
            std::snprintf(text, sizeof text, "Resample rate%s", out ? " (turbo mode)" : "");
            labelRow->setLabel(text);
            const float r = p->getRateDeviation();
            // The deviation is a ratio around 1: 1.0005 prints as 0.0500%, and ratios below 1
            // print as negative.
            std::snprintf(text, sizeof text, "%.4f%%", static_cast<double>(r * 100.0f - 100.0f));
            labelRow->setValue(text);
            labelRow->value.setSizePolicy(out || r < 1.0f ? 2 : 1, 3);
        }
    }
}

template <typename P> bool BarMeter<P>::resetByClick(EventWindow* window) {
    // Without the pointer capture nothing is reset and the click is reported as not handled.
    if (!capturePointer(window))
        return false;
    // The compile-time test keeps this call out of the PResample version, so that class needs no
    // resetStatistics().
    if constexpr (!std::is_same_v<P, PResample>)
        meter.param->resetStatistics();
    return true;
}

// These match the extern template lines in the header. The member bodies are visible only here, so
// another parameter class needs a line in both places to link.
template class BarMeter<PDisplayOne>;
template class BarMeter<PDisplayTwo>;
template class BarMeter<PResample>;

} // namespace gui
