#pragma once
// The bass and highs enhancers the chain calls: the bass blocks from dsp/,
// and the pass-through stand-in of the highs enhancer (see StandInBlock.h).

#include "dsp/BassBoost.h"
#include "dsp/BassClipper.h"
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

/// Highs enhancer and restoration. Channel 1's part goes to the helper (its
/// job code). Given the chain's order slots it passes its order point itself.
class HighInYourFace : public StandInBlock {
public:
    HighInYourFace(const HighInYourFaceSettings* s, std::int32_t jobCode, float* sharedTables)
        : settings(s), jobCode(jobCode) {}
    virtual void process(FftBuffers& fft, float* workBuffer, HelperJobs& jobs,
                         const OverlapFrame& frame, const float* in, float* out, int zero,
                         bool listen, int channels, std::uint8_t* channelOrderToggle, int a, int b,
                         OrderSlots* order, int thread, int orderId) {
        countCall();
        const bool helped = channels >= 2 && jobs.handOut(jobCode);
        processPart(0);
        if (helped) {
            jobs.awaitDone();
        }
        if (order && orderId >= 0) {
            order->passOrderPoint(thread, orderId);
        }
        copyPlanes(in, out, channels, frame.length, kPlaneFloats);
        flipChannelOrder(channelOrderToggle);
    }
    /// One channel's part of the work (helper job codes 70 to 72, 75, 120).
    virtual void processPart(int channel) {}

    const HighInYourFaceSettings* settings;
    std::int32_t jobCode;
    bool multibandFlag = false;
    float upperFrequency = 100000.0f;
    float frequencyHint = -1.0f;
    float speechAmount = 0.0f;
    float level = -1.0f; ///< the level it measured (input restoration)
};

} // namespace chain
