#include "params/definitions/ButtonsAndBottomBarDefinitions.h"

void defineButtonsAndBottomBar(DefinitionContext& context) {
    // The group's rows are not defined yet: it registers no element.
    (void)context;
}
