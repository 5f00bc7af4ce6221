/*
 * Gathers the edit marks of a curve and its shapers into one redraw and one marker, which
 * takeCurveChange then lowers from 2 to 1.
 */
#include "params/sync/CurveWatch.h"

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ViewSlots.h"

bool watchCurve(ParSet& set, const CurveWatch& watch, std::int32_t& marker) {
    Param* curve = set.param(watch.curve);
    bool changed = curve != nullptr && curve->takeChanged(kChangeMarkView);
    // A mark left untaken here would look like a fresh edit to the next pass.
    for (const std::int32_t id : watch.shapers)
        if (Param* p = set.param(id); p != nullptr && p->takeChanged(kChangeMarkView))
            changed = true;
    if (!changed)
        return false;
    marker = kCurveChanged;
    if (curve != nullptr) {
        markViewGroup(curve->valueChanged, kAllViews, false); // views 0 to 29
        curve->queue();
    }
    return true;
}

bool takeCurveChange(std::int32_t& marker) {
    if (marker != kCurveChanged)
        return false;
    marker = kCurveHandled;
    return true;
}
