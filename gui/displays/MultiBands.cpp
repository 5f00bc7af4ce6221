/*
 * Draws the responses of a multiband processor's bands and a readout that follows the pointer.
 * BandCurves takes the processor's settings afresh for each render or readout step, and both the
 * curves and the markers get their values from its level(), so the two agree. MultiBands decides
 * from hover and activity whether the readout shows, and passes it the pointer position. Marker
 * numbers encode the band and the kind of curve: k / 2 is the band, and an odd k means the curve
 * with gain.
 */
#include "gui/displays/MultiBands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/displays/ParametricEQ.h"

namespace gui {

// A band has full strength when it is highlighted or when no band is. Band 4 with nothing
// highlighted has k = 1, loses its green and gives 0xFF00FF; once another band is highlighted it
// drops to 0x5F005F.
std::uint32_t bandColour(const PMbBands& bands, int b, bool dimmed) {
    const bool hl = bands.isBandHighlighted(b);
    const bool full = hl || !bands.anyBandHighlighted();
    const std::uint32_t v = full ? (dimmed ? 95u : 255u) : (dimmed ? 31u : 95u);
    const int k = b % 3;
    const std::uint32_t r = k != 0 || hl ? v : 0, g = k != 1 || hl ? v : 0, bl = k != 2 || hl ? v : 0;
    return r << 16 | g << 8 | bl;
}

BandCurves::BandCurves(const PMbBands& p) : source(p.block) {
    // Without a source the defaults stand: there are zero bands, so loops over the bands do not
    // reach the null pointer.
    if (source == nullptr)
        return;
    bands = std::clamp(p.getBandCount(), 0, PMbBands::kMaxBands);
    gainOption = source->optionOn();
    points = std::max(source->curvePointCount(), 0) / 2;
    top = source->frequencyScale() * 0.5f;
    // The lower limit keeps the division in level() away from zero.
    normaliser = std::max(source->curveNormaliser(), 0.0001f);
}

float BandCurves::level(int b, float i, bool withGain) const {
    const float* curve = source != nullptr ? source->bandCurve(b) : nullptr;
    const float* gain = withGain && source != nullptr ? source->bandGainCurve(b) : nullptr;
    if (curve == nullptr || points < 0)
        return 0.0f;
    auto at = [&](std::int32_t k) {
        const float v = curve[k] / normaliser;
        return gain != nullptr ? v * gain[k] : v;
    };
    const float pos = std::clamp(std::isfinite(i) ? i : 0.0f, 0.0f, static_cast<float>(points));
    const auto k = static_cast<std::int32_t>(pos);
    // The last point returns early because at(k + 1) would read past it. Before that, position
    // 3.25 mixes 0.75 of value 3 with 0.25 of value 4.
    if (k >= points)
        return at(points);
    const float f = pos - static_cast<float>(k);
    return (1.0f - f) * at(k) + f * at(k + 1);
}

float BandCurves::positionOf(float f) const {
    // Linear in f: with 512 points up to 24000 Hz, 1500 Hz is position 32. Results beyond the
    // curve are left to level(), which clamps them.
    return top > 0.0f ? f * static_cast<float>(points) / top : 0.0f;
}

// ---------------------------------------------------------------- GUI_PMbBands

GUI_PMbBands::GUI_PMbBands(VisualController* parent, PMbBands* param)
    : GUI_QK_BufferedContent<PMbBands>(parent, param) {
    setSize(Dim(300, 100));
}

void GUI_PMbBands::setSize(const Dim& s) {
    if (s.x() < 0 || s.y() < 0 || (s == size && !allocationFailed))
        return;
    coverage.resize(s.x(), s.y());
    GUI_QK_BufferedContent<PMbBands>::setSize(s);
}

void GUI_PMbBands::render() {
    const std::int64_t w = width(), h = height();
    clearTo(0xFF000000u);
    if (w < 1 || h < 1)
        return;
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    drawFrequencyGrid(pixels, w, h, *this);
    for (int k = 1; k <= 47; ++k) {
        // One line per decibel of the 48 dB axis. In a low bitmap rounding can reach h, as k = 47
        // with h = 10 gives row 10, and such a line is skipped.
        const auto y = static_cast<std::int64_t>(static_cast<float>(k) * fh / 48.0f + 0.5f);
        if (y < h)
            setRow(y, 0, w - 1, colour(k == 6 ? 37 : k % 6 == 0 ? 38 : 39));
    }
    const BandCurves curves(*param);
    const std::int32_t q = curves.points;
    // With the gain option, the dimmed plain curves of all bands are drawn before the first curve
    // with gain. Without it the single pass draws plain curves undimmed.
    const int passes = curves.gainOption ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const bool dimmed = curves.gainOption && pass == 0;
        for (int b = 0; b < curves.bands; ++b) {
            if (curves.source->bandCurve(b) == nullptr)
                continue;
            CoverageTarget target = coverage.target();
            auto row = [&](std::int32_t i) { return bandLevelToY(curves.level(b, static_cast<float>(i), pass > 0), fh); };
            float x = 0.0f, y = row(0);
            for (std::int32_t i = 0; q >= 1 && i < q; ++i) {
                // Point 0 stands for 0 Hz, which a logarithmic axis cannot show, so it is lifted
                // to the axis start at 10 Hz. Frequencies from 24 kHz up go to the right edge.
                const float f = std::max(static_cast<float>(i) * curves.top / static_cast<float>(q), 10.0f);
                const float t = f >= 24000.0f ? 1.0f : frequencyToAxis(f);
                const float px = std::clamp(t * fw, 0.0f, fw), py = row(i);
                drawCoverageLine(target, x, y, px, py);
                x = px;
                y = py;
            }
            // The last value is joined to the right edge whatever its frequency. With q = 0 this
            // flat line is the whole curve.
            drawCoverageLine(target, x, y, fw, row(q));
            compositeCoverage(target, pixels, bandColour(*param, b, dimmed));
        }
    }
}

// ---------------------------------------------------------------- readout

FrequencyDisplayMB::FrequencyDisplayMB(VisualController* display, Box* displayBox, PMbBands* param)
    : FrequencyDisplay<PMbBands>(display, displayBox, param) {
    // Both markers of every possible band are made up front; later changes of band count or gain
    // option only show or hide them.
    for (int k = 0; k < 2 * PMbBands::maxCrossovers(); ++k)
        markers.push_back(std::make_unique<ValueMarker>(this));
}

bool FrequencyDisplayMB::markerInUse(int k) const {
    const BandCurves curves(*param);
    const int band = k / 2;
    return band < curves.bands && (k % 2 == 0 || curves.gainOption);
}

void FrequencyDisplayMB::showReadout(bool show) {
    FrequencyDisplay<PMbBands>::showReadout(show);
    for (std::size_t k = 0; k < markers.size(); ++k)
        markers[k]->setShown(show && markerInUse(static_cast<int>(k)));
}

void FrequencyDisplayMB::colourMarkers() {
    const BandCurves curves(*param);
    for (int b = 0; b < curves.bands && 2 * b + 1 < static_cast<int>(markers.size()); ++b) {
        // The plain curve's marker is dimmed exactly when render() dims that curve. bandColour()
        // leaves the top byte zero, so opacity is added here.
        markers[static_cast<std::size_t>(2 * b)]->setColour(*this, 0xFF000000u | bandColour(*param, b, curves.gainOption));
        if (curves.gainOption)
            markers[static_cast<std::size_t>(2 * b + 1)]->setColour(*this, 0xFF000000u | bandColour(*param, b, false));
    }
}

void FrequencyDisplayMB::placeMarkers() {
    const BandCurves curves(*param);
    const float h = static_cast<float>(lastSize.y());
    const float at = curves.positionOf(frequency);
    colourMarkers();
    const Rect inside(lastOrigin.x(), lastOrigin.x() + lastSize.x(), lastOrigin.y(),
                      lastOrigin.y() + lastSize.y());
    for (std::size_t k = 0; k < markers.size(); ++k) {
        if (!markerInUse(static_cast<int>(k)))
            continue;
        const int band = static_cast<int>(k) / 2;
        const float v = curves.level(band, at, k % 2 == 1);
        char t[32];
        // The floor keeps the logarithm finite: a level of 0 reads -140.0 dB, and 0.5 reads -6.0
        // dB. The marker's row stops at the bottom edge, while the text still gives levels below
        // -48 dB.
        std::snprintf(t, sizeof t, "%+.1f dB", 20.0 * std::log10(std::max(static_cast<double>(v), 1e-7)));
        markers[k]->setText(t);
        markers[k]->place(lastPointerX,
                          lastOrigin.y() + static_cast<std::int64_t>(bandLevelToY(v, h)), inside);
    }
}

// ---------------------------------------------------------------- MultiBands

MultiBands::MultiBands(VisualController* parent, PMbBands* param)
    : BoundContentBox<PMbBands, GUI_PMbBands>(parent, param, ValueChangeForm::Simple), readout(this, this, param),
      moveHandler(this, &MultiBands::onPointerMove) {
    setHandler(EventKind::PointerMove, &moveHandler);
    setCursorKind(1);
    finishConstruction();
}

// The readout is hidden while its markers still exist, before the members are destroyed.
MultiBands::~MultiBands() { readout.showReadout(false); }

void MultiBands::applyMetrics() {
    BoundContentBox<PMbBands, GUI_PMbBands>::applyMetrics();
    const std::int64_t unit = metric::wideUnit(dpi);
    setMinSize(Dim(2 * unit, unit));
    setPreferredSize(0, 4 * unit);
    setPreferredSize(1, 2 * unit);
}

void MultiBands::onValueChanged() {
    updateReadout();
    BoundContentBox<PMbBands, GUI_PMbBands>::onValueChanged();
}

void MultiBands::onStateChanged() {
    // The base class goes first so that updateReadout() judges the state it leaves behind.
    BoundContentBox<PMbBands, GUI_PMbBands>::onStateChanged();
    updateReadout();
}

void MultiBands::updateReadout() {
    const Loc origin = getContentOrigin();
    const Dim size = getContentSize();
    const bool show = isHoveredFlag() && isUnderPointer() && renderer.active;
    const std::int64_t x = std::clamp(inputState().pointerPos.x(), origin.x(), origin.x() + size.x());
    readout.update(show, size, origin, x);
}

bool MultiBands::onPointerMove(EventWindow* window) {
    // Box is named explicitly because updateHover() is overridden to call this method; a virtual
    // call would recurse without end. It also has to run before updateReadout(), which reads the
    // hover flag.
    const bool hover = Box::updateHover(window);
    updateReadout();
    return hover;
}

} // namespace gui
