#pragma once
// Group 9 of the parameter tree.

#include "params/definitions/DefinitionContext.h"

/// Defines group 9, in tree order: the buttons pages, the bottom bars, the status bar and the popups.
/// Factory defaults of processing settings come from context.processing().
void defineButtonsAndBottomBar(DefinitionContext& context);
