#pragma once
// Group 4 of the parameter tree.

#include "params/definitions/DefinitionContext.h"

/// Defines group 4, in tree order: the microphone chain: console, dehummer, dereverb, noise gate, AGC,
/// multiband and wideband compressors (nothing in HVD mode).
/// Factory defaults of processing settings come from context.processing().
void defineMicrophoneChain(DefinitionContext& context);
