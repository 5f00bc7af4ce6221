#include "params/definitions/RdsDefinitions.h"

void defineRdsPages(DefinitionContext& context, bool useRbds) {
    // The RDS pages have no rows yet: they register no element.
    (void)context;
    (void)useRbds;
}
