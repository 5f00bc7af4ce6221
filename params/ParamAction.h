#pragma once
// Actions that buttons and popup answers run on the Model.
//
// Every action runs under the processing instance's higher level action mutex
// and is followed by the Model's synchronisation of the parameter set, so
// actions never overlap each other, whichever thread runs them.

#include <string>

class Model;

/// An action with an int argument (a view or an answer's argument).
class ParamAction {
public:
    virtual ~ParamAction() = default;
    virtual void execute(int argument) = 0;
};

/// A member operation of the Model taking an int.
using ModelAction = void (Model::*)(int);

/// Runs `action` on `target` under the action mutex, then Model::updateParSet.
/// A null action does nothing; a failed lock is reported and the action runs.
void runModelAction(Model* target, ModelAction action, int argument);

/// The action record: target Model, member operation (may be null), label.
class ParamButton : public ParamAction {
public:
    ParamButton(Model* target, ModelAction action, std::string label);
    void execute(int argument) override { runModelAction(target, action, argument); }

    Model* target;
    ModelAction action;
    std::string label;
};
