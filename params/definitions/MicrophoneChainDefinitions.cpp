#include "params/definitions/MicrophoneChainDefinitions.h"

void defineMicrophoneChain(DefinitionContext& context) {
    // The group's rows are not defined yet: it registers no element.
    (void)context;
}
