#pragma once
// The two meters of a drift resampler: how far the measured rate ratio is
// from 1 (up to ±2 %, growing from the middle) and how full the resampler's
// buffer is (the half-full point at 50 %). Both draw straight into the
// window's draw buffer. Main thread only.

#include "gui/displays/ContentBox.h"
#include "gui/displays/MeterElement.h"
#include "params/ListParams.h"

namespace gui::GUI_PResample {

class RateMeter : public GUI_QK_Content<PResample> {
public:
    RateMeter(VisualController* parent, PResample* param);
    void draw(const Loc& origin) override;

    MeterFill bar{0, true};
    MeterTicks ticks{0, &resampleRateScale()};
};

class FillingMeter : public GUI_QK_Content<PResample> {
public:
    FillingMeter(VisualController* parent, PResample* param);
    void draw(const Loc& origin) override;

    MeterFill bar{0, true};
    MeterTicks ticks{0, &resampleFillingScale()};
};

} // namespace gui::GUI_PResample
