/*
 * Converts fractions and scale steps into pixel rectangles and fills them in the draw buffer. Bars
 * and ticks share span(), which maps a range along the element's axis to a rectangle, so the code
 * above it need not know the orientation. An element must have been placed first: without a buffer
 * nothing is drawn.
 */
#include "gui/displays/MeterElement.h"

#include <algorithm>

#include "gui/Palette.h"
#include "gui/displays/ContentBox.h"

namespace gui {

Rect MeterElement::span(std::int64_t from, std::int64_t to) const {
    if (axis == 0)
        return Rect(origin.x() + from, origin.x() + to, origin.y(), origin.y() + size.y());
    return Rect(origin.x(), origin.x() + size.x(), origin.y() + from, origin.y() + to);
}

// Halves round up: 0.25 of 10 pixels gives 3. The fraction is not clamped here.
std::int64_t MeterFill::pixelsOf(float fraction) const {
    return static_cast<std::int32_t>(fraction * static_cast<double>(length()) + 0.5);
}

void MeterFill::draw(ARGB colour, float start, float length) const {
    drawPart(colour, start, 0, pixelsOf(length));
}

void MeterFill::drawPart(ARGB colour, float start, std::int64_t from, std::int64_t to) const {
    if (buffer == nullptr || to <= from)
        return;
    const std::int64_t p = pixelsOf(start);
    // With 100 pixels, the part [60, 80) covers [60, 80) forwards from start 0, but [20, 40)
    // backwards from start 1.
    const Rect r = growForward ? span(p + from, p + to) : span(p - to, p - from);
    if (r.isEmpty())
        return;
    display::fillRect(*buffer, r, colour);
}

void MeterTicks::draw(const Palette& palette) const {
    if (buffer == nullptr || scale == nullptr)
        return;
    const std::int64_t l = length();
    const std::int64_t thickness = l < 2 ? l : 1;
    const std::int32_t n = scale->range < 0 ? -scale->range : scale->range;
    const std::int32_t minor = scale->secondaryStep;
    // Also keeps a step of 0 away from the modulo below.
    const bool minorDiffers = minor != 0 && minor != scale->primaryStep;
    walkScale(*scale, axis == 1, [&](std::int32_t i, std::int32_t v, bool major) {
        if (!major && !(minorDiffers && v % minor == 0))
            return;
        std::int64_t p = static_cast<std::int64_t>(static_cast<double>(i) * static_cast<double>(l) / n + 0.5);
        // Rounding can reach the end on a tiny meter: l = 2, n = 4, i = 3 gives 2, which is pulled
        // back to 1.
        p = std::min(p, l - 1);
        display::fillRect(*buffer, span(p, p + thickness), palette.colour(major ? 32 : 31));
    });
}

const ParamScaled& resampleRateScale() {
    // Built on the first call and kept, so meters may hold its address.
    static const ParamScaled scale(2, 4, -2, 1, 1);
    return scale;
}

const ParamScaled& resampleFillingScale() {
    static const ParamScaled scale(2, 100, 0, 25, 5);
    return scale;
}

} // namespace gui
