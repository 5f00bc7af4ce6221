/*
 * Turns runs of audio samples into pixels in two stages: samples become intensities in a ByteMap,
 * and the maps become colours through lookup ramps. VerticalScale turns values into rows for both
 * drawing modes. Line mode joins successive points with splats, while coverage mode reduces many
 * samples per pixel to value ranges in shared scratch arrays and writes whole columns. A second
 * map, when given, takes the highlighted samples. The grid has to be drawn after colouring, which
 * overwrites every pixel.
 */
#include "gui/displays/WaveDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/DisplayTables.h"
#include "app/Model.h"
#include "gui/DrawBuffer.h"

namespace gui::wave {

namespace {

/// The range of values of one quarter column: a scratch entry of 8 bytes.
struct Range {
    // The inverted limits mean empty: the first add() of an audio value replaces both, and merging
    // an empty range changes nothing.
    float lo = 1e7f;
    float hi = -1e7f;
    bool empty() const { return hi < lo; }
    void merge(const Range& r) {
        lo = std::min(lo, r.lo);
        hi = std::max(hi, r.hi);
    }
    void add(float v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
};
// load() and store() copy a Range bytewise into one 64-bit scratch word, so a larger Range would
// overrun it.
static_assert(sizeof(Range) == sizeof(std::int64_t));

Range load(const std::int64_t* a, std::int64_t i) {
    Range r;
    std::memcpy(static_cast<void*>(&r), a + i, sizeof r);
    return r;
}
void store(std::int64_t* a, std::int64_t i, const Range& r) { std::memcpy(a + i, &r, sizeof r); }

/// Merges `r` into entries j .. j + 4 and stores it as entry j + 5, so that
/// entry e covers the quarter columns e - 5 .. e.
void spread(std::int64_t* a, std::int64_t j, const Range& r) {
    for (std::int64_t e = j; e <= j + 4; ++e) {
        Range m = load(a, e);
        m.merge(r);
        store(a, e, m);
    }
    // Assigned, not merged, because this entry still holds old scratch contents. A caller going
    // upward in j therefore has to empty only the first five entries itself.
    store(a, j + 5, r);
}

/// The value coverage mode uses for a sample: one that the rows cannot
/// show (not finite, or beyond 400,000 rows) counts as zero.
float coverageValue(float v, const VerticalScale& vs) {
    return std::isfinite(v) && std::fabs(v * vs.scale) < 400000.0f ? v : 0.0f;
}

/// Map B's column from one of the highlight's sign ranges: empty entries
/// take the extent of the others, and the middle run always spans t3 .. b0.
void writeHighlightColumn(ByteMap& map, std::int64_t x, const Range (&e)[4], const VerticalScale& vs) {
    std::int64_t t[4], b[4];
    std::int64_t topMax = 0, bottomMin = 0;
    bool any = false;
    for (int k = 0; k < 4; ++k) {
        if (e[k].empty())
            continue;
        const auto top = static_cast<std::int64_t>(vs.centre - e[k].hi * vs.scale);
        const auto bottom = static_cast<std::int64_t>(vs.centre - e[k].lo * vs.scale);
        topMax = any ? std::max(topMax, top) : top;
        bottomMin = any ? std::min(bottomMin, bottom) : bottom;
        any = true;
    }
    if (!any)
        return;
    for (int k = 0; k < 4; ++k) {
        // An empty quarter copies the lowest top and the highest bottom found. With a single
        // filled quarter spanning rows 10 to 20, all four tops are 10 and all bottoms 20, so the
        // whole span gets 207.
        t[k] = e[k].empty() ? topMax : static_cast<std::int64_t>(vs.centre - e[k].hi * vs.scale);
        b[k] = e[k].empty() ? bottomMin : static_cast<std::int64_t>(vs.centre - e[k].lo * vs.scale);
    }
    std::sort(t, t + 4);
    std::sort(b, b + 4);
    // Quarters that do not overlap can have their lowest top below the highest bottom. Tops 10,
    // 10, 30, 30 with a highest bottom of 12 become 10, 10, 12, 12: still sorted, with one full
    // row at 12.
    t[3] = std::min(t[3], b[0]);
    t[2] = std::min(t[2], t[3]);
    t[1] = std::min(t[1], t[2]);
    t[0] = std::min(t[0], t[1]);
    for (int k = 0; k < 4; ++k) {
        t[k] = std::clamp<std::int64_t>(t[k], 0, vs.h - 1);
        b[k] = std::clamp<std::int64_t>(b[k], 0, vs.h - 1);
    }
    b[0] = std::max(b[0], t[3]);
    writeCoverageColumn(map, x, t, b);
}

} // namespace

void ByteMap::clearVisible() {
    // Works row by row because the stride is wider than w; the extra columns, where a saved seam
    // may lie, and the extra row keep their bytes.
    for (std::int64_t y = 0; bytes != nullptr && y < h; ++y)
        std::memset(bytes + y * stride, 0, static_cast<std::size_t>(w));
}

void ByteMap::decayVisible() {
    for (std::int64_t y = 0; bytes != nullptr && y < h; ++y) {
        std::uint8_t* row = bytes + y * stride;
        for (std::int64_t x = 0; x < w; ++x)
            row[x] = displaytables::kDecay[row[x]];
    }
}

RenderSupport& tablesOf(DrawBuffer* buffer) {
    if (buffer != nullptr && buffer->renderSupportBlock() != nullptr)
        return *buffer->renderSupportBlock();
    // Built once and kept to the end of the process (main thread).
    static RenderSupport* const own = makeRenderSupport();
    return *own;
}

int marginDivisor(bool ownFlag, const Model* model) {
    return ownFlag || (model != nullptr && model->getDisplayMarginFlag() != 0) ? 8 : 25;
}

VerticalScale::VerticalScale(std::int64_t height, int divisor) : h(height) {
    // For h = 100 and divisor 25, margin is 4, usable 91 and centre 49, so +32768 lands at row 3.5
    // and -32768 at 94.5, within a row of the grid lines at 4 and 95.
    margin = (h + 1) / divisor;
    usable = h - 1 - 2 * margin;
    scale = static_cast<float>(usable) / 65536.0f;
    centre = static_cast<float>(usable / 2 + margin);
}

float VerticalScale::row(float v, bool firstPoint) const {
    // The test is negated so that NaN, which fails both comparisons, also takes the middle row.
    const float y = centre - v * scale;
    if (!(y > -400000.0f && y < 400000.0f))
        return static_cast<float>(firstPoint ? (h + 1) / 2 : (h - 1) / 2);
    return std::clamp(y, 0.0f, static_cast<float>(h - 1));
}

std::int64_t VerticalScale::truncatedRow(float v) const {
    // The conversion comes before the clamp, so v must be finite and of moderate size;
    // drawCoverage ensures this by passing samples through coverageValue.
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(centre - v * scale), 0, h - 1);
}

void splat(ByteMap& map, const RenderSupport& tables, float x, float y) {
    const float xf = std::floor(x), yf = std::floor(y);
    const auto xi = static_cast<std::int64_t>(xf), yi = static_cast<std::int64_t>(yf);
    // The fraction picks one of eight positions per axis: x = 10.3 gives column 10 and j = 2. The
    // table takes the vertical position first.
    const int j = static_cast<int>((x - xf) * 8.0f) & 7;
    const int k = static_cast<int>((y - yf) * 8.0f) & 7;
    const std::uint8_t* s = tables.splat[k][j];
    std::uint8_t* p = map.bytes + yi * map.stride + xi;
    p[0] = std::max(p[0], s[0]);
    p[1] = std::max(p[1], s[1]);
    p[map.stride] = std::max(p[map.stride], s[2]);
    p[map.stride + 1] = std::max(p[map.stride + 1], s[3]);
}

void drawLines(ByteMap& a, ByteMap* b, const RenderSupport& tables, const VerticalScale& v,
               const Trace& trace, std::int32_t start, float p) {
    const std::int32_t n = trace.count;
    if (n < 1 || start >= n)
        return;
    // Begins at the sample before `start`, so a continued picture joins the part already drawn.
    // `start` must not be negative.
    const std::int32_t first = std::max(start - 1, 0);
    float px = static_cast<float>(first) * p;
    float py = v.row(trace.samples[first], true);
    bool prevFlagged = b != nullptr && trace.flagged(first);
    for (std::int32_t i = start; i < n; ++i) {
        const float x = static_cast<float>(i) * p;
        const float y = v.row(trace.samples[i]);
        const bool flagged = b != nullptr && trace.flagged(i);
        if (i > 0) {
            const float dy = y - py;
            const float d = std::max(std::fabs(dy), p);
            // The longer axis sets the step count: p = 2 and dy = 5 give five steps of (0.4, 1).
            // What truncation drops, as with d = 5.5, is covered by the splat on the sample
            // itself.
            const auto steps = static_cast<std::int32_t>(d);
            if (d > 1.0f && steps > 0) {
                const float sx = p / d, sy = dy / d;
                float qx = px, qy = py;
                for (std::int32_t k = 0; k < steps; ++k) {
                    qx += sx;
                    qy += sy;
                    splat(a, tables, qx, qy);
                    if (flagged && prevFlagged)
                        splat(*b, tables, qx, qy);
                }
            }
        }
        splat(a, tables, x, y);
        if (flagged)
            splat(*b, tables, x, y);
        px = x;
        py = y;
        prevFlagged = flagged;
    }
}

std::int32_t coverageFirstSample(std::int32_t start, float p) {
    const auto q0 = static_cast<std::int64_t>(static_cast<float>(start) * p + 0.5f);
    // Uses the same rounding as drawCoverage. With p = 0.125, start 43 falls in column 5, whose
    // samples begin at 40, so 40 is returned; start 38 also rounds to column 5 but stays 38.
    const auto lo = static_cast<std::int32_t>(static_cast<float>(4 * q0) * 0.25f / p + 0.5f);
    return std::max(std::min(start, lo), 0);
}

bool drawCoverage(ByteMap& a, ByteMap* b, RenderSupport& tables, const VerticalScale& v,
                  const Trace& trace, std::int32_t start, float p) {
    const std::int32_t n = trace.count;
    const auto q0 = static_cast<std::int64_t>(static_cast<float>(start) * p + 0.5f);
    const auto q1 = std::min(static_cast<std::int64_t>(static_cast<float>(n) * p + 0.5f), a.w);
    if (q1 <= q0 || n < 1)
        return true;
    // spread() writes up to entry 4 * q1 + 4, which the 8 spare entries cover. The count must also
    // fit the 32-bit argument.
    if (q1 * 4 + 8 > 0x7FFFFFFF || !tables.scratch.reserve(static_cast<std::int32_t>(4 * q1 + 8)))
        return false;
    std::int64_t* whole = tables.scratch.arrays[0];
    std::int64_t* negative = tables.scratch.arrays[1];
    std::int64_t* positive = tables.scratch.arrays[2];
    for (std::int64_t e = 4 * q0; e <= 4 * q0 + 4; ++e) {
        store(whole, e, Range{});
        if (b != nullptr) {
            store(negative, e, Range{});
            store(positive, e, Range{});
        }
    }
    const float perQuarter = 0.25f / p;
    for (std::int64_t j = 4 * q0; j < 4 * q1; ++j) {
        // Neighbouring quarters share their boundary sample, which leaves no gap: with p = 0.125,
        // quarter 20 reads samples 40 to 42 and quarter 21 reads 42 to 44. Near the end lo can
        // pass n - 1, and the range then stays empty.
        const auto lo = static_cast<std::int32_t>(static_cast<float>(j) * perQuarter + 0.5f);
        const auto hi = std::min(static_cast<std::int32_t>(static_cast<float>(j + 1) * perQuarter + 0.5f), n - 1);
        Range r, neg, pos;
        for (std::int32_t k = lo; k <= hi; ++k) {
            const float s = coverageValue(trace.samples[k], v);
            r.add(s);
            if (b != nullptr && trace.flagged(k))
                (s < 0.0f ? neg : pos).add(s);
        }
        spread(whole, j, r);
        if (b != nullptr) {
            spread(negative, j, neg);
            spread(positive, j, pos);
        }
    }
    for (std::int64_t q = q0; q < q1; ++q) {
        std::int64_t t[4], bottom[4];
        for (int k = 0; k < 4; ++k) {
            const Range r = load(whole, 4 * q + k);
            t[k] = v.truncatedRow(r.hi);
            bottom[k] = v.truncatedRow(r.lo);
        }
        std::sort(t, t + 4);
        std::sort(bottom, bottom + 4);
        writeCoverageColumn(a, q, t, bottom);
        if (b != nullptr) {
            // Each sign is written on its own, so a column flagged on both sides of zero is not
            // filled across the gap between them.
            for (std::int64_t* half : {negative, positive}) {
                const Range e[4] = {load(half, 4 * q), load(half, 4 * q + 1), load(half, 4 * q + 2),
                                    load(half, 4 * q + 3)};
                writeHighlightColumn(*b, q, e, v);
            }
        }
    }
    return true;
}

void writeCoverageColumn(ByteMap& map, std::int64_t x, const std::int64_t (&t)[4], const std::int64_t (&b)[4]) {
    std::int64_t y = t[0];
    auto put = [&](std::int64_t row, std::uint8_t value) {
        if (row >= 0 && row <= map.h)
            map.at(x, row) = value;
    };
    auto run = [&](std::int64_t count, std::uint8_t value) {
        for (std::int64_t k = 0; k < count; ++k)
            put(y++, value);
    };
    // Tops 10, 12, 12, 15 and bottoms 20, 22, 25, 25 give 52 on rows 10 and 11, 156 on 12 to 14,
    // 207 on 15 to 20, 156 on 21 and 22, and 104 on 23 to 25. Values replace the old bytes instead
    // of combining by maximum.
    run(t[1] - t[0], 52);
    run(t[2] - t[1], 104);
    run(t[3] - t[2], 156);
    if (t[3] <= b[0]) {
        for (y = t[3]; y <= b[0]; ++y)
            put(y, 207);
    }
    run(b[1] - b[0], 156);
    run(b[2] - b[1], 104);
    run(b[3] - b[2], 52);
}

void colourTrace(std::uint32_t* pixels, const ByteMap& a, const ByteMap* b, const RenderSupport& tables) {
    const std::uint32_t* trace = tables.ramps[displaytables::kTraceRamp];
    const std::uint32_t* weighted = tables.ramps[displaytables::kWeightedTraceRamp];
    const std::uint32_t* highlight = tables.ramps[displaytables::kWeightedHighlightRamp];
    // Pixel rows lie a.w words apart but map rows a stride apart, so the extra columns are not
    // shown. B must cover the same area as A.
    for (std::int64_t y = 0; y < a.h; ++y) {
        std::uint32_t* out = pixels + y * a.w;
        const std::uint8_t* ra = a.bytes + y * a.stride;
        if (b == nullptr) {
            for (std::int64_t x = 0; x < a.w; ++x)
                out[x] = trace[ra[x]];
        } else {
            const std::uint8_t* rb = b->bytes + y * b->stride;
            for (std::int64_t x = 0; x < a.w; ++x)
                out[x] = std::max(weighted[ra[x]], highlight[rb[x]]) | 0xFF000000u;
        }
    }
}

void drawWaveGrid(std::uint32_t* pixels, std::int64_t w, std::int64_t h, std::int64_t margin) {
    auto line = [&](std::int64_t y, std::uint32_t floor) {
        if (y < 0 || y >= h)
            return;
        // Channels are only raised, so a trace brighter than the floor keeps its colour where it
        // crosses the line.
        for (std::int64_t x = 0; x < w; ++x)
            brighten(pixels[y * w + x], floor);
    };
    line(margin, 0x20);
    line(h - 1 - margin, 0x20);
    line((h - 1) / 2, 0x40);
}

} // namespace gui::wave
