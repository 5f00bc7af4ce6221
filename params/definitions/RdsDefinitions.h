#pragma once
// The RDS pages: built inside the FM transmitter page, right after its
// multiplex views.

#include "params/definitions/DefinitionContext.h"

/// Defines the RDS pages in tree order; `useRbds` selects the North American
/// programme-type lists. Registers no element until the RDS pages are built,
/// so the walks of group 3 go from the FM page straight on to the SCA page.
void defineRdsPages(DefinitionContext& context, bool useRbds);
