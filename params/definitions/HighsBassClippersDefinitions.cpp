#include "params/definitions/HighsBassClippersDefinitions.h"

void defineHighsBassClippers(DefinitionContext& context) {
    // The group's rows are not defined yet: it registers no element.
    (void)context;
}
