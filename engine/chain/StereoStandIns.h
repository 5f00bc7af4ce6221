#pragma once
// Pass-through stand-ins of the stereo blocks the chain calls (see StandInBlock.h).

#include "engine/chain/BlockDisplays.h"
#include "engine/chain/ChainSettings.h"
#include "engine/chain/StandInBlock.h"

namespace chain {

/// Stereo processing of the first two planes in place.
class Stereo : public StandInBlock {
public:
    explicit Stereo(const StereoSettings* s) : settings(s) {}
    virtual void process(FftBuffers& fft, float* bigBuffer, const OverlapFrame& frame,
                         float* planes, int modeFlag, std::uint8_t* channelOrderToggle, int flag) {
        countCall();
        flipChannelOrder(channelOrderToggle);
    }
    /// Adjusts the side signal of the first two planes by an offset and a factor.
    virtual void adjustSide(FftBuffers& fft, float* bigBuffer, const OverlapFrame& frame,
                            float* planes, float sideOffset, float sideFactor) {
        countCall();
    }
    const StereoSettings* settings;
    StereoDisplay display;
};

/// Stereo boost in place; reads the band record the chain fills.
class StereoBoostWrapper : public StandInBlock {
public:
    explicit StereoBoostWrapper(StereoBoostSettings* s) : settings(s) {}
    virtual void process(FftBuffers& fft, float* bigBuffer, const OverlapFrame& frame,
                         float* planes) {
        countCall();
    }
    StereoBoostSettings* settings;
    StereoBoostDisplay display; ///< the engine's sums
};

/// Stereo delay in place.
class StereoDelay : public StandInBlock {
public:
    virtual void process(FftBuffers& fft, const OverlapFrame& frame, float* planes) { countCall(); }
    StereoDelayDisplay display;
};

} // namespace chain
