#pragma once
// Pass-through stand-ins of the bass and highs enhancers the chain calls (see
// StandInBlock.h). The bass enhancer's parts write the signal to be added,
// so their stand-ins write zeros.

#include "dsp/BassBoost.h"
#include "dsp/BassClipper.h"
#include "dsp/OverlapFrame.h"
#include "dsp/Virezizudedu.h"
#include "engine/OrderSlots.h"
#include "engine/chain/BlockDisplays.h"
#include "engine/chain/ChainLayout.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/HelperJobs.h"
#include "engine/chain/StandInBlock.h"

class Clip;

namespace chain {

using Clip = ::Clip;

/// One part of the bass enhancer: writes the bass signal it generates from
/// the block (the content to add) into `out`; the block is not changed.
class ZiduVoVizaVeruWideband : public StandInBlock {
public:
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, const float* planes,
                         float* out, int channels, std::uint8_t* channelOrderToggle) {
        countCall();
        for (int c = 0; c < channels; ++c) {
            std::memset(out + c * kPlaneFloats, 0,
                        sizeof(float) * static_cast<unsigned>(frame.length));
        }
        flipChannelOrder(channelOrderToggle);
    }
    float reduceOnSpeech = 0.0f;
    float speechLevel = 0.0f;
    WidebandPartDisplay display;
};

/// The bass enhancer: two parts on one settings record.
class ZiduVoVizaVeru : public StandInBlock {
public:
    explicit ZiduVoVizaVeru(const ZiduVoVizaVeruSettings* s) : settings(s) {}
    const ZiduVoVizaVeruSettings* settings;
    ZiduVoVizaVeruWideband part1;
    ZiduVoVizaVeruWideband part2;
};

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
