/*
 * Turns the current sample window into a picture in two stages: brightness is first collected in
 * byte maps, then each pixel's map values are looked up in colour ramps and written to the bitmap.
 * A value change reaches checkNewData, which decides whether the next draw calls render. render
 * copies the window out of the parameter, wraps the parameter's view buffers as maps and hands
 * both to drawPicture. The maps and the bitmap must therefore have matching sizes, which setSize
 * takes care of.
 */
#include "gui/displays/DcWaveBox.h"

#include <algorithm>
#include <cmath>

#include "app/DisplayTables.h"

namespace gui {

namespace {

/// A point with its exact bilinear weights, scaled like the splat table's.
void plotExact(wave::ByteMap& map, float x, float y) {
    const float fx = x - std::trunc(x), fy = y - std::trunc(y);
    const float w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    const float m = std::max(std::max(w[0], w[1]), std::max(w[2], w[3]));
    // The brightest cell gets 224 times the fourth root of its weight, capped at 207: a point on
    // whole coordinates gives 207 in one cell, a point midway between four gives 158 in each.
    // Cells keep the maximum, so repeated points cannot overflow a byte.
    const float k = 224.0f / static_cast<float>(std::pow(static_cast<double>(m), 0.75));
    const auto xi = static_cast<std::int64_t>(x), yi = static_cast<std::int64_t>(y);
    const std::int64_t at[4][2] = {{xi, yi}, {xi + 1, yi}, {xi, yi + 1}, {xi + 1, yi + 1}};
    for (int j = 0; j < 4; ++j) {
        const auto v = static_cast<std::uint8_t>(std::min(207.0f, std::trunc(w[j] * k)));
        std::uint8_t& cell = map.at(at[j][0], at[j][1]);
        cell = std::max(cell, v);
    }
}

} // namespace

GUI_PDcWave::GUI_PDcWave(VisualController* parent, PDcWave* param)
    : GUI_QK_BufferedContent<PDcWave>(parent, param), record(&param->records[0]) {
    setSize(Dim(300, 100));
}

// Repeats the base's early return so that the byte maps are prepared only for a size the base will
// act on. After a failed bitmap allocation the maps belong to the refused size, so even the old
// size must pass through again.
void GUI_PDcWave::setSize(const Dim& s) {
    if (s.x() < 0 || s.y() < 0 || (s == size && !allocationFailed))
        return;
    param->prepareViewBuffers(0, wave::mapBytes(s.x(), s.y()));
    GUI_QK_BufferedContent<PDcWave>::setSize(s);
}

// Without samples the old picture stays valid and no repaint is asked for. A resize is passed on
// to render through needsClear.
bool GUI_PDcWave::checkNewData() {
    start = 0;
    if (resized) {
        record->needsClear = 1;
        resized = false;
    }
    valid = record->count < 1;
    return record->count > 0;
}

void GUI_PDcWave::render() {
    const std::int64_t w = width(), h = height();
    if (record->needsClear) {
        start = 0;
        clearTo(wave::kBlack);
    }
    // The extra traces hold 512 points: a longer window is cut to them,
    // whatever the record says.
    const std::int32_t n = std::min(record->count, kMaxPoints);
    if (n > 0 && reserveDrawBuffers(drawRecord, n, true, false) && w >= 1 && h >= 1) {
        const bool four = param->isFourArrayMode() && param->getViewBufferC(0) != nullptr;
        param->copyWindowAroundPeak(drawRecord.first, drawRecord.second, extra1, extra2, n);
        wave::ByteMap a(param->getViewBufferA(0), w, h);
        wave::ByteMap b(param->getViewBufferB(0), w, h);
        wave::ByteMap c(four ? param->getViewBufferC(0) : nullptr, w, h);
        const wave::VerticalScale v(h, wave::marginDivisor(param->getOptionC(), model));
        drawPicture(pixels, a, b, four ? &c : nullptr, wave::tablesOf(drawBuffer), v, drawRecord.first,
                    drawRecord.second, extra1, extra2, n);
    }
    // Depends on n alone, like the call to reserveDrawBuffers above, so it also runs when that
    // call returned false.
    if (n > 0)
        --drawRecord.uses;
    record->needsClear = 0;
    start = 0;
}

void GUI_PDcWave::drawPicture(std::uint32_t* pixels, wave::ByteMap& a, wave::ByteMap& b, wave::ByteMap* c,
                              const RenderSupport& tables, const wave::VerticalScale& v, const float* samples,
                              const float* flags, const float* extra1, const float* extra2, std::int32_t n) {
    const std::int64_t w = a.w, h = a.h;
    a.clearVisible();
    b.clearVisible();
    if (c != nullptr)
        c->clearVisible();
    const float p = static_cast<float>(w) / static_cast<float>(std::max(n, 1));
    wave::drawLines(a, &b, tables, v, wave::Trace{samples, flags, 0, n}, 0, p);
    if (c != nullptr) {
        // Maps a value to a row, larger values higher up, clamped to 0 .. h - 1; a non-finite
        // result goes to the middle, row 49 for h = 100.
        auto row = [&](float value) {
            const float y = v.centre - value * v.scale;
            return std::isfinite(y) ? std::clamp(y, 0.0f, static_cast<float>(h - 1)) : static_cast<float>((h - 1) / 2);
        };
        for (std::int32_t i = 0; i < n; ++i) {
            const float x = static_cast<float>(i) * p;
            plotExact(*c, x, row(extra1[i]));
            plotExact(*c, x, row(extra2[i]));
        }
    }
    const std::uint32_t* trace = tables.ramps[displaytables::kWeightedTraceRamp];
    const std::uint32_t* weightedHighlight = tables.ramps[displaytables::kWeightedHighlightRamp];
    const std::uint32_t* dim = tables.ramps[displaytables::kDimRamp];
    const std::uint32_t* highlight = tables.ramps[displaytables::kHighlightRamp];
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
            const std::uint8_t va = a.at(x, y), vb = b.at(x, y);
            std::uint32_t& out = pixels[y * w + x];
            if (c == nullptr || va > c->at(x, y)) {
                // The maximum compares whole colour words, so one ramp's colour wins entirely
                // instead of the channels mixing.
                out = std::max(trace[va], weightedHighlight[vb]) | 0xFF000000u;
                continue;
            }
            // An extra point at least as bright as the trace: the dim ramp,
            // reddened (and its other channels darkened) by the highlight.
            const std::uint32_t pc = dim[c->at(x, y)], qc = highlight[vb];
            // Each channel saturates by itself so that nothing carries into its neighbour: red 200
            // + 100 gives 255, green 80 - 100 gives 0.
            const std::uint32_t red = std::min<std::uint32_t>(((pc >> 16) & 0xFFu) + ((qc >> 16) & 0xFFu), 255u);
            const std::uint32_t green = (pc >> 8 & 0xFFu) > (qc >> 8 & 0xFFu) ? (pc >> 8 & 0xFFu) - (qc >> 8 & 0xFFu) : 0;
            const std::uint32_t blue = (pc & 0xFFu) > (qc & 0xFFu) ? (pc & 0xFFu) - (qc & 0xFFu) : 0;
            out = 0xFF000000u | red << 16 | green << 8 | blue;
        }
    }
    // Has to come last, since the loop above overwrites every pixel.
    wave::drawWaveGrid(pixels, w, h, v.margin);
}

// The Checking form matters: Simple would bypass checkNewData, and with it the clear after a
// resize and the test for an empty window.
DcWaveBox::DcWaveBox(VisualController* parent, PDcWave* param)
    : BoundContentBox<PDcWave, GUI_PDcWave>(parent, param, ValueChangeForm::Checking) {
    finishConstruction();
}

void DcWaveBox::applyMetrics() {
    BoundContentBox<PDcWave, GUI_PDcWave>::applyMetrics();
    const std::int64_t row = metric::rowHeight(dpi);
    setMinSize(Dim(2 * row, 2 * row));
    setPreferredSize(0, 2 * metric::wideUnit(dpi));
    setPreferredSize(1, metric::wideUnit(dpi));
}

} // namespace gui
