/*
 * Plots how much the phase changes from one bin to the next, as a trace that climbs from the
 * bottom row. render fetches the response and hands it to drawSteps, which clears the picture
 * first, so a null or empty response leaves it black. The box around it adds the binding and the
 * minimum size.
 */
#include "gui/displays/PhaseRotatorBox.h"

#include <algorithm>
#include <cmath>

#include "gui/displays/AzimuthBox.h"
#include "gui/displays/WaveDrawing.h"

namespace gui {

void GUI_PPhaseRotator::render() {
    std::int32_t n = 0;
    const float* phases = param->computeResponse(n);
    drawSteps(phases, phases != nullptr ? n : 0);
}

void GUI_PPhaseRotator::drawSteps(const float* phases, std::int32_t n) {
    const std::int64_t w = width(), h = height();
    clearTo(wave::kBlack);
    if (n < 1 || w < 1 || h < 1)
        return;
    const float rowsPerBin = static_cast<float>(h) / static_cast<float>(n);
    const float fw = static_cast<float>(w);
    auto xp = static_cast<std::int64_t>(fw * 0.5f);
    for (std::int32_t i = 0; i < n; ++i) {
        float d = i == 0 ? 0.0f : phases[i] - phases[i - 1];
        // Phases wrap at half a turn, so the difference is brought back into -1 to 1: going from
        // 0.9 to -0.9 gives -1.8, which becomes a step of 0.2.
        if (d > 1.0f)
            d -= 2.0f;
        else if (d < -1.0f)
            d += 2.0f;
        float fx = d * fw * 5.5f + fw * 0.5f + 0.5f;
        if (!std::isfinite(fx))
            fx = fw * 0.5f;
        // The float is clamped before the cast because converting a value beyond the integer's
        // range is undefined.
        const auto x = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::clamp(fx, -1.0f, fw)), 0, w - 1);
        const std::int64_t row =
            h - std::max<std::int64_t>(1, std::min<std::int64_t>(h, static_cast<std::int64_t>(i * rowsPerBin + 0.5f)));
        setRow(row, std::min(x, xp), std::max(x, xp), colour(GUI_PAzimuth::kTraceColour));
        xp = x;
    }
}

PhaseRotatorBox::PhaseRotatorBox(VisualController* parent, PPhaseRotator* param)
    : BoundContentBox<PPhaseRotator, GUI_PPhaseRotator>(parent, param, ValueChangeForm::Simple) {
    finishConstruction();
}

void PhaseRotatorBox::applyMetrics() {
    BoundContentBox<PPhaseRotator, GUI_PPhaseRotator>::applyMetrics();
    setMinSize(display::graphSize(dpi));
}

} // namespace gui
