// Builds a file's loops header (LANES_LOOPS_HEADER, a quoted file name) at
// every width: once into `base` for the plain path and the four-lane width,
// once into `wide` with LANES_LOOPS_TARGET set to LUMIVOX_AVX2 for the
// eight-lane width, both in the including file's unnamed namespace (see
// dsp/LaneWidths.h). A loops header holds only the loop templates, each
// carrying LANES_LOOPS_TARGET.
//
// No include guard: a source file includes it once for each loops header,
// after defining LANES_LOOPS_HEADER, which it undefines.

#include "dsp/LaneWidths.h"
#include "platform/Lanes.h"

namespace {

namespace base {
#define LANES_LOOPS_TARGET
#include LANES_LOOPS_HEADER
#undef LANES_LOOPS_TARGET
} // namespace base

namespace wide {
#define LANES_LOOPS_TARGET LUMIVOX_AVX2
#include LANES_LOOPS_HEADER
#undef LANES_LOOPS_TARGET
} // namespace wide

using lanes::Lanes1;
using lanes::Lanes4;
using lanes::Lanes8;
using lanewidths::acrossWidths;
using lanewidths::acrossWidthsFrom;
using lanewidths::withBool;

} // namespace

#undef LANES_LOOPS_HEADER
