#include "params/definitions/PhaseAgcStereoDefinitions.h"

void definePhaseAgcStereo(DefinitionContext& context) {
    // The group's rows are not defined yet: it registers no element.
    (void)context;
}
