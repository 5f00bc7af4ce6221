#include "params/definitions/EqualizerMultibandDefinitions.h"

void defineEqualizerMultiband(DefinitionContext& context) {
    // The group's rows are not defined yet: it registers no element.
    (void)context;
}
