#pragma once
// The input stage's restoration blocks as the chain names them: the FM hiss remover
// (dsp/FmHiss.h), speech detection (dsp/VoiceDetection.h), the declipper and
// dequantizer (dsp/DeclipperWrapper.h), the dehummer (dsp/Pnr.h), the
// delossifier (dsp/DeLossifier.h) and the de-reverberation (dsp/DeReverb.h)
// are the real blocks.

#include "dsp/DeLossifier.h"
#include "dsp/DeReverb.h"
#include "dsp/FmHiss.h"
#include "dsp/Pnr.h"
#include "dsp/VoiceDetection.h"
#include "engine/chain/BlockDisplays.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/HelperJobs.h"
#include "engine/chain/StandInBlock.h"

class Clip;

namespace chain {

using Clip = ::Clip;

/// Speech detection is the real block (dsp/VoiceDetection.h); it leaves its
/// result in voiceValue.
using ::VoiceDetection;

/// The dehummer is the real block (dsp/Pnr.h).
using ::Pnr;

/// FM hiss removal is the real block (dsp/FmHiss.h).
using ::FmHiss;

} // namespace chain
