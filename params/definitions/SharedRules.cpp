/*
 * Works out limits and display factors from plain numbers, then applies them to live parameters.
 * The parameter functions read with paramNumberOr, pass the numbers to the value functions and
 * write through dependents::setSnapped, so each formula stands in one place. The change marks of
 * kChangeMarkView are shared state: takeEdit consumes them, so an edit is seen once.
 */
#include "params/definitions/SharedRules.h"

#include "params/PFloat.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"
#include "params/sync/DependentOperations.h"

#include <cmath>

namespace rules {

// The order of the test matters: a NaN fails it and gets the floor, while `v < floor ? floor : v`
// would let it through.
double atLeast(double v, double floor) { return v >= floor ? v : floor; }

double raisedTo(double value, double partner) {
    if (std::isnan(partner))
        return value;
    return value > partner ? value : partner;
}

double loweredTo(double value, double partner) {
    if (std::isnan(partner))
        return value;
    return value < partner ? value : partner;
}

double speedFactor(double numerator, double speed, double floor) {
    return numerator / atLeast(speed, floor);
}

double attackFactor(double attackMultiplier) { return atLeast(0.25 * attackMultiplier, 0.001); }

double releaseFactor(double releaseMultiplier, double totalMultiplier) {
    return atLeast(releaseMultiplier * (0.4 / atLeast(totalMultiplier, 0.01)), 0.001);
}

bool inUse(double value, const EndValues& ends) {
    // Without narrowing, 0.1 would count as below a high end of 0.1f, which is slightly larger
    // than the double 0.1.
    const float v = static_cast<float>(value);
    if (ends.hasLow && !(v > ends.low))
        return false;
    if (ends.hasHigh && !(v < ends.high))
        return false;
    return true;
}

EndValues endValuesOf(const PFloat& f) {
    return {.hasLow = f.lowEndText != nullptr, .low = f.lowEndValue,
            .hasHigh = f.highEndText != nullptr, .high = f.highEndValue};
}

bool isInUse(Param* p) {
    auto* f = dynamic_cast<PFloat*>(p);
    return f != nullptr && inUse(f->getValue(5), endValuesOf(*f));
}

namespace {

/// Sets `p` to `target` (when that is a number) through the snapping setter.
bool keepAt(Param* p, double target) {
    if (p == nullptr || std::isnan(target))
        return false;
    return dependents::setSnapped(p, target);
}

} // namespace

bool keepAtLeast(Param* upper, Param* lower) {
    if (upper == nullptr || lower == nullptr)
        return false;
    return keepAt(upper, raisedTo(paramNumberOr(upper, 0.0), paramNumberOr(lower, 0.0)));
}

bool keepAtMost(Param* p, Param* q) {
    if (p == nullptr || q == nullptr)
        return false;
    return keepAt(p, loweredTo(paramNumberOr(p, 0.0), paramNumberOr(q, 0.0)));
}

bool takeEdit(Param* p) {
    const bool changed = p->takeChanged(kChangeMarkView);
    // Read before the return, so that a set change mark cannot short-circuit this one and leave it
    // pending.
    const bool stateChanged = p->stateChanged[kChangeMarkView] != 0;
    p->stateChanged[kChangeMarkView] = 0;
    return changed || stateChanged;
}

void keepBandInOrder(Param* p, Param* below, Param* above) {
    if (p == nullptr || !takeEdit(p))
        return;
    keepAtLeast(p, below);
    // Applied last, so the upper neighbour wins: 450 between 500 and 400 goes to 500, then 400.
    keepAtMost(p, above);
    // Takes the mark the corrections may have set.
    p->takeChanged(kChangeMarkView);
}

bool setDisplayFactor(Param* p, double factor) {
    return setDisplayFactor(dynamic_cast<PFloat*>(p), factor);
}

bool setDisplayFactor(PFloat* f, double factor) {
    if (f == nullptr || !std::isfinite(factor))
        return false;
    const float stored = static_cast<float>(factor);
    // A finite double such as 1e300 does not fit a float, hence the second test.
    if (!std::isfinite(stored) || f->unitFactor == stored)
        return false;
    f->unitFactor = stored;
    f->markChanged(kAllViews);
    return true;
}

} // namespace rules
