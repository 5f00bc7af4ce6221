#pragma once
// The lane-by-lane minimum, maximum, select and 8 x 8 transposition of the
// SSE2 and AVX2 vectors, under the name the blocks' own vector loops use.

#include "dsp/VectorPaths.h"
#include "platform/Lanes.h"

namespace laneops = lanes;
