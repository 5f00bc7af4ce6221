#include "params/sync/FmAndAmRows.h"

// The RDS pages register no element yet: there is nothing to walk.
void paramsToModelRds(ParSet&, Common&, ParamCursor&, bool) {}
void modelToParamsRds(ParSet&, Common&, ParamCursor&, bool) {}
