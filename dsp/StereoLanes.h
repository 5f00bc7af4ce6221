#pragma once
// Lane helpers for loops that carry the two channels of interleaved stereo
// as the two low lanes of one four-lane vector. laneMin, laneMax and
// laneSelect (dsp/LaneOps.h) give exactly std::min(a, b) and std::max(a, b),
// NaNs and signed zeros included, so a loop built on them matches its plain
// form bit for bit. A frame's pair loads as Lanes4::loadFirst(p, 2) (the
// high lanes zero) and stores as Lanes4::storeFirst(p, v, 2), the magnitude
// is Lanes4::abs (platform/Lanes.h).

#include "dsp/LaneOps.h"

namespace stereolanes {

using laneops::laneMax;
using laneops::laneMin;
using laneops::laneSelect;

} // namespace stereolanes
