// The peak body's loops as eight lanes in two SSE2 vectors side by side (see dsp/Compressor2PeakLoops.h).
#define COMPRESSOR2_LANES_NAMESPACE sse2lanes
#define COMPRESSOR2_LANES_TARGET
#define COMPRESSOR2_PEAK_LOOP eightLanesSse2
#define COMPRESSOR2_PEAK_LANES sse2lanes::Twice<compressor2lanes::Lanes4>
#include "dsp/Compressor2PeakWidth.h"
