#pragma once
// The block-order protocol lives with the blocks that pass order points
// themselves (dsp/OrderSlots.h).
#include "dsp/OrderSlots.h"
