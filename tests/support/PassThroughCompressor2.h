#pragma once
// A second-generation compressor that leaves the audio as it is: its gain
// curve is 1.0, it publishes no gain reduction and flips the caller's channel
// order as the real block's loops do. Base of the chain tests' doubles that
// add behaviour of their own around a neutral block.

#include "dsp/Compressor2.h"
#include "dsp/OverlapFrame.h"

#include <algorithm>

namespace testsupport {

struct PassThroughCompressor2 : ::Compressor2 {
    using Compressor2::Compressor2;
    void process(FftBuffers&, const OverlapFrame& frame, float*, int channels,
                 std::uint8_t* toggle) override {
        countCall();
        const int n = std::clamp(frame.length, 0, kPlaneFloats);
        for (int c = 0; c < std::min(channels, 2); ++c) {
            std::fill_n(channelGain + c * kPlaneFloats, n, 1.0f);
            display.publish(c, 0.0f, outputGain, 1.0f);
        }
        if (toggle) {
            *toggle = *toggle ? 0 : 1;
        }
    }
};

} // namespace testsupport
