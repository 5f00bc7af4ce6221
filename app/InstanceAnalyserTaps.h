#pragma once
// The FM analyser's displays of one input in the processing instance: the
// input's RF analyser, its multiplex ring and its decoded-output ring.

#include "app/MultiplexDecoder.h"

class Common;

/// Input 0 feeds the instance's second RF analyser, input 1 its third; the
/// rings are the instance's analyser rings of the input. A missing analyser
/// or ring is skipped. Audio worker only.
class InstanceAnalyserTaps : public FmAnalyserTaps {
public:
    InstanceAnalyserTaps(Common& instance, int input) : instance_(instance), input_(input) {}

    void feedRfAnalyser(float rate, const float* samples, int count) override;
    /// The multiplex ring interpolates 4x itself: the samples go in directly.
    int waveformMode() const override { return 0; }
    void feedWaveformDirect(const float* samples, int count) override;
    MpxWaveInterpolator* waveformInterpolator() override { return nullptr; }
    void pushDecoded(float left) override;

private:
    Common& instance_;
    int input_;
    float rate_ = 0.0f;
};
