#pragma once
// Actions that buttons and popup answers run on the parameters' owner.
//
// Every action runs under the processing instance's higher level action mutex
// and is followed by the owner's synchronisation of the parameter set, so
// actions never overlap each other, whichever thread runs them.

#include <string>

class ParamOwner;

/// An action with an int argument (a view or an answer's argument).
class ParamAction {
public:
    virtual ~ParamAction() = default;
    virtual void execute(int argument) = 0;
};

/// A member operation of the owner taking an int. The owner's own class
/// gives its operations as `static_cast<ModelAction>(&Owner::operation)`;
/// they run only on that owner.
using ModelAction = void (ParamOwner::*)(int);

/// Runs `action` on `target` under the action mutex, then the owner's
/// updateParSet. A null action does nothing; a failed lock is reported and
/// the action runs.
void runModelAction(ParamOwner* target, ModelAction action, int argument);

/// The action record: target owner, member operation (may be null), label.
class ParamButton : public ParamAction {
public:
    ParamButton(ParamOwner* target, ModelAction action, std::string label);
    void execute(int argument) override { runModelAction(target, action, argument); }

    ParamOwner* target;
    ModelAction action;
    std::string label;
};
