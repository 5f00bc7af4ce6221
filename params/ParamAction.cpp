#include "params/ParamAction.h"

#include <cstdio>
#include <mutex>

#include "params/ParSet.h"
#include "params/ParamOwner.h"

void runModelAction(ParamOwner* target, ModelAction action, int argument) {
    if (action == nullptr || target == nullptr)
        return;
    ParSet* set = target->paramSet;
    // The settings lock comes first: a web request presses with it held,
    // and the actions take it, so every thread takes the two in one order.
    std::unique_lock<std::recursive_mutex> settings;
    if (set != nullptr)
        settings = std::unique_lock<std::recursive_mutex>(set->settingsLock);
    const bool locked = set == nullptr || set->lockActions();
    if (!locked)
        std::fputs("Did not wait for higher level action mutex", stderr);
    struct Unlock {
        ParSet* set;
        ~Unlock() {
            if (set != nullptr)
                set->unlockActions();
        }
    } unlock{locked ? set : nullptr};
    target->actionRefusal.clear();
    (target->*action)(argument);
    target->updateParSet();
}

ParamButton::ParamButton(ParamOwner* target_, ModelAction action_, std::string label_)
    : target(target_), action(action_), label(std::move(label_)) {}
