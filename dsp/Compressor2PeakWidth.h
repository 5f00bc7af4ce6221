// One width of variant A's peak loops (dsp/Compressor2PeakLoops.h): the
// file that builds it defines
//   COMPRESSOR2_LANES_NAMESPACE  the namespace the loop body goes in,
//   COMPRESSOR2_LANES_TARGET     empty, or LUMIVOX_AVX2 for the AVX2 width,
//   COMPRESSOR2_PEAK_LOOP        the loop's name in compressor2peak,
//   COMPRESSOR2_PEAK_LANES       its lane operations (a type of the body's namespace or
//                                of dsp/Compressor2Lanes.h),
// and includes this once; it defines the loop for every flag combination.
// No include guard, and it undefines the four names.

#include "dsp/Compressor2Lanes.h"
#include "dsp/Compressor2PeakLoops.h"
#include "dsp/VectorPaths.h"

#include <limits>

namespace {
#include "dsp/Compressor2PeakLanes.h"
} // namespace

namespace compressor2peak {

template <bool Li, bool Sh, bool Ga, bool Sa, bool Cl>
COMPRESSOR2_LANES_TARGET void COMPRESSOR2_PEAK_LOOP(const CallTerms* const* t, Working* w,
                                                    int from, int to) {
    COMPRESSOR2_LANES_NAMESPACE::PeakLanes<COMPRESSOR2_PEAK_LANES, Li, Sh, Ga, Sa, Cl>::run(
        t, w, from, to);
}

#define COMPRESSOR2_PEAK_INSTANCE(Li, Sh, Ga, Sa, Cl)                                              \
    template void COMPRESSOR2_PEAK_LOOP<Li, Sh, Ga, Sa, Cl>(const CallTerms* const*, Working*,    \
                                                            int, int);
COMPRESSOR2_PEAK_FLAGS(COMPRESSOR2_PEAK_INSTANCE)
#undef COMPRESSOR2_PEAK_INSTANCE

} // namespace compressor2peak

#undef COMPRESSOR2_LANES_NAMESPACE
#undef COMPRESSOR2_LANES_TARGET
#undef COMPRESSOR2_PEAK_LOOP
#undef COMPRESSOR2_PEAK_LANES
