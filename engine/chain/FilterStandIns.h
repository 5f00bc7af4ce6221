#pragma once
// The phase blocks the chain calls: the phase rotation tables, the
// time-domain rotator and the phase equaliser, all real blocks now.

#include "dsp/PhaseEqualizer.h"
#include "dsp/PhaseRotation.h"
#include "dsp/PhaseRotationIIR.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/StandInBlock.h"

namespace chain {

// The phase rotation tables and the time-domain rotator are the real blocks.
using ::PhaseRotation;
using ::PhaseRotationIIR;

using ::PhaseEqualizer;

} // namespace chain
