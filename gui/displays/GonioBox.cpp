/*
 * Turns the new samples of a wave record into a fading point plot with its axes. checkNewData()
 * decides whether a picture is due and from which sample, render() then fetches the channels and
 * hands them to drawPicture(), which adds the points to a byte map, colours the map and brightens
 * the axes over it. `start` and the record's needsClear carry the decision from one call to the
 * next, and render() resets both. The byte map belongs to the parameter and must be sized together
 * with the content.
 */
#include "gui/displays/GonioBox.h"

#include <algorithm>
#include <cmath>

#include "app/DisplayTables.h"

namespace gui {

GUI_PGonio::GUI_PGonio(VisualController* parent, PGonio* param)
    : GUI_QK_BufferedContent<PGonio>(parent, param), record(&param->records[0]) {
    // Goes through this class's setSize(), so the parameter is asked for its byte map at
    // construction too.
    setSize(Dim(300, 100));
}

void GUI_PGonio::setSize(const Dim& s) {
    if (s.x() < 0 || s.y() < 0 || (s == size && !allocationFailed))
        return;
    // Uses the new size `s`, because `size` still holds the old one until the base class call
    // below.
    param->prepareViewBuffers(0, wave::mapBytes(s.x(), s.y()));
    GUI_QK_BufferedContent<PGonio>::setSize(s);
}

bool GUI_PGonio::checkNewData() {
    // Must run before render(), which reads `start`; a resize is passed on once as needsClear, so
    // the next picture begins from black.
    start = waveDrawStart(*record, static_cast<int>(width()), param->getDetailFlag());
    if (resized) {
        record->needsClear = 1;
        resized = false;
    }
    valid = record->count <= 0;
    return record->count > 0;
}

void GUI_PGonio::render() {
    const std::int64_t w = width(), h = height();
    if (record->needsClear) {
        // The cleared picture has lost its earlier points, so the record's samples are plotted
        // from the first one.
        start = 0;
        clearTo(wave::kBlack);
    }
    const std::int32_t n = record->count;
    if (n > 0 && reserveDrawBuffers(drawRecord, n, true, false) && w >= 2 && h >= 2) {
        param->readChannels(0, drawRecord.first, drawRecord.second, n, start);
        wave::ByteMap map(param->getViewBufferA(0), w, h);
        drawPicture(pixels, map, wave::tablesOf(drawBuffer), drawRecord.first, drawRecord.second,
                    std::min(start, n), n, wave::marginDivisor(false, model), param->getDetailFlag());
    }
    // Runs under the same condition that lets reserveDrawBuffers be called above, even when the
    // content is too small to draw.
    if (n > 0)
        --drawRecord.uses;
    record->needsClear = 0;
    start = 0;
}

void GUI_PGonio::drawPicture(std::uint32_t* pixels, wave::ByteMap& map, const RenderSupport& tables,
                             const float* u, const float* v, std::int32_t start, std::int32_t n, int divisor,
                             bool persistence) {
    const std::int64_t w = map.w, h = map.h;
    map.stride = w + 4;
    // Samples of -32768 to 32768 fill the area inside the margins. With w = 300 and a divisor of
    // 10, mx is 30, ux 239 and cx 149, so u = 32768 lands at x = 268.5.
    const std::int64_t mx = w / divisor, my = h / divisor;
    const std::int64_t ux = w - 2 * mx - 1, uy = h - 2 * my - 1;
    const auto cx = static_cast<float>(ux / 2 + mx), cy = static_cast<float>(uy / 2 + my);
    const float sx = static_cast<float>(ux) / 65536.0f, sy = static_cast<float>(uy) / 65536.0f;
    // The range test is negated so that NaN, which fails both comparisons, is sent to the centre
    // too; std::clamp would let it through.
    auto place = [](float p, std::int64_t extent) {
        // Not finite or far outside: the centre of the content.
        if (!(p > -400000.0f && p < 400000.0f))
            return static_cast<float>(extent / 2);
        return std::clamp(p, 0.0f, static_cast<float>(extent - 2));
    };
    for (std::int32_t i = std::max(start, 0); i < n; ++i)
        wave::splat(map, tables, place(u[i] * sx + cx, w), place(cy - v[i] * sy, h));

    const std::uint32_t* trace = tables.ramps[displaytables::kTraceRamp];
    for (std::int64_t y = 0; y <= h - 2; ++y) {
        std::uint8_t* row = map.bytes + y * map.stride;
        std::uint32_t* out = pixels + y * w;
        for (std::int64_t x = 0; x <= w - 2; ++x) {
            // Colour first, decay second: a new point is shown at full strength once before it
            // fades.
            out[x] = trace[row[x]];
            row[x] = persistence ? displaytables::kDecay[row[x]] : 0;
        }
    }
    // Rounding can carry a diagonal past the edge: at 300 x 50, x = 298 gives row 50, one below
    // the last.
    auto lift = [&](std::int64_t x, std::int64_t y, std::uint32_t floor) {
        if (x >= 0 && x < w && y >= 0 && y < h)
            wave::brighten(pixels[y * w + x], floor);
    };
    // The diagonals are walked by column here and by row below, since one walk alone leaves gaps
    // when the content is not square.
    for (std::int64_t x = 0; x <= w - 2; ++x) {
        lift(x, h / 2, 0x40);
        const auto r = static_cast<std::int64_t>(static_cast<double>(x) * h / w + 0.5);
        lift(x, r, 0x40);
        lift(w - 1 - x, r, 0x60);
    }
    for (std::int64_t y = 0; y <= h - 2; ++y) {
        lift(w / 2, y, 0x40);
        const auto c = static_cast<std::int64_t>(static_cast<double>(y) * w / h + 0.5);
        lift(c, y, 0x40);
        lift(c, h - 1 - y, 0x60);
    }
}

GonioBox::GonioBox(VisualController* parent, PGonio* param)
    : BoundContentBox<PGonio, GUI_PGonio>(parent, param, ValueChangeForm::Checking) {
    finishConstruction();
}

void GonioBox::applyMetrics() {
    BoundContentBox<PGonio, GUI_PGonio>::applyMetrics();
    setMinSize(display::graphSize(dpi));
}

} // namespace gui
