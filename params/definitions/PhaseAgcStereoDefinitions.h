#pragma once
// Group 6 of the parameter tree.

#include "params/definitions/DefinitionContext.h"

/// Defines group 6, in tree order: the phase, AGC and stereo pages.
/// Factory defaults of processing settings come from context.processing().
void definePhaseAgcStereo(DefinitionContext& context);
