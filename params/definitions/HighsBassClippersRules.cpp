/*
 * Turns the controlled distortion's base level into a gain floor in dB and lays it on the stored
 * distortion curves. applyDistortionFloor runs the whole chain and marks the curve as changed for
 * its views only when a record moved.
 */
#include "params/definitions/HighsBassClippersRules.h"

#include "params/CurveParams.h"
#include "params/ParSet.h"
#include "params/ParamIds.h"
#include "params/ParamValues.h"

#include <algorithm>
#include <cmath>

namespace clipper {

float distortionFloorDb(double base) {
    const float b = std::isnan(base) ? 0.0f : std::max(static_cast<float>(base), 0.0f);
    // 20 / ln(10): the level of 1 + b in dB.
    return 8.685889f * std::log(1.0f + b);
}

bool raiseCurveFloor(Param* curve, float floor) {
    auto* peq = dynamic_cast<PPeq*>(curve);
    if (peq == nullptr)
        return false;
    bool changed = false;
    for (EqCurve* record :
         {peq->value, peq->defaultValue, peq->alternativeDefault, peq->loadedValue}) {
        if (record == nullptr || record->gainFloor == floor)
            continue;
        record->gainFloor = floor;
        ++record->externalVersion;
        changed = true;
    }
    return changed;
}

bool applyDistortionFloor(ParSet& set) {
    const float floor =
        distortionFloorDb(paramNumberOr(set.param(PARAM_ControlledDistortion_lowerlimit), 0.0));
    Param* curve = set.param(PARAM_Distortion_per);
    if (!raiseCurveFloor(curve, floor))
        return false;
    // curve is not null here: the cast in raiseCurveFloor gives null for a null pointer, and that
    // returns false above.
    curve->markChanged(kAllViews);
    return true;
}

} // namespace clipper
