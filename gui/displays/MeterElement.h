#pragma once
// The painting elements of every bar-shaped meter: a rectangle along one
// axis (MeterElement), a bar filling a fraction of it (MeterFill) and the
// tick marks of a scale across it (MeterTicks). The renderers place them
// afresh on every draw. Main thread only; no allocation.

#include <cstdint>

#include "gui/DrawBuffer.h"
#include "gui/Geometry.h"
#include "gui/Pixels.h"
#include "params/MeterParams.h"

namespace gui {

class Palette;

/// A rectangle of the draw buffer that runs along x (axis 0) or y (axis 1).
struct MeterElement {
    explicit MeterElement(std::uint8_t axis = 0) : axis(axis) {}

    /// Stores where the next drawing goes.
    void place(const Dim& s, const Loc& o, DrawBuffer* b) {
        size = s;
        origin = o;
        buffer = b;
    }
    /// The element's length along its axis and its size across it.
    std::int64_t length() const { return size[axis]; }
    std::int64_t crossSize() const { return size[1 - axis]; }
    /// The rectangle covering [from, to) along the axis and the full cross size.
    Rect span(std::int64_t from, std::int64_t to) const;

    std::uint8_t axis;
    DrawBuffer* buffer = nullptr;
    Dim size;
    Loc origin;
};

/// A bar from a start fraction over a length fraction of the element,
/// toward larger coordinates when growForward, else toward smaller ones.
struct MeterFill : MeterElement {
    explicit MeterFill(std::uint8_t axis = 0, bool growForward = true)
        : MeterElement(axis), growForward(growForward) {}

    /// start and length are fractions (0 .. 1) of the element's length.
    void draw(ARGB colour, float start, float length) const;
    /// A fraction of the element's length in whole pixels, rounded.
    std::int64_t pixelsOf(float fraction) const;
    /// The part [from, to) of a bar from `start` (pixels along the bar's
    /// direction): what a bar of length `to` covers beyond one of length `from`.
    void drawPart(ARGB colour, float start, std::int64_t from, std::int64_t to) const;

    bool growForward;
};

/// The tick marks of a scale: major ticks in palette entry 32, minor ones in
/// 31, never on the two ends. A step of 0 draws no ticks of its kind.
struct MeterTicks : MeterElement {
    explicit MeterTicks(std::uint8_t axis = 0, const ParamScaled* scale = nullptr)
        : MeterElement(axis), scale(scale) {}

    void draw(const Palette& palette) const;

    const ParamScaled* scale;
};

/// Walks the scale values of the ticks and labels: calls visit(i, v, major)
/// for i = 1 .. N - 1 (N = |range|) with the value v at step i and whether v
/// is a multiple of the major step (a major step of 0 makes none major).
/// `vertical` makes the values count down from top to bottom.
template <typename Visit> void walkScale(const ParamScaled& s, bool vertical, Visit&& visit) {
    const std::int32_t n = s.range < 0 ? -s.range : s.range;
    if (n < 2)
        return;
    const std::int32_t d = vertical ? -1 : 1;
    std::int32_t v = ((s.range >= 0) == vertical ? s.range : 0) + d + s.start;
    for (std::int32_t i = 1; i < n; ++i, v += d)
        visit(i, v, s.primaryStep != 0 && v % s.primaryStep == 0);
}

/// The static scales of the resampler meters: the rate (-2 % .. +2 %, a tick
/// per per cent) and the filling (0 .. 100 %, major every 25, minor every 5).
const ParamScaled& resampleRateScale();
const ParamScaled& resampleFillingScale();

} // namespace gui
