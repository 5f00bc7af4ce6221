#pragma once
// The phase rotator display: the phase step between neighbouring transform
// bins of the phase rotation, from 0 Hz at the bottom to 10 kHz at the top,
// drawn around the centre column (a step of half a turn reaches 5.5 widths
// out, so small steps show). Main thread only.

#include "gui/displays/ContentBox.h"
#include "params/CurveParams.h"

namespace gui {

class GUI_PPhaseRotator : public GUI_QK_BufferedContent<PPhaseRotator> {
public:
    using GUI_QK_BufferedContent<PPhaseRotator>::GUI_QK_BufferedContent;
    void render() override;
    /// Draws the steps of `n` phases (in half turns, -1 .. 1) over black.
    void drawSteps(const float* phases, std::int32_t n);
};

class PhaseRotatorBox : public BoundContentBox<PPhaseRotator, GUI_PPhaseRotator> {
public:
    PhaseRotatorBox(VisualController* parent, PPhaseRotator* param);
    void applyMetrics() override;
};

} // namespace gui
