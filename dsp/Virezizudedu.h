#pragma once
// Bass harmonics, in two variants chosen at construction.
//
// - Immersive Bass: the band below an input low-pass (adaptive: bins that
//   stand out from the band's average fall off more gently) is full-wave
//   rectified, which gives its even harmonics; those are optionally cleaned
//   up, shaped by an output high-pass and low-pass and mixed into the
//   signal's spectrum a quarter period out of phase, weighted by how much
//   louder the input is than the harmonics in each bin, with the magnitude
//   corrected against cancellation.
// - classic: the band below the input low-pass is soft-saturated with a sine
//   whose threshold follows the band's level with a look-ahead; what the
//   saturation changed is low-passed again and added to the signal.

#include "dsp/Audio.h"
#include "dsp/DisplayValue.h"
#include "dsp/SharedFilters.h"

#include <atomic>
#include <cstdint>

struct FftBuffers;
struct OverlapFrame;

/// The bass harmonics record: the Immersive Bass record and the classic
/// record (the bass boost's companion) are two of these.
struct VirezizudeduSettings {
    std::uint8_t legacyEnable = 0;     ///< classic record: run the older bass boost instead
    float lookaheadMs = 10.0f;         ///< classic
    float softness = 1.0f;             ///< classic
    float inputLowpassHz = 60.0f;
    float inputLowpassSlope = 12.0f;   ///< dB/oct
    float outputHighpassHz = 30.0f;    ///< Immersive Bass
    float outputHighpassSlope = 18.0f; ///< dB/oct, Immersive Bass
    float outputLowpassHz = 80.0f;
    float outputLowpassSlope = 12.0f;  ///< dB/oct
    float strength = 0.3548f;          ///< linear (-9 dB)
    float minAmplification = 0.5f;     ///< Immersive Bass, linear
    float maxAmplification = 4.0f;     ///< Immersive Bass, linear
    float levelScale = 1.0f;           ///< classic: the bass boost's level factor
    std::uint8_t enabled = 0;          ///< Immersive Bass runs
    std::uint8_t difference = 0;       ///< difference listening (read by the chain)
    std::int32_t placeInChain = 1;     ///< Immersive Bass place, 0 to 5
    float cleanupAmount = 0.0f;        ///< above 0 cleans the harmonics up
    /// Maximum level in dB per harmonic number (the even entries 2 to 18).
    float cleanup[20] = {0.0f,   0.0f, 0.0f,   0.0f, -25.0f, 0.0f, -35.0f, 0.0f, -45.0f, 0.0f,
                         -55.0f, 0.0f, -65.0f, 0.0f, -75.0f, 0.0f, -80.0f, 0.0f, -80.0f, 0.0f};
    std::uint8_t cleanupFilterBypass = 0;
    float cleanupOffsetDb = 0.0f;
};

/// The bass harmonics block. Used by one chain thread at a time; allocates
/// nothing (its buffers come from the frame's scratch pool).
class Virezizudedu : public Audio {
public:
    /// `immersive` 1 builds the Immersive Bass variant, 0 the classic one;
    /// `settings` is not owned.
    Virezizudedu(int immersive, const VirezizudeduSettings* settings);

    /// Meters to 0, envelope and tracker to 1, the history cleared, meterGain 1.
    void reset() override;

    /// Processes `channels` planes (4,224 floats apart, N samples each; at
    /// most two, further planes are left as they are) in place. `role` 3 runs alone at its place, 2 on the main path, 1 on the
    /// second signal path (which never cleans up). Without its scratch
    /// buffers the block passes the frame through, counted in
    /// `passThroughCount`.
    void process(const FftBuffers& fft, const OverlapFrame& frame, float* samples, int channels,
                 std::uint8_t* channelOrderToggle, int role);

    /// The level factor of the Immersive Bass meter, written by the chain.
    float meterGain = 1.0f;
    /// Meters: valueA = meterA, valueB = meterB per channel (classic: input
    /// and output RMS / 65,536; Immersive Bass: the added level and its
    /// floor). The display reader sets both to 0.
    PairDisplay display;
    float envelope[2];
    float tracker[2];
    alignas(64) float history[2][kPlaneFloats];
    SharedFilters filters;
    const std::uint8_t classic;
    const VirezizudeduSettings* settings;

    std::atomic<std::uint32_t> passThroughCount{0}; ///< frames passed through unprocessed

    /// The quantities both variants derive from the record and the frame.
    struct Derived {
        float f0, f1, k0, P, Q, s1, d, K, G;
        int look, i0, c0, i1, i2;
        float r;
    };
    /// The Immersive Bass variant's adaptive input low-pass on the packed
    /// spectrum `w` (bins 0 .. half), in place; public for its test.
    static void adaptiveLowpass(const Derived& q, float* w, int half);
    /// Scales bins `from` .. `to` of the packed spectrum `bins` by
    /// max(0, 1 + (k − cutoff)·slope); public for its test.
    static void ramp(float* bins, int from, int to, float cutoff, float slope);

private:
    Derived derive(const OverlapFrame& frame) const;
    /// The classic variant on `channels` planes of `samples`; `work` and
    /// `level` are two-plane scratch buffers.
    void classicFrame(const Derived& q, const OverlapFrame& frame, float* samples, int channels,
                      std::uint8_t* channelOrderToggle, float* work, float* level);
    /// The classic band of channel `c`: its spectrum `w` low-passed and back
    /// in time, and its level signal `a` overlap-added onto the history.
    void classicBand(const Derived& q, const OverlapFrame& frame, float* w, float* a, int c);
    /// The plain saturation of channel `c`'s band `y` against its level `a`;
    /// `thresholds` is n floats of scratch.
    void classicSaturate(const Derived& q, int n, int stored, float* y, const float* a,
                         float* thresholds, int c);
    /// What the saturation changed in `w`, low-passed, in time: returns
    /// where the samples are (`w` or the thread's inverse scratch, until its
    /// next inverse), each to be multiplied by platform::fftInverseScale().
    const float* classicHarmonics(const Derived& q, const OverlapFrame& frame, float* w);
    /// The classic meters of channel `c` from its input and output energy.
    void showLevels(int c, int n, float ein, float eout);
    /// The samples of a frame whose saturation state is kept for the next.
    static int storedSamples(const OverlapFrame& frame);
    void immersiveChannel(const Derived& q, const OverlapFrame& frame, float* x, float* work,
                          float* fundamentals, float* state, bool cleanup, int c);
};
