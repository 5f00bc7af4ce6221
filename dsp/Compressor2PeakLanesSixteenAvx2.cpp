// The peak body's loops as sixteen lanes in two AVX2 vectors side by side (see dsp/Compressor2PeakLoops.h).
#define COMPRESSOR2_LANES_NAMESPACE avx2lanes
#define COMPRESSOR2_LANES_TARGET LUMIVOX_AVX2
#define COMPRESSOR2_PEAK_LOOP sixteenLanesAvx2
#define COMPRESSOR2_PEAK_LANES avx2lanes::Twice<compressor2lanes::Lanes8>
#include "dsp/Compressor2PeakWidth.h"
