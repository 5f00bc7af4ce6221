/*
 * Draws the BS.412 limiter's history either as curves and bands on a decibel scale or as a filled
 * level graph, whichever the parameter selects. Both views walk the same rings through
 * HistoryWalk, which turns an entry's age into a ring index and a pixel column, newest at the
 * right. Painting order matters, since later shapes cover earlier ones. Without any history only
 * the cleared background is shown; with a history of zero length the grid still appears.
 */
#include "gui/displays/Bs412Box.h"

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;

/// Entry k (0 the newest) of the limiter's rings and its column.
struct HistoryWalk {
    std::int64_t width;
    std::int32_t write;
    std::int64_t entries; // N = 4 L

    std::int32_t index(std::int64_t k) const { return PBs412::ringIndex(write, k); }
    // With width 101 and 400 entries, k = 0 lands in column 100, k = 100 in column 75 and k = 399
    // in column 0. Entries must not be 0, which the loops ensure by running only while k is below
    // it.
    std::int64_t column(std::int64_t k) const {
        return static_cast<std::int64_t>((1.0 - static_cast<double>(k) / static_cast<double>(entries)) *
                                             static_cast<double>(width - 1) +
                                         0.5);
    }
};

} // namespace

std::int64_t GUI_PBs412::pixelsPerDb(std::int64_t height, float dbRange) {
    // The negated comparison also catches NaN. The result is at least 1, so callers can divide by
    // it; 300 rows over 24 dB give 13.
    if (!(dbRange > 0.0f) || !std::isfinite(dbRange))
        return 1;
    const double rows = static_cast<double>(height) / dbRange + 0.5;
    return std::max<std::int64_t>(1, rows < 1e9 ? static_cast<std::int64_t>(rows) : 1);
}

void GUI_PBs412::render() {
    clearTo(kBlack);
    if (width() < 1 || height() < 1)
        return;
    // The history graph takes precedence if the parameter reports both views.
    if (param->isHistoryGraph())
        drawHistoryGraph();
    else if (param->isLevelGraph())
        drawLevelGraph();
}

void GUI_PBs412::drawHistoryGraph() {
    const std::int64_t w = width(), h = height();
    const std::int64_t pxPerDb = pixelsPerDb(h, param->getDbRange());
    // The 0 dB row sits half a decibel step below the upper edge. With 13 rows per dB it is row 6,
    // and v = 0.5 (about -6.02 dB) falls 78 rows lower, on row 84.
    const std::int64_t top = pxPerDb / 2;
    // pxPerDb rows per dB of 20 log10(v) = 8.685889 ln(v) below the 0 dB row.
    auto y = [&](double v) {
        const std::int64_t r = top - std::lround(std::log(v) * static_cast<double>(pxPerDb) * 8.685889);
        return std::clamp<std::int64_t>(r, 0, h - 1);
    };
    if (!param->hasHistory())
        return;
    const std::int64_t length = param->getHistoryLength();
    const bool entries = length >= 1;
    const HistoryWalk walk{w, param->getWritePosition(), param->historyEntries()};
    const float* ring[Bs412Source::kRings];
    // Null rings make line() and band() return at once, leaving just the grid.
    for (int k = 0; k < Bs412Source::kRings; ++k)
        ring[k] = entries ? param->getHistoryRing(k) : nullptr;

    auto line = [&](const float* r, std::uint32_t colour, double added) {
        if (r == nullptr)
            return;
        bool first = true;
        std::int64_t prev = 0;
        for (std::int64_t k = 0; k < walk.entries; ++k) {
            const float v = r[walk.index(k)];
            // The logarithm in y() needs a positive argument, so zero, negative and NaN entries
            // are passed over. The curve then bridges the gap, because prev keeps the last row
            // drawn.
            if (!(v > 0.0f))
                continue;
            const std::int64_t row = y(v + added);
            if (first)
                prev = row, first = false;
            setColumn(walk.column(k), std::min(row, prev), std::max(row, prev), colour);
            prev = row;
        }
    };
    /// Visits the entries whose band (rings hi and lo, limited to 1) holds
    /// data: both above 0 and, with a slot test, the lower bound below 2.
    auto band = [&](int hiRing, int loRing, bool slotTest, auto&& draw) {
        if (ring[hiRing] == nullptr || ring[loRing] == nullptr)
            return;
        for (std::int64_t k = 0; k < walk.entries; ++k) {
            const std::int32_t i = walk.index(k);
            const float rawLo = ring[loRing][i];
            if (slotTest && !(rawLo < 2.0f))
                continue;
            // Limiting to 1 keeps the bands from rising above the 0 dB row. A higher level has a
            // smaller row number, so y(hi) is the upper end of the column.
            const float hi = std::min(ring[hiRing][i], 1.0f), lo = std::min(rawLo, 1.0f);
            if (hi > 0.0f && lo > 0.0f)
                draw(walk.column(k), y(hi), y(lo));
        }
    };

    line(ring[0], 0xFFFFB0B0u, 0.0);
    band(6, 5, true, [&](std::int64_t x, std::int64_t y0, std::int64_t y1) { setColumn(x, y0, y1, 0xFFFFFF00u); });
    band(8, 7, true, [&](std::int64_t x, std::int64_t y0, std::int64_t y1) {
        // Every second pixel is left out, and odd columns start one row lower, so whatever was
        // drawn beneath shows through.
        for (std::int64_t r = y0 + (x & 1); r <= y1; r += 2)
            setColumn(x, r, r, 0xFFDCC88Cu);
    });
    band(4, 3, false, [&](std::int64_t x, std::int64_t y0, std::int64_t y1) {
        for (std::int64_t r = y0; r <= y1; ++r) {
            // t goes from 0 at the 0 dB row to 1 at 3 dB below it and stays there. The colour
            // moves from (96, 212, 176) to (224, 128, 200), so each channel fits its byte.
            const double t = std::clamp(static_cast<double>(r - top) / static_cast<double>(3 * pxPerDb), 0.0, 1.0);
            const auto red = static_cast<std::uint32_t>(96 + std::floor(128.0 * std::sqrt(t)));
            const auto green = static_cast<std::uint32_t>(128 + std::floor(84.0 * std::sqrt(1.0 - t)));
            const auto blue = static_cast<std::uint32_t>(176 + std::floor(24.0 * t));
            setColumn(x, r, r, 0xFF000000u | red << 16 | green << 8 | blue);
        }
    });
    if (w > 1) {
        const std::uint32_t zero = colour(37), grid = colour(38);
        for (std::int64_t r = 0; r < h; ++r) {
            // With 13 rows per dB, lines fall on rows 6, 19, 32 and so on. They stop at w - 2,
            // leaving the newest column free.
            if (r == top)
                setRow(r, 0, w - 2, zero);
            else if ((r - top) % pxPerDb == 0)
                setRow(r, 0, w - 2, grid);
        }
    }
    // These two curves come after the grid so that it does not cut through them.
    line(ring[2], 0xFFFF6040u, 0.0);
    line(ring[1], 0xFFFFFFFFu, 1e-9);
}

void GUI_PBs412::drawLevelGraph() {
    const std::int64_t w = width(), h = height();
    if (!param->hasHistory())
        return;
    if (param->getHistoryLength() >= 1) {
        const HistoryWalk walk{w, param->getWritePosition(), param->historyEntries()};
        if (const float* r = param->getHistoryRing(9)) {
            const std::uint32_t fill = colour(48);
            for (std::int64_t k = 0; k < walk.entries; ++k) {
                const float v = r[walk.index(k)];
                // Zero is accepted here, unlike in the history graph, because the scale is linear;
                // negative and NaN entries are dropped.
                if (!(v >= 0.0f))
                    continue;
                // For h = 160, v = 1 gives row 10 and v = 0.5 row 90; v = 0 would give 170 and is
                // clamped to 159.
                const std::int64_t row = std::clamp<std::int64_t>(
                    std::lround((1.0 - v) * 8.0 * static_cast<double>(h / 8)) + h / 16, 0, h - 1);
                setColumn(walk.column(k), row, h - 1, fill);
            }
        }
    }
    if (h >= 3 && w >= 2) {
        // This is 0 for heights 3 to 7, hence the test before the remainder below, which would
        // otherwise divide by zero.
        const std::int64_t eighth = h / 8;
        for (std::int64_t r = 1; r <= h - 2; ++r) {
            if (r == h / 16)
                setRow(r, 0, w - 2, colour(37));
            else if (eighth > 0 && r % eighth == 0)
                setRow(r, 0, w - 2, colour(38));
        }
    }
}

Bs412Box::Bs412Box(VisualController* parent, PBs412* param)
    : BoundContentBox<PBs412, GUI_PBs412>(parent, param, ValueChangeForm::Simple) {
    finishConstruction();
}

void Bs412Box::applyMetrics() {
    BoundContentBox<PBs412, GUI_PBs412>::applyMetrics();
    // The minimum size depends on the dpi, so it is set again with every metrics update.
    setMinSize(display::graphSize(dpi));
}

} // namespace gui
