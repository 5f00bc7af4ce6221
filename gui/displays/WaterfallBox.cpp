/*
 * Draws a scrolling spectrogram from a ring of history columns. takeColumn condenses one analysis
 * column into a cell per pixel row, and render advances the ring, fills in the new columns,
 * scrolls the picture and colours the exposed pixels. The history holds unscaled values, so a new
 * brightness scale recolours the pixels without fetching old columns again.
 */
#include "gui/displays/WaterfallBox.h"

#include <algorithm>
#include <cmath>

namespace gui {

GUI_PSpectrum::GUI_PSpectrum(VisualController* parent, PSpectrum* param)
    : GUI_QK_BufferedContent<PSpectrum>(parent, param), historyLength(param->getHistoryLength()) {
    // historyLength must be set by now, as setSize sizes the history with it. The parameter has to
    // be non-null, since it is asked for that length.
    setSize(Dim(300, 100));
}

void GUI_PSpectrum::setSize(const Dim& s) {
    // Has to come before the base call, which changes the height compared here. A new width keeps
    // the history, because its layout depends only on the height and historyLength.
    if (s.y() >= 1 && s.y() != height()) {
        history.assign(static_cast<std::size_t>(historyLength) * static_cast<std::size_t>(s.y()), 0.0f);
        historyStart = 0;
    }
    GUI_QK_BufferedContent<PSpectrum>::setSize(s);
}

std::uint32_t GUI_PSpectrum::cellColour(float c) {
    // The fourth root lifts weak cells: c = 1/256 gives 0.25, i = 256 and the colour 128, 64, 255,
    // while c = 1 gives i = 1024 and white. Capping the root at 2 keeps the integer conversion in
    // range.
    const float root = c > 0.0f ? std::sqrt(std::sqrt(c)) : 0.0f;
    const auto i = static_cast<std::int64_t>(std::floor(1024.0f * std::min(root, 2.0f)));
    std::uint32_t r, g, b;
    if (i > 1022) {
        r = g = b = 255;
    } else if (i >= 512) {
        r = 255, g = static_cast<std::uint32_t>(i / 4), b = 255;
    } else {
        r = static_cast<std::uint32_t>(i / 2), g = static_cast<std::uint32_t>(i / 4),
        b = static_cast<std::uint32_t>(std::min<std::int64_t>(i, 255));
    }
    return 0xFF000000u | r << 16 | g << 8 | b;
}

void GUI_PSpectrum::takeColumn(int j, int layer) {
    const std::int64_t h = height();
    const float* v = nullptr;
    // History column j is the column historyLength - 1 - j back from the
    // newest (back 0), so that column 1,023 is the newest. Channel 0, as the
    // peak that sets the brightness.
    int n = param->getColumn(0, layer, 0, historyLength - 1 - j, &v);
    // The column's values are at 0 .. n, the last float holds n itself.
    n = std::min(n, SpectrumHistorySource::kColumnFloats - 2);
    // The ring reuses its cells, so a column without data must be zeroed or the values of an old
    // one would reappear.
    if (v == nullptr || n < 0) {
        for (std::int64_t r = 0; r < h; ++r)
            cell(r, j) = 0.0f;
        return;
    }
    const double q = static_cast<double>(n) / static_cast<double>(h);
    auto at = [&](double k) {
        // k counts down from the top row, so k = 0 is the last value, n; positions outside the
        // column count as 0.
        const int i = n - static_cast<int>(k);
        return i >= 0 && i <= n ? static_cast<double>(v[i]) : 0.0;
    };
    for (std::int64_t r = 0; r < h; ++r) {
        // Row r sums the positions from s to e, with the fractional ends weighted by their share.
        // For n = 250 and h = 100, q is 2.5 and row 0 adds positions 0, 1 and 2 in full and half
        // of position 3.
        const double s = static_cast<double>(r) * q, e = static_cast<double>(r + 1) * q;
        const double cs = std::ceil(s), fe = std::floor(e);
        double sum = (cs - s) * at(std::floor(s));
        for (double k = cs; k <= fe; k += 1.0)
            sum += at(k);
        sum += (e - fe) * at(std::ceil(e));
        cell(r, j) = static_cast<float>(sum);
    }
}

void GUI_PSpectrum::render() {
    const std::int64_t w = width(), h = height();
    const int l = historyLength;
    param->updateDisplay(0, 0.0f); // follows the analysis' newest column
    const float peak = param->getPeak(0, 0, static_cast<int>(w));
    // The floor avoids a division by zero in silence and keeps faint noise from being stretched to
    // full brightness.
    const float newScale = 1.0f / std::max(peak, 100000.0f);
    // History columns per pixel, at most 1. A width of 300 with 1,024 columns shows the newest 300
    // one to one; a width of 2,046 gives 0.5, so the whole history is stretched.
    const double colStep = std::min(static_cast<double>(l - 1) / static_cast<double>(std::max<std::int64_t>(w, 1)), 1.0);
    const int newCols = std::clamp(param->getNewColumnCount(0, static_cast<int>(h)), 0, l);
    double redraw;
    if (resized || newScale != scale) {
        redraw = static_cast<double>(w);
        scrollRemainder = 0.0f;
    } else {
        redraw = std::min(static_cast<double>(w), newCols / colStep);
    }
    resized = false;
    scale = newScale;
    // The ring moves before takeColumn runs, so the new columns overwrite the oldest cells. With
    // newCols == l every cell is replaced and no shift is needed.
    if (h >= 1 && newCols < l)
        historyStart = (historyStart + newCols) % l; // every row shifted left by newCols
    const int layer = param->getDisplayMode();
    if (layer < 0)
        return;
    if (h >= 1)
        for (int j = l - newCols; j < l; ++j)
            takeColumn(j, layer);
    if (w < 1 || h < 1)
        return;

    std::int64_t shift, colour;
    if (colStep == 1.0) {
        shift = colour = static_cast<std::int64_t>(redraw);
    } else {
        // Carries the rounding over to the next render. A redraw of 2.5 shifts 3 pixels and leaves
        // -0.5; the next 2.5 shifts 2 and leaves 0, so the scroll does not drift from the data.
        scrollRemainder += static_cast<float>(redraw);
        shift = static_cast<std::int64_t>(std::ceil(scrollRemainder));
        scrollRemainder -= static_cast<float>(shift);
        colour = static_cast<std::int64_t>(std::ceil(redraw));
    }
    shift = std::clamp<std::int64_t>(shift, 0, w);
    colour = std::clamp<std::int64_t>(colour, 0, w);
    for (std::int64_t r = 0; r < h; ++r) {
        std::uint32_t* px = &pixel(0, r);
        std::copy(px + shift, px + w, px);
        for (std::int64_t x = w - colour; x < w; ++x) {
            float c;
            if (colStep == 1.0) {
                c = cell(r, static_cast<int>(l - w + x));
            } else {
                const double pos = static_cast<double>(x) * colStep;
                // Stops at l - 2 so that the neighbour i + 1 used for the interpolation exists.
                const int i = std::min(static_cast<int>(pos), l - 2);
                const double f = pos - i;
                c = static_cast<float>(f * cell(r, i + 1) + (1.0 - f) * cell(r, i));
            }
            px[x] = cellColour(scale * c);
        }
    }
}

SpectrumContentBox::SpectrumContentBox(VisualController* parent, PSpectrum* param)
    : QK_ContentBox<PSpectrum, GUI_PSpectrum>(parent, param, ValueChangeForm::Simple),
      renderer(this, param) {
    content = &renderer;
}

SpectrumBox::SpectrumBox(VisualController* parent, PSpectrum* param)
    : Bound<OverlayWidget>(parent), contentBox(this, param), binding(param, this) {
    OverlayBox::addChild(&contentBox, true);
    attachHelpAndSync(binding);
}

void SpectrumBox::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t row = metric::rowHeight(dpi);
    contentBox.setMinSize(Dim(2 * row, 2 * row));
}

void SpectrumBox::refreshState() {
    contentBox.onStateChanged();
    setStyleFlags(StyleFlag::Unavailable, !contentBox.isActive());
}

} // namespace gui
