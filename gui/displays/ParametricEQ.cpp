/*
 * Draws an equaliser's set points and its effective response, labels the axes, shows both values
 * at the pointer and lets the user draw the set points with the mouse. render() puts the grid and
 * both curves into the bitmap, while draw() writes the labels over it on each draw. A press stores
 * one point and starts a stroke; each drag fills the points between the last position and the new
 * one through lastIndex and lastValue; the release finishes the stroke. The drag origin marks a
 * stroke in progress, and it keeps the readout visible even away from the box.
 */
#include "gui/displays/ParametricEQ.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "gui/Font.h"
#include "gui/controls/ControlLook.h"
#include "params/ParamIds.h"
#include "params/ParamOwner.h"

namespace gui {

namespace {

/// Half the sample rate: the top frequency of the equaliser's response.
float nyquistOf(const PPeq& peq) {
    // Without an owner there is no sample rate to ask for, and the top of the display's axis is
    // used.
    return peq.owner != nullptr ? peq.owner->getSampleRate() * 0.5f : 24000.0f;
}

/// The frequency of response point i of `count`.
float responseFrequency(std::int32_t i, std::int32_t count, float nyquist) {
    // Points are evenly spaced in frequency: with 5 points up to 24000 Hz, point 1 is at 6000 Hz.
    // The 10 Hz floor is the start of the logarithmic axis, and a count of 1 does not divide by
    // zero.
    return std::max(static_cast<float>(i) * nyquist / static_cast<float>(std::max(count - 1, 1)), 10.0f);
}

/// Joins (0, rows[0]), the inner points and (w, rows[last]) with coverage lines.
template <typename PointAt>
void drawPolyline(CoverageTarget& target, std::int32_t inner, float firstRow, float lastRow, float w,
                  PointAt point) {
    // The inner points have to come in order from left to right, as each line starts where the
    // previous one ended. With none, a single straight line joins the two ends.
    float x = 0.0f, y = firstRow;
    for (std::int32_t i = 0; i < inner; ++i) {
        const auto [px, py] = point(i);
        drawCoverageLine(target, x, y, px, py);
        x = px;
        y = py;
    }
    drawCoverageLine(target, x, y, w, lastRow);
}

/// Moves two labels apart by half their vertical overlap each.
void separate(std::int64_t& y1, std::int64_t h1, std::int64_t& y2, std::int64_t h2) {
    // The first branch applies when label 1 ends inside label 2, the second when label 2 ends
    // inside label 1. With y1 = 100, y2 = 110 and both heights 20, d is 10 and the labels move to
    // 95 and 115, just touching.
    if (y2 < y1 + h1 && y1 + h1 <= y2 + h2) {
        const std::int64_t d = y1 + h1 - y2;
        y1 -= d / 2;
        y2 += d / 2;
    } else if (y1 < y2 + h2 && y2 + h2 <= y1 + h1) {
        const std::int64_t d = y2 + h2 - y1;
        y2 -= d / 2;
        y1 += d / 2;
    }
}

} // namespace

bool isDelayEqualiser(const PPeq& peq) {
    // The identifier alone decides, by containing this text; a parameter without one counts as an
    // ordinary equaliser. The answer selects ms or dB in the labels and the readout.
    const char* name = paramIdentifier(peq.id);
    return name != nullptr && std::string_view(name).find("phaseequalizer_peq") != std::string_view::npos;
}

void drawFrequencyGrid(std::uint32_t* pixels, std::int64_t w, std::int64_t h, const VisualController& palette) {
    for (int decade = 10; decade <= 10000; decade *= 10) {
        for (int k = 1; k <= 9; ++k) {
            const int f = k * decade;
            // The last line is therefore 20 kHz, at k = 2 of the top decade.
            if (f > 20000)
                break;
            // Entry 37 marks 100 Hz, 1 kHz and 10 kHz, entry 38 the fives such as 500 Hz, and 39
            // the rest. The 10 Hz line at the left edge also gets 39.
            const int entry = k == 1 && decade >= 100 ? 37 : k == 5 && decade >= 10 ? 38 : 39;
            const auto x = static_cast<std::int64_t>(frequencyToAxis(static_cast<float>(f)) * static_cast<float>(w) + 0.5f);
            if (x < 0 || x >= w)
                continue;
            const ARGB c = paletteColour(palette, entry);
            for (std::int64_t y = 0; y < h; ++y)
                pixels[y * w + x] = c;
        }
    }
}

// ---------------------------------------------------------------- GUI_PPeq

GUI_PPeq::GUI_PPeq(VisualController* parent, PPeq* param) : GUI_QK_BufferedContent<PPeq>(parent, param) {
    setSize(Dim(300, 100));
}

void GUI_PPeq::setSize(const Dim& s) {
    if (s.x() < 0 || s.y() < 0 || (s == size && !allocationFailed))
        return;
    // Coverage is kept at the bitmap's size, since render() draws the curves there before
    // compositing them into the pixels.
    coverage.resize(s.x(), s.y());
    GUI_QK_BufferedContent<PPeq>::setSize(s);
}

void GUI_PPeq::render() {
    const std::int64_t w = width(), h = height();
    clearTo(0xFF000000u);
    if (w < 1 || h < 1)
        return;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    drawFrequencyGrid(pixels, w, h, *this);
    const int r = param->range;
    const bool uni = param->oneSided != 0;
    auto hline = [&](std::int64_t y, int entry) {
        if (y >= 0 && y < h)
            setRow(y, 0, w - 1, colour(entry));
    };
    // One line per unit, leaving out the two ends of the range. One-sided, level 5 of range 20
    // lies at three quarters of the height; two-sided, k = 0 is the middle line and the others
    // mirror around it.
    if (uni && r > 1) {
        for (int k = 1; k <= r - 1; ++k)
            hline(static_cast<std::int64_t>((1.0f - static_cast<float>(k) / r) * (fh - 1) + 0.5f), k % 5 == 0 ? 38 : 39);
    } else if (!uni && r >= 1) {
        for (int k = 1 - r; k <= r - 1; ++k)
            hline(static_cast<std::int64_t>((static_cast<float>(k) / r * 0.5f + 0.5f) * (fh - 1) + 0.5f),
                  k == 0 ? 37 : k % 6 == 0 ? 38 : 39);
    }
    const float range = static_cast<float>(r);
    auto row = [&](float v) { return eqValueToY(v, fh, range, uni); };

    // The set points, spread evenly from the left edge to the right edge.
    const std::int32_t n = param->pointCount;
    CoverageTarget target = coverage.target();
    if (n >= 1) {
        // With one or two points the two ends say everything, and skipping the inner points also
        // avoids dividing by n - 1 = 0. From three on, all n points are visited, so the first and
        // last lines have no length.
        const std::int32_t inner = n <= 2 ? 0 : n;
        drawPolyline(target, inner, row(param->getValueAt(0)), row(param->getValueAt(n - 1)), fw, [&](std::int32_t i) {
            const float x = std::clamp(static_cast<float>(i) / static_cast<float>(n - 1) * fw, 0.0f, fw);
            return std::pair{x, row(param->getValueAt(i))};
        });
        // The set curve is composited before the response is drawn, so each gets its own colour
        // and the response comes later, on top.
        compositeCoverage(target, pixels, kSetCurve);
    }

    // The effective response, recomputed for the current sample rate.
    const std::int32_t c = param->computeResponse();
    if (c >= 1) {
        // m is the index of the last value. With a single value m is 0 and no inner point is asked
        // for, so the division by m below does not happen.
        const std::int32_t m = c - 1;
        const float nyquist = nyquistOf(*param);
        const float* resp = param->response.get();
        target = coverage.target();
        drawPolyline(target, std::max(m - 1, 0), row(resp[0]), row(resp[m]), fw, [&](std::int32_t k) {
            // The inner points are values 1 to m - 1; values 0 and m are the ends that
            // drawPolyline() joins to the left and right edges.
            const std::int32_t i = k + 1;
            const float f = std::max(static_cast<float>(i) * nyquist / static_cast<float>(m), 10.0f);
            const float t = f >= 24000.0f ? 1.0f : frequencyToAxis(f);
            return std::pair{std::clamp(t * fw, 0.0f, fw), row(resp[i])};
        });
        compositeCoverage(target, pixels, kResponse);
    }
}

Text& GUI_PPeq::labelText(const std::string& s) {
    // Each distinct string gets one Text, made on first use and kept for later draws. The length
    // passed is the byte count, which matches the number of code points only for ASCII, so labels
    // have to stay ASCII.
    std::unique_ptr<Text>& t = labels[s];
    if (t == nullptr)
        t = std::make_unique<Text>(this, getFont(4), toCodePoints(s),
                                   static_cast<std::int32_t>(s.size()));
    return *t;
}

void GUI_PPeq::draw(const Loc& origin) {
    // The picture has to be drawn first, as the labels go directly into the draw buffer over it
    // and are not part of the bitmap.
    GUI_QK_BufferedContent<PPeq>::draw(origin);
    const std::int64_t w = width(), h = height();
    if (!active || pixels == nullptr || w < 1 || h < 1)
        return;
    const ARGB c = colour(27); // as the meters' scale labels
    const std::int64_t pad = std::max<std::int64_t>(metric::padding(dpi) / 3, 1);
    const auto put = [&](Text& t, std::int64_t x, std::int64_t y) {
        t.draw(*drawBuffer, Loc(origin.x() + x, origin.y() + y), c);
    };

    // The decades along the bottom, each just right of its line.
    std::int64_t bottomRow = h; // the top of the frequency labels
    for (const auto& [f, text] :
         {std::pair{100.0f, "100 Hz"}, {1000.0f, "1 kHz"}, {10000.0f, "10 kHz"}}) {
        Text& t = labelText(text);
        const Dim size = t.contentSize();
        const auto x =
            static_cast<std::int64_t>(frequencyToAxis(f) * static_cast<float>(w) + 0.5f) + pad;
        const std::int64_t y = h - size.y() - pad;
        // A label that would cross the right edge or start above the top is left out, and then
        // does not lower the room for the level labels.
        if (x + size.x() > w || y < 0)
            continue;
        put(t, x, y);
        bottomRow = std::min(bottomRow, y);
    }

    // The levels of the brighter level lines (every 6 dB, every 5 on a
    // one-sided display; 3 and 1 on a two-sided one of less than ±12 and
    // ±6, 1 on a one-sided one below 10) and of the middle line along the
    // left edge, each just above its line; one that would run into the
    // label above it is left out.
    const int r = param->range;
    if (r < 1)
        return;
    const bool uni = param->oneSided != 0;
    const char* unit = isDelayEqualiser(*param) ? "ms" : "dB";
    // A two-sided range of 18 has step 6 and labels 12, 6, 0, -6 and -12; a range of 8 has step 3
    // and labels 6, 3, 0, -3 and -6.
    const int step = uni ? (r >= 10 ? 5 : 1) : (r >= 12 ? 6 : r >= 6 ? 3 : 1);
    const float fh = static_cast<float>(h), range = static_cast<float>(r);
    std::int64_t free = 0; // the first row below the last label drawn
    // Counting down from the highest level walks the display from top to bottom, which the single
    // value in free relies on. The two ends of the range have no line and so no label.
    for (int k = r; k >= (uni ? 0 : -r); k -= 1) {
        if (k % step != 0 || k == r || k == (uni ? 0 : -r))
            continue;
        char text[16];
        std::snprintf(text, sizeof text, k > 0 && !uni ? "+%d %s" : "%d %s", k, unit);
        Text& t = labelText(text);
        const Dim size = t.contentSize();
        // Just above its line, as the decades stand right of theirs.
        const auto row =
            static_cast<std::int64_t>(eqValueToY(static_cast<float>(k), fh, range, uni));
        const std::int64_t y = row - size.y() - pad / 2;
        // Starting at 0, free also drops a label that would stick out above the top edge;
        // bottomRow keeps the levels clear of the frequency labels.
        if (y < free || y + size.y() > bottomRow || size.x() + pad > w)
            continue;
        put(t, pad, y);
        free = y + size.y();
    }
}

// ---------------------------------------------------------------- readout

FrequencyDisplayPEQ::FrequencyDisplayPEQ(VisualController* display, Box* displayBox, PPeq* param)
    : FrequencyDisplay<PPeq>(display, displayBox, param), setMarker(this), effectiveMarker(this) {}

void FrequencyDisplayPEQ::showReadout(bool show) {
    FrequencyDisplay<PPeq>::showReadout(show);
    setMarker.setShown(show);
    effectiveMarker.setShown(show);
}

void FrequencyDisplayPEQ::colourMarkers() {
    setMarker.setColour(*this, 0xFF408030u);
    effectiveMarker.setColour(*this, 0xFF00FFFFu);
}

// Finds the response at axis position t, where 0 is the left edge and 1 the right. Fewer than two
// values cannot be interpolated: the result is false and value is 0.
bool FrequencyDisplayPEQ::effectiveValueAt(float t, float& value) const {
    const std::int32_t c = param->binCount;
    value = 0.0f;
    if (c - 1 < 1)
        return false;
    const float* r = param->response.get();
    const float nyquist = nyquistOf(*param);
    // Undoes the logarithmic axis: t = 0 is 10 Hz, t = 1 is 24 kHz, and t = 0.5 is their geometric
    // mean, about 490 Hz.
    const float f = std::exp(t * 7.7832236f + 2.3025851f);
    if (f <= 10.0f) {
        value = r[0];
    } else if (t >= 1.0f || f >= 24000.0f || f >= nyquist) {
        // Below 48 kHz the response ends at half the sample rate: its last
        // value holds from there to the right edge.
        value = r[c - 1];
    } else {
        // With 5 values up to 24000 Hz, 9000 Hz gives 1.5, so i = 1; it lies halfway between 6000
        // and 12000 Hz, and the result is the mean of values 1 and 2. The clamp keeps i + 1 a
        // valid index even if rounding carries the quotient to the end.
        const auto i = std::clamp<std::int32_t>(static_cast<std::int32_t>(f * static_cast<float>(c - 1) / nyquist), 0, c - 2);
        const float fi = responseFrequency(i, c, nyquist), fj = responseFrequency(i + 1, c, nyquist);
        // Two neighbours can both be lifted to the 10 Hz floor, and then the slope would divide by
        // zero.
        value = fj != fi ? r[i] + (f - fi) * (r[i + 1] - r[i]) / (fj - fi) : r[i + 1];
    }
    return true;
}

void FrequencyDisplayPEQ::placeMarkers() {
    const bool ms = isDelayEqualiser(*param);
    const float h = static_cast<float>(lastSize.y());
    const float range = static_cast<float>(param->range);
    const bool uni = param->oneSided != 0;
    // At least 1, so that the index below does not become -1 when there are no points.
    const std::int32_t n = std::max(param->pointCount, 1);
    // Takes the nearest point without interpolating: with 32 points, position 0.5 reads point 16.
    // At the right edge rounding gives n, which is brought back to the last point.
    const float setValue = param->getValueAt(std::min<std::int32_t>(static_cast<std::int32_t>(std::lround(n * position)), n - 1));
    char t[64];
    std::snprintf(t, sizeof t, ms ? "Set value: %+.01f ms" : "Set value: %+.02f dB", static_cast<double>(setValue));
    setMarker.setText(t);
    float effective = 0.0f;
    // Without a response, effective stays 0 and the second marker sits at the row of level 0 with
    // its replacement text.
    if (effectiveValueAt(position, effective))
        std::snprintf(t, sizeof t, ms ? "Effective value: %+.01f ms" : "Effective value: %+.02f dB",
                      static_cast<double>(effective));
    else
        std::snprintf(t, sizeof t, "No value found");
    effectiveMarker.setText(t);

    const std::int64_t x = lastPointerX;
    const std::int64_t ySet = lastOrigin.y() + static_cast<std::int64_t>(eqValueToY(setValue, h, range, uni));
    const std::int64_t yEff = lastOrigin.y() + static_cast<std::int64_t>(eqValueToY(effective, h, range, uni));
    const Rect inside(lastOrigin.x(), lastOrigin.x() + lastSize.x(), lastOrigin.y(),
                      lastOrigin.y() + lastSize.y());
    setMarker.place(x, ySet, inside);
    effectiveMarker.place(x, yEff, inside);
    // Labels that overlap are pushed apart, one above the other.
    std::int64_t y1 = setMarker.label.getOffset().y(), y2 = effectiveMarker.label.getOffset().y();
    // The heights are read after setText(), because the labels must be separated by the size of
    // their current text.
    const std::int64_t h1 = setMarker.label.getPreferredSize().y(),
                       h2 = effectiveMarker.label.getPreferredSize().y();
    separate(y1, h1, y2, h2);
    // The pair stays within the display's height, moved as one.
    const std::int64_t top = lastOrigin.y() - overlayOrigin(setMarker.label).y(),
                       bottom = top + lastSize.y();
    const std::int64_t high = std::min(y1, y2), low = std::max(y1 + h1, y2 + h2);
    // Adding one shift to both labels keeps the gap made by separate(). With top at 0 and the
    // higher label at -5, both move down by 5. The top is tested first, so a pair too tall for the
    // display keeps its upper label visible.
    const std::int64_t shift = high < top ? top - high : low > bottom ? bottom - low : 0;
    y1 += shift;
    y2 += shift;
    setMarker.label.setOffset(Loc(setMarker.label.getOffset().x(), y1));
    effectiveMarker.label.setOffset(Loc(effectiveMarker.label.getOffset().x(), y2));
}

// ---------------------------------------------------------------- ParametricEQ

ParametricEQ::ParametricEQ(VisualController* parent, PPeq* param)
    : BoundContentBox<PPeq, GUI_PPeq>(parent, param, ValueChangeForm::Simple), readout(this, this, param),
      downHandler(this, &ParametricEQ::onLeftDown), dragHandler(this, &ParametricEQ::onDrag),
      upHandler(this, &ParametricEQ::onLeftUp), moveHandler(this, &ParametricEQ::onPointerMove) {
    // The handlers are members of the box, so the registered pointers hold for as long as it
    // lives.
    setHandler(EventKind::PointerMove, &moveHandler);
    setHandler(EventKind::LeftPress, &downHandler);
    setHandler(EventKind::LeftDrag, &dragHandler);
    setHandler(EventKind::LeftRelease, &upHandler);
    setCursorKind(1);
    finishConstruction();
}

// Hides the readout while its markers still exist, before the members are destroyed.
ParametricEQ::~ParametricEQ() { readout.showReadout(false); }

void ParametricEQ::applyMetrics() {
    BoundContentBox<PPeq, GUI_PPeq>::applyMetrics();
    const std::int64_t unit = metric::wideUnit(dpi);
    setMinSize(Dim(2 * unit, unit));
    setPreferredSize(0, 4 * unit);
    setPreferredSize(1, 2 * unit);
}

void ParametricEQ::onValueChanged() {
    // The readout is refreshed too, since the value under a resting pointer may have changed.
    updateReadout();
    BoundContentBox<PPeq, GUI_PPeq>::onValueChanged();
}

void ParametricEQ::onStateChanged() {
    // The base class goes first so that the readout is judged by the state it leaves behind.
    BoundContentBox<PPeq, GUI_PPeq>::onStateChanged();
    updateReadout();
}

void ParametricEQ::setEnabled(bool on) {
    // Ends a stroke in progress before the state changes. The null window keeps onLeftUp() from
    // storing one more segment; without a stroke the call does nothing.
    onLeftUp(nullptr);
    BoundContentBox<PPeq, GUI_PPeq>::setEnabled(on);
}

void ParametricEQ::updateReadout() {
    const Loc origin = getContentOrigin();
    const Dim size = getContentSize();
    bool show = false;
    if (param->binCount > 0) {
        // During a stroke the pointer may leave the box, so hover is not asked for; the clamp
        // below then holds the readout at the nearer edge.
        if (getDragOrigin().isValid())
            show = true;
        else if (isHoveredFlag() && renderer.active)
            show = isUnderPointer();
    }
    const std::int64_t x = std::clamp(inputState().pointerPos.x(), origin.x(), origin.x() + size.x());
    readout.update(show, size, origin, x);
}

bool ParametricEQ::onPointerMove(EventWindow* window) {
    // The hover flag has to be current before updateReadout() reads it.
    const bool hover = Box::updateHover(window);
    updateReadout();
    return hover;
}

// Maps a pointer position to a point index and a value. With 32 points and range 12, a pointer in
// the middle across and a quarter down gives point 16 and value 6 on a two-sided display, or 9 on
// a one-sided one. Without any points the index is still 0, so callers have to check the count
// first.
std::pair<int, float> ParametricEQ::pointAt(const Loc& p) const {
    const Loc o = getContentOrigin();
    const Dim s = getContentSize();
    const float fx = s.x() > 0 ? static_cast<float>(p.x() - o.x()) / static_cast<float>(s.x()) : 0.0f;
    const float fy = s.y() > 0 ? static_cast<float>(p.y() - o.y()) / static_cast<float>(s.y()) : 0.0f;
    const std::int32_t n = param->pointCount;
    const int i = std::clamp(static_cast<int>(std::lround(fx * static_cast<float>(n))), 0, std::max(n - 1, 0));
    // Not clamped: a stroke above the top stores values above the range.
    const float value = static_cast<float>(param->range) * (1.0f - fy * (param->oneSided != 0 ? 1.0f : 2.0f));
    return {i, value};
}

bool ParametricEQ::onLeftDown(EventWindow* window) {
    // capturePointer() comes last, so the pointer is captured only for a press that will really
    // draw.
    if (!renderer.active || !isEnabled() || param->pointCount < 1 || !capturePointer(window))
        return false;
    const auto [i, value] = pointAt(inputState().pointerPos);
    // Remembered as the start of the first segment that onDrag() draws.
    lastIndex = i;
    lastValue = value;
    param->setPoint(i, value, true, true);
    recordDragStart();
    return true;
}

bool ParametricEQ::onDrag(EventWindow*) {
    if (!getDragOrigin().isValid() || lastIndex < 0)
        return false;
    const auto [iNew, vNew] = pointAt(inputState().pointerPos);
    const int iOld = lastIndex;
    const float vOld = lastValue;
    // Updated before the points are stored, so the next segment starts where this one ends.
    lastIndex = iNew;
    lastValue = vNew;
    const bool forward = iNew >= iOld;
    const int lo = forward ? iOld : iNew, hi = forward ? iNew : iOld;
    const float vLo = forward ? vOld : vNew, vHi = forward ? vNew : vOld;
    // A fast move can skip points, so those in between are interpolated. From point 3 at value 0
    // to point 7 at value 8, points 3 to 6 get 0, 2, 4 and 6. Swapping the ends for leftward
    // strokes lets one loop serve both directions.
    for (int k = lo; k < hi; ++k)
        param->setPoint(k, vLo + static_cast<float>(k - lo) / static_cast<float>(hi - lo) * (vHi - vLo), true, true);
    // Stored outside the loop, so a move within one point still takes the new value, and hi - lo =
    // 0 is not divided by.
    param->setPoint(hi, vHi, true, true);
    recordDragStart();
    return true;
}

bool ParametricEQ::onLeftUp(EventWindow* window) {
    // Releases that belong to no stroke stop here, which also makes the call from setEnabled()
    // harmless at any time.
    if (!getDragOrigin().isValid())
        return false;
    // The stroke runs on to where the button was let go: a release can come
    // before the last move was handled as a drag.
    if (window != nullptr)
        onDrag(window);
    // The drag has to end before the readout is updated; otherwise it would still count as a
    // stroke and stay visible with the pointer elsewhere.
    Box::endDrag();
    updateReadout();
    return false;
}

} // namespace gui
