#pragma once
// Pass-through stand-ins of the multiband processors the chain calls (see
// StandInBlock.h). The second-generation compressor, the smart de-esser and
// the single-band compressor are the real blocks, named here as the chain
// knows them.

#include "dsp/Compressor2.h"
#include "dsp/Multiband2.h"
#include "dsp/Multiband3.h"
#include "dsp/OverlapFrame.h"
#include "dsp/Singleband.h"
#include "dsp/SmartDeesser.h"
#include "engine/chain/BlockDisplays.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/HelperJobs.h"
#include "engine/chain/StandInBlock.h"

namespace chain {

/// Copies `frames` interleaved stereo pairs unless the buffers are the same.
inline void copyInterleaved(const float* in, float* out, int frames) {
    if (in != out && in && out) {
        std::memmove(out, in, sizeof(float) * 2u * static_cast<unsigned>(frames));
    }
}

/// The second-generation compressor is the real block; the chain and the
/// multiband stand-in hold it under this name.
using ::Compressor2;

/// The multiband processor is the real block (dsp/Multiband3.h).
using ::Multiband3;

/// The FFT multibands are the real blocks (dsp/Multiband2.h): seven bands
/// for the noise gates and the highs' split, ten bands for stage "MB2".
using ::Multiband2x11;
using ::Multiband2x8;

/// The smart de-esser is the real block (dsp/SmartDeesser.h).
using ::SmartDeesser;

/// The single-band compressor is the real block (dsp/Singleband.h).
using ::Singleband;

} // namespace chain
