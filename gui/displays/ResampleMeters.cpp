/*
 * Draws the two resampler meters afresh on each call, with no bitmap in between. Both stop early
 * when drawInactive reports that it has handled the picture; otherwise they paint background, bar
 * and ticks in that order, so the ticks stay visible over the bar.
 */
#include "gui/displays/ResampleMeters.h"

#include <algorithm>
#include <cmath>

#include "gui/Palette.h"

namespace gui::GUI_PResample {

RateMeter::RateMeter(VisualController* parent, PResample* param)
    : GUI_QK_Content<PResample>(parent, param) {}

void RateMeter::draw(const Loc& o) {
    DrawBuffer& b = *drawBuffer;
    const Palette& pal = display::paletteOf(*this);
    if (drawInactive(o))
        return;
    const Rect whole = display::rectOf(o, size);
    // Out of range, one colour fills the whole meter and neither bar nor ticks are drawn.
    if (param->isRateOutOfRange()) {
        display::fillRect(b, whole, pal.colour(46));
        return;
    }
    display::fillRect(b, whole, pal.colour(display::kBackground));
    const float r = param->getRateDeviation();
    const float deviation = std::fabs(r - 1.0f);
    const bool limited = deviation > 0.02f;
    const float d = limited ? 0.02f : deviation;
    // 2 % reaches the end of the meter: half the length is 0.5 = 25 x 0.02.
    bar.growForward = r >= 1.0f;
    bar.place(size, o, &b);
    // A ratio of 0.99 deviates by 0.01 and fills 0.25 of the length backwards from the middle.
    // Beyond 0.02 the bar stays at full reach and only its colour changes.
    bar.draw(pal.colour(limited ? 49 : 48), 0.5f, 25.0f * d);
    ticks.place(size, o, &b);
    ticks.draw(pal);
}

FillingMeter::FillingMeter(VisualController* parent, PResample* param)
    : GUI_QK_Content<PResample>(parent, param) {}

void FillingMeter::draw(const Loc& o) {
    DrawBuffer& b = *drawBuffer;
    const Palette& pal = display::paletteOf(*this);
    if (drawInactive(o))
        return;
    const Rect whole = display::rectOf(o, size);
    display::fillRect(b, whole, pal.colour(display::kBackground));
    bar.place(size, o, &b);
    bar.draw(pal.colour(48), 0.0f, 0.5f * param->getFillLevel());
    ticks.place(size, o, &b);
    ticks.draw(pal);
}

} // namespace gui::GUI_PResample
