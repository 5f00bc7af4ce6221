/*
 * Draws a waveform, either rolling or triggered, with a text over it and a wheel zoom of the time
 * span. WaveBox::onParamValueChanged asks the renderer's checkNewData, which finds the first
 * sample to draw, and invalidates the content if there are new samples. render then draws into
 * byte maps and colours the pixels from them. A rolling picture moves its maps left and draws only
 * the new part; a triggered one lets the earlier traces fade in the maps.
 */
#include "gui/displays/WaveBox.h"

#include <algorithm>
#include <cmath>

namespace gui {

// ---------------------------------------------------------------- GUI_PWave

GUI_PWave::GUI_PWave(VisualController* parent, PWave* param)
    : GUI_QK_BufferedContent<PWave>(parent, param), record(&param->records[0]) {
    setSize(Dim(300, 100));
}

void GUI_PWave::setSize(const Dim& s) {
    // An unchanged size is normally ignored, but after a failed allocation the same size is let
    // through to try again.
    if (s.x() < 0 || s.y() < 0 || (s == size && !allocationFailed))
        return;
    param->prepareViewBuffers(0, wave::mapBytes(s.x(), s.y()));
    GUI_QK_BufferedContent<PWave>::setSize(s);
}

bool GUI_PWave::checkNewData() {
    start = waveDrawStart(*record, static_cast<int>(width()), param->getDetailFlag());
    // Turns a resize into a clear request on the record, which makes render drop the old picture
    // and draw from sample 0.
    if (resized) {
        record->needsClear = 1;
        resized = false;
    }
    valid = record->count <= 0;
    return record->count > 0;
}

void GUI_PWave::render() {
    const std::int64_t w = width(), h = height();
    if (record->needsClear) {
        start = 0;
        clearTo(wave::kBlack);
    }
    const std::int32_t n = record->count;
    const bool highlight = param->hasSecondTrace() && param->second != nullptr && record->matchingRate != 0;
    const bool reserved = n > 0 && reserveDrawBuffers(drawRecord, n, highlight, false);
    if (reserved && w >= 1 && h >= 1) {
        // If the kept part would be less than one pixel wide, everything is drawn afresh: w = 300,
        // n = 601 and start = 1 give 0.5, cut to 0. Testing n < 2 first avoids dividing by zero.
        if (n < 2 || std::min<std::int64_t>(w, static_cast<std::int64_t>(w * static_cast<double>(start) / (n - 1))) < 1)
            start = 0;
        param->clearViewBuffers(0, wave::mapBytes(w, h));
        wave::ByteMap a(param->getViewBufferA(0), w, h);
        wave::ByteMap b(highlight ? param->getViewBufferB(0) : nullptr, w, h);
        wave::ByteMap* bp = highlight ? &b : nullptr;
        const bool triggered = param->getDetailFlag();
        const float p = static_cast<float>(w) / static_cast<float>(std::max(n, 1));
        // p is pixels per sample. When many samples share a pixel the coverage drawing is used,
        // otherwise lines join the samples; the first sample to read depends on that choice.
        const bool coverage = p < kCoverageBelow;
        int shift = 0;
        param->readSamples(0, drawRecord.first, highlight ? drawRecord.second : nullptr, n, &shift,
                           coverage ? wave::coverageFirstSample(start, p) : start);

        // A rolling picture keeps its maps and moves them left by the new
        // columns; the three columns at the old right edge are saved in the
        // map's spare columns and put back over the seam afterwards.
        std::int64_t kept = 0;
        if (!triggered) {
            if (start == 0 || w < 5) {
                a.clearVisible();
                b.clearVisible();
            } else {
                // With w = 300, p = 0.5 and start = 540, kept is 274 and by is 27. Old columns 27
                // to 296 move to 0 to 269, and columns 270 to 299 are zeroed for the new trace.
                kept = std::min<std::int64_t>(w, static_cast<std::int64_t>(static_cast<float>(start) * p + 0.5f) + 4);
                const std::int64_t by = w + 1 - kept;
                for (wave::ByteMap* m : {&a, bp}) {
                    for (std::int64_t y = 0; m != nullptr && y < h; ++y) {
                        std::uint8_t* row = m->bytes + y * m->stride;
                        // Writes columns w + 1 to w + 3, so the stride must be at least w + 4. It
                        // has to happen before the move and the fill, which overwrite the right
                        // edge.
                        std::copy(row + w - 3, row + w, row + w + 1);
                        std::copy(row + by, row + by + (kept - 4), row);
                        std::fill(row + (kept - 4), row + w, std::uint8_t{0});
                    }
                }
            }
        }

        RenderSupport& tables = wave::tablesOf(drawBuffer);
        const wave::VerticalScale vs(h, wave::marginDivisor(false, model));
        const wave::Trace trace{drawRecord.first, highlight ? drawRecord.second : nullptr, shift, n};
        bool drawn = true;
        if (coverage)
            drawn = wave::drawCoverage(a, bp, tables, vs, trace, start, p);
        else
            wave::drawLines(a, bp, tables, vs, trace, start, p);

        // If the coverage drawing reports failure, the pixels keep their previous picture.
        if (drawn) {
            if (kept > 0) {
                for (wave::ByteMap* m : {&a, bp}) {
                    for (std::int64_t y = 0; m != nullptr && y < h; ++y) {
                        std::uint8_t* row = m->bytes + y * m->stride;
                        // In the example above, old columns 297 and 298 return at 270 and 271, and
                        // 299 is mixed half and half with the new trace at 272. Halving before
                        // adding keeps the sum within a byte, at most 254.
                        row[kept - 4] = row[w + 1];
                        row[kept - 3] = row[w + 2];
                        row[kept - 2] = static_cast<std::uint8_t>((row[w + 3] >> 1) + (row[kept - 2] >> 1));
                    }
                }
            }
            wave::colourTrace(pixels, a, bp, tables);
            // Triggered maps are neither cleared nor moved, so this decay is what fades the
            // earlier sweeps beneath the next one.
            if (triggered) {
                a.decayVisible();
                b.decayVisible();
            }
            wave::drawWaveGrid(pixels, w, h, vs.margin);
        }
    }
    if (n > 0)
        --drawRecord.uses;
    record->needsClear = 0;
    start = 0;
}

// ---------------------------------------------------------------- WaveBox

WaveContentBox::WaveContentBox(VisualController* parent, PWave* param)
    : QK_ContentBox<PWave, GUI_PWave>(parent, param, ValueChangeForm::Checking), renderer(this, param) {
    content = &renderer;
}

WaveBox::WaveBox(VisualController* parent, PWave* param_)
    : Bound<OverlayWidget>(parent), param(param_), spanText(this, 4, CodePoints{}, 0, -1, 23),
      contentBox(this, param_), scrollHandler(this, &WaveBox::onScroll),
      moveHandler(this, &WaveBox::onPointerMove), binding(param_, this) {
    OverlayBox::addChild(&contentBox, true);
    spanText.setBackgroundOpacity(0.0f);
    spanText.setBorderOpacity(0.0f);
    spanText.setSizePolicy(0, 0);
    Box::addChild(&spanText);
    setHandler(EventKind::Wheel, &scrollHandler);
    setHandler(EventKind::PointerMove, &moveHandler);
    setCursorKind(1);
    attachHelpAndSync(binding);
}

void WaveBox::applyMetrics() {
    VisualController::applyMetrics();
    const std::int64_t row = metric::rowHeight(dpi);
    setMinSize(Dim(2 * row, 2 * row));
    setPreferredSize(1, metric::wideUnit(dpi));
    const std::int64_t pad = metric::spacing(dpi);
    spanText.setPadding(pad, pad, pad, pad);
}

void WaveBox::applyColours() {
    VisualController::applyColours();
    spanText.setTextColour(paletteColour(*this, 27));
    spanText.setTextColour(paletteColour(*this, 42), StyleFlag::Hovered);
}

void WaveBox::setStyleFlags(std::uint64_t mask, bool on) {
    // The text has its own hover colour, so it needs the flags too, not just the frame.
    spanText.setStyleFlags(mask, on);
    Bound<OverlayWidget>::setStyleFlags(mask, on);
}

void WaveBox::onParamValueChanged() {
    const char* text = param->getValueText(0, 0);
    spanText.setText(text != nullptr ? text : "", false);
    if (contentBox.renderer.checkNewData())
        contentBox.invalidateContent(2);
}

void WaveBox::refreshState() {
    const bool active = contentBox.isActive();
    GUI_PWave& r = contentBox.renderer;
    // Only a real change of state invalidates the content, so repeated refreshes cost no redraw.
    if (active != r.active) {
        r.active = active;
        contentBox.invalidateContent(3);
        contentBox.setStyleFlags(StyleFlag::Unavailable, !active);
    }
    spanText.setStyleFlags(StyleFlag::Unavailable, !active);
    Box::setStyleFlags(StyleFlag::Unavailable, !active);
    // Follows the master links to the parameter at the top, whose value decides below whether the
    // text stays visible while the display is inactive.
    const PWave* root = param;
    while (root->master != nullptr)
        root = root->master;
    const bool shown = active || root->value <= kLeastSpan || param->isBypassed();
    spanText.setShown(shown, false);
}

bool WaveBox::onScroll(EventWindow* window) {
    if (!capturePointer(window))
        return false;
    WheelState& ws = wheelState();
    const float d = ws.flag[1] ? -ws.amount[1] : ws.amount[1];
    if (d == 0.0f)
        return false;
    // A wheel gesture belongs to the first widget that takes it, so a scroll begun over another
    // widget does not zoom this one.
    Box*& owner = ws.gestureOwner[1];
    if (owner != nullptr && owner != this)
        return false;
    // Exponential, so opposite steps cancel: d = 1 multiplies by about 1.105 and d = -1 by about
    // 0.905. The amount is then zeroed so that the same movement is not applied twice.
    param->zoomTimeSpan(std::exp(0.1f * d));
    ws.amount[1] = 0.0f;
    owner = this;
    return true;
}

} // namespace gui
