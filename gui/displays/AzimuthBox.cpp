/*
 * Redraws the whole azimuth picture on each render: background, centre line and range grid first,
 * then the trace and its marker dots on top. The parameter supplies one point per pixel row. Trace
 * values are fractions of the half width, so -1 to 1 spans the picture, while the grid is placed
 * in units of the display range.
 */
#include "gui/displays/AzimuthBox.h"

#include <algorithm>
#include <cmath>

#include "gui/displays/WaveDrawing.h"

namespace gui {

void GUI_PAzimuth::render() {
    const std::int64_t w = width(), h = height();
    clearTo(wave::kBlack);
    if (w < 1 || h < 1)
        return;
    const float r = param->getRange();
    const float half = static_cast<float>(w) * 0.5f;
    const auto cx = static_cast<std::int64_t>(half);
    auto column = [&](float v) {
        return std::clamp<std::int64_t>(std::lround(v * half + half), 0, w - 1);
    };
    setColumn(cx, 0, h - 1, colour(kCentreLine));
    const auto range = static_cast<std::int64_t>(r);
    for (std::int64_t k = 10; range >= 11 && k < range; k += 10) {
        // With w = 200 and r = 45, k = 10 gives an offset of 22, so lines at columns 122 and 78.
        const auto off = static_cast<std::int64_t>(static_cast<float>(k) * half / r + 0.5f);
        setColumn(std::clamp<std::int64_t>(cx + off, 0, w - 1), 0, h - 1, colour(kRangeGrid));
        setColumn(std::clamp<std::int64_t>(cx - off, 0, w - 1), 0, h - 1, colour(kRangeGrid));
    }
    std::int64_t previous = 0;
    for (std::int64_t y = 0; y < h; ++y) {
        std::uint8_t flag = 0;
        float a = 0.0f, b = -11000.0f;
        // The preset b fails the test below, so a row for which getPoint writes nothing is
        // skipped.
        param->getPoint(static_cast<int>(std::min<std::int64_t>(y, 0x7FFFFFFF)), &flag, &a, &b);
        // A row without a point leaves the trace where it was.
        if (!(b > -10000.0f))
            continue;
        const std::int64_t x = column(b);
        if (y == 0)
            previous = x;
        // Spanning from the previous column keeps the trace connected across sideways jumps.
        setRow(y, std::min(x, previous), std::max(x, previous), colour(kTraceColour));
        previous = x;
        if (flag != 0)
            pixel(column(a), y) = colour(kMarkerDot);
    }
}

AzimuthBox::AzimuthBox(VisualController* parent, PAzimuth* param)
    : BoundContentBox<PAzimuth, GUI_PAzimuth>(parent, param, ValueChangeForm::Simple) {
    finishConstruction();
}

void AzimuthBox::applyMetrics() {
    BoundContentBox<PAzimuth, GUI_PAzimuth>::applyMetrics();
    setMinSize(display::graphSize(dpi));
}

} // namespace gui
