#pragma once
// The filter blocks of the signal-processing foundation that the chain runs,
// under the names the chain uses for them.

#include "dsp/ChannelDelay.h"
#include "dsp/Emphasis.h"
#include "dsp/Equalizer.h"
#include "dsp/HighsExciter.h"
#include "dsp/ImprovedLoudnessDistortionProtection.h"
#include "dsp/OutputFilter.h"
#include "dsp/OutputFilterIIR.h"
#include "dsp/Reverb.h"

namespace chain {

/// FFT-domain emphasis on planar blocks (FFT order up to 12); its direction
/// is its preEmphasis byte, which the chain sets after construction.
using EmphasisBlock = ::Emphasis<false, false>;
/// The output de-emphasis with the shaped correction curve (orders up to 15).
using OutputEmphasisBlock = ::Emphasis<false, true>;

} // namespace chain
