/*
 * Draws a spectrum with its peak and hold traces over a mask and a grid, 50 dB from top to bottom.
 * checkNewData decides whether a new picture is due, and render draws it and then clears spectrum
 * A, so the next check waits for fresh values. A right click resets the spectrum through the
 * parameter.
 */
#include "gui/displays/RfBox.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kMaskColour = 0xFF802020u;
constexpr std::uint32_t kGridColour = 0xFF404040u;
constexpr std::uint32_t kHoldColour = 0xFF008000u;
constexpr std::uint32_t kPeakColour = 0xFF00FF00u;
} // namespace

float GUI_PRf::maskDb(float khz) {
    // The result is the depth below the top in dB, equal on both sides of the centre. The straight
    // pieces meet at 0 dB for 74 kHz, 15 dB for 107.5 and 30 dB for 124, and end at 40 dB from
    // 152.5 outwards.
    const float a = std::fabs(khz);
    if (a <= 74.0f)
        return 0.0f;
    if (a <= 107.5f)
        return a * 0.44776118f - 33.13433f;
    if (a <= 124.0f)
        return a * 0.90909094f - 82.72727f;
    return std::min(a, 152.5f) * 0.3508772f - 13.508774f;
}

bool GUI_PRf::checkNewData() {
    const float* a = param->getSpectrumA();
    bool any = false;
    for (int c = kCentre - kHalfWindow; a != nullptr && c <= kCentre + kHalfWindow && !any; ++c)
        any = a[c] != 0.0f;
    // The resize flag is consumed here, so one resize forces one redraw even when spectrum A is
    // null or all zero. Without either reason the old picture is marked valid and kept.
    const bool wasResized = resized;
    resized = false;
    if (!any && !wasResized) {
        valid = true;
        return false;
    }
    valid = false;
    return true;
}

void GUI_PRf::render() {
    const std::int64_t w = width(), h = height();
    clearTo(kBlack);
    if (w < 1 || h < 1)
        return;
    for (std::int64_t x = 0; x < w; ++x) {
        const float f = static_cast<float>(x) / static_cast<float>(w) * 340.0f - 170.0f;
        // The factor 0.02 spreads 50 dB over the height: at 200 rows, 15 dB covers 60 rows.
        const auto rows = static_cast<std::int64_t>(std::floor(maskDb(f) * static_cast<float>(h) * 0.02f + 0.5f));
        setColumn(x, 0, rows - 1, kMaskColour);
    }
    for (std::int64_t k = 0; k <= 10; ++k) {
        setColumn(k * w / 10, 0, h - 1, kGridColour);
        setRow(k * h / 10, 0, w - 1, kGridColour);
    }
    const float* a = param->getSpectrumA();
    const float* b = param->getSpectrumB();
    if (a != nullptr && b != nullptr) {
        // H / 50 rows per dB, 20 / ln 10 dB per neper.
        const double k = static_cast<double>(h) * 0.17371778;
        auto row = [&](const float* s, int i, int i1, double fr) {
            // The floor of 0.0001 keeps the logarithm finite for empty bins. At 200 rows an
            // amplitude of 0.1, which is -20 dB, lands at about row 80, and amplitudes above 1
            // stay on row 0.
            const double v = std::max(s[kCentre + i1] * fr + s[kCentre + i] * (1.0 - fr), 0.0001);
            // Below -50 dB: the last row.
            return std::clamp<std::int64_t>(-static_cast<std::int64_t>(std::log(v) * k), 0, h - 1);
        };
        bool first = true;
        std::int64_t prevA = 0, prevB = 0;
        for (std::int64_t x = 0; x < w; ++x) {
            // The width spans 272 bins here and 340 kHz for the mask, so one bin is 1.25 kHz.
            // Changing one span alone would shift the traces against the mask.
            const double pos = (static_cast<double>(x) / static_cast<double>(w) - 0.5) * 272.0;
            const int i = static_cast<int>(std::floor(pos));
            if (i < -kHalfWindow || i > kHalfWindow)
                continue;
            const double fr = pos - i;
            const int i1 = std::min(i + 1, kHalfWindow);
            const std::int64_t yB = row(b, i, i1, fr), yA = row(a, i, i1, fr);
            // The first column starts from its own rows, or a line would run down from row 0.
            if (first) {
                prevA = yA, prevB = yB, first = false;
            }
            setColumn(x, std::min(prevB, yB), std::min(std::max(prevB, yB), h - 1), kHoldColour);
            setColumn(x, std::min(prevA, yA), std::min(std::max(prevA, yA), h - 1), kPeakColour);
            prevA = yA, prevB = yB;
        }
    }
    // The picture shows what was measured: the next one waits for new data.
    param->clearSpectrumA();
}

RfBox::RfBox(VisualController* parent, PRf* param)
    : BoundContentBox<PRf, GUI_PRf>(parent, param, ValueChangeForm::Checking),
      clickHandler(this, &RfBox::clearByClick) {
    setHandler(EventKind::RightPress, &clickHandler);
    finishConstruction();
}

void RfBox::applyMetrics() {
    BoundContentBox<PRf, GUI_PRf>::applyMetrics();
    setMinSize(display::panelSize(dpi));
}

bool RfBox::clearByClick(EventWindow* window) {
    // If the pointer cannot be captured, the spectrum is kept and the click is reported as not
    // handled.
    if (!capturePointer(window))
        return false;
    param->resetSpectrum();
    return true;
}

} // namespace gui
