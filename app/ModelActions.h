#pragma once
// The Model actions that the definition builders attach to their buttons.

#include "params/ParamAction.h"
#include "params/definitions/DefinitionRow.h"

/// The Model's action for a button kind of the definition tables (null for
/// ButtonAction::None); what ParSetDefinitionTarget takes as its actions.
ModelAction modelActionFor(ButtonAction kind);
