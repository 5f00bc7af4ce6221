#pragma once
// The lane widths the second-generation compressor's vector loops run at:
// the lane types of platform/Lanes.h, four slots as the lanes of one SSE2
// vector (Lanes4) and eight as the lanes of one AVX2 vector (Lanes8, whose
// functions carry the AVX2 target); eight as two SSE2 vectors side by side
// are Twice<Lanes4> (dsp/Compressor2PeakLanes.h). A loop body written once
// against these operations runs at each width and gives each lane the floats
// its slot gets alone.

#include "dsp/VectorPaths.h"
#include "platform/Lanes.h"

namespace compressor2lanes {

using lanes::Lanes4;
using lanes::Lanes8;

} // namespace compressor2lanes
