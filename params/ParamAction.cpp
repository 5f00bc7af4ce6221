#include "params/ParamAction.h"

#include <cstdio>

#include "params/ParSet.h"
#include "params/ParamOwner.h"

void runModelAction(ParamOwner* target, ModelAction action, int argument) {
    if (action == nullptr || target == nullptr)
        return;
    ParSet* set = target->paramSet;
    const bool locked = set == nullptr || set->tryLockActions();
    if (!locked)
        std::fputs("Did not wait for higher level action mutex", stderr);
    (target->*action)(argument);
    target->updateParSet();
    if (locked && set != nullptr)
        set->unlockActions();
}

ParamButton::ParamButton(ParamOwner* target_, ModelAction action_, std::string label_)
    : target(target_), action(action_), label(std::move(label_)) {}
