#pragma once
// The array writers live with the records that use them (dsp/RecordFields.h).
#include "dsp/RecordFields.h"
