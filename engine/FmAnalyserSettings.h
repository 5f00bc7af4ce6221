#pragma once
// The settings of the FM analyser of the block entry (stereo decoding of a
// multiplex input), as the block entry reads them and as the instance keeps
// them for it.

#include <atomic>
#include <cstdint>

/// The FM analyser settings the block entry works with.
struct FmAnalyserSettings {
    bool on = false;              ///< first input switched on
    bool demodulate = false;      ///< the single input's decoded audio replaces the block
    std::int32_t selectInput = 0; ///< 1: read from the main input's first channel
    std::int32_t decoderMode = 0; ///< 0 stereo, 1 difference, 2+ quadrature
    float pilotOffset = 0.0f;     ///< samples
    bool secondOn = false;
    std::int32_t secondSelectInput = 0;
    float secondPilotOffset = 0.0f;
    std::int32_t listenTo = 0; ///< with two inputs: which one feeds the audio
    std::int32_t inputCount = 1; ///< 2 while both analysers run (the comparison page)
    bool tiltMain = false;   ///< tilt correction of the main input's multiplex
    bool tiltSecond = false; ///< tilt correction of the second input's multiplex
};

/// The instance's copy of the analyser settings: the parameter side writes
/// each field, the audio worker reads them all once per block.
struct FmAnalyserSwitches {
    std::atomic<bool> on{false};
    // A switched-on single analyser is heard: its decoded audio replaces the
    // input's.
    std::atomic<bool> demodulate{true};
    // The factory inputs of the two analysers: the main input, and the
    // second input for the second analyser (their lists hold 1 and 2 only).
    std::atomic<std::int32_t> selectInput{1};
    std::atomic<std::int32_t> decoderMode{0};
    std::atomic<float> pilotOffset{0.0f};
    std::atomic<bool> secondOn{false};
    std::atomic<std::int32_t> secondSelectInput{2};
    std::atomic<float> secondPilotOffset{0.0f};
    std::atomic<std::int32_t> listenTo{0};
    /// The second input's tilt correction (the main input's is the
    /// instance's input tilt switch).
    std::atomic<bool> secondInputTilt{false};

    /// All fields at once (relaxed; the main tilt left off). Both inputs are
    /// analysed while the second analyser runs beside the first.
    FmAnalyserSettings load() const {
        constexpr auto r = std::memory_order_relaxed;
        FmAnalyserSettings s;
        s.on = on.load(r);
        s.demodulate = demodulate.load(r);
        s.selectInput = selectInput.load(r);
        s.decoderMode = decoderMode.load(r);
        s.pilotOffset = pilotOffset.load(r);
        s.secondOn = secondOn.load(r);
        s.secondSelectInput = secondSelectInput.load(r);
        s.secondPilotOffset = secondPilotOffset.load(r);
        s.listenTo = listenTo.load(r);
        s.inputCount = s.on && s.secondOn ? 2 : 1;
        s.tiltSecond = secondInputTilt.load(r);
        return s;
    }
};
