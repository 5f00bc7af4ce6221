// The peak body's loops as eight lanes in one AVX2 vector (see dsp/Compressor2PeakLoops.h).
#define COMPRESSOR2_LANES_NAMESPACE avx2lanes
#define COMPRESSOR2_LANES_TARGET LUMIVOX_AVX2
#define COMPRESSOR2_PEAK_LOOP eightLanesAvx2
#define COMPRESSOR2_PEAK_LANES compressor2lanes::Lanes8
#include "dsp/Compressor2PeakWidth.h"
