#pragma once
// Group 8 of the parameter tree.

#include "params/definitions/DefinitionContext.h"

/// Defines group 8, in tree order: the highs, bass, limiter and clipper pages, then the end markers of
/// processing (the settings end), audio, audio and FM, and all settings.
/// Factory defaults of processing settings come from context.processing().
void defineHighsBassClippers(DefinitionContext& context);
