// The peak body's loops as four SSE2 lanes (see dsp/Compressor2PeakLoops.h).
#define COMPRESSOR2_LANES_NAMESPACE sse2lanes
#define COMPRESSOR2_LANES_TARGET
#define COMPRESSOR2_PEAK_LOOP fourLanes
#define COMPRESSOR2_PEAK_LANES compressor2lanes::Lanes4
#include "dsp/Compressor2PeakWidth.h"
