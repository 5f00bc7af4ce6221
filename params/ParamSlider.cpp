/*
 * Turns step and drag input into snapped slider positions. stepBy and moveTo convert their input
 * to a distance in slider steps and hand it to stepTo, which rounds, snaps, clamps and calls
 * setPosition. Both run refreshSpacing first, because stepTo divides by the step count cached
 * there and returns early on neither zero nor a stale value.
 */
#include "params/ParamSlider.h"

#include <cmath>

#include "params/ViewStream.h"

namespace {

/// Nearest integer, halves away from zero.
double roundAway(double x) { return std::round(x); }

} // namespace

float ParamSlider::refreshSpacing() {
    const float count = getStepCount();
    if (count != cachedStepCount) {
        cachedStepCount = count;
        getTickSpacing(normalStep, dragGrid, coarseStep);
    }
    return count;
}

void ParamSlider::stepBy(int mode, float delta) {
    if (refreshSpacing() == 0.0f)
        return;
    const int step = mode == 1 ? 1 : (mode == 2 ? coarseStep : normalStep);
    if (mode != 1)
        delta *= static_cast<float>(step);
    stepTo(delta, step);
}

void ParamSlider::moveTo(int mode, float position) {
    const float count = refreshSpacing();
    if (count == 0.0f)
        return;
    float d = position - getPosition(5);
    const int step = mode == 0 ? dragGrid : (mode == 2 ? coarseStep : 1);
    // A fine drag over the full length moves dragGrid steps in total: with 1000 steps and a grid
    // of 10, a drag of 0.5 becomes 5 steps.
    if (mode == 1)
        d *= static_cast<float>(dragGrid) / count;
    stepTo(d * count, step);
}

void ParamSlider::stepTo(float delta, int step) {
    const double count = cachedStepCount;
    const double here = static_cast<double>(getPosition(5)) * count;
    const double current = roundAway(here);
    double target = roundAway(here + delta);
    if (std::isnan(target))
        return; // no position to move from or to
    if (target <= 0.0) {
        target = 0.0;
    } else if (target >= count) {
        target = roundAway(count);
    } else if (step > 1) {
        // Targets off the grid snap to a multiple of step: from 25 with step 10, +10 gives 35 and
        // lands on 30, while -10 gives 15 and lands on 20.
        const auto t = static_cast<long long>(target);
        const long long remainder = t % step;
        if (remainder != 0) {
            const long long below = t - remainder;
            if (delta >= 0.0f || current - step < target)
                target = static_cast<double>(below);
            else
                target = static_cast<double>(below + step);
        }
    }
    if (target == current)
        return;
    double p = target / count;
    // A fractional count can round up past itself (10.6 gives 11), so the quotient may exceed 1.
    p = p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
    setPosition(static_cast<float>(p));
}

void ParamSlider::appendSliderUpdate(bool initial, std::uint16_t* out, int* pos) {
    const float count = initial ? refreshSpacing() : getStepCount();
    if (initial) {
        putWord(out, pos, static_cast<std::uint32_t>(normalStep));
        putWord(out, pos, static_cast<std::uint32_t>(dragGrid));
        putWord(out, pos, static_cast<std::uint32_t>(coarseStep));
    }
    putInt32(out, pos, static_cast<std::int32_t>(count));
    putInt32(out, pos, static_cast<std::int32_t>(count * getPosition(5) + 0.5f));
    putInt32(out, pos, static_cast<std::int32_t>(count * getPosition(2) + 0.5f));
}
