#pragma once
// The FM transmitter settings the processing instance keeps as its own
// scalars beside the stereo and RDS switches: the parameter side writes them,
// the audio side reads them at a block start.

#include <atomic>
#include <cstdint>

struct FmTransmitterSwitches {
    std::atomic<bool> spikePreemphasisOn{false};   ///< extra pre-emphasis of the spike protection
    std::atomic<float> spikePreemphasisTime{0.0f}; ///< its time constant, microseconds
    std::atomic<bool> lowpassOn{true};
    std::atomic<float> lowpassFrequency{15500.0f};
    std::atomic<bool> preemphasizedOutput{false};
    std::atomic<bool> nonLinearDeemphasis{false};
    std::atomic<float> overdrive{1.0f};     ///< the composite limiter's overdrive
    std::atomic<bool> alwaysEncode{true};   ///< generate the multiplex even with no FM output
    std::atomic<float> scaLowpass{7000.0f}; ///< Hz
    std::atomic<bool> amAsymmetryForFm{false};
};
