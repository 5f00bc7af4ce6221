#pragma once
// Group 5 of the parameter tree.

#include "params/definitions/DefinitionContext.h"

/// Defines group 5, in tree order: the markers of audio start, repair start, repair end and processing
/// start around the repair pages, then the processing start, loudness, speech
/// detection and natural dynamics pages.
/// Factory defaults of processing settings come from context.processing().
void defineRepairAndProcessingStart(DefinitionContext& context);
