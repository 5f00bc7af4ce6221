/*
 * Holds the less frequent operations of the dependents pass; they accept null, except that
 * setSnapped hands anything but a float to setParamNumber.
 */
#include "params/sync/DependentOperations.h"

#include "params/PFloat.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/ViewSlots.h"

namespace dependents {

void setHideAtDefault(Param* p, bool hide) {
    if (p == nullptr)
        return;
    // Both effective states are read before the rule changes, since afterwards the old ones could
    // no longer be compared.
    const bool shown = p->isShownByRule();
    const bool visible = p->isVisibleByRule();
    p->showOnlyIfChanged = hide;
    p->showAlways = false;
    p->notifyStateChange(shown, visible);
}

double valueIfAvailable(Param* q) {
    return q != nullptr && q->available ? paramNumberOr(q, 0.0) : 0.0;
}

bool takeChanged(Param* q) {
    return q != nullptr && q->takeChanged(kChangeMarkView);
}

void fieldUpdate(Param* p) {
    if (p != nullptr)
        p->markChanged(kAllViews);
}

bool setSnapped(Param* p, double value) {
    auto* f = dynamic_cast<PFloat*>(p);
    if (f == nullptr)
        return setParamNumber(p, value);
    float v = static_cast<float>(value);
    // An end without a label does not snap, and the low end is tested first.
    if (f->lowEndText != nullptr && v <= f->lowEndThreshold)
        v = f->lowEndValue;
    else if (f->highEndText != nullptr && v >= f->highEndThreshold)
        v = f->highEndValue;
    return f->setValue(v);
}

} // namespace dependents
