#include "params/sync/UpdateDriver.h"

#include "params/ParSet.h"
#include "params/Param.h"
#include "params/ParamIds.h"
#include "params/ParamOwner.h"
#include "params/sync/SyncState.h"

bool updateFromParams(ParSet& set, const std::function<void()>& commit) {
    const std::int32_t pending = set.pendingLoadCount;
    if (pending <= 0)
        return false;
    // The switch as the last parameters-to-settings pass copied it: turning it
    // off takes effect one update later, once that pass has seen it.
    const bool keep = set.sync && set.sync->keepDeprecatedSettings;
    if (keep) {
        // The clean-up stays pending until the switch goes off.
        if (pending == 1 && set.model != nullptr)
            set.model->showPopup(PARAM_WARNING_AUTODEP, 0);
        return false;
    }
    set.runPass(SyncPass::Availability);
    set.pendingLoadCount = 0;
    const auto& tree = set.ordered();
    bool anyReset = false;
    for (std::int32_t i = 0; i < set.cleanupCount; ++i)
        anyReset = tree.at(static_cast<std::size_t>(i))->resetWhenUnavailable() || anyReset;
    if (pending == 1 && set.model != nullptr)
        set.model->showPopup(PARAM_WARNING_AUTODEP, anyReset ? 1 : 0);
    if (!anyReset)
        return false;
    commit();
    return true;
}

UpdatingScope::UpdatingScope(ParSet& set) : set_(set) {
    set_.updating = 1;
}
UpdatingScope::~UpdatingScope() {
    set_.updating = 0;
}
