#pragma once
// Group 3 of the parameter tree.

#include "params/definitions/DefinitionContext.h"

/// Defines group 3, in tree order: the "---AUDIO/FM START---" marker, the FM transmitter pages with the RDS pages
/// inside them, the SCA, BS412, composite clipping and AM transmitter pages and
/// the FM analysers.
/// Factory defaults of processing settings come from context.processing().
void defineFmAndAm(DefinitionContext& context);
