#pragma once
// The operations every group of the dependents pass acts through. Each acts
// only on a difference: a state or field is stored, and its view flags raised
// and the parameter queued once, only when the new value differs.

#include "params/Param.h"

namespace dependents {

// The three state setters are inline: every pass calls them on most
// elements, and most leave the element as it is.

/// Stores `visible` unless availability drives p's visible state.
inline void setVisible(Param* p, bool visible) {
    if (p != nullptr && !p->availabilityDrivesVisible && p->visible != visible)
        p->setVisibleFlag(visible);
}
/// Stores `shown` (the page-tree state) unless availability drives it.
inline void setShown(Param* p, bool shown) {
    if (p != nullptr && !p->availabilityDrivesListed && p->listed != shown)
        p->setListed(shown);
}
/// setShown then setVisible, both with the same state.
inline void setShownAndVisible(Param* p, bool on) {
    setShown(p, on);
    setVisible(p, on);
}
/// Switches the hide-at-default rule on or off (and lifts its suspension),
/// raising the flags of whichever effective state changed.
void setHideAtDefault(Param* p, bool hide);
/// q's current value when q is available, else 0.
double valueIfAvailable(Param* q);
/// Takes q's change mark (view 30): whether q changed since a pass last looked.
bool takeChanged(Param* q);
/// A field of p that its text shows changed: every view redraws it.
void fieldUpdate(Param* p);
/// The slider's set operation on a float: a value at or past a labelled end's
/// snap threshold becomes that end's value. True when the value changed.
bool setSnapped(Param* p, double value);

} // namespace dependents
