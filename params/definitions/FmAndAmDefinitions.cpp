#include "params/definitions/FmAndAmDefinitions.h"

void defineFmAndAm(DefinitionContext& context) {
    // The group's rows are not defined yet: it registers no element.
    (void)context;
}
