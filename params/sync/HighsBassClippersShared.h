#pragma once
// Small readings and rules every synchronisation pass of group 8 uses.
// Threads: the commit's thread, under ParSet::settingsLock.

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamValues.h"
#include "params/ValueParam.h"
#include "params/definitions/SharedRules.h"
#include "params/sync/SettingsPasses.h"
#include "params/sync/SyncState.h"

namespace hbc {

inline double value(ParSet& set, int id) {
    return paramNumberOr(set.param(id), 0.0);
}
/// Available and on.
inline bool on(ParSet& set, int id) {
    return paramAvailableAndOn(set.param(id));
}
inline bool availableFlag(ParSet& set, int id) {
    const Param* p = set.param(id);
    return p != nullptr && p->available;
}
/// The value of a switch, read with one type test for a switch (the general
/// reading tries the other value types first).
inline bool switchValue(Param* p) {
    if (auto* b = dynamic_cast<ValueParam<bool>*>(p))
        return b->getValue(5);
    return paramNumberOr(p, 0.0) != 0.0;
}
/// A float is active: available and not at one of its end texts.
inline bool active(ParSet& set, int id) {
    Param* p = set.param(id);
    return p != nullptr && p->available && rules::isInUse(p);
}
inline bool valueActive(ParSet& set, int id) {
    return rules::isInUse(set.param(id));
}

/// The deprecated-setting rule: out of view at the factory default unless
/// deprecated settings are shown; `force` keeps it in view regardless.
inline void markDeprecated(ParSet& set, Param* p, bool force) {
    const bool shown = p->isShownByRule();
    const bool visible = p->isVisibleByRule();
    p->showOnlyIfChanged = !syncStateOf(set).showDeprecatedSettings;
    p->showAlways = force;
    p->notifyStateChange(shown, visible);
}

} // namespace hbc
