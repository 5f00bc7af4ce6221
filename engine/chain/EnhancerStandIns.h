#pragma once
// The bass and highs enhancers the chain calls: the bass blocks from dsp/,
// and the pass-through stand-in of the highs enhancer (see StandInBlock.h).

#include "dsp/BassBoost.h"
#include "dsp/BassClipper.h"
#include "dsp/HighInYourFace.h"
#include "dsp/OverlapFrame.h"
#include "dsp/Virezizudedu.h"
#include "dsp/ZiduVoVizaVeru.h"
#include "engine/OrderSlots.h"
#include "engine/chain/BlockDisplays.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/HelperJobs.h"
#include "engine/chain/StandInBlock.h"

class Clip;

namespace chain {

using Clip = ::Clip;

/// The bass enhancer and its two bands (dsp/ZiduVoVizaVeru.h).
using ZiduVoVizaVeruWideband = ::ZiduVoVizaVeruWideband;
using ZiduVoVizaVeru = ::ZiduVoVizaVeru;

/// The bass harmonics, classic and Immersive Bass (dsp/Virezizudedu.h).
using Virezizudedu = ::Virezizudedu;

/// The bass boost (dsp/BassBoost.h).
using BassBoost = ::BassBoost;

/// The bass clipper (dsp/BassClipper.h).
using BassClipper = ::BassClipper;

/// The highs generator, the hole filler and the Bass Exciter (dsp/HighInYourFace.h).
using HighInYourFace = ::HighInYourFace;

} // namespace chain
