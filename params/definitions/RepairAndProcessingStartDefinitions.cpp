#include "params/definitions/RepairAndProcessingStartDefinitions.h"

void defineRepairAndProcessingStart(DefinitionContext& context) {
    // The group's rows are not defined yet: it registers no element.
    (void)context;
}
