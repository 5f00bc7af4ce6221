#include "gui/displays/StatusReadout.h"

#include <cstdio>
#include <string>

#include "gui/DPI.h"
#include "params/DisplayParams.h"
#include "params/ListParams.h"
#include "params/PPopup.h"
#include "params/ParamTypes.h"
#include "params/ParamIds.h"

namespace gui {

namespace {

constexpr std::uint64_t kInactive = StyleFlag::Unavailable;
constexpr int kCpuSummaryInteger = -6;

std::string format(const char* pattern, double a) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

/// A display reading of 0 .. 1 as whole percent.
std::string percent(float fraction) { return format("%.0f%%", static_cast<double>(fraction) * 100.0); }

std::string fmSummary(const PFmMini& fm) {
    std::string s = "FM ";
    s += fm.preEmphasis > 0 ? format("%.0f \xB5s", fm.preEmphasis) : std::string("no pre-emphasis");
    if (fm.stereoEncoder != 0)
        s += fm.stereo != 0 ? " \xB7 Stereo" : " \xB7 Stereo (mono now)";
    else
        s += " \xB7 Mono";
    if (fm.rdsEncoder != 0) {
        s += " \xB7 RDS";
        if (fm.rdsTextLength > 0 && fm.rdsText[0] != '\0')
            s += std::string(" \"") + fm.rdsText + "\"";
    }
    if (fm.lowPassEnabled != 0) {
        const double f = fm.lowPassFrequency;
        s += f >= 1000.0 ? format(" \xB7 LP %.1f kHz", f / 1000.0) : format(" \xB7 LP %.0f Hz", f);
    }
    return s;
}

std::string summary(PSummaryMini& mini) {
    if (mini.type == TYPE_QUALITYLATENCYMINI)
        return format("Latency %.0f", mini.integer) + " \xB7 Quality " + percent(mini.number);
    if (mini.integer == kCpuSummaryInteger)
        return "CPU " + percent(mini.number);
    // A sound-card output: its name ("NO", "FM") and how full its buffer
    // is (a reading below 0: the output is not open).
    const std::string name = mini.id == ID_SOUNDCARDFMMINI ? "FM out" : "Out";
    return name + (mini.number < 0.0f ? " off" : ' ' + percent(mini.number));
}

std::string errorList(const PKorvanKoekError& list) {
    std::string s;
    for (const auto& e : list.entries) {
        if (e.count <= 0 || e.text[0] == '\0')
            continue;
        if (!s.empty())
            s += '\n';
        s += e.text;
        if (e.count > 1)
            s += format(" (\xD7%.0f)", e.count);
    }
    return s.empty() ? "No errors" : s;
}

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
    if (p == nullptr)
        return {};
    switch (p->type) {
    case TYPE_FMMINI:
        if (auto* fm = dynamic_cast<PFmMini*>(p))
            return fmSummary(*fm);
        break;
    case TYPE_QUALITYLATENCYMINI: case TYPE_SOUNDCARDMINI:
        if (auto* mini = dynamic_cast<PSummaryMini*>(p))
            return summary(*mini);
        break;
    case TYPE_FMHISS: case TYPE_PRECLIP: {
        // These displays only flag that their block delivered new analysis.
        std::string s = p->type == TYPE_FMHISS ? "FM hiss analysis: " : "Pre-limiter analysis: ";
        return s + (updates > 0 ? format("live, %.0f updates", static_cast<double>(updates))
                                : std::string("waiting for data"));
    }
    case TYPE_KORVANKOEKERROR:
        if (auto* list = dynamic_cast<PKorvanKoekError*>(p))
            return errorList(*list);
        break;
    case TYPE_WARNINGMINI:
        if (auto* popup = dynamic_cast<PPopup*>(p))
            return popup->text;
        break;
    default:
        break;
    }
    return {};
}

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
    if (p->type == TYPE_FMHISS || p->type == TYPE_PRECLIP)
        ++updates;
    std::string text = statusReadoutText(p, updates);
    if (text == lastText)
        return;
    lastText = std::move(text);
    value.setText(lastText.empty() ? std::string(" ") : lastText, true);
}

void StatusReadout::onStateChanged() {
    const Param* p = binding.getParam();
    const bool off = p == nullptr || !p->available;
    setStyleFlags(kInactive, off);
    value.setStyleFlags(kInactive, off);
}

} // namespace gui
