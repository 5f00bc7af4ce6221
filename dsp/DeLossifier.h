#pragma once
// The delossifier's pre-echo killer.
//
// A lossy codec smears the energy of a sharp attack over its whole transform
// block, so a soft pre-echo is heard in the high frequencies just before the
// attack. This block follows the input in 256-point spectra at a 128-sample
// hop, finds steps where a band's energy jumps well above the background
// that came before, and lowers that band in the nine steps before the jump,
// never below that background. It keeps the continuous input of each
// channel in a ring and outputs 2,880 samples behind the ring's write
// position, so every output step was analysed with look-ahead.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// The delossifier's settings record.
struct DeLossifierSettings {
    bool enabled = false;          ///< the delossifier stage is on
    bool preringingKiller = true;  ///< run this block
    bool difference = false;       ///< output what the block removes
    bool leftChannelOnly = false;  ///< process channel 0 only; the others pass delayed
    float strength = 1.5f;         ///< largest reduction below the background, as a factor

    /// Writes the factory values above.
    void setDefaults() { *this = DeLossifierSettings{}; }
};

/// What the meters show of the block: per channel, the deepest band
/// reduction of the last block (0 none, towards 1 for a band silenced).
struct DeLossifierDisplay {
    DisplayFloat detector[2] = {0.0f, 0.0f};
};

/// The pre-echo killer. Built once by the main chain (order 12); used by the
/// chain thread that runs its step. No allocation after construction.
class DeLossifier : public Audio {
public:
    static constexpr int kRingLength = 13056;
    static constexpr int kLatency = 2880;
    static constexpr int kMaxSteps = 64;
    static constexpr int kBands = 10;

    explicit DeLossifier(const DeLossifierSettings* settings);

    /// Processes `channels` planes (4,224 floats apart) of `frame.length`
    /// samples in place: each becomes its repaired input 2,880 samples
    /// behind its history's write position, times the frame's analysis
    /// window. Channels are visited last to first when `*channelOrderToggle`
    /// is set, which the call inverts. With `difference` the output is what
    /// the block removed. A frame the block cannot take (no window tables,
    /// longer than 4,096 samples) passes unchanged, counted. Chain thread.
    void process(FftBuffers& fft, const OverlapFrame& frame, float* planes, int channels,
                 std::uint8_t* channelOrderToggle, bool difference);

    std::uint8_t initialised = 0; ///< the rings hold history; the chain clears it while off
    alignas(64) float sineWindow[256];
    float inputRing[2][kRingLength];
    float outputRing[kRingLength];
    float bandEnergy[kMaxSteps][16];
    float bandGain[kMaxSteps][16];
    /// Every step's windowed spectrum of the channel being processed: made
    /// once by the analysis, then scaled and transformed back in place by
    /// the resynthesis. Rows of 272 floats keep each one 64-byte aligned.
    alignas(64) float stepSpectrum[kMaxSteps][272];
    float overlapAccumulator[2][kPlaneFloats];
    std::int32_t inputPos[2] = {0, 0};
    const DeLossifierSettings* settings;
    DeLossifierDisplay display;
    std::atomic<std::uint32_t> passThroughCount{0}; ///< frames passed through unprocessed

private:
    void appendFrame(int c, const float* x, const OverlapFrame& frame);
    void analyse(int c, int steps, int start);
    void findGains(int steps);
    void resynthesise(int steps, int start, bool difference);
};
