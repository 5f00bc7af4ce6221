#pragma once
// The level meter renderers: GUI_PDisplayOne draws one bar of a PDisplayOne,
// GUI_PDisplayTwo the two channels of a PDisplayTwo (or their mean, in mono).
// Each shows up to five values per channel: the level bar `a`, a second
// level `g` behind it (or as a thin strip), the reduction bar `bl` from the
// opposite end, the side block `bg` and the marker line `m`; a negative
// value is absent and draws nothing. They draw straight into the window's
// draw buffer on every paint and keep no picture. Main thread only.

#include "gui/displays/ContentBox.h"
#include "gui/displays/MeterElement.h"
#include "params/MeterParams.h"

namespace gui {

/// Draws the marker `m` (already clamped and inverted) along `element`: two
/// frame widths thick, mirrored when the meter starts at its far end.
void drawMeterMarker(const MeterElement& element, float m, bool inverted, bool fromFarEnd,
                     std::int64_t thickness, ARGB colour);

/// The background, `g` behind the bar (g = 0: none) and the level bar `a`,
/// all from `start`: the pixels an opaque level bar covers are painted once.
void drawLevelAndHold(const MeterFill& levelBar, const MeterFill& holdBar, ARGB background, ARGB levelColour,
                      ARGB holdColour, float start, float a, float g);

/// The side block `bg`: a tenth of the meter's length at the end opposite to
/// where the bars start, filled across the meter in proportion to bg.
void drawMeterSideBlock(MeterFill& sideBar, const Dim& size, const Loc& origin, DrawBuffer* buffer,
                        bool vertical, bool fromFarEnd, float bg, ARGB colour);

class GUI_PDisplayOne : public GUI_QK_Content<PDisplayOne> {
public:
    GUI_PDisplayOne(VisualController* parent, bool vertical, PDisplayOne* param);
    void draw(const Loc& origin) override;

    /// The status colour of the code `g` carries under colour scheme -1.
    static ARGB statusColour(const Palette& palette, int code);

    bool vertical;
    bool inverted;
    bool fromFarEnd;
    MeterFill levelBar;
    MeterFill holdBar;
    MeterFill reductionBar;
    MeterFill sideBar;
    MeterTicks ticks;
};

class GUI_PDisplayTwo : public GUI_QK_Content<PDisplayTwo> {
public:
    GUI_PDisplayTwo(VisualController* parent, bool vertical, PDisplayTwo* param, bool mono);
    void draw(const Loc& origin) override;

    bool vertical;
    bool mono;
    bool inverted;
    bool fromFarEnd;
    bool noScale;
    MeterFill levelBar[2];
    MeterFill holdBar[2];
    MeterFill reductionBar[2];
    MeterFill sideBar[2];
    MeterTicks ticks[2];
};

} // namespace gui
