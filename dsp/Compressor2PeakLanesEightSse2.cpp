// The peak body's loops as eight lanes in two SSE2 vectors side by side (see dsp/Compressor2PeakLoops.h).
#include "dsp/Compressor2Lanes.h"
#include "dsp/Compressor2PeakLoops.h"
#include "dsp/VectorPaths.h"

namespace {
#define COMPRESSOR2_LANES_NAMESPACE sse2lanes
#define COMPRESSOR2_LANES_TARGET 
#include "dsp/Compressor2PeakLanes.h"
#undef COMPRESSOR2_LANES_NAMESPACE
#undef COMPRESSOR2_LANES_TARGET
} // namespace

namespace compressor2peak {

template <bool Li, bool Sh, bool Ga, bool Sa, bool Cl>
void eightLanesSse2(const CallTerms* const* t, Working* w, int from, int to) {
    sse2lanes::PeakLanes<sse2lanes::Twice<compressor2lanes::Lanes4>, Li, Sh, Ga, Sa, Cl>::run(t, w, from, to);
}

#define COMPRESSOR2_PEAK_INSTANCE(Li, Sh, Ga, Sa, Cl)                                              \
    template void eightLanesSse2<Li, Sh, Ga, Sa, Cl>(const CallTerms* const*, Working*, int, int);
COMPRESSOR2_PEAK_FLAGS(COMPRESSOR2_PEAK_INSTANCE)
#undef COMPRESSOR2_PEAK_INSTANCE

} // namespace compressor2peak
