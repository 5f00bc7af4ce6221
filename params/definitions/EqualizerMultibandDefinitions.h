#pragma once
// Group 7 of the parameter tree.

#include "params/definitions/DefinitionContext.h"

/// Defines group 7, in tree order: the equaliser and multiband compressor pages.
/// Factory defaults of processing settings come from context.processing().
void defineEqualizerMultiband(DefinitionContext& context);
