/*
 * Draws the spectrum of the multiplex signal into a bitmap. render() has the parameter transform
 * the recorded samples into power bins and passes them, with the parameter's two byte maps, to
 * drawSpectrum(). There levelRow() turns bin sums into rows, the rows are gathered per quarter
 * column and written to the outline map as coverage, and the outline is combined with the fill map
 * into pixels. The fill map carries over from picture to picture, which is how persistence fades
 * earlier ones; setSize() sizes both maps along with the bitmap.
 */
#include "gui/displays/MpxBox.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/DisplayTables.h"
#include "params/WebDisplayEncoder.h"

namespace gui {

namespace {

/// A quarter column's rows: the smallest and the largest, in an 8-byte entry.
struct Rows {
    float lo = 1e7f;
    float hi = -1e7f;
};

// Entries live in an array of std::int64_t, so their bytes are copied; reading them through a cast
// pointer would break the aliasing rules. Rows has to stay 8 bytes, one array element.
Rows load(const std::int64_t* a, std::int64_t i) {
    Rows r;
    std::memcpy(static_cast<void*>(&r), a + i, sizeof r);
    return r;
}
void store(std::int64_t* a, std::int64_t i, const Rows& r) { std::memcpy(a + i, &r, sizeof r); }

/// Entry j of the log curve, continued by its two constants (entries 128, 129).
float logEntry(const RenderSupport& t, int j) { return j < 128 ? t.logCurve[j] : t.constants[j - 128]; }

// Adds red, green and blue separately and caps each at 255: 0xF0 + 0x20 gives 0xFF and carries
// nothing into the next channel. The result is always opaque.
std::uint32_t addChannels(std::uint32_t a, std::uint32_t b) {
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= std::min<std::uint32_t>(((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu), 255u) << shift;
    return out;
}

} // namespace

GUI_PMpx::GUI_PMpx(VisualController* parent, PMpx* param)
    : GUI_QK_BufferedContent<PMpx>(parent, param), record(&param->records[0]) {
    setSize(Dim(300, 100));
}

void GUI_PMpx::setSize(const Dim& s) {
    // With allocationFailed set, the same size is let through so that it can be tried again.
    if (s.x() < 0 || s.y() < 0 || (s == size && !allocationFailed))
        return;
    param->prepareViewBuffers(0, wave::mapBytes(s.x(), s.y()));
    GUI_QK_BufferedContent<PMpx>::setSize(s);
}

bool GUI_PMpx::checkNewData() {
    valid = !resized && record->count < 1;
    resized = false;
    return !valid;
}

void GUI_PMpx::render() {
    const std::int32_t count = record->count;
    if (count < 1)
        return;
    if (reserveDrawBuffers(drawRecord, count, false, false)) {
        param->computeSpectrum(0, drawRecord.first, count, displayDelay(param->owner, 0));
        // The bins covering 0 Hz to the upper frequency. The record keeps the
        // sample count, so a repaint before the next update transforms as many.
        const std::int32_t n = param->getSpectrumWidth(count);
        if (n > 0 && width() >= 1 && height() >= 1) {
            wave::ByteMap fill(param->getViewBufferA(0), width(), height());
            wave::ByteMap outline(param->getViewBufferB(0), width(), height());
            drawSpectrum(pixels, fill, outline, wave::tablesOf(drawBuffer), drawRecord.first, n,
                         param->getDetailFlag());
        }
    }
    --drawRecord.uses;
}

float GUI_PMpx::levelRow(float t, std::int64_t h, const RenderSupport& tables) {
    // A sum whose half lies outside 0 to 2^32 counts as 0, and so does NaN. Full scale is a sum of
    // about 2.2e8; a sum of 5.5e7 gives x = 0.25, a = 0.5 and u = 64, halfway along the log curve.
    float x = t * 0.5f >= 0.0f && t * 0.5f <= 4294967296.0f ? t * 4.5454547e-9f : 0.0f;
    x = std::max(x, 1e-7f);
    const float a = std::min(std::sqrt(x), 1.0f);
    const float u = a * 128.0f;
    const auto j = static_cast<int>(u);
    // At full scale j is 128 and j + 1 is 129, which is why logEntry() has to reach past the 128
    // table values.
    const float f = u - static_cast<float>(j);
    return ((1.0f - f) * logEntry(tables, j) + f * logEntry(tables, j + 1)) * -static_cast<float>(h - 1);
}

bool GUI_PMpx::drawSpectrum(std::uint32_t* pixels, wave::ByteMap& fill, wave::ByteMap& outline,
                            RenderSupport& tables, const float* s, std::int32_t n, bool persistence) {
    const std::int64_t w = fill.w, h = fill.h;
    if (!persistence) {
        fill.clearVisible();
        outline.clearVisible();
    }
    const float p = static_cast<float>(w) / static_cast<float>(std::max(n, 1));
    const auto columns = std::min(static_cast<std::int64_t>(static_cast<float>(n) * p + 0.5f), w);
    if (!tables.scratch.reserve(static_cast<std::int32_t>(4 * columns + 8)))
        return false;
    std::int64_t* e = tables.scratch.arrays[0];
    // The loop merges into entries 0 to 2 before any store at j + 3 could have set them, so they
    // need empty rows to start from.
    for (int k = 0; k < 3; ++k)
        store(e, k, Rows{});
    const float perQuarter = 0.25f / p;
    for (std::int64_t j = 0; j < 4 * columns; ++j) {
        const auto lo = static_cast<std::int32_t>(static_cast<float>(j) * perQuarter + 0.5f);
        const auto hi = std::min(static_cast<std::int32_t>(static_cast<float>(j + 1) * perQuarter + 0.5f), n - 1);
        Rows r;
        // The sum reads up to s[n + 1], so the array must hold two values beyond the n bins. Where
        // lo exceeds hi, at the right end, r stays empty and widens nothing.
        for (std::int32_t k = lo; k <= hi; ++k) {
            // Three neighbouring bins; a sum that is not finite counts as 0.
            float t = s[k] + s[k + 1] + s[k + 2];
            if (!std::isfinite(t))
                t = 0.0f;
            const float y = levelRow(t, h, tables);
            r.lo = std::min(r.lo, y);
            r.hi = std::max(r.hi, y);
        }
        // Quarter j widens entries j to j + 2 and starts entry j + 3. Entry m therefore ends up
        // covering quarters m - 3 to m, a window one column wide.
        for (std::int64_t m = j; m <= j + 2; ++m) {
            Rows merged = load(e, m);
            merged.lo = std::min(merged.lo, r.lo);
            merged.hi = std::max(merged.hi, r.hi);
            store(e, m, merged);
        }
        store(e, j + 3, r);
    }
    for (std::int64_t q = 0; q < columns; ++q) {
        std::int64_t t[4], b[4];
        for (int k = 0; k < 4; ++k) {
            const Rows r = load(e, 4 * q + k);
            t[k] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::max(r.lo, -1.0f)), 0, h + 1);
            b[k] = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min(r.hi, 1e7f)), 0, h);
        }
        std::sort(t, t + 4);
        std::sort(b, b + 4);
        wave::writeCoverageColumn(outline, q, t, b);
    }

    // The strongest value of each column flows down to the bottom row: an
    // area filled below the outline, which is drawn over it.
    const std::uint32_t* fillRamp = tables.ramps[displaytables::kSpectrumFillRamp];
    const std::uint32_t* trace = tables.ramps[displaytables::kWeightedTraceRamp];
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
            const std::uint8_t b = outline.at(x, y);
            // The cap of 138 keeps one and a half times the coverage, at most 207, within a byte;
            // 100 becomes 150. The outline is zeroed once read, ready for the next picture.
            const std::uint8_t bc = std::min<std::uint8_t>(b, 138);
            outline.at(x, y) = 0;
            std::uint8_t a = std::max<std::uint8_t>(fill.at(x, y), static_cast<std::uint8_t>(bc + bc / 2));
            if (y > 0) {
                std::uint8_t& above = fill.at(x, y - 1);
                // The row above still holds its full value here, so the maximum travels down the
                // column. It may be decayed or cleared for the next picture only after this read.
                a = std::max(a, above);
                above = persistence ? displaytables::kDecay[above] : 0;
            }
            fill.at(x, y) = a;
            pixels[y * w + x] = addChannels(fillRamp[b], trace[a]);
        }
    }
    // No row below takes over from the bottom row, so its decay or clearing is done separately.
    for (std::int64_t x = 0; h > 0 && x < w; ++x) {
        std::uint8_t& last = fill.at(x, h - 1);
        last = persistence ? displaytables::kDecay[last] : 0;
    }
    // Nine steps of 5 dB make the 45 dB axis, hence eight inner lines; with h = 100 the first one
    // is row 11.
    for (int k = 1; k <= 8; ++k) {
        const auto y = static_cast<std::int64_t>(static_cast<double>(k) / 9.0 * static_cast<double>(h - 1) + 0.5);
        for (std::int64_t x = 0; y < h && x < w; ++x)
            wave::brighten(pixels[y * w + x], 0x40);
    }
    return true;
}

MpxBox::MpxBox(VisualController* parent, PMpx* param)
    : BoundContentBox<PMpx, GUI_PMpx>(parent, param, ValueChangeForm::Checking) {
    finishConstruction();
}

void MpxBox::applyMetrics() {
    BoundContentBox<PMpx, GUI_PMpx>::applyMetrics();
    setMinSize(display::graphSize(dpi));
}

} // namespace gui
