#pragma once
// The FM analyser of the block entry: stereo decoding of a multiplex input.
//
// When the input runs at a multiplex sample rate (above 120 kHz), the first
// channel of the main or the second input carries a stereo multiplex. The
// analyser feeds its RF and waveform displays and, when asked, decodes it:
// a pilot tracker locks onto the 19 kHz pilot with running correlation sums
// over 512 samples (O(1) per sample), and the 38 kHz subcarrier, taken from
// twice the pilot phase, demodulates the difference signal.

#include "engine/ProcessingInstance.h"

#include <array>
#include <cstdint>
#include <memory>

class MpxWaveInterpolator;
class StreamFilter;

/// The instance-side displays of one analyser input.
class FmAnalyserTaps {
public:
    virtual ~FmAnalyserTaps() = default;
    /// Hands `count` multiplex samples to the input's RF analyser at `rate`.
    virtual void feedRfAnalyser(float rate, const float* samples, int count) = 0;
    /// Below 2 the waveform ring takes the samples directly; otherwise through
    /// the 4x interpolator.
    virtual int waveformMode() const = 0;
    virtual void feedWaveformDirect(const float* samples, int count) = 0;
    virtual MpxWaveInterpolator* waveformInterpolator() = 0;
    /// One decoded left sample for the decoded-output display ring.
    virtual void pushDecoded(float left) = 0;
};

/// Pilot tracking state of one decoder input.
struct PilotTracker {
    static constexpr int kRing = 512;
    double phase = 0.0; ///< cycles, 0 ≤ phase < 1
    double frequency = 0.0;
    double sumS = 0.0;
    double sumC = 0.0;
    std::array<double, kRing> ringS{};
    std::array<double, kRing> ringC{};
    std::uint32_t position = 0;

    /// The start values: every ringS entry 1024, the rest 0.
    void reset();
};

/// A decoded stereo sample.
struct StereoSample {
    float left = 0.0f;
    float right = 0.0f;
};

/// The multiplex decoder of the application object: six filters (pilot band,
/// mono and difference signal, each for input 0 and 1) and two pilot trackers.
/// Audio worker only.
class MultiplexDecoder {
public:
    static constexpr int kChunk = 256;
    /// Filter slots.
    static constexpr int kPilot = 0;
    static constexpr int kMono = 2;
    static constexpr int kDifference = 4;

    MultiplexDecoder();
    ~MultiplexDecoder();

    /// Clears both trackers to their start values.
    void reset();
    /// True when all six filters exist.
    bool hasFilters() const;

    /// Runs the analyser over one block (see the file comment). Replaces the
    /// block's frames with the decoded audio of the input that feeds the
    /// audio; returns true when it did.
    bool run(ProcessingInstance& instance, const FmAnalyserSettings& settings, float* block,
             int frames, int channels, int sampleRate, const float* second);

    /// One sample through the decoder of `input`: the pilot tracker step and
    /// the demodulation with `mode` (0 or below stereo, 1 difference, 2 and
    /// above the quadrature component) and the pilot offset in samples.
    StereoSample decode(int input, float sample, double increment, int mode, float pilotOffset);

    std::array<std::unique_ptr<StreamFilter>, 6> filters;
    std::array<PilotTracker, 2> trackers;

private:
    std::array<float, kChunk> scratch_{};
};
