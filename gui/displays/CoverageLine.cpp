/*
 * Spreads each line's weight over the float cells it passes and later turns the sums into alpha.
 * drawCoverageLine cuts a line into steps of at most one cell along its major axis, and
 * addCoverageSpan splits each step between neighbouring cells. compositeCoverage then blends each
 * cell's sum once, so lines overlapping in one target are not blended one after another.
 */
#include "gui/displays/CoverageLine.h"

#include <algorithm>
#include <cmath>

#include "gui/Pixels.h"

namespace gui {

void CoverageTarget::clear() { std::fill(cells, cells + w * h, 0.0f); }

void CoverageTarget::add(std::int64_t x, std::int64_t y, float amount) {
    if (amount > 0.0f && x >= 0 && x < w && y >= 0 && y < h)
        cells[y * w + x] += amount;
}

void addCoverageSpan(CoverageTarget& target, std::int64_t c, float a, float b, float wt, bool steep) {
    const float half = wt / 2.0f;
    for (const float e : {a, b}) {
        if (!std::isfinite(e))
            continue;
        const auto p = static_cast<std::int64_t>(e - 0.5f);
        // Cell centres lie at .5: e = 3.5 falls wholly into cell 3, while e = 3.7 with wt = 1
        // gives p = 3, w1 = 0.4 and w2 = 0.1.
        const float w1 = (1.5f - e + static_cast<float>(p)) * half;
        const float w2 = half - w1;
        if (steep) {
            target.add(p, c, w1);
            target.add(p + 1, c, w2);
        } else {
            target.add(c, p, w1);
            target.add(c, p + 1, w2);
        }
    }
}

void drawCoverageLine(CoverageTarget& target, float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0;
    const float dy = std::fabs(y1 - y0);
    const bool steep = dy > dx;
    float ms = steep ? y0 : x0, as = steep ? x0 : y0;
    float me = steep ? y1 : x1, ae = steep ? x1 : y1;
    if (me < ms) {
        std::swap(ms, me);
        std::swap(as, ae);
    }
    const float len = me - ms;
    const float slope = len != 0.0f ? (ae - as) / len : 1.0f;
    const float weight = std::min(len, 1.0f);
    // Zero length, or a NaN on the major axis, ends here, before the casts to integers.
    if (!(weight > 0.0f))
        return;
    const float b = as - slope * ms;
    const auto c0 = static_cast<std::int64_t>(ms);
    const auto c0Up = static_cast<std::int64_t>(std::ceil(ms));
    const auto cE = static_cast<std::int64_t>(me);
    // End columns weigh by the length inside them: a flat line from x = 1.25 to 3.5 adds 0.75 to
    // column 1, 1 to column 2 (in the loop) and 0.5 to column 3. Two ends within one column share
    // the weight in halves.
    if (c0 != c0Up)
        addCoverageSpan(target, c0, as, static_cast<float>(c0Up) * slope + b,
                        c0 == cE ? 0.5f * weight : 1.0f - ms + static_cast<float>(c0), steep);
    if (me != static_cast<float>(cE))
        addCoverageSpan(target, cE, static_cast<float>(cE) * slope + b, ae,
                        c0 == cE ? (c0 == c0Up ? 1.0f : 0.5f) * weight : me - static_cast<float>(cE), steep);
    // Columns beyond the target add nothing: walk only the ones inside it.
    const std::int64_t extent = steep ? target.h : target.w;
    for (std::int64_t c = std::max<std::int64_t>(c0Up, 0); c < std::min(cE, extent); ++c) {
        const float at = static_cast<float>(c) * slope + b;
        addCoverageSpan(target, c, at, at + slope, weight, steep);
    }
}

void compositeCoverage(const CoverageTarget& target, std::uint32_t* pixels, std::uint32_t rgb) {
    const std::int64_t n = target.w * target.h;
    for (std::int64_t i = 0; i < n; ++i) {
        const float c = target.cells[i];
        if (c <= 0.0f)
            continue;
        const std::uint32_t a = c >= 1.0f ? 255u : static_cast<std::uint32_t>(c * 255.0f);
        blendPremultipliedPixel(pixels[i], premultiplyColour(rgb, a));
    }
}

// The vector never shrinks, so target() needs no allocation; growing it invalidates targets handed
// out earlier.
void CoverageBuffer::resize(std::int64_t w, std::int64_t h) {
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(h, 0));
    if (cells_.size() < n)
        cells_.resize(n);
    std::fill(cells_.begin(), cells_.end(), 0.0f);
    w_ = w;
    h_ = h;
}

CoverageTarget CoverageBuffer::target() {
    CoverageTarget t{cells_.data(), w_, h_};
    t.clear();
    return t;
}

} // namespace gui
