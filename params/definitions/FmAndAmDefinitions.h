#pragma once
// Group 3 of the parameter tree.

#include "params/definitions/DefinitionContext.h"

#include <cstdint>
#include <map>

class Common;

/// Defines group 3, in tree order: the "---AUDIO/FM START---" marker, the FM transmitter pages with
/// the RDS pages inside them, the SCA, BS412, composite clipping and AM transmitter pages and the
/// FM analysers. Factory defaults of processing settings come from context.processing().
void defineFmAndAm(DefinitionContext& context);

/// The factory defaults of group 3 that the processing instance keeps as its
/// own scalars (the FM transmitter, SCA and analyser switches), by id, as a
/// fresh instance holds them.
void takeFmAndAmDefaults(const Common& instance, std::map<std::int32_t, double>& numbers);
